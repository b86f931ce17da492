#include <gtest/gtest.h>

#include <cmath>
#include <string>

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

// A block given to a grouping is taken whole or not at all: one setting without meaning keeps
// the grouping's block as it was, and the refusal names the setter and the setting.
TEST_F(QeldGroupingTest, ABlockWithASettingWithoutMeaningIsRefused) {
  QeldGrouping* g = QeldGroupingGet(world, 2);
  ASSERT_NE(g, nullptr);
  using Solver = QeldsParameters;
  using Softness = QeldcConstraintParameters;
  const struct {
    const char* text;  // after "<setter>: "
    void (*spoilSolver)(Solver&);
    void (*spoilSoftness)(Softness&);
  } cases[] = {
      {"The LCP tolerance must be finite.\n", [](Solver& p) { p.lcp.tolerance = std::nan(""); }, nullptr},
      {"The LCP function index must name one of the frame's LCP functions.\n",
       [](Solver& p) { p.lcp.functionIndex = 2; }, nullptr},
      {"The constraint solver id must be 0, 1 or 2.\n", [](Solver& p) { p.constraintSolverId = 7; }, nullptr},
      {"The coupling iteration limit must not be negative.\n", [](Solver& p) { p.maxCouplingIterations = -1; },
       nullptr},
      {"The iterative tolerance must not be negative.\n", [](Solver& p) { p.iterativeTolerance = -1.0; }, nullptr},
      {"The linear compliance must not be negative.\n", nullptr, [](Softness& p) { p.linearCompliance = -1.0; }},
      {"The angular compliance must be 0 or have a finite inverse.\n", nullptr,
       [](Softness& p) { p.angularCompliance = 1e-320; }},
      {"The linear damping must be finite.\n", nullptr, [](Softness& p) { p.linearDamping = HUGE_VAL; }},
      {"The angular damping must be finite.\n", nullptr, [](Softness& p) { p.angularDamping = std::nan(""); }},
      {"The linear kinetic loss must not be negative.\n", nullptr, [](Softness& p) { p.linearKineticLoss = -2.0; }},
      {"The angular kinetic loss must be finite.\n", nullptr,
       [](Softness& p) { p.angularKineticLoss = -HUGE_VAL; }},
  };
  for (const auto& c : cases) {
    Solver solver = *QeldGroupingGetSolverParameters(g);
    Softness softness = *QeldGroupingGetConstraintsParameters(g);
    ZyTest::LogCapture log;
    if (c.spoilSolver) {
      Solver bad = solver;
      c.spoilSolver(bad);
      QeldGroupingSetSolverParameters(g, bad);
      EXPECT_EQ(log.count(std::string("QeldGroupingSetSolverParameters: ") + c.text), 1u) << c.text;
    } else {
      Softness bad = softness;
      c.spoilSoftness(bad);
      QeldGroupingSetConstraintsParameters(g, bad);
      EXPECT_EQ(log.count(std::string("QeldGroupingSetConstraintsParameters: ") + c.text), 1u) << c.text;
    }
    EXPECT_EQ(log.size(), 1u) << c.text;
    const Solver& kept = g->solverParameters;
    EXPECT_EQ(kept.lcp.tolerance, solver.lcp.tolerance) << c.text;
    EXPECT_EQ(kept.lcp.functionIndex, solver.lcp.functionIndex) << c.text;
    EXPECT_EQ(kept.constraintSolverId, solver.constraintSolverId) << c.text;
    EXPECT_EQ(kept.maxCouplingIterations, solver.maxCouplingIterations) << c.text;
    EXPECT_EQ(kept.iterativeTolerance, solver.iterativeTolerance) << c.text;
    const Softness& held = g->constraintParameters;
    EXPECT_EQ(held.linearCompliance, softness.linearCompliance) << c.text;
    EXPECT_EQ(held.angularCompliance, softness.angularCompliance) << c.text;
    EXPECT_EQ(held.linearDamping, softness.linearDamping) << c.text;
    EXPECT_EQ(held.angularDamping, softness.angularDamping) << c.text;
    EXPECT_EQ(held.linearKineticLoss, softness.linearKineticLoss) << c.text;
    EXPECT_EQ(held.angularKineticLoss, softness.angularKineticLoss) << c.text;
  }
  QeldcConstraintParameters rigid = *QeldGroupingGetConstraintsParameters(g);
  rigid.linearCompliance = rigid.linearKineticLoss = 0.0;  // rigid and lossless are meanings
  QeldGroupingSetConstraintsParameters(g, rigid);
  EXPECT_EQ(g->constraintParameters.linearCompliance, 0.0);
}

// A block given to a grouping may be a copy of the world's: the grouping never holds the world's
// dump text, which the world frees when it replaces it.
TEST_F(QeldGroupingTest, AGivenBlockLeavesTheDumpDescriptionWithTheWorld) {
  QeldGrouping* g = QeldGroupingCreate(world);
  QeldWorldLCPSetH5DumpingDesc(world, "problem");
  QeldGroupingSetSolverParameters(g, world->solverParameters);
  EXPECT_EQ(g->solverParameters.lcp.problemDumpDescription, nullptr);
  EXPECT_EQ(g->solverParameters.lcp.maxIterations, world->solverParameters.lcp.maxIterations);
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
  QeldGroupingSetConstraintsParameters(nullptr, world->constraintParameters);
  EXPECT_TRUE(log.contains("QeldGroupingCreate: World is null.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QeldGroupingGet: World is null.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QeldGroupingAddBody: Grouping or body is null.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QeldGroupingRemoveBody: Body is null.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QeldGroupingSetSolverParameters: Grouping is null.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QeldGroupingSetConstraintsParameters: Grouping is null.\n", Zy::kLogDebug));
  EXPECT_EQ(world->groupingCount, 0);
}

}  // namespace
