// Names beyond the ANSI code page on the Windows build, under Wine: started with a command line
// in UTF-16, as Explorer and PowerShell start a program, the tool reads and writes exactly the
// files named, and its messages show names in the ANSI code page as the system converts them.
//
// Wine takes the ANSI code page from the locale of the process: 1252 under C.UTF-8, 1250 under
// pl_PL.UTF-8. A decoy stands at every name that a best-fit conversion of the real one would give:
// a container with other members, or a folder with a file of its own. A run that reached one
// would print other lines, or change it. Each case compares the output and the status, the
// members, every decoy, and the whole working directory, where nothing may appear that was not
// named.
//
// Wine's file system refuses a name that holds a lone surrogate as an invalid name, so the
// conversion of such names is tested natively, in wtf8_test.cpp.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "cases.h"
#include "wine_tool.h"

namespace {

// The locales that give Wine each ANSI code page. Both store Unix names in UTF-8, which is how
// the names below are written.
const std::string Cp1252 = "C.UTF-8";
const std::string Cp1250 = "pl_PL.UTF-8";

const Bytes DecoyFile = "decoy";

// A container with a member where the real ones have none: reading it prints 005.bin.
Bytes DecoyContainer() {
  return MakeContainer({{5, {1, 1}}}, 1);
}

struct NameCase {
  E2ECase run;
  std::string locale = Cp1252;
  // The line in UTF-16 through CreateProcessW; otherwise its bytes in the ANSI code page through
  // CreateProcessA.
  bool wide = true;
  // Run from a copy of ulmor.exe under this name, which its I/O failure report shows; empty for
  // the build's own.
  std::string exeName;
  std::string module = "ulmor.exe";
  // Files at the best-fit names, relative to the working directory, with "/" between names.
  std::map<std::string, Bytes> decoys;
};

void PrintTo(const NameCase& c, std::ostream* out) {
  *out << c.run.name;
}

// The container at `container` is extracted into `outDir`; `tail` is the line after the program
// name.
NameCase Extracts(std::string name, std::string container, std::string outDir,
                  const std::string& tail) {
  NameCase c;
  c.run.name = std::move(name);
  c.run.rows = {{0, {1, 1}}, {3, {2, 1}}};
  c.run.container = [rows = c.run.rows] { return MakeContainer(rows, 2); };
  c.run.containerName = std::move(container);
  c.run.outDir = std::move(outDir);
  c.run.args = {"ulmor.exe " + tail};
  c.run.written = {0, 3};
  c.run.output = FoundLines(c.run.written);
  return c;
}

// The line leads to no container: the output is `output`, and no file but the decoys exists.
NameCase Untouched(std::string name, const std::string& tail, std::string output) {
  NameCase c;
  c.run.name = std::move(name);
  c.run.writeContainer = false;
  c.run.args = {"ulmor.exe " + tail};
  c.run.output = std::move(output);
  c.run.outDirMade = false;
  return c;
}

// The line names no container that exists; the message shows the name as `shown`.
NameCase Missing(std::string name, const std::string& tail, const std::string& shown) {
  NameCase c = Untouched(std::move(name), tail, FatalLine("nie znalazlem " + shown));
  c.run.status = 1;
  return c;
}

// The output folder's parent is missing, so the I/O failure report names the module.
NameCase ReportNames(std::string name, std::string exeName, std::string module) {
  NameCase c = Extracts(std::move(name), "c.uq", "missing/out", "c.uq missing\\out");
  c.run.rows = {{0, {1, 1}}};
  c.run.container = [rows = c.run.rows] { return MakeContainer(rows, 1); };
  c.run.written = {};
  c.run.output = FoundLine(0) + ReportLines("Invalid filename.");
  c.run.status = 1;
  c.run.pauses = false;
  c.run.outDirMade = false;
  c.exeName = std::move(exeName);
  c.module = std::move(module);
  return c;
}

std::vector<NameCase> NameCases() {
  std::vector<NameCase> cases;
  {
    NameCase c = Extracts("PolishContainerAndFolder", "Narzędzia/x.uq", "Narzędzia/wyniki-ż",
                          "\"Narzędzia\\x.uq\" \"Narzędzia\\wyniki-ż\"");
    c.decoys = {{"Narzedzia/x.uq", DecoyContainer()}, {"Narzedzia/wyniki-z/000.bin", DecoyFile}};
    cases.push_back(c);
  }
  {
    // Best-fitted, both names would be ??, which the directory search matches to any
    // two-letter name.
    NameCase c = Extracts("CjkContainerAndFolder", "日本.uq", "出力", "日本.uq 出力");
    c.decoys = {{"ab.uq", DecoyContainer()}, {"ab/000.bin", DecoyFile}};
    cases.push_back(c);
  }
  {
    // Only U+0022 quotes: three arguments, where a best-fitted line holds two.
    NameCase c = Untouched("FullwidthQuotesDoNotQuote", "＂x y.uq＂ out", UsageLine);
    c.decoys = {{"x y.uq", DecoyContainer()}};
    cases.push_back(c);
  }
  {
    // Only U+005C separates names: a＼b.uq is a file of the working directory.
    NameCase c = Extracts("FullwidthBackslashIsNoSeparator", "a＼b.uq", "o＼ut", "a＼b.uq o＼ut");
    c.decoys = {{"a/b.uq", DecoyContainer()}, {"o/ut/000.bin", DecoyFile}};
    cases.push_back(c);
  }
  {
    NameCase c = Missing("MissingNameInCp1252", "café-brak.uq out", "caf\xE9-brak.uq");
    c.decoys = {{"cafe-brak.uq", DecoyContainer()}};
    cases.push_back(c);
  }
  {
    // The message shows the best fit, yet the file looked for is the one named.
    NameCase c = Missing("MissingNameBestFitInCp1252", "brak-ę.uq out", "brak-e.uq");
    c.decoys = {{"brak-e.uq", DecoyContainer()}};
    cases.push_back(c);
  }
  {
    NameCase c = Missing("MissingNameInCp1250", "brak-ę.uq out", "brak-\xEA.uq");
    c.locale = Cp1250;
    c.decoys = {{"brak-e.uq", DecoyContainer()}};
    cases.push_back(c);
  }
  {
    // A line in the ANSI code page, as a program of the ANSI world starts one: ę and ż are
    // single bytes of code page 1250, and still reach the files so named.
    NameCase c = Extracts("AnsiLineInCp1250", "brak-ę.uq", "wyniki-ż", "brak-\xEA.uq wyniki-\xBF");
    c.locale = Cp1250;
    c.wide = false;
    c.decoys = {{"brak-e.uq", DecoyContainer()}, {"wyniki-z/000.bin", DecoyFile}};
    cases.push_back(c);
  }
  cases.push_back(ReportNames("ModuleNameInCp1252", "ulmor-ż.exe", "ulmor-z.exe"));
  {
    NameCase c = ReportNames("ModuleNameInCp1250", "ulmor-ż.exe", "ulmor-\xBF.exe");
    c.locale = Cp1250;
    cases.push_back(c);
  }
  // U+FF3C, a fullwidth backslash that code page 1252 lacks, is no separator: the program's path
  // is cut at its last real one before it is converted, so the backslash that the best fit makes
  // stays in the name.
  cases.push_back(ReportNames("ModuleNameWithFullwidthBackslash", "a＼ulmor.exe", "a\\ulmor.exe"));
  return cases;
}

// Locales that glibc lacks until they are made: made once, into the build tree, and found there
// through LOCPATH. Returns why the locale cannot be had, or nothing.
std::string MakeLocale(const std::string& locale) {
  const std::string made = std::string(WINE_LOCALES) + "/" + locale;
  if (Exists(made + "/LC_CTYPE")) {
    return "";
  }
  mkdir(WINE_LOCALES, 0755);
  // Made aside and moved into place, so that a test running alongside never sees half of it.
  const std::string aside = made + "." + std::to_string(getpid());
  const std::string language = locale.substr(0, locale.find('.'));
  const std::string command =
      "localedef -i " + language + " -f UTF-8 " + aside + " >" + aside + ".log 2>&1";
  const int status = std::system(command.c_str());
  if (!Exists(aside + "/LC_CTYPE")) {
    const Bytes log = ReadBytes(aside + ".log");
    RemoveTree(aside);
    unlink((aside + ".log").c_str());
    return "the locale " + locale + " cannot be made (" + command + ", status " +
           std::to_string(status) + ", Debian package locales): " + log;
  }
  unlink((aside + ".log").c_str());
  if (rename(aside.c_str(), made.c_str()) != 0) {
    RemoveTree(aside);
  }
  return "";
}

// Every entry under `dir`, relative and with "/" between names, leaving out what `outDir` holds,
// which CheckCase looks at itself.
void ListTree(const std::string& dir, const std::string& relative, const std::string& outDir,
              std::set<std::string>* entries) {
  for (const std::string& name : ListDir(relative.empty() ? dir : dir + "/" + relative)) {
    const std::string entry = relative.empty() ? name : relative + "/" + name;
    entries->insert(entry);
    struct stat info;
    if (entry != outDir && lstat((dir + "/" + entry).c_str(), &info) == 0 &&
        S_ISDIR(info.st_mode)) {
      ListTree(dir, entry, outDir, entries);
    }
  }
}

void AddWithParents(const std::string& path, std::set<std::string>* entries) {
  for (std::size_t slash = 0; (slash = path.find('/', slash)) != std::string::npos; ++slash) {
    entries->insert(path.substr(0, slash));
  }
  entries->insert(path);
}

class WineNames : public testing::TestWithParam<NameCase> {
 protected:
  void SetUp() override {
    if (GetParam().locale != Cp1252) {
      RequireAvailable(MakeLocale(GetParam().locale));
    }
  }
};

TEST_P(WineNames, Reached) {
  const NameCase& param = GetParam();
  std::string exe = WindowsProgram();
  std::string exeDir;
  if (!param.exeName.empty()) {
    exeDir = MakeTempDir();
    exe = exeDir + "/" + param.exeName;
    WriteBytes(exe, ReadBytes(WindowsProgram()));
  }
  Tool tool =
      RawLine(param.wide ? std::vector<std::string>{"--wide"} : std::vector<std::string>{}, exe);
  tool.env.push_back("LC_ALL=" + param.locale);
  tool.env.push_back("LOCPATH=" WINE_LOCALES);
  tool.module = param.module;

  E2ECase c = param.run;
  c.setUp = [decoys = param.decoys](const std::string& dir) {
    for (const auto& [path, bytes] : decoys) {
      std::set<std::string> parents;
      AddWithParents(path, &parents);
      parents.erase(path);
      // In order, so that each parent comes before what it holds.
      for (const std::string& parent : parents) {
        mkdir((dir + "/" + parent).c_str(), 0755);
      }
      WriteBytes(dir + "/" + path, bytes);
    }
  };
  c.afterRun = [&param](const std::string& dir) {
    for (const auto& [path, bytes] : param.decoys) {
      EXPECT_TRUE(SameBytes(path, ReadBytes(dir + "/" + path), bytes)) << "the decoy changed";
    }
    std::set<std::string> expected;
    for (const auto& decoy : param.decoys) {
      AddWithParents(decoy.first, &expected);
    }
    if (param.run.writeContainer) {
      AddWithParents(param.run.containerName, &expected);
    }
    if (param.run.outDirMade) {
      AddWithParents(param.run.outDir, &expected);
    }
    std::set<std::string> found;
    ListTree(dir, "", param.run.outDir, &found);
    EXPECT_EQ(found, expected) << "a file that was not named was made";
  };
  CheckCase(tool, c);
  if (!exeDir.empty()) {
    RemoveTree(exeDir);
  }
}

INSTANTIATE_TEST_SUITE_P(, WineNames, testing::ValuesIn(NameCases()),
                         testing::PrintToStringParamName());

// The same runs on every kind of standard output, in the Polish locale. A console shows each name
// as typed, whatever the code pages hold: Wine draws it on the terminal in UTF-8, the bytes these
// names are written in here. A file, a pipe and NUL get the bytes of code page 1250, best fit
// included, exactly as they always did.
struct ScreenCase {
  NameCase console;  // its output and module as the console shows them
  Bytes ansiOutput;  // what a file or a pipe gets
  std::string ansiModule;
};

void PrintTo(const ScreenCase& c, std::ostream* out) {
  *out << c.console.run.name;
}

// Code page 1250's bytes of żółćęśąźń.
const Bytes PolishLettersIn1250 = "\xBF\xF3\xB3\xE6\xEA\x9C\xB9\x9F\xF1";

// A missing container's name whose message is 135 bytes: the 128-byte buffer is handed over in
// the middle of the name, after the first byte of its 54th letter, ń, at offset 127. On the
// console's 80 columns the line is 79 characters wide, one line.
std::string LetterCutName(const std::string& letters) {
  std::string name = "a";
  for (int i = 0; i < 6; ++i) {
    name += letters;
  }
  return name + ".uq";
}

std::vector<ScreenCase> ScreenCases() {
  std::vector<ScreenCase> cases;
  auto missing = [&cases](std::string name, const std::string& typed, const Bytes& ansi) {
    NameCase c = Missing(std::move(name), typed + " out", typed);
    c.locale = Cp1250;
    cases.push_back({c, FatalLine("nie znalazlem " + ansi), "ulmor.exe"});
  };
  missing("PolishName", "brak-zażółć.uq", "brak-za\xBF\xF3\xB3\xE6.uq");
  // Best fit turns μ into the micro sign of code page 1250 and the rest into question marks.
  missing("GreekName", "Ωμέγα.uq", "?\xB5???.uq");
  missing("CjkName", "日本.uq", "??.uq");
  missing("LetterCutByHandOver", LetterCutName("żółćęśąźń"), LetterCutName(PolishLettersIn1250));
  {
    ScreenCase c = {ReportNames("ModuleName", "rozpakuj-łódź.exe", "rozpakuj-łódź.exe"),
                    FoundLine(0) + ReportLines("Invalid filename."),
                    "rozpakuj-\xB3\xF3"
                    "d\x9F.exe"};
    c.console.locale = Cp1250;
    cases.push_back(c);
  }
  return cases;
}

// Each line of the view as the console leaves it: Wine draws a line anew from its first column,
// after a carriage return, when more of it comes after a hand-over in its middle.
Bytes LinesAsLeft(const Bytes& view) {
  Bytes lines;
  for (std::size_t at = 0; at < view.size();) {
    std::size_t end = view.find("\r\n", at);
    end = end == Bytes::npos ? view.size() : end;
    const Bytes line = view.substr(at, end - at);
    const std::size_t redrawn = line.rfind('\r');
    lines += redrawn == Bytes::npos ? line : line.substr(redrawn + 1);
    lines += view.substr(end, 2);
    at = end + 2;
  }
  return lines;
}

// The sizes of the hand-overs of these lines to a character device that is no console: each
// line at its end, and the 128-byte buffer whenever it fills.
std::vector<long> DeviceHandOvers(const Bytes& output) {
  std::vector<long> sizes;
  long held = 0;
  for (std::size_t at = 0; at < output.size(); ++at) {
    ++held;
    if (held == 128 || (at > 0 && output.compare(at - 1, 2, "\r\n") == 0)) {
      sizes.push_back(held);
      held = 0;
    }
  }
  return sizes;
}

enum class Screen { Console, File, Pipe, Nul };

class WineScreenNames : public testing::TestWithParam<ScreenCase> {
 protected:
  void SetUp() override { RequireAvailable(MakeLocale(Cp1250)); }

