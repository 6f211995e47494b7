#include "io/guarded_file.h"

#include <cstring>

#include "io/failure.h"
#include "platform/error_codes.h"

// Each routine stays out of line so that CALL_SITE names the caller's operation.

[[gnu::noinline]] OsHandle OpenForReading(const std::string& path) {
  OsHandle file;
  if (int code = OsOpenForReading(path, &file)) {
    ReportIoFailure(code, CALL_SITE);
  }
  return file;
}

[[gnu::noinline]] OsHandle CreateMemberFile(const std::string& path) {
  OsHandle file;
  if (int code = OsCreateFile(path, &file)) {
    ReportIoFailure(code, CALL_SITE);
  }
  return file;
}

[[gnu::noinline]] void SetPosition(OsHandle file, std::uint32_t offset) {
  if (int code = OsSetPosition(file, offset)) {
    ReportIoFailure(code, CALL_SITE);
  }
}

[[gnu::noinline]] std::uint32_t ReadBlock(OsHandle file, void* buffer, std::uint32_t size) {
  std::uint32_t count;
  if (int code = OsRead(file, buffer, size, &count)) {
    ReportIoFailure(code, CALL_SITE);
  }
  return count;
}

[[gnu::noinline]] void WriteBlock(OsHandle file, const void* buffer, std::uint32_t size) {
  std::uint32_t count;
  if (int code = OsWrite(file, buffer, size, &count)) {
    ReportIoFailure(code, CALL_SITE);
  }
  if (count < size) {
    ReportIoFailure(ShortWriteCode, CALL_SITE);
  }
}

[[gnu::noinline]] void CloseFile(OsHandle file) {
  if (int code = OsClose(file)) {
    ReportIoFailure(code, CALL_SITE);
  }
}

namespace {

// The first sector of a file that may be the container under another name: kept here, so that
// looking at it costs a member no allocation.
unsigned char CandidateSector[FirstSectorSize];

// True when the file at `path` begins with `firstSector`. Looking is no file operation of the
// run, so it never ends the run: a file that cannot be opened or read whole is not the
// container, which is open for reading and at least a sector long.
bool BeginsWith(const std::string& path, const unsigned char* firstSector) {
  OsHandle candidate;
  if (OsOpenForReading(path, &candidate) != 0) {
    return false;
  }
  std::uint32_t count = 0;
  bool same = OsRead(candidate, CandidateSector, FirstSectorSize, &count) == 0 &&
              count == FirstSectorSize &&
              std::memcmp(CandidateSector, firstSector, FirstSectorSize) == 0;
  // Closed before the member is created, which must find no handle of the tool's on the file.
  (void)OsClose(candidate);
  return same;
}

}  // namespace

[[gnu::noinline]] void RefuseSameFile(const OsFileId& open,
                                      const unsigned char (&firstSector)[FirstSectorSize],
                                      const std::string& path) {
  OsFileId found;
  if (!OsIdentifyPath(path, &found)) {
    return;
  }
  // Where the numbers differ, or prove nothing, the file may still be the container: a
  // case-insensitive file system through FUSE numbers each spelling of a name apart, and Wine's
  // file index follows; on a volume with no serial number a link to the container has its
  // numbers, but so may a file on another such volume. The container under any name has its
  // size and last write, and begins with its header. A distinct file that matches in all three
  // cannot be told from the container; refusing it loses nothing.
  if (IsSameFile(found, open) ||
      (IsSameSizeAndWrite(found, open) && BeginsWith(path, firstSector))) {
    ReportIoFailure(SharingViolationCode, CALL_SITE);
  }
}
