// A universe's solver groups seen through ZySolverParameters: group 0 standing for the world's
// defaults, new groups copying group 0, the critical damping and loss at the frame's step, the
// world-wide settings and gravity, and the refusals of the universe's own setters.
#include <Zy/ZyFrame>
#include <Zy/ZyFrameStepperOption>
#include <Zy/ZySolverParameters>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "QeldWorld.h"
#include "QeldWorldStepHooks.h"
#include "support/LogCapture.h"
#include "support/RefusalTable.h"
#include "support/UniverseRecording.h"

namespace {

using Zy::ZySolverParameters;
using Zy::ZyUniverse;
using ZyTest::LogCapture;

// The compliance that groups 1 to 9, and the world itself, report before any setter has run. The
// checks compare it with EXPECT_EQ, so it must be the very same double. Its inverse, 1e10, is the
// default stiffness tested further down.
constexpr double kDefaultCompliance = 1e-10;

// Every test starts from a universe of its own with ten solver groups, 0 to 9. Asking for a group
// past the end makes it and those before it, so the counts expected below depend on the highest
// group a test has touched: group 11 gives 12.
class ZyUniverseSolverGroupsTest : public ::testing::Test {
 protected:
  void SetUp() override { u = std::make_unique<ZyUniverse>(2000, 10000, nullptr); }
  void TearDown() override {
    // The universe goes first, while the frame still exists; left to the unique_ptr it would be
    // destroyed only after the frame's release. Some tests change the frame's time step while the
    // refusal table expects 1/60 without setting it, so a step must not carry over between tests.
    u.reset();
    Zy::ZyFrame::release();
  }
  // Not a plain read: an index past the last group grows the list, and a negative one gives null,
  // which the chained calls below would dereference.
  ZySolverParameters* group(int i) { return u->getSolverParameters(i); }
  // Direct access to the world tells a setter that reaches it from one that changes only a group's
  // record.
  QeldWorld* world() { return u->getQeldWorld(); }

