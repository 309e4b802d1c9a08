#!/bin/sh
# stage.sh: the fixtures: install the build into a temporary prefix, or build the packages.
. "$(dirname "$0")/common.sh"

case "$1" in
install)
    rm -rf "$STAGE/prefix"
    "$CMAKE_COMMAND" --install "$RLX420_BUILD_DIR" --prefix "$STAGE/prefix"
    ;;
packages)
    rm -rf "$STAGE/packages"
    "$CPACK_COMMAND" -G DEB --config "$RLX420_BUILD_DIR/CPackConfig.cmake" -B "$STAGE/packages"
    ;;
*)
    fail "stage.sh install|packages"
    ;;
esac
