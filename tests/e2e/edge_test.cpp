// Containers and member files that are no disk file, and an executable removed during the run,
// on the native build.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cases.h"
#include "edge_cases.h"
#include "native.h"

namespace {

// A device has a device and an inode here, but no member path leads to it.
INSTANTIATE_TEST_SUITE_P(
    DeviceContainer, RunCase,
    testing::ValuesIn(Plain({DeviceCase("Null", "/dev/null", EndOfFileLine),
                             DeviceCase("Zero", "/dev/zero",
                                        FatalLine("sygnatura jest nieprawidlowa"))})),
    testing::PrintToStringParamName());

INSTANTIATE_TEST_SUITE_P(DeviceMember, RunCase, testing::ValuesIn(Plain(DeviceMemberCases())),
                         testing::PrintToStringParamName());
INSTANTIATE_TEST_SUITE_P(FifoMember, RunCase, testing::ValuesIn(Plain(FifoMemberCases())),
                         testing::PrintToStringParamName());

class PipeContainer : public testing::TestWithParam<PipeCase> {};

TEST_P(PipeContainer, ReadAsItArrives) {
  const std::string fifoDir = MakeTempDir();
  const std::string fifo = fifoDir + "/c.uq";
  CheckPipeCase(NativeTool(), GetParam(), fifo, fifo, false);
  RemoveTree(fifoDir);
}

INSTANTIATE_TEST_SUITE_P(, PipeContainer, testing::ValuesIn(PipeCases()),
                         testing::PrintToStringParamName());

// Here a FIFO has a device and an inode like any file, so a member path that leads to it is
// refused as for a disk file: a member file is never opened on the container.
TEST(PipeGuard, MemberPathLeadsToTheFifo) {
  const std::string fifoDir = MakeTempDir();
  E2ECase c;
  c.rows = {{0, {1, 1}}};
  c.writeContainer = false;
  c.setUp = [fifoDir](const std::string& dir) {
    ASSERT_EQ(symlink(fifoDir.c_str(), (dir + "/out").c_str()), 0);
  };
  c.args = {fifoDir + "/000.bin", "out"};
  c.output = FoundLine(0) + ReportLines("I/O error 32.");
  c.status = 1;
  c.pauses = false;
  c.kept = {"000.bin"};
  FifoFeed feed = FeedFifo(fifoDir + "/000.bin", {MakeContainer(c.rows, 1)}, false);
  CheckCase(NativeTool(), c);
  EndFeed(feed);
  RemoveTree(fifoDir);
}

// A FIFO at `path` that already holds `bytes`, written before its last write is set to the moment
// every file of the case has: its reading and writing ends stay open in `ends` until the test
// closes them, so that the tool opens it without waiting, to read or to write.
void FilledFifo(const std::string& path, const Bytes& bytes, std::vector<int>* ends) {
  ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path;
  const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  const int writer = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ends->insert(ends->end(), {reader, writer});
  ASSERT_NE(reader, -1) << path;
  ASSERT_NE(writer, -1) << path;
  ASSERT_EQ(write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  SetLastWrite(path, 1700000000, 0);
}

// A FIFO has no size and last write worth comparing. The container is a FIFO, and another FIFO
// at the member's path has its size and last write and delivers its first sector: it is never
// taken for the container by them, so the member file is opened on it, and refused as a FIFO,
// with `I/O error 1.`. Taken for the container, it would end the run with `I/O error 32.`.
// Windows needs no such case: there a FIFO or a device has no identity, and a directory, the one
// disk file that is not regular, can be neither read nor made a member.
TEST(PipeGuard, OtherFifoIsNotComparedBySizeAndLastWrite) {
  std::vector<int> ends;
  E2ECase c;
  c.rows = {{0, {1, 1}}};
  c.writeContainer = false;
  c.setUp = [&ends, container = MakeContainer(c.rows, 1)](const std::string& dir) {
    mkdir((dir + "/out").c_str(), 0755);
    FilledFifo(dir + "/c.uq", container, &ends);
    FilledFifo(dir + "/out/000.bin", container, &ends);
  };
  c.output = FoundLine(0) + ReportLines("I/O error 1.");
  c.status = 1;
  c.pauses = false;
  c.kept = {"000.bin"};
  CheckCase(NativeTool(), c);
  for (int end : ends) {
    close(end);
  }
}

// The tool run from a copy of it named `name` in `bin`, whose report names that module.
Tool CopyOfTool(const std::string& bin, const std::string& name) {
  Tool tool = NativeTool();
  const std::string copy = bin + "/" + name;
  WriteBytes(copy, ReadBytes(tool.command.at(0)));
  EXPECT_EQ(chmod(copy.c_str(), 0755), 0);
  tool.command = {copy};
  tool.module = name;
  return tool;
}

// The I/O failure report names the executable by its file name, also when that file was removed
// during the run, as a package upgrade does: never with the mark the system adds to its path.
TEST(ModuleName, ExecutableRemovedDuringTheRun) {
  if (!NativeTool().emulator.empty()) {
    GTEST_SKIP() << "the emulator answers /proc/self/exe itself, with the path it started, so "
                    "the mark that Linux adds to a removed program's path never shows";
  }
  const std::string bin = MakeTempDir();
  const std::string copy = bin + "/unpack-old";
  const Tool tool = CopyOfTool(bin, "unpack-old");

  // The first member cannot be created, its directory's parent missing, so the report follows
  // its progress line.
  E2ECase c;
  c.rows = {{0, {1, 1}}};
  c.writeContainer = false;
  c.args = {bin + "/c.uq", "missing/out"};
  c.output = FoundLine(0) + ReportLines("Invalid filename.");
  c.status = 1;
  c.pauses = false;
  c.outDir = "missing/out";
  c.outDirMade = false;
  // The copy is removed once the tool has opened the FIFO, before it can read the header. An
  // unrelated file then takes the name the system gives the removed executable; the tool is not
  // misled by it into keeping the mark.
  FifoFeed feed = FeedFifo(bin + "/c.uq", {MakeContainer(c.rows, 1)}, false, [&copy] {
    EXPECT_EQ(unlink(copy.c_str()), 0);
    WriteBytes(copy + " (deleted)", "another file");
  });
  CheckCase(tool, c);
  EndFeed(feed);
  EXPECT_FALSE(Exists(copy));
  RemoveTree(bin);
}

// An executable whose name really ends with the mark keeps its whole name.
TEST(ModuleName, NameEndingLikeTheMark) {
  if (!NativeTool().emulator.empty()) {
    GTEST_SKIP() << "the emulator answers a readlink of /proc/self/exe with the program's path, "
                    "but a stat of it reaches the system and finds the emulator, so the name's "
                    "end cannot be told from the mark that Linux adds to a removed program";
  }
  const std::string bin = MakeTempDir();
  CheckCase(CopyOfTool(bin, "unpack (deleted)"), SharedCase("OutputParentMissing"));
  RemoveTree(bin);
}

}  // namespace
