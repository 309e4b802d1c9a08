#!/bin/sh
# settings_files.sh: rlx420.dll reads its status.conf under %ProgramData%\rlx420 and beside
# itself, the one beside it overriding, and RLX420_STATUS over both: the virtual unit's card at
# its slot (its card status 1) is named as the files say.
# usage: settings_files.sh stdcall_host.exe DLL_DIR OUT
set -eu
host=$1 dlls=$2 out=$3
rm -rf "$out"
mkdir -p "$out/app" "$out/ProgramData/rlx420" "$out/state"
cp "$dlls/rlx420.dll" "$host" "$out/app/"
export WINEDEBUG=${WINEDEBUG:--all} RLX420_UNIT=sim RLX420_DRIVE_C="Z:$out/state"
unset RLX420_STATUS
state() { (cd "$out/app" && wine ./stdcall_host.exe rlx420.dll state "Z:$out/ProgramData") | tr -d '\r'; }
status=0
expect() {  # WHAT EXPECTED ACTUAL
    [ "$2" = "$3" ] || { echo "settings_files: $1: '$3', not '$2'" >&2; status=1; }
}
expect "no settings" "card 1 place 1 busy 0" "$(state)"
# Written as Notepad would, with CR LF line ends.
printf '%s\r\n' "# the machine's" 'card.at-slot = 2' 'card.inside = 1' \
    >"$out/ProgramData/rlx420/status.conf"
expect 'status.conf under %ProgramData%' "card 1 place 2 busy 0" "$(state)"
printf 'card.inside = 5\ncard.kept = 1\n' >"$out/app/status.conf"
expect "status.conf beside the DLL overrides" "card 1 place 3 busy 0" "$(state)"
expect "RLX420_STATUS overrides both" "card 1 place 1 busy 0" \
    "$(RLX420_STATUS='card.kept=9;card.at-slot=1' state)"
[ $status -ne 0 ] || echo "settings_files: as the files say"
exit $status
