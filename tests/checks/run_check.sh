#!/usr/bin/env bash
# Runs one check: the CHECK's ctest name, then its command. A check that cannot run here exits 77
# (require.sh), which ctest shows as skipped. Under CI (CI=true), where every check must run, that
# fails instead, unless tests/allowed_skips.txt allows the check to skip in every build ("any").
# Usage: run_check.sh CHECK COMMAND...
set -uo pipefail
name=$1
shift
"$@"
status=$?
if [ $status -ne 77 ] || [ "${CI:-}" != true ]; then
  exit $status
fi
list=$(realpath "$(dirname "$0")/../allowed_skips.txt")
while read -r pattern build reason; do
  # An unquoted pattern matches as the list means it: "*" stands for any run of characters.
  # shellcheck disable=SC2053
  if [[ -n $pattern && $pattern != \#* && $name == $pattern && $build == any ]]; then
    echo "Skipped under CI as $list allows: $reason"
    exit 77
  fi
done <"$list"
echo "$name was skipped under CI (CI=true), where every check must run, and $list does not allow it"
exit 1
