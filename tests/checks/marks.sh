#!/usr/bin/env bash
# The tool's control-flow protection is true on the machine it is built for. Every object of its
# own code bears that machine's marks (x86: IBT and SHSTK from -fcf-protection; arm64: BTI and PAC
# from -mbranch-protection=standard), so the compiler protected all of it. The program carries a
# mark only where the linker found it on every object linked: no link forces one, but on x86_64,
# where Checks.Hardening shows that only the C library's start files lack it. Linked again with a
# report asked for (or on arm64 with the mark forced), the linker names the objects that lack it,
# which shows why a program has none.
# Usage: marks.sh READELF PROCESSOR BUILD_DIR LINK
# (LINK: the command that linked the tool, which record_link.sh wrote)
set -euo pipefail
source "$(dirname "$0")/require.sh"
require "$1"
readelf=$found
processor=$2
build=$3
link_file=$4

case $processor in
  x86_64 | AMD64 | amd64 | i?86)
    wanted="x86 feature: IBT, SHSTK"
    report="-Wl,-z,cet-report=warning"
    ;;
  aarch64 | arm64)
    wanted="AArch64 feature: BTI, PAC"
    report="-Wl,-z,force-bti"
    ;;
  *)
    echo "$processor has no control-flow marks"
    exit 0
    ;;
esac

status=0
cd "$build"
objects=$(find CMakeFiles/ulmor_core.dir CMakeFiles/ulmor.dir -name '*.o' | sort)
for object in $objects; do
  if ! "$readelf" -n "$object" | grep -q "$wanted"; then
    echo "$object lacks the marks \"$wanted\": $("$readelf" -n "$object" | grep feature || true)"
    status=1
  fi
done
echo "the tool's $(wc -w <<<"$objects") objects bear \"$wanted\""

link=$(<"$link_file")
forced=$(grep -Eo -- '-z,(ibt|shstk|force-bti)' <<<"$link" || true)
if [ -n "$forced" ] && [[ ! $processor =~ ^(x86_64|AMD64|amd64)$ ]]; then
  echo "the tool's link forces the marks ($(echo $forced)) on $processor: $link"
  status=1
fi
echo "the program's marks: $("$readelf" -n ulmor | grep -o 'feature: .*' || echo none)"

if [ -z "$forced" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  relinked=${link/ -o ulmor / -o $work/forced $report }
  echo "objects linked without the marks:"
  sh -c "$relinked" 2>&1 | sed -En 's#^.*ld: (/[^:]*/)?([^/:]+): warning: #  \2: #p' |
    sed 's/: BTI turned on by -z force-bti .*/: missing BTI property/'
fi
exit $status
