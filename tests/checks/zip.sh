#!/usr/bin/env bash
# What a Windows user gets. `cmake --install` of the Windows build gives bin/ulmor.exe, README.txt,
# LICENSE.txt and NOTICES.txt, and cpack's ZIP holds that same tree and nothing else. The texts
# are plain text with CR LF line ends. ulmor.exe carries its version resource and its manifest,
# has no time stamp, keeps ASLR (high-entropy) and DEP, asks for Windows 7 in its header, and
# imports nothing that Windows 7 lacks.
# Usage: zip.sh CMAKE CPACK SOURCE_DIR VERSION WERROR [WINDOWS_BUILD_DIR]
set -euo pipefail
checks=$(dirname "$0")
source "$checks/require.sh"
cmake=$1
cpack=$2
source=$3
version=$4
# The ULMOR_WERROR of the build that runs the check, so that a warning fails here as it does there.
werror=$5
windows_build=${6:-}

toolchain=$source/cmake/mingw-w64.cmake
if [ ! -f "$toolchain" ]; then
  echo "$(basename "$0"): this tree has no Windows build ($toolchain)"
  exit 77
fi
require x86_64-w64-mingw32-g++-win32
require x86_64-w64-mingw32-objdump
objdump=$found
require x86_64-w64-mingw32-windres
windres=$found

# The Windows build that the Wine suite runs, when there is one, as it stands; else a build of the
# check's own, with the program only.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
{
  if [ -z "$windows_build" ]; then
    windows_build=$work/build
    "$cmake" -S "$source" -B "$windows_build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DBUILD_TESTING=OFF -DULMOR_WERROR="$werror" &&
      "$cmake" --build "$windows_build" --target ulmor
  fi &&
    "$cmake" --install "$windows_build" --prefix "$work/prefix" &&
    "$cpack" -B "$work/package" --config "$windows_build/CPackConfig.cmake"
} >"$work/log" 2>&1 || { cat "$work/log"; exit 1; }
zip=$work/package/ulmor-$version-win64.zip
if [ ! -f "$zip" ]; then
  echo "no $(basename "$zip") made:"
  ls "$work/package"
  exit 1
fi

