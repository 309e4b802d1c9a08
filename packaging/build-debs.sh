#!/bin/sh
# build-debs.sh OUT: builds the Debian packages with dpkg-buildpackage from a copy of the
# checkout in OUT/source, so the checkout gets no build files; the packages land in OUT.
set -eu
[ $# -eq 1 ] || { echo "usage: $0 OUT" >&2; exit 2; }
checkout=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
out=$(cd "$1" && pwd)
version=$(dpkg-parsechangelog -l "$checkout/debian/changelog" -S Version)
tree="$out/source/rlx420-${version%-*}"
rm -rf "$out/source" "$out"/*.deb "$out"/*.changes "$out"/*.buildinfo
mkdir -p "$tree"

# The checkout as git sees it (no build trees, caches or editor files), nor OUT when it lies
# inside the checkout.
case "$out/" in
"$checkout"/*) inside="./${out#"$checkout"/}" ;;
*) inside="" ;;
esac
(cd "$checkout" && tar -cf - --exclude-vcs --exclude='./build*' --exclude='./obj-*' \
    --exclude='__pycache__' --exclude='*.swp' --exclude='./debian/.debhelper' \
    --exclude='./debian/tmp' ${inside:+--exclude="$inside"} .) | tar -xf - -C "$tree"

# ccache, where the machine has it, serves a rebuild of the same sources.
if [ -d /usr/lib/ccache ]; then PATH="/usr/lib/ccache:$PATH"; export PATH; fi
# The suite runs from the checkout's own build; the package build only builds.
# A parallel= already given (a shared machine's share of its cores) is kept.
case " ${DEB_BUILD_OPTIONS:-} " in
*" parallel="*) DEB_BUILD_OPTIONS="$DEB_BUILD_OPTIONS nocheck" ;;
*) DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }nocheck parallel=$(nproc)" ;;
esac
export DEB_BUILD_OPTIONS
if ! (cd "$tree" && dpkg-buildpackage -b -us -uc) >"$out/build.log" 2>&1; then
    tail -n 40 "$out/build.log" >&2
    echo "dpkg-buildpackage failed; the whole log is $out/build.log" >&2
    exit 1
fi
mv "$out/source"/*.deb "$out/source"/*.changes "$out/source"/*.buildinfo "$out"/
