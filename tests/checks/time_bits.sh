#!/usr/bin/env bash
# On a 32-bit system the programs look at files with 64-bit times, as on a 64-bit one. Built
# without _TIME_BITS=64, glibc's stat, fstat and lstat fail with EOVERFLOW for a file read,
# written or changed outside 1901 to 2038: from 2038-01-19 on that is every file, whose change
# time is then past it, and a valid container would be reported missing. So every Linux build
# defines _TIME_BITS=64 beside _FILE_OFFSET_BITS=64, which the C library asks for with it; and on
# a 32-bit system the programs import none of the forms of those calls with a 32-bit time, and
# import the 64-bit time form of fstat, which the guard calls on every member file. On a 64-bit
# system every form has 64-bit times, and the definitions are all there is to look at.
# Usage: time_bits.sh NM POINTER_SIZE DEFINITIONS PROGRAM..., NM being the build's nm, which reads
# the programs of the machine they were built for, POINTER_SIZE its size of a pointer in bytes,
# and DEFINITIONS the tool's compile definitions, separated by blanks.
set -euo pipefail
source "$(dirname "$0")/require.sh"
require "$1"
nm=$found
pointer_size=$2
definitions=" $3 "
shift 3

status=0
for definition in _FILE_OFFSET_BITS=64 _TIME_BITS=64; do
  if [[ $definitions != *" $definition "* ]]; then
    echo "the tool is not built with $definition: its definitions are$definitions"
    status=1
  fi
done
if [ "$pointer_size" != 4 ]; then
  echo "a $((pointer_size * 8))-bit system has 64-bit times in every form of stat"
  exit $status
fi
# The names that stat, fstat and lstat take with 32-bit times, with 64-bit file offsets or not,
# and those of the older C libraries.
old_forms=" stat stat64 fstat fstat64 lstat lstat64 fstatat fstatat64 __xstat __xstat64 __fxstat \
__fxstat64 __lxstat __lxstat64 __fxstatat __fxstatat64 "
for program in "$@"; do
  imported=$("$nm" -D --undefined-only "$program" | awk '{ print $2 }' | sed 's/@.*//')
  for symbol in $imported; do
    if [[ $old_forms == *" $symbol "* ]]; then
      echo "$(basename "$program") imports $symbol, a form with 32-bit times"
      status=1
    fi
  done
  if ! grep -qx __fstat64_time64 <<<"$imported"; then
    echo "$(basename "$program") does not import __fstat64_time64, fstat with 64-bit times"
    status=1
  fi
done
exit $status
