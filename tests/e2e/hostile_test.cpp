// Runs started the way a careless caller or a shell can start them: without standard
// descriptors, with standard output that cannot be written, or with too little memory. Each ends
// by the tool's own rules, never by a signal, but for memory that runs out, which ends it by
// abort.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "cases.h"
#include "edge_cases.h"
#include "native.h"

namespace {

// Nine one-sector members: the 128-byte output buffer fills during the seventh progress line,
// so standard output is handed over in the middle of the run.
E2ECase NineMembers(std::string name) {
  return OneSectorMembers(std::move(name), 9, 9);
}

NativeCase Closed(std::string name, std::vector<int> closed) {
  NativeCase c;
  c.expected = NineMembers(std::move(name));
  c.setUp.closed = std::move(closed);
  // Whatever went to a closed standard output went to the null device in its place.
  for (int fd : c.setUp.closed) {
    if (fd == 1) {
      c.expected.output.clear();
    }
  }
  return c;
}

std::vector<NativeCase> ClosedDescriptorCases() {
  std::vector<NativeCase> cases = {
      Closed("StdinClosed", {0}),
      Closed("StdoutClosed", {1}),
      Closed("StderrClosed", {2}),
      Closed("AllClosed", {0, 1, 2}),
  };
  // Left closed, descriptors 0 and 1 would go to the container and the first member, and the
  // report, printed while the member is still open, would land in the member.
  NativeCase c = Closed("AllClosedReportWithMemberOpen", {0, 1, 2});
  c.expected.rows = {{0, {1, 129}}};
  c.expected.container = [rows = c.expected.rows] { return MakeContainer(rows, 129); };
  c.expected.written = {};
  c.expected.cut = {{0, 65536}};
  c.expected.status = 1;
  c.expected.pauses = false;
  c.setUp.fault = "read c.uq 3 " + std::to_string(EIO);
  cases.push_back(c);
  return cases;
}

// The path that descriptor `fd` of the process that holds `path` open leads to, other than this
// process; empty when no such process is found within five seconds.
std::string DescriptorOfHolder(const std::string& path, int fd) {
  const std::string self = std::to_string(getpid());
  for (int attempt = 0; attempt < 500; ++attempt) {
    for (const std::string& pid : ListDir("/proc")) {
      if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self) {
        continue;
      }
      const std::string fds = "/proc/" + pid + "/fd";
      for (const std::string& held : ListDir(fds)) {
        char target[4096];
        const ssize_t length = readlink((fds + "/" + held).c_str(), target, sizeof target);
        if (length > 0 && std::string(target, static_cast<std::size_t>(length)) == path) {
          const ssize_t found =
              readlink((fds + "/" + std::to_string(fd)).c_str(), target, sizeof target);
          return found > 0 ? std::string(target, static_cast<std::size_t>(found)) : "(closed)";
        }
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

// What each closed descriptor of the tool leads to while it waits for the header of a FIFO
// container, which would otherwise have taken the lowest of them.
std::map<int, std::string> HeldWith(const std::vector<int>& closed) {
  const std::string fifoDir = MakeTempDir();
  const std::string fifo = fifoDir + "/c.uq";
  E2ECase c;
  c.writeContainer = false;
  c.args = {fifo, "out"};
  std::map<int, std::string> held;
  FifoFeed feed = FeedFifo(fifo, {MakeHeader({})}, false, [&fifo, &closed, &held] {
    for (int fd : closed) {
      held[fd] = DescriptorOfHolder(fifo, fd);
    }
  });
  RunSetUp setUp;
  setUp.closed = closed;
  CheckCase(NativeTool(), c, setUp);
  EndFeed(feed);
  RemoveTree(fifoDir);
  return held;
}

class ClosedDescriptor : public testing::TestWithParam<NativeCase> {};

// A descriptor the process starts without is held by the null device, so no container or
// member file ever takes the place of standard output. Descriptors 0 and 2, which the tool
// never reads or writes, show it only in what they lead to during a run.
TEST_P(ClosedDescriptor, Native) {
  CheckNativeCase(GetParam());
  if (IsSkipped()) {
    return;
  }
  std::map<int, std::string> nullDevice;
  for (int fd : GetParam().setUp.closed) {
    nullDevice[fd] = "/dev/null";
  }
  EXPECT_EQ(HeldWith(GetParam().setUp.closed), nullDevice);
}

INSTANTIATE_TEST_SUITE_P(, ClosedDescriptor, testing::ValuesIn(ClosedDescriptorCases()),
                         testing::PrintToStringParamName());

std::vector<NativeCase> UnwritableOutputCases() {
  RunSetUp closedPipe;
  closedPipe.outputToClosedPipe = true;
  RunSetUp fullDevice;
  fullDevice.outputPath = "/dev/full";

  // Short runs hand their output over only at exit, where a failure is not reported.
  E2ECase shortRun;
  shortRun.name = "ShortRunToClosedPipe";
  shortRun.rows = {{0, {1, 1}}};
  shortRun.container = [rows = shortRun.rows] { return MakeContainer(rows, 1); };
  shortRun.written = {0};

  E2ECase shortFatal = shortRun;
  shortFatal.name = "ShortFatalRunToClosedPipe";
  shortFatal.rows = {{0, {1, 1}}, {1, {9, 1}}};
  shortFatal.container = [rows = shortFatal.rows] { return MakeContainer(rows, 1); };
  shortFatal.written = {0, 1};
  shortFatal.status = 1;

  // A hand-over in the middle of the run fails: the I/O failure report, unseen, ends it there.
  E2ECase longRun = NineMembers("LongRunToClosedPipe");
  longRun.output.clear();
  longRun.written = {0, 1, 2, 3, 4, 5};
  longRun.status = 1;
  longRun.pauses = false;

  // A character device gets every line at once, so the usage line itself fails.
  E2ECase usage;
  usage.name = "UsageOnFullDevice";
  usage.container = [] { return MakeContainer({}, 0); };
  usage.args = {};
  usage.status = 1;
  usage.pauses = false;
  usage.outDirMade = false;

  return {{shortRun, closedPipe, ""},
          {shortFatal, closedPipe, ""},
          {longRun, closedPipe, ""},
          {usage, fullDevice, ""}};
}

// Standard output that cannot be written ends the run by the output rules, never by a signal.
INSTANTIATE_TEST_SUITE_P(UnwritableOutput, RunCase, testing::ValuesIn(UnwritableOutputCases()),
                         testing::PrintToStringParamName());

// The smallest address-space limit, to within 64 KiB, under which the tool runs to its normal
// end with `args`, which make it print the usage line; 0 when even `most` bytes are too few.
unsigned long SmallestLimitThatRuns(const std::vector<std::string>& args, unsigned long most) {
  auto runs = [&args](unsigned long limit) {
    RunSetUp setUp;
    setUp.addressSpaceLimit = limit;
    const std::string dir = MakeTempDir();
    const RunResult run = RunTool(NativeTool(), dir, args, setUp);
    RemoveTree(dir);
    return run.status == 0 && run.output == UsageLine;
  };
  if (!runs(most)) {
    return 0;
  }
  unsigned long tooFew = 0;
  unsigned long enough = most;
  while (enough - tooFew > 64 * 1024) {
    const unsigned long middle = tooFew + (enough - tooFew) / 2;
    (runs(middle) ? enough : tooFew) = middle;
  }
  return enough;
}

// Memory that runs out ends the run by abort, at once and silently: nothing on standard output
// or standard error, no pause, no file. The tool never throws, but an allocation that fails
// throws std::bad_alloc, which nothing catches. Eight arguments of 128 KiB each, the longest
// Linux passes, take a megabyte of stack at start, and the tool copies each of them: half a
// megabyte below the smallest limit under which the run ends normally, the process starts but
// cannot make all the copies.
TEST(OutOfMemory, EndsByAbortWithNothingOnStandardError) {
  if (Sanitized()) {
    GTEST_SKIP() << "the sanitizer runtime reserves terabytes of address space for its shadow "
                    "memory at start, so no address-space limit lets the tool start";
  }
  if (!QuietTerminate()) {
    GTEST_SKIP() << "this build of the tool has the C++ runtime's own terminate handler, which "
                    "names the exception on standard error: only the lean build (ULMOR_LEAN, "
                    "with the GNU C++ library) ends by a plain abort";
  }
  if (!NativeTool().emulator.empty()) {
    GTEST_SKIP() << "the limit would bound the emulator, whose own allocations fail first, and "
                    "qemu-user reports a program that ends by a signal on standard error";
  }
  const std::vector<std::string> args(8, std::string(128 * 1024 - 1, 'x'));
  const unsigned long enough = SmallestLimitThatRuns(args, 32UL << 20);
  ASSERT_NE(enough, 0UL) << "the tool cannot run in 32 MiB of address space";
  E2ECase c;
  c.writeContainer = false;
  c.args = args;
  c.status = 128 + SIGABRT;
  c.pauses = false;
  c.outDirMade = false;
  RunSetUp setUp;
  setUp.addressSpaceLimit = enough - (512 << 10);
  CheckCase(NativeTool(), c, setUp);
}

}  // namespace
