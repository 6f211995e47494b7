// The end-to-end cases that hold alike on every platform the tool is built for.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "compare.h"
#include "harness.h"

// Expected standard output pieces.
inline const std::string UsageLine = "skladnia: ulmor <uq_file> <out_dir>\r\n";
std::string FoundLine(int index);
// The progress lines of these members, in this order.
std::string FoundLines(const std::vector<int>& indices);
std::string FatalLine(const std::string& text);
std::string ReportLines(const std::string& message);
// The eight digits of the I/O failure report in `output`, of the tool whose module is `module`;
// empty, with a test failure, when there is no report.
std::string ReportAddressIn(const Bytes& output, const std::string& module);
inline const std::string EndOfFileLine = "Blad: nieoczekiwany koniec pliku.\r\n";

struct E2ECase {
  std::string name;
  // Makes the container written as `containerName` (none when `writeContainer` is false); `rows`
  // are those its header was made from, which tell what each member file must hold. Made only when
  // the case runs, as some containers are large.
  std::function<Bytes()> container;
  std::map<int, Row> rows;
  bool writeContainer = true;
  // Further set-up in the working directory, before the run.
  std::function<void(const std::string& dir)> setUp;
  // Runs right after the tool, before the files are checked: checks of the case's own, or modes
  // put back so that the test can read what the tool was refused.
  std::function<void(const std::string& dir)> afterRun;
  std::vector<std::string> args = {"c.uq", "out"};
  // Where the container is written and where its members are looked for, relative to the
  // working directory and with "/" between names; `args` must name them.
  std::string containerName = "c.uq";
  std::string outDir = "out";
  std::string output;  // see OutputMatches
  int status = 0;
  bool pauses = true;  // a 1000 ms pause before the end
  // The member files `outDir` must hold afterwards, each with the bytes its row covers; nothing
  // else may be there but `kept`. With `outDirMade` false, `outDir` must not exist.
  std::vector<int> written;
  std::vector<std::string> kept;
  // Member files cut short by a failure: each holds only the first so many bytes of its row.
  std::map<int, std::size_t> cut;
  bool outDirMade = true;
  // Why the case cannot run where it is run, asked as it starts; empty when it can.
  std::function<std::string()> unavailable;
};

// Members 0 to count - 1, one sector each, in sectors 1 to count of a container that holds
// `dataSectors` sectors of data: each is reported and written whole.
E2ECase OneSectorMembers(std::string name, int count, std::uint32_t dataSectors);

std::vector<E2ECase> SharedCases();
// The shared case of that name, as CaseNamed finds it. The name is a view, as in CaseNamed, so that
// a literal makes no temporary string that a reference to the case would seem to depend on.
const E2ECase& SharedCase(std::string_view name);

// The guard's tells: files at member 0's path that begin with the container's first sector but
// differ from it in size, or in last write by one tick or by whole seconds, each replaced as any
// other file; and those that match it in all three, refused as the container: its very last
// write, and that write as views that keep whole seconds or two seconds show it. `tick` is the
// unit of a last write on the platform, in nanoseconds: 1 on Linux, 100 on Windows. They run in
// the tests' temporary directory, which keeps a last write to the tick; exFAT's coarse times
// could not show one.
std::vector<E2ECase> LookalikeCases(long tick);

// A copy of the container as the run opens it, at member 0's path. Before member 0 another
// program appends a zero byte to the container (natively RunSetUp::whileFirstWriteWaits, under
// Wine the launcher's --grow), which then, compared as it is now, matches the copy no more: the
// copy is replaced. Compared as it was at the open, it would be refused.
E2ECase GrowingContainer();

// A run whose `failingWrite`-th hand-over of standard output, counted from 1, fails: the buffer
// of 128 bytes is handed over whenever it fills, so the lines decide where that happens.
// `expected.output` holds what reached standard output before that hand-over; without a pause,
// the I/O failure report came next, which each platform's failure may or may not let through.
struct HandOverCase {
  E2ECase expected;
  int failingWrite;
};

std::vector<HandOverCase> HandOverCases();

// Names the case in test reports, instead of a dump of its bytes. Each table of cases names its
// tests so too, by testing::PrintToStringParamName(), which prints the case with PrintTo: every
// kind of case has a PrintTo that prints its name.
void PrintTo(const E2ECase& c, std::ostream* out);
inline void PrintTo(const HandOverCase& c, std::ostream* out) {
  PrintTo(c.expected, out);
}

// The case of `cases` that is named `name`, as its PrintTo names it. A case missing from its
// table, as after a rename, throws, which fails the test that looked it up and names the case:
// no test passes having checked nothing.
template <typename Case>
const Case& CaseNamed(const std::vector<Case>& cases, std::string_view name) {
  for (const Case& c : cases) {
    std::ostringstream printed;
    PrintTo(c, &printed);
    if (printed.str() == name) {
      return c;
    }
  }
  throw std::invalid_argument("no case named " + std::string(name) + " in its table");
}
// The case found would not outlive the table.
template <typename Case>
const Case& CaseNamed(std::vector<Case>&& cases, std::string_view name) = delete;

// Called from a test's set-up: when `unavailable` says why the test cannot run, says so and skips
// the test, which the test main then holds to tests/allowed_skips.txt.
void RequireAvailable(const std::string& unavailable);

// Runs one case in a fresh directory and checks output, status, pauses and files: the member
// files, and the container unchanged, byte for byte.
void CheckCase(const Tool& tool, const E2ECase& c, const RunSetUp& setUp = {});
// The same in `dir`, which the caller makes and removes, such as a file system mounted for the
// case.
void CheckCaseIn(const Tool& tool, const E2ECase& c, const std::string& dir,
                 const RunSetUp& setUp = {});
