#include "harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/personality.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>

Bytes MakeHeader(const std::map<int, Row>& rows) {
  Bytes header(512, '\0');
  header[0] = '\x56';
  header[1] = '\x61';
  header[2] = '\xAA';
  header[3] = '\x55';
  for (const auto& [index, row] : rows) {
    const std::size_t at = 4 + 4 * static_cast<std::size_t>(index);
    header[at] = static_cast<char>(row.start & 0xFF);
    header[at + 1] = static_cast<char>(row.start >> 8);
    header[at + 2] = static_cast<char>(row.length & 0xFF);
    header[at + 3] = static_cast<char>(row.length >> 8);
  }
  return header;
}

Bytes MakeContainer(const std::map<int, Row>& rows, std::uint32_t dataSectors) {
  Bytes container = MakeHeader(rows);
  container.reserve(512 + 512 * static_cast<std::size_t>(dataSectors));
  for (std::uint32_t sector = 1; sector <= dataSectors; ++sector) {
    // The sector number in every 4-byte word, plus a running byte: no two sectors are alike.
    for (std::uint32_t i = 0; i < 512; i += 4) {
      container += static_cast<char>(sector & 0xFF);
      container += static_cast<char>(sector >> 8);
      container += static_cast<char>(sector >> 16);
      container += static_cast<char>(i >> 2);
    }
  }
  return container;
}

Bytes MemberBytes(const Bytes& container, Row row) {
  const std::size_t offset = std::size_t{row.start} * 512;
  const std::size_t size = std::size_t{row.length} * 512;
  if (offset >= container.size()) {
    return {};
  }
  return container.substr(offset, size);
}

namespace {

// The value of the variable `name`, empty when it is not set.
std::string FromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

std::string Required(const char* name) {
  const std::string value = FromEnvironment(name);
  if (value.empty()) {
    throw std::runtime_error(std::string(name) +
                             " is not set: ctest sets it for each end-to-end test, to this " +
                             "build's own; `ctest -V -R NAME` shows the whole environment");
  }
  return value;
}

std::string TestedProgram() {
  return Required("ULMOR_TEST_TOOL");
}

std::string SleepProbe() {
  return FromEnvironment("ULMOR_TEST_SLEEP_PROBE");
}

std::string FaultShim() {
  return Required("ULMOR_TEST_FAULT_SHIM");
}

bool QuietTerminate() {
  return FromEnvironment("ULMOR_TEST_QUIET_TERMINATE") == "1";
}

bool Sanitized() {
  return FromEnvironment("ULMOR_TEST_SANITIZED") == "1";
}

std::vector<std::string> TestedEmulator() {
  std::istringstream words(FromEnvironment("ULMOR_TEST_EMULATOR"));
  std::vector<std::string> emulator;
  for (std::string word; words >> word;) {
    emulator.push_back(word);
  }
  return emulator;
}

std::string FractionUnseen() {
  static const std::string why = [] {
    if (TestedEmulator().empty()) {
      return std::string();
    }
    const std::string probe = FromEnvironment("ULMOR_TEST_STAT_PROBE");
    if (probe.empty()) {
      return std::string(
          "ULMOR_TEST_STAT_PROBE is not set, so whether the emulator gives fstat's "
          "fraction of a second is not known");
    }
    const std::string dir = MakeTempDir();
    WriteBytes(dir + "/probed", "");
    SetLastWrite(dir + "/probed", 1700000001, 123456789);
    Tool tool;
    tool.emulator = TestedEmulator();
    tool.command = {probe};
    const RunResult run = RunTool(tool, dir, {"probed"});
    RemoveTree(dir);
    if (run.output == "1700000001 123456789\n") {
      return std::string();
    }
    if (run.output == "1700000001 0\n") {
      return std::string(
          "the emulator gives fstat's times without their fraction of a second, as "
          "qemu-user does for s390x's fstat system call, which Debian 13's C "
          "library makes");
    }
    throw std::runtime_error("the stat probe gave status " + std::to_string(run.status) +
                             ", printed \"" + run.output + "\" and said " + run.errors);
  }();
  return why;
}

std::string NoPreload(const std::string& path) {
  // The ELF header and the program headers, of either class and byte order.
  const Bytes elf = ReadBytes(path);
  if (elf.size() < 64 || elf.compare(0, 4, "\177ELF") != 0) {
    throw std::runtime_error(path + " is not an ELF program");
  }
  const bool wide = elf[4] == 2;
  const bool bigEndian = elf[5] == 2;
  auto number = [&](std::size_t at, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
      const std::size_t byte = bigEndian ? at + i : at + size - 1 - i;
      value = value << 8 | static_cast<unsigned char>(elf.at(byte));
    }
    return value;
  };
  const std::uint64_t table = wide ? number(32, 8) : number(28, 4);
  const std::uint64_t entrySize = number(wide ? 54 : 42, 2);
  const std::uint64_t entries = number(wide ? 56 : 44, 2);
  constexpr std::uint64_t Interpreter = 3;  // PT_INTERP
  for (std::uint64_t entry = 0; entry < entries; ++entry) {
    if (number(table + entry * entrySize, 4) == Interpreter) {
      return {};
    }
  }
  return path + " is linked statically, so no library can be preloaded into it";
}

