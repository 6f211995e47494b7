#include "app/command_line.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

// A constant table, which a start of the program does not build: under an emulator every start
// pays for each line of code it runs, and each case starts the program anew.
struct SplitCase {
  const char* name;
  const char* line;
  // The elements, as many as the line has, at most three; the rest are null.
  std::array<const char*, 3> elements;
};

constexpr SplitCase SplitCases[] = {
    {"Empty", "", {}},
    {"OnlyProgram", "ulmor.exe", {"ulmor.exe"}},
    {"TwoPaths", "ulmor c.uq out", {"ulmor", "c.uq", "out"}},
    {"RunsOfSeparators", "ulmor \t c.uq\x01\x1f out \r\n", {"ulmor", "c.uq", "out"}},
    {"HighBytesAreOrdinary", "ulmor \x80\xff.uq", {"ulmor", "\x80\xff.uq"}},
    {"EmptyPairsBeforeAndBetween", "ulmor \"\" c.uq \"\"\"\" out", {"ulmor", "c.uq", "out"}},
    {"EmptyPairsAndSeparatorsMixed", "ulmor\"\" \"\"\t\"\"c.uq", {"ulmor", "c.uq"}},
    {"EmptyPairBeforeProgram", "\"\" ulmor c.uq", {"ulmor", "c.uq"}},
    {"EmptyPairAtEndIsNotCounted", "ulmor c.uq \"\"", {"ulmor", "c.uq"}},
    {"LoneQuoteAtEndIsNotCounted", "ulmor c.uq \"", {"ulmor", "c.uq"}},
    {"QuotedStretchKeepsBlanksAndTabs", "ulmor \"my dir\\a\tb\" x", {"ulmor", "my dir\\a\tb", "x"}},
    {"StretchInTheMiddle", "ulmor out\"put di\"r", {"ulmor", "output dir"}},
    {"UnclosedStretchRunsToEnd", "ulmor \"a b", {"ulmor", "a b"}},
    {"TabSplits", "ulmor a\tb", {"ulmor", "a", "b"}},
    {"TrailingBackslashKeptInQuotes", "ulmor c.uq \"out dir\\\"", {"ulmor", "c.uq", "out dir\\"}},
    {"BackslashBeforeQuoteIsOrdinary", "ulmor a\\\"b c\"", {"ulmor", "a\\b c"}},
    {"QuoteAfterEmptyPairOpensStretch", "ulmor \"\"\" b\"", {"ulmor", " b"}},
    {"EmptyPairInsideElementIsDropped", "ulmor a\"\"b", {"ulmor", "ab"}},
};

class Split : public testing::TestWithParam<SplitCase> {};

TEST_P(Split, Elements) {
  std::vector<std::string> elements;
  for (const char* element : GetParam().elements) {
    if (element != nullptr) {
      elements.emplace_back(element);
    }
  }
  EXPECT_EQ(SplitCommandLine(GetParam().line), elements);
}

INSTANTIATE_TEST_SUITE_P(, Split, testing::ValuesIn(SplitCases),
                         [](const testing::TestParamInfo<SplitCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
