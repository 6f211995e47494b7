#!/usr/bin/env bash
# A script that others source changes none of their names: scripts/cross-architectures.sh sets
# only names of its own, each beginning with cross_. It once read each line into a variable named
# packages and unset it, which emptied the list of packages of scripts/test.sh, the script that
# sources it, so that the test command installed almost nothing.
#
# Every name that its text holds, in any case, is given a value of two elements first, unless it
# has one already (IFS and PATH keep theirs). Then every variable and function of the shell, each
# whole, must be as it was after the script is sourced: all but its own cross_ names, and the
# variables that bash changes of itself as it runs.
# Usage: sourced_names.sh SOURCE_DIR
set -euo pipefail
cd "$1"
# In a shell of its own, whose only names are those of the comparison, each beginning with
# __sourced_.
exec env -i PATH="$PATH" bash --noprofile --norc -s scripts/cross-architectures.sh <<'EOF'
# The programs the comparison runs, found while PATH is as it was.
__sourced_grep=$(command -v grep)
__sourced_diff=$(command -v diff)
for __sourced_name in $(grep -oE '\b[A-Za-z_][A-Za-z0-9_]*\b' "$1" | sort -u); do
  if [[ $__sourced_name != cross_* ]] && ! declare -p "$__sourced_name" >/dev/null 2>&1; then
    eval "$__sourced_name=(\"kept $__sourced_name\" \"and more\")" 2>/dev/null
  fi
done
# What is compared: the variables, then the functions, but the names that may change.
__sourced_names() {
  local function
  declare -p | "$__sourced_grep" -vE '^declare -[^ ]* (__sourced_[a-z_]*|cross_[A-Za-z0-9_]*|BASH_[A-Z]*|BASHPID|EPOCHREALTIME|EPOCHSECONDS|FUNCNAME|LINENO|PIPESTATUS|RANDOM|SECONDS|SRANDOM|_)(=|$)'
  for function in $(compgen -A function); do
    [[ $function == __sourced_* || $function == cross_* ]] || declare -f "$function"
  done
}
__sourced_before=$(__sourced_names)
# shellcheck source=/dev/null
source "$1"
__sourced_after=$(__sourced_names)
if [ "$__sourced_before" != "$__sourced_after" ]; then
  echo "$1 changes names that are not its own (< before it was sourced, > after):" >&2
  "$__sourced_diff" <(echo "$__sourced_before") <(echo "$__sourced_after") >&2
  exit 1
fi
echo "$1 keeps every name of the shell that sources it but its own"
EOF
