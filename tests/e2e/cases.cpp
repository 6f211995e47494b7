#include "cases.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

std::string FoundLine(int index) {
  char name[8];
  std::snprintf(name, sizeof name, "%03d", index);
  return "znalazlem " + std::string(name) + ".bin\r\n";
}

std::string FatalLine(const std::string& text) {
  return "Blad: " + text + ".\r\n";
}

std::string ReportLines(const std::string& message) {
  return "Exception EInOutError in module {module} at {addr}.\n" + message + "\r\n";
}

std::string ReportAddressIn(const Bytes& output, const std::string& module) {
  const std::string before = "in module " + module + " at ";
  const std::size_t at = output.find(before);
  EXPECT_NE(at, std::string::npos) << output;
  return at == std::string::npos ? "" : output.substr(at + before.size(), 8);
}

std::string FoundLines(const std::vector<int>& indices) {
  std::string lines;
  for (int index : indices) {
    lines += FoundLine(index);
  }
  return lines;
}

namespace {

Bytes Signature() {
  return MakeHeader({}).substr(0, 4);
}

// Members that are copied whole: every one of the rows that fits in the container.
std::vector<int> Indices(const std::map<int, Row>& rows) {
  std::vector<int> indices;
  for (const auto& row : rows) {
    indices.push_back(row.first);
  }
  return indices;
}

// A new case on a container made from these rows and `dataSectors` sectors of data; every other
// setting is E2ECase's default.
E2ECase OnRows(std::string name, std::map<int, Row> rows, std::uint32_t dataSectors) {
  E2ECase c;
  c.name = std::move(name);
  c.rows = rows;
  c.container = [rows, dataSectors] { return MakeContainer(rows, dataSectors); };
  return c;
}

E2ECase Usage(std::string name, std::vector<std::string> args) {
  E2ECase c = OnRows(std::move(name), {{0, {1, 1}}}, 1);
  c.args = std::move(args);
  c.output = UsageLine;
  c.outDirMade = false;
  return c;
}

// A container whose header ends early, or is wrong, so that no member is ever written.
E2ECase BadHeader(std::string name, Bytes container, std::string output) {
  E2ECase c;
  c.name = std::move(name);
  c.container = [container] { return container; };
  c.output = std::move(output);
  c.status = 1;
  return c;
}

// A container whose rows all fit, copied whole.
E2ECase Whole(std::string name, std::map<int, Row> rows, std::uint32_t dataSectors) {
  E2ECase c = OnRows(std::move(name), rows, dataSectors);
  c.written = Indices(rows);
  c.output = FoundLines(c.written);
  return c;
}

// Nothing usable where `args` name the container: the run prints `output` and touches nothing.
E2ECase NotFound(std::string name, std::vector<std::string> args, std::string output) {
  E2ECase c;
  c.name = std::move(name);
  c.writeContainer = false;
  c.args = std::move(args);
  c.output = std::move(output);
  c.status = 1;
  c.outDirMade = false;
  return c;
}

// The first member file cannot be created in the output directory named `outDirArgument`: the
// progress line, then the report, with no pause.
E2ECase MemberNotCreated(std::string name, std::string outDirArgument) {
  E2ECase c = OnRows(std::move(name), {{0, {1, 1}}}, 1);
  c.args = {"c.uq", std::move(outDirArgument)};
  c.output = FoundLine(0) + ReportLines("Invalid filename.");
  c.status = 1;
  c.pauses = false;
  c.outDirMade = false;
  return c;
}

}  // namespace

E2ECase OneSectorMembers(std::string name, int count, std::uint32_t dataSectors) {
  std::map<int, Row> rows;
  for (int index = 0; index < count; ++index) {
    rows[index] = {static_cast<std::uint16_t>(index + 1), 1};
  }
  return Whole(std::move(name), rows, dataSectors);
}

