// Behaviours of the Windows back end that only a run under Wine shows: how files are shared,
// how reads and writes that fall short or fail are taken, a standard output gone before the first
// line, a pipe as Windows answers it, and what the I/O failure report says about the program.
// Each case fails when win32.cpp loses the behaviour it names.
//
// Three behaviours cannot be shown under Wine and have no case:
// - two volumes with serial numbers of their own. Wine gives the file system at the root of drive
//   Z: the serial number 0x5A000000, the drive's letter in its top byte, and none (0) to a tmpfs
//   or a loop-mounted image below it;
// - a file's identity as Windows 7 gives it, the 64-bit file index, which is kept where
//   GetFileInformationByHandleEx refuses FileIdInfo. Wine answers FileIdInfo, with the same
//   numbers, so the index alone is never used;
// - the suppressed critical-error boxes. Wine shows none of them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cases.h"
#include "edge_cases.h"
#include "wine_tool.h"

namespace {

// Two members, 000.bin and 003.bin, extracted normally into out.
E2ECase TwoMembers(std::string name) {
  E2ECase c;
  c.name = std::move(name);
  c.rows = {{0, {1, 1}}, {3, {2, 1}}};
  c.container = [rows = c.rows] { return MakeContainer(rows, 2); };
  c.args = {"ulmor.exe c.uq out"};
  c.written = {0, 3};
  c.output = FoundLines(c.written);
  return c;
}

// The run ends with the I/O failure report, at once, after the lines in `before`.
E2ECase Reported(E2ECase c, const std::string& before, const std::string& message) {
  c.output = before + ReportLines(message);
  c.status = 1;
  c.pauses = false;
  return c;
}

// Another process that reads the container, sharing reading and writing, does not keep the tool
// from reading it: the container is opened with reading shared.
TEST(WineSharing, ContainerHeldForReading) {
  CheckCase(RawLine({"--hold-reading", "c.uq"}), TwoMembers("ContainerHeldForReading"));
}

// An existing member that another process holds open for writing, sharing reading and writing,
// is replaced all the same: the member is created with writing shared.
TEST(WineSharing, MemberHeldForWriting) {
  E2ECase c = TwoMembers("MemberHeldForWriting");
  c.setUp = [](const std::string& dir) {
    mkdir((dir + "/out").c_str(), 0755);
    WriteBytes(dir + "/out/000.bin",
               "an older 000.bin, longer than the new one is: " + Bytes(600, 'x'));
  };
  CheckCase(RawLine({"--hold-shared", "out\\000.bin"}), c);
}

// A read that fails is a failed operation, never the end of the file: Linux refuses reading
// /proc/self/mem at offset 0, which no process maps, with EIO, which Wine gives as
// ERROR_NOT_READY.
TEST(WineReads, FailedReadIsReported) {
  E2ECase c = Reported(TwoMembers("FailedReadIsReported"), "", "I/O error 21.");
  c.writeContainer = false;
  c.args = {"ulmor.exe Z:\\proc\\self\\mem out"};
  c.written = {};
  CheckCase(RawLine(), c);
}

// A read that delivers less than asked, before the end of the file, is followed by another: the
// launcher halves every read, so nothing arrives in one piece, across 64 KiB blocks too.
TEST(WineReads, ShortReadsAreFollowedUp) {
  E2ECase c = SharedCase("BlockBoundaries");
  Tool tool = RawLine({"--short-reads"});
  tool.arguments = Launched().arguments;
  CheckCase(tool, c);
}

// A write that a file-size limit cuts short is a full disk, as on every platform: Wine hands the
// short count on as success, and the tool must look at it. Wine leaves SIGXFSZ as it finds it, and
// a Windows program has no such signal: the limit's signal is ignored from the start, as the
// POSIX back end ignores it, so that the write that crosses the limit comes back short.
TEST(WineWrites, ShortWriteIsADiskFull) {
  E2ECase c = TwoMembers("ShortWriteIsADiskFull");
  c.rows = {{0, {1, 2}}};
  c.container = [rows = c.rows] { return MakeContainer(rows, 2); };
  c = Reported(c, FoundLine(0), "Disk full.");
  c.written = {};
  c.cut = {{0, 700}};
  RunSetUp setUp;
  setUp.fileSizeLimit = 700;
  Tool tool = RawLine();
  tool.launcher = {"/bin/bash", "-c", "trap '' XFSZ; exec \"$0\" \"$@\""};
  CheckCase(tool, c, setUp);
}

// Ten members, whose lines fill the buffer of 128 bytes on the way, and a standard output that
// names nothing: the lines go nowhere, and the run ends normally.
E2ECase TenMembersWithoutOutput() {
  E2ECase c;
  for (int index = 0; index < 10; ++index) {
    c.rows[index] = {static_cast<std::uint16_t>(index + 1), 1};
    c.written.push_back(index);
  }
  c.container = [rows = c.rows] { return MakeContainer(rows, 10); };
  c.args = {"ulmor.exe c.uq out"};
  return c;
}

// A standard output that the program holds but that was closed in it before its first line is
// replaced by NUL.
TEST(WineStaleOutput, ClosedAtStart) {
  CheckCase(RawLine({"--stale-stdout"}), TenMembersWithoutOutput());
}

// A standard output value that names nothing when the program's code starts, and that the next
// handle it opens takes, as Windows hands a freed value on. Standard output is settled before
// any file is opened, so the lines go to NUL. Looked up at the first line, the value would name
// the container by then: the lines would go to it, the hand-over would fail, and the run would
// end with status 1 after six members.
TEST(WineStaleOutput, ValueOfTheNextHandle) {
  CheckCase(RawLine({"--reused-stdout"}), TenMembersWithoutOutput());
}

// An anonymous pipe from CreatePipe as the container, the launcher's stand-in for a file. Wine
// answers ReadFile on it as Windows does: once the data are read and the writer has closed, the
// call fails with ERROR_BROKEN_PIPE (109). That is the end of the data, and the bytes read
// before it count. Wine refuses SetFilePointer on it with ERROR_BAD_DEV_TYPE (66). The FIFO of
// WinePipeContainer gives the other answers, a plain end of file and ERROR_INVALID_FUNCTION (1).
// Every run ends as there, and as a FIFO on Linux: a header cut short is the end of the file, and
// a member is refused a position with the report "I/O error 1.".
class WineAnonymousPipe : public testing::TestWithParam<PipeCase> {};

// The case with its container in the file c.uq, which the launcher puts in an anonymous pipe.
E2ECase ThroughAnonymousPipe(const PipeCase& c) {
  E2ECase expected = c.expected;
  Bytes bytes;
  for (const Bytes& piece : c.pieces) {
    bytes += piece;
  }
  expected.container = [bytes] { return bytes; };
  expected.writeContainer = true;
  expected.args = {"ulmor.exe c.uq out"};
  return expected;
}

TEST_P(WineAnonymousPipe, EndsAsAFifo) {
  CheckCase(RawLine({"--anonymous-pipe", "c.uq"}), ThroughAnonymousPipe(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(, WineAnonymousPipe, testing::ValuesIn(PipeCases()),
                         testing::PrintToStringParamName());

// Windows may answer SetFilePointer on a pipe with success and move nothing, which Wine cannot
// show: the launcher answers so. The members would then be read in the pipe's order, and the run
// would end normally. A pipe is never positioned, so the member is refused a position all the
// same.
TEST(WinePipePosition, SucceedsAndMovesNothing) {
  const std::vector<PipeCase> cases = PipeCases();
  CheckCase(RawLine({"--anonymous-pipe", "c.uq", "--silent-pipe-position"}),
            ThroughAnonymousPipe(CaseNamed(cases, "MemberNeedsAPosition")));
}

// The section of a PE image that holds a relative virtual address.
struct Section {
  std::uint32_t address = 0;  // relative virtual address
  std::uint32_t size = 0;
  std::uint32_t fileOffset = 0;
  bool found = false;
};

std::uint32_t Le32(const Bytes& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;) {
    value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
  }
  return value;
}

Section SectionNamed(const Bytes& image, const std::string& name) {
  const std::size_t header = Le32(image, 0x3C);
  const std::size_t count = Le32(image, header + 6) & 0xFFFF;
  const std::size_t optionalSize = Le32(image, header + 20) & 0xFFFF;
  const std::size_t table = header + 24 + optionalSize;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = table + i * 40;
    if (image.compare(entry, name.size() + 1, name + '\0') == 0) {
      return {Le32(image, entry + 12), Le32(image, entry + 8), Le32(image, entry + 20), true};
    }
  }
  return {};
}

// The eight digits of the report are the failed call's offset from the start of the program's
// image: a return address, so they fall in its code section, right after a call whose target lies
// in that section too.
TEST(WineReport, AddressIsAReturnAddressInTheCode) {
  const std::string dir = MakeTempDir();
  WriteBytes(dir + "/c.uq", MakeContainer({{0, {1, 1}}}, 1));
  const RunResult run = RunTool(RawLine(), dir, {"ulmor.exe c.uq missing\\out"});
  SCOPED_TRACE(RunTrace(run));
  RemoveTree(dir);
  const std::string digits = ReportAddressIn(run.output, "ulmor.exe");
  ASSERT_FALSE(digits.empty()) << run.output;
  const auto address = static_cast<std::uint32_t>(std::stoul(digits, nullptr, 16));

  const Bytes image = ReadBytes(WindowsProgram());
  const Section text = SectionNamed(image, ".text");
  ASSERT_TRUE(text.found);
  ASSERT_GE(address, text.address + 5) << digits;
  ASSERT_LT(address, text.address + text.size) << digits;
  const std::size_t at = address - text.address + text.fileOffset;
  EXPECT_EQ(static_cast<unsigned char>(image.at(at - 5)), 0xE8) << "no call before " << digits;
  const std::uint32_t target = address + Le32(image, at - 4);
  EXPECT_GE(target, text.address) << digits;
  EXPECT_LT(target, text.address + text.size) << digits;
}

// The report names the program by its file name, also when the folder it is in has a long path:
// a copy of ulmor.exe at a path of at least `length` characters. Wine starts it from its Unix
// path: Wine's CreateProcess refuses a program path longer than MAX_PATH with error 2.
void CheckProgramAtLength(std::size_t length) {
  const std::string exeDir = MakeTempDir();
  std::string folder = exeDir;
  while (WindowsPath(folder).size() + 10 < length) {
    folder += "/folder-with-a-long-name";
    mkdir(folder.c_str(), 0755);
  }
  const std::string exe = folder + "/ulmor.exe";
  WriteBytes(exe, ReadBytes(WindowsProgram()));
  ASSERT_GE(WindowsPath(exe).size(), length);
  E2ECase c = Reported(TwoMembers("LongProgramPath"), FoundLine(0), "Invalid filename.");
  c.rows = {{0, {1, 1}}};
  c.container = [rows = c.rows] { return MakeContainer(rows, 1); };
  c.args = {"c.uq", "missing/out"};
  c.written = {};
  c.outDirMade = false;
  c.outDir = "missing/out";
  Tool tool = Direct();
  tool.command.back() = exe;
  CheckCase(tool, c);
  RemoveTree(exeDir);
}

// About 200 characters, below the 260 of MAX_PATH.
TEST(WineReport, LongProgramPath) {
  CheckProgramAtLength(195);
}

// Past MAX_PATH the name comes back cut to a buffer of 260 characters, which would make the
// report name a piece of a folder, or nothing: the buffer grows until the name fits, once at 300
// characters, twice at 600.
TEST(WineReport, ProgramPathPastMaxPath) {
  for (std::size_t length : {300, 600}) {
    SCOPED_TRACE(length);
    CheckProgramAtLength(length);
  }
}

}  // namespace
