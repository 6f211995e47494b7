// The main of every test program. A run in which every test that ran was skipped, and none
// passed or failed, exits with SkipStatus, which ctest takes for a skip (skip_policy.cmake): a
// test skips by its exit status alone, so one that fails is a failure, whatever it printed.
//
// Under CI (CI=true) a green run must mean that every test ran: a test that skips fails instead,
// naming itself, unless tests/allowed_skips.txt allows its skip in this build. So does a disabled
// test (DISABLED_), which never runs there, even when asked to; one that the list allows counts
// as skipped. Elsewhere a skip stays a skip, and a disabled test stays out of the run, which
// GoogleTest and ctest name at the end; scripts/test.sh then judges them by the same list, and
// ends with a non-zero status when it does not allow one.
//
// The list names exact tests, each with its build and its reason; one that is not so fails every
// run, before any test, naming the line.
//
// With ULMOR_TEST_RESULTS naming a file, and standard output going to a file, the run also
// writes there how each test ended, so that one run of every test can answer for each of them
// (one_run.sh): a line "STATUS START END NAME" a test, STATUS the exit status that a run of that
// test alone would have had (0, 1, or SkipStatus) and START and END the bytes of standard output
// that it printed; then a line "end" once every test has been told of.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int SkipStatus = 77;

struct AllowedSkip {
  std::string test;  // as GoogleTest names it: Suite.Name, with its DISABLED_ if it has one
  std::string build;
  std::string reason;
};

// The builds an entry may name; see InBuild.
const char* const Builds[] = {"any", "emulator", "sanitizers"};

// Whether this program belongs to the build that the list names `build`.
bool InBuild(const std::string& build) {
  if (build == "any") {
    return true;
  }
  if (build == "sanitizers") {
    // As the end-to-end harness tells a tool built with them, else as this program was built.
    if (const char* given = std::getenv("ULMOR_TEST_SANITIZED")) {
      return std::string(given) == "1";
    }
#ifdef ULMOR_SANITIZED
    return true;
#else
    return false;
#endif
  }
  if (build == "emulator") {
    // As the end-to-end harness chooses the emulator that runs the tool.
    const char* given = std::getenv("ULMOR_TEST_EMULATOR");
    return std::string(given != nullptr ? given : ULMOR_EMULATOR).find_first_not_of(' ') !=
           std::string::npos;
  }
  return false;
}

// The entries of the list. What is wrong with it, a line each, goes to `errors`.
std::vector<AllowedSkip> ReadAllowedSkips(std::vector<std::string>* errors) {
  std::vector<AllowedSkip> entries;
  std::ifstream list(ALLOWED_SKIPS);
  if (!list) {
    errors->push_back("cannot be read");
  }
  int number = 0;
  for (std::string line; std::getline(list, line);) {
    ++number;
    std::istringstream fields(line);
    AllowedSkip entry;
    if (!(fields >> entry.test) || entry.test[0] == '#') {
      continue;
    }
    fields >> entry.build;
    std::getline(fields >> std::ws, entry.reason);
    const std::string at = "line " + std::to_string(number) + ", " + entry.test + ": ";
    if (entry.test.find_first_of("*?") != std::string::npos) {
      errors->push_back(at + "a pattern, where the list takes only exact test names");
    }
    bool known = false;
    for (const char* build : Builds) {
      known = known || entry.build == build;
    }
    if (!known) {
      errors->push_back(at + "names the build \"" + entry.build +
                        "\", which is none of any, emulator and sanitizers");
    }
    if (entry.reason.empty()) {
      errors->push_back(at + "gives no reason");
    }
    entries.push_back(entry);
  }
  return entries;
}

std::vector<AllowedSkip> allowedSkips;

// Why the list allows `test` not to run in this build; empty when it does not.
std::string AllowedBecause(const std::string& test) {
  for (const AllowedSkip& entry : allowedSkips) {
    if (entry.test == test && InBuild(entry.build)) {
      return entry.reason;
    }
  }
  return {};
}

std::string FullName(const testing::TestInfo& test) {
  return std::string(test.test_suite_name()) + "." + test.name();
}

// As GoogleTest tells a disabled test: its suite's or its own name, or a part of either after a
// "/", begins with DISABLED_.
bool IsDisabled(const std::string& name) {
  return name.rfind("DISABLED_", 0) == 0 || name.find("/DISABLED_") != std::string::npos;
}

// Where standard output stands, with what is buffered written out: the test's output starts or
// ends there.
long OutputOffset() {
  std::cout.flush();
  std::fflush(stdout);
  return std::ftell(stdout);
}