std::string MakeTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/ulmor-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  return pattern;
}

void RemoveTree(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) {
    return;
  }
  if (S_ISDIR(info.st_mode)) {
    chmod(path.c_str(), 0700);
    for (const std::string& name : ListDir(path)) {
      RemoveTree(path + "/" + name);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

namespace {

void WriteFile(const std::string& path, const Bytes& bytes, std::ios::openmode mode) {
  std::ofstream out(path, std::ios::binary | mode);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    throw std::runtime_error("cannot write " + path);
  }
}

}  // namespace

void WriteBytes(const std::string& path, const Bytes& bytes) {
  WriteFile(path, bytes, std::ios::trunc);
}

void AppendBytes(const std::string& path, const Bytes& bytes) {
  WriteFile(path, bytes, std::ios::app);
}

void SetLastWrite(const std::string& path, std::int64_t seconds, long nanoseconds) {
  const timespec moment{static_cast<time_t>(seconds), nanoseconds};
  const timespec times[2] = {moment, moment};
  struct stat info;
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) == -1 || stat(path.c_str(), &info) == -1) {
    throw std::runtime_error("cannot set the last write of " + path);
  }
  if (info.st_mtim.tv_sec != moment.tv_sec || info.st_mtim.tv_nsec != moment.tv_nsec) {
    throw std::runtime_error("the file system of " + path + " keeps its last write otherwise");
  }
}

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* entry = readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
        names.emplace_back(entry->d_name);
      }
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

// Where the sleep probe writes its log: an inherited descriptor far above those the tool opens,
// so that it never changes their numbers and stays usable under a descriptor limit.
constexpr int SleepLogFd = 100;
// Where the fault shim records the writes to standard output, for the same reasons.
constexpr int OutputLogFd = 101;

// The numbers of a log, one a line or separated by blanks.
std::vector<long> ReadNumbers(const std::string& path) {
  std::istringstream text(ReadBytes(path));
  std::vector<long> numbers;
  for (long number; text >> number;) {
    numbers.push_back(number);
  }
  return numbers;
}

// Opens `path` for appending as descriptor `fd` of the starting tool, or ends the child.
void HandDownLog(const std::string& path, int fd) {
  int log = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (log == -1 || dup2(log, fd) == -1) {
    _exit(126);
  }
  close(log);
}

std::string Joined(const std::vector<std::string>& parts, char separator) {
  std::string joined;
  for (const std::string& part : parts) {
    joined += (joined.empty() ? "" : std::string(1, separator)) + part;
  }
  return joined;
}

// A sanitizer option added to those the caller's environment may already give.
std::string SanitizerOptions(const char* name, const std::string& added) {
  const char* given = std::getenv(name);
  return std::string(name) + "=" + (given != nullptr ? std::string(given) + ":" : "") + added;
}

void SetLimit(int resource, unsigned long value) {
  rlimit limit;
  if (value == 0 || getrlimit(resource, &limit) == -1) {
    return;
  }
  limit.rlim_cur = value;
  if (setrlimit(resource, &limit) == -1) {
    _exit(126);
  }
}

