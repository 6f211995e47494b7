#!/usr/bin/env bash
# Every Python file of the tree (those git tracks in a checkout, see tree_files.sh) is clean under
# flake8: pyflakes finds code that cannot compile and names that are undefined or never used,
# and pycodestyle holds the layout to PEP 8, with lines of at most 100 columns, as
# .clang-format has them. `flake8 --max-line-length=100 FILE` shows what to fix in one.
# Usage: python_lint.sh SOURCE_DIR
set -euo pipefail
source "$(dirname "$0")/require.sh"
source "$(dirname "$0")/tree_files.sh"
cd "$1"

require flake8
flake8=$found

mapfile -t files < <(tree_files . '*.py')
if [ ${#files[@]} -eq 0 ]; then
  echo "no Python files found in $1"
  exit 1
fi

"$flake8" --max-line-length=100 "${files[@]}"
echo "${#files[@]} Python files are clean under flake8"