std::vector<E2ECase> SharedCases() {
  std::vector<E2ECase> cases;

  // The argument count: anything but two prints the usage line, touches nothing and ends
  // normally. Empty arguments never count.
  cases.push_back(Usage("NoArguments", {}));
  cases.push_back(Usage("OneArgument", {"c.uq"}));
  cases.push_back(Usage("ThreeArguments", {"c.uq", "out", "extra"}));
  cases.push_back(Usage("EmptyArgumentAfterContainer", {"c.uq", ""}));
  {
    E2ECase c = Whole("EmptyArgumentsAreDropped", {{0, {1, 1}}}, 1);
    c.args = {"", "c.uq", "", "out"};
    cases.push_back(c);
  }

  // The container must exist as a file; until it does, nothing else is touched.
  cases.push_back(NotFound("MissingContainer", {"c.uq", "out"}, FatalLine("nie znalazlem c.uq")));
  cases.push_back(
      NotFound("MissingContainerEndingInFullStop", {"x.", "out"}, "Blad: nie znalazlem x..\r\n"));
  {
    E2ECase c = NotFound("ContainerIsADirectory", {"c.uq", "out"}, FatalLine("nie znalazlem c.uq"));
    c.setUp = [](const std::string& dir) { mkdir((dir + "/c.uq").c_str(), 0755); };
    cases.push_back(c);
  }

  // Short and wrong headers: the output directory is made, but no member is written.
  for (std::size_t size = 0; size <= 3; ++size) {
    cases.push_back(BadHeader("ShortOf4Bytes_" + std::to_string(size), Signature().substr(0, size),
                              EndOfFileLine));
  }
  cases.push_back(BadHeader("SignatureOnly", Signature(), EndOfFileLine));
  cases.push_back(
      BadHeader("HeaderOf511Bytes", MakeHeader({{0, {1, 1}}}).substr(0, 511), EndOfFileLine));
  cases.push_back(BadHeader("SignatureSwapped", "\x56\x61\x55\xAA" + MakeHeader({}).substr(4),
                            FatalLine("sygnatura jest nieprawidlowa")));
  // Three bytes of a wrong signature are too short to be judged.
  cases.push_back(BadHeader("WrongSignatureTooShort", "XYZ", EndOfFileLine));
  cases.push_back(
      BadHeader("WrongSignatureShortHeader", "XYZW", FatalLine("sygnatura jest nieprawidlowa")));

  cases.push_back(Whole("AllZeroTable", {}, 0));
  // A row with a start but a length of 0 is no member: never reported nor made, between members
  // or after the last, within the container or past its end.
  {
    E2ECase c = OnRows(
        "ZeroLengthRows",
        {{0, {1, 1}}, {1, {2, 0}}, {2, {1, 0}}, {5, {2, 1}}, {9, {3, 0}}, {126, {0xFFFF, 0}}}, 3);
    c.written = {0, 5};
    c.output = FoundLines(c.written);
    cases.push_back(c);
  }

  // Members come out in index order whatever their offsets, and may overlap each other or the
  // header.
  cases.push_back(
      Whole("IndexOrderNotOffsetOrder", {{2, {9, 2}}, {5, {1, 3}}, {9, {0, 2}}, {40, {2, 8}}}, 10));
  // One sector, exactly one block, one block and a sector, and the last index.
  cases.push_back(
      Whole("BlockBoundaries", {{0, {1, 1}}, {1, {2, 128}}, {2, {3, 129}}, {126, {1, 2}}}, 140));
  cases.push_back(Whole("LargestMember", {{3, {1, 65535}}}, 65535));
  // Enough progress lines to fill the 128-byte output buffer many times over, all in order.
  cases.push_back(OneSectorMembers("EveryIndex", 127, 127));

  // A member that runs past the end keeps what was there; later members are not written.
  {
    E2ECase c;
    c.name = "MemberEnds100BytesShort";
    c.rows = {{0, {1, 1}}, {4, {2, 3}}, {7, {1, 1}}};
    c.container = [rows = c.rows] {
      Bytes container = MakeContainer(rows, 4);
      container.resize(container.size() - 100);
      return container;
    };
    c.written = {0, 4};
    c.output = FoundLine(0) + FoundLine(4) + EndOfFileLine;
    c.status = 1;
    cases.push_back(c);
  }
  {
    E2ECase c = OnRows("MemberStartsBeyondEnd", {{0, {1, 1}}, {1, {0xFFFF, 1}}, {2, {1, 1}}}, 1);
    c.written = {0, 1};
    c.output = FoundLine(0) + FoundLine(1) + EndOfFileLine;
    c.status = 1;
    cases.push_back(c);
  }
  {
    // A block boundary inside the missing part: the first block arrives whole, the second short.
    E2ECase c = OnRows("MemberEndsInSecondBlock", {{0, {1, 200}}}, 150);
    c.written = {0};
    c.output = FoundLine(0) + EndOfFileLine;
    c.status = 1;
    cases.push_back(c);
  }

  // Member files that cannot be created: the progress line, then the report, with no pause.
  cases.push_back(MemberNotCreated("OutputParentMissing", "missing/out"));
  {
    E2ECase c = MemberNotCreated("OutputIsAFile", "outfile");
    c.setUp = [](const std::string& dir) { WriteBytes(dir + "/outfile", "not a directory"); };
    cases.push_back(c);
  }

  // An existing member file is replaced, never appended to; other files stay.
  {
    E2ECase c = Whole("ExistingMemberReplaced", {{0, {1, 1}}}, 1);
    c.setUp = [](const std::string& dir) {
      mkdir((dir + "/out").c_str(), 0755);
      WriteBytes(dir + "/out/000.bin", Bytes(2000, 'x'));
      WriteBytes(dir + "/out/notes.txt", "kept");
    };
    c.kept = {"notes.txt"};
    cases.push_back(c);
  }
  {
    // A trailing separator on the output directory is kept and one more is added.
    E2ECase c = Whole("OutputWithTrailingSeparator", {{0, {1, 1}}}, 1);
    c.args = {"c.uq", "out/"};
    cases.push_back(c);
  }

  // The output directory is the container's own, and the container's name is that of a member:
  // creating the member would destroy the container, so the run ends as if the file were held
  // open elsewhere. Members before it are kept; later ones are never made.
  {
    E2ECase c =
        OnRows("MemberPathIsTheContainer", {{0, {1, 1}}, {3, {2, 1}}, {5, {1, 2}}, {8, {3, 1}}}, 3);
    c.containerName = "d/005.bin";
    c.outDir = "d";
    c.args = {"d/005.bin", "d"};
    c.output = FoundLines({0, 3, 5}) + ReportLines("I/O error 32.");
    c.status = 1;
    c.pauses = false;
    c.written = {0, 3};
    c.kept = {"005.bin"};
    cases.push_back(c);
  }
  // Times past 2038-01-19, which a 32-bit time cannot hold: a container last read in 2039, or
  // last written in 2040, is found and read, and known where a member's path leads to it.
  const timespec year2039 = {2177452800, 0};
  const timespec year2040 = {2208988800, 0};
  const timespec asItIs = {0, UTIME_OMIT};
  auto datedPast2038 = [](E2ECase c, std::string name, timespec read, timespec written) {
    c.name = std::move(name);
    c.setUp = [path = c.containerName, read, written](const std::string& dir) {
      const timespec times[2] = {read, written};
      ASSERT_EQ(utimensat(AT_FDCWD, (dir + "/" + path).c_str(), times, 0), 0);
    };
    return c;
  };
  const E2ECase threeMembers = Whole("", {{0, {1, 1}}, {3, {2, 1}}, {126, {1, 2}}}, 2);
  cases.push_back(datedPast2038(threeMembers, "ReadIn2039", year2039, asItIs));
  cases.push_back(datedPast2038(threeMembers, "WrittenIn2040", year2040, year2040));
  cases.push_back(datedPast2038(CaseNamed(cases, "MemberPathIsTheContainer"),
                                "WrittenIn2040AtMemberPath", year2040, year2040));
  {
    // The same place under a name no member has: an ordinary run beside the container.
    E2ECase c = Whole("ContainerInOutputDirectory", {{0, {1, 1}}, {5, {2, 1}}, {126, {0, 1}}}, 2);
    c.containerName = "d/010.bin";
    c.outDir = "d";
    c.args = {"d/010.bin", "d"};
    c.kept = {"010.bin"};
    cases.push_back(c);
  }
  return cases;
}