// A pseudo-terminal whose slave end goes to the tool. Output processing is off: with it, the line
// discipline would turn every LF into CR LF, and the tool's CR LF into CR CR LF, so the bytes
// arrive as the tool (or a console drawn there) wrote them.
void OpenTerminal(int* master, int* slave) {
  *master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (*master == -1 || grantpt(*master) == -1 || unlockpt(*master) == -1) {
    throw std::runtime_error("cannot make a pseudo-terminal");
  }
  *slave = open(ptsname(*master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios mode;
  if (*slave == -1 || tcgetattr(*slave, &mode) == -1) {
    throw std::runtime_error("cannot open the pseudo-terminal's slave");
  }
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  if (tcsetattr(*slave, TCSANOW, &mode) == -1) {
    throw std::runtime_error("cannot set the pseudo-terminal's mode");
  }
}

// Everything that reaches the terminal, until every process that held its slave end has closed
// it (Wine's console outlives the program it serves). Read while the run goes on, so that no
// writer ever waits for room. A minute of silence with the slave still open ends the run.
Bytes ReadTerminal(int master, pid_t pid) {
  Bytes bytes;
  char buffer[4096];
  for (;;) {
    pollfd ready{master, POLLIN, 0};
    if (poll(&ready, 1, 60000) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      throw std::runtime_error("the terminal stayed open a minute without output");
    }
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got > 0) {
      bytes.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      return bytes;  // EIO: no slave end is open any more
    }
  }
}

// The files of one run, beside its working directory, never inside it.
struct RunFiles {
  std::string output;    // standard output, when it is captured in a file
  std::string errors;    // standard error
  std::string sleepLog;  // the pauses, when they are recorded
  std::string writeLog;  // the writes to standard output, when they are recorded
};

RunFiles FilesBeside(const std::string& dir) {
  return {dir + ".stdout", dir + ".stderr", dir + ".pauses", dir + ".writes"};
}

// What the child executes: the whole command line, and the entries added to its environment.
struct Command {
  std::vector<std::string> argv;
  std::vector<std::string> env;
  bool fixedAddresses = false;  // Tool::fixedAddresses
};

// The command line is the launcher, the emulator, the tool's command and the case's arguments;
// the libraries to preload, the sleep probe and the fault shim, and the environment that tells
// them what to do go where only the tool gets them.
Command CommandFor(const Tool& tool, const std::vector<std::string>& args, const RunSetUp& setUp,
                   const RunFiles& files) {
  Command command;
  command.fixedAddresses = tool.fixedAddresses;
  command.argv = tool.launcher;
  command.argv.insert(command.argv.end(), tool.emulator.begin(), tool.emulator.end());
  command.env = tool.env;
  std::vector<std::string> preload;
  if (tool.probed) {
    command.env.push_back("ULMOR_TEST_SLEEP_LOG=" + files.sleepLog);
    if (!tool.sleepProbe.empty()) {
      preload.push_back(tool.sleepProbe);
      command.env.push_back("ULMOR_TEST_SLEEP_FD=" + std::to_string(SleepLogFd));
    }
  }
  if (!setUp.fault.empty() || setUp.recordOutputWrites) {
    preload.push_back(FaultShim());
  }
  if (!setUp.fault.empty()) {
    command.env.push_back("ULMOR_TEST_FAULT=" + setUp.fault);
  }
  if (setUp.recordOutputWrites) {
    command.env.push_back("ULMOR_TEST_OUTPUT_FD=" + std::to_string(OutputLogFd));
  }
  if (!preload.empty() && !tool.noPreload.empty()) {
    throw std::runtime_error("cannot preload " + Joined(preload, ' ') + ": " + tool.noPreload);
  }
  // Only the tool gets the preloaded libraries: for a program of this machine that starts it, or
  // for the emulator, they would be of the wrong kind, and the loader would say so on standard
  // error. The emulator sets the variable for the program it runs alone; after a launcher, env
  // sets it.
  if (!preload.empty()) {
    const std::string preloaded = "LD_PRELOAD=" + Joined(preload, ':');
    if (!tool.emulator.empty()) {
      command.argv.insert(command.argv.end(), {"-E", preloaded});
    } else if (!tool.launcher.empty()) {
      command.argv.insert(command.argv.end(), {"/usr/bin/env", preloaded});
    } else {
      command.env.push_back(preloaded);
    }
  }
  command.argv.insert(command.argv.end(), tool.command.begin(), tool.command.end());
  const std::vector<std::string> passed = tool.arguments ? tool.arguments(args) : args;
  command.argv.insert(command.argv.end(), passed.begin(), passed.end());
  // For a build with sanitizers: preloaded shims come before their runtime, which is harmless
  // here, and a finding must end the run with a status the tool itself never gives.
  command.env.push_back(SanitizerOptions("ASAN_OPTIONS", "verify_asan_link_order=0:exitcode=86"));
  command.env.push_back(SanitizerOptions("UBSAN_OPTIONS", "exitcode=86:print_stacktrace=1"));
  return command;
}

// Where the tool's standard output goes: exactly one of a file read back afterwards (`captured`),
// the file that RunSetUp.outputPath names, the writing end of a pipe that no one reads, or the
// slave end of a pseudo-terminal that the test reads as the run goes on.
struct StandardOutput {
  bool captured = false;
  int closedPipe = -1;  // the writing end
  int terminal = -1;    // the master end
  int terminalSlave = -1;
};

StandardOutput OpenStandardOutput(const RunSetUp& setUp) {
  StandardOutput output;
  output.captured =
      setUp.outputPath.empty() && !setUp.outputToClosedPipe && !setUp.outputToTerminal;
  // A pipe with no reader from the start, so that the first write to it fails.
  if (setUp.outputToClosedPipe) {
    int pipeEnds[2] = {-1, -1};
    if (pipe(pipeEnds) == -1 || close(pipeEnds[0]) == -1) {
      throw std::runtime_error("cannot make a pipe");
    }
    output.closedPipe = pipeEnds[1];
  }
  if (setUp.outputToTerminal) {
    OpenTerminal(&output.terminal, &output.terminalSlave);
    if (setUp.whileFirstWriteWaits && tcflow(output.terminalSlave, TCOOFF) == -1) {
      throw std::runtime_error("cannot stop the pseudo-terminal's output");
    }
  } else if (setUp.whileFirstWriteWaits) {
    throw std::runtime_error("only a write to a terminal can be made to wait");
  }
  return output;
}

// Waits until the process is blocked in a system call on descriptor 1, as in a write to a
// stopped terminal. /proc/PID/syscall then gives the call's number and its arguments, the
// descriptor first, as the system sees them, also for a tool that an emulator runs. Empty once
// the process waits there; otherwise why it never did.
std::string WaitForWriteToWait(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/syscall";
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const Bytes call = ReadBytes(path);
    std::istringstream fields(call);
    std::string number;
    std::string descriptor;
    if (fields >> number >> descriptor && descriptor == "0x1") {
      return {};
    }
    siginfo_t ended{};
    if (waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        ended.si_pid == pid) {
      return "the run ended without waiting on standard output";
    }
    if (call.empty()) {
      return "cannot read " + path;
    }
    if (std::chrono::steady_clock::now() - start > std::chrono::minutes(1)) {
      return "the run went a minute without waiting on standard output";
    }
    usleep(1000);
  }
}

