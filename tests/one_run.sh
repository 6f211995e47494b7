#!/bin/sh
# Under an emulator, starting a test program costs far more than running one of its tests, so
# every test of the program runs in one run of it, and each test's own ctest test answers from
# that run: it shows what the test printed there and ends with the status that a run of the test
# alone would have had (the test main writes both; see skip_policy.cpp).
#
#   one_run.sh run RESULTS COMMAND...
#     Runs COMMAND, the emulator and the program, once: its output goes to RESULTS.log and each
#     test's result to RESULTS. Fails, showing the output, when the run ended before it told of
#     every test, as on a crash; a test that fails only fails its own ctest test.
#   one_run.sh show RESULTS COMMAND...
#     COMMAND is ctest's command for one test, which names it with --gtest_filter=NAME: shows
#     NAME's result. Any other command, such as the listing of the tests that discovery makes at
#     build time, runs as it is.
set -u
mode=$1
results=$2
shift 2

case $mode in
  run)
    rm -f "$results" "$results.log"
    ULMOR_TEST_RESULTS=$results "$@" >"$results.log" 2>&1
    status=$?
    if [ "$(tail -n 1 "$results" 2>/dev/null)" != end ]; then
      cat "$results.log"
      echo "one_run.sh: the run of every test ended with status $status before it told of" \
        "each test" >&2
      exit 1
    fi
    echo "one_run.sh: every test ran once (status $status), each test's result is its own;" \
      "the whole output is in $results.log"
    ;;
  show)
    name=""
    for arg; do
      case $arg in
        --gtest_filter=*) name=${arg#--gtest_filter=} ;;
      esac
    done
    if [ -z "$name" ]; then
      exec "$@"
    fi
    # STATUS START END, from the line "STATUS START END NAME".
    found=$(awk -v name="$name" '$4 == name { print $1, $2, $3 }' "$results" 2>/dev/null)
    if [ -z "$found" ]; then
      echo "one_run.sh: $name has no result in $results; the output of the run of every test" \
        "is in $results.log" >&2
      exit 1
    fi
    read -r status start end <<EOF
$found
EOF
    echo "[ RUN      ] $name (in the run of every test; its whole output is in $results.log)"
    tail -c +"$((start + 1))" "$results.log" | head -c "$((end - start))"
    exit "$status"
    ;;
  *)
    echo "usage: one_run.sh run|show RESULTS COMMAND..." >&2
    exit 2
    ;;
esac
