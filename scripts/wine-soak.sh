#!/usr/bin/env bash
# Runs the Wine suite of a build again and again, as scripts/test.sh runs it (the Wine server's
# start, every Wine case, its stop), and stops at the first run that fails, whose log it keeps.
#
#   scripts/wine-soak.sh [<build dir> [<runs> [<busy loops>]]]
#
# Defaults: build, 20 runs, no busy loops. Each busy loop keeps one core busy for as long as the
# runs go on, to load the machine on top of what else runs there. Run it as root: the suite's
# cases that mount file systems need it. The build must have the Wine suite (preset full).
# ULMOR_TEST_WINEDEBUG, when set, gives the cases Wine's debug channels (tests/wine/wine_tool.h),
# shown for a case that fails.
set -euo pipefail
build=${1:-build}
runs=${2:-20}
loops=${3:-0}
jobs=$(nproc 2>/dev/null || echo 2)
log="$build/wine-soak.log"

busy=()
trap 'for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done' EXIT
for ((i = 0; i < loops; i++)); do
  bash -c 'while :; do :; done' &
  busy+=($!)
done

started=$SECONDS
for ((run = 1; run <= runs; run++)); do
  if ! ctest --test-dir "$build" -L wine -j "$jobs" --output-on-failure --no-tests=error >"$log" 2>&1; then
    echo "wine-soak.sh: run $run of the Wine suite failed, after $((run - 1)) in a row passed;" \
      "its log is $log" >&2
    exit 1
  fi
  echo "wine-soak.sh: run $run passed ($(grep -c ' Passed ' "$log") tests," \
    "$((SECONDS - started)) s so far, load $(cut -d' ' -f1 /proc/loadavg))"
done
echo "wine-soak.sh: $runs runs of the Wine suite in a row passed, in $((SECONDS - started)) s"
