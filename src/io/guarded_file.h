// Guarded file operations: each one tests the outcome of its system call, and a failure ends the
// run at once with the I/O failure report. None of them returns an error.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

[[nodiscard]] OsHandle OpenForReading(const std::string& path);
void SetPosition(OsHandle file, std::uint32_t offset);
// Returns the number of bytes read, short of size only at the end of the file.
[[nodiscard]] std::uint32_t ReadBlock(OsHandle file, void* buffer, std::uint32_t size);
// A write that completes with fewer bytes than asked fails too, with the report's own
// ShortWriteCode ("Disk full").
void WriteBlock(OsHandle file, const void* buffer, std::uint32_t size);
void CloseFile(OsHandle file);

// Creating a member file takes three steps, so that the file that is cut is the one that was
// looked at, whatever another process does to the folder meanwhile: open it, creating it when it
// is missing; refuse it when it is the container; only then cut it to zero length. Looking the
// path up first and then creating the file, truncating, would let another process that can write
// the output folder put a link to the container at the path in between.
//
// Opens the member file at `path` for reading and writing, as it is. A path that the system
// refuses for writing but that leads to the container, `container`, is reported as the
// container, as RefuseContainer reports it: the file stays as it was either way.
[[nodiscard]] OsHandle OpenMemberFile(const std::string& path, OsHandle container);
// Ends the run with a sharing violation (SharingViolationCode), leaving the file as it is, when
// the open `file` is the container, open as `container`, under any name; and with the report of
// a look at either file that failed, since the file might be the container.
void RefuseContainer(OsHandle file, OsHandle container);
// Cuts the member file to zero length, as creating it anew would have.
void CutMemberFile(OsHandle file);

// The two ways the guard knows one file, which it compares on open handles. The numbers prove one
// file where the volume has a serial number and the file an index: a volume numbers its files on
// its own, so a file on another volume that reports no serial number either may carry the same
// index, and an index of 0 is given to every file by some drives.
[[nodiscard]] bool IsSameFile(const OsFileId& one, const OsFileId& other);
// Where the numbers prove nothing, or differ for one file seen two ways, the tells: two regular
// files of the same size, last written at the same moment as far as the coarser of the two keeps
// it (see IsSameLastWrite), may be one file.
[[nodiscard]] bool IsSameSizeAndWrite(const OsFileId& one, const OsFileId& other);
// True when two last writes agree at the precision that the coarser of them keeps. A file system
// or a view of one may keep whole seconds (sshfs), two seconds (FAT) or 100 ns (SMB, and every
// Windows volume), and cuts a last write to that. Which one a value comes from shows only in the
// value: a whole even second may be kept in two seconds, any other whole second in one, a
// multiple of 100 ns in 100 ns. So two values agree when they lie closer together than the
// coarser of the precisions that their own values allow, and only then.
[[nodiscard]] bool IsSameLastWrite(const OsFileId& one, const OsFileId& other);