  std::unique_ptr<ZyUniverse> u;
};

// Group 0's setters write the world's defaults, which groups made later copy; the groups that
// exist keep theirs.
TEST_F(ZyUniverseSolverGroupsTest, GroupZeroStandsForTheWorldAndSeedsNewGroups) {
  group(0)->setConstraintLinearCompliance(1e-8);
  EXPECT_EQ(QeldWorldGetLinearCompliance(world()), 1e-8);
  // These groups were made along with the universe, before the setter ran, so the new value must
  // not reach them.
  for (int i = 1; i <= 9; ++i) EXPECT_EQ(group(i)->getConstraintLinearCompliance(), kDefaultCompliance) << i;
  // One request for group 11 has to make group 10 as well, which brings the count from 10 to 12.
  ASSERT_NE(group(11), nullptr);
  EXPECT_EQ(u->getSolverGroupCount(), 12);
  for (int i = 10; i <= 11; ++i) {
    EXPECT_EQ(group(i)->getConstraintLinearCompliance(), 1e-8) << i;
    // The group number is not copied from group 0: each new group carries its own index.
    EXPECT_EQ(group(i)->getSolverGroup(), i);
  }
}

// A new group copies group 0's parameters, not the world's defaults: group 0's solver setting
// (which writes the world too) and its warm starting (which writes only the record) both carry.
TEST_F(ZyUniverseSolverGroupsTest, NewGroupsCopyGroupZeroNotTheWorld) {
  group(0)->enableWarmStarting(true);
  group(0)->setConstraintStdSolverMaxIteration(70);
  // Group 12 must be asked for after both setters, since a group takes group 0's values at the
  // moment it is made.
  ZySolverParameters* g12 = group(12);
  ASSERT_NE(g12, nullptr);
  EXPECT_TRUE(g12->isWarmStartingEnabled());
  EXPECT_EQ(g12->getConstraintStdSolverMaxIteration(), 70);
  // Group 5 already existed when warm starting was switched on for group 0, so it stays off.
  EXPECT_FALSE(group(5)->isWarmStartingEnabled());
}

// A write to group 3 is looked for in four places: its own record, group 0, the world, and group
// 14, which is made afterwards and would show a change that had leaked into group 0.
TEST_F(ZyUniverseSolverGroupsTest, OtherGroupsWriteOnlyTheirRecord) {
  group(3)->setConstraintLinearCompliance(1e-6);
  group(3)->setStrength(4);
  EXPECT_EQ(group(3)->getConstraintLinearCompliance(), 1e-6);
  EXPECT_EQ(group(0)->getConstraintLinearCompliance(), kDefaultCompliance);
  EXPECT_EQ(QeldWorldGetLinearCompliance(world()), kDefaultCompliance);
  EXPECT_EQ(group(14)->getConstraintLinearCompliance(), kDefaultCompliance);
  // set() takes the two blocks only.
  group(5)->setSecondarySolverGroup(2);
  // Compliance lies in the copied blocks and arrives as 1e-6. Group number, secondary group and
  // strength lie outside them, so group 5 keeps 5, 2 and 0 although group 3 has strength 4.
  group(5)->set(*group(3));
  EXPECT_EQ(group(5)->getConstraintLinearCompliance(), 1e-6);
  EXPECT_EQ(group(5)->getSolverGroup(), 5);
  EXPECT_EQ(group(5)->getSecondarySolverGroup(), 2);
  EXPECT_EQ(group(5)->getStrength(), 0);
}

TEST_F(ZyUniverseSolverGroupsTest, UnknownSolverNamesAndNegativeGroupsAreRefused) {
  LogCapture log(Zy::kLogDebug);
  EXPECT_FALSE(group(2)->setConstraintSolverByName("nope"));
  EXPECT_TRUE(log.contains("ZySolverParameters::setConstraintSolver: solver nope not found, make sure all the solver "
                           "are being registered prior calling this function."));
  // The failed lookup leaves the solver setting at 0 instead of clearing or half changing it.
  EXPECT_EQ(group(2)->getConstraintSolver(), 0u);
  EXPECT_TRUE(group(2)->setConstraintSolverByName("itr_constraint_solver"));
  EXPECT_STREQ(group(2)->getConstraintSolverName(), "itr_constraint_solver");
  EXPECT_EQ(u->getSolverParameters(-1), nullptr);
  EXPECT_TRUE(log.contains("ZyUniverse::getSolverParameters: group -1 is negative.\n"));
  // The negative request made no group.
  EXPECT_EQ(u->getSolverGroupCount(), 10);
}

// Damping h·ratio·k and loss 1/(k·h), at the frame's step; 1/60 s stands in for a step of 0.
TEST_F(ZyUniverseSolverGroupsTest, CriticalDampingAndLossFollowTheFrameStep) {
  struct Case {
    double h, stiffness, damping, loss;
  };
  // First row with ratio 1: damping 0.01 · 1 · 1e6 = 1e4 and loss 1 / (1e6 · 0.01) = 1e-4. In the
  // second row the step of 0 would give no damping and a division by zero, so 1/60 gives 1e6 / 60
  // and 60 / 1e6.
  const Case cases[] = {
      {0.01, 1e6, 1e4, 1e-4},
      {0.0, 1e6, 1e6 / 60.0, 60.0 / 1e6},
      {0.01, DBL_MAX, 0.0, 0.0},  // rigid: no compliance
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.h);
    Zy::ZyFrame::instance()->setTimeStep(c.h);
    EXPECT_DOUBLE_EQ(u->getCriticalDamping(c.stiffness, 1.0), c.damping);
    EXPECT_DOUBLE_EQ(u->getCriticalLoss(c.stiffness, 1.0), c.loss);
  }
  // The last row left the step at 0.01, so ratio 2 gives 0.01 · 2 · 1e6 = 2e4.
  EXPECT_DOUBLE_EQ(u->getCriticalDamping(1e6, 2.0), 2e4);
}

