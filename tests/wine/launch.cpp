// Starts a program with a command line given byte for byte, and ends with its exit status.
//
//   launch.exe [<option>...] <program> <command line in hexadecimal>
//
// The options, in any order (--no-std-handles and --closed-stdout exclude each other):
//   --wide                       the line in UTF-16, through CreateProcessW
//   --no-std-handles             no standard handles at all
//   --closed-stdout              a standard output that names nothing
//   --hold <file>                the file held open without sharing
//   --hold-shared <file>         the file held open for writing, reading and writing shared
//   --hold-unreadable <file>     the file held open for writing, only writing shared
//   --hold-reading <file>        the file held open for reading, reading and writing shared
//   --output-writes <file>       the size of each write to standard output appended to the file
//   --fail-output-write <n>      standard output closed in the program before its n-th write
//   --refuse-output-write <n>    only the n-th write to standard output fails
//   --short-console-write <n>    the n-th write to standard output, to a console, writes half
//   --empty-console-write <n>    the n-th write to standard output, to a console, writes nothing
//   --short-reads                every read halved
//   --stale-stdout               standard output closed in the program before its code runs
//   --reused-stdout              standard output a value that the program's next handle takes
//   --grow <file>                a byte appended to the file before the program's first write
//   --anonymous-pipe <file>      the file's bytes through an anonymous pipe, where it is opened
//   --silent-pipe-position       positioning a pipe succeeds and moves nothing, as on Windows
//   --swap-at-create <name>      a file linked at a member's path just before it is opened
//
// Wine builds a Windows command line from the Unix arguments it is given and quotes them its own
// way, so a line with empty quote pairs, tabs or a backslash before a quote cannot reach the
// program unchanged through Wine itself. Hexadecimal digits pass through any quoting untouched;
// the launcher decodes them and hands the exact bytes to CreateProcessA.
//
// --wide takes the bytes as WTF-8, the tool's own form of a Windows name (UTF-8 that also carries
// lone surrogates), and starts the program with that line in UTF-16 through CreateProcessW, as
// Explorer, PowerShell and every program of today start one. Without it the program gets the
// bytes through CreateProcessA, as a line in the ANSI code page.
//
// --no-std-handles starts the program with no standard handles at all, as a scheduler or a
// service may: GetStdHandle gives it null. --closed-stdout hands it, for standard output, a
// handle that the launcher closed before the start, as a parent that closed its own may.
//
// The --hold options keep the file open for as long as the program runs, as another process
// would. --hold opens it for reading without sharing it. --hold-shared opens it for writing,
// sharing reading and writing, as a process that goes on writing it would. --hold-unreadable does
// the same sharing only writing: others may then open the file to write it, but not to read it.
// --hold-reading opens it for reading, sharing reading and writing, as a reader would.
//
// --output-writes <file> appends to the file the size of each write the program makes to its
// standard output, one a line: bytes for WriteFile, UTF-16 code units for WriteConsoleW, the call
// that a console is written with. --fail-output-write <n> closes the program's standard output in
// it just before its n-th such write, counted from 1, so that this write and every later one fail.
// --refuse-output-write <n> makes only the n-th write fail, returning at once with
// ERROR_WRITE_FAULT (29) and leaving standard output as it was, so that what comes after is still
// shown. --short-console-write <n> makes the n-th write, when it is a WriteConsoleW call, ask for
// half its units, rounded down, when it has two or more: the console writes those and reports
// their number, as a console may that takes less than it was given. --empty-console-write <n>
// answers the n-th write, when it is a WriteConsoleW call, at once: it succeeds, reporting that
// no unit was written, and the console shows nothing of it. The log of --output-writes holds the
// size that the program asked for. --short-reads halves the size of every ReadFile call before the
// call runs, as a pipe that delivers in small pieces would. --stale-stdout closes the program's
// standard output in it at its start, before any code of its own runs: the handle it was given then
// names nothing. --reused-stdout acts at the program's first call of SetErrorMode, the first thing
// that the tool's main does, once the runtime's start-up code has run and opened what it opens.
// It closes the program's standard output there, and makes standard output the value that the
// next handle the program opens will take, which names nothing until then: Windows hands a freed
// value to the next handle that a process opens. --grow <file> appends a zero byte to the file just
// before the program's first write to standard output runs, as another program that writes the file
// meanwhile would, sharing reading and writing.
//
// --anonymous-pipe <file> writes the file's bytes into an anonymous pipe from CreatePipe, and
// closes the pipe's writing end, before the program starts. Each CreateFileW call of the program
// for that name, spelt as given, is answered at once with the pipe's reading end: the program
// reads the file as a pipe, to the end that the system gives a pipe whose writer has closed.
// --silent-pipe-position answers each SetFilePointer call on a pipe at once as Windows may answer
// it: with success, the distance asked for as the position, and nothing moved. Wine refuses the
// call on a pipe. --swap-at-create <name> waits for the program's first call of CreateFileW
// that may create a file, any but OPEN_EXISTING, at a path that ends with <name>. Just before
// the call runs, it puts at that path a hard link to the file that the path with ".swap" added
// leads to, which the test made beside it, as another program that can write the folder may do
// at any moment. It is no rename of a link over the path: Wine would open the file that the link
// leads to, to move it. All of these watch the program as its debugger, and so need
// ULMOR_TEST_SLEEP_LOG (below). A launch ends with status 125 when the program gave
// --reused-stdout, --anonymous-pipe or --swap-at-create no call to act on: the case would pass
// without what the option stands for.
//
// When ULMOR_TEST_SLEEP_LOG names a file, the launcher runs the program as its debugger and
// answers every call of Sleep itself: it returns at once and appends a line to that file with the
// milliseconds asked and the bytes the launcher's standard output holds at that moment. A test
// can then tell whether and when the run paused without waiting a second for every case. When
// ULMOR_TEST_PAUSE_MARK is set too, each answer also writes its text to the launcher's standard
// output, which the program shares: on a console the order then shows whether its lines came
// before the pause.
//
// Statuses of the launcher's own, outside those the tool uses:
//   125  the launch failed: a usage error, a step of the launcher's own that failed, or an option
//        that never acted.
//   124  the program never started, with a line on standard error that begins "launch: the
//        program never started:". CreateProcess failed, or, under the debugger, the process
//        ended before its first debug event: the process waits at that event, before any of its
//        instructions runs (the loader's, and the program's TLS callbacks, run only after it).
//        Without the debugger (no ULMOR_TEST_SLEEP_LOG) only a failed CreateProcess gives it.
//        A test that sees it failed to start the tool, not the tool to run; see Wine() in
//        wine_tool.h for the one way this was seen to happen.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "platform/wtf8.h"