status=0
expected=$'LICENSE.txt\nNOTICES.txt\nREADME.txt\nbin/ulmor.exe'
installed=$(cd "$work/prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
if [ "$installed" != "$expected" ]; then
  printf 'cmake --install gives:\n%s\nexpected:\n%s\n' "$installed" "$expected"
  status=1
fi

# The ZIP holds that same tree; unpacked for what follows.
python3 "$checks/zip_members.py" "$zip" "$work/unpacked" "$expected"
unpacked=$work/unpacked/ulmor-$version-win64
while read -r file; do
  cmp "$unpacked/$file" "$work/prefix/$file" || status=1
done <<<"$expected"
exe=$unpacked/bin/ulmor.exe

# The texts: line ends and widths, the licence, the README for Windows users, and the notices of
# the runtime that the link map shows in the program.
python3 "$checks/zip_texts.py" "$unpacked" "$source" "$version" "$windows_build/ulmor.map" \
  "$windows_build" || status=1

# The PE header and resources: no time stamp, Windows 7 as the oldest Windows, ASLR and DEP,
# stripped, and the version resource and the manifest that it should be.
python3 "$checks/pe_header.py" "$exe" || status=1

# The version resource, as the resource compiler reads it back.
resources=$("$windres" -i "$exe" -O rc)
# Its numbers are the version's without a pre-release mark (1.1.1 of 1.1.1~dev), which the flag
# VS_FF_PRERELEASE (2; windres leaves out flags of 0) shows instead.
numbers=${version%%[!0-9.]*}
IFS=. read -r major minor patch <<<"$numbers"
flags=$(sed -n 's/^ *FILEFLAGS //p' <<<"$resources")
if [ "$numbers" = "$version" ] && [ -n "$flags" ]; then
  echo "the version resource of release $version has the flags $flags"
  status=1
elif [ "$numbers" != "$version" ] && [ "$flags" != 0x2 ]; then
  echo "the version resource of $version has the flags '$flags', not VS_FF_PRERELEASE (0x2)"
  status=1
fi
copyright=$(grep -m1 '^Copyright ' "$source/LICENSE")
for line in \
  "FILEVERSION $major, $minor, $patch, 0" \
  "PRODUCTVERSION $major, $minor, $patch, 0" \
  "VALUE \"CompanyName\", \"the ulmor authors\"" \
  "VALUE \"FileDescription\", \"Unpacks the members of a container file\"" \
  "VALUE \"FileVersion\", \"$version\"" \
  "VALUE \"ProductName\", \"ulmor\"" \
  "VALUE \"ProductVersion\", \"$version\"" \
  "VALUE \"LegalCopyright\", \"$copyright\"" \
  "VALUE \"OriginalFilename\", \"ulmor.exe\""; do
  if ! grep -qxF "$line" <<<"$(sed 's/^ *//' <<<"$resources")"; then
    echo "the version resource lacks: $line"
    status=1
  fi
done

# The ZIP is all a user gets: a DLL of the compiler's runtime would be missing, and so would a
# function that Windows 7's own DLLs do not export (such as GetSystemTimePreciseAsFileTime, which
# came with Windows 8). Every import must be one of these, all of them in the system DLLs of
# Windows 7; all but GetFileInformationByHandleEx and SetFileInformationByHandle, which came with
# Vista, were in Windows XP's already. The last two kernel32.dll lines and the msvcrt.dll line
# before the last are what the runtime of Debian 13's mingw-w64 (GCC 14) adds, among them the
# condition variables of its threads model and GetThreadId, which came with Vista. A new one must
# be looked up before it is added here.
windows7_imports="
kernel32.dll: CloseHandle CreateDirectoryW CreateFileW CreateSemaphoreW DeleteCriticalSection
  EnterCriticalSection ExitProcess FindClose FindFirstFileW GetCommandLineW GetConsoleMode
  GetCurrentThreadId GetFileInformationByHandle GetFileInformationByHandleEx GetFileType
  GetLastError GetModuleFileNameW GetModuleHandleW
  GetProcAddress GetStartupInfoA GetStdHandle InitializeCriticalSection IsDBCSLeadByteEx
  LeaveCriticalSection LoadLibraryW MultiByteToWideChar RaiseException ReadFile
  ReleaseSemaphore RtlCaptureContext RtlLookupFunctionEntry RtlUnwindEx RtlVirtualUnwind
  SetEndOfFile SetErrorMode SetFileInformationByHandle SetFilePointer SetLastError
  SetUnhandledExceptionFilter Sleep TlsAlloc TlsFree
  TlsGetValue TlsSetValue VirtualProtect VirtualQuery WaitForSingleObject WideCharToMultiByte
  WriteConsoleW WriteFile __C_specific_handler
  FormatMessageA GetSystemTimeAsFileTime GetThreadId InitializeConditionVariable LocalFree
  SleepConditionVariableCS TryEnterCriticalSection WakeAllConditionVariable WakeConditionVariable
msvcrt.dll: ___lc_codepage_func ___mb_cur_max_func __getmainargs __initenv __iob_func
  __set_app_type __setusermatherr _acmdln _amsg_exit _cexit _close _commode _errno _fmode
  _initterm _onexit _read abort calloc exit fprintf fputc fputs free fwrite localeconv malloc
  memchr memcmp memcpy memmove memset realloc signal strcmp strerror strlen strncmp vfprintf
  wcslen
  getenv strchr strtoul
  _exit _open _write
advapi32.dll: CryptAcquireContextA CryptGenRandom CryptReleaseContext
"
# The last msvcrt.dll line and advapi32.dll are what GCC's stack protector runtime (libssp)
# calls, for a build that turns it on.
# Each import is a line of its DLL's table that starts with the address of its slot, followed by
# a tab (binutils 2.40) or spaces (2.44).
imports=$("$objdump" -p "$exe" | awk '
  /^\tDLL Name: / { dll = tolower($3); next }
  /^\t[0-9a-f]+[ \t]/ && dll != "" { print dll, $NF; next }
  !/^\t/ { dll = "" }
')
if [ -z "$imports" ]; then
  echo "ulmor.exe in the ZIP imports nothing: not a Windows program"
  status=1
fi
allowed=$(awk '
  /^[a-z0-9]+\.dll:/ { dll = substr($1, 1, length($1) - 1); $1 = "" }
  { for (i = 1; i <= NF; i++) if ($i != "") print dll, $i }
' <<<"$windows7_imports")
while read -r dll function; do
  if ! grep -qxF "$dll $function" <<<"$allowed"; then
    echo "ulmor.exe imports $function from $dll, which this check does not know to be in" \
      "Windows 7: look it up, and list it here if Windows 7 has it"
    status=1
  fi
done <<<"$imports"
exit $status
