#include "container/extract.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "container/format.h"
#include "io/failure.h"
#include "io/guarded_file.h"

namespace {

// The size of CopyBuffer, and so of the largest read and write.
constexpr std::uint32_t CopyBlockSize = 65536;

// The state of the one run of this process, kept for the life of the process.
std::string ContainerPath;
std::string OutputDir;
OsHandle Container;
OsHandle MemberFile;
// Receives every block of every member; never reallocated.
unsigned char CopyBuffer[CopyBlockSize];
std::uint32_t ReadCount;
MemberTable Members;
std::string MemberName;

void ReadHeader() {
  // The signature and the table in one read: a header that ends early fails in the same order
  // as reading field by field would, the signature first, and before any member exists.
  ReadCount = ReadBlock(Container, CopyBuffer, HeaderSize);
  if (ReadCount < sizeof ContainerSignature) {
    CloseFile(Container);
    FatalEndOfFile();
  }
  if (std::memcmp(CopyBuffer, ContainerSignature, sizeof ContainerSignature) != 0) {
    CloseFile(Container);
    FatalError("sygnatura jest nieprawidlowa");
  }
  if (ReadCount < HeaderSize) {
    CloseFile(Container);
    FatalEndOfFile();
  }
  DecodeMemberTable(CopyBuffer, Members);
}

void ExtractMember(int index) {
  const MemberEntry& member = Members[index];
  MemberName = MemberFileName(index);
  // Announced before the file is created, so the line shows even when creating it fails.
  GuardedWriteLine("znalazlem " + MemberName);
  // Made as CREATE_ALWAYS or O_TRUNC would make it, in three steps that never cut the container
  // (io/guarded_file.h).
  MemberFile = OpenMemberFile(OutputDir + PathSeparator + MemberName, Container);
  RefuseContainer(MemberFile, Container);
  CutMemberFile(MemberFile);
  // Every member is positioned on its own: none relies on where the previous one ended. A
  // position past the end is not an error; the first read then finds nothing.
  SetPosition(Container, member.Offset);
  std::uint32_t remaining = member.Size;
  while (remaining > 0) {
    std::uint32_t block = std::min(remaining, CopyBlockSize);
    ReadCount = ReadBlock(Container, CopyBuffer, block);
    if (ReadCount < block) {
      // Keep what the container still had, then stop the run.
      if (ReadCount > 0) {
        WriteBlock(MemberFile, CopyBuffer, ReadCount);
      }
      CloseFile(Container);
      CloseFile(MemberFile);
      FatalEndOfFile();
    }
    WriteBlock(MemberFile, CopyBuffer, block);
    remaining -= block;
  }
  CloseFile(MemberFile);
}

}  // namespace

void ExtractContainer(const std::string& containerPath, const std::string& outputDir) {
  ContainerPath = containerPath;
  OutputDir = outputDir;
  if (!OsIsExistingFile(ContainerPath)) {
    FatalError("nie znalazlem " + OsDisplayName(ContainerPath));
  }
  // Made before the container is read, so a container that turns out bad can leave an empty
  // directory behind. A failure here shows when the first member cannot be created.
  if (!OsIsExistingFile(OutputDir)) {
    OsMakeDirectory(OutputDir);
  }
  Container = OpenForReading(ContainerPath);
  ReadHeader();
  for (int index = 0; index < MemberCount; ++index) {
    if (Members[index].Size > 0) {
      ExtractMember(index);
    }
  }
  CloseFile(Container);
}
