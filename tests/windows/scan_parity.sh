#!/bin/sh
# scan_parity.sh: the same card scanned by the Linux library and by rlx420.dll under Wine gives the
# same bytes: the raw frame (both faces), the upright card cut from it, and the companion's JPEG
# of its front. The Linux host scans an in-process virtual unit; the DLL scans one too (sim) or
# one the Linux tool serves over TCP (served).
# usage: scan_parity.sh LINUX_BUILD stdcall_host.exe DLL_DIR sim|served OUT
set -eu
linux=$1 host=$2 dlls=$3 mode=$4 out=$5
rm -rf "$out"
mkdir -p "$out/linux" "$out/windows" "$out/state"
export RLX420_DRIVE_C="$out/state" RLX420_SIM_SEED=4207 RLX420_SIM_CARDS=id
export WINEDEBUG=${WINEDEBUG:--all}

RLX420_UNIT=sim RLX420_SYSTEM_DIR="$linux/lib" \
    "$linux/bin/rlx420_stdcall_host" "$linux/lib/librlx420.so" scan "$out/linux"

server=""
stop() { [ -z "$server" ] || kill "$server" 2>/dev/null || true; }
trap stop EXIT
unit=sim
if [ "$mode" = served ]; then
    "$linux/bin/rlx420" serve --tcp 0 >"$out/serve.log" 2>&1 &
    server=$!
    # The server names its port once it listens.
    tries=0
    while ! grep -q 'RLX420_UNIT=tcp:' "$out/serve.log"; do
        tries=$((tries + 1))
        [ $tries -lt 200 ] && kill -0 "$server" 2>/dev/null || { cat "$out/serve.log" >&2; exit 1; }
        sleep 0.05
    done
    unit=$(sed -n 's/.*RLX420_UNIT=\(tcp:[^)]*\)).*/\1/p' "$out/serve.log")
fi
(cd "$dlls" && RLX420_UNIT=$unit RLX420_SYSTEM_DIR="Z:$dlls" RLX420_DRIVE_C="Z:$out/state" \
    wine "$host" rlx420.dll scan "Z:$out/windows")

status=0
for file in raw-up.bin raw-down.bin card-front.bin card-back.bin card.txt card-front.jpg; do
    if ! cmp -s "$out/linux/$file" "$out/windows/$file"; then
        echo "scan_parity ($mode): $file differs from the Linux build's" \
             "($(cmp -l "$out/linux/$file" "$out/windows/$file" 2>/dev/null | wc -l) bytes)" >&2
        status=1
    fi
done
[ $status -ne 0 ] || echo "scan_parity ($mode): $(cat "$out/linux/card.txt" | tr -d '\n'): identical"
exit $status
