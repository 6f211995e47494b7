// Standard output on a terminal, under Wine: Wine gives a program a console when its standard
// output is a terminal, and the console's handles are character devices, so every line must go
// out as soon as it ends. The launcher shares its console with ulmor.exe and marks the pause
// there.
#include <gtest/gtest.h>

#include "console.h"
#include "wine_tool.h"

namespace {

// A console keeps a screen, not a stream of bytes, and Wine writes that screen to the terminal.
// With the console's processed output, as on Windows, a line feed starts a new line at its first
// column, so the lone LF inside the report shows as CR LF on the terminal, exactly like the CR LF
// that ends each line: the terminal cannot tell them apart. The bytes themselves are compared in
// the file and pipe cases, and natively on the terminal.
class WineConsole : public testing::TestWithParam<ConsoleCase> {};

TEST_P(WineConsole, Launched) {
  CheckConsoleCase(OnConsole(Launched()), GetParam());
}

INSTANTIATE_TEST_SUITE_P(, WineConsole, testing::ValuesIn(ConsoleCases("\r\n")),
                         testing::PrintToStringParamName());

// Started by Wine itself, with no launcher in between, ulmor.exe has the console of its own.
TEST(WineConsoleDirect, ReportOnTheConsole) {
  const std::vector<ConsoleCase> cases = ConsoleCases("\r\n");
  CheckConsoleCase(OnConsole(Direct()), CaseNamed(cases, "ReportOnTheConsole"));
}

// A console is written with WriteConsoleW, which the launcher watches as it watches WriteFile.
// Two members: the second progress line is the second write.
E2ECase SecondLineFails(std::string name) {
  E2ECase c;
  c.name = std::move(name);
  c.rows = {{0, {1, 1}}, {3, {2, 1}}};
  c.container = [rows = c.rows] { return MakeContainer(rows, 2); };
  c.written = {0};
  c.status = 1;
  c.pauses = false;
  return c;
}

Tool WatchedOnConsole(const std::vector<std::string>& launcherOptions) {
  Tool tool = OnConsole(RawLine(launcherOptions));
  tool.arguments = Launched().arguments;
  return tool;
}

// A console write that fails is a failed operation: the report follows at once, with the code
// that the system gave, here ERROR_WRITE_FAULT, and the run ends with status 1 and no pause.
TEST(WineConsoleWrite, RefusedWriteIsReported) {
  E2ECase c = SecondLineFails("RefusedWriteIsReported");
  c.output =
      FoundLine(0) + "Exception EInOutError in module {module} at {addr}.\r\nI/O error 29.\r\n";
  RunSetUp setUp;
  setUp.outputToTerminal = true;
  CheckCase(WatchedOnConsole({"--refuse-output-write", "2"}), c, setUp);
}

// A console write that succeeds with no unit written is a short transfer, which standard output
// never counts as a failure: the rest of that hand-over is not offered again, which a console
// that keeps taking nothing would answer in the same way for ever, and the run goes on. Here the
// first line is lost, the second shows, and the run ends as normal.
TEST(WineConsoleWrite, WriteOfNothingIsNotRepeated) {
  E2ECase c;
  c.name = "WriteOfNothingIsNotRepeated";
  c.rows = {{0, {1, 1}}, {3, {2, 1}}};
  c.container = [rows = c.rows] { return MakeContainer(rows, 2); };
  c.written = {0, 3};
  c.output = FoundLine(3);
  const std::string dir = MakeTempDir();
  RunSetUp setUp;
  setUp.outputToTerminal = true;
  CheckCase(WatchedOnConsole({"--output-writes", dir + "/writes", "--empty-console-write", "1"}), c,
            setUp);
  const long units = static_cast<long>(FoundLine(0).size());
  EXPECT_EQ(WriteSizes(dir + "/writes"), (std::vector<long>{units, units}));
  RemoveTree(dir);
}

// With the console's handle gone from the program, the report cannot be shown either; the status
// still tells the failure.
TEST(WineConsoleWrite, ClosedConsoleEndsTheRun) {
  E2ECase c = SecondLineFails("ClosedConsoleEndsTheRun");
  c.output = FoundLine(0);
  RunSetUp setUp;
  setUp.outputToTerminal = true;
  CheckCase(WatchedOnConsole({"--fail-output-write", "2"}), c, setUp);
}

}  // namespace
