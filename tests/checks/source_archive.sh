#!/usr/bin/env bash
# A tree unpacked from `git archive` builds with the commit's time as its source date, as the
# checkout does, so that its packages are the release's; a tree that is neither (the archive's
# file with git's placeholder left in it) still configures, with the fixed date that the file
# keeps for it.
# Usage: source_archive.sh CMAKE SOURCE_DIR
set -euo pipefail
source "$(dirname "$0")/require.sh"
cmake=$1
source=$2

require git
top=$(git -C "$source" rev-parse --show-toplevel 2>/dev/null) || top=""
if [ -z "$top" ] || [ "$(realpath "$top")" != "$(realpath "$source")" ]; then
  # An unpacked archive has no history to make an archive of.
  echo "$(basename "$0"): $source is not a git checkout; skipped"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
# The source date that configure of the tree at $1 settles on.
configured_date() {
  env -u SOURCE_DATE_EPOCH "$cmake" -S "$1" -B "$work/build" -DBUILD_TESTING=OFF \
    >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
  sed -n 's/^set(CPACK_ULMOR_SOURCE_DATE_EPOCH "\([0-9]*\)")$/\1/p' "$work/build/CPackConfig.cmake"
}

git -C "$source" archive --prefix=tree/ HEAD | tar -x -C "$work"
committed=$(git -C "$source" -c log.showSignature=false log -1 --format=%ct HEAD)
date=$(configured_date "$work/tree")
if [ "$date" != "$committed" ]; then
  echo "the archive's source date is '$date', the commit's time $committed"
  status=1
fi

# The file as it is committed, placeholder and all.
git -C "$source" show HEAD:cmake/source-date-epoch >"$work/tree/cmake/source-date-epoch"
fixed=$(grep -m1 -x '[0-9][0-9]*' "$work/tree/cmake/source-date-epoch") ||
  { echo "cmake/source-date-epoch keeps no fixed date"; exit 1; }
rm -rf "$work/build"
date=$(configured_date "$work/tree")
if [ "$date" != "$fixed" ]; then
  echo "a tree that is neither a checkout nor an archive has the source date '$date', not $fixed"
  status=1
fi
exit $status
