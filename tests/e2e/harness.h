// Runs the built tool on fixture containers made in a temporary directory and reads back what it
// did: its standard output, exit status, pauses and files.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

using Bytes = std::string;

// One row of a container's table, in sectors.
struct Row {
  std::uint16_t start;
  std::uint16_t length;
};

// A 512-byte header with the right signature and the given rows, by index.
Bytes MakeHeader(const std::map<int, Row>& rows);
// A header followed by `dataSectors` sectors of recognisable bytes, so that every sector of a
// container differs from every other.
Bytes MakeContainer(const std::map<int, Row>& rows, std::uint32_t dataSectors);

// What a member file holds after a run: the bytes its row covers, cut where the container ends.
Bytes MemberBytes(const Bytes& container, Row row);

std::string MakeTempDir();
void RemoveTree(const std::string& path);
bool Exists(const std::string& path);
Bytes ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const Bytes& bytes);
void AppendBytes(const std::string& path, const Bytes& bytes);
// Gives the file this last write, and throws when the file system keeps another, as one that
// stores coarser times would: a case that compares last writes must know the ones it made.
void SetLastWrite(const std::string& path, std::int64_t seconds, long nanoseconds);
// The names of the entries of a directory, sorted.
std::vector<std::string> ListDir(const std::string& path);

// What the end-to-end tests run is named by the environment alone: each build's ctest gives every
// test the variables of that build's own tool (tests/CMakeLists.txt), so that no test can start
// another build's tool in its place. A test run by hand takes them from `ctest -V`.

// The value of the variable `name`, which ctest sets for the test: throws when it is not set.
std::string Required(const char* name);
// The program under test: the one that ULMOR_TEST_TOOL names. A test fails when it is not set.
std::string TestedProgram();
// The libraries preloaded into it: the sleep probe and the fault shim that ULMOR_TEST_SLEEP_PROBE
// and ULMOR_TEST_FAULT_SHIM name. They must be of the tool's machine. The sleep probe is empty when
// that is not set; a run that needs the fault shim fails without it.
std::string SleepProbe();
std::string FaultShim();
// The emulator, with its options, that runs the program under test when it is built for another
// machine: the words of ULMOR_TEST_EMULATOR, separated by spaces; none when it is empty or not
// set. It must take qemu-user's options, as RunTool hands the preloaded libraries over with -E.
std::vector<std::string> TestedEmulator();
// Whether the tool under test ends by a plain abort when an exception escapes, as the lean build
// does: ULMOR_TEST_QUIET_TERMINATE=1.
bool QuietTerminate();
// Whether the tool under test is built with the sanitizers, whose runtime cannot start under some
// conditions: ULMOR_TEST_SANITIZED=1.
bool Sanitized();
// Why the tool cannot see a last write's fraction of a second where it runs, when it cannot: run
// as the tool runs, the stat probe (ULMOR_TEST_STAT_PROBE) finds fstat's answer cut to whole
// seconds. Empty where it can, and wherever no emulator runs the tool: a kernel gives what the
// file system keeps.
std::string FractionUnseen();
// Why no library can be preloaded into the program at `path`: it is linked statically, having no
// dynamic loader (PT_INTERP) to load one. Empty when one can be.
std::string NoPreload(const std::string& path);

// How to start the tool under test, and what its run may look like. The command line is the
// launcher, the emulator, the command and the case's arguments, in that order.
struct Tool {
  // The command line.
  // Programs of this machine that start the rest, such as setpriv starting it as another user.
  // They never get the preloaded libraries: those are built for the tool's machine.
  std::vector<std::string> launcher;
  // The emulator that runs `command`, when that is built for another machine; see TestedEmulator.
  std::vector<std::string> emulator;
  std::vector<std::string> command;  // program and leading arguments
  // Whether the processes of the command line run at fixed addresses, without the system's
  // address-space randomisation (personality ADDR_NO_RANDOMIZE, as `setarch -R` runs a program),
  // which every process they start inherits. Wine needs it (see Wine() in wine_tool.h).
  bool fixedAddresses = false;
  // Turns a case's arguments into the command's own; by default they are passed as they are.
  std::function<std::vector<std::string>(const std::vector<std::string>&)> arguments;
  std::vector<std::string> env;  // added NAME=value entries