namespace {

// Outside the statuses the tool uses, so a failed launch is never mistaken for a run; see above.
constexpr int LaunchFailed = 125;
constexpr int NeverStarted = 124;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "launch: %s failed, error %lu\n", what, GetLastError());
  std::exit(LaunchFailed);
}

// Only where no instruction of the program's process can have run.
[[noreturn]] void FailToStart(const char* what, DWORD code) {
  std::fprintf(stderr, "launch: the program never started: %s %lu\n", what, code);
  std::exit(NeverStarted);
}

// What one launch is asked to do: the options, the program and its line, and the settings the
// tests give through the environment.
struct Options {
  bool wide = false;                     // --wide
  bool noStdHandles = false;             // --no-std-handles
  bool closedStdout = false;             // --closed-stdout
  const char* hold = nullptr;            // --hold
  const char* holdShared = nullptr;      // --hold-shared
  const char* holdUnreadable = nullptr;  // --hold-unreadable
  const char* holdReading = nullptr;     // --hold-reading
  const char* outputWrites = nullptr;    // --output-writes
  long failOutputWrite = 0;              // --fail-output-write; 0 for none
  long refuseOutputWrite = 0;            // --refuse-output-write; 0 for none
  long shortConsoleWrite = 0;            // --short-console-write; 0 for none
  long emptyConsoleWrite = 0;            // --empty-console-write; 0 for none
  bool shortReads = false;               // --short-reads
  bool staleStdout = false;              // --stale-stdout
  bool reusedStdout = false;             // --reused-stdout
  const char* grow = nullptr;            // --grow
  const char* anonymousPipe = nullptr;   // --anonymous-pipe
  bool silentPipePosition = false;       // --silent-pipe-position
  const char* swapAtCreate = nullptr;    // --swap-at-create
  int program = 0;                       // the program's place among the launcher's arguments
  std::string line;                      // the program's command line, decoded
  const char* sleepLog = nullptr;        // ULMOR_TEST_SLEEP_LOG
  const char* pauseMark = nullptr;       // ULMOR_TEST_PAUSE_MARK
};

int HexDigit(char digit) {
  if (digit >= '0' && digit <= '9') {
    return digit - '0';
  }
  if (digit >= 'a' && digit <= 'f') {
    return digit - 'a' + 10;
  }
  if (digit >= 'A' && digit <= 'F') {
    return digit - 'A' + 10;
  }
  return -1;
}

bool DecodeHex(const std::string& hex, std::string* bytes) {
  if (hex.size() % 2 != 0) {
    return false;
  }
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int high = HexDigit(hex[i]);
    int low = HexDigit(hex[i + 1]);
    if (high < 0 || low < 0) {
      return false;
    }
    *bytes += static_cast<char>(high << 4 | low);
  }
  return true;
}

