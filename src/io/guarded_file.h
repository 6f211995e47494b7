// Guarded file operations: each one tests the outcome of its system call, and a failure ends the
// run at once with the I/O failure report. None of them returns an error.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

[[nodiscard]] OsHandle OpenForReading(const std::string& path);
[[nodiscard]] OsHandle CreateMemberFile(const std::string& path);
void SetPosition(OsHandle file, std::uint32_t offset);
// Returns the number of bytes read, short of size only at the end of the file.
[[nodiscard]] std::uint32_t ReadBlock(OsHandle file, void* buffer, std::uint32_t size);
// A write that completes with fewer bytes than asked fails too, with the report's own
// ShortWriteCode ("Disk full").
void WriteBlock(OsHandle file, const void* buffer, std::uint32_t size);
void CloseFile(OsHandle file);

// The bytes at the start of the container that the guard compares: its header, one sector.
inline constexpr std::uint32_t FirstSectorSize = 512;

// Ends the run with a sharing violation (SharingViolationCode) when `path` leads to the file
// identified by `open`, whose first sector is `firstSector`, so that creating a member can never
// truncate the container it is read from. The path may spell the container's name otherwise,
// and on a volume with no serial number the numbers prove nothing: a file that has the
// container's size and last write, and begins with its first sector, is taken for the
// container.
void RefuseSameFile(const OsFileId& open, const unsigned char (&firstSector)[FirstSectorSize],
                    const std::string& path);
