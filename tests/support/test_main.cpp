// Test main shared by every test binary: a test after which host blocks are
// still live fails, so leaks show up at the test that made them.
#include <gtest/gtest.h>

#include "morvane/memory.h"

namespace {

class LeakCheck : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    morvane::FailNthAllocation(0);
    m_before = morvane::LiveBlocks();
  }
  void OnTestEnd(const ::testing::TestInfo& info) override {
    morvane::FailNthAllocation(0);
    int64_t after = morvane::LiveBlocks();
    if (after != m_before) {
      ADD_FAILURE_AT(info.file(), info.line())
          << "host blocks leaked by " << info.test_suite_name() << "." << info.name() << ": "
          << (after - m_before);
    }
  }
  int64_t m_before = 0;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new LeakCheck);
  return RUN_ALL_TESTS();
}
