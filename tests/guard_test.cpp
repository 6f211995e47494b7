#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "io/guarded_file.h"

namespace {

// A regular file of 1,024 bytes on volume 7, last written at `seconds` and `nanoseconds`.
OsFileId Written(std::int64_t seconds, std::uint32_t nanoseconds) {
  return {7, {42, 0}, true, 1024, seconds, nanoseconds};
}

TEST(IsSameFile, NumbersProveOneFileOnlyWhenTheyCan) {
  const OsFileId file = Written(0, 0);
  OsFileId otherVolume = file;
  otherVolume.volume = 8;
  OsFileId otherIndex = file;
  otherIndex.index[0] = 43;
  OsFileId highHalf = file;  // an index of ReFS, all in the high half
  highHalf.index[0] = 0;
  highHalf.index[1] = 42;
  OsFileId noSerial = file;
  noSerial.volume = 0;
  OsFileId indexZero = file;  // as some drives give every file
  indexZero.index[0] = 0;
  EXPECT_TRUE(IsSameFile(file, file));
  EXPECT_TRUE(IsSameFile(highHalf, highHalf));
  EXPECT_FALSE(IsSameFile(file, otherVolume));
  EXPECT_FALSE(IsSameFile(file, otherIndex));
  EXPECT_FALSE(IsSameFile(file, highHalf));
  EXPECT_FALSE(IsSameFile(noSerial, noSerial));
  EXPECT_FALSE(IsSameFile(indexZero, indexZero));
}

TEST(IsSameSizeAndWrite, RegularFilesOfOneSizeAndLastWrite) {
  const OsFileId file = Written(1700000001, 123456789);
  OsFileId larger = file;
  larger.size = 1025;
  OsFileId fifo = file;
  fifo.regular = false;
  EXPECT_TRUE(IsSameSizeAndWrite(file, file));
  EXPECT_FALSE(IsSameSizeAndWrite(file, larger));
  EXPECT_FALSE(IsSameSizeAndWrite(fifo, fifo));
  EXPECT_FALSE(IsSameSizeAndWrite(file, Written(1700000001, 123456790)));
}

// A last write as one view keeps it, beside the same write as another does: odd and even seconds
// differ, as a whole even second may be kept in two seconds.
TEST(IsSameLastWrite, AtThePrecisionOfTheCoarserSide) {
  constexpr std::int64_t odd = 1700000001;
  constexpr std::int64_t even = 1700000000;
  const struct {
    const char* what;
    OsFileId one;
    OsFileId other;
    bool same;
  } rows[] = {
      {"the same nanosecond", Written(odd, 123456789), Written(odd, 123456789), true},
      {"a nanosecond apart", Written(odd, 123456789), Written(odd, 123456790), false},
      {"the same tick of 100 ns", Written(odd, 123456700), Written(odd, 123456700), true},
      {"a tick of 100 ns apart", Written(odd, 123456700), Written(odd, 123456800), false},
      {"cut to 100 ns, as SMB keeps it", Written(odd, 123456789), Written(odd, 123456700), true},
      {"cut to whole seconds, as sshfs keeps it", Written(odd, 999999999), Written(odd, 0), true},
      {"a whole second before a fine one", Written(odd, 0), Written(odd + 1, 5), false},
      {"a whole second after a fine one", Written(odd, 999999999), Written(odd + 2, 0), false},
      {"cut to two seconds, as FAT keeps it", Written(odd, 999999999), Written(even, 0), true},
      {"raised to two seconds", Written(odd, 1), Written(even + 2, 0), true},
      {"a whole odd second in two seconds", Written(odd, 0), Written(even, 0), true},
      {"two seconds and a nanosecond", Written(even, 0), Written(even + 2, 1), false},
      {"two whole seconds apart", Written(odd, 0), Written(odd + 2, 0), false},
      {"as far apart as can be", Written(std::numeric_limits<std::int64_t>::min(), 0),
       Written(std::numeric_limits<std::int64_t>::max(), 0), false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(IsSameLastWrite(row.one, row.other), row.same) << row.what;
    EXPECT_EQ(IsSameLastWrite(row.other, row.one), row.same) << row.what << ", the other way";
  }
}

}  // namespace
