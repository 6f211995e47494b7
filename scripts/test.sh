#!/usr/bin/env bash
# Builds the tool and runs every test suite. This is the one test command; CI runs it too, through
# .ci/run.
#
# On Debian it first installs the packages below that are missing, when it can: as root, with
# apt-get. When it cannot, it says what is missing, runs the suites it can, and at the end names
# those it skipped and why; under CI (CI=true) a skipped suite fails the run. A check whose tool is
# missing skips itself the same way (tests/checks/require.sh), and so does a test that cannot run
# here; under CI either fails, unless tests/allowed_skips.txt allows it.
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

missing_packages() {
  local package
  for package in "${packages[@]}" "${bare_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      echo "$package"
  done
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
      why="installing them takes root: apt-get install ${missing[*]}"
    elif ! command -v apt-get >/dev/null 2>&1; then
      why="installing them takes apt-get"
    else
      echo "test.sh: installing ${missing[*]}"
      export DEBIAN_FRONTEND=noninteractive
      bare=()
      full=()
      for package in "${missing[@]}"; do
        if [[ " ${bare_packages[*]} " == *" $package "* ]]; then
          bare+=("$package")
        else
          full+=("$package")
        fi
      done
      if ! { apt-get update -qq &&
        { [ ${#full[@]} -eq 0 ] || apt-get install -y -qq "${full[@]}"; } &&
        { [ ${#bare[@]} -eq 0 ] || apt-get install -y -qq --no-install-recommends "${bare[@]}"; }; }; then
        # Under CI that ends the run; elsewhere the suites that can run still do.
        if [ "${CI:-}" = true ]; then
          echo "test.sh: apt-get could not install ${missing[*]}" >&2
          exit 1
        fi
      fi
    fi
    mapfile -t missing < <(missing_packages)
    if [ ${#missing[@]} -gt 0 ]; then
      why=${why:-"apt-get could not install them"}
      echo "test.sh: missing ${missing[*]}; $why" >&2
    fi
  fi
fi
if ! command -v cmake >/dev/null 2>&1; then
  echo "test.sh: cmake is missing, so nothing can be built; $why" >&2
  exit 1
fi

skipped=()
skip() {
  echo "test.sh: skipping $1" >&2
  skipped+=("$1")
}
for arch in "${left_out[@]}"; do
  skip "the $arch build and its suites: ULMOR_TEST_ARCHES leaves it out"
done

# ctest in build directory $1, whose skipped and disabled tests are named again at the end. Under
# CI a skip, or a disabled test, fails its test, and so ctest, unless tests/allowed_skips.txt
# allows it: there ctest runs a disabled test too, for its main to judge (tests/skip_policy.cmake).
skipped_tests=()
disabled_tests=()
# A test that fails is never run again: one failure, of any test, fails the run.
run_ctest() {
  local name status=0
  ctest --test-dir "$1" -j "$jobs" --output-on-failure | tee "$1/ctest.log" || status=$?
  while read -r name; do
    skipped_tests+=("$name ($1)")
  done < <(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$1/ctest.log")
  while read -r name; do
    disabled_tests+=("$name ($1)")
  done < <(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Disabled)$/\1/p' "$1/ctest.log")
  # A disabled test that ctest left out under CI was disabled where skip_policy.cmake cannot see.
  if [ ${#disabled_tests[@]} -gt 0 ] && [ "${CI:-}" = true ]; then
    echo "test.sh: under CI every test must run, and ctest left out ${disabled_tests[*]}" >&2
    return 1
  fi
  return "$status"
}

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
if [ ${#missing[@]} -gt 0 ]; then
  echo "test.sh: missing ${missing[*]}; $why" >&2
fi
if [ ${#skipped_tests[@]} -gt 0 ]; then
  printf 'test.sh: skipped test %s\n' "${skipped_tests[@]}" >&2
fi
if [ ${#disabled_tests[@]} -gt 0 ]; then
  printf 'test.sh: disabled test %s\n' "${disabled_tests[@]}" >&2
fi
if [ ${#skipped[@]} -gt 0 ]; then
  printf 'test.sh: SKIPPED %s\n' "${skipped[@]}" >&2
  if [ "${CI:-}" = true ]; then
    echo "test.sh: under CI every suite must run" >&2
    exit 1
  fi
fi
