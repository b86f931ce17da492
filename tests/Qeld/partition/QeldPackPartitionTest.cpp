// The parameters a secondary partition is packed and solved with. This program stands in for the
// universe: it defines the world's link to the universe's global coupling solver group.
#include <gtest/gtest.h>

#include <cfloat>

#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldConstraintKind.h"
#include "QeldGrouping.h"
#include "QeldWorld.h"
#include "QeldWorldStepHooks.h"
#include "QeldsConstraintFrames.h"
#include "QeldsConstraints.h"
#include "QeldsParameters.h"
#include "QeldsUsesAVX.h"

namespace {
int gGlobalGroup = -1;
double gSeenCompliance = 0.0;
}  // namespace

int QeldWorldUniverseGlobalCouplingSolverGroup(const Zy::ZyUniverse*) { return gGlobalGroup; }

namespace {

// One row along z between the constraint's solved bodies; notes the row parameters it was given.
int oneRow(QeldsConstraints* rows, QeldcConstraintHeader* h, const QeldcConstraintParameters* params) {
  gSeenCompliance = params->linearCompliance;
  if (h->partitionCounter != 0) return 0;
  double J[6] = {0.0, 0.0, 1.0, 0.0, 0.0, 0.0};
  double* table[kQeldConstraintMaxBodies] = {J, J, J, J, J, J};
  QeldsInputRowFactors factors{};
  factors.J = table;
  rows->lower[rows->rowCount] = -DBL_MAX;
  rows->upper[rows->rowCount] = DBL_MAX;
  return QeldsConstraintsPushConstraint(rows, &factors, h->solverBodies, h->bodyCount, 1, h->kind) ? 1 : 0;
}

// Two bodies of groupings 0 and 1 joined by one joint; with cross-grouping depth 0 the joint
// couples two primary partitions and is solved in a secondary partition of its own. Groupings
// 0 and 1 hand their secondaries to grouping 2. Grouping g solves with g + 20 LCP iterations and
// linear compliance (g + 1)·1e-3, the world with 11 and 1e-10.
class SecondaryParametersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QeldsInitialize();
    world = QeldWorldCreate(2, 1);
    QeldGroupingGet(world, 2);
    QeldWorldLCPSetMaxIterations(world, 11);
    for (int g = 0; g < 3; ++g) {
      QeldGrouping* grouping = world->groupings[g];
      grouping->solverParameters.lcp.maxIterations = 20 + g;
      grouping->constraintParameters.linearCompliance = 1e-3 * (g + 1);
      grouping->secondarySolverGroup = 2;
    }
    QeldBody* bodies[2];
    for (int g = 0; g < 2; ++g) {
      bodies[g] = QeldBodyCreate(world);
      QeldBodySetUserGroup(bodies[g], g);
      QeldBodyEnable(bodies[g], true);
    }
    QeldBaseConstraint* joint = BaseConstraintCreate(world);
    joint->header.kind = kQeldKindHinge;
    joint->header.rowCapacity = 1;
    joint->addRows = oneRow;
    QeldConstraintSetBodies(joint, bodies[0], bodies[1]);
    QeldConstraintEnable(joint);
  }
  void TearDown() override {
    gGlobalGroup = -1;
    QeldWorldDestroy(world);
  }

  QeldWorld* world = nullptr;
  int universe = 0;  // stands for a universe: only its address is handed over
};

TEST_F(SecondaryParametersTest, TheGlobalCouplingGroupOrTheGroupingsSecondaryGroupSolvesIt) {
  struct Case {
    const char* what;
    bool withUniverse;
    int global;
    int iterations;
    double compliance;
  };
  const Case cases[] = {
      {"no global group: the secondary group of the first body's grouping", true, -1, 22, 3e-3},
      {"the universe's global coupling group", true, 1, 21, 2e-3},
      {"a global group that names no grouping: the world's", true, 7, 11, 1e-10},
      {"a world without a universe has no global group", false, 1, 22, 3e-3},
  };
  for (const Case& c : cases) {
    QeldWorldSetUniverse(world, c.withUniverse ? reinterpret_cast<Zy::ZyUniverse*>(&universe) : nullptr);
    gGlobalGroup = c.global;
    QeldWorldStep(world, 0.01);
    const QeldPartitionOutput& out = world->partitionOutput;
    ASSERT_EQ(out.partitionCount, 3) << c.what;
    ASSERT_EQ(out.secondary[out.order[2]], 1) << c.what;
    const QeldsParameters* slot = QeldsConstraintFramesGetParameters(world->solverFrames, 2);
    EXPECT_EQ(slot->lcp.maxIterations, c.iterations) << c.what;
    EXPECT_DOUBLE_EQ(gSeenCompliance, c.compliance) << c.what;
    EXPECT_EQ(QeldsConstraintsGetType(QeldsConstraintFramesGetConstraints(world->solverFrames, 2)), 1);
    EXPECT_EQ(QeldsConstraintsGetType(QeldsConstraintFramesGetConstraints(world->solverFrames, 0)), 0);
    QeldWorldIntegrate(world);
  }
}

}  // namespace