// The file of ULMOR_TEST_RESULTS, open for the whole run; null when the run writes none.
std::FILE* resultsFile = nullptr;

void WriteResult(int status, long start, const std::string& name) {
  if (resultsFile != nullptr) {
    std::fprintf(resultsFile, "%d %ld %ld %s\n", status, start, OutputOffset(), name.c_str());
    std::fflush(resultsFile);
  }
}

// Writes each test's result as it ends. Told of the end after SkipPolicy, which may fail a
// skipped test there, and before the printer's closing line.
class ResultWriter : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override { start_ = OutputOffset(); }
  void OnTestEnd(const testing::TestInfo& test) override {
    const testing::TestResult& result = *test.result();
    WriteResult(result.Failed() ? 1 : result.Skipped() ? SkipStatus : 0, start_, FullName(test));
  }
  long start_ = 0;
};

class SkipPolicy : public testing::EmptyTestEventListener {
  // Called before the printer's own report of the test, which then shows the failure.
  void OnTestEnd(const testing::TestInfo& test) override {
    if (!test.result()->Skipped()) {
      return;
    }
    const std::string name = FullName(test);
    const std::string reason = AllowedBecause(name);
    if (reason.empty()) {
      ADD_FAILURE() << name << " was skipped under CI (CI=true), where every test must run, and "
                    << ALLOWED_SKIPS << " does not allow it in this build";
    } else {
      std::cout << "Skipped under CI as " << ALLOWED_SKIPS << " allows: " << reason << '\n';
    }
  }
};

// Under CI, the disabled tests that the filter chose, none of which ran: each fails the run
// unless the list allows it. Returns how many the list allows, or -1 when any fails.
int JudgeDisabledTests() {
  const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
  int allowed = 0;
  bool failed = false;
  for (int i = 0; i < unit.total_test_suite_count(); ++i) {
    const testing::TestSuite& suite = *unit.GetTestSuite(i);
    for (int j = 0; j < suite.total_test_count(); ++j) {
      const testing::TestInfo& test = *suite.GetTestInfo(j);
      if (!test.is_reportable() || !(IsDisabled(suite.name()) || IsDisabled(test.name()))) {
        continue;
      }
      const std::string name = FullName(test);
      const std::string reason = AllowedBecause(name);
      const long start = OutputOffset();
      if (reason.empty()) {
        std::cout << "[  FAILED  ] " << name << " is disabled, and under CI (CI=true) every "
                  << "test must run: " << ALLOWED_SKIPS << " does not allow it in this build\n";
        failed = true;
        WriteResult(1, start, name);
      } else {
        std::cout << "[ DISABLED ] " << name << ", not run under CI as " << ALLOWED_SKIPS
                  << " allows: " << reason << '\n';
        WriteResult(SkipStatus, start, name);
        ++allowed;
      }
    }
  }
  return failed ? -1 : allowed;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest& unit = *testing::UnitTest::GetInstance();
  const char* ci = std::getenv("CI");
  const bool underCi = ci != nullptr && std::strcmp(ci, "true") == 0;
  // Listing the tests (as ctest's discovery does, at build time) runs none.
  if (!GTEST_FLAG_GET(list_tests)) {
    std::vector<std::string> errors;
    allowedSkips = ReadAllowedSkips(&errors);
    for (const std::string& error : errors) {
      std::cerr << ALLOWED_SKIPS << ": " << error << '\n';
    }
    if (!errors.empty()) {
      return 1;
    }
  }
  const char* resultsPath = std::getenv("ULMOR_TEST_RESULTS");
  if (resultsPath != nullptr && !GTEST_FLAG_GET(list_tests)) {
    resultsFile = std::fopen(resultsPath, "w");
    if (resultsFile == nullptr || OutputOffset() < 0) {
      std::cerr << resultsPath << ": cannot be written, or standard output is not a file\n";
      return 1;
    }
    unit.listeners().Append(new ResultWriter);
  }
  if (underCi) {
    GTEST_FLAG_SET(also_run_disabled_tests, false);
    // Appended after the printer and the result writer, so told of a test's end before them.
    unit.listeners().Append(new SkipPolicy);
  }
  const int status = RUN_ALL_TESTS();
  const int allowedDisabled = underCi && !GTEST_FLAG_GET(list_tests) ? JudgeDisabledTests() : 0;
  if (resultsFile != nullptr) {
    std::fputs("end\n", resultsFile);
    std::fclose(resultsFile);
  }
  if (status != 0 || allowedDisabled < 0) {
    return 1;
  }
  if (unit.successful_test_count() == 0 && unit.skipped_test_count() + allowedDisabled > 0) {
    return SkipStatus;
  }
  return 0;
}