namespace {

// The container's last write: an odd second, and a fraction of it that no precision coarser than
// a tick keeps, so that a tick later falls in the same second and neither looks cut by a view.
constexpr std::int64_t ContainerSecond = 1700000001;
constexpr long ContainerNanoseconds = 123456789;

// A container of 1,024 bytes whose one member is its second sector, and at that member's path
// the container's first `size` bytes, last written `seconds` and `nanoseconds` after it: a file
// that the guard must tell from the container, replaced by the member.
E2ECase Lookalike(std::string name, std::size_t size, std::int64_t seconds, long nanoseconds) {
  E2ECase c = OnRows(std::move(name), {{0, {1, 1}}}, 1);
  c.setUp = [container = c.container, size, seconds, nanoseconds](const std::string& dir) {
    mkdir((dir + "/out").c_str(), 0755);
    WriteBytes(dir + "/out/000.bin", container().substr(0, size));
    SetLastWrite(dir + "/c.uq", ContainerSecond, ContainerNanoseconds);
    SetLastWrite(dir + "/out/000.bin", ContainerSecond + seconds,
                 ContainerNanoseconds + nanoseconds);
  };
  c.written = {0};
  c.output = FoundLine(0);
  return c;
}

// A lookalike that nothing tells from the container under another name: it stays as it was.
E2ECase Refused(E2ECase c) {
  c.output = FoundLine(0) + ReportLines("I/O error 32.");
  c.status = 1;
  c.pauses = false;
  c.written = {};
  c.kept = {"000.bin"};
  c.afterRun = [container = c.container](const std::string& dir) {
    EXPECT_TRUE(SameBytes("000.bin", ReadBytes(dir + "/out/000.bin"), container()));
  };
  return c;
}

}  // namespace

