#!/bin/sh
# lintian_test.sh: lintian finds no error and no warning in any of the packages, and every
# override it honours carries its reason on the comment line above it.
. "$(dirname "$0")/common.sh"
debs=""
for package in $PACKAGES; do
    need_file "$(deb_file "$package")"
    debs="$debs $(deb_file "$package")"
done

# The machine's own lintian configuration must not change the verdict. (Overridden tags are
# not shown: with them shown, lintian fails on them too.)
# shellcheck disable=SC2086
report=$(lintian --no-cfg --fail-on error,warning --display-level '>=warning' $debs 2>&1) ||
    fail "lintian:
$report"

for overrides in "$RLX420_SOURCE_DIR"/debian/*.lintian-overrides; do
    [ -e "$overrides" ] || continue
    awk -v file="$overrides" '
        /^[[:space:]]*$/ { reason = 0; next }
        /^#/ { reason = 1; next }
        !reason { print file ": override without a reason: " $0; bad = 1 }
        { reason = 0 }
        END { exit bad }' "$overrides" >&2 || fail "an override has no reason"
done
