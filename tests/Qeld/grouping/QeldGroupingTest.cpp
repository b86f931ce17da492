#include <gtest/gtest.h>

#include "support/LogCapture.h"

#include "QeldBody.h"
#include "QeldGrouping.h"
#include "QeldWorld.h"

namespace {

class QeldGroupingTest : public ::testing::Test {
 protected:
  void SetUp() override { world = QeldWorldCreate(1, 1); }
  void TearDown() override { QeldWorldDestroy(world); }
  QeldWorld* world = nullptr;
};

TEST_F(QeldGroupingTest, GettingGroupingTwelveCreatesAllBeforeIt) {
  QeldGrouping* g = QeldGroupingGet(world, 12);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(QeldGroupingGetIndex(g), 12);
  EXPECT_EQ(world->groupingCount, 13);
  // 10 at first, grown to 18 when only one slot was left (before grouping 9).
  EXPECT_EQ(world->groupingCapacity, 18);
  for (int i = 0; i <= 12; ++i) {
    const QeldGrouping* gi = world->groupings[i];
    EXPECT_EQ(gi->world, world);
    EXPECT_EQ(gi->solverGroup, i);
    EXPECT_EQ(gi->secondarySolverGroup, i);
    EXPECT_EQ(gi->worldPrivate, -1);
    EXPECT_EQ(gi->partitionCrossGroupingDepth, -1);
    EXPECT_EQ(gi->strength, 0);
    EXPECT_EQ(gi->partitionSplitting, 0);
    EXPECT_EQ(gi->partitionPartMaxCount, 50);
    EXPECT_EQ(gi->solverParameters.lcp.maxIterations, 35);
    EXPECT_EQ(gi->constraintParameters.linearCompliance, 1e-10);
  }
  EXPECT_EQ(QeldGroupingGet(world, 5), world->groupings[5]);
  EXPECT_EQ(world->groupingCount, 13);
}

TEST_F(QeldGroupingTest, ANegativeIndexCreatesNothing) {
  EXPECT_EQ(QeldGroupingGet(world, -1), nullptr);
  EXPECT_EQ(world->groupingCount, 0);
  EXPECT_EQ(world->groupings, nullptr);
  EXPECT_EQ(QeldGroupingGetSolverParameters(nullptr), nullptr);
  EXPECT_EQ(QeldGroupingGetConstraintsParameters(nullptr), nullptr);
  ZyTest::LogCapture log;
  EXPECT_EQ(QeldGroupingGetIndex(nullptr), -1);
}

// Group numbers come from the application: a huge one is refused instead of exhausting memory.
TEST_F(QeldGroupingTest, AHugeIndexIsRefused) {
  ZyTest::LogCapture log;
  EXPECT_EQ(QeldGroupingGet(world, 2147483647), nullptr);
  EXPECT_TRUE(log.contains("QeldGroupingGet: Grouping index 2147483647 is beyond the limit of 65536.\n",
                           Zy::kLogDebug));
  EXPECT_EQ(world->groupingCount, 0);
  EXPECT_NE(QeldGroupingGet(world, 3), nullptr);
}

TEST_F(QeldGroupingTest, AGroupingCopiesTheWorldBlocksOfItsCreation) {
  QeldGrouping* before = QeldGroupingCreate(world);
  QeldWorldSetLinearCompliance(world, 1e-6);
  QeldGrouping* after = QeldGroupingCreate(world);
  EXPECT_EQ(QeldGroupingGetConstraintsParameters(before)->linearCompliance, 1e-10);
  EXPECT_EQ(QeldGroupingGetConstraintsParameters(after)->linearCompliance, 1e-6);

  QeldcConstraintParameters p = *QeldGroupingGetConstraintsParameters(after);
  p.angularCompliance = 3.0;
  QeldGroupingSetConstraintsParameters(before, p);
  EXPECT_EQ(before->constraintParameters.angularCompliance, 3.0);
  EXPECT_EQ(world->constraintParameters.angularCompliance, 1e-10);

  QeldsParameters s = *QeldGroupingGetSolverParameters(before);
  s.maxCouplingIterations = 9;
  QeldGroupingSetSolverParameters(after, s);
  EXPECT_EQ(after->solverParameters.maxCouplingIterations, 9);
}

// The world's dump text would dangle in a copy once the world replaced or freed it.
TEST_F(QeldGroupingTest, TheDumpDescriptionStaysWithTheWorld) {
  QeldWorldLCPSetH5DumpingDesc(world, "problem");
  QeldGrouping* g = QeldGroupingCreate(world);
  EXPECT_EQ(g->solverParameters.lcp.problemDumpDescription, nullptr);
  QeldWorldLCPSetH5DumpingDesc(world, nullptr);
}

TEST_F(QeldGroupingTest, BodiesJoinAndLeaveByUserGroup) {
  QeldGrouping* g = QeldGroupingGet(world, 3);
  QeldBody* body = QeldBodyCreate(world);
  QeldGroupingAddBody(g, body);
  EXPECT_EQ(QeldBodyGetUserGroup(body), 3);
  QeldGroupingAddBody(nullptr, body);
  EXPECT_EQ(QeldBodyGetUserGroup(body), 3);
  QeldGroupingRemoveBody(nullptr, body);
  EXPECT_EQ(QeldBodyGetUserGroup(body), -1);
}

TEST_F(QeldGroupingTest, NullRecordsAreRefusedInTheFunctionsName) {
  ZyTest::LogCapture log;
  EXPECT_EQ(QeldGroupingCreate(nullptr), nullptr);
  EXPECT_EQ(QeldGroupingGet(nullptr, 0), nullptr);
  QeldGroupingAddBody(nullptr, nullptr);
  QeldGroupingRemoveBody(nullptr, nullptr);
  QeldGroupingSetSolverParameters(nullptr, world->solverParameters);
  EXPECT_TRUE(log.contains("QeldGroupingCreate: World is null.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QeldGroupingGet: World is null.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QeldGroupingAddBody: Grouping or body is null.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QeldGroupingRemoveBody: Body is null.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QeldGroupingSetSolverParameters: Grouping is null.\n", Zy::kLogDebug));
  EXPECT_EQ(world->groupingCount, 0);
}

}  // namespace
