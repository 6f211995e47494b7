// Names beyond the ANSI code page on the Windows build, under Wine: started with a command line
// in UTF-16, as Explorer and PowerShell start a program, the tool reads and writes exactly the
// files named, and its messages show names in the ANSI code page as the system converts them.
//
// Wine takes the ANSI code page from the locale of the process: 1252 under C.UTF-8, 1250 under
// pl_PL.UTF-8. A decoy stands at every name that a best-fit conversion of the real one would give:
// a container with other members, or a folder with a file of its own. A run that reached one
// would print other lines, or change it.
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
  std::string exe = ULMOR_EXE;
  std::string exeDir;
  if (!param.exeName.empty()) {
    exeDir = MakeTempDir();
    exe = exeDir + "/" + param.exeName;
    WriteBytes(exe, ReadBytes(ULMOR_EXE));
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
      EXPECT_EQ(ReadBytes(dir + "/" + path), bytes) << "the decoy " << path << " changed";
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
                         [](const testing::TestParamInfo<NameCase>& info) {
                           return info.param.run.name;
                         });

}  // namespace
