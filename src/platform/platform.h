// The one seam between the tool and the operating system.
//
// posix.cpp and win32.cpp each implement every routine here; CMake builds exactly one of them.
// This header holds only what both back ends share. Routines that can fail return the system
// error code of the failure, in Windows numbering (platform/error_codes.h), and 0 on success. The
// POSIX back end translates errno (platform/posix_errors.h), so that one message table serves
// both platforms.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/error_codes.h"

// An open file or the standard output: a HANDLE on Windows, a descriptor on POSIX.
using OsHandle = std::intptr_t;

#ifdef _WIN32
inline constexpr char PathSeparator = '\\';
#else
inline constexpr char PathSeparator = '/';
#endif

// Called first thing in main: makes the process safe to run before any file is touched.
void OsStartProcess();

// The arguments after the program name, empty ones never counted: WTF-8 on Windows
// (platform/wtf8.h), the bytes as they are on POSIX.
std::vector<std::string> OsArguments(int argc, char** argv);

// True when the path names an existing entry that is not a directory.
[[nodiscard]] bool OsIsExistingFile(const std::string& path);

// Creates one directory level; the outcome is deliberately not reported.
void OsMakeDirectory(const std::string& path);

[[nodiscard]] int OsOpenForReading(const std::string& path, OsHandle* file);
// Opens a regular file at the path for reading, only to compare it: it never waits, as opening a
// FIFO would, and opens nothing else.
[[nodiscard]] int OsOpenToCompare(const std::string& path, OsHandle* file);
// Opens a member file for reading and writing, and creates it when it is missing. An existing
// file keeps its bytes until OsCutFile (io/guarded_file.h says why).
[[nodiscard]] int OsOpenMemberFile(const std::string& path, OsHandle* file);
// Cuts a file that OsOpenMemberFile opened to zero length, as creating it anew would have: a
// regular file is cut, a device is left as it is. A FIFO, or a pipe on Windows, is refused
// (InvalidFunctionCode): its bytes would go to whoever reads it, or, with no reader, to the tool
// itself, which holds it for reading too. Windows refuses a hidden or system file
// (AccessDeniedCode), and gives a file that it cuts the attributes of a new one.
[[nodiscard]] int OsCutFile(OsHandle file);
[[nodiscard]] int OsSetPosition(OsHandle file, std::uint32_t offset);
// Fills the buffer; *count falls short of size only at the end of the file.
[[nodiscard]] int OsRead(OsHandle file, void* buffer, std::uint32_t size, std::uint32_t* count);
// Reads the first bytes of the file, wherever its position stands; *count falls short of size
// only at the end of the file. On Windows the position moves, on POSIX it stays.
[[nodiscard]] int OsReadFirstBytes(OsHandle file, void* buffer, std::uint32_t size,
                                   std::uint32_t* count);
// One transfer; *count may fall short of size, which the caller judges.
[[nodiscard]] int OsWrite(OsHandle file, const void* buffer, std::uint32_t size,
                          std::uint32_t* count);
[[nodiscard]] int OsClose(OsHandle file);

// What makes a file itself, whatever path leads to it: device and inode on POSIX, volume
// serial number and file ID on Windows. Some file systems give one file a number for each
// spelling of its name, as a case-insensitive one through FUSE does, and Wine takes its file
// index from those numbers: there the size and the last write tell what the numbers cannot.
struct OsFileId {
  // 0 where the volume reports no serial number: some network and virtual drives on Windows,
  // and under Wine a tmpfs or an image mounted through a loop device. Linux never gives a
  // device the number 0.
  std::uint64_t volume;
  // 128 bits, low half first, as Windows 8 and later give a file ID: ReFS uses all of them. An
  // inode number, or the 64-bit file index of Windows 7, fills the low half.
  std::uint64_t index[2];
  // Only for a regular file (on Windows a disk file that is no directory): a FIFO, a device or
  // a directory has no size and last write worth comparing, and never matches by them.
  bool regular;
  std::uint64_t size;
  // The last write: whole seconds from the system's own epoch (1970 on POSIX, 1601 on Windows),
  // and the nanoseconds past them, in steps of 100 on Windows.
  std::int64_t writtenSeconds;
  std::uint32_t writtenNanoseconds;
};
// The identity of an open file. A file that has none, on Windows anything that is not a disk
// file, such as NUL, another device or a pipe, gets one that proves nothing and matches nothing:
// volume 0, and not regular.
[[nodiscard]] int OsIdentifyFile(OsHandle file, OsFileId* id);

OsHandle OsStandardOutput(bool* isCharacterDevice);

// The file name of the module that holds `address`, as OsDisplayName shows it, and the address's
// offset within it.
std::string OsModuleName(const void* address, std::uint32_t* offset);

// A name as standard output shows it. Windows names are held as WTF-8 (platform/wtf8.h): a console
// shows them as typed, and anywhere else they go in the ANSI code page, as the system converts
// them, best fit included. POSIX names are bytes and shown as they are.
std::string OsDisplayName(const std::string& name);

// Sleeps the whole time, even when a signal arrives meanwhile.
void OsSleep(unsigned milliseconds);

// Ends the process at once; the caller has flushed whatever must be flushed.
[[noreturn]] void OsExit(int status);
