# Sourced by the check scripts. `require NAME...` picks the first of the named programs that is
# installed, into $found. When none is, the check is skipped (exit 77). scripts/test.sh installs
# every one of them; a check that skips all the same fails at once under CI (run_check.sh), and
# elsewhere fails the run of scripts/test.sh at its end, so that none is skipped unnoticed.
require() {
  local name
  for name in "$@"; do
    if command -v "$name" >/dev/null 2>&1; then
      found=$(command -v "$name")
      return 0
    fi
  done
  echo "$(basename "$0"): needs $1, which is not installed; scripts/test.sh installs it with apt-get"
  exit 77
}
