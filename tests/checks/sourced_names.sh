#!/usr/bin/env bash
# A script that others source changes none of their names: scripts/cross-architectures.sh sets
# only names of its own, each beginning with cross_. Every other name that its text holds is set
# before it is sourced, and must be as it was afterwards: it once read each line into a variable
# named packages and unset it, which emptied the list of packages of scripts/test.sh, the script
# that sources it, so that the test command installed almost nothing.
# Usage: sourced_names.sh SOURCE_DIR
set -euo pipefail
# The check's own names are in capitals: the names it sets for the script are in lower case.
cd "$1"
SCRIPT=scripts/cross-architectures.sh
mapfile -t NAMES < <(grep -oE '\b[a-z_][a-z0-9_]*\b' "$SCRIPT" | grep -vx '_\|cross_.*' | sort -u)
for NAME in "${NAMES[@]}"; do
  printf -v "$NAME" 'kept %s' "$NAME"
done
# Only names in lower case, such as the script's own, are compared.
lower_case_names() { compgen -v | grep -E '^[a-z]' | sort; }
BEFORE=$(lower_case_names)
# shellcheck source=/dev/null
source "$SCRIPT"
WRONG=()
for NAME in "${NAMES[@]}"; do
  [ "${!NAME-}" = "kept $NAME" ] || WRONG+=("changes or unsets $NAME")
done
while read -r NAME; do
  [[ $NAME == cross_* ]] || WRONG+=("sets $NAME, which is no name of its own")
done < <(comm -13 <(echo "$BEFORE") <(lower_case_names))
if [ ${#WRONG[@]} -gt 0 ]; then
  for NAME in "${WRONG[@]}"; do
    echo "$SCRIPT $NAME" >&2
  done
  exit 1
fi
echo "$SCRIPT keeps all ${#NAMES[@]} names of its text that are not its own"
