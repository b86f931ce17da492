// Destruction-callback ids are drawn from one counter of the process, whose first id is 1. A
// program of its own, so that no other test registers before.
#include <Zy/ZyHinge>
#include <gtest/gtest.h>

namespace {

TEST(ZyConstraintCallbackId, TheProcesssFirstIdIsOneAndIdsRiseAcrossConstraints) {
  Zy::ZyHinge a, b;
  EXPECT_EQ(a.registerDestructionCallback([] {}), 1);
  EXPECT_EQ(b.registerDestructionCallback([] {}), 2);
  EXPECT_EQ(a.registerDestructionCallback([] {}), 3);
}

}  // namespace
