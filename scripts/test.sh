#!/usr/bin/env bash
# Builds the tool and runs every test suite. This is the one test command; CI runs it too, through
# .ci/run, in a fresh Debian root.
#
# On Debian it first installs the packages below that are missing, when it can: as root, with
# apt-get. When it cannot, it says what is missing, runs the suites it can, and at the end names
# what could not run and the apt-get line that installs what is missing. Work left out fails the
# run, in CI or not: a suite that cannot run, a check whose tool is missing
# (tests/checks/require.sh) and a test that skips or is disabled, unless tests/allowed_skips.txt
# allows it; only the architectures that ULMOR_TEST_ARCHES leaves out are left out with status 0.
# Under CI (CI=true) a skip or a disabled test fails its own test at once.
#
# Every build here treats a warning as an error (ULMOR_WERROR), which a user's build does not.
set -euo pipefail
cd "$(dirname "$0")/.."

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
  # an exFAT image mounted through FUSE, and ext4 images, each on a loop device.
  exfatprogs
  exfat-fuse
  e2fsprogs
  # The format, static-analysis, man-page and package checks.
  clang-format-14
  clang-tidy-14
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

windows_packages=(g++-mingw-w64-x86-64-win32 wine64)
windows_tools=(x86_64-w64-mingw32-g++-win32 /usr/lib/wine/wine64)

