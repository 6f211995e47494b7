// Files and directories that the system refuses to a user without privileges, on the native
// build. Root passes every permission check, so as root the tool runs as nobody for these cases,
// from copies that nobody can reach wherever the build tree is.
#include <gtest/gtest.h>

#include "native.h"
#include "unprivileged.h"

namespace {

class Permission : public testing::TestWithParam<E2ECase> {
 protected:
  void SetUp() override {
    // The tool, and the sleep probe it loads, where it can load one: a static program cannot.
    tool_ = NativeTool();
    static const std::vector<std::string> staged =
        StagedCopies(tool_.probed ? std::vector<std::string>{tool_.command.at(0), tool_.sleepProbe}
                                  : std::vector<std::string>{tool_.command.at(0)});
    static const RunUser user = UnprivilegedUser(staged);
    tool_.command = {staged.at(0)};
    if (tool_.probed) {
      tool_.sleepProbe = staged.at(1);
    }
    user_ = user;
    RequireRunUser(user_);
  }
  Tool tool_;
  RunUser user_;
};

TEST_P(Permission, Native) {
  CheckCase(RunAs(tool_, user_), OwnedBy(GetParam(), user_));
}

INSTANTIATE_TEST_SUITE_P(, Permission, testing::ValuesIn(PermissionCases()),
                         testing::PrintToStringParamName());

}  // namespace
