#!/usr/bin/env bash
# clang-tidy, with the checks chosen in .clang-tidy, finds nothing in the sources of src/ (in a
# checkout, those git tracks: see tree_files.sh): each with the flags of a build that compiles it,
# this machine's for most, and the Windows build's (mingw-w64) for the sources only it compiles,
# the Windows back end.
# Usage: tidy.sh SOURCE_DIR BUILD_DIR [WINDOWS_BUILD_DIR]
# (without a Windows build, the check configures one of its own, which compiles nothing)
set -euo pipefail
source "$(dirname "$0")/require.sh"
source "$(dirname "$0")/tree_files.sh"
source=$1
build=$2
windows_build=${3:-}

# clang-tidy 14 only, Debian 12's: each version has checks of its own. Debian 13 has none, and
# there the check skips as tests/allowed_skips.txt allows.
require clang-tidy-14
tidy=$found
require x86_64-w64-mingw32-g++-win32
mingw=$found

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -z "$windows_build" ]; then
  windows_build=$work/windows
  cmake -S "$source" -B "$windows_build" -DCMAKE_TOOLCHAIN_FILE="$source/cmake/mingw-w64.cmake" \
    -DBUILD_TESTING=OFF >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
fi

# The tree's sources in src/ that the build in $1 compiles, and that the build in $2, if named,
# does not; any source a build generates is left out.
mapfile -t tree < <(tree_files "$source" 'src/*.cpp')
sources() {
  python3 "$(dirname "$0")/compiled_sources.py" "$source" "$1" "${2:-}" "${tree[@]}"
}
mapfile -t files < <(sources "$build")
mapfile -t windows_files < <(sources "$windows_build" "$build")
if [ ${#files[@]} -eq 0 ] || [ ${#windows_files[@]} -eq 0 ]; then
  echo "no source of the tree's src/ in $build/compile_commands.json, or none only in" \
    "$windows_build/compile_commands.json"
  exit 1
fi

# clang takes the target from the compiler's name, but not the C++ library of the cross GCC: its
# headers, and the system headers of the target's own root.
windows=(--extra-arg=--target=x86_64-w64-mingw32)
while read -r dir; do
  case $dir in
    */c++ | */c++/*) windows+=("--extra-arg=-isystem$(realpath "$dir")") ;;
    */x86_64-w64-mingw32/include) windows+=("--extra-arg=--sysroot=$(realpath "$dir/..")") ;;
  esac
done < <("$mingw" -E -x c++ -v - </dev/null 2>&1 | sed -n '/^#include <...>/,/^End/s/^ //p')

jobs=$(nproc 2>/dev/null || echo 2)
log=$work/tidy.log
status=0
{
  printf '%s\0' "${files[@]}" | xargs -0 -n 1 -P "$jobs" "$tidy" -p "$build" --quiet &&
    printf '%s\0' "${windows_files[@]}" |
    xargs -0 -n 1 -P "$jobs" "$tidy" -p "$windows_build" --quiet "${windows[@]}"
} >"$log" 2>&1 || status=$?
# A .clang-tidy that does not parse is only reported, not failed on: look for any diagnostic.
if [ $status -ne 0 ] || grep -qE '(warning|error):' "$log"; then
  cat "$log"
  exit 1
fi
echo "clang-tidy is clean on ${#files[@]} files, and on ${#windows_files[@]} for Windows" \
  "(${windows_files[*]#"$source"/})"
