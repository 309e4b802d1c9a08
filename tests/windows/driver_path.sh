#!/bin/sh
# driver_path.sh: rlx420.dll reaches the unit through the EZ-USB generic driver ("\\.\EZUSB-0",
# DeviceIoControl on worker threads) with no RLX420_UNIT: without the device IO_HasScanner
# answers 0; with the stand-in driver, which serves the device from a unit the Linux tool serves
# over TCP, a whole scan gives the Linux build's bytes.
# usage: driver_path.sh LINUX_BUILD stdcall_host.exe DLL_DIR ezusb_standin.sys OUT
set -eu
linux=$1 host=$2 dlls=$3 driver=$4 out=$5
service=RLX420EzUsbStandIn
rm -rf "$out"
mkdir -p "$out/linux" "$out/windows" "$out/state"
export RLX420_DRIVE_C="$out/state" RLX420_SIM_SEED=4207 RLX420_SIM_CARDS=id
export WINEDEBUG=${WINEDEBUG:--all}
unset RLX420_UNIT

server=""
stop() {
    timeout 30 wine sc stop $service >/dev/null 2>&1 || true
    timeout 30 wine sc delete $service >/dev/null 2>&1 || true
    [ -z "$server" ] || kill "$server" 2>/dev/null || true
}
trap stop EXIT
stop

(cd "$dlls" && RLX420_SYSTEM_DIR="Z:$dlls" RLX420_DRIVE_C="Z:$out/state" \
    wine "$host" rlx420.dll nodevice)

RLX420_UNIT=sim RLX420_SYSTEM_DIR="$linux/lib" \
    "$linux/bin/rlx420_stdcall_host" "$linux/lib/librlx420.so" scan "$out/linux"

"$linux/bin/rlx420" serve --tcp 0 >"$out/serve.log" 2>&1 &
server=$!
tries=0
while ! grep -q 'RLX420_UNIT=tcp:' "$out/serve.log"; do
    tries=$((tries + 1))
    [ $tries -lt 200 ] && kill -0 "$server" 2>/dev/null || { cat "$out/serve.log" >&2; exit 1; }
    sleep 0.05
done
address=$(sed -n 's/.*RLX420_UNIT=tcp:\([^)]*\)).*/\1/p' "$out/serve.log")

# A kernel service of the test's Wine prefix, told where the unit is by its Parameters key.
timeout 60 wine sc create $service type= kernel start= demand binPath= "Z:$driver" >/dev/null
timeout 60 wine reg add "HKLM\\System\\CurrentControlSet\\Services\\$service\\Parameters" \
    /v Unit /t REG_SZ /d "$address" /f >/dev/null
timeout 60 wine sc start $service >/dev/null

(cd "$dlls" && RLX420_SYSTEM_DIR="Z:$dlls" RLX420_DRIVE_C="Z:$out/state" \
    wine "$host" rlx420.dll scan "Z:$out/windows")

status=0
for file in raw-up.bin raw-down.bin card-front.bin card-back.bin card.txt card-front.jpg; do
    if ! cmp -s "$out/linux/$file" "$out/windows/$file"; then
        echo "driver_path: $file differs from the Linux build's" >&2
        status=1
    fi
done
[ $status -ne 0 ] || echo "driver_path: $(tr -d '\n' <"$out/linux/card.txt"): identical"
exit $status
