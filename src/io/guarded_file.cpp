#include "io/guarded_file.h"

#include <algorithm>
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

constexpr std::uint64_t NanosecondsPerSecond = 1000000000;

// The bytes at the start of a file that the guard compares: the container's header, one sector
// (HeaderSize in container/format.h, which comes after this file in the chain of the code).
constexpr std::uint32_t FirstSectorSize = 512;

// The first sectors of the container and of a file that may be it under another name: kept here,
// so that looking at them costs a member no allocation.
unsigned char ContainerStart[FirstSectorSize];
unsigned char CandidateStart[FirstSectorSize];

// The coarsest precision, in nanoseconds, that a file system may have kept this last write in.
std::uint64_t KeptPrecision(const OsFileId& id) {
  if (id.writtenNanoseconds == 0) {
    return id.writtenSeconds % 2 == 0 ? 2 * NanosecondsPerSecond : NanosecondsPerSecond;
  }
  return id.writtenNanoseconds % 100 == 0 ? 100 : 1;
}

// Whether the open `file` is the container, open as `container`: 0 and the answer in `same`, or
// the code of a look at either of them that failed, which leaves the answer unknown. Both are
// looked at afresh for each member, through their own handles: others may write the container
// meanwhile, and its size, last write and first sector change. A container with no identity,
// such as NUL or a pipe on Windows, has nothing to protect: no member path can lead to it, and no
// member file can cut it short.
//
// Where the numbers differ, or prove nothing, the file may still be the container: a
// case-insensitive file system through FUSE numbers each spelling of a name apart, and Wine's
// file index follows; a view of the container's folder through sshfs has numbers of its own; on
// a volume with no serial number a link to the container has its numbers, but so may a file on
// another such volume. The container under any name has its size and last write, and begins with
// its first sector. A distinct file that matches in all three cannot be told from the container;
// refusing it loses nothing.
int CompareWithContainer(OsHandle file, OsHandle container, bool* same) {
  *same = false;
  OsFileId containerId;
  OsFileId fileId;
  if (int code = OsIdentifyFile(container, &containerId)) {
    return code;
  }
  if (int code = OsIdentifyFile(file, &fileId)) {
    return code;
  }
  if (IsSameFile(fileId, containerId)) {
    *same = true;
    return 0;
  }
  if (!IsSameSizeAndWrite(fileId, containerId)) {
    return 0;
  }
  std::uint32_t containerCount = 0;
  std::uint32_t fileCount = 0;
  if (int code = OsReadFirstBytes(container, ContainerStart, FirstSectorSize, &containerCount)) {
    return code;
  }
  if (int code = OsReadFirstBytes(file, CandidateStart, FirstSectorSize, &fileCount)) {
    return code;
  }
  *same = containerCount == fileCount &&
          std::memcmp(ContainerStart, CandidateStart, containerCount) == 0;
  return 0;
}

// True when `path` leads to the container. Only for a path that the system will not open for
// writing, to tell which failure to report: nothing is written either way, and a path that
// cannot be looked at is not the container.
bool LeadsToTheContainer(const std::string& path, OsHandle container) {
  OsHandle file;
  if (OsOpenToCompare(path, &file) != 0) {
    return false;
  }
  bool same = false;
  const bool compared = CompareWithContainer(file, container, &same) == 0;
  (void)OsClose(file);
  return compared && same;
}

}  // namespace

bool IsSameFile(const OsFileId& one, const OsFileId& other) {
  return one.volume != 0 && (one.index[0] != 0 || one.index[1] != 0) &&
         one.volume == other.volume && one.index[0] == other.index[0] &&
         one.index[1] == other.index[1];
}

bool IsSameSizeAndWrite(const OsFileId& one, const OsFileId& other) {
  return one.regular && other.regular && one.size == other.size && IsSameLastWrite(one, other);
}

bool IsSameLastWrite(const OsFileId& one, const OsFileId& other) {
  const bool oneFirst = one.writtenSeconds < other.writtenSeconds ||
                        (one.writtenSeconds == other.writtenSeconds &&
                         one.writtenNanoseconds <= other.writtenNanoseconds);
  const OsFileId& earlier = oneFirst ? one : other;
  const OsFileId& later = oneFirst ? other : one;
  // Unsigned, so that no two seconds are too far apart to subtract. Apart by more than two
  // seconds, two last writes never agree.
  const std::uint64_t seconds = static_cast<std::uint64_t>(later.writtenSeconds) -
                                static_cast<std::uint64_t>(earlier.writtenSeconds);
  if (seconds > 2) {
    return false;
  }
  const std::uint64_t apart =
      seconds * NanosecondsPerSecond + later.writtenNanoseconds - earlier.writtenNanoseconds;
  return apart < std::max(KeptPrecision(one), KeptPrecision(other));
}

[[gnu::noinline]] OsHandle OpenMemberFile(const std::string& path, OsHandle container) {
  OsHandle file;
  if (int code = OsOpenMemberFile(path, &file)) {
    // A container that may not be written, such as a read-only one in its own folder, is still
    // the container at a member's path: the report says so, as for one that may be written.
    if (code == AccessDeniedCode && LeadsToTheContainer(path, container)) {
      code = SharingViolationCode;
    }
    ReportIoFailure(code, CALL_SITE);
  }
  return file;
}

[[gnu::noinline]] void RefuseContainer(OsHandle file, OsHandle container) {
  // A look that fails leaves the file unknown, and so uncut.
  bool same = false;
  if (int code = CompareWithContainer(file, container, &same)) {
    ReportIoFailure(code, CALL_SITE);
  }
  if (same) {
    ReportIoFailure(SharingViolationCode, CALL_SITE);
  }
}

[[gnu::noinline]] void CutMemberFile(OsHandle file) {
  if (int code = OsCutFile(file)) {
    ReportIoFailure(code, CALL_SITE);
  }
}
