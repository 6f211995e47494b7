// The suites' one comparison of bytes (compare.h): what a failure says.
#include <gtest/gtest.h>

#include "compare.h"
#include "harness.h"

namespace {

TEST(SameBytes, SizesThenTheFirstDifference) {
  EXPECT_TRUE(SameBytes("000.bin", "same", "same"));

  // Where one side ends, the window says so.
  const testing::AssertionResult shorter = SameBytes("001.bin", "abc", "abcd");
  EXPECT_FALSE(shorter);
  EXPECT_STREQ(shorter.message(),
               "001.bin: 3 bytes, expected 4; the first difference is at byte 3 (0x3)\n"
               "  actual   from 0x0: 61 62 63 [end] |abc|\n"
               "  expected from 0x0: 61 62 63 [64] |abcd|");

  // A megabyte each, one byte apart: a window around that byte, and nothing more of either.
  const Bytes expected(1 << 20, 'x');
  Bytes actual = expected;
  actual[1000] = '\x01';
  const testing::AssertionResult differing = SameBytes("002.bin", actual, expected);
  EXPECT_FALSE(differing);
  EXPECT_STREQ(differing.message(),
               "002.bin: 1048576 bytes, expected 1048576; the first difference is at byte 1000 "
               "(0x3e8)\n"
               "  actual   from 0x3e0: 78 78 78 78 78 78 78 78 [01] 78 78 78 78 78 78 78 "
               "|xxxxxxxx.xxxxxxx|\n"
               "  expected from 0x3e0: 78 78 78 78 78 78 78 78 [78] 78 78 78 78 78 78 78 "
               "|xxxxxxxxxxxxxxxx|");
}

}  // namespace