// A count from 1, in decimal digits only.
bool ReadCount(const char* text, long* count) {
  char* end = nullptr;
  *count = std::strtol(text, &end, 10);
  return *text >= '0' && *text <= '9' && *end == '\0' && *count >= 1;
}

// Takes the value of an option that has one; false for any other option, or a value it refuses.
bool ReadValue(const std::string& option, const char* value, Options* options) {
  if (option == "--fail-output-write") {
    return ReadCount(value, &options->failOutputWrite);
  }
  if (option == "--refuse-output-write") {
    return ReadCount(value, &options->refuseOutputWrite);
  }
  if (option == "--short-console-write") {
    return ReadCount(value, &options->shortConsoleWrite);
  }
  if (option == "--empty-console-write") {
    return ReadCount(value, &options->emptyConsoleWrite);
  }
  if (option == "--hold") {
    options->hold = value;
  } else if (option == "--hold-shared") {
    options->holdShared = value;
  } else if (option == "--hold-unreadable") {
    options->holdUnreadable = value;
  } else if (option == "--hold-reading") {
    options->holdReading = value;
  } else if (option == "--output-writes") {
    options->outputWrites = value;
  } else if (option == "--grow") {
    options->grow = value;
  } else if (option == "--anonymous-pipe") {
    options->anonymousPipe = value;
  } else if (option == "--swap-at-create") {
    options->swapAtCreate = value;
  } else {
    return false;
  }
  return true;
}

// Reads the launcher's arguments into `options`; false when they do not follow the usage above.
bool ReadOptions(int argc, char** argv, Options* options) {
  // The last two arguments are the program and its line; each one before them is an option or
  // an option's value.
  if (argc < 3 || !DecodeHex(argv[argc - 1], &options->line)) {
    return false;
  }
  options->program = argc - 2;
  for (int at = 1; at < options->program; ++at) {
    const std::string option = argv[at];
    if (option == "--wide") {
      options->wide = true;
    } else if (option == "--no-std-handles") {
      options->noStdHandles = true;
    } else if (option == "--closed-stdout") {
      options->closedStdout = true;
    } else if (option == "--short-reads") {
      options->shortReads = true;
    } else if (option == "--stale-stdout") {
      options->staleStdout = true;
    } else if (option == "--reused-stdout") {
      options->reusedStdout = true;
    } else if (option == "--silent-pipe-position") {
      options->silentPipePosition = true;
    } else if (++at == options->program || !ReadValue(option, argv[at], options)) {
      return false;
    }
  }
  options->sleepLog = std::getenv("ULMOR_TEST_SLEEP_LOG");
  options->pauseMark = std::getenv("ULMOR_TEST_PAUSE_MARK");
  return !(options->noStdHandles && options->closedStdout);
}

// Whether the writes to standard output are watched.
bool WatchingWrites(const Options& options) {
  return options.outputWrites != nullptr || options.failOutputWrite != 0 ||
         options.refuseOutputWrite != 0 || options.shortConsoleWrite != 0 ||
         options.emptyConsoleWrite != 0 || options.grow != nullptr;
}

// Whether the program is watched beyond its calls of Sleep, which takes the launcher as its
// debugger.
bool Watching(const Options& options) {
  return WatchingWrites(options) || options.shortReads || options.staleStdout ||
         options.reusedStdout || options.anonymousPipe != nullptr || options.silentPipePosition ||
         options.swapAtCreate != nullptr;
}

// Opens the file, when one is named, for as long as the launcher runs.
HANDLE HoldFile(const char* name, DWORD access, DWORD sharing) {
  if (name == nullptr) {
    return INVALID_HANDLE_VALUE;
  }
  HANDLE held =
      CreateFileA(name, access, sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) {
    Fail("holding the file");
  }
  return held;
}

void RecordPause(const Options& options, DWORD milliseconds) {
  LARGE_INTEGER held;
  if (!GetFileSizeEx(GetStdHandle(STD_OUTPUT_HANDLE), &held)) {
    held.QuadPart = -1;
  }
  FILE* file = std::fopen(options.sleepLog, "a");
  if (file == nullptr) {
    Fail("opening the pause log");
  }
  std::fprintf(file, "%lu %lld\n", milliseconds, static_cast<long long>(held.QuadPart));
  std::fclose(file);
  if (const char* mark = options.pauseMark) {
    DWORD written;
    if (!WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), mark, static_cast<DWORD>(std::strlen(mark)),
                   &written, nullptr)) {
      Fail("writing the pause mark");
    }
  }
}

