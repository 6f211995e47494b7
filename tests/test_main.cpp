// The main of every test program. It reads tests/allowed_skips.txt, whose header gives the rule,
// and holds each test to it: a test that skips fails, naming itself, unless the list allows its
// skip in this build. A run in which every test that ran was skipped, as the list allows, and
// none passed or failed, exits with SkipStatus, which ctest takes for a skip (skip_policy.cmake).
//
// --allow_any_skip lets any skip stand, for a run that means to test a build of the tool that
// some tests cannot reach, such as a static program that no library can be preloaded into
// (scripts/release.sh). --allowed_skips=FILE reads FILE in place of the list, for the check that
// every reader of the list reads it alike (checks/skip_list.py).
#include <gtest/gtest.h>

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
  std::string test;  // as GoogleTest names it: Suite.Name
  std::string build;
  std::string reason;
};

// The builds an entry may name; see InBuild.
const char* const Builds[] = {"any", "emulator", "sanitizers", "debian13"};
// How the checks' names begin: a check takes only the build any or debian13 (the list's header
// says why).
const char* const CheckPrefix = "Checks.";

// Whether the machine is Debian 13, as /etc/os-release names it.
bool OnDebian13() {
  std::ifstream release("/etc/os-release");
  bool debian = false;
  bool thirteen = false;
  for (std::string line; std::getline(release, line);) {
    debian = debian || line == "ID=debian";
    thirteen = thirteen || line == "VERSION_ID=\"13\"";
  }
  return debian && thirteen;
}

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
  if (build == "debian13") {
    return OnDebian13();
  }
  if (build == "emulator") {
    // As the end-to-end harness chooses the emulator that runs the tool, else as this program is
    // run itself.
    const char* given = std::getenv("ULMOR_TEST_EMULATOR");
    return std::string(given != nullptr ? given : ULMOR_EMULATOR).find_first_not_of(' ') !=
           std::string::npos;
  }
  return false;
}

// The entries of the list. What is wrong with it, a line each, goes to `errors`.
std::vector<AllowedSkip> ReadAllowedSkips(const std::string& path,
                                          std::vector<std::string>* errors) {
  std::vector<AllowedSkip> entries;
  std::ifstream list(path);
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
                        "\", which is none of any, emulator, sanitizers and debian13");
    } else if (entry.test.rfind(CheckPrefix, 0) == 0 && entry.build != "any" &&
               entry.build != "debian13") {
      errors->push_back(at + "a check, with the build \"" + entry.build +
                        "\", where a check takes only any or debian13");
    }
    if (entry.reason.empty()) {
      errors->push_back(at + "gives no reason");
    }
    entries.push_back(entry);
  }
  return entries;
}

std::string allowedSkipsPath = ALLOWED_SKIPS;
std::vector<AllowedSkip> allowedSkips;

// Why the list allows `test` to skip in this build; empty when it does not.
std::string AllowedBecause(const std::string& test) {
  for (const AllowedSkip& entry : allowedSkips) {
    if (entry.test == test && InBuild(entry.build)) {
      return entry.reason;
    }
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
      ADD_FAILURE() << name << " was skipped, and " << allowedSkipsPath
                    << " does not allow it in this build";
    } else {
      std::cout << "Skipped as " << allowedSkipsPath << " allows: " << reason << '\n';
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  bool anySkip = false;
  const std::string pathFlag = "--allowed_skips=";
  for (int i = 1; i < argc; ++i) {
    anySkip = anySkip || std::strcmp(argv[i], "--allow_any_skip") == 0;
    if (std::strncmp(argv[i], pathFlag.c_str(), pathFlag.size()) == 0) {
      allowedSkipsPath = argv[i] + pathFlag.size();
    }
  }
  testing::UnitTest& unit = *testing::UnitTest::GetInstance();
  // Listing the tests, as ctest's discovery does, runs none.
  if (!GTEST_FLAG_GET(list_tests)) {
    std::vector<std::string> errors;
    allowedSkips = ReadAllowedSkips(allowedSkipsPath, &errors);
    for (const std::string& error : errors) {
      std::cerr << allowedSkipsPath << ": " << error << '\n';
    }
    if (!errors.empty()) {
      return 1;
    }
    if (!anySkip) {
      // Appended after the printer, so told of a test's end before it.
      unit.listeners().Append(new SkipPolicy);
    }
  }
  if (RUN_ALL_TESTS() != 0) {
    return 1;
  }
  if (unit.successful_test_count() == 0 && unit.skipped_test_count() > 0) {
    return SkipStatus;
  }
  return 0;
}
