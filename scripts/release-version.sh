#!/usr/bin/env bash
# Prints the version of the tree at SOURCE_DIR (the top of the tree by default) when a release
# may be made of it, and ends with status 1, saying why, when it may not: its version carries a
# pre-release mark (ULMOR_VERSION_SUFFIX in CMakeLists.txt), or CHANGELOG.md has no entry for it
# headed `## X.Y.Z - YYYY-MM-DD`. scripts/release.sh asks it first; configure builds any version.
# Usage: scripts/release-version.sh [SOURCE_DIR]
set -euo pipefail
source=${1:-$(dirname "$0")/..}

version=$(sed -n 's/^project(ulmor VERSION \([0-9][0-9.]*\)[ )].*/\1/p' "$source/CMakeLists.txt")
suffix=$(sed -n 's/^set(ULMOR_VERSION_SUFFIX "\([^"]*\)")$/\1/p' "$source/CMakeLists.txt")
if [ -z "$version" ]; then
  echo "release-version.sh: no 'project(ulmor VERSION X.Y.Z' in $source/CMakeLists.txt" >&2
  exit 1
fi
if [ -n "$suffix" ]; then
  echo "release-version.sh: $version$suffix is a version between releases, not a release:" \
    "set ULMOR_VERSION_SUFFIX in CMakeLists.txt to \"\" in the release's commit" >&2
  exit 1
fi
date='[0-9]\{4\}-[01][0-9]-[0-3][0-9]'
if ! grep -q "^## ${version//./\\.} - $date\$" "$source/CHANGELOG.md"; then
  echo "release-version.sh: CHANGELOG.md has no entry for $version dated for its release: head" \
    "one '## $version - YYYY-MM-DD' (the Unreleased section, dated, becomes it)" >&2
  exit 1
fi
echo "$version"
