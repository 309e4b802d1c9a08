#!/bin/sh
# manpage_test.sh: the installed man page keeps up with the installed tool: every command of
# `rlx420 --help` and every long option of the command's `--help` is in the page.
. "$(dirname "$0")/common.sh"
tool="$STAGE/prefix/$BINDIR/rlx420"
page=$(gzip -dc "$STAGE/prefix/$MANDIR/man1/rlx420.1.gz" | sed 's/\\-/-/g')

commands=$("$tool" --help | awk 'tolower($0) ~ /^subcommands:/ { on = 1; next }
                                 on && NF == 0 { on = 0 }
                                 on { print $1 }')
[ -n "$commands" ] || fail "rlx420 --help lists no commands"

# The long options in the first column of a --help text.
long_options() {
    awk '$1 ~ /^-/ { print $1 }' | grep -oE -- '--[a-z][a-z0-9-]*' | grep -vx -- '--help' || true
}

for option in $("$tool" --help | long_options); do
    printf '%s\n' "$page" | grep -qF -- "$option" ||
        fail "cli/rlx420.1 does not describe the option '$option'"
done
for command in $commands; do
    printf '%s\n' "$page" | grep -Eq "^\.B[IR]? \"?$command( |\"|\$)" ||
        fail "cli/rlx420.1 does not describe the command '$command'"
    for option in $("$tool" "$command" --help | long_options); do
        printf '%s\n' "$page" | grep -qF -- "$option" ||
            fail "cli/rlx420.1 does not describe '$command $option'"
    done
done
