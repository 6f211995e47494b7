// ulmor.exe on real file systems, each mounted for its case (filesystems.h). Wine takes a file's
// index from its inode number, so on exFAT through FUSE each spelling of a name has its own. The
// index then cannot tell that 000.BIN is the container: only the guard's look at its size, last
// write and first sector keeps it whole.
#include <gtest/gtest.h>

#include "filesystems.h"
#include "wine_tool.h"

namespace {

TEST_P(OnFileSystem, Launched) {
  Check(Launched());
}

INSTANTIATE_TEST_SUITE_P(WineExfat, OnFileSystem, testing::ValuesIn(ExfatCases()),
                         testing::PrintToStringParamName());
// Wine reports no serial number for these volumes, and takes the file index from the inode: a
// file on the other volume has the container's index, and is replaced all the same.
INSTANTIATE_TEST_SUITE_P(WineSameNumber, OnFileSystem, testing::ValuesIn(SameNumberCases()),
                         testing::PrintToStringParamName());
// The view has a serial number and file indexes of its own, and keeps last writes in whole
// seconds: the container there is known by its size, its last write and its first sector.
INSTANTIATE_TEST_SUITE_P(WineView, OnFileSystem, testing::ValuesIn(ViewCases()),
                         testing::PrintToStringParamName());

}  // namespace