// The command's arguments and its whole environment, this process's with the command's entries in
// place of any of the same name, as arrays for execve. Made before the child starts, which shares
// this process's memory until it executes the command (vfork) and so may not allocate.
struct Exec {
  std::vector<std::string> environment;
  std::vector<char*> argv;
  std::vector<char*> envp;
};

Exec ExecFor(Command& command) {
  Exec exec;
  auto name = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  std::map<std::string, std::string> added;  // by name; a later entry wins, as with putenv
  for (const std::string& entry : command.env) {
    added[name(entry)] = entry;
  }
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (added.count(name(*entry)) == 0) {
      exec.environment.emplace_back(*entry);
    }
  }
  for (const auto& [unused, entry] : added) {
    exec.environment.push_back(entry);
  }
  for (std::string& arg : command.argv) {
    exec.argv.push_back(arg.data());
  }
  exec.argv.push_back(nullptr);
  for (std::string& entry : exec.environment) {
    exec.envp.push_back(entry.data());
  }
  exec.envp.push_back(nullptr);
  return exec;
}

// In the child: gives the tool its standard streams, working directory, logs, closed descriptors,
// limits and mask, then executes the command. Never returns; a step that fails ends the child
// with status 126. It runs in this process's memory (vfork), so it makes only system calls.
[[noreturn]] void StartChild(const Command& command, const Exec& exec, const std::string& dir,
                             const RunSetUp& setUp, const RunFiles& files,
                             const StandardOutput& output, bool handDownSleepLog) {
  int in = open("/dev/null", O_RDONLY);
  int out = output.closedPipe != -1 ? output.closedPipe
            : output.terminalSlave != -1
                ? output.terminalSlave
                : open(output.captured ? files.output.c_str() : setUp.outputPath.c_str(),
                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int err = open(files.errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in == -1 || out == -1 || err == -1 || dup2(in, 0) == -1 || dup2(out, 1) == -1 ||
      dup2(err, 2) == -1 || chdir(dir.c_str()) == -1) {
    _exit(126);
  }
  // Nothing else of the test process reaches the tool: it numbers its files as it would when
  // started from a shell.
  close_range(3, ~0U, 0);
  if (handDownSleepLog) {
    HandDownLog(files.sleepLog, SleepLogFd);
  }
  if (setUp.recordOutputWrites) {
    HandDownLog(files.writeLog, OutputLogFd);
  }
  for (int fd : setUp.closed) {
    close(fd);
  }
  SetLimit(RLIMIT_FSIZE, setUp.fileSizeLimit);
  SetLimit(RLIMIT_NOFILE, setUp.openFileLimit);
  if (setUp.fileCreationMask >= 0) {
    umask(static_cast<mode_t>(setUp.fileCreationMask));
  }
  if (command.fixedAddresses) {
    const int persona = personality(0xffffffff);
    if (persona == -1 ||
        personality(static_cast<unsigned long>(persona) | ADDR_NO_RANDOMIZE) == -1) {
      _exit(126);
    }
  }
  // Set last: the test process already uses more than the tool may.
  SetLimit(RLIMIT_AS, setUp.addressSpaceLimit);
  execve(exec.argv[0], exec.argv.data(), exec.envp.data());
  _exit(127);
}

// After the run: standard output when it was captured in a file, standard error, and the logs of
// pauses and writes; then removes the run's files.
void CollectFiles(const RunFiles& files, bool outputCaptured, RunResult* result) {
  if (outputCaptured) {
    result->output = ReadBytes(files.output);
  }
  result->errors = ReadBytes(files.errors);
  const std::vector<long> pauses = ReadNumbers(files.sleepLog);
  for (std::size_t at = 0; at + 1 < pauses.size(); at += 2) {
    result->pauses.push_back(pauses[at]);
    result->outputAtPause.push_back(pauses[at + 1]);
  }
  result->outputWrites = ReadNumbers(files.writeLog);
  unlink(files.output.c_str());
  unlink(files.errors.c_str());
  unlink(files.sleepLog.c_str());
  unlink(files.writeLog.c_str());
}

}  // namespace

