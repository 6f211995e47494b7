// How the Wine suites start ulmor.exe: through the launcher with a command line given byte for
// byte, or straight under Wine.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "cases.h"

inline std::string WithBackslashes(std::string path) {
  for (char& c : path) {
    if (c == '/') {
      c = '\\';
    }
  }
  return path;
}

// The ulmor.exe under test and the launcher that starts it: those that ULMOR_TEST_EXE and
// ULMOR_TEST_LAUNCHER name. ctest sets them for each Wine case to the Windows build's
// (CMakeLists.txt), so that the suite's program depends on no Windows build of its own.
inline std::string WindowsProgram() {
  return Required("ULMOR_TEST_EXE");
}
inline std::string Launcher() {
  return Required("ULMOR_TEST_LAUNCHER");
}

// Wine maps the whole Unix tree to drive Z:.
inline std::string WindowsPath(const std::string& path) {
  return "Z:" + WithBackslashes(path);
}

inline std::string Hex(const std::string& bytes) {
  std::string hex;
  for (unsigned char byte : bytes) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", byte);
    hex += digits;
  }
  return hex;
}

// Wine's own messages are off, unless ULMOR_TEST_WINEDEBUG names channels to look into a run
// that Wine failed to start, such as err+all,+process,+loaddll. They go to standard error, which a
// failed case shows with the run's status.
//
// Wine's processes run at fixed addresses, without the system's address-space randomisation.
// Debian's wine64 is linked at 0x7d000000. It has no preloader to reserve the addresses that
// Windows fixes, so with randomisation its heap (brk) begins anywhere in the GiB above it. About
// one start in 5000, that heap covers 0x7ffe0000, where Wine must map the page of data that every
// Windows process shares. The start then fails at once, and the run never reaches ulmor.exe: it
// ends within about 90 ms with status 1 and nothing on standard output. For a program that the
// launcher starts, CreateProcess fails instead (status 124). Standard error says "failed to map
// the shared user data: c0000018" only with Wine's messages on. A run of the suite starts Wine a
// few hundred times, so it met this failure about once in twenty runs. A library preloaded into
// wine64 that moves its heap over that page gives the same failure every time, which shows the
// cause.
//
// Without randomisation the heap begins right after wine64, 47 MiB below that page. Each case
// runs Wine so (Tool::fixedAddresses in harness.h), and every process Wine starts inherits it.
// wine_server.sh starts the server and Wine's services with `setarch -R`, to the same end.
// scripts/wine-soak.sh runs the suite many times in a row, to show that no start fails.
inline Tool Wine() {
  Tool tool;
  tool.command = {WINE};
  tool.fixedAddresses = true;
  const char* channels = std::getenv("ULMOR_TEST_WINEDEBUG");
  tool.env = {"WINEPREFIX=" WINE_PREFIX,
              std::string("WINEDEBUG=") + (channels != nullptr ? channels : "-all")};
  tool.module = "ulmor.exe";
  return tool;
}

// ulmor.exe started through the launcher with the line that `args[0]` gives byte for byte. The
// programs are those of the Windows build unless copies of them are named.
inline Tool RawLine(const std::vector<std::string>& launcherOptions = {},
                    const std::string& exe = WindowsProgram(),
                    const std::string& launcher = Launcher()) {
  Tool tool = Wine();
  tool.command.push_back(launcher);
  tool.command.insert(tool.command.end(), launcherOptions.begin(), launcherOptions.end());
  tool.command.push_back(WindowsPath(exe));
  tool.probed = true;
  tool.sleepProbe.clear();  // the launcher records the pauses
  tool.arguments = [](const std::vector<std::string>& args) {
    return std::vector<std::string>{Hex(args.at(0))};
  };
  return tool;
}

// ulmor.exe through the launcher, with a line made from the arguments the way a Windows shell
// would write them: each one quoted where it is empty or holds a blank or control byte. The
// paths of the shared cases are written with '/'; Windows gets its own separator.
inline Tool Launched(const std::string& exe = WindowsProgram(),
                     const std::string& launcher = Launcher()) {
  Tool tool = RawLine({}, exe, launcher);
  tool.arguments = [](const std::vector<std::string>& args) {
    std::string line = "ulmor.exe";
    for (const std::string& arg : args) {
      bool quoted = arg.empty();
      for (unsigned char byte : arg) {
        quoted = quoted || (byte >= 1 && byte <= 32);
      }
      line += quoted ? " \"" + WithBackslashes(arg) + "\"" : " " + WithBackslashes(arg);
    }
    return std::vector<std::string>{Hex(line)};
  };
  return tool;
}

// ulmor.exe started by Wine itself, which builds the command line from the arguments, with the
// Windows separator as above.
inline Tool Direct() {
  Tool tool = Wine();
  tool.command.push_back(WindowsProgram());
  tool.arguments = [](const std::vector<std::string>& args) {
    std::vector<std::string> windows;
    for (const std::string& arg : args) {
      windows.push_back(WithBackslashes(arg));
    }
    return windows;
  };
  return tool;
}

// The sizes that the launcher's --output-writes logged, in order.
inline std::vector<long> WriteSizes(const std::string& log) {
  std::vector<long> sizes;
  std::istringstream lines(ReadBytes(log));
  for (long size; lines >> size;) {
    sizes.push_back(size);
  }
  return sizes;
}

// What the console shows, without the escape sequences Wine adds as it draws the console on the
// terminal. Wine 8 hides the cursor before each write and shows it again after (ESC [ ? 25 l,
// ESC [ ? 25 h); a console may also move the cursor (ESC [ ... letter) or set the terminal's
// title (ESC ] ... BEL). They are the console's, never the tool's bytes.
inline Bytes WithoutEscapes(const Bytes& shown) {
  Bytes text;
  for (std::size_t at = 0; at < shown.size();) {
    if (shown.compare(at, 2, "\x1b[") == 0) {
      // Parameter and intermediate bytes, up to the final one: a letter, @, or one of [\]^_`{|}~.
      at += 2;
      while (at < shown.size() && (shown[at] < '@' || shown[at] > '~')) {
        ++at;
      }
      ++at;
    } else if (shown.compare(at, 2, "\x1b]") == 0) {
      const std::size_t end = shown.find('\a', at);
      at = end == Bytes::npos ? shown.size() : end + 1;
    } else {
      text += shown[at++];
    }
  }
  return text;
}

// The tool as run on a console that Wine draws on the terminal.
inline Tool OnConsole(Tool tool) {
  tool.consoleView = WithoutEscapes;
  return tool;
}

// A case of a table that is only run and checked, and how that table starts ulmor.exe.
struct WineCase {
  E2ECase expected;
  Tool (*tool)();
};

inline void PrintTo(const WineCase& c, std::ostream* out) {
  PrintTo(c.expected, out);
}

// The cases of a table, each started by `tool`.
inline std::vector<WineCase> StartedBy(Tool (*tool)(), const std::vector<E2ECase>& cases) {
  std::vector<WineCase> started;
  for (const E2ECase& c : cases) {
    started.push_back({c, tool});
  }
  return started;
}

// Every table of such cases is an instantiation of this one fixture, named after its table:
// WineShared/RunCase.Launched/NoArguments. Its one test is in wine_test.cpp.
class RunCase : public testing::TestWithParam<WineCase> {};
