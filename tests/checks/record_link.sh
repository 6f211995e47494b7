#!/usr/bin/env bash
# The launcher of the tool's link (tests/checks/CMakeLists.txt): writes the command that links
# it, as the build runs it whatever its generator, to FILE, for the checks that link the tool
# again; then runs it.
# Usage: record_link.sh FILE COMMAND...
set -euo pipefail
file=$1
shift
# As a shell reads it, each word quoted only where it needs to be.
for word in "$@"; do
  if [[ $word =~ ^[-A-Za-z0-9_./,=+:@%]+$ ]]; then
    printf '%s ' "$word"
  else
    printf '%q ' "$word"
  fi
done >"$file"
exec "$@"