  static void Check(Screen screen) {
    const ScreenCase& param = GetParam();
    std::string exe = WindowsProgram();
    std::string exeDir;
    if (!param.console.exeName.empty()) {
      exeDir = MakeTempDir();
      exe = exeDir + "/" + param.console.exeName;
      WriteBytes(exe, ReadBytes(WindowsProgram()));
    }
    const std::string writes = MakeTempDir() + "/writes";
    Tool tool = RawLine({"--output-writes", writes, "--wide"}, exe);
    tool.env.push_back("LC_ALL=" + param.console.locale);
    tool.env.push_back("LOCPATH=" WINE_LOCALES);
    tool.module = param.ansiModule;
    E2ECase c = param.console.run;
    c.output = param.ansiOutput;
    RunSetUp setUp;
    switch (screen) {
      case Screen::Console:
        tool = OnConsole(tool);
        tool.consoleView = [](const Bytes& shown) { return LinesAsLeft(WithoutEscapes(shown)); };
        tool.module = param.console.module;
        // The lone line feed inside the report shows as a new line, as in the console cases.
        c.output = param.console.run.output;
        for (std::size_t at = 0; (at = c.output.find('\n', at)) != Bytes::npos; at += 2) {
          if (at == 0 || c.output[at - 1] != '\r') {
            c.output.insert(at, "\r");
          }
        }
        setUp.outputToTerminal = true;
        break;
      case Screen::File:
        break;
      case Screen::Pipe:
        // The terminal of a shell pipeline: the status is the tool's own.
        tool.launcher = {"/bin/bash", "-c", "set -o pipefail; \"$0\" \"$@\" | cat"};
        break;
      case Screen::Nul:
        // Nothing to read back but the writes, which are those of a file's bytes, line by line.
        setUp.outputPath = "/dev/null";
        c.output.clear();
        c.afterRun = [&param, &writes](const std::string&) {
          Bytes output = param.ansiOutput;
          const std::size_t module = output.find("{module}");
          if (module != Bytes::npos) {
            output.replace(module, 8, param.ansiModule);
          }
          const std::size_t address = output.find("{addr}");
          if (address != Bytes::npos) {
            output.replace(address, 6, "00000000");
          }
          EXPECT_EQ(WriteSizes(writes), DeviceHandOvers(output));
        };
        break;
    }
    CheckCase(tool, c, setUp);
    RemoveTree(writes.substr(0, writes.rfind('/')));
    if (!exeDir.empty()) {
      RemoveTree(exeDir);
    }
  }
};

TEST_P(WineScreenNames, OnConsoleAsTyped) {
  Check(Screen::Console);
}

TEST_P(WineScreenNames, ToFileInAnsi) {
  Check(Screen::File);
}

TEST_P(WineScreenNames, ToPipeInAnsi) {
  Check(Screen::Pipe);
}

TEST_P(WineScreenNames, ToNulInAnsi) {
  Check(Screen::Nul);
}

INSTANTIATE_TEST_SUITE_P(, WineScreenNames, testing::ValuesIn(ScreenCases()),
                         testing::PrintToStringParamName());

// The console written in pieces: the line of LetterCutByHandOver, whose first hand-over ends with
// the first byte of ń, meets a console that takes less than it is given, or refuses the write.
class WineConsoleCut : public testing::Test {
 protected:
  void SetUp() override { RequireAvailable(MakeLocale(Cp1250)); }

