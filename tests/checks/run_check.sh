#!/usr/bin/env bash
# Runs one check: the CHECK's ctest name, then its command. A check that cannot run here exits 77
# (require.sh), and it may skip only as tests/allowed_skips.txt allows (the rule is in its
# header): named exactly, in the build any, or debian13 on Debian 13. Any other skip fails the
# check.
#
# The list is read before the check runs, as the test programs' main reads it
# (tests/test_main.cpp), and an entry that the list's header calls an error fails the check,
# whether or not anything skips. Checks.SkipList holds the two readers to the same verdicts.
# Usage: run_check.sh CHECK COMMAND...
set -uo pipefail
name=$1
shift
list=$(realpath "$(dirname "$0")/../allowed_skips.txt")
if [ ! -r "$list" ]; then
  echo "$list cannot be read" >&2
  exit 1
fi
# Whether the machine is Debian 13, as /etc/os-release names it: 1 or 0.
debian13=0
if grep -qx 'ID=debian' /etc/os-release 2>/dev/null &&
  grep -qx 'VERSION_ID="13"' /etc/os-release 2>/dev/null; then
  debian13=1
fi

# Why the list allows this check to skip; empty when it does not.
allowed=""
malformed=0
number=0
while read -r test build reason || [ -n "$test" ]; do
  number=$((number + 1))
  [[ -z $test || $test == \#* ]] && continue
  at="$list: line $number, $test:"
  if [[ $test == *[*?]* ]]; then
    echo "$at a pattern, where the list takes only exact test names" >&2
    malformed=1
  fi
  if [[ ! $build =~ ^(any|emulator|sanitizers|debian13)$ ]]; then
    echo "$at names the build \"$build\", which is none of any, emulator, sanitizers and" \
      "debian13" >&2
    malformed=1
  elif [[ $test == Checks.* && ! $build =~ ^(any|debian13)$ ]]; then
    echo "$at a check, with the build \"$build\", where a check takes only any or debian13" >&2
    malformed=1
  fi
  if [ -z "$reason" ]; then
    echo "$at gives no reason" >&2
    malformed=1
  fi
  if [[ $test == "$name" && ($build == any || ($build == debian13 && $debian13 == 1)) ]]; then
    allowed=$reason
  fi
done <"$list"
[ $malformed -eq 0 ] || exit 1

"$@"
status=$?
if [ $status -ne 77 ]; then
  exit $status
fi
if [ -n "$allowed" ]; then
  echo "Skipped as $list allows: $allowed"
  exit 77
fi
echo "$name was skipped, and $list does not allow it"
exit 1
