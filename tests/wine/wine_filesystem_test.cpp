// ulmor.exe on real file systems, each mounted for its case (filesystems.h). Wine takes a file's
// index from its inode number, so on exFAT through FUSE each spelling of a name has its own.
#include <gtest/gtest.h>

#include "filesystems.h"
#include "wine_tool.h"

namespace {

TEST_P(OnFileSystem, Launched) {
  Check(Launched());
}

INSTANTIATE_TEST_SUITE_P(WineExfat, OnFileSystem, testing::ValuesIn(ExfatCases()),
                         testing::PrintToStringParamName());
// Wine reports no serial number for these volumes, and takes the file index from the inode.
INSTANTIATE_TEST_SUITE_P(WineSameNumber, OnFileSystem, testing::ValuesIn(SameNumberCases()),
                         testing::PrintToStringParamName());

}  // namespace