  // Runs that line on the console through the launcher with `options` too: the screen must show
  // `output`, and when `units` is not empty, the console writes must ask for so many units.
  static void Check(const std::vector<std::string>& options, const Bytes& output,
                    const std::vector<long>& units) {
    const std::string dir = MakeTempDir();
    std::vector<std::string> launcherOptions = {"--output-writes", dir + "/writes", "--wide"};
    launcherOptions.insert(launcherOptions.end(), options.begin(), options.end());
    Tool tool = OnConsole(RawLine(launcherOptions));
    tool.consoleView = [](const Bytes& shown) { return LinesAsLeft(WithoutEscapes(shown)); };
    tool.env.push_back("LC_ALL=" + Cp1250);
    tool.env.push_back("LOCPATH=" WINE_LOCALES);
    const std::string name = LetterCutName("żółćęśąźń");
    E2ECase c = Missing("LetterCutByHandOver", name + " out", name).run;
    c.output = output;
    // A failed write ends the run at once, with the report.
    c.pauses = output == FatalLine("nie znalazlem " + name);
    RunSetUp setUp;
    setUp.outputToTerminal = true;
    CheckCase(tool, c, setUp);
    if (!units.empty()) {
      EXPECT_EQ(WriteSizes(dir + "/writes"), units);
    }
    RemoveTree(dir);
  }
};

// The first hand-over is 74 units: the 21 characters before the letters and 53 letters, with the
// first byte of ń held back. The console takes the first 37, and the other 37 follow at once;
// then ń and the rest of the line, 7 units. The screen shows the whole line, once.
TEST_F(WineConsoleCut, ShortWriteIsFinished) {
  Check({"--short-console-write", "1"}, FatalLine("nie znalazlem " + LetterCutName("żółćęśąźń")),
        {74, 37, 7});
}

// The console refuses the first hand-over. The byte of ń held back from it belongs to text that
// never showed: the report starts clean, with no U+FFFD before it.
TEST_F(WineConsoleCut, RefusedWriteLeavesNoByteHeld) {
  Check({"--refuse-output-write", "1"},
        "Exception EInOutError in module {module} at {addr}.\r\nI/O error 29.\r\n", {});
}

}  // namespace
