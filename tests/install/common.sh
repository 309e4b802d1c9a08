# common.sh: what the install and package tests share (sourced, not run).
set -eu

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

need_file() {
    [ -e "$1" ] || [ -L "$1" ] || fail "missing $1"
}

# The file a program loads for a library, as ldd resolves it, with symbolic links followed.
loaded_library() {
    path=$(ldd "$1" | awk -v lib="$2" '$1 == lib { print $3 }')
    if [ -z "$path" ] || [ "$path" = "not" ]; then fail "$1 does not find $2"; fi
    readlink -f "$path"
}

# The tool and hosts keep their state files in the stage, not in the user's home.
export RLX420_DRIVE_C="$STAGE/state"
# The companions must be found beside the library, not through an override.
unset RLX420_SYSTEM_DIR
unset RLX420_UNIT

# The Debian packages, by name, their version, and the file of each.
PACKAGES="librlx420-1 librlx420-dev rlx420 libsane-rlx420 python3-rlx420 rlx420d"
DEBVERSION=$(dpkg-parsechangelog -l "$RLX420_SOURCE_DIR/debian/changelog" -S Version)
deb_file() {
    case "$1" in
    python3-*) echo "$STAGE/packages/${1}_${DEBVERSION}_all.deb" ;;
    *) echo "$STAGE/packages/${1}_${DEBVERSION}_$(dpkg --print-architecture).deb" ;;
    esac
}
