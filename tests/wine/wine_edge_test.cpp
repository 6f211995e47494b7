// The Windows build at the edges of its set-up, under Wine: containers and member files that are
// no disk file, and standard output that is missing or refuses writes.
#include <gtest/gtest.h>

#include "cases.h"
#include "edge_cases.h"
#include "wine_tool.h"

namespace {

// A device has no file identity here, so nothing is guarded, and what it delivers decides the
// run.
INSTANTIATE_TEST_SUITE_P(
    WineDeviceContainer, RunCase,
    testing::ValuesIn(StartedBy([] { return Launched(); },
                                {DeviceCase("Null", "NUL", EndOfFileLine),
                                 DeviceCase("Zero", "Z:\\dev\\zero",
                                            FatalLine("sygnatura jest nieprawidlowa"))})),
    testing::PrintToStringParamName());

// Z:\dev\full, reached through the link, is written by Wine as by Linux: a write of no bytes
// would fail there too.
INSTANTIATE_TEST_SUITE_P(WineDeviceMember, RunCase,
                         testing::ValuesIn(StartedBy([] { return Launched(); },
                                                     DeviceMemberCases())),
                         testing::PrintToStringParamName());

// A Unix FIFO at a member's path is a pipe to Wine, which Wine opens for reading as well as
// writing, as POSIX does: the tool refuses it as the POSIX build refuses a FIFO.
INSTANTIATE_TEST_SUITE_P(WineFifoMember, RunCase,
                         testing::ValuesIn(StartedBy([] { return Launched(); }, FifoMemberCases())),
                         testing::PrintToStringParamName());

// A Unix FIFO reached through drive Z: is a pipe to Wine (GetFileType gives FILE_TYPE_PIPE), with
// no file identity. A named pipe of Wine's own cannot stand in: its directory search does not
// find \\.\pipe\ names, so the tool would report the container missing.
class WinePipeContainer : public testing::TestWithParam<PipeCase> {};

TEST_P(WinePipeContainer, ReadAsItArrives) {
  const std::string fifoDir = MakeTempDir();
  const std::string fifo = fifoDir + "/c.uq";
  CheckPipeCase(Launched(), GetParam(), fifo, WindowsPath(fifo), true);
  RemoveTree(fifoDir);
}

INSTANTIATE_TEST_SUITE_P(, WinePipeContainer, testing::ValuesIn(PipeCases()),
                         testing::PrintToStringParamName());

// Ten one-sector members: the 128-byte output buffer fills during the seventh progress line.
// None of the lines is seen, as the runs here have no standard output that takes them.
E2ECase TenMembers() {
  E2ECase c = OneSectorMembers("", 10, 10);
  c.output.clear();
  return c;
}

// Started with no standard handles, as a scheduler or a service may start it, or with a standard
// output that its parent closed, the tool has no standard output: its lines go nowhere and the
// run ends as it would with one.
TEST(WineNoOutput, NoStandardHandles) {
  E2ECase c = TenMembers();
  c.args = {"ulmor.exe c.uq out"};
  CheckCase(RawLine({"--no-std-handles"}), c);
}

TEST(WineNoOutput, StandardOutputClosed) {
  E2ECase c = TenMembers();
  c.args = {"ulmor.exe c.uq out"};
  CheckCase(RawLine({"--closed-stdout"}), c);
}

// Standard output that exists but refuses writes is a failed operation: the hand-over in the
// seventh line fails, and the report, which cannot be shown either, ends the run there.
E2ECase RefusedAtSeventhLine() {
  E2ECase c = TenMembers();
  c.written = {0, 1, 2, 3, 4, 5};
  c.status = 1;
  c.pauses = false;
  return c;
}

TEST(WineRefusingOutput, PipeWithoutReader) {
  RunSetUp setUp;
  setUp.outputToClosedPipe = true;
  CheckCase(Launched(), RefusedAtSeventhLine(), setUp);
}

// A character device takes every line at once, so the first line already fails.
TEST(WineRefusingOutput, FullDevice) {
  E2ECase c = TenMembers();
  c.written = {};
  c.status = 1;
  c.pauses = false;
  RunSetUp setUp;
  setUp.outputPath = "/dev/full";
  CheckCase(Launched(), c, setUp);
}

// A Unix descriptor 1 closed when Wine starts is not a missing handle: Wine's own descriptor for
// the working directory takes its number and becomes the standard output, a handle to a
// directory whose writes fail (error 6). The tool cannot tell it from any other handle that
// refuses writes.
TEST(WineRefusingOutput, DescriptorClosedBeforeWineStarts) {
  RunSetUp setUp;
  setUp.closed = {1};
  CheckCase(Direct(), RefusedAtSeventhLine(), setUp);
}

// Standard output fails at a chosen hand-over of its 128-byte buffer: the launcher closes it in
// the program just before that write. The run ends right there, also when the buffer filled on a
// line's end, and the report cannot be shown either.
class WineHandOver : public testing::TestWithParam<HandOverCase> {};

TEST_P(WineHandOver, Fails) {
  Tool tool = RawLine({"--fail-output-write", std::to_string(GetParam().failingWrite)});
  tool.arguments = Launched().arguments;
  CheckCase(tool, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(, WineHandOver, testing::ValuesIn(HandOverCases()),
                         testing::PrintToStringParamName());

}  // namespace
