#!/usr/bin/env bash
# scripts/release-version.sh, which scripts/release.sh asks before anything else, lets a release
# be made only of a version without a pre-release mark whose CHANGELOG.md entry is dated, and it
# reads the version as configure does. Trees of two files stand in for the source.
# Usage: release_version.sh SOURCE_DIR VERSION
set -euo pipefail
source=$1
version=$2
guard=$source/scripts/release-version.sh

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
# tree NAME SUFFIX CHANGELOG_HEADING...: a tree at version 2.3.4 with that mark and those headings.
tree() {
  local name=$1 suffix=$2 heading
  shift 2
  mkdir "$work/$name"
  printf 'project(ulmor VERSION 2.3.4 LANGUAGES CXX)\nset(ULMOR_VERSION_SUFFIX "%s")\n' \
    "$suffix" >"$work/$name/CMakeLists.txt"
  for heading in "# Changelog" "$@"; do
    printf '%s\n\n- A change.\n\n' "$heading"
  done >"$work/$name/CHANGELOG.md"
}
# expect NAME OUTPUT: the guard prints OUTPUT and passes, or with OUTPUT empty refuses.
expect() {
  local name=$1 wanted=$2 got
  if got=$("$guard" "$work/$name" 2>"$work/$name.err"); then
    [ -n "$wanted" ] && [ "$got" = "$wanted" ] ||
      { echo "$name: passed with '$got', expected ${wanted:-a refusal}"; status=1; }
  else
    [ -z "$wanted" ] && [ -s "$work/$name.err" ] ||
      { echo "$name: refused without a reason, or where $wanted was expected"; status=1; }
  fi
}
tree dated "" "## Unreleased" "## 2.3.4 - 2026-12-12" "## 2.3.3 - 2026-01-01"
expect dated 2.3.4
tree pre-release "~dev" "## Unreleased" "## 2.3.4 - 2026-12-12"
expect pre-release ""
tree unreleased "" "## Unreleased" "## 2.3.3 - 2026-01-01"
expect unreleased ""
tree undated "" "## 2.3.4" "## 2.3.3 - 2026-01-01"
expect undated ""
tree other-version "" "## 2.3.40 - 2026-12-12" "## 2.3.3 - 2026-01-01"
expect other-version ""
for name in pre-release unreleased; do
  echo "refused $name: $(cat "$work/$name.err")"
done

# This tree: the guard reads the version configure gave, mark and all, or refuses it.
if got=$("$guard" "$source" 2>"$work/tree.err"); then
  [ "$got" = "$version" ] || { echo "the guard reads $got, configure $version"; status=1; }
else
  if ! grep -qF "$version" "$work/tree.err"; then
    echo "the guard refuses this tree without naming $version: $(cat "$work/tree.err")"
    status=1
  fi
fi
exit $status
