# Sourced by the check scripts. `require NAME...` picks the first of the named programs that is
# installed, into $found. When none is, the check is skipped (exit 77), which run_check.sh judges.
# scripts/test.sh installs every one of them.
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
