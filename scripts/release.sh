#!/usr/bin/env bash
# Makes a release of the commit that is checked out, and checks it. Writes to dist/:
#   ulmor_X.Y.Z_<arch>.deb            the Debian package, for amd64 and each architecture of
#                                     cmake/cross-architectures.txt
#   ulmor-X.Y.Z-<arch>-linux.tar.gz   the fully static program for each, for other Linux systems
#   ulmor-X.Y.Z-win64.zip             the Windows program
#   ulmor-X.Y.Z.tar.gz                the source, as git archive gives it
#   SHA256SUMS                        of all of them
#
# First the test command (scripts/test.sh, in CI mode) runs on the commit; when it fails, no
# release is made. --tested skips it, for a commit whose tests have already passed, and the
# summary says so. Then the checks, which end the script with status 1 when one fails, the
# artifacts left in dist/ to be looked at: lintian on every .deb; the end-to-end suite against
# every static program, under qemu-user where the machine cannot run it; and two more builds of
# everything, one from a clone of the commit elsewhere and one from the unpacked source archive,
# minutes later and under other umasks and time zones, whose artifacts must all match the first
# build's byte for byte.
#
# Needs what scripts/test.sh installs, and for the packages of the other architectures their C
# libraries, libc6:<arch>: as root it adds them (Debian multiarch), else it names the commands.
# The builds go to build-release/ and temporary directories; the tree itself must be clean, since
# a release is made of a commit.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc 2>/dev/null || echo 2)
started=$(date +%s)

say() { echo "release.sh: $*"; }

tested=no
for argument in "$@"; do
  case $argument in
    --tested) tested=yes ;;
    *)
      echo "usage: scripts/release.sh [--tested]" >&2
      echo "  --tested  the tests have passed on this commit: do not run scripts/test.sh" >&2
      exit 2
      ;;
  esac
done

# Only a version without a pre-release mark, whose entry in CHANGELOG.md is dated, is released.
version=$(scripts/release-version.sh) || exit 1

# The foreign architectures, their GNU triplets and their emulators.
source scripts/cross-architectures.sh
declare -A emulators
# This machine's first: a cross build for it would be no cross build.
native=$(dpkg --print-architecture)
arches=("$native")
for arch in "${cross_arches[@]}"; do
  [ "$arch" = "$native" ] || arches+=("$arch")
done
foreign=("${arches[@]:1}")

# Program, then the Debian package that brings it.
tools=(cmake:cmake git:git g++:g++ x86_64-w64-mingw32-g++-win32:g++-mingw-w64-x86-64-win32
  dpkg-shlibdeps:dpkg-dev lintian:lintian python3:python3 sha256sum:coreutils gzip:gzip
  qemu-s390x-static:qemu-user-static)
for arch in "${foreign[@]}"; do
  tools+=("${cross_triplet[$arch]}-g++:g++-${cross_triplet[$arch]}")
done
missing=()
for tool in "${tools[@]}"; do
  command -v "${tool%%:*}" >/dev/null 2>&1 || missing+=("${tool#*:}")
