#!/bin/sh
# Builds rlx420.dll, its import library, MQV210Jpeg.dll and rlx420d.exe for 32-bit Windows with
# MinGW-w64 into build-win32/, and with --test runs their tests under Wine against the Linux build in build/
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

# libjpeg-turbo and FreeType have no MinGW packages: Debian's own sources, of the versions the
# Linux build links (so that both builds compress and print alike), built static with the cross
# compiler. The source list is the build's own, so the machine's apt configuration is left as it
# is. (zxing-cpp comes from third_party/, cmake/Windows.cmake.)
apt=$out/apt
fetched=""
debianSource() {  # SOURCE-PACKAGE BINARY-PACKAGE DIRECTORY
    if [ -z "$fetched" ]; then
        mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial"
        keyring=/usr/share/keyrings/debian-archive-keyring.gpg
        codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
        printf 'deb-src [signed-by=%s] http://deb.debian.org/debian %s main\n' "$keyring" \
            "$codename" >"$apt/sources.list"
        printf 'deb-src [signed-by=%s] http://deb.debian.org/debian-security %s-security main\n' \
            "$keyring" "$codename" >>"$apt/sources.list"
        apt-get -qq $aptOptions update
        fetched=yes
    fi
    mkdir -p "$3"
    (cd "$3" && apt-get -qq $aptOptions source --download-only \
        "$1=$(dpkg-query -W -f='${source:Version}' "$2")")
    rm -rf "$3/src"
    # apt checked the files against the archive's signed index; dpkg-source has no keyring of
    # uploaders to check the .dsc's own signature with and would only say so.
    dpkg-source -x "$3/$1"_*.dsc "$3/src" >/dev/null 2>&1
}
aptOptions="-o Dir::Etc::SourceList=$apt/sources.list -o Dir::Etc::SourceParts=/nonexistent
    -o Dir::State::Lists=$apt/lists -o Dir::Cache=$apt/cache -o APT::Sandbox::User=root"
cross="-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=$root/cmake/mingw-w64-i686.cmake
    -DCMAKE_CROSSCOMPILING_EMULATOR= -DBUILD_SHARED_LIBS=OFF"

jpeg=$out/libjpeg-turbo
if [ ! -f "$jpeg/build/libjpeg.a" ]; then
    debianSource libjpeg-turbo libjpeg62-turbo-dev "$jpeg"
    cmake -S "$jpeg/src" -B "$jpeg/build" $cross -DCMAKE_INSTALL_PREFIX="$jpeg/install" \
          -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF >/dev/null
    cmake --build "$jpeg/build" -j "$JOBS" --target jpeg-static >/dev/null
fi

freetype=$out/freetype
if [ ! -f "$freetype/build/libfreetype.a" ]; then
    debianSource freetype libfreetype-dev "$freetype"
    # The fonts the virtual unit prints with are plain TrueType and OpenType files.
    cmake -S "$freetype/src" -B "$freetype/build" $cross -DFT_DISABLE_ZLIB=TRUE \
          -DFT_DISABLE_BZIP2=TRUE -DFT_DISABLE_PNG=TRUE -DFT_DISABLE_HARFBUZZ=TRUE \
          -DFT_DISABLE_BROTLI=TRUE >/dev/null
    cmake --build "$freetype/build" -j "$JOBS" >/dev/null
fi

# zlib and libpng, for the faces rlx420d.exe sends as PNG.
zlib=$out/zlib
if [ ! -f "$zlib/build/libzlibstatic.a" ]; then
    debianSource zlib zlib1g-dev "$zlib"
    cmake -S "$zlib/src" -B "$zlib/build" $cross >/dev/null
    cmake --build "$zlib/build" -j "$JOBS" --target zlibstatic >/dev/null
fi
png=$out/libpng
if [ ! -f "$png/build/libpng16.a" ]; then
    debianSource libpng1.6 libpng-dev "$png"
    cmake -S "$png/src" -B "$png/build" $cross -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
          -DPNG_EXECUTABLES=OFF -DZLIB_INCLUDE_DIR="$zlib/src;$zlib/build" \
          -DZLIB_LIBRARY="$zlib/build/libzlibstatic.a" >/dev/null
    cmake --build "$png/build" -j "$JOBS" --target png_static >/dev/null
fi

cmake -S . -B "$out/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-i686.cmake" \
      -DJPEG_INCLUDE_DIR="$jpeg/src;$jpeg/build" -DJPEG_LIBRARY="$jpeg/build/libjpeg.a" \
      -DFREETYPE_INCLUDE_DIRS="$freetype/src/include;$freetype/build/include" \
      -DFREETYPE_LIBRARY="$freetype/build/libfreetype.a" \
      -DZLIB_INCLUDE_DIR="$zlib/src;$zlib/build" -DZLIB_LIBRARY="$zlib/build/libzlibstatic.a" \
      -DPNG_PNG_INCLUDE_DIR="$png/src;$png/build" -DPNG_LIBRARY="$png/build/libpng16.a" \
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
        --zip)
            cmake --build "$out/build" --target rlx420_win32_zip
            # What a Windows host is promised: the DLLs, the service, the header, the guide and
            # the fonts.
            zip=$(ls "$out/build"/rlx420-win32-*.zip)
            listing=$(python3 -m zipfile -l "$zip")
            for entry in rlx420.dll MQV210Jpeg.dll rlx420d.exe rlx420.lib rlx420.def rlx420.h \
                README-Windows.txt fonts/DejaVuSans.ttf fonts/DejaVuSans-Bold.ttf fonts/OCRB.otf \
                fonts/COPYING-DejaVu.txt fonts/COPYING-OCR-B.txt; do
                printf '%s\n' "$listing" | grep -q "/$entry " ||
                    { echo "win32.sh: $zip holds no $entry" >&2; exit 1; }
            done
            ;;
    esac
done
