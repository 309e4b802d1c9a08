#!/bin/sh
# scan_parity.sh: the same card scanned by the Linux library and by rlx420.dll under Wine gives the
# same bytes and the same data: the raw frame (both faces), the upright card cut from it (and
# what told its way up), the card's data read from it as JSON (zone, bar codes, stripe), and the
# companion's JPEG of its front. The Linux host scans an in-process virtual unit; the DLL scans
# one too (sim: its own virtual unit, which prints the card's text and bar codes itself), one the
# Linux tool serves over TCP (served), or that served unit through the EZ-USB driver's device
# "\\.\EZUSB-0" with no RLX420_UNIT (driver): a stand-in driver, a Wine kernel service of the
# test's prefix, serves the device from the served unit, so that the DLL's own transport runs,
# and without the device IO_HasScanner answers 0. CARDS names the virtual unit's card (id).
# usage: [CARDS=DESIGN] scan_parity.sh LINUX_BUILD stdcall_host.exe DLL_DIR sim|served|driver OUT
#        [DRIVER.sys]
set -eu
linux=$1 host=$2 dlls=$3 mode=$4 out=$5 driver=${6:-}
service=RLX420EzUsbStandIn
rm -rf "$out"
mkdir -p "$out/linux" "$out/windows" "$out/state"
export RLX420_DRIVE_C="$out/state" RLX420_SIM_SEED=4207 RLX420_SIM_CARDS=${CARDS:-id}
files="raw-up.bin raw-down.bin card-front.bin card-back.bin card.txt card-data.json card-front.jpg"
export WINEDEBUG=${WINEDEBUG:--all}
unset RLX420_UNIT

# The DLL in its own directory, the fixed files of the test's own, RLX420_UNIT as given.
dll() { (cd "$dlls" && RLX420_SYSTEM_DIR="Z:$dlls" RLX420_DRIVE_C="Z:$out/state" wine "$host" rlx420.dll "$@"); }
removeService() {
    timeout 60 wine sc stop $service >/dev/null 2>&1 || true
    timeout 60 wine sc delete $service >/dev/null 2>&1 || true
}
server=""
stop() {
    [ "$mode" != driver ] || removeService
    [ -z "$server" ] || kill "$server" 2>/dev/null || true
}
trap stop EXIT

RLX420_UNIT=sim RLX420_SYSTEM_DIR="$linux/lib" \
    "$linux/bin/rlx420_stdcall_host" "$linux/lib/librlx420.so" scan "$out/linux"

if [ "$mode" != sim ]; then
    "$linux/bin/rlx420" serve --tcp 0 >"$out/serve.log" 2>&1 &
    server=$!
    # The server names its port once it listens.
    tries=0
    while ! grep -q 'RLX420_UNIT=tcp:' "$out/serve.log"; do
        tries=$((tries + 1))
        [ $tries -lt 200 ] && kill -0 "$server" 2>/dev/null || { cat "$out/serve.log" >&2; exit 1; }
        sleep 0.05
    done
    address=$(sed -n 's/.*RLX420_UNIT=tcp:\([^)]*\)).*/\1/p' "$out/serve.log")
fi

case $mode in
    sim) RLX420_UNIT=sim dll scan "Z:$out/windows" ;;
    served) RLX420_UNIT=tcp:$address dll scan "Z:$out/windows" ;;
    driver)
        removeService
        dll nodevice
        # The service is told where the unit is by its Parameters key; its image path is a
        # Windows one, with backslashes, or the service manager cannot load it. A service manager
        # that is still starting refuses for a while: the steps are tried again.
        tries=0
        until timeout 30 wine sc query $service >/dev/null 2>&1 ||
            timeout 30 wine sc create $service type= kernel start= demand \
                binPath= "Z:$(printf '%s' "$driver" | tr / '\\')" >/dev/null 2>&1; do
            tries=$((tries + 1))
            [ $tries -lt 10 ] || { echo "scan_parity: cannot create the service $service" >&2; exit 1; }
            sleep 0.2
        done
        timeout 60 wine reg add "HKLM\\System\\CurrentControlSet\\Services\\$service\\Parameters" \
            /v Unit /t REG_SZ /d "$address" /f >/dev/null
        tries=0
        until timeout 30 wine sc start $service >/dev/null 2>&1; do
            tries=$((tries + 1))
            [ $tries -lt 10 ] ||
                { echo "scan_parity: the stand-in driver $driver cannot be started" >&2; exit 1; }
            sleep 0.2
        done
        dll scan "Z:$out/windows"
        ;;
    *) echo "scan_parity: no mode $mode" >&2; exit 2 ;;
esac

status=0
for file in $files; do
    if ! cmp -s "$out/linux/$file" "$out/windows/$file"; then
        echo "scan_parity ($mode): $file differs from the Linux build's" \
             "($(cmp -l "$out/linux/$file" "$out/windows/$file" 2>/dev/null | wc -l) bytes)" >&2
        status=1
    fi
done
# A card whose data holds no bar code would not show that both builds read them.
if [ "$status" -eq 0 ] && ! grep -q '"barcodes":\[{' "$out/linux/card-data.json"; then
    echo "scan_parity ($mode): the $RLX420_SIM_CARDS card's data holds no bar code" >&2
    status=1
fi
[ $status -ne 0 ] || echo "scan_parity ($mode, $RLX420_SIM_CARDS): $files identical"
exit $status