// Returns from Sleep at once, in the thread stopped on its first instruction: the return address
// goes from the stack into the instruction pointer, as the function's own ret would.
void AnswerSleep(HANDLE process, HANDLE thread, const Options& options) {
  CONTEXT context = {};
  context.ContextFlags = CONTEXT_FULL;
  DWORD64 returnAddress;
  if (!GetThreadContext(thread, &context) ||
      !ReadProcessMemory(process, reinterpret_cast<void*>(context.Rsp), &returnAddress,
                         sizeof returnAddress, nullptr)) {
    Fail("reading the caller of Sleep");
  }
  RecordPause(options, static_cast<DWORD>(context.Rcx));
  context.Rip = returnAddress;
  context.Rsp += sizeof returnAddress;
  if (!SetThreadContext(thread, &context)) {
    Fail("returning from Sleep");
  }
}

// Calls of the program watched from the debugger: a breakpoint on the call's first instruction,
// which the program then steps over in its original form, or which answers the call itself.
struct Trap {
  const char* name;
  BYTE* at = nullptr;  // null when the call is not watched
  BYTE original = 0;   // the byte the breakpoint replaces
};

// The calls that write standard output, as a file, a pipe or a console is written, the read, the
// open, the positioning, and the setting of the error mode, where the tool's code starts.
enum : std::size_t {
  WriteFileTrap,
  WriteConsoleTrap,
  ReadFileTrap,
  CreateFileTrap,
  SetFilePointerTrap,
  SetErrorModeTrap,
  TrapCount
};

// The state of the watch on the program's standard output, for the whole run.
struct OutputWatch {
  HANDLE output = nullptr;  // the program's standard output, by the number it has there
  Trap traps[TrapCount] = {{"WriteFile"},   {"WriteConsoleW"},  {"ReadFile"},
                           {"CreateFileW"}, {"SetFilePointer"}, {"SetErrorMode"}};
  Trap* stepping = nullptr;  // the trap whose call is stepped over
  long seen = 0;             // writes to standard output so far
  bool reused = false;       // whether --reused-stdout has acted
  bool piped = false;        // whether --anonymous-pipe has answered an open
  bool swapped = false;      // whether --swap-at-create has linked its file
  HANDLE pipe = nullptr;     // the reading end of --anonymous-pipe, in the launcher
  std::u16string pipeName;   // the name that --anonymous-pipe answers, in UTF-16
};

OutputWatch Watch;

void PutByte(HANDLE process, BYTE* at, BYTE byte) {
  if (!WriteProcessMemory(process, at, &byte, 1, nullptr) ||
      !FlushInstructionCache(process, at, 1)) {
    Fail("patching a watched call");
  }
}

// Takes the program's standard output away from it: the handle it holds then names nothing.
void CloseProgramOutput(HANDLE process) {
  HANDLE taken;
  if (!DuplicateHandle(process, Watch.output, GetCurrentProcess(), &taken, 0, FALSE,
                       DUPLICATE_CLOSE_SOURCE | DUPLICATE_SAME_ACCESS)) {
    Fail("closing the program's standard output");
  }
  CloseHandle(taken);
}

// Called at the debugger's first stop, once the system DLLs are mapped, as for Sleep, and before
// the program's own code has run.
void ArmOutputWatch(HANDLE process, HANDLE output, const Options& options) {
  Watch.output = output;
  if (options.staleStdout) {
    CloseProgramOutput(process);
  }
  const bool writes = WatchingWrites(options);
  const bool wanted[TrapCount] = {
      writes,
      writes,
      options.shortReads,
      options.anonymousPipe != nullptr || options.swapAtCreate != nullptr,
      options.silentPipePosition,
      options.reusedStdout};
  for (std::size_t i = 0; i < TrapCount; ++i) {
    Trap& trap = Watch.traps[i];
    if (!wanted[i]) {
      continue;
    }
    trap.at = reinterpret_cast<BYTE*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), trap.name));
    if (trap.at == nullptr || !ReadProcessMemory(process, trap.at, &trap.original, 1, nullptr)) {
      Fail(trap.name);
    }
    PutByte(process, trap.at, 0xCC);
  }
}

// At the program's first call of SetErrorMode: its standard output is closed, and its value
// becomes the one that the next handle the program opens takes. A handle handed to the program
// and taken back at once shows that value.
void ReuseProgramOutput(HANDLE process, void* teb) {
  if (Watch.reused) {
    return;
  }
  Watch.reused = true;
  CloseProgramOutput(process);
  HANDLE next;
  HANDLE taken;
  if (!DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), process, &next, 0, FALSE,
                       DUPLICATE_SAME_ACCESS) ||
      !DuplicateHandle(process, next, GetCurrentProcess(), &taken, 0, FALSE,
                       DUPLICATE_CLOSE_SOURCE | DUPLICATE_SAME_ACCESS)) {
    Fail("finding the program's next handle");
  }
  CloseHandle(taken);
  // GetStdHandle reads the value from the process parameters: the thread's environment block
  // points to the process's at offset 0x60, that one to the parameters at 0x20, and these hold
  // standard output at 0x28.
  BYTE* peb = nullptr;
  BYTE* parameters = nullptr;
  if (!ReadProcessMemory(process, static_cast<BYTE*>(teb) + 0x60, &peb, sizeof peb, nullptr) ||
      !ReadProcessMemory(process, peb + 0x20, &parameters, sizeof parameters, nullptr) ||
      !WriteProcessMemory(process, parameters + 0x28, &next, sizeof next, nullptr)) {
    Fail("handing the program its standard output");
  }
  Watch.output = next;
}

