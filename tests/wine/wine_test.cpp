// The end-to-end cases on the Windows build, run under Wine.
//
// The shared cases reach ulmor.exe through the launcher, which hands it a command line byte for
// byte and answers its Sleep calls, so that every pause is recorded as on the native build.
// Command lines that only Windows has, and the Windows-only failures, follow.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <functional>

#include "cases.h"
#include "wine_tool.h"

namespace {

// The one test of the RunCase tables, here and in the other files of the suite.
TEST_P(RunCase, Launched) {
  CheckCase(GetParam().tool(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(WineShared, RunCase,
                         testing::ValuesIn(StartedBy([] { return Launched(); }, SharedCases())),
                         testing::PrintToStringParamName());

// Last writes here are in ticks of 100 ns.
INSTANTIATE_TEST_SUITE_P(WineLookalike, RunCase,
                         testing::ValuesIn(StartedBy([] { return Launched(); },
                                                     LookalikeCases(100))),
                         testing::PrintToStringParamName());

// The launcher appends the byte just before the tool's first write to standard output: on a
// console, the progress line of member 0, written before the member is made.
TEST(WineGrowingContainer, ComparedAsItIsNow) {
  Tool tool = OnConsole(RawLine({"--grow", "c.uq"}));
  tool.arguments = Launched().arguments;
  RunSetUp setUp;
  setUp.outputToTerminal = true;
  CheckCase(tool, GrowingContainer(), setUp);
}

// Another program that can write the output folder puts a link to the container at a member's
// path just before the tool opens that path: the launcher's --swap-at-create, with a hard link,
// since Wine cannot move a symbolic link that leads to a file held open. The tool decides on the
// file it opened, finds the container there, and leaves it whole. A tool that looked the path up
// and then created the file, truncating, would cut the container to nothing.
TEST(WineGuardRace, LinkToTheContainerJustBeforeTheOpen) {
  E2ECase c;
  c.rows = {{0, {1, 1}}, {1, {2, 1}}};
  c.container = [rows = c.rows] { return MakeContainer(rows, 2); };
  c.setUp = [](const std::string& dir) {
    mkdir((dir + "/out").c_str(), 0755);
    WriteBytes(dir + "/out/001.bin", "a file of the output folder, not the container");
    ASSERT_EQ(symlink("../c.uq", (dir + "/out/001.bin.swap").c_str()), 0);
  };
  c.args = {"ulmor.exe c.uq out"};
  c.output = FoundLines({0, 1}) + ReportLines("I/O error 32.");
  c.status = 1;
  c.pauses = false;
  c.written = {0};
  c.kept = {"001.bin", "001.bin.swap"};
  CheckCase(RawLine({"--swap-at-create", "001.bin"}), c);
}

// Wine keeps the attributes of a file in its extended attribute user.DOSATTRIB, in hexadecimal,
// as Samba does; a regular file without it has the archive attribute alone.
unsigned DosAttributes(const std::string& path) {
  char value[32] = "";
  const ssize_t size = getxattr(path.c_str(), "user.DOSATTRIB", value, sizeof value - 1);
  return size > 0 ? static_cast<unsigned>(std::stoul(std::string(value, size), nullptr, 16)) : 0x20;
}

// An old 000.bin with these attributes, in hexadecimal.
E2ECase MemberWithAttributes(std::string name, const std::string& attributes) {
  E2ECase c;
  c.name = std::move(name);
  c.rows = {{0, {1, 1}}};
  c.container = [rows = c.rows] { return MakeContainer(rows, 1); };
  c.setUp = [attributes](const std::string& dir) {
    mkdir((dir + "/out").c_str(), 0755);
    WriteBytes(dir + "/out/000.bin", "an older 000.bin");
    ASSERT_EQ(setxattr((dir + "/out/000.bin").c_str(), "user.DOSATTRIB", attributes.data(),
                       attributes.size(), 0),
              0);
  };
  c.args = {"ulmor.exe c.uq out"};
  return c;
}

// A member file is made as CREATE_ALWAYS with FILE_ATTRIBUTE_NORMAL makes it on Windows, where
// Wine's own CREATE_ALWAYS differs: an existing hidden or system file is refused with
// ERROR_ACCESS_DENIED and left as it was, and any other is replaced and left with the archive
// attribute alone.
TEST(WineAttributes, HiddenOrSystemMemberIsRefused) {
  for (const char* attributes : {"0x2", "0x4"}) {
    SCOPED_TRACE(attributes);
    E2ECase c = MemberWithAttributes("HiddenOrSystemMember", attributes);
    c.output = FoundLine(0) + ReportLines("File access denied.");
    c.status = 1;
    c.pauses = false;
    c.kept = {"000.bin"};
    c.afterRun = [attributes](const std::string& dir) {
      EXPECT_TRUE(SameBytes("000.bin", ReadBytes(dir + "/out/000.bin"), "an older 000.bin"));
      EXPECT_EQ(DosAttributes(dir + "/out/000.bin"), std::stoul(attributes, nullptr, 16));
    };
    CheckCase(RawLine(), c);
  }
}

TEST(WineAttributes, ReplacedMemberHasTheAttributesOfANewFile) {
  // Temporary and not to be indexed, beside archive.
  E2ECase c = MemberWithAttributes("ReplacedMember", "0x2120");
  c.output = FoundLine(0);
  c.written = {0};
  c.afterRun = [](const std::string& dir) {
    EXPECT_EQ(DosAttributes(dir + "/out/000.bin"), 0x20U);
  };
  CheckCase(RawLine(), c);
}

// A few shared cases with the line that Wine builds, and pauses that are really slept.
TEST(WineDirect, ExtractsMembers) {
  CheckCase(Direct(), SharedCase("BlockBoundaries"));
}

TEST(WineDirect, DropsEmptyArguments) {
  CheckCase(Direct(), SharedCase("EmptyArgumentsAreDropped"));
}

TEST(WineDirect, ReportsAMissingParent) {
  CheckCase(Direct(), SharedCase("OutputParentMissing"));
}

// Standard output is a disk file here, not a character device: a short run's lines stay in the
// buffer through the pause and reach the file at exit, in order.
TEST(WineRedirectedOutput, ShortRunIsWrittenAtExit) {
  const std::string dir = MakeTempDir();
  WriteBytes(dir + "/c.uq", MakeContainer({{0, {1, 1}}, {1, {9, 1}}}, 1));
  const RunResult run = RunTool(Launched(), dir, {"c.uq", "out"});
  SCOPED_TRACE(RunTrace(run));
  EXPECT_TRUE(
      SameBytes("standard output", run.output, FoundLine(0) + FoundLine(1) + EndOfFileLine));
  EXPECT_EQ(run.outputAtPause, std::vector<long>{0});
  RemoveTree(dir);
}

// Standard output is handed over in writes of exactly 128 bytes, each as the buffer fills, and
// the rest once more at exit; the launcher, as the program's debugger, sees every write.
TEST(WineRedirectedOutput, HandedOverIn128ByteWrites) {
  const E2ECase& everyIndex = SharedCase("EveryIndex");
  const std::string dir = MakeTempDir();
  const std::string writes = dir + ".launcher-writes";
  WriteBytes(dir + "/c.uq", everyIndex.container());
  const RunResult run = RunTool(RawLine({"--output-writes", writes}), dir, {"ulmor.exe c.uq out"});
  SCOPED_TRACE(RunTrace(run));
  EXPECT_TRUE(SameBytes("standard output", run.output, everyIndex.output));
  std::vector<long> expected(everyIndex.output.size() / 128, 128);
  expected.push_back(static_cast<long>(everyIndex.output.size() % 128));
  EXPECT_EQ(WriteSizes(writes), expected);
  unlink(writes.c_str());
  RemoveTree(dir);
}

// A case whose command line is given byte for byte, after the program name.
E2ECase Line(std::string name, const std::string& tail) {
  E2ECase c;
  c.name = std::move(name);
  c.rows = {{0, {1, 1}}, {3, {2, 1}}};
  c.container = [rows = c.rows] { return MakeContainer(rows, 2); };
  c.args = {"ulmor.exe " + tail};
  c.written = {0, 3};
  c.output = FoundLine(0) + FoundLine(3);
  return c;
}

E2ECase LineUsage(std::string name, const std::string& tail) {
  E2ECase c = Line(std::move(name), tail);
  c.written = {};
  c.output = UsageLine;
  c.outDirMade = false;
  return c;
}

std::vector<E2ECase> LineCases() {
  std::vector<E2ECase> cases;
  // Empty pairs before an element are skipped with the separators around them, in any order.
  cases.push_back(Line("EmptyPairsBeforeAndBetween", "\"\" \"\"\"\"c.uq \"\"\t\"\" out"));
  // After the last element they make an empty one, which is not counted.
  cases.push_back(LineUsage("EmptyPairAfterContainer", "c.uq \"\""));
  cases.push_back(LineUsage("EmptyPairsAfterContainer", "c.uq \"\"\t\"\""));
  // A quoted stretch may begin and end anywhere inside an element.
  cases.push_back(Line("QuotedStretchesInsideElements", "c\".u\"q o\"u\"t"));
  // A stretch runs to the end of the line when no quote closes it.
  cases.push_back(Line("UnclosedStretch", "c.uq \"out"));
  cases.push_back(Line("TabBetweenWords", "c.uq\tout"));
  cases.push_back(LineUsage("TabBetweenThreeWords", "c.uq\tout\tx"));
  // Inside quotes the tab is part of the element: one argument, or a path that holds it.
  cases.push_back(LineUsage("TabInsideQuotes", "\"c.uq\tout\""));
  {
    E2ECase c = Line("TabInsideQuotedPath", "\"c\t.uq\" out");
    c.written = {};
    c.output = FatalLine("nie znalazlem c\t.uq");
    c.status = 1;
    c.outDirMade = false;
    cases.push_back(c);
  }
  // The backslash before the closing quote is kept, and the closing quote still ends the
  // stretch; the member path then holds two backslashes, out\\000.bin.
  cases.push_back(Line("QuotedDirectoryEndingInBackslash", "c.uq \"out\\\""));
  cases.push_back(LineUsage("QuoteAfterBackslashStillCloses", "c.uq \"out\\\" x"));
  // A backslash does not escape a double quote: out\ followed by an empty stretch.
  cases.push_back(Line("BackslashBeforeQuote", "c.uq out\\\""));
  return cases;
}

INSTANTIATE_TEST_SUITE_P(WineLine, RunCase,
                         testing::ValuesIn(StartedBy([] { return RawLine(); }, LineCases())),
                         testing::PrintToStringParamName());

// Another process holds the container open without sharing it: opening it fails with the
// system's sharing violation, after the output directory was made.
TEST(WineOnly, ContainerHeldWithoutSharing) {
  E2ECase c = Line("ContainerHeldWithoutSharing", "c.uq out");
  c.written = {};
  c.output = ReportLines("I/O error 32.");
  c.status = 1;
  c.pauses = false;
  CheckCase(RawLine({"--hold", "c.uq"}), c);
}

// Another process that goes on writing the container does not keep the tool from reading it:
// the container is opened with writing shared.
TEST(WineOnly, ContainerHeldForWriting) {
  CheckCase(RawLine({"--hold-shared", "c.uq"}), Line("ContainerHeldForWriting", "c.uq out"));
}

// A member file is opened for reading as well as writing: where another process holds it open
// sharing only writing, creating it fails with a sharing violation after its progress line, and
// the file is left as it was. WinePermission's WriteOnlyMember cannot show this: Wine refuses a
// write-only file to a write-only open as well.
TEST(WineOnly, MemberHeldAgainstReading) {
  E2ECase c = Line("MemberHeldAgainstReading", "c.uq out");
  c.setUp = [](const std::string& dir) {
    mkdir((dir + "/out").c_str(), 0755);
    WriteBytes(dir + "/out/000.bin", "kept as it was");
  };
  c.afterRun = [](const std::string& dir) {
    EXPECT_TRUE(SameBytes("000.bin", ReadBytes(dir + "/out/000.bin"), "kept as it was"));
  };
  c.written = {};
  c.kept = {"000.bin"};
  c.output = FoundLine(0) + ReportLines("I/O error 32.");
  c.status = 1;
  c.pauses = false;
  CheckCase(RawLine({"--hold-unreadable", "out\\000.bin"}), c);
}

// The address of the report, "I/O error 32.", when the launcher holds out\000.bin, made by
// `setUp`, as above, or runs with the options given instead.
std::string HeldMemberReport(const std::function<void(const std::string& dir)>& setUp,
                             const std::vector<std::string>& launcherOptions = {"--hold-unreadable",
                                                                                "out\\000.bin"}) {
  const std::string dir = MakeTempDir();
  WriteBytes(dir + "/c.uq", MakeContainer({{0, {1, 1}}}, 1));
  mkdir((dir + "/out").c_str(), 0755);
  setUp(dir);
  const RunResult run = RunTool(RawLine(launcherOptions), dir, {"ulmor.exe c.uq out"});
  SCOPED_TRACE(RunTrace(run));
  EXPECT_TRUE(OutputMatches(FoundLine(0) + ReportLines("I/O error 32."), "ulmor.exe", run.output));
  RemoveTree(dir);
  return ReportAddressIn(run.output, "ulmor.exe");
}

// A copy of the container in size, last write and first sector, held so: opening the member
// file fails as above, before the guard could look at it, so it is not taken for the container.
// The report is the same sharing violation that the guard gives, so its address tells the steps
// apart: it must be that of opening any other file held so, and not that of the guard, which
// refuses the same copy when nobody holds it.
TEST(WineOnly, UnreadableLookalikeIsNotTheContainer) {
  const std::vector<E2ECase> lookalikes = LookalikeCases(100);
  const auto& lookalike = CaseNamed(lookalikes, "SameSizeLastWriteAndFirstSector").setUp;
  const std::string opening = HeldMemberReport(lookalike);
  EXPECT_EQ(opening, HeldMemberReport([](const std::string& dir) {
              WriteBytes(dir + "/out/000.bin", "kept as it was");
            }));
  EXPECT_NE(opening, HeldMemberReport(lookalike, {}));
}

// The eight digits of the report locate the failed call within the program's image: the same for
// the same failure run twice, below the size of the file, and told apart for two operations.
std::string ReportAddress(const std::vector<std::string>& launcherOptions, const std::string& out) {
  const std::string dir = MakeTempDir();
  WriteBytes(dir + "/c.uq", MakeContainer({{0, {1, 1}}}, 1));
  const RunResult run = RunTool(RawLine(launcherOptions), dir, {"ulmor.exe c.uq " + out});
  SCOPED_TRACE(RunTrace(run));
  RemoveTree(dir);
  return ReportAddressIn(run.output, "ulmor.exe");
}

TEST(WineOnly, ReportAddressLocatesTheCall) {
  const std::string create = ReportAddress({}, "missing\\out");
  EXPECT_EQ(ReportAddress({}, "missing\\out"), create);
  struct stat image;
  ASSERT_EQ(stat(WindowsProgram().c_str(), &image), 0);
  EXPECT_LT(std::stoul(create, nullptr, 16), static_cast<unsigned long>(image.st_size)) << create;
  EXPECT_NE(ReportAddress({"--hold", "c.uq"}, "out"), create);
}

// The existence test takes * and ? as a pattern and finds c.uq; the open takes the path as a
// name, which the system refuses as invalid.
TEST(WineOnly, WildcardContainerPath) {
  for (const char* pattern : {"*.uq", "c.u?"}) {
    E2ECase c = Line("WildcardContainerPath", std::string(pattern) + " out");
    c.written = {};
    c.output = ReportLines("I/O error 123.");
    c.status = 1;
    c.pauses = false;
    SCOPED_TRACE(pattern);
    CheckCase(RawLine(), c);
  }
}

// A member path that leads to the container itself, spelled another way, is refused as a sharing
// violation before the file is created: the container is never cut short.
TEST(WineOnly, MemberPathLeadsToTheContainer) {
  const std::string dir = MakeTempDir();
  mkdir((dir + "/out").c_str(), 0755);
  const Bytes container = MakeContainer({{2, {1, 1}}, {5, {1, 1}}}, 1);
  WriteBytes(dir + "/out/005.bin", container);
  const RunResult run = RunTool(Launched(), dir, {"out/005.bin", "./out"});
  SCOPED_TRACE(RunTrace(run));
  EXPECT_TRUE(OutputMatches(FoundLine(2) + FoundLine(5) + ReportLines("I/O error 32."), "ulmor.exe",
                            run.output));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.pauses, std::vector<long>{});
  EXPECT_TRUE(SameFiles(dir + "/out",
                        {{"005.bin", container}, {"002.bin", MemberBytes(container, {1, 1})}}));
  RemoveTree(dir);
}

}  // namespace
