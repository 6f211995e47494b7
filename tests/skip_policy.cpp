// The main of every test program. Under CI (CI=true) a green run must mean that every test ran:
// a test that skips fails instead, naming itself, unless tests/allowed_skips.txt allows its skip
// in this build. Elsewhere a skip stays a skip, which GoogleTest and ctest name at the end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

// A test name against a pattern of the list, in which "*" matches any run of characters.
bool Matches(const char* pattern, const char* name) {
  if (*pattern == '*') {
    return Matches(pattern + 1, name) || (*name != '\0' && Matches(pattern, name + 1));
  }
  if (*pattern == '\0') {
    return *name == '\0';
  }
  return *pattern == *name && Matches(pattern + 1, name + 1);
}

// Whether this program belongs to the build that the list names `build`.
bool InBuild(const std::string& build) {
  if (build == "any") {
    return true;
  }
  if (build == "sanitizers") {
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

// Why the list allows `test` to skip in this build; empty when it does not.
std::string AllowedBecause(const std::string& test) {
  std::ifstream list(ALLOWED_SKIPS);
  for (std::string line; std::getline(list, line);) {
    std::istringstream fields(line);
    std::string pattern;
    std::string build;
    std::string reason;
    if (!(fields >> pattern >> build) || pattern[0] == '#' ||
        !Matches(pattern.c_str(), test.c_str()) || !InBuild(build)) {
      continue;
    }
    std::getline(fields >> std::ws, reason);
    return reason.empty() ? "(no reason given)" : reason;
  }
  return {};
}

class SkipPolicy : public testing::EmptyTestEventListener {
  // Called before the printer's own report of the test, which then shows the failure.
  void OnTestEnd(const testing::TestInfo& test) override {
    if (!test.result()->Skipped()) {
      return;
    }
    const std::string name = std::string(test.test_suite_name()) + "." + test.name();
    const std::string reason = AllowedBecause(name);
    if (reason.empty()) {
      ADD_FAILURE() << name << " was skipped under CI (CI=true), where every test must run, and "
                    << ALLOWED_SKIPS << " does not allow it in this build";
    } else {
      std::cout << "Skipped under CI as " << ALLOWED_SKIPS << " allows: " << reason << '\n';
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const char* ci = std::getenv("CI");
  if (ci != nullptr && std::strcmp(ci, "true") == 0) {
    // Appended after the printer, so told of a test's end before it.
    testing::UnitTest::GetInstance()->listeners().Append(new SkipPolicy);
  }
  return RUN_ALL_TESTS();
}