// The reading end of an anonymous pipe that holds the file's bytes, its writing end closed. The
// pipe's buffer is as large as the file, so the bytes go in before any is read.
HANDLE FilledPipe(const char* name) {
  HANDLE file = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  LARGE_INTEGER size;
  if (file == INVALID_HANDLE_VALUE || !GetFileSizeEx(file, &size)) {
    Fail("reading the file for the pipe");
  }
  std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
  DWORD got = 0;
  HANDLE reading;
  HANDLE writing;
  DWORD put = 0;
  if (!ReadFile(file, &bytes[0], static_cast<DWORD>(bytes.size()), &got, nullptr) ||
      got != bytes.size() || !CloseHandle(file) ||
      !CreatePipe(&reading, &writing, nullptr, static_cast<DWORD>(bytes.size())) ||
      !WriteFile(writing, bytes.data(), got, &put, nullptr) || put != got ||
      !CloseHandle(writing)) {
    Fail("filling the pipe");
  }
  return reading;
}

// Appends a zero byte to the file, which the program may hold open, reading and writing shared.
void AppendZeroByte(const char* name) {
  HANDLE file = CreateFileA(name, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  const char zero = 0;
  DWORD written = 0;
  if (file == INVALID_HANDLE_VALUE || !WriteFile(file, &zero, 1, &written, nullptr) ||
      written != 1 || !CloseHandle(file)) {
    Fail("appending to the file");
  }
}

// The program's string of UTF-16 units at `at`, up to its terminating zero.
std::wstring ProgramString(HANDLE process, DWORD64 at) {
  std::wstring text;
  for (wchar_t unit;; at += sizeof unit) {
    if (!ReadProcessMemory(process, reinterpret_cast<void*>(at), &unit, sizeof unit, nullptr)) {
      Fail("reading a path of the program");
    }
    if (unit == L'\0') {
      return text;
    }
    text += unit;
  }
}

// A call of CreateFileW, seen at its start: with --swap-at-create, the first one that may create
// the file named finds the file beside it linked at its path.
void SwapAtCreate(HANDLE process, const CONTEXT& context, const Options& options) {
  if (options.swapAtCreate == nullptr || Watch.swapped) {
    return;
  }
  // The path is the first argument; the disposition, the fifth, is on the stack above the return
  // address and the four slots kept for the arguments passed in registers.
  DWORD64 disposition = 0;
  if (!ReadProcessMemory(process, reinterpret_cast<void*>(context.Rsp + 0x28), &disposition,
                         sizeof disposition, nullptr)) {
    Fail("reading the disposition of CreateFileW");
  }
  if (static_cast<DWORD>(disposition) == OPEN_EXISTING) {
    return;
  }
  const std::wstring path = ProgramString(process, context.Rcx);
  const std::string name = options.swapAtCreate;
  const std::wstring wideName(name.begin(), name.end());
  if (path.size() < wideName.size() ||
      path.compare(path.size() - wideName.size(), wideName.size(), wideName) != 0) {
    return;
  }
  Watch.swapped = true;
  if (!DeleteFileW(path.c_str()) ||
      !CreateHardLinkW(path.c_str(), (path + L".swap").c_str(), nullptr)) {
    Fail("linking a file at the path");
  }
}

// Ends a watched call before it runs, as its own ret would, with `result` as its value.
void ReturnAtOnce(HANDLE process, CONTEXT* context, DWORD64 result) {
  DWORD64 returnAddress;
  if (!ReadProcessMemory(process, reinterpret_cast<void*>(context->Rsp), &returnAddress,
                         sizeof returnAddress, nullptr)) {
    Fail("reading the caller of a watched call");
  }
  context->Rax = result;
  context->Rip = returnAddress;
  context->Rsp += sizeof returnAddress;
}

// CreateFileW of the name that --anonymous-pipe gives, seen at its start: answered at once with
// the pipe's reading end, handed to the program. Returns true when the call is answered here.
bool OnCreateFile(HANDLE process, CONTEXT* context) {
  // The name is the first argument; it is read one unit at a time, as far as it matches.
  const auto* name = reinterpret_cast<const char16_t*>(context->Rcx);
  for (std::size_t at = 0; at <= Watch.pipeName.size(); ++at) {
    char16_t unit = 0;
    if (!ReadProcessMemory(process, name + at, &unit, sizeof unit, nullptr)) {
      Fail("reading the name of a file opened");
    }
    if (unit != (at < Watch.pipeName.size() ? Watch.pipeName[at] : u'\0')) {
      return false;
    }
  }
  HANDLE given;
  if (!DuplicateHandle(GetCurrentProcess(), Watch.pipe, process, &given, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    Fail("handing the pipe to the program");
  }
  ReturnAtOnce(process, context, reinterpret_cast<DWORD64>(given));
  Watch.piped = true;
  return true;
}

// SetFilePointer seen at its start: on a pipe, answered at once with success and the distance
// asked for, the second argument, as the position. Returns true when the call is answered here.
bool OnSetFilePointer(HANDLE process, CONTEXT* context) {
  HANDLE file;
  if (!DuplicateHandle(process, reinterpret_cast<HANDLE>(context->Rcx), GetCurrentProcess(), &file,
                       0, FALSE, DUPLICATE_SAME_ACCESS)) {
    return false;
  }
  const bool pipe = GetFileType(file) == FILE_TYPE_PIPE;
  CloseHandle(file);
  if (pipe) {
    ReturnAtOnce(process, context, static_cast<DWORD>(context->Rdx));
  }
  return pipe;
}

// A write to standard output, seen at its start: recorded, and made to fail or to write less as
// asked; `console` tells WriteConsoleW from WriteFile. Returns true when the call is answered
// here rather than run.
bool OnOutputWrite(HANDLE process, void* teb, CONTEXT* context, bool console,
                   const Options& options) {
  // The handle and the size, bytes or UTF-16 code units, are the first and third arguments.
  if (reinterpret_cast<HANDLE>(context->Rcx) != Watch.output) {
    return false;
  }
  ++Watch.seen;
  if (Watch.seen == 1 && options.grow != nullptr) {
    AppendZeroByte(options.grow);
  }
  if (options.outputWrites != nullptr) {
    FILE* file = std::fopen(options.outputWrites, "a");
    if (file == nullptr) {
      Fail("opening the log of writes");
    }
    std::fprintf(file, "%llu\n", static_cast<unsigned long long>(context->R8));
    std::fclose(file);
  }
  if (Watch.seen == options.failOutputWrite) {
    // Moved out of the program into the launcher, which then lets it go.
    CloseProgramOutput(process);
  }
  if (console && Watch.seen == options.shortConsoleWrite && context->R8 > 1) {
    context->R8 /= 2;
  }
  if (console && Watch.seen == options.emptyConsoleWrite) {
    // The count of units written goes where the fourth argument points, when it points anywhere.
    const DWORD none = 0;
    if (context->R9 != 0 && !WriteProcessMemory(process, reinterpret_cast<void*>(context->R9),
                                                &none, sizeof none, nullptr)) {
      Fail("writing nothing");
    }
    ReturnAtOnce(process, context, TRUE);
    return true;
  }
  if (Watch.seen != options.refuseOutputWrite) {
    return false;
  }
  // The call returns FALSE at once with ERROR_WRITE_FAULT as the thread's last error, which the
  // thread's environment block holds at offset 0x68; the handle stays as it was.
  const DWORD code = ERROR_WRITE_FAULT;
  if (!WriteProcessMemory(process, static_cast<BYTE*>(teb) + 0x68, &code, sizeof code, nullptr)) {
    Fail("refusing the write");
  }
  ReturnAtOnce(process, context, FALSE);
  return true;
}

// Handles the exception when it is the watch's own: a breakpoint on a watched call, or the single
// step that follows it. Returns false for any other.
bool OnOutputWatch(HANDLE process, HANDLE thread, void* teb, const EXCEPTION_RECORD& exception,
                   const Options& options) {
  Trap* hit = nullptr;
  for (Trap& trap : Watch.traps) {
    if (exception.ExceptionCode == EXCEPTION_BREAKPOINT && trap.at != nullptr &&
        exception.ExceptionAddress == trap.at) {
      hit = &trap;
    }
  }
  const bool stepped =
      exception.ExceptionCode == EXCEPTION_SINGLE_STEP && Watch.stepping != nullptr;
  if (hit == nullptr && !stepped) {
    return false;
  }
  CONTEXT context = {};
  context.ContextFlags = CONTEXT_FULL;
  if (!GetThreadContext(thread, &context)) {
    Fail("reading the caller of a watched call");
  }
  if (stepped) {
    // The first instruction has run: the breakpoint goes back for the next call.
    PutByte(process, Watch.stepping->at, 0xCC);
    Watch.stepping = nullptr;
    context.EFlags &= ~0x100U;
  } else {
    bool answered = false;
    if (hit == &Watch.traps[ReadFileTrap]) {
      // Half of what is asked, as a pipe may deliver: the size is the third argument.
      if (context.R8 > 1) {
        context.R8 /= 2;
      }
    } else if (hit == &Watch.traps[CreateFileTrap]) {
      SwapAtCreate(process, context, options);
      answered = OnCreateFile(process, &context);
    } else if (hit == &Watch.traps[SetFilePointerTrap]) {
      answered = OnSetFilePointer(process, &context);
    } else if (hit == &Watch.traps[SetErrorModeTrap]) {
      ReuseProgramOutput(process, teb);
    } else {
      answered =
          OnOutputWrite(process, teb, &context, hit == &Watch.traps[WriteConsoleTrap], options);
    }
    if (!answered) {
      // The call goes on from its start in its original form, one instruction under the trap
      // flag.
      PutByte(process, hit->at, hit->original);
      context.Rip = reinterpret_cast<DWORD64>(hit->at);
      context.EFlags |= 0x100U;
      Watch.stepping = hit;
    }
  }
  if (!SetThreadContext(thread, &context)) {
    Fail("going on from a watched call");
  }
  return true;
}

// Runs the started process to its end as its debugger, with a breakpoint on Sleep, and returns
// its exit status.
DWORD RunProbed(const PROCESS_INFORMATION& process, HANDLE output, const Options& options) {
  // System DLLs sit at the same address in every process, so the launcher's own Sleep is the
  // program's too. The breakpoint goes in once the loader has mapped them, at its first stop.
  auto sleep = reinterpret_cast<BYTE*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "Sleep"));
  if (sleep == nullptr) {
    Fail("finding Sleep");
  }
  struct Thread {
    HANDLE handle;
    void* teb;
  };
  std::map<DWORD, Thread> threads;
  bool created = false;  // the process's first event seen: from here on its code may run
  bool armed = false;
  for (;;) {
    DEBUG_EVENT event;
    if (!WaitForDebugEvent(&event, INFINITE)) {
      if (!created) {
        FailToStart("WaitForDebugEvent failed, error", GetLastError());
      }
      Fail("WaitForDebugEvent");
    }
    DWORD reply = DBG_CONTINUE;
    switch (event.dwDebugEventCode) {
      case CREATE_PROCESS_DEBUG_EVENT:
        threads[event.dwThreadId] = {process.hThread, event.u.CreateProcessInfo.lpThreadLocalBase};
        CloseHandle(event.u.CreateProcessInfo.hFile);
        created = true;
        break;
      case LOAD_DLL_DEBUG_EVENT:
        CloseHandle(event.u.LoadDll.hFile);
        break;
      case CREATE_THREAD_DEBUG_EVENT:
        threads[event.dwThreadId] = {event.u.CreateThread.hThread,
                                     event.u.CreateThread.lpThreadLocalBase};
        break;
      case EXIT_THREAD_DEBUG_EVENT:
        threads.erase(event.dwThreadId);
        break;
      case EXIT_PROCESS_DEBUG_EVENT:
        if (!created) {
          FailToStart("its process ended before its first debug event, with status",
                      event.u.ExitProcess.dwExitCode);
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, DBG_CONTINUE);
        if (options.reusedStdout && !Watch.reused) {
          std::fprintf(stderr, "launch: the program never called SetErrorMode\n");
          std::exit(LaunchFailed);
        }
        if (options.anonymousPipe != nullptr && !Watch.piped) {
          std::fprintf(stderr, "launch: the program never opened %s\n", options.anonymousPipe);
          std::exit(LaunchFailed);
        }
        if (options.swapAtCreate != nullptr && !Watch.swapped) {
          std::fprintf(stderr, "launch: the program never created %s\n", options.swapAtCreate);
          std::exit(LaunchFailed);
        }
        return event.u.ExitProcess.dwExitCode;
      case EXCEPTION_DEBUG_EVENT: {
        const EXCEPTION_RECORD& exception = event.u.Exception.ExceptionRecord;
        const Thread& thread = threads.at(event.dwThreadId);
        if (OnOutputWatch(process.hProcess, thread.handle, thread.teb, exception, options)) {
          break;
        }
        const bool ours = exception.ExceptionCode == EXCEPTION_BREAKPOINT &&
                          (!armed || exception.ExceptionAddress == sleep);
        if (!ours) {
          reply = DBG_EXCEPTION_NOT_HANDLED;
        } else if (!armed) {
          const BYTE breakpoint = 0xCC;
          if (!WriteProcessMemory(process.hProcess, sleep, &breakpoint, 1, nullptr)) {
            Fail("placing the breakpoint on Sleep");
          }
          FlushInstructionCache(process.hProcess, sleep, 1);
          ArmOutputWatch(process.hProcess, output, options);
          armed = true;
        } else {
          AnswerSleep(process.hProcess, thread.handle, options);
        }
        break;
      }
      default:
        break;
    }
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, reply);
  }
}

