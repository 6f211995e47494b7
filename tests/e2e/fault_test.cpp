// Every guarded operation of the tool made to fail once, on the real binary. Real conditions
// make the failure where the system offers one: a descriptor limit, a file-size limit, a
// directory in the way, a device that refuses writes. The fault-injection shim makes the rest.
// Each run must end with the exact report and status 1 at once, with nothing after the failed
// step: no further output, no pause, no later member file; and every byte written before the
// failure stays in its member file.
#include <gtest/gtest.h>

#include <sys/personality.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <tuple>

#include "cases.h"
#include "native.h"

namespace {

struct Fixture {
  std::map<int, Row> rows;
  std::uint32_t dataSectors;
};

// Member 0 is a full block and a remainder, so copying it takes two reads and two writes;
// members 2 and 3 follow. On c.uq the calls are: open; read (header); lseek, read, read
// (member 0); lseek, read (member 2); lseek, read (member 3); close.
const Fixture ThreeMembers = {{{0, {1, 129}}, {2, {130, 1}}, {3, {1, 1}}}, 130};
// Member 1 runs past the end of the container, which holds 1024 of its 2048 bytes.
const Fixture EndsInsideMember = {{{0, {1, 1}}, {1, {2, 4}}}, 3};

std::string Fault(const std::string& call, const std::string& target, int n, int error) {
  return call + " " + target + " " + std::to_string(n) + " " + std::to_string(error);
}

RunSetUp Injected(const std::string& fault) {
  RunSetUp setUp;
  setUp.fault = fault;
  return setUp;
}

// A run that fails with `output` on standard output; `written` members are whole, `cut` ones
// hold only their first bytes, and no other member file exists.
NativeCase Fails(std::string name, const Fixture& fixture, RunSetUp setUp, std::string output,
                 std::vector<int> written, std::map<int, std::size_t> cut = {}) {
  NativeCase c;
  c.expected.name = std::move(name);
  c.expected.rows = fixture.rows;
  c.expected.container = [fixture] { return MakeContainer(fixture.rows, fixture.dataSectors); };
  c.expected.output = std::move(output);
  c.expected.status = 1;
  c.expected.pauses = false;
  c.expected.written = std::move(written);
  c.expected.cut = std::move(cut);
  c.setUp = std::move(setUp);
  return c;
}

std::vector<NativeCase> FaultCases() {
  std::vector<NativeCase> cases;
  const std::string first = FoundLine(0);
  const std::string firstTwo = FoundLines({0, 2});

  // Opening the container. With standard input closed at start, the loader and then the tool's
  // own start-up use descriptor 0, and a limit of 3 leaves none for the container.
  cases.push_back(Fails("OpenContainer", ThreeMembers, Injected(Fault("open", "c.uq", 1, EACCES)),
                        ReportLines("File access denied."), {}));
  {
    RunSetUp setUp;
    setUp.closed = {0};
    setUp.openFileLimit = 3;
    NativeCase c = Fails("OpenContainerAtDescriptorLimit", ThreeMembers, setUp,
                         ReportLines("Too many open files."), {});
    c.notSanitized =
        "the sanitizer runtime loops at start-up when it finds descriptor 0 closed and no "
        "descriptor free above 2";
    cases.push_back(c);
  }
  cases.push_back(Fails("ReadHeader", ThreeMembers, Injected(Fault("read", "c.uq", 1, EIO)),
                        ReportLines("I/O error 1117."), {}));

  // Creating a member, always after its progress line.
  {
    NativeCase c = Fails("CreateMemberOverDirectory", ThreeMembers, {},
                         first + ReportLines("File access denied."), {});
    c.expected.setUp = [](const std::string& dir) {
      mkdir((dir + "/out").c_str(), 0755);
      mkdir((dir + "/out/000.bin").c_str(), 0755);
    };
    c.expected.kept = {"000.bin"};
    cases.push_back(c);
  }
  {
    // The container takes descriptor 3, the last one the limit allows.
    RunSetUp setUp;
    setUp.openFileLimit = 4;
    cases.push_back(Fails("CreateMemberAtDescriptorLimit", ThreeMembers, setUp,
                          first + ReportLines("Too many open files."), {}));
  }
  cases.push_back(Fails("CreateLaterMember", ThreeMembers,
                        Injected(Fault("open", "002.bin", 1, ENOSPC)),
                        firstTwo + ReportLines("I/O error 112."), {0}));

  // Cutting an existing member to zero length, once it is known not to be the container.
  cases.push_back(Fails("CutMember", ThreeMembers, Injected(Fault("ftruncate", "000.bin", 1, EIO)),
                        first + ReportLines("I/O error 1117."), {}, {{0, 0}}));

  // Positioning the container, after the member file exists.
  cases.push_back(Fails("PositionContainer", ThreeMembers,
                        Injected(Fault("lseek", "c.uq", 2, EINVAL)),
                        firstTwo + ReportLines("I/O error 87."), {0}, {{2, 0}}));

  // Reading a member: the block before the failed read stays written.
  cases.push_back(Fails("ReadMember", ThreeMembers, Injected(Fault("read", "c.uq", 3, EIO)),
                        first + ReportLines("I/O error 1117."), {}, {{0, 65536}}));

  // Writing a member: failed outright, or cut short by a file-size limit or by the system.
  cases.push_back(Fails("WriteMember", ThreeMembers, Injected(Fault("write", "000.bin", 2, ENOSPC)),
                        first + ReportLines("I/O error 112."), {}, {{0, 65536}}));
  {
    RunSetUp setUp;
    setUp.fileSizeLimit = 66000;
    cases.push_back(Fails("ShortWriteAtFileSizeLimit", ThreeMembers, setUp,
                          first + ReportLines("Disk full."), {}, {{0, 66000}}));
    // A limit at the block's end lets no byte of the next write through: that write fails.
    setUp.fileSizeLimit = 65536;
    cases.push_back(Fails("WriteAtFileSizeLimit", ThreeMembers, setUp,
                          first + ReportLines("I/O error 223."), {}, {{0, 65536}}));
  }
  cases.push_back(Fails("ShortWrite", ThreeMembers, Injected("write 002.bin 1 short"),
                        firstTwo + ReportLines("Disk full."), {0}, {{2, 256}}));

  // Closing the container, after the last member and before the end-of-file message.
  cases.push_back(Fails("CloseContainer", ThreeMembers, Injected(Fault("close", "c.uq", 1, EIO)),
                        FoundLines({0, 2, 3}) + ReportLines("I/O error 1117."), {0, 2, 3}));
  cases.push_back(Fails("CloseContainerAtEndOfFile", EndsInsideMember,
                        Injected(Fault("close", "c.uq", 1, EIO)),
                        FoundLines({0, 1}) + ReportLines("I/O error 1117."), {0, 1}));

  // Closing the container on the way to the message about its header, which never comes.
  for (const auto& [name, header] : std::map<std::string, Bytes>{
           {"CloseContainerAtShortSignature", MakeHeader({}).substr(0, 3)},
           {"CloseContainerAtWrongSignature", Bytes(512, 'x')},
           {"CloseContainerAtShortHeader", MakeHeader({}).substr(0, 300)}}) {
    NativeCase c = Fails(name, ThreeMembers, Injected(Fault("close", "c.uq", 1, EIO)),
                         ReportLines("I/O error 1117."), {});
    c.expected.container = [header = header] { return header; };
    cases.push_back(c);
  }

  // Closing a member, after a whole copy and before the end-of-file message.
  cases.push_back(Fails("CloseMember", ThreeMembers, Injected(Fault("close", "000.bin", 1, EIO)),
                        first + ReportLines("I/O error 1117."), {0}));
  cases.push_back(Fails("CloseMemberAtEndOfFile", EndsInsideMember,
                        Injected(Fault("close", "001.bin", 1, EIO)),
                        FoundLines({0, 1}) + ReportLines("I/O error 1117."), {0, 1}));

  // Writing a console line: the failed hand-overs of standard output are the HandOver table's.
  {
    // On a device that refuses every write, the first line fails and so does the report.
    RunSetUp setUp;
    setUp.outputPath = "/dev/full";
    cases.push_back(Fails("ConsoleLineOnFullDevice", ThreeMembers, setUp, "", {}));
  }
  return cases;
}

// The run ends at once with the report, keeping what was written before the failure.
INSTANTIATE_TEST_SUITE_P(FailedOperation, RunCase, testing::ValuesIn(FaultCases()),
                         testing::PrintToStringParamName());

// Standard output fails at a chosen hand-over of its 128-byte buffer: the run ends right there,
// also when the buffer filled on a line's end, and the members made are those before that line.
// The shim fails only that write, so the report that follows reaches standard output at exit.
std::vector<NativeCase> HandOverFaults() {
  std::vector<NativeCase> cases;
  for (const HandOverCase& handOver : HandOverCases()) {
    NativeCase c;
    c.expected = handOver.expected;
    if (!c.expected.pauses) {
      c.expected.output += ReportLines("I/O error 1117.");
    }
    c.setUp = Injected(Fault("write", "stdout", handOver.failingWrite, EIO));
    cases.push_back(c);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(HandOver, RunCase, testing::ValuesIn(HandOverFaults()),
                         testing::PrintToStringParamName());

// Another process that can write the output folder puts a symbolic link to the container at a
// member's path, in the one step of a rename, just before the tool opens that path: after any
// look at the path that the tool could have made first. The tool decides on the file it opened,
// finds the container there, and leaves it whole. A tool that looked the path up and then created
// the file, truncating, would cut the container to nothing.
TEST(GuardRace, LinkToTheContainerJustBeforeTheOpen) {
  NativeCase c = Fails("LinkJustBeforeTheOpen", {{{0, {1, 1}}, {1, {2, 1}}}, 2},
                       Injected("open 001.bin 1 link-before=../c.uq"),
                       FoundLines({0, 1}) + ReportLines("I/O error 32."), {0});
  c.expected.setUp = [](const std::string& dir) {
    mkdir((dir + "/out").c_str(), 0755);
    WriteBytes(dir + "/out/001.bin", "a file of the output folder, not the container");
  };
  c.expected.kept = {"001.bin"};
  CheckNativeCase(c);
}

// The same link, put there just after the tool opened the file at the path, before it decided on
// it. The decision, the cut and the member's bytes all go to the file that was opened, which is
// no longer at the path: the run ends normally, and the container stays whole. A tool that
// opened the path again to cut the file would cut the container.
TEST(GuardRace, LinkToTheContainerJustAfterTheOpen) {
  NativeCase c;
  c.expected.rows = {{0, {1, 1}}, {1, {2, 1}}};
  c.expected.container = [rows = c.expected.rows] { return MakeContainer(rows, 2); };
  c.expected.setUp = [](const std::string& dir) {
    mkdir((dir + "/out").c_str(), 0755);
    WriteBytes(dir + "/out/001.bin", "a file of the output folder, not the container");
  };
  c.expected.afterRun = [](const std::string& dir) {
    char target[64] = "";
    EXPECT_EQ(readlink((dir + "/out/001.bin").c_str(), target, sizeof target - 1), 7)
        << "no link was put at the path";
    EXPECT_STREQ(target, "../c.uq");
  };
  c.expected.output = FoundLines({0, 1});
  c.expected.written = {0};
  c.expected.kept = {"001.bin"};
  c.setUp = Injected("open 001.bin 1 link-after=../c.uq");
  CheckNativeCase(c);
}

// A call interrupted by a signal is made again, and a close interrupted so is done: no such call
// is a failure. Each row interrupts one call once.
std::vector<NativeCase> InterruptionCases() {
  std::vector<NativeCase> cases;
  for (const auto& [name, call, target, n] :
       std::vector<std::tuple<std::string, std::string, std::string, int>>{
           {"OpenContainer", "open", "c.uq", 1},
           {"ReadHeader", "read", "c.uq", 1},
           {"ReadMember", "read", "c.uq", 3},
           {"CreateMember", "open", "000.bin", 1},
           {"CutMember", "ftruncate", "000.bin", 1},
           {"WriteMember", "write", "000.bin", 2},
           {"WriteOutput", "write", "stdout", 1},
           {"CloseMember", "close", "002.bin", 1},
           {"CloseContainer", "close", "c.uq", 1}}) {
    NativeCase c;
    c.expected.name = name;
    c.expected.rows = ThreeMembers.rows;
    c.expected.container = [] {
      return MakeContainer(ThreeMembers.rows, ThreeMembers.dataSectors);
    };
    c.expected.written = {0, 2, 3};
    c.expected.output = FoundLines(c.expected.written);
    c.setUp = Injected(Fault(call, target, n, EINTR));
    cases.push_back(c);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(InterruptedCall, RunCase, testing::ValuesIn(InterruptionCases()),
                         testing::PrintToStringParamName());

// The eight digits of the report locate the failed call within the executable's image: the same
// for the same failure from run to run, however the system places the image, below the size of
// the file, and told apart for two operations.
std::string ReportAddress(const std::string& fault) {
  const std::string dir = MakeTempDir();
  WriteBytes(dir + "/c.uq", MakeContainer(ThreeMembers.rows, ThreeMembers.dataSectors));
  const RunResult run = RunTool(NativeTool(), dir, {"c.uq", "out"}, Injected(fault));
  SCOPED_TRACE(RunTrace(run));
  RemoveTree(dir);
  return ReportAddressIn(run.output, NativeTool().module);
}

TEST(ReportAddress, LocatesTheCallInTheImage) {
  if (!NativeTool().noPreload.empty()) {
    GTEST_SKIP() << "the fault shim makes the failures: " << NativeTool().noPreload;
  }
  // The image must move between runs for the test to mean anything: randomisation on for the
  // system, and not turned off for this process and the tool it starts.
  ASSERT_NE(ReadBytes("/proc/sys/kernel/randomize_va_space").substr(0, 1), "0")
      << "address-space randomisation is off on this system";
  const int persona = personality(0xffffffff);
  ASSERT_NE(persona, -1);
  ASSERT_NE(personality(static_cast<unsigned long>(persona) & ~ADDR_NO_RANDOMIZE), -1);

  const std::string readHeader = Fault("read", "c.uq", 1, EIO);
  const std::string first = ReportAddress(readHeader);
  EXPECT_EQ(ReportAddress(readHeader), first);
  struct stat image;
  ASSERT_EQ(stat(NativeTool().command.at(0).c_str(), &image), 0);
  EXPECT_LT(std::stoul(first, nullptr, 16), static_cast<unsigned long>(image.st_size)) << first;
  EXPECT_NE(ReportAddress(Fault("close", "c.uq", 1, EIO)), first);
}

}  // namespace
