#!/usr/bin/env bash
# Builds the tool and runs every test suite: the one test command, which CI runs too (.ci/run).
# It installs the packages below that are missing, runs the presets of CMakePresets.json in this
# order: windows, full (the native build with the Wine suite; native when the Windows build
# cannot be made), every test of that build, sanitizers, then cross for each architecture. It
# says what each part took and what did not run. It passes only when everything ran: a suite
# that cannot run here, a test left out because it needs root, and a disabled test (DISABLED_)
# each fail it at the end, once everything that could run has run. A test that skips fails its
# own test, unless tests/allowed_skips.txt allows it (its header gives the rule).
#
# Under CI (CI=true) it also refuses what would narrow the run: ULMOR_TEST_ARCHES leaving out an
# architecture, and any other ULMOR_TEST_* variable from the environment, which would change what
# the suites test; and a failed install of the packages ends the run at once.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${CI:-}" = true ]; then
  inherited=()
  for name in $(compgen -e); do
    case $name in
      ULMOR_TEST_SEED | ULMOR_TEST_ARCHES) ;;  # a replay of the random containers; checked below
      ULMOR_TEST_*) inherited+=("$name") ;;
    esac
  done
  if [ ${#inherited[@]} -gt 0 ]; then
    echo "test.sh: under CI every suite tests its own build as ctest sets it up, and the" \
      "environment gives ${inherited[*]}" >&2
    exit 1
  fi
fi

# The Debian packages the suites need, the one list of them: .ci/run installs through this script.
# One a line, grouped by what needs them.
packages=(
  # The build, the unit and end-to-end suites, and the checks' scripts.
  cmake
  g++
  make
  ninja-build
  libgtest-dev
  python3
  # The end-to-end cases on real file systems, natively and under Wine (tests/e2e/filesystems.cpp):
  # an exFAT image mounted through FUSE, and ext4 images, each on a loop device; and a view of a
  # folder through sshfs, which talks to an SFTP server of this machine over pipes.
  exfatprogs
  exfat-fuse
  e2fsprogs
  sshfs
  openssh-sftp-server
  # The Python lint, the man-page and the package checks; the judges of the C++ code follow.
  flake8
  groff-base
  dpkg-dev
  # lintian judges the Debian package as Debian's own archive would.
  lintian
  # configure compresses the man page and the changelog.
  gzip
  # The Windows build, its ZIP, and its end-to-end suite under Wine.
  g++-mingw-w64-x86-64-win32
  wine64
  # The sources of pl_PL.UTF-8, which the Wine suite makes into a locale of its own build tree:
  # under it, Wine's ANSI code page is 1250.
  locales
  # The builds for Debian's other release architectures, with GoogleTest built from its sources
  # for each; their cross compilers follow, from cmake/cross-architectures.txt.
  googletest
)
# The judges of the code's format and of clang-tidy (Checks.Format, Checks.Tidy) are LLVM 14's,
# which Debian 12 has. Debian 13 has none, and there those two checks skip, as
# tests/allowed_skips.txt allows.
if ! grep -qx 'VERSION_ID="13"' /etc/os-release 2>/dev/null; then
  packages+=(clang-format-14 clang-tidy-14)
fi
source scripts/cross-architectures.sh
packages+=("${cross_packages[@]}")
# Installed without what they recommend: all the checks take from devscripts is hardening-check,
# and its recommends bring keyrings and mail tools; qemu-user-static runs the other
# architectures' programs when named, and its recommends would register it with the kernel for
# every program of theirs (binfmt-support), a change to the whole machine.
bare_packages=(
  devscripts
  qemu-user-static
)
# One seed for the random containers of every suite and build, so that the native and the Windows
# build meet the same ones. A failing shard prints it; setting ULMOR_TEST_SEED replays the run.
export ULMOR_TEST_SEED="${ULMOR_TEST_SEED:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}"
echo "test.sh: random containers from seed $ULMOR_TEST_SEED"

# Debian's other release architectures (cmake/cross-architectures.txt, which gives cross_arches).
# ULMOR_TEST_ARCHES picks some of them (ULMOR_TEST_ARCHES="armhf s390x") or none
# (ULMOR_TEST_ARCHES=none), for a short edit-test loop, and the summary names those left out;
# unset, all of them, as CI must run them.
left_out=()
if [ -n "${ULMOR_TEST_ARCHES+set}" ]; then
  read -r -a picked <<<"${ULMOR_TEST_ARCHES/none/}"
  for arch in "${picked[@]}"; do
    if [ -z "${cross_triplet[$arch]:-}" ]; then
      echo "test.sh: ULMOR_TEST_ARCHES names $arch, which cmake/cross-architectures.txt does" \
        "not list" >&2
      exit 1
    fi
  done
  for arch in "${cross_arches[@]}"; do
    [[ " ${picked[*]} " == *" $arch "* ]] || left_out+=("$arch")
  done
  cross_arches=("${picked[@]}")
  if [ ${#left_out[@]} -gt 0 ] && [ "${CI:-}" = true ]; then
    echo "test.sh: under CI every architecture is tested, and ULMOR_TEST_ARCHES leaves out" \
      "${left_out[*]}" >&2
    exit 1
  fi
fi

# What each part took, in seconds of wall time and of CPU time, said at the end. The CPU time is
# user and system time, of this shell and of every process it has waited for: the builds, the
# test programs and all that they started. `times` gives them, run in this shell itself: in a
# subshell it would give the subshell's.
times_file=$(mktemp)
trap 'rm -f "$times_file"' EXIT
# Sets cpu to the CPU time so far, in whole seconds.
cpu_seconds() {
  times >"$times_file"
  cpu=$(awk '{ for (i = 1; i <= NF; i++) { split($i, t, "m"); s += t[1] * 60 + t[2] } }
    END { printf "%d\n", s }' "$times_file")
}
timings=()
started=$SECONDS
cpu_seconds
started_cpu=$cpu
took() {
  cpu_seconds
  timings+=("$(printf '%5d s %6d s CPU  %s' $((SECONDS - started)) $((cpu - started_cpu)) "$1")")
  started=$SECONDS
  started_cpu=$cpu
}

missing_packages() {
  local package
  for package in "${packages[@]}" "${bare_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      echo "$package"
  done
}

# The missing packages as apt-get installs them: in full, with what they recommend, and in bare,
# without.
split_missing() {
  local package
  full=()
  bare=()
  for package in "${missing[@]}"; do
    if [[ " ${bare_packages[*]} " == *" $package "* ]]; then
      bare+=("$package")
    else
      full+=("$package")
    fi
  done
}

# Names the packages that are missing, why, and the one line that installs them, as root.
say_missing() {
  split_missing
  local line="apt-get update"
  [ ${#full[@]} -eq 0 ] || line+=" && apt-get install ${full[*]}"
  [ ${#bare[@]} -eq 0 ] || line+=" && apt-get install --no-install-recommends ${bare[*]}"
  echo "test.sh: missing ${missing[*]}; $why" >&2
  echo "test.sh: to install what is missing, as root: $line" >&2
}

# Why the packages that are still missing could not be installed; empty when none is.
missing=()
why=""
if ! command -v dpkg-query >/dev/null 2>&1; then
  why="this is not a Debian system: install the equivalent of ${packages[*]} ${bare_packages[*]} by hand"
else
  mapfile -t missing < <(missing_packages)
  if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" != 0 ]; then
      why="installing them takes root"
    elif ! command -v apt-get >/dev/null 2>&1; then
      why="installing them takes apt-get"
    else
      echo "test.sh: installing ${missing[*]}"
      export DEBIAN_FRONTEND=noninteractive
      split_missing
      if ! { apt-get update -qq &&
        { [ ${#full[@]} -eq 0 ] || apt-get install -y -qq "${full[@]}"; } &&
        { [ ${#bare[@]} -eq 0 ] || apt-get install -y -qq --no-install-recommends "${bare[@]}"; }; }; then
        # Under CI that ends the run; elsewhere the suites that can run still do, and the
        # summary names what could not.
        if [ "${CI:-}" = true ]; then
          echo "test.sh: apt-get could not install ${missing[*]}" >&2
          exit 1
        fi
      fi
      took "installing packages"
    fi
    mapfile -t missing < <(missing_packages)
    if [ ${#missing[@]} -gt 0 ]; then
      why=${why:-"apt-get could not install them"}
      say_missing
    fi
  fi
fi
if ! command -v cmake >/dev/null 2>&1; then
  echo "test.sh: cmake is missing, so nothing can be built; $why" >&2
  exit 1
fi

# The build trees made here, and those that the checks make, are Ninja's: it configures and
# builds them in less time than make. A tree made before keeps its own generator, such as the
# README's build/, which builds as many files at once as there are cores, as ctest runs tests.
if command -v ninja >/dev/null 2>&1; then
  export CMAKE_GENERATOR=Ninja
fi
cores=$(nproc 2>/dev/null || echo 2)
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$cores}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$cores}

not_run=()
skip() {
  echo "test.sh: cannot run $1" >&2
  not_run+=("$1")
}

# The tests that need root (label root) are left out of a run without it.
ctest_options=()
if [ "$(id -u)" != 0 ]; then
  ctest_options=(--label-exclude root)
fi

# Runs the tests of a preset's build, $2, and names those that did not run, from the JUnit file
# that ctest writes there (CMakePresets.json): each skip, which tests/allowed_skips.txt allowed,
# since any other fails its test, and each disabled test, which fails the run at the end. Those
# left out for want of root are named as such.
skipped=()
run_tests() {
  local preset=$1 dir=$2 status name
  ctest --preset "$preset" "${ctest_options[@]}"
  while read -r status name; do
    if [ "$status" = disabled ]; then
      not_run+=("disabled test $name ($dir)")
    else
      skipped+=("$name ($dir)")
    fi
  done < <(python3 - "$dir/junit.xml" <<'EOF'
import sys
import xml.etree.ElementTree as ElementTree
for case in ElementTree.parse(sys.argv[1]).getroot().iter("testcase"):
    if case.get("status") in ("notrun", "disabled"):
        print(case.get("status"), case.get("name"))
EOF
  )
  if [ ${#ctest_options[@]} -gt 0 ]; then
    name=$(ctest --preset "$preset" --show-only=json-v1 --label-regex root |
      python3 -c 'import json, sys; print(len(json.load(sys.stdin)["tests"]))')
    not_run+=("$name tests of $dir that need root (ctest -N -L root lists them)")
  fi
}

# A preset's configure and build, then what it took.
build_preset() {
  local preset=$1 name=$2
  cmake --preset "$preset"
  cmake --build --preset "$preset"
  took "$name build"
}

windows_missing=""
for tool in x86_64-w64-mingw32-g++-win32 /usr/lib/wine/wine64; do
  command -v "$tool" >/dev/null 2>&1 || windows_missing+="$tool "
done
# The native build with the Wine suite of the Windows build (preset full), or without it.
if [ -z "$windows_missing" ]; then
  build_preset windows Windows
  native_preset=full
else
  skip "the Windows build and its Wine suite: ${windows_missing}missing (packages \
g++-mingw-w64-x86-64-win32 wine64)${why:+; $why}"
  native_preset=native
fi

build_preset "$native_preset" native
# Configure leaves out tests/ when GoogleTest is missing, and says so.
if [ ! -f build/tests/CTestTestfile.cmake ]; then
  skip "every suite and check: GoogleTest is missing (package libgtest-dev)${why:+; $why}"
else
  # Every test of build, whichever preset configured it.
  run_tests full build
  took "native suites and checks, Wine suite"

  # The tool, its shims and its unit tests with AddressSanitizer and UndefinedBehaviorSanitizer;
  # the end-to-end suite is the native build's, run against this build's tool.
  build_preset sanitizers sanitizer
  run_tests sanitizers build-asan
  took "sanitizer suites"
fi

# Each other architecture: the tool, the test shims and the unit tests, in a build of its own,
# and the native build's end-to-end suite against them, under qemu-user. Only what depends on the
# machine runs there; the checks of the tree and the packages ran above.
for arch in "${cross_arches[@]}"; do
  triplet=${cross_triplet[$arch]}
  qemu=${cross_qemu[$arch]}
  if ! command -v "$triplet-g++" >/dev/null 2>&1 || [ ! -x "/usr/bin/qemu-$qemu-static" ] ||
    [ ! -f /usr/src/googletest/CMakeLists.txt ] || [ ! -f build/tests/e2e_tests ]; then
    skip "the $arch build and its suites: $triplet-g++, qemu-$qemu-static, GoogleTest's \
sources or the native end-to-end suite are missing (packages g++-$triplet qemu-user-static \
googletest libgtest-dev)${why:+; $why}"
    continue
  fi
  export ULMOR_ARCH=$arch
  build_preset cross "$arch"
  run_tests cross "build-$arch"
  took "$arch suites, under qemu-$qemu"
done

cpu_seconds
timings+=("$(printf '%5d s %6d s CPU  in all' "$SECONDS" "$cpu")")
printf 'test.sh: %s\n' "${timings[@]}"
for arch in "${left_out[@]}"; do
  echo "test.sh: left out as ULMOR_TEST_ARCHES chose: the $arch build and its suites"
done
for name in "${skipped[@]}"; do
  echo "test.sh: skipped as tests/allowed_skips.txt allows: $name"
done
if [ ${#not_run[@]} -gt 0 ] || [ ${#missing[@]} -gt 0 ]; then
  if [ ${#not_run[@]} -gt 0 ]; then
    printf 'test.sh: NOT RUN %s\n' "${not_run[@]}" >&2
  fi
  if [ ${#missing[@]} -gt 0 ]; then
    say_missing
  elif [ -n "$why" ]; then
    echo "test.sh: $why" >&2
  fi
  if [ "$(id -u)" != 0 ]; then
    echo "test.sh: not run as root: installing packages takes root, and so do the cases that" \
      "mount file systems (label root)" >&2
  fi
  echo "test.sh: FAILED: not everything could run here" >&2
  exit 1
fi