// CreateProcessA, or with --wide CreateProcessW for the line that the bytes give in WTF-8.
void StartProgram(char** argv, const Options& options, STARTUPINFOA* startup, DWORD flags,
                  PROCESS_INFORMATION* process) {
  if (!options.wide) {
    // CreateProcessA may write into the line it is given, so it gets a copy it can change.
    std::string commandLine = options.line;
    if (!CreateProcessA(argv[options.program], &commandLine[0], nullptr, nullptr, TRUE, flags,
                        nullptr, nullptr, startup, process)) {
      FailToStart("CreateProcessA failed, error", GetLastError());
    }
    return;
  }
  std::u16string units;
  if (!Utf16FromWtf8(options.line, &units)) {
    std::fprintf(stderr, "launch: the command line is not WTF-8\n");
    std::exit(LaunchFailed);
  }
  std::wstring commandLine(units.begin(), units.end());
  // The program path from the launcher's own line in UTF-16: argv holds it in the ANSI code page,
  // which may lack some of its characters. Both follow the same splitting rules.
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr || options.program >= count) {
    Fail("reading the program path");
  }
  STARTUPINFOW startupW = {};
  startupW.cb = sizeof startupW;
  startupW.dwFlags = startup->dwFlags;
  startupW.hStdInput = startup->hStdInput;
  startupW.hStdOutput = startup->hStdOutput;
  startupW.hStdError = startup->hStdError;
  if (!CreateProcessW(arguments[options.program], &commandLine[0], nullptr, nullptr, TRUE, flags,
                      nullptr, nullptr, &startupW, process)) {
    FailToStart("CreateProcessW failed, error", GetLastError());
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ReadOptions(argc, argv, &options)) {
    std::fprintf(stderr,
                 "usage: launch [--wide] [--no-std-handles | --closed-stdout] [--hold <file>] "
                 "[--hold-shared <file>] [--hold-unreadable <file>] [--hold-reading <file>] "
                 "[--output-writes <file>] [--fail-output-write <n>] "
                 "[--refuse-output-write <n>] [--short-console-write <n>] "
                 "[--empty-console-write <n>] [--short-reads] [--stale-stdout] "
                 "[--reused-stdout] [--grow <file>] [--anonymous-pipe <file>] "
                 "[--silent-pipe-position] [--swap-at-create <name>] "
                 "<program> <command line in hexadecimal>\n");
    return LaunchFailed;
  }
  if (Watching(options) && options.sleepLog == nullptr) {
    std::fprintf(stderr, "launch: watching the program takes ULMOR_TEST_SLEEP_LOG\n");
    return LaunchFailed;
  }
  if (options.anonymousPipe != nullptr) {
    Watch.pipe = FilledPipe(options.anonymousPipe);
    if (!Utf16FromWtf8(options.anonymousPipe, &Watch.pipeName)) {
      std::fprintf(stderr, "launch: the name for the pipe is not WTF-8\n");
      return LaunchFailed;
    }
  }
  const HANDLE held[] = {
      HoldFile(options.holdShared, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE),
      HoldFile(options.holdUnreadable, GENERIC_WRITE, FILE_SHARE_WRITE),
      HoldFile(options.holdReading, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE),
      HoldFile(options.hold, GENERIC_READ, 0),
  };

  // The program writes straight to the launcher's own standard handles, so that it sees the same
  // kind of output (file, pipe or console) as a program started directly.
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  for (HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
  if (options.noStdHandles) {
    startup.hStdInput = nullptr;
    startup.hStdOutput = nullptr;
    startup.hStdError = nullptr;
  }
  if (options.closedStdout) {
    // A handle of the launcher's own, closed before the start: the program is handed a value
    // that names nothing in it, as when a parent closes its standard output and starts a child.
    // Windows gives the program that value as it stands; Wine gives it null.
    HANDLE closed = CreateFileA("NUL", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (closed == INVALID_HANDLE_VALUE || !CloseHandle(closed)) {
      Fail("closing a handle for standard output");
    }
    startup.hStdOutput = closed;
  }
  PROCESS_INFORMATION process;
  DWORD flags = options.sleepLog != nullptr ? DEBUG_ONLY_THIS_PROCESS : 0;
  StartProgram(argv, options, &startup, flags, &process);
  DWORD status = LaunchFailed;
  if (options.sleepLog != nullptr) {
    status = RunProbed(process, startup.hStdOutput, options);
  } else {
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &status);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  for (HANDLE file : held) {
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
    }
  }
  return static_cast<int>(status);
}