RunResult RunTool(const Tool& tool, const std::string& dir, const std::vector<std::string>& args,
                  const RunSetUp& setUp) {
  const RunFiles files = FilesBeside(dir);
  unlink(files.sleepLog.c_str());
  unlink(files.writeLog.c_str());
  Command command = CommandFor(tool, args, setUp, files);
  const StandardOutput output = OpenStandardOutput(setUp);
  const Exec exec = ExecFor(command);
  const auto start = std::chrono::steady_clock::now();
  // vfork, not fork: the test process's pages are neither copied nor marked for copying at every
  // run, which costs more than the run of a native tool.
  const pid_t pid = vfork();
  if (pid == 0) {
    StartChild(command, exec, dir, setUp, files, output, tool.probed && !tool.sleepProbe.empty());
  }
  if (pid == -1) {
    throw std::runtime_error(std::string("cannot start a process: ") + std::strerror(errno));
  }
  if (output.closedPipe != -1) {
    close(output.closedPipe);
  }
  RunResult result;
  std::string neverWaited;
  if (setUp.whileFirstWriteWaits) {
    neverWaited = WaitForWriteToWait(pid);
    if (neverWaited.empty()) {
      setUp.whileFirstWriteWaits(dir);
    }
    tcflow(output.terminalSlave, TCOON);
  }
  if (output.terminal != -1) {
    close(output.terminalSlave);
    const Bytes shown = ReadTerminal(output.terminal, pid);
    close(output.terminal);
    result.output = tool.consoleView ? tool.consoleView(shown) : shown;
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  CollectFiles(files, output.captured, &result);
  if (!neverWaited.empty()) {
    throw std::runtime_error(neverWaited);
  }
  return result;
}

std::string RunTrace(const RunResult& run) {
  std::ostringstream trace;
  trace << "the run ended with status " << run.status << " after " << run.seconds
        << " s; its standard error:\n"
        << run.errors;
  return trace.str();
}
