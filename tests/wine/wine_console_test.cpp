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

INSTANTIATE_TEST_SUITE_P(, WineConsole, testing::ValuesIn(ConsoleCases("\r\n")), ConsoleCaseName);

// Started by Wine itself, with no launcher in between, ulmor.exe has the console of its own.
TEST(WineConsoleDirect, ReportOnTheConsole) {
  for (const ConsoleCase& c : ConsoleCases("\r\n")) {
    if (c.expected.name == "ReportOnTheConsole") {
      CheckConsoleCase(OnConsole(Direct()), c);
    }
  }
}

}  // namespace
