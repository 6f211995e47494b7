#!/usr/bin/env bash
# The program is hardened: hardening-check (devscripts) answers yes to every line, for the
# program in the package that `cpack -G DEB` makes, and for a build with the flags that
# dpkg-buildflags gives a Debian package (all its hardening on, warnings as errors), which must
# build cleanly with each of its own choices left as it made them.
# Usage: hardening.sh CMAKE CPACK SOURCE_DIR BUILD_DIR VERSION LINK
# (LINK: the command that linked the tool, which record_link.sh wrote)
set -euo pipefail
source "$(dirname "$0")/require.sh"
cmake=$1
cpack=$2
source=$3
build=$4
version=$5
link_file=$6

require dpkg-deb
require dpkg-shlibdeps
require dpkg-buildflags
require hardening-check
require objdump
objdump=$found
require readelf

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

# Debian 13's hardening-check asks every program for both x86's control-flow marks (Control flow
# integrity) and arm64's (Branch Protection), and a program can bear only its own machine's: the
# other machine's line is ignored, where hardening-check takes the option for it. Checks.Marks
# proves each machine's own marks.
foreign=()
case $(dpkg --print-architecture) in
  amd64 | i386) foreign=(--nobranchprotection " Branch Protection") ;;
  arm64) foreign=(--nocfprotection " Control flow integrity") ;;
esac
ignore=()
options=$(hardening-check --help 2>&1 || true)
if [ ${#foreign[@]} -gt 0 ] && grep -q -- "${foreign[0]}" <<<"$options"; then
  ignore=("${foreign[0]}")
fi

# Every line of hardening-check's report on the program says yes, but the other machine's marks.
judge() {
  local program=$1 report line code
  report=$(hardening-check "${ignore[@]}" "$program") || status=1
  echo "$report"
  while IFS= read -r line; do
    case $line in
      *": yes" | *": yes "*) ;;
      "${foreign[1]:-}: no, not found! (ignored)") ;;
      " Stack clash protection: unknown"*)
        # hardening-check knows only the probe loop, which the compiler emits for frames of
        # many pages; the tool's largest frames take less and get single probes instead.
        code=$("$objdump" -d --no-show-raw-insn -M intel "$program")
        if ! grep -Eq 'or +QWORD PTR \[rsp\],0x0' <<<"$code"; then
          echo "no stack clash probe in the program either"
          status=1
        fi
        ;;
      *)
        echo "not hardened:$line"
        status=1
        ;;
    esac
  done < <(tail -n +2 <<<"$report")
}

# The packaged program, since cpack strips what it packages.
"$cpack" -G DEB -B "$work/package" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
dpkg-deb -x "$work/package/ulmor_${version}_$(dpkg --print-architecture).deb" "$work/root"
judge "$work/root/usr/bin/ulmor"

# The control-flow mark is set by the build (cmake/hardening.cmake), so it must be true: linked
# again without setting it, the linker names the objects that lack it, and only the C library's
# start files may; the tool is linked without their _init and _fini, the two that a branch from
# outside reaches.
link=$(<"$link_file")
if [[ $link != *" -o ulmor "* || $link != *" -Wl,-z,ibt,-z,shstk "* ]]; then
  echo "the tool's link does not set the control-flow mark as expected: $link"
  status=1
else
  link=${link/ -o ulmor / -o $work/unmarked }
  link=${link/ -Wl,-z,ibt,-z,shstk / -Wl,-z,cet-report=warning }
  unmarked=$(cd "$build" && sh -c "$link" 2>&1) || { echo "$unmarked"; exit 1; }
  unmarked=$(grep 'missing IBT' <<<"$unmarked" | grep -Ev '/(Scrt1|crti|crtn)\.o: ' || true)
  if [ -n "$unmarked" ]; then
    printf 'the tool is marked for control-flow protection, but it links:\n%s\n' "$unmarked"
    status=1
  fi
fi
if readelf -dW "$work/root/usr/bin/ulmor" | grep -E '\((INIT|FINI)\)'; then
  echo "the tool lets the loader call the C library's _init or _fini, which have no ENDBR"
  status=1
fi

# A distributor's build: CMake reads CXXFLAGS and LDFLAGS, and debhelper hands it CPPFLAGS
# within CXXFLAGS. The build type is one that has FORTIFY of its own, so that a second
# definition would show.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS) -Werror" \
  LDFLAGS=$(dpkg-buildflags --get LDFLAGS) \
  "$cmake" -S "$source" -B "$work/distributor" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBUILD_TESTING=OFF >"$work/distributor.log" 2>&1 &&
  "$cmake" --build "$work/distributor" --target ulmor >>"$work/distributor.log" 2>&1 ||
  { cat "$work/distributor.log"; exit 1; }
judge "$work/distributor/ulmor"
# Each kind of hardening the caller chose is there once, as the caller wrote it.
python3 "$(dirname "$0")/single_hardening.py" "$work/distributor/compile_commands.json" ||
  status=1
exit $status
