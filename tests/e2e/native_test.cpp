// The end-to-end cases on the native build.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <tuple>

#include "cases.h"
#include "native.h"
#include "unprivileged.h"

namespace {

// The one test of the RunCase tables, here and in the other files of the suite.
TEST_P(RunCase, Native) {
  CheckNativeCase(GetParam());
}

INSTANTIATE_TEST_SUITE_P(SharedCase, RunCase, testing::ValuesIn(Plain(SharedCases())),
                         testing::PrintToStringParamName());

// Other paths that lead a member to the container, which the shared cases cannot make on every
// platform. Each time the container stays whole, the members before it are kept and the run
// ends with a sharing violation right after the member's progress line.
std::vector<E2ECase> GuardCases() {
  E2ECase link;
  link.rows = {{0, {1, 1}}, {2, {2, 1}}, {3, {1, 2}}, {4, {3, 1}}};
  link.container = [rows = link.rows] { return MakeContainer(rows, 3); };
  link.output = FoundLines({0, 2, 3}) + ReportLines("I/O error 32.");
  link.status = 1;
  link.pauses = false;
  link.written = {0, 2};
  link.kept = {"003.bin"};

  E2ECase hard = link;
  hard.name = "HardLink";
  hard.setUp = [](const std::string& dir) {
    mkdir((dir + "/out").c_str(), 0755);
    ASSERT_EQ(::link((dir + "/c.uq").c_str(), (dir + "/out/003.bin").c_str()), 0);
  };
  E2ECase symbolic = link;
  symbolic.name = "SymbolicLink";
  symbolic.setUp = [](const std::string& dir) {
    mkdir((dir + "/out").c_str(), 0755);
    ASSERT_EQ(symlink("../c.uq", (dir + "/out/003.bin").c_str()), 0);
  };
  // The output directory itself reached through a link, and named without any directory part.
  E2ECase linkedDir = link;
  linkedDir.name = "LinkedOutputDirectory";
  linkedDir.containerName = "003.bin";
  linkedDir.args = {"003.bin", "here"};
  linkedDir.outDir = ".";
  linkedDir.kept = {"003.bin", "here"};
  linkedDir.setUp = [](const std::string& dir) {
    ASSERT_EQ(symlink(".", (dir + "/here").c_str()), 0);
  };
  return {hard, symbolic, linkedDir};
}

INSTANTIATE_TEST_SUITE_P(GuardCase, RunCase, testing::ValuesIn(Plain(GuardCases())),
                         testing::PrintToStringParamName());

// Last writes here are in nanoseconds.
INSTANTIATE_TEST_SUITE_P(Lookalike, RunCase, testing::ValuesIn(Plain(LookalikeCases(1))),
                         testing::PrintToStringParamName());

// The byte is appended while the tool waits to write its first line, on a terminal whose output
// is stopped: after the container was opened, and before member 0.
TEST(GrowingContainer, ComparedAsItIsNow) {
  RunSetUp setUp;
  setUp.outputToTerminal = true;
  setUp.whileFirstWriteWaits = [](const std::string& dir) {
    AppendBytes(dir + "/c.uq", Bytes(1, '\0'));
  };
  CheckCase(NativeTool(), GrowingContainer(), setUp);
}

// Containers of 2 GiB and more, sparse so that they take no room on disk: the table reaches only
// the first 32 MiB, where the members lie, and the rest is a hole. A 32-bit build that looked them
// up without 64-bit file offsets would get EOVERFLOW and report the container missing; one that
// kept their size in 32 bits would see 3 GiB as negative and 4 GiB and 512 bytes as 512 bytes.
std::vector<E2ECase> LargeCases() {
  std::vector<E2ECase> cases;
  const std::map<int, Row> rows = {{0, {1, 1}}, {4, {2, 128}}, {126, {0, 2}}};
  constexpr std::uint32_t DataSectors = 129;
  constexpr off_t Written = 512 * off_t{1 + DataSectors};
  for (const auto& [name, size] : {std::pair<const char*, off_t>{"Over2GiB", off_t{3} << 30},
                                   {"Over4GiB", (off_t{4} << 30) + 512}}) {
    E2ECase c;
    c.name = name;
    c.rows = rows;
    c.container = [rows] { return MakeContainer(rows, DataSectors); };
    c.written = {0, 4, 126};
    c.output = FoundLines(c.written);
    c.setUp = [size = size](const std::string& dir) {
      ASSERT_EQ(truncate((dir + "/c.uq").c_str(), size), 0);
    };
    // Back to the bytes that were written, which the run must have left as they were.
    c.afterRun = [size = size](const std::string& dir) {
      struct stat info;
      ASSERT_EQ(stat((dir + "/c.uq").c_str(), &info), 0);
      EXPECT_EQ(info.st_size, size) << "the container changed";
      ASSERT_EQ(truncate((dir + "/c.uq").c_str(), Written), 0);
    };
    cases.push_back(c);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(LargeContainer, RunCase, testing::ValuesIn(Plain(LargeCases())),
                         testing::PrintToStringParamName());

// The guard compares the device as well as the inode. Two fresh tmpfs mounts number their files
// alike, so the first file of each has the same inode number: a member path there is not the
// container, and the member is written over it. The mounts are made in a mount namespace of the
// run's own, which takes root; the files are copied back out before it ends.
const char* const TwoFileSystems = R"sh(set -e
cp a/c.uq c.copy
mount -t tmpfs ulmor-a a
mount -t tmpfs ulmor-b b
cp c.copy a/c.uq
rm c.copy
echo old >b/000.bin
if [ "$(stat -c %i a/c.uq)" != "$(stat -c %i b/000.bin)" ]; then
  echo "the two file systems gave different inode numbers" >&2
  exit 124
fi
set +e
"$@"
status=$?
set -e
mkdir kept
cp a/c.uq kept/c.uq
umount a
mv kept/c.uq a/c.uq
cp b/* kept/
umount b
mv kept/* b/
rmdir kept
exit $status
)sh";

class OtherFileSystem : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (geteuid() != 0) {
      why = "mounting a tmpfs in a mount namespace of its own takes root";
    } else if (access("/usr/bin/unshare", X_OK) != 0) {
      why = "unshare (util-linux) is missing";
    } else {
      Tool probe;
      probe.command = {"/usr/bin/unshare",
                       "--mount",
                       "--propagation",
                       "private",
                       "/bin/sh",
                       "-c",
                       "mount -t tmpfs ulmor-probe ."};
      const std::string dir = MakeTempDir();
      const RunResult run = RunTool(probe, dir, {});
      if (run.status != 0) {
        why = "cannot mount a tmpfs in a mount namespace: " + run.errors;
      }
      RemoveTree(dir);
    }
    RequireAvailable(why);
  }
};

TEST_F(OtherFileSystem, SameInodeNumberIsNotTheContainer) {
  // The tool, under its emulator if it has one, is the script's arguments.
  Tool tool = NativeTool();
  tool.launcher = {"/usr/bin/unshare", "--mount", "--propagation", "private",
                   "/bin/sh",          "-c",      TwoFileSystems,  "sh"};
  E2ECase c;
  c.rows = {{0, {1, 1}}, {1, {2, 1}}};
  c.container = [rows = c.rows] { return MakeContainer(rows, 2); };
  c.containerName = "a/c.uq";
  c.outDir = "b";
  c.args = {"a/c.uq", "b"};
  c.setUp = [](const std::string& dir) { mkdir((dir + "/b").c_str(), 0755); };
  c.written = {0, 1};
  c.output = FoundLines(c.written);
  CheckCase(tool, c);
}

// The pause is real: a normal end takes at least a second, spent after the work.
TEST(Pause, NormalEndSleepsAfterTheWork) {
  Tool tool = NativeTool();
  tool.probed = false;
  const std::string dir = MakeTempDir();
  const RunResult run = RunTool(tool, dir, {});
  SCOPED_TRACE(RunTrace(run));
  EXPECT_EQ(run.status, 0);
  EXPECT_GE(run.seconds, 1.0);
  RemoveTree(dir);
}

// Redirected to a file, a short run's lines stay in the buffer through the pause and reach the
// file at exit, in order.
TEST(RedirectedOutput, ShortRunIsWrittenAtExit) {
  if (!NativeTool().probed) {
    GTEST_SKIP() << "the sleep probe tells what the output held at the pause: "
                 << NativeTool().noPreload;
  }
  const std::string dir = MakeTempDir();
  WriteBytes(dir + "/c.uq", MakeContainer({{0, {1, 1}}, {1, {9, 1}}}, 1));
  const RunResult run = RunTool(NativeTool(), dir, {"c.uq", "out"});
  SCOPED_TRACE(RunTrace(run));
  EXPECT_TRUE(
      SameBytes("standard output", run.output, FoundLine(0) + FoundLine(1) + EndOfFileLine));
  EXPECT_EQ(run.outputAtPause, std::vector<long>{0});
  RemoveTree(dir);
}

// Redirected, standard output is handed over in writes of exactly 128 bytes, each as the buffer
// fills, and the rest once more at exit, after the pause.
TEST(RedirectedOutput, HandedOverIn128ByteWrites) {
  if (!NativeTool().noPreload.empty()) {
    GTEST_SKIP() << "the fault shim records the writes: " << NativeTool().noPreload;
  }
  const E2ECase& everyIndex = ::SharedCase("EveryIndex");
  const std::string dir = MakeTempDir();
  WriteBytes(dir + "/c.uq", everyIndex.container());
  RunSetUp setUp;
  setUp.recordOutputWrites = true;
  const RunResult run = RunTool(NativeTool(), dir, {"c.uq", "out"}, setUp);
  SCOPED_TRACE(RunTrace(run));
  EXPECT_TRUE(SameBytes("standard output", run.output, everyIndex.output));
  std::vector<long> expected(everyIndex.output.size() / 128, 128);
  expected.push_back(static_cast<long>(everyIndex.output.size() % 128));
  EXPECT_EQ(run.outputWrites, expected);
  EXPECT_EQ(run.outputAtPause, std::vector<long>{static_cast<long>(128 * (expected.size() - 1))});
  RemoveTree(dir);
}

// The output directory and the member files take their modes from the caller's file mode
// creation mask, as any file the caller makes.
TEST(CreatedFiles, TakeTheCallersMask) {
  for (const auto& [mask, directoryMode, memberMode] :
       std::vector<std::tuple<int, mode_t, mode_t>>{{002, 0775, 0664}, {022, 0755, 0644}}) {
    SCOPED_TRACE(mask);
    const std::string dir = MakeTempDir();
    WriteBytes(dir + "/c.uq", MakeContainer({{0, {1, 1}}}, 1));
    RunSetUp setUp;
    setUp.fileCreationMask = mask;
    const RunResult run = RunTool(NativeTool(), dir, {"c.uq", "out"}, setUp);
    SCOPED_TRACE(RunTrace(run));
    EXPECT_EQ(run.status, 0);
    struct stat directory;
    struct stat member;
    ASSERT_EQ(stat((dir + "/out").c_str(), &directory), 0);
    ASSERT_EQ(stat((dir + "/out/000.bin").c_str(), &member), 0);
    EXPECT_EQ(directory.st_mode & 07777, directoryMode);
    EXPECT_EQ(member.st_mode & 07777, memberMode);
    RemoveTree(dir);
  }
}

}  // namespace