// From the group's own compliance 1e-10 at h = 0.01 with ratio 1: damping 0.01/1e-10 = 1e8,
// loss 1e-10/0.01 = 1e-8. The world's defaults stay, even for group 0.
TEST_F(ZyUniverseSolverGroupsTest, CriticalParametersWriteOnlyTheGroupRecord) {
  Zy::ZyFrame::instance()->setTimeStep(0.01);
  // Group 11 does not exist yet; the call itself makes groups 10 and 11, which explains the count
  // of 12 at the end.
  for (int g : {0, 2, 11}) {
    SCOPED_TRACE(g);
    u->setCriticalConstraintParameters(g, 1.0);
    EXPECT_DOUBLE_EQ(group(g)->getConstraintLinearDamping(), 1e8);
    EXPECT_DOUBLE_EQ(group(g)->getConstraintAngularDamping(), 1e8);
    EXPECT_DOUBLE_EQ(group(g)->getConstraintLinearKineticLoss(), 1e-8);
    EXPECT_DOUBLE_EQ(group(g)->getConstraintAngularKineticLoss(), 1e-8);
    EXPECT_DOUBLE_EQ(QeldWorldGetLinearDamping(world()), 833333333.3333333);
  }
  // Group 3 was not in the loop and still holds the default damping.
  EXPECT_DOUBLE_EQ(group(3)->getConstraintLinearDamping(), 833333333.3333333);
  EXPECT_EQ(u->getSolverGroupCount(), 12);  // made for the call
}

// These are static and need neither a universe nor the frame's step. The loss is 1 / (1e10 / 60) =
// 6e-9, and the damping equals 5 · 1e10 / 60.
TEST_F(ZyUniverseSolverGroupsTest, DefaultConstraintParametersAreThoseOfAOneSixtiethStep) {
  EXPECT_DOUBLE_EQ(ZyUniverse::getDefaultConstraintLinearStiffness(), 1e10);
  EXPECT_DOUBLE_EQ(ZyUniverse::getDefaultConstraintAngularStiffness(), 1e10);
  EXPECT_DOUBLE_EQ(ZyUniverse::getDefaultConstraintLinearDamping(), 833333333.3333333);
  EXPECT_DOUBLE_EQ(ZyUniverse::getDefaultConstraintAngularDamping(), 833333333.3333333);
  EXPECT_DOUBLE_EQ(ZyUniverse::getDefaultConstraintLinearLoss(), 6e-09);
  EXPECT_DOUBLE_EQ(ZyUniverse::getDefaultConstraintAngularLoss(), 6e-09);
}

TEST_F(ZyUniverseSolverGroupsTest, WorldWideSettingsReachTheWorld) {
  u->setPartitionerCrossGroupingDepth(-1);
  EXPECT_EQ(u->getPartitionerCrossGroupingDepth(), -1);
  // The world's mode only tells whether grouping is on: depth -1 gives 0 and depth 2 gives 1,
  // while the depth itself is read back from the universe.
  EXPECT_EQ(QeldWorldGetPartitionGroupingMode(world()), 0);
  u->setPartitionerCrossGroupingDepth(2);
  EXPECT_EQ(u->getPartitionerCrossGroupingDepth(), 2);
  EXPECT_EQ(QeldWorldGetPartitionGroupingMode(world()), 1);
  u->setPartitionerMaxSecondarySize(3);
  EXPECT_EQ(QeldWorldGetPartitionerSecondaryMaxSize(world()), 3);
  u->setDynamicsMultithreaded(false);
  EXPECT_FALSE(u->getDynamicsMultithreaded());
  u->setMaxSimultaneousSolverCount(3);
  EXPECT_EQ(world()->maxSimultaneousSolverCount, 3);
  u->setSolverPartitionSplitting(ZyUniverse::kSolverPartitionSplittingSliced);
  EXPECT_EQ(world()->partitionSplittingMode, 2);
  // Both coupling-iteration pairs are the world's default count; the groups keep their own.
  u->setPartitionCouplingMaxIterationCount(7);
  // Each setter is read back through the other pair's getter, which shows that both names share
  // one value.
  EXPECT_EQ(u->getSolverMaxCouplingIteration(), 7);
  u->setSolverMaxCouplingIteration(8);
  EXPECT_EQ(u->getPartitionCouplingMaxIterationCount(), 8u);
  EXPECT_EQ(group(4)->getConstraintSolverMaxCouplingIteration(), 5);
  u->setGlobalCouplingSolverGroup(3);
  EXPECT_EQ(u->getGlobalCouplingSolverGroup(), 3);
  EXPECT_EQ(QeldWorldGlobalCouplingSolverGroup(u.get()), 3) << "what the world step asks through its link";
  u->enableLCPPivotCounting(true);
  EXPECT_TRUE(u->isLCPPivotCountingEnabled());
  u->setAutoSleep(false);
  EXPECT_FALSE(u->getAutoSleep());
  // No step has run in this test, so there are no partitions to report.
  EXPECT_EQ(u->getLastPartitionCount(), 0);
}

