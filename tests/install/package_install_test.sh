#!/bin/sh
# package_install_test.sh: installed for real with dpkg, the packages alone run the tool, a
# SANE scan and `import rlx420` on the virtual unit, byte-compile the Python package and load
# a udev rule that udev parses; removed, they leave only their conffiles; purged, nothing at all.
# It changes the machine, so it runs as root only (exit 77: skipped), never over packages of
# the same names already installed, and puts the machine back however it ends.
. "$(dirname "$0")/common.sh"
[ "$(id -u)" -eq 0 ] || { echo "skipped: installing packages needs root"; exit 77; }
for package in $PACKAGES; do
    need_file "$(deb_file "$package")"
    if dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null | grep -qv '^not-installed$'; then
        echo "skipped: $package is on this machine already; it is left as it is"
        exit 77
    fi
done
work="$STAGE/installed"
rm -rf "$work" && mkdir -p "$work"

# dpkg waits for nobody: another package manager at work gets a minute to finish.
dpkg_run() {
    tries=0
    until dpkg "$@" >"$work/dpkg.log" 2>&1; do
        tries=$((tries + 1))
        grep -q "lock" "$work/dpkg.log" && [ $tries -lt 60 ] || { cat "$work/dpkg.log" >&2; return 1; }
        sleep 1
    done
}
purge_all() {
    # shellcheck disable=SC2086
    dpkg_run --purge $PACKAGES
}
trap 'purge_all || true' EXIT
trap 'exit 1' INT TERM

# What the packages may touch, and what they leave: paths only (the contents of the system's
# own databases and caches change).
snapshot() {
    find /etc /usr /var/lib /opt -xdev 2>/dev/null | sort
}
snapshot >"$work/before"
udevState=$( [ -e /run/udev ] && echo kept || echo made )

debs=""
for package in $PACKAGES; do debs="$debs $(deb_file "$package")"; done
# shellcheck disable=SC2086
dpkg_run --install $debs || fail "the packages do not install"

multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
env -u LD_LIBRARY_PATH -u PYTHONPATH -u SANE_CONFIG_DIR -u RLX420_LIBRARY sh -eu -c '
    fail() { echo "FAIL: $*" >&2; exit 1; }
    work=$1 multiarch=$2
    cd "$work"
    ldd /usr/bin/rlx420 | grep -Eq "librlx420.so.1 => (/usr)?/lib/$multiarch/librlx420.so.1" ||
        fail "the installed tool does not load the installed library"
    rlx420 --sim status >status.out || fail "rlx420 --sim status fails"
    grep -q "RLX-420TW" status.out || fail "no version text: $(cat status.out)"
    mkdir scan
    rlx420 --sim scan --format jpeg -o scan >/dev/null || fail "the installed tool does not scan to JPEG"
    [ "$(od -An -tx1 -N2 scan/front.jpg | tr -d " ")" = "ffd8" ] || fail "front.jpg is not a JPEG"

    # The system SANE finds the backend through the installed dll.d entry.
    RLX420_UNIT=sim scanimage -d rlx420:sim --source "ADF Front" --format=pnm -o card.pnm ||
        fail "scanimage does not scan the virtual unit through the installed backend"
    [ "$(head -c 2 card.pnm)" = "P6" ] || fail "scanimage wrote no colour image"

    # Debian'"'"'s own Python, the one the package is for (a python3 earlier in PATH may not be).
    /usr/bin/python3 -c "
import rlx420, rlx420._library as library
with rlx420.open(\"sim\") as unit:
    unit.status()
    front, back = unit.scan(colour=False, dpi=300)
assert rlx420.__file__.startswith(\"/usr/lib/python3/dist-packages/rlx420/\"), rlx420.__file__
assert library.library().path == \"librlx420.so.1\", library.library().path
assert front.ndim == 2 and front.size > 0
" || fail "import rlx420 does not work from the installed package"

    # The service serves its page from the package, and its user is in the scanner group.
    rlx420d --listen 127.0.0.1:0 --unit sim --config /dev/null >daemon.out 2>daemon.err &
    daemon=$!
    tries=0
    until grep -q "listening on http://127.0.0.1:" daemon.out; do
        tries=$((tries + 1)); [ $tries -lt 200 ] || fail "rlx420d does not listen: $(cat daemon.err)"
        sleep 0.05
    done
    port=$(sed -n "s|.*http://127.0.0.1:\([0-9]*\)/.*|\1|p" daemon.out)
    /usr/bin/python3 -c "
import http.client, sys
c = http.client.HTTPConnection(\"127.0.0.1\", int(sys.argv[1]), timeout=30)
c.request(\"GET\", \"/rlx420.js\")
assert c.getresponse().status == 200
" "$port" || { kill $daemon; fail "the installed rlx420d does not serve its module"; }
    kill $daemon && wait $daemon || true
    id -nG _rlx420d | tr " " "\n" | grep -qx scanner || fail "the service user is not in the scanner group"
' sh "$work" "$multiarch" || fail "the installed packages do not work"

python="/usr/lib/python3/dist-packages/rlx420"
ls "$python/__pycache__/"*.pyc >/dev/null 2>&1 || fail "the Python package was not byte-compiled"

# udev parses the installed rule (any device will do; the rule only acts on the unit's ID).
rules="/usr/lib/udev/rules.d/60-rlx420.rules"
if command -v udevadm >/dev/null && [ -e /sys/class/net/lo ]; then
    udevadm test /sys/class/net/lo >"$work/udev.log" 2>&1 || true
    grep -q "Reading rules file: $rules" "$work/udev.log" || fail "udev does not read $rules"
    if grep "^$rules:" "$work/udev.log"; then fail "udev finds fault with $rules"; fi
    [ "$udevState" = made ] && rm -rf /run/udev
fi

# shellcheck disable=SC2086
dpkg_run --remove $PACKAGES || fail "the packages do not remove"
[ ! -e "$python" ] || fail "removing python3-rlx420 leaves $(find "$python")"
for conffile in /etc/sane.d/rlx420.conf /etc/sane.d/dll.d/rlx420; do
    [ -e "$conffile" ] || fail "removing libsane-rlx420 took the conffile $conffile (purge does)"
done
purge_all || fail "the packages do not purge"
trap - EXIT

snapshot >"$work/after"
left=$(comm -13 "$work/before" "$work/after")
gone=$(comm -23 "$work/before" "$work/after")
# A path another package brought meanwhile (some other install on this machine) is not ours.
ours=""
for path in $left; do
    dpkg -S "$path" >/dev/null 2>&1 || ours="$ours $path"
done
[ -z "$ours" ] || fail "purged, the packages leave:$ours"
[ -z "$gone" ] || fail "the packages took away: $gone"