std::vector<E2ECase> LookalikeCases(long tick) {
  // Both of one allocation block, so that only their sizes in bytes tell them apart.
  E2ECase size = Lookalike("OtherSizeInTheSameBlock", 1000, 0, 0);
  E2ECase tickLater = Lookalike("LastWriteATickLater", 1024, 0, tick);
  tickLater.unavailable = FractionUnseen;
  E2ECase secondsLater = Lookalike("LastWriteSecondsLater", 1024, 2, 0);
  E2ECase same = Refused(Lookalike("SameSizeLastWriteAndFirstSector", 1024, 0, 0));
  // The container's last write as a view that keeps whole seconds shows it, such as sshfs, and
  // as one that keeps two seconds, such as FAT: the container seen through such a view cannot be
  // told from these. A whole second two before is another file.
  E2ECase wholeSeconds =
      Refused(Lookalike("LastWriteInWholeSeconds", 1024, 0, -ContainerNanoseconds));
  E2ECase twoSeconds = Refused(Lookalike("LastWriteInTwoSeconds", 1024, -1, -ContainerNanoseconds));
  E2ECase earlier = Lookalike("LastWriteInWholeSecondsEarlier", 1024, -2, -ContainerNanoseconds);
  return {size, tickLater, secondsLater, same, wholeSeconds, twoSeconds, earlier};
}

E2ECase GrowingContainer() {
  E2ECase c = Lookalike("GrowingContainer", 1024, 0, 0);
  // Back to the bytes written before the run, once they are seen to have grown by the one byte.
  c.afterRun = [container = c.container](const std::string& dir) {
    const Bytes before = container();
    EXPECT_TRUE(SameBytes("c.uq", ReadBytes(dir + "/c.uq"), before + Bytes(1, '\0')))
        << "the container did not grow";
    ASSERT_EQ(truncate((dir + "/c.uq").c_str(), static_cast<off_t>(before.size())), 0);
  };
  return c;
}

const E2ECase& SharedCase(std::string_view name) {
  static const std::vector<E2ECase> cases = SharedCases();
  return CaseNamed(cases, name);
}