// The stepper option forces every group onto the iterative solver (id 1, one iteration) for the
// solve of one step and gives each its own setting back after the step.
TEST_F(ZyUniverseSolverGroupsTest, ForcedIterativeSolverReachesEveryGroupForOneStep) {
  Zy::ZyFrame* frame = Zy::ZyFrame::instance();
  // The option is a global object, so the forced mode has to be reset before the test ends or it
  // would reach later steps.
  auto& option = Zy::ZyFrameStepperOption::sZyFrameStepperOption;
  frame->addUniverse(u.get());
  ZyTest::RecordingExtension watcher("watcher", nullptr);
  u->addExtension(&watcher);
  std::vector<unsigned int> seen;
  // The watcher reads the settings inside the step, while they are still forced; after step()
  // returns they are already back. It looks at the first and last of the ten groups, then at the
  // last one's iteration count.
  watcher.onPostStep = [&] {
    for (int g : {0, 9}) seen.push_back(group(g)->getConstraintSolver());
    seen.push_back(static_cast<unsigned int>(group(9)->getConstraintIterativeSolverMaxIteration()));
  };
  option.setForceIterativeSolver(true);
  frame->step();
  option.resetStepperMode();
  // The watcher is a local and the universe belongs to the fixture, so both are unhooked here
  // before either is destroyed.
  u->removeExtension(&watcher);
  frame->removeUniverse(u.get());
  // Two solver ids and one iteration count, all 1. The length of three also shows that the
  // callback ran exactly once.
  EXPECT_EQ(seen, (std::vector<unsigned int>{1, 1, 1}));
  for (int g = 0; g < 10; ++g) {
    EXPECT_EQ(group(g)->getConstraintSolver(), 0u) << g;
    EXPECT_EQ(group(g)->getConstraintIterativeSolverMaxIteration(), 20) << g;
  }
}

// Gravity goes in as components, as a vector and through the earth preset, and comes out through
// an array and by value; each set must fully replace the one before. Earth gravity points along
// negative z.
TEST_F(ZyUniverseSolverGroupsTest, GravityIsTheWorlds) {
  u->setGravity(1.0, 2.0, 3.0);
  double g[3] = {};
  u->getGravity(g);
  EXPECT_EQ(g[0], 1.0);
  EXPECT_EQ(g[2], 3.0);
  u->setGravity(ZyMath::Vector3T<double>(0.0, -1.0, 0.0));
  EXPECT_EQ(u->getGravity(), ZyMath::Vector3T<double>(0.0, -1.0, 0.0));
  u->setEarthGravity();
  EXPECT_EQ(u->getGravity(), ZyMath::Vector3T<double>(0.0, 0.0, -9.80665));
}