  // Preloaded libraries and pauses.
  // Why nothing can be preloaded into `command`, when nothing can: then it records no pauses and
  // takes no fault shim, and RunTool refuses a run that needs either. See NoPreload.
  std::string noPreload;
  // Whether pauses are recorded rather than slept, in the file named by ULMOR_TEST_SLEEP_LOG.
  bool probed = false;
  // The sleep probe library preloaded to record them, such as a copy of it that another user can
  // reach; empty for a command that records pauses itself, as the Windows launcher does.
  std::string sleepProbe = SleepProbe();

  // What the run shows.
  std::string module;  // the module name its I/O failure report shows
  // Whether standard error must stay empty: the tool itself never writes there, but a runner
  // such as Wine may.
  bool quietStderr = false;
  // What a terminal shows of the run's output, from the bytes that reached it, for a runner that
  // draws a console of its own there, as Wine does; by default the bytes as they are.
  std::function<Bytes(const Bytes&)> consoleView;
};

// Conditions a run starts under, beyond those RunTool always sets.
struct RunSetUp {
  // Standard output opened from this path, such as /dev/full, instead of a file that is read
  // back into RunResult.output.
  std::string outputPath;
  // Standard output on a pipe whose reading end is already closed.
  bool outputToClosedPipe = false;
  // Standard output on a pseudo-terminal that passes bytes as they are written, read back into
  // RunResult.output as they arrive.
  bool outputToTerminal = false;
  // With outputToTerminal: the terminal's output is stopped before the tool starts, so that its
  // first write to standard output waits there. Once the tool waits in that write, this runs,
  // given the working directory, and then the output goes on: a change made at a known point of
  // the run, after the container was opened and, on a terminal, before the first member.
  std::function<void(const std::string& dir)> whileFirstWriteWaits;
  // Descriptors among 0, 1 and 2 that the tool starts without.
  std::vector<int> closed;
  // Process limits: the largest file in bytes, the number of descriptors, and the address space
  // in bytes; 0 leaves a limit as it is.
  unsigned long fileSizeLimit = 0;
  unsigned long openFileLimit = 0;
  unsigned long addressSpaceLimit = 0;
  // The file mode creation mask the tool starts with; -1 leaves the test's own.
  int fileCreationMask = -1;
  // When not empty, the fault-injection shim is preloaded and told this fault (see
  // fault_inject.cpp).
  std::string fault;
  // Whether the size of every write to standard output is recorded, by the fault-injection
  // shim, into RunResult.outputWrites.
  bool recordOutputWrites = false;
};

struct RunResult {
  int status = -1;           // exit status, or 128 + signal
  Bytes output;              // standard output, byte for byte
  Bytes errors;              // standard error
  std::vector<long> pauses;  // milliseconds of each pause (probed tools only)
  // Bytes standard output held when each pause began (probed tools only).
  std::vector<long> outputAtPause;
  // Bytes asked of each write to standard output, in order (with recordOutputWrites only).
  std::vector<long> outputWrites;
  double seconds = 0;  // wall time of the whole run
};

// Runs the tool in `dir` as working directory, standard output and standard error to files and
// standard input from /dev/null, unless `setUp` says otherwise.
RunResult RunTool(const Tool& tool, const std::string& dir, const std::vector<std::string>& args,
                  const RunSetUp& setUp = {});

// What a failed comparison shows of the run besides the compared values: its status, its time
// and its standard error, where a run that never reached the tool (a launcher, Wine or an
// emulator that failed) says why. Given to SCOPED_TRACE right after RunTool, it goes with every
// failure in that scope.
std::string RunTrace(const RunResult& run);