std::vector<HandOverCase> HandOverCases() {
  std::vector<HandOverCase> cases;
  // Failed hand-overs end the run at once: `made` members exist, and standard output holds the
  // `handedOver` bytes of the hand-overs before.
  auto failed = [](E2ECase c, int made, std::size_t handedOver) {
    c.written.resize(static_cast<std::size_t>(made));
    c.output.resize(handedOver);
    c.status = 1;
    c.pauses = false;
    return c;
  };

  // Lines of 19 bytes: the first buffer fills in the seventh. Its hand-over fails, which loses
  // the buffer it held, so nothing reaches standard output before the report.
  cases.push_back({failed(OneSectorMembers("FirstHandOver", 8, 8), 6, 0), 1});
  // The fourth buffer fills exactly on the carriage return of the 27th line.
  cases.push_back(
      {failed(OneSectorMembers("HandOverEndsOnCarriageReturn", 30, 30), 26, 3 * 128), 4});
  // Seventy-nine lines and the end-of-file message of 35 bytes fill twelve buffers exactly, so
  // the twelfth is handed over on the message's line feed. The last member is empty.
  {
    E2ECase c = failed(OneSectorMembers("HandOverEndsOnLineFeed", 79, 78), 78, 11 * 128);
    c.cut = {{78, 0}};
    cases.push_back({c, 12});
  }
  // The seventh buffer, 896 bytes in, is handed over in the 48th line; a buffer one byte smaller
  // would fill in the 47th.
  cases.push_back({failed(OneSectorMembers("SeventhHandOver", 50, 50), 47, 6 * 128), 7});
  {
    // Ten lines fill one buffer; the rest goes at exit, where a failure goes unreported.
    E2ECase c = OneSectorMembers("HandOverAtExit", 10, 10);
    c.output.resize(128);
    cases.push_back({c, 2});
  }
  // A fatal line of exactly 128 bytes fills the buffer, and its failed hand-over ends the run at
  // once; a byte shorter, it waits for exit and the run pauses first.
  for (std::size_t size : {127, 128}) {
    E2ECase c;
    c.name = "FatalLineOf" + std::to_string(size) + "Bytes";
    const std::string path(size - FatalLine("nie znalazlem ").size(), 'x');
    c.writeContainer = false;
    c.args = {path, "out"};
    c.status = 1;
    c.pauses = size < 128;
    c.outDirMade = false;
    cases.push_back({c, 1});
  }
  return cases;
}

void PrintTo(const E2ECase& c, std::ostream* out) {
  *out << c.name;
}

void RequireAvailable(const std::string& unavailable) {
  if (!unavailable.empty()) {
    GTEST_SKIP() << unavailable;
  }
}

void CheckCase(const Tool& tool, const E2ECase& c, const RunSetUp& setUp) {
  const std::string dir = MakeTempDir();
  CheckCaseIn(tool, c, dir, setUp);
  RemoveTree(dir);
}

void CheckCaseIn(const Tool& tool, const E2ECase& c, const std::string& dir,
                 const RunSetUp& setUp) {
  if ((!setUp.fault.empty() || setUp.recordOutputWrites) && !tool.noPreload.empty()) {
    GTEST_SKIP() << "the fault shim makes this failure or records the writes: " << tool.noPreload;
  }
  if (const std::string why = c.unavailable ? c.unavailable() : ""; !why.empty()) {
    GTEST_SKIP() << why;
  }
  const std::string containerPath = dir + "/" + c.containerName;
  const Bytes container = c.writeContainer ? c.container() : Bytes();
  if (c.writeContainer) {
    for (std::size_t slash = 0; (slash = c.containerName.find('/', slash)) != std::string::npos;
         ++slash) {
      mkdir((dir + "/" + c.containerName.substr(0, slash)).c_str(), 0755);
    }
    WriteBytes(containerPath, container);
  }
  if (c.setUp) {
    c.setUp(dir);
  }
  const RunResult run = RunTool(tool, dir, c.args, setUp);
  SCOPED_TRACE(RunTrace(run));
  if (c.afterRun) {
    c.afterRun(dir);
  }

  EXPECT_TRUE(OutputMatches(c.output, tool.module, run.output));
  EXPECT_EQ(run.status, c.status);
  if (tool.quietStderr) {
    EXPECT_EQ(run.errors, "");
  }
  if (tool.probed) {
    EXPECT_EQ(run.pauses, c.pauses ? std::vector<long>{1000} : std::vector<long>{});
  } else if (c.pauses) {
    EXPECT_GE(run.seconds, 1.0);
  }

  if (c.writeContainer) {
    EXPECT_TRUE(SameBytes(c.containerName, ReadBytes(containerPath), container))
        << "the container changed";
  }
  const std::string out = dir + "/" + c.outDir;
  if (!c.outDirMade) {
    EXPECT_FALSE(Exists(out));
  } else {
    // What each member file must hold, by its name.
    std::map<std::string, Bytes> members;
    auto expectMember = [&](int index, std::size_t size) {
      members[FoundLine(index).substr(10, 7)] =
          MemberBytes(container, c.rows.at(index)).substr(0, size);
    };
    for (int index : c.written) {
      expectMember(index, Bytes::npos);
    }
    for (const auto& [index, size] : c.cut) {
      expectMember(index, size);
    }
    EXPECT_TRUE(SameFiles(out, members));
    std::vector<std::string> expected = c.kept;
    for (const auto& member : members) {
      expected.push_back(member.first);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ListDir(out), expected);
  }
}
