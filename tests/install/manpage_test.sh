#!/bin/sh
# manpage_test.sh: the installed man page and the installed tool agree: every command of
# `rlx420 --help` and every long option of its `--help` is in the page, and the page
# describes no command the tool lacks.
. "$(dirname "$0")/common.sh"
tool="$STAGE/prefix/$BINDIR/rlx420"
page=$(gzip -dc "$STAGE/prefix/$MANDIR/man1/rlx420.1.gz" | sed 's/\\-/-/g')

commands=$("$tool" --help | awk 'tolower($0) ~ /^subcommands:/ { on = 1; next }
                                 on && NF == 0 { on = 0 }
                                 on { print $1 }')
[ -n "$commands" ] || fail "rlx420 --help lists no commands"

for command in $commands; do
    printf '%s\n' "$page" | grep -Eq "^\.B[IR]? \"?$command( |\"|\$)" ||
        fail "cli/rlx420.1 does not describe the command '$command'"
    options=$("$tool" "$command" --help | awk '$1 ~ /^-/ { print $1 }' |
        grep -oE -- '--[a-z][a-z0-9-]*' | grep -vx -- '--help' || true)
    for option in $options; do
        printf '%s\n' "$page" | grep -qF -- "$option" ||
            fail "cli/rlx420.1 does not describe '$command $option'"
    done
done

described=$(printf '%s\n' "$page" | awk '/^\.SH / { on = ($2 == "COMMANDS"); next }
                                          on && previous == ".TP" { print }
                                          { previous = $0 }' |
    sed -E 's/^\.[A-Z]+ "?([a-z0-9-]+).*/\1/')
for command in $described; do
    printf '%s\n' "$commands" | grep -qx -- "$command" ||
        fail "cli/rlx420.1 describes '$command', which the tool does not have"
done
