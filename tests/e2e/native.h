// The tool under test (TestedProgram), as the tests built for its machine run it: directly, or
// under an emulator.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cases.h"
#include "harness.h"

inline Tool NativeTool() {
  static const std::string program = TestedProgram();
  static const std::string noPreload = NoPreload(program);
  Tool tool;
  tool.emulator = TestedEmulator();
  tool.command = {program};
  tool.noPreload = noPreload;
  // The report names the program by its file name.
  tool.module = program.substr(program.rfind('/') + 1);
  // Without the sleep probe, which a static program cannot load, each pause is timed: it must
  // last at least its second.
  tool.probed = noPreload.empty();
  if (tool.probed && tool.sleepProbe.empty()) {
    throw std::runtime_error(
        "ULMOR_TEST_SLEEP_PROBE is not set: ctest sets it to the sleep probe of the tool's build");
  }
  tool.quietStderr = true;
  return tool;
}

// A case whose run starts under conditions that only the native harness can make.
struct NativeCase {
  E2ECase expected;
  RunSetUp setUp;
  // Why a build with sanitizers cannot run the case, when it cannot.
  std::string notSanitized;
};

inline void CheckNativeCase(const NativeCase& c) {
  if (Sanitized() && !c.notSanitized.empty()) {
    GTEST_SKIP() << c.notSanitized;
  }
  CheckCase(NativeTool(), c.expected, c.setUp);
}

inline void PrintTo(const NativeCase& c, std::ostream* out) {
  *out << c.expected.name;
}

// Cases that need no set-up of the native harness's own.
inline std::vector<NativeCase> Plain(const std::vector<E2ECase>& cases) {
  std::vector<NativeCase> plain;
  for (const E2ECase& c : cases) {
    plain.push_back({c, {}, ""});
  }
  return plain;
}

// Every table of native cases that are only run and checked is an instantiation of this one
// fixture, named after its table: FailedOperation/RunCase.Native/CloseMemberAtEndOfFile. Its one
// test is in native_test.cpp.
class RunCase : public testing::TestWithParam<NativeCase> {};