done
if [ ${#missing[@]} -gt 0 ]; then
  say "missing; install with: apt-get install ${missing[*]}" >&2
  exit 1
fi

if [ -n "$(git status --porcelain)" ]; then
  say "the tree has changes that are not committed; commit or stash them first:" >&2
  git status --short >&2
  exit 1
fi
commit=$(git rev-parse HEAD)

# dpkg-shlibdeps reads the dependencies of each package from its architecture's C library;
# one that Debian 12 lacks is read from its cross compiler's (cmake/cross-architectures.txt).
missing_libcs() {
  local arch
  for arch in "${foreign[@]}"; do
    [ "${cross_libc[$arch]}" = multiarch ] || continue
    dpkg-query -W -f='${Status}' "libc6:$arch" 2>/dev/null | grep -q 'install ok installed' ||
      echo "$arch"
  done
}
mapfile -t libcs < <(missing_libcs)
if [ ${#libcs[@]} -gt 0 ]; then
  # Every architecture's libc6 must be of the one version (Multi-Arch: same): the one installed
  # here, which a mirror may no longer hold as the newest of each architecture.
  host_libc=$(dpkg-query -W -f='${Version}' "libc6:$(dpkg --print-architecture)")
  packages=()
  for arch in "${libcs[@]}"; do
    packages+=("libc6:$arch=$host_libc")
  done
  if [ "$(id -u)" != 0 ]; then
    say "the packages of ${libcs[*]} need their C libraries; as root:" >&2
    echo "  for a in ${libcs[*]}; do dpkg --add-architecture \$a; done" >&2
    echo "  apt-get update && apt-get install --no-install-recommends ${packages[*]}" >&2
    exit 1
  fi
  say "adding the architectures ${libcs[*]} and installing ${packages[*]}"
  for arch in "${libcs[@]}"; do
    dpkg --add-architecture "$arch"
  done
  DEBIAN_FRONTEND=noninteractive apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${packages[@]}"
fi

# A release's artifacts from before must not pass for this one's, least of all when it fails.
rm -rf build-release dist
mkdir -p build-release

if [ $tested = yes ]; then
  tests_result="not run here: --tested says they passed on $commit"
else
  say "testing $commit: CI=true scripts/test.sh (log: build-release/test.log)"
  if ! CI=true scripts/test.sh >build-release/test.log 2>&1; then
    tail -n 40 build-release/test.log
    say "the tests failed: no release is made (the whole log: build-release/test.log)" >&2
    exit 1
  fi
  tests_result="passed (CI=true scripts/test.sh; log: build-release/test.log)"
fi

# Builds the tree at $1 into build directories named $2-<arch>, $2-<arch>-static and $2-win,
# with the commands the documentation gives, and packages everything into $1/$2-packages. The
# steps are chained, since errexit does not hold in a function whose status is tested. The tests
# are left out: they change nothing that is shipped.
build_and_package() {
  local tree=$1 prefix=$2 arch cross static packages=$1/$2-packages
  cd "$tree" || return 1
  for arch in "${arches[@]}"; do
    cross=()
    if [ "$arch" != "$native" ]; then
      cross=(-DCMAKE_TOOLCHAIN_FILE=cmake/linux-cross.cmake "-DULMOR_ARCH=$arch")
    fi
    for static in OFF ON; do
      local build=$prefix-$arch
      [ $static = OFF ] || build+=-static
      echo "== $build"
      cmake -S . -B "$build" "${cross[@]}" -DULMOR_STATIC=$static -DCMAKE_BUILD_TYPE=Release \
        -DBUILD_TESTING=OFF &&
        cmake --build "$build" -j "$jobs" &&
        (cd "$build" && cpack -B "$packages") || return 1
    done
  done
  echo "== $prefix-win"
  cmake -S . -B "$prefix-win" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF &&
    cmake --build "$prefix-win" -j "$jobs" &&
    (cd "$prefix-win" && cpack -B "$packages")
}

mkdir dist
say "building and packaging $commit for ${arches[*]} and Windows (log: build-release/log)"
(build_and_package "$root" build-release/build) >build-release/log 2>&1 ||
  { tail -n 40 build-release/log; say "the build failed (log: build-release/log)" >&2; exit 1; }
built=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' \
  "build-release/build-$native/CPackConfig.cmake")
if [ "$built" != "$version" ]; then
  say "the build says version '$built', scripts/release-version.sh $version" >&2
  exit 1
fi
cp build-release/build-packages/{*.deb,*.tar.gz,*.zip} dist/
# The source as git keeps it: git archive writes the same tar for a commit, and stamps the
# commit's time into cmake/source-date-epoch (export-subst); gzip -n adds no name or time.
source_archive=ulmor-$version.tar.gz
git archive --format=tar --prefix="ulmor-$version/" "$commit" | gzip -9n >"dist/$source_archive"
binaries=()
for file in dist/*; do
  [ "$(basename "$file")" = "$source_archive" ] || binaries+=("$(basename "$file")")
done
(cd dist && sha256sum -- *.deb *.tar.gz *.zip >SHA256SUMS)

status=0

lintian_result=""
for deb in dist/*.deb; do
  say "lintian --fail-on error,warning $deb"
  if lintian --fail-on error,warning "$deb"; then
    lintian_result+=$'\n'"  passed:  $(basename "$deb")"
  else
    lintian_result+=$'\n'"  FAILED:  $(basename "$deb")"
    status=1
  fi
done

# The end-to-end suite against each static program: built once, natively, it runs the given
# program, through qemu-user where this machine cannot run it. The cases that preload a library
# into the tool cannot run against a static program and skip, saying so. Without the sleep probe
# every run of the tool sleeps its second, which makes the suite half an hour long for each
# architecture; the time is spent waiting, so many cases run at once (ULMOR_RELEASE_E2E_JOBS),
# each in a process of its own, the longest first.
say "building the end-to-end suite (log: build-release/e2e.log)"
{
  cmake -S . -B build-release/e2e -DCMAKE_BUILD_TYPE=Release &&
    cmake --build build-release/e2e -j "$jobs" --target e2e_tests
} >build-release/e2e.log 2>&1 ||
  { tail -n 40 build-release/e2e.log; say "the suite's build failed" >&2; exit 1; }
suite=$root/build-release/e2e/tests/e2e_tests
"$suite" --gtest_list_tests --gtest_output="json:$root/build-release/e2e-cases.json" >/dev/null
mapfile -t cases < <(python3 scripts/gtest_json.py list build-release/e2e-cases.json |
  awk '{ print (/EveryCut|RandomContainers/ ? 0 : 1), $0 }' | sort -s -k1,1 | cut -d' ' -f2)
export ULMOR_TEST_SEED=${ULMOR_TEST_SEED:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}
# One case against one architecture's program: ARCH EMULATOR CASE, the emulator "-" for none.
run_case() {
  local arch=$1 emulator=$2 name=$3 log
  log=$root/build-release/e2e-$arch/${name//\//_}.log
  # A filter reads "-" and ":" as operators; "?" matches either. The cases that a static program
  # cannot run, which preload a library into it, skip here, as they should (--allow_any_skip).
  # The program is the lean build, which ends by a plain abort when an exception escapes.
  ULMOR_TEST_TOOL="$root/build-release/build-$arch-static/ulmor" \
    ULMOR_TEST_EMULATOR="${emulator#-}" ULMOR_TEST_QUIET_TERMINATE=1 \
    "$suite" --gtest_filter="${name//[-:]/?}" --gtest_output="json:$log.json" --allow_any_skip \
    >"$log" 2>&1
  echo "$arch $(python3 "$root/scripts/gtest_json.py" outcome "$log.json") $name"
}
export -f run_case
export root suite
jobs_list=()
for arch in "${arches[@]}"; do
  mkdir -p "build-release/e2e-$arch"
  emulator=-
  # The shell reports 126 for a program this machine cannot run (i386 runs on most x86_64).
  if { "build-release/build-$arch-static/ulmor" >/dev/null 2>&1 </dev/null; [ $? -eq 126 ]; }; then
    emulator=$(command -v "qemu-${cross_qemu[$arch]}-static")
  fi
  emulators[$arch]=$emulator
done
for name in "${cases[@]}"; do
  for arch in "${arches[@]}"; do
    jobs_list+=("$arch ${emulators[$arch]} $name")
  done
done
e2e_jobs=${ULMOR_RELEASE_E2E_JOBS:-32}
say "end-to-end suite against the static programs, ${#cases[@]} cases each, $e2e_jobs at a time" \
  "(seed $ULMOR_TEST_SEED; logs: build-release/e2e-<arch>/)"
printf '%s\n' "${jobs_list[@]}" |
  xargs -P "$e2e_jobs" -L 1 bash -c 'run_case "$@"' run_case >build-release/e2e-results
static_result=""
for arch in "${arches[@]}"; do
  counts=""
  for outcome in passed skipped FAILED; do
    counts+=" $(grep -c "^$arch $outcome " build-release/e2e-results || true) $outcome,"
  done
  note="${emulators[$arch]#-}"
  if grep -q "^$arch FAILED " build-release/e2e-results; then
    static_result+=$'\n'"  FAILED:  $arch:${counts%,}${note:+ (under $(basename "$note"))}"
    status=1
  else
    static_result+=$'\n'"  passed:  $arch:${counts%,}${note:+ (under $(basename "$note"))}"
  fi
done
grep ' FAILED ' build-release/e2e-results || true

# Builds again at $1/$2 from the tree that $3 makes there, and compares every artifact (and
# every program) with the first build's. Another source path, build directories of other
# names, another time, another umask and another time zone.
reproducible_result=""
build_again() {
  local where=$1 name=$2 make_tree=$3 umask=$4 zone=$5 what=$6 tree=$1/$2 file
  say "building $commit again in $tree"
  {
    $make_tree "$tree" &&
      (umask "$umask" && export TZ=$zone && build_and_package "$tree" build)
  } >"$where/log" 2>&1 ||
    { tail -n 40 "$where/log"; say "the build in $tree failed" >&2; exit 1; }
  reproducible_result+=$'\n'"  from $what:"
  for file in "${binaries[@]}"; do
    compare "$file" "dist/$file" "$tree/build-packages/$file"
  done
  for file in build-release/build-*/ulmor build-release/build-win/ulmor.exe; do
    compare "${file#build-release/}" "$file" "$tree/${file#build-release/}"
  done
}
compare() {
  local name=$1 first=$2 again=$3
  if cmp -s "$first" "$again"; then
    reproducible_result+=$'\n'"    same bytes:  $name"
  else
    reproducible_result+=$'\n'"    DIFFERENT:   $name ($first and $again differ)"
    status=1
  fi
}
clone() {
  git clone --quiet --no-checkout "$root" "$1" &&
    git -C "$1" -c advice.detachedHead=false checkout --quiet --detach "$commit"
}
unpack_source() {
  mkdir -p "$1" && tar -xzf "$root/dist/$source_archive" -C "$1" --strip-components=1
}
again=$(mktemp -d)
trap 'rm -rf "$again"' EXIT
mkdir "$again/clone" "$again/archive"
build_again "$again/clone" ulmor clone 077 JST-9 "a clone of the commit"
build_again "$again/archive" "ulmor-$version" unpack_source 027 NPT-5:45 "the source archive"

minutes=$((($(date +%s) - started + 30) / 60))
echo
say "release of $commit, version $version, made in $minutes minutes"
for file in dist/*; do
  echo "  $root/$file"
done
echo "tests: $tests_result"
echo "lintian:$lintian_result"
echo "end-to-end suite against the static programs:$static_result"
echo "built again, compared with the first build:$reproducible_result"
if [ $status -ne 0 ]; then
  say "NOT releasable: a check failed" >&2
fi
exit $status
