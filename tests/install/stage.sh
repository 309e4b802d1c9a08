#!/bin/sh
# stage.sh: the fixtures: install the build into a temporary prefix, or build the Debian
# packages with dpkg-buildpackage.
. "$(dirname "$0")/common.sh"

case "$1" in
install)
    rm -rf "$STAGE/prefix"
    "$CMAKE_COMMAND" --install "$RLX420_BUILD_DIR" --prefix "$STAGE/prefix"
    ;;
packages)
    # CC names the compiler of the tests' own hosts; the package build chooses its own.
    env -u CC "$RLX420_SOURCE_DIR/packaging/build-debs.sh" "$STAGE/packages"
    ;;
*)
    fail "stage.sh install|packages"
    ;;
esac