TEST_F(ZyUniverseSolverGroupsTest, SettersRefuseValuesWithoutMeaning) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The lambdas capture this plain pointer by value, since the unique_ptr can't be copied;
  // ownership stays with the fixture.
  ZyUniverse* v = u.get();
  // Each row holds the expected message, the refused call and a reading of what that call could
  // have changed, as a double so that enums, counts and gravity fit one type. Calls that could
  // make a group read the group count, and the critical getters must also answer 0. In the
  // overflow row both arguments pass on their own, as 1e300 is finite with a finite inverse, but
  // 1e300 · 1e300 / 60 exceeds the range of a double.
  const ZyTest::Refusal cases[] = {
      {"ZyUniverse::setPartitionCouplingMethod: method 3 is not 0, 1 or 2.\n",
       [v] { v->setPartitionCouplingMethod(static_cast<ZyUniverse::ePartitionCouplingMethod>(3)); },
       [v] { return double(v->getPartitionCouplingMethod()); }},
      {"ZyUniverse::setPartitionerCrossGroupingDepth: depth -2 is below -1.\n",
       [v] { v->setPartitionerCrossGroupingDepth(-2); }, [v] { return double(v->getPartitionerCrossGroupingDepth()); }},
      {"ZyUniverse::setMaxSimultaneousSolverCount: count 0 is not positive.\n",
       [v] { v->setMaxSimultaneousSolverCount(0); }, [v] { return double(v->getMaxSimultaneousSolverCount()); }},
      {"ZyUniverse::setMaxSimultaneousSolverCount: count -3 is not positive.\n",
       [v] { v->setMaxSimultaneousSolverCount(-3); }, [v] { return double(v->getMaxSimultaneousSolverCount()); }},
      {"ZyUniverse::setSolverPartitionSplitting: splitting 3 is not 0, 1 or 2.\n",
       [v] { v->setSolverPartitionSplitting(static_cast<ZyUniverse::SolverPartitionSplittingEnum>(3)); },
       [v] { return double(v->getSolverPartitionSplitting()); }},
      {"ZyUniverse::setPartitionCouplingMaxIterationCount: count 4294967295 is above 2147483647.\n",
       [v] { v->setPartitionCouplingMaxIterationCount(UINT_MAX); },
       [v] { return double(v->getPartitionCouplingMaxIterationCount()); }},
      {"ZyUniverse::setGlobalCouplingSolverGroup: group -2 is below -1.\n",
       [v] { v->setGlobalCouplingSolverGroup(-2); }, [v] { return double(v->getGlobalCouplingSolverGroup()); }},
      {"ZyUniverse::setGravity: gravity (0, nan, 0) is not finite.\n", [v, nan] { v->setGravity(0.0, nan, 0.0); },
       [v] { return v->getGravity().y(); }},
      {"ZyUniverse::setGravity: gravity (0, 0, inf) is not finite.\n",
       [v, inf] { v->setGravity(ZyMath::Vector3T<double>(0.0, 0.0, inf)); }, [v] { return v->getGravity().z(); }},
      // Refused in the name of the method called, before any group is made.
      {"ZyUniverse::getSolverParameters: group 70000 is not below 65536.\n", [v] { v->getSolverParameters(70000); },
       [v] { return double(v->getSolverGroupCount()); }},
      {"ZyUniverse::setCriticalConstraintParameters: group -1 is negative.\n",
       [v] { v->setCriticalConstraintParameters(-1, 1.0); }, [v] { return double(v->getSolverGroupCount()); }},
      {"ZyUniverse::setCriticalConstraintParameters: group 70000 is not below 65536.\n",
       [v] { v->setCriticalConstraintParameters(70000, 1.0); }, [v] { return double(v->getSolverGroupCount()); }},
      {"ZyUniverse::setCriticalConstraintParameters: the damping ratio nan and the time step 0.0166667 must be finite "
       "and not negative.\n",
       [v, nan] { v->setCriticalConstraintParameters(12, nan); }, [v] { return double(v->getSolverGroupCount()); }},
      {"ZyUniverse::getCriticalDamping: the stiffness -1 must be positive and finite with a finite inverse.\n",
       [v] { EXPECT_EQ(v->getCriticalDamping(-1.0, 1.0), 0.0); }, [v] { return double(v->getSolverGroupCount()); }},
      {"ZyUniverse::getCriticalDamping: the damping ratio -1 and the time step 0.0166667 must be finite and not "
       "negative.\n",
       [v] { EXPECT_EQ(v->getCriticalDamping(1e6, -1.0), 0.0); }, [v] { return double(v->getSolverGroupCount()); }},
      {"ZyUniverse::getCriticalDamping: the result would not be finite.\n",
       [v] { EXPECT_EQ(v->getCriticalDamping(1e300, 1e300), 0.0); }, [v] { return double(v->getSolverGroupCount()); }},
      {"ZyUniverse::getCriticalLoss: the stiffness nan must be positive and finite with a finite inverse.\n",
       [v, nan] { EXPECT_EQ(v->getCriticalLoss(nan, 1.0), 0.0); }, [v] { return double(v->getSolverGroupCount()); }},
  };
  // The time step is never set in this test, so the messages print the default 1/60 as 0.0166667.
  ZyTest::expectRefused(cases, world(), sizeof(QeldWorld));
}

}  // namespace
