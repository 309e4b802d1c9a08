#!/bin/sh
# units_test.sh: systemd-analyze verify finds no fault in rlx420d's service and socket units
# (with ExecStart= pointing at the build's program, which the installed unit finds in /usr/sbin).
set -eu
source_dir=$1 daemon=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed "s|^ExecStart=/usr/sbin/rlx420d|ExecStart=$daemon|" "$source_dir/web/rlx420d.service" >"$work/rlx420d.service"
cp "$source_dir/web/rlx420d.socket" "$work/rlx420d.socket"
grep -q "^ExecStart=$daemon\$" "$work/rlx420d.service" || { echo "FAIL: no ExecStart=/usr/sbin/rlx420d" >&2; exit 1; }
if ! out=$(cd "$work" && SYSTEMD_LOG_LEVEL=notice systemd-analyze verify --man=no rlx420d.socket rlx420d.service 2>&1); then
    printf 'FAIL: systemd-analyze verify:\n%s\n' "$out" >&2
    exit 1
fi
# Warnings are printed, not failed on: none is allowed either.
if [ -n "$out" ]; then printf 'FAIL: systemd-analyze verify says:\n%s\n' "$out" >&2; exit 1; fi
echo "units verified"
