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

// The bytes at the start of a file that the guard compares: the container's header, one sector.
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

// True when both open files begin with the same bytes, each read through its own handle: the
// container as it is now, since others may write it during the run. Looking is no file operation
// of the run, so it never ends the run: a file that cannot be read is not the container.
bool IsSameFirstSector(OsHandle one, OsHandle other) {
  std::uint32_t oneCount = 0;
  std::uint32_t otherCount = 0;
  return OsReadFirstBytes(one, ContainerStart, FirstSectorSize, &oneCount) == 0 &&
         OsReadFirstBytes(other, CandidateStart, FirstSectorSize, &otherCount) == 0 &&
         oneCount == otherCount && std::memcmp(ContainerStart, CandidateStart, oneCount) == 0;
}

// True when the open `file` is the container, open as `container`. Looked up afresh for each
// member: others may write the container meanwhile, and its size and last write change. A
// container with no identity, such as NUL or a pipe on Windows, has nothing to protect: no
// member path can lead to it, and no member file can cut it short.
//
// Where the numbers differ, or prove nothing, the file may still be the container: a
// case-insensitive file system through FUSE numbers each spelling of a name apart, and Wine's
// file index follows; a view of the container's folder through sshfs has numbers of its own; on
// a volume with no serial number a link to the container has its numbers, but so may a file on
// another such volume. The container under any name has its size and last write, and begins with
// its first sector. A distinct file that matches in all three cannot be told from the container;
// refusing it loses nothing.
bool IsTheContainer(OsHandle file, OsHandle container) {
  OsFileId containerId;
  OsFileId fileId;
  if (!OsIdentifyFile(container, &containerId) || !OsIdentifyFile(file, &fileId)) {
    return false;
  }
  return IsSameFile(fileId, containerId) ||
         (IsSameSizeAndWrite(fileId, containerId) && IsSameFirstSector(container, file));
}

// True when `path` leads to the container. Only for a path that cannot be opened for writing,
// to tell which failure to report: nothing is written either way.
bool LeadsToTheContainer(const std::string& path, OsHandle container) {
  OsHandle file;
  if (OsOpenForReading(path, &file) != 0) {
    return false;
  }
  const bool found = IsTheContainer(file, container);
  (void)OsClose(file);
  return found;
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

// A member file is opened as it is, looked at, and only then cut: the decision is tied to the
// file that was opened. Looking the path up first and creating the file afterwards, truncating,
// would let another process that can write the output folder put a link to the container at the
// path in between, and the container would be cut.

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
  if (IsTheContainer(file, container)) {
    ReportIoFailure(SharingViolationCode, CALL_SITE);
  }
}

[[gnu::noinline]] void CutMemberFile(OsHandle file) {
  if (int code = OsCutFile(file)) {
    ReportIoFailure(code, CALL_SITE);
  }
}
