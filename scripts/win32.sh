#!/bin/sh
# Builds rlx420.dll, its import library and MQV210Jpeg.dll for 32-bit Windows with MinGW-w64 into
# build-win32/, and with --test runs their tests under Wine against the Linux build in build/
# (which must be built). --zip then packs build-win32/rlx420-win32-VERSION.zip.
set -e
cd "$(dirname "$0")/.."
steps="$*"
for step in $steps; do
    case $step in
        --test | --zip) ;;
        *) echo "usage: scripts/win32.sh [--test] [--zip]" >&2; exit 2 ;;
    esac
done
./scripts/deps.sh --windows
root=$PWD
out=$root/build-win32
JOBS=${JOBS:-$(nproc)}

# libjpeg-turbo has no MinGW package: Debian's own source, built static with the cross compiler.
# The source list is the build's own, so the machine's apt configuration is left as it is.
jpeg=$out/libjpeg-turbo
if [ ! -f "$jpeg/build/libjpeg.a" ]; then
    version=$(dpkg-query -W -f='${Version}' libjpeg62-turbo-dev)
    apt=$out/apt
    mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$jpeg"
    keyring=/usr/share/keyrings/debian-archive-keyring.gpg
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    printf 'deb-src [signed-by=%s] http://deb.debian.org/debian %s main\n' "$keyring" "$codename" \
        >"$apt/sources.list"
    printf 'deb-src [signed-by=%s] http://deb.debian.org/debian-security %s-security main\n' \
        "$keyring" "$codename" >>"$apt/sources.list"
    set -- -o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts=/nonexistent \
        -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache" -o APT::Sandbox::User=root
    apt-get -qq "$@" update
    # The version the Linux build links, so both builds compress alike.
    (cd "$jpeg" && apt-get -qq "$@" source --download-only "libjpeg-turbo=$version")
    rm -rf "$jpeg/src"
    # apt checked the files against the archive's signed index; dpkg-source has no keyring of
    # uploaders to check the .dsc's own signature with and would only say so.
    dpkg-source -x "$jpeg"/libjpeg-turbo_*.dsc "$jpeg/src" >/dev/null 2>&1
    cmake -S "$jpeg/src" -B "$jpeg/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
          -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-i686.cmake" -DCMAKE_CROSSCOMPILING_EMULATOR= \
          -DCMAKE_INSTALL_PREFIX="$jpeg/install" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF >/dev/null
    cmake --build "$jpeg/build" -j "$JOBS" --target jpeg-static >/dev/null
fi

cmake -S . -B "$out/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-i686.cmake" \
      -DJPEG_INCLUDE_DIR="$jpeg/src;$jpeg/build" -DJPEG_LIBRARY="$jpeg/build/libjpeg.a" \
      -DRLX420_LINUX_BUILD_DIR="$root/build" >/dev/null
cmake --build "$out/build" -j "$JOBS"

for step in $steps; do
    case $step in
        --test)
            # A Wine prefix of the build's own, made and its server started once: every test's
            # wine then starts in a moment instead of setting up Windows again.
            export WINEPREFIX="$out/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
            # A new prefix's first server shuts down after setting it up, taking the service
            # manager with it: it is let go, then the lasting one starts the services again.
            wineboot -i >/dev/null 2>&1
            wineserver -w
            wineserver -p
            wineboot >/dev/null 2>&1
            status=0
            ctest --test-dir "$out/build" --output-on-failure -j "$JOBS" --timeout 600 || status=$?
            wineserver -k || true
            [ $status -eq 0 ] || exit $status
            ;;
        --zip) cmake --build "$out/build" --target rlx420_win32_zip ;;
    esac
done
