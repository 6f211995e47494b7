// The native build on real file systems, each mounted for its case (filesystems.h).
#include <gtest/gtest.h>

#include "filesystems.h"
#include "native.h"

namespace {

TEST_P(OnFileSystem, Native) {
  Check(NativeTool());
}

INSTANTIATE_TEST_SUITE_P(Exfat, OnFileSystem, testing::ValuesIn(ExfatCases()),
                         testing::PrintToStringParamName());
INSTANTIATE_TEST_SUITE_P(Ext4, OnFileSystem, testing::ValuesIn(Ext4Cases()),
                         testing::PrintToStringParamName());
INSTANTIATE_TEST_SUITE_P(SameNumber, OnFileSystem, testing::ValuesIn(SameNumberCases()),
                         testing::PrintToStringParamName());
INSTANTIATE_TEST_SUITE_P(ChangedExfat, OnFileSystem, testing::ValuesIn(ChangedExfatCases()),
                         testing::PrintToStringParamName());
INSTANTIATE_TEST_SUITE_P(View, OnFileSystem, testing::ValuesIn(ViewCases()),
                         testing::PrintToStringParamName());

}  // namespace