# Debian's other release architectures (cmake/cross-architectures.txt, which gives cross_arches),
# each cross-built and its unit and end-to-end suites run under qemu-user. ULMOR_TEST_ARCHES
# picks some of them (ULMOR_TEST_ARCHES="armhf s390x") or none (ULMOR_TEST_ARCHES=none), for a
# short edit-test loop, and the summary names those left out; unset, all of them, as CI must run
# them.
left_out=()
if [ -n "${ULMOR_TEST_ARCHES+set}" ]; then
  read -r -a picked <<<"${ULMOR_TEST_ARCHES/none/}"
  for arch in "${cross_arches[@]}"; do
    [[ " ${picked[*]} " == *" $arch "* ]] || left_out+=("$arch")
  done
  cross_arches=("${picked[@]}")
  # Under CI every architecture is tested: a shorter list would pass for a whole run.
  if [ ${#left_out[@]} -gt 0 ] && [ "${CI:-}" = true ]; then
    echo "test.sh: under CI every architecture is tested, and ULMOR_TEST_ARCHES leaves out" \
      "${left_out[*]}" >&2
    exit 1
  fi
fi

jobs=$(nproc 2>/dev/null || echo 2)
werror=-DULMOR_WERROR=ON

# What each part took, in seconds of wall time and of CPU time, said at the end. The CPU time is
# user and system time, of this shell and of every process it has waited for: the builds, the
# test programs and all that they started.
cpu_seconds() {
  # Fields 14 to 17 of the shell's stat, counted after the name in parentheses, in clock ticks.
  local stat
  stat=$(</proc/$$/stat)
  read -r -a stat <<<"${stat##*) }"
  echo $(((stat[11] + stat[12] + stat[13] + stat[14]) / $(getconf CLK_TCK)))
}
timings=()
started=$SECONDS
started_cpu=$(cpu_seconds)
took() {
  local cpu
  cpu=$(cpu_seconds)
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

# The one line that installs, as root, the packages that are missing.
install_line() {
  split_missing
  local line="apt-get update"
  [ ${#full[@]} -eq 0 ] || line+=" && apt-get install ${full[*]}"
  [ ${#bare[@]} -eq 0 ] || line+=" && apt-get install --no-install-recommends ${bare[*]}"
  echo "$line"
}

# Names the packages that are missing, why, and the line that installs them.
say_missing() {
  echo "test.sh: missing ${missing[*]}; $why" >&2
  echo "test.sh: to install what is missing, as root: $(install_line)" >&2
}

missing_windows_tools() {
  local tool
  for tool in "${windows_tools[@]}"; do
    command -v "$tool" >/dev/null 2>&1 || echo "$tool"
  done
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
# README's build/.
if command -v ninja >/dev/null 2>&1; then
  export CMAKE_GENERATOR=Ninja
fi

skipped=()
skip() {
  echo "test.sh: skipping $1" >&2
  skipped+=("$1")
}

# ctest in build directory $1, whose skipped and disabled tests are named again at the end, each
# as "DIR NAME". Under CI a skip, or a disabled test, fails its test, and so ctest, unless
# tests/allowed_skips.txt allows it: there ctest runs a disabled test too, for its main to judge
# (tests/skip_policy.cmake). Elsewhere the summary judges them by the same list.
skipped_tests=()
disabled_tests=()
# A test that fails is never run again: one failure, of any test, fails the run.
run_ctest() {
  local name status=0
  ctest --test-dir "$1" -j "$jobs" --output-on-failure | tee "$1/ctest.log" || status=$?
  while read -r name; do
    skipped_tests+=("$1 $name")
  done < <(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$1/ctest.log")
  while read -r name; do
    disabled_tests+=("$1 $name")
  done < <(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Disabled)$/\1/p' "$1/ctest.log")
  # A disabled test that ctest left out under CI was disabled where skip_policy.cmake cannot see.
  if [ ${#disabled_tests[@]} -gt 0 ] && [ "${CI:-}" = true ]; then
    echo "test.sh: under CI every test must run, and ctest left out" \
      "${disabled_tests[*]#* }" >&2
    return 1
  fi
  return "$status"
}

# Why tests/allowed_skips.txt lets test $2 of build directory $1 be left out: the reason of its
# entry for the build "any" or for what that build is (build-asan: sanitizers; a cross build, or
# a run with ULMOR_TEST_EMULATOR: emulator); a check only for "any", as run_check.sh reads the
# list. Fails when there is no such entry. ctest names a disabled test without its DISABLED_,
# which the list keeps. The test programs have held the list to its form already.
allowed_skip() {
  local dir=$1 name=$2 test build reason builds=" any " emulator=${ULMOR_TEST_EMULATOR:-}
  if [[ $name != Checks.* ]]; then
    [ "$dir" != build-asan ] || builds+="sanitizers "
    if [[ $dir != build && $dir != build-asan ]] || [ -n "${emulator// /}" ]; then
      builds+="emulator "
    fi
  fi
  while read -r test build reason; do
    if [[ $test != \#* && ($name == "$test" || $name == "${test//DISABLED_/}") &&
      $builds == *" $build "* ]]; then
      echo "$reason"
      return 0
    fi
  done <tests/allowed_skips.txt
  return 1
}


windows_missing=$(missing_windows_tools | tr '\n' ' ')
if [ -z "$windows_missing" ]; then
  cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake "$werror"
  cmake --build build-win -j "$jobs"
  windows_build="$PWD/build-win"
  took "Windows build"
else
  skip "the Windows build and its Wine suite (wine_e2e_tests): ${windows_missing}missing \
(packages ${windows_packages[*]})${why:+; $why}"
  windows_build=""
fi

cmake -S . -B build "$werror" -DULMOR_WINDOWS_BUILD="$windows_build"
cmake --build build -j "$jobs"
took "native build"
# Configure leaves out tests/ when GoogleTest is missing, and says so.
if [ ! -f build/tests/CTestTestfile.cmake ]; then
  skip "every suite and check: GoogleTest is missing (package libgtest-dev)${why:+; $why}"
else
  run_ctest build
  took "native suites and checks, Wine suite"

  # The same suites once more, built with AddressSanitizer and UndefinedBehaviorSanitizer.
  # The end-to-end suite is the native build's, run against this build's tool.
  cmake -S . -B build-asan "$werror" -DULMOR_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DULMOR_HOST_TESTS="$PWD/build"
  cmake --build build-asan -j "$jobs"
  run_ctest build-asan
  took "sanitizer build and suites"
fi

# Each other architecture: the tool, the test shims and the suites, in a build of its own. Only
# what depends on the machine runs there; the checks of the tree and the packages ran above.
for arch in "${cross_arches[@]}"; do
  triplet=${cross_triplet[$arch]:-}
  qemu=${cross_qemu[$arch]:-}
  if [ -z "$triplet" ]; then
    echo "test.sh: ULMOR_TEST_ARCHES names $arch, which cmake/cross-architectures.txt does not" \
      "list" >&2
    exit 1
  fi
  if ! command -v "$triplet-g++" >/dev/null 2>&1 || [ ! -x "/usr/bin/qemu-$qemu-static" ] ||
    [ ! -f /usr/src/googletest/CMakeLists.txt ]; then
    skip "the $arch build and its suites: $triplet-g++, qemu-$qemu-static or GoogleTest's \
sources are missing (packages g++-$triplet qemu-user-static googletest)${why:+; $why}"
    continue
  fi
  # The end-to-end suite is the native build's, run against this build's tool.
  cmake -S . -B "build-$arch" -DCMAKE_TOOLCHAIN_FILE=cmake/linux-cross.cmake \
    -DULMOR_ARCH="$arch" -DULMOR_HOST_TESTS="$PWD/build" "$werror"
  cmake --build "build-$arch" -j "$jobs"
  took "$arch build"
  run_ctest "build-$arch"
  took "$arch suites, under qemu-$qemu"
done

timings+=("$(printf '%5d s %6d s CPU  in all' "$SECONDS" "$(cpu_seconds)")")
printf 'test.sh: %s\n' "${timings[@]}"
for arch in "${left_out[@]}"; do
  echo "test.sh: left out as ULMOR_TEST_ARCHES chose: the $arch build and its suites"
done
# What could not run: the suites skipped above, and each skipped or disabled test that
# tests/allowed_skips.txt does not allow in its build. Any of it fails the run, in CI or not, once
# everything that could run has run: a run that passes has left nothing out.
not_run=("${skipped[@]}")
for kind in skipped disabled; do
  declare -n tests="${kind}_tests"
  for entry in "${tests[@]}"; do
    dir=${entry%% *}
    name=${entry#* }
    if reason=$(allowed_skip "$dir" "$name"); then
      echo "test.sh: $kind test $name ($dir), as tests/allowed_skips.txt allows: $reason"
    else
      not_run+=("$kind test $name ($dir), which tests/allowed_skips.txt does not allow")
    fi
  done
  unset -n tests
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
      "mount file systems (images on loop devices, a mount namespace of their own)" >&2
  fi
  echo "test.sh: FAILED: not everything could run here" >&2
  exit 1
fi
