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
