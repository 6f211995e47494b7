// The one comparison of bytes for every suite: member files, the container, standard output. A
// failure says what was compared and both sizes, then where the first byte differs, with a few
// bytes of each side around it. It never prints either side whole, and never diffs them:
// GoogleTest's EXPECT_EQ does both, and the memory of its diff grows with the product of the two
// sides' line counts, tens of gigabytes for two members of 32 MiB.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "harness.h"

// Whether `actual` holds exactly the bytes of `expected`. `name` says what was compared, such as
// a member's file name; the message begins with it.
testing::AssertionResult SameBytes(const std::string& name, const Bytes& actual,
                                   const Bytes& expected);

// Whether each file that `expected` names, relative to `dir`, holds exactly its bytes. The message
// is that of SameBytes for the first that differs, then how many differ, so that a fault that
// spoils every member still fails in a few lines.
testing::AssertionResult SameFiles(const std::string& dir,
                                   const std::map<std::string, Bytes>& expected);

// Whether standard output `actual` matches `expected`, where "{module}" stands for the tool's
// module name and "{addr}" for eight upper-case hexadecimal digits. The message is that of
// SameBytes, against `expected` with its stand-ins filled in from `actual` where they match.
testing::AssertionResult OutputMatches(const std::string& expected, const std::string& module,
                                       const Bytes& actual);
