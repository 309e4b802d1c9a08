#!/bin/sh
# Formats the tree's C and C++ files with the checked-in .clang-format; with --check, changes
# nothing and fails when a file is not formatted (as CI runs it).
set -e
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "format.sh: clang-format is not installed" >&2; exit 2; }
files=$(git ls-files '*.c' '*.cpp' '*.h')
if [ "$1" = "--check" ]; then
    # shellcheck disable=SC2086
    exec clang-format --dry-run --Werror $files
fi
# shellcheck disable=SC2086
exec clang-format -i $files
