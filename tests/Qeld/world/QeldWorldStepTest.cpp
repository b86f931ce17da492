// The world step and the integration on single-threaded worlds (this program has no frame): free
// fall, a ball resting, bouncing and falling asleep on a hand-made contact, and what the step
// does without a frame.
#include <gtest/gtest.h>

#include <Zy/ZyContactMaterial>

#include <Zy/ZyTimeline>

#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "BoxStackWorld.h"
#include "QelMemoryAPI.h"
#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldBodyFrames.h"
#include "QeldContact.h"
#include "QeldGrouping.h"
#include "QeldPackPartition.h"
#include "QeldPartition.h"
#include "QeldWorld.h"
#include "QeldWorldStep.h"
#include "QeldsBody.h"
#include "QeldsConstraintFrames.h"
#include "QeldsConstraints.h"
#include "QeldsParameters.h"
#include "QeldsUsesAVX.h"
#include "support/CountingMemoryAPI.h"
#include "support/LogCapture.h"

namespace {

// A world with gravity (0, 0, -9.81) and one dynamic body of mass 1.
class WorldStepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QeldsInitialize();
    world = QeldWorldCreate(4, 4);
    QeldWorldSetGravity(world, 0.0, 0.0, -9.81);
    body = QeldBodyCreate(world);
    QeldBodyEnable(body, true);
  }
  void TearDown() override { QeldWorldDestroy(world); }

  void step(double h) {
    QeldWorldStep(world, h);
    QeldWorldIntegrate(world);
  }
  double z() const { return body->transform[14]; }
  double vz() const { return body->solverBody.linearVelocity[2]; }

  QeldWorld* world = nullptr;
  QeldBody* body = nullptr;
};

// Semi-implicit Euler: v_n = -g n h, z_n = z_{n-1} + h v_n = -g h^2 n (n + 1) / 2, so after 100
// steps of 0.01 s z = -9.81e-4 * 5050 = -4.95405 and v = -9.81.
TEST_F(WorldStepTest, FreeFallFollowsSemiImplicitEuler) {
  for (int n = 0; n < 100; ++n) step(0.01);
  EXPECT_NEAR(z(), -4.95405, 1e-12);
  EXPECT_NEAR(vz(), -9.81, 1e-12);
  EXPECT_EQ(body->transform[12], 0.0);
  EXPECT_EQ(body->transform[13], 0.0);
  EXPECT_DOUBLE_EQ(QeldWorldGetTimeStep(world), 0.01);
}

// A ball of radius 0.5 and mass 1 released at z = 1 over the static ground: one contact below
// its centre, normal (0, 0, 1), penetration 0.5 - z written before every step, as the collision
// layer would. Rigid material (compliance 0).
class BallOnContactTest : public WorldStepTest {
 protected:
  static constexpr double kH = 1.0 / 60.0;
  void SetUp() override {
    WorldStepTest::SetUp();
    double I[3][3];
    QeldMakeInertiaTensorSphere(1.0, 0.5, I);
    QeldsBodySetInertiaTensor(&body->solverBody, &I[0][0]);
    QeldBodySetPosition(body, 0.0, 0.0, 1.0);
    contact = QeldContactCreate(world);
    QeldContactSetNormal(contact, 0.0, 0.0, 1.0);
    QeldContactSetBodies(contact, body, nullptr);
    QeldConstraintEnable(contact);
  }
  void stepBall() {
    QeldContactSetPosition(contact, body->transform[12], body->transform[13], z() - 0.5);
    QeldContactSetPenetration(contact, 0.5 - z());
    step(kH);
  }
  Zy::ZyContactMaterial& material() { return *QeldContactGetParams(contact); }

  QeldContact* contact = nullptr;
};

TEST_F(BallOnContactTest, TheBallComesToRestOnTheContactAndFallsAsleep) {
  ASSERT_FALSE(material().isCompliant());
  for (int n = 0; n < 120; ++n) stepBall();
  EXPECT_NEAR(z(), 0.5, 1e-3);
  double v[3];
  QeldBodyGetLinearVelocity(body, v);
  EXPECT_LT(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 0.02);
  for (int n = 0; n < 60 && QeldBodyIsEnabled(body); ++n) stepBall();
  EXPECT_FALSE(QeldBodyIsEnabled(body)) << "still awake 1 s after coming to rest";
  EXPECT_NEAR(z(), 0.5, 1e-3);
  QeldBodyGetLinearVelocity(body, v);
  EXPECT_EQ(v[2], 0.0);
}

// With restitution 0.5 (threshold 0.1) the normal row's target is half the approach speed, so
// the ball leaves at 0.5 times the impact speed plus the position correction of the step's
// penetration (gamma·penetration/h). Here the contact exists only while the ball touches the
// ground, as the collision layer reports it: a contact of a separated pair would already slow
// the ball down from afar, its gap being closed over several steps.
TEST_F(BallOnContactTest, TheFirstBounceLeavesAtHalfTheImpactSpeed) {
  material().setRestitution(0.5);
  material().setRestitutionThreshold(0.1);
  double impact = 0.0;
  double penetration = 0.0;
  double rebound = 0.0;
  for (int n = 0; n < 120 && rebound == 0.0; ++n) {
    const double before = vz();
    penetration = 0.5 - z();
    if (penetration >= 0.0)
      QeldConstraintEnable(contact);
    else
      QeldConstraintDisable(contact);
    stepBall();
    if (before < 0.0 && vz() > 0.0) {
      impact = -before;
      rebound = vz();
    }
  }
  ASSERT_GT(impact, 2.0) << "the ball never hit the ground";
  const double correction = world->constraintParameters.linearGamma * penetration / kH;
  EXPECT_NEAR(rebound, 0.5 * impact + correction, 1e-5);  // the rows keep a compliance of 1e-10
  EXPECT_NEAR(rebound / impact, 0.5, 0.1);
}

// ---- Order, mode and slices ----

struct Decision {
  const char* what;
  int mode, threaded, count, maxSimultaneous, largest, second;
  int expected;
};

TEST(WorldStepMode, TheOnePassDecision) {
  constexpr int one = kQeldSplittingOnePass, sliced = kQeldSplittingSliced;
  const Decision cases[] = {
      {"150 partitions reach the count threshold", 0, 1, 150, 8, 300, 300, sliced},
      {"20 partitions, the largest of 100 rows is small", 0, 1, 20, 8, 100, 100, one},
      {"largest 300 rows, second 2: 300 > 128 x 2", 0, 1, 20, 8, 300, 2, one},
      {"largest 300 rows, second 3: 300 <= 128 x 3", 0, 1, 20, 8, 300, 3, sliced},
      {"unthreaded solver frames always slice", 0, 0, 20, 8, 100, 100, sliced},
      {"the partitions fit the simultaneous maximum", 0, 1, 8, 8, 300, 300, one},
      {"sliced mode", 2, 1, 20, 8, 100, 100, sliced},
      {"one-pass mode", 1, 0, 150, 8, 300, 300, one},
      {"an unknown mode is one pass", 7, 0, 150, 8, 300, 300, one},
      {"a single partition is one slice whatever the mode", 2, 0, 1, 8, 300, 0, one},
  };
  for (const Decision& d : cases)
    EXPECT_EQ(QeldWorldChooseSplitting(d.mode, d.threaded, d.count, d.maxSimultaneous, d.largest, d.second), d.expected)
        << d.what;
}

// Partitions written straight into a world's output, as the partitioner leaves them.
class OrderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world = QeldWorldCreate(1, 1);
    world->maxSimultaneousSolverCount = 8;
    QeldPartitionOutputResize(&out(), 400, 1, 1, nullptr);
  }
  void TearDown() override { QeldWorldDestroy(world); }
  QeldPartitionOutput& out() { return world->partitionOutput; }
  // A partition of `rows` rows and `bodies` bodies; key INT_MAX is no coupled component.
  void add(int rows, int bodies = 1, int secondary = 0, int key = INT_MAX, int coupling = 0) {
    const int p = out().partitionCount++;
    out().rows[p] = rows;
    out().bodyCount[p] = bodies;
    out().secondary[p] = secondary;
    out().key[p] = key;
    out().partitionCouplingCount[p] = coupling;
  }
  std::vector<int> slices(int mode) {
    const int chosen = QeldWorldOrderPartitions(world, mode);
    const int simultaneous = std::min(out().partitionCount, world->maxSimultaneousSolverCount);
    std::vector<int> sizes;
    for (int start = 0; start < out().partitionCount;) {
      const int end = QeldWorldSliceEnd(world, start, chosen, simultaneous);
      sizes.push_back(end - start);
      start = end;
    }
    return sizes;
  }
  QeldWorld* world = nullptr;
};

TEST_F(OrderTest, AutomaticModeOnThreadedFramesDecidesOnTheOrderedPartitions) {
  ASSERT_GT(QeldsConstraintFramesGetThreaded(world->solverFrames), 0);
  for (int p = 0; p < 150; ++p) add(10);
  EXPECT_EQ(QeldWorldOrderPartitions(world, kQeldSplittingAutomatic), kQeldSplittingSliced);

  // 20 partitions: a secondary partition of 5000 rows does not count as the largest, the primary
  // of 300 does, and the second is the next primary of 2 rows.
  out().partitionCount = 0;
  add(5000, 2, 1, 0);
  for (int p = 0; p < 18; ++p) add(2);
  add(300);
  EXPECT_EQ(QeldWorldOrderPartitions(world, kQeldSplittingAutomatic), kQeldSplittingOnePass);
  EXPECT_EQ(out().order[0], 19);
  EXPECT_EQ(out().order[19], 0);
  out().rows[1] = 3;
  EXPECT_EQ(QeldWorldOrderPartitions(world, kQeldSplittingAutomatic), kQeldSplittingSliced);
}

TEST_F(OrderTest, SlicedModeCutsSmallUncoupledPartitionsIntoHundreds) {
  for (int p = 0; p < 250; ++p) add(10);
  EXPECT_EQ(slices(kQeldSplittingSliced), (std::vector<int>{100, 100, 50}));
  // All above the size threshold: as many as may be solved at once.
  for (int p = 0; p < 250; ++p) out().rows[p] = 129;
  const std::vector<int> sizes = slices(kQeldSplittingSliced);
  ASSERT_EQ(sizes.size(), 32u);
  EXPECT_EQ(sizes.front(), 8);
  EXPECT_EQ(sizes.back(), 2);
  EXPECT_EQ(slices(kQeldSplittingOnePass), (std::vector<int>{250}));
}

TEST_F(OrderTest, ACoupledComponentIsOneSliceWithItsSecondaryTrailing) {
  add(50);              // 0: uncoupled
  add(10, 2, 1, 1);     // 1: the component's secondary
  add(20, 3, 0, 1, 1);  // 2: primary with coupling constraints
  add(30, 3, 0, 1, 1);  // 3: primary with coupling constraints
  EXPECT_EQ(QeldWorldOrderPartitions(world, kQeldSplittingSliced), kQeldSplittingSliced);
  EXPECT_EQ((std::vector<int>(out().order, out().order + 4)), (std::vector<int>{3, 2, 1, 0}));
  EXPECT_EQ(QeldWorldSliceEnd(world, 0, kQeldSplittingSliced, 4), 3);
  EXPECT_EQ(QeldWorldTrailingSecondaries(world, 0, 3), 1);
  EXPECT_EQ(QeldWorldSliceEnd(world, 3, kQeldSplittingSliced, 4), 4);
  EXPECT_EQ(QeldWorldTrailingSecondaries(world, 3, 4), 0);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(world->entries[k].slot, k);
}

TEST_F(OrderTest, TrailingSecondariesCountBackToTheFirstEntry) {
  struct Case {
    std::vector<int> secondary;
    int expected;
  };
  const Case cases[] = {{{0}, 0}, {{0, 1}, 1}, {{0, 0, 1, 1}, 2}, {{0, 1, 0}, 0}, {{0, 0, 0}, 0}};
  for (const Case& c : cases) {
    out().partitionCount = 0;
    for (int s : c.secondary) add(10, 1, s, 0, 1);
    QeldWorldOrderPartitions(world, kQeldSplittingOnePass);
    // Keep the order as listed.
    for (int k = 0; k < out().partitionCount; ++k) world->entries[k].partition = k;
    EXPECT_EQ(QeldWorldTrailingSecondaries(world, 0, out().partitionCount), c.expected);
  }
}

// ---- Work units ----

TEST_F(OrderTest, WorkUnitsTakeSmallPartitionsTogetherAndLargeOnesAlone) {
  struct Case {
    const char* what;
    std::vector<int> bodies;
    std::vector<int> units;
  };
  const Case cases[] = {
      {"3, 3, 12, 3", {3, 3, 12, 3}, {2, 1, 1}},
      {"40 of 2", std::vector<int>(40, 2), {32, 8}},
      {"8, 7, 4: a run goes on only with fewer than 6 bodies", {8, 7, 4}, {1, 2}},
      {"11 then small ones", {11, 2, 2}, {1, 2}},
  };
  for (const Case& c : cases) {
    out().partitionCount = 0;
    for (int b : c.bodies) add(10, b);
    QeldWorldOrderPartitions(world, kQeldSplittingOnePass);
    for (int k = 0; k < out().partitionCount; ++k) world->entries[k].partition = k;
    std::vector<int> units;
    for (int k = 0; k < out().partitionCount;) {
      const int end = QeldPartitionWorkUnitRunEnd(world, k, out().partitionCount);
      units.push_back(end - k);
      k = end;
    }
    EXPECT_EQ(units, c.units) << c.what;
  }
}

// Without a frame there is no pool: threaded frames or not, every entry runs on the calling
// thread, in order.
std::vector<int> gVisited;
std::vector<std::thread::id> gThreads;
void visit(QeldPartitionEntry* e) {
  gVisited.push_back(e->partition);
  gThreads.push_back(std::this_thread::get_id());
}

TEST_F(OrderTest, WithoutAFrameForEachPartitionRunsInOrderOnTheCallingThread) {
  for (int p = 0; p < 40; ++p) add(10, 12);
  QeldWorldOrderPartitions(world, kQeldSplittingOnePass);
  ASSERT_GT(QeldWorldGetSolverThreaded(world), 0);
  gVisited.clear();
  gThreads.clear();
  ForEachPartition(world, visit, 0, 40);
  std::vector<int> expected;
  for (int k = 0; k < 40; ++k) expected.push_back(world->entries[k].partition);
  EXPECT_EQ(gVisited, expected);
  for (std::thread::id id : gThreads) EXPECT_EQ(id, std::this_thread::get_id());
}

// ---- The step without a frame ----

TEST_F(WorldStepTest, AWorldWithoutAwakeBodiesIsLeftAsItWas) {
  QeldBodyDisable(body, true);
  QeldWorldSetTimeStep(world, 0.5);
  QeldWorldStep(world, 0.02);
  EXPECT_DOUBLE_EQ(QeldWorldGetTimeStep(world), 0.5);
  EXPECT_EQ(world->partitionOutput.partitionCount, 0);
  EXPECT_EQ(QeldsConstraintFramesGetStepCount(world->solverFrames), 0);
  EXPECT_EQ(QeldWorldGetSolverFinalSlicedStep(world), 0);
}

TEST_F(WorldStepTest, StepOneStepsByTheStoredTimeStep) {
  QeldWorldSetTimeStep(world, 0.01);
  QeldWorldStepOne(world);
  QeldWorldIntegrate(world);
  EXPECT_NEAR(vz(), -0.0981, 1e-15);
  EXPECT_EQ(QeldsConstraintFramesGetStepCount(world->solverFrames), 1);
  EXPECT_EQ(QeldWorldGetSolverFinalSlicedStep(world), 0);
}

TEST_F(WorldStepTest, BadArgumentsAreRefused) {
  struct Case {
    const char* message;
    QeldWorld* w;
    double h;
  };
  const Case cases[] = {
      {"QeldWorldStep: World is null.\n", nullptr, 0.01},
      {"QeldWorldStep: The step nan is not positive and finite.\n", world, std::nan("")},
      {"QeldWorldStep: The step -0.01 is not positive and finite.\n", world, -0.01},
      {"QeldWorldStep: The step 0 is not positive and finite.\n", world, 0.0},
      {"QeldWorldStep: The step inf is not positive and finite.\n", world, INFINITY},
      {"QeldWorldStep: The step 101 exceeds 100.\n", world, 101.0},
  };
  QeldWorldSetTimeStep(world, 0.5);
  for (const Case& c : cases) {
    ZyTest::LogCapture log;
    QeldWorldStep(c.w, c.h);
    EXPECT_TRUE(log.contains(c.message, Zy::kLogDebug)) << c.message;
    EXPECT_DOUBLE_EQ(QeldWorldGetTimeStep(world), 0.5);
    EXPECT_EQ(world->partitionOutput.partitionCount, 0);
  }
  ZyTest::LogCapture log;
  QeldWorldIntegrate(nullptr);
  EXPECT_TRUE(log.contains("QeldWorldIntegrate: World is null.\n", Zy::kLogDebug));
}

TEST_F(WorldStepTest, APendingImpulseIsAForceOverTheStep) {
  QeldWorldSetGravity(world, 0.0, 0.0, 0.0);
  QeldBodyAddImpulse(body, 0.0, 0.0, 2.0);
  QeldWorldStep(world, 0.01);
  EXPECT_DOUBLE_EQ(body->solverBody.force[2], 200.0);
  EXPECT_EQ(body->pendingLinearImpulse[2], 0.0);
  EXPECT_EQ(body->hasImpulse, 0);
  QeldWorldIntegrate(world);
  EXPECT_DOUBLE_EQ(vz(), 2.0);
  EXPECT_EQ(body->solverBody.force[2], 0.0);  // awake bodies' forces cleared
}

TEST_F(WorldStepTest, IntegrationFollowsThePartitionsIntegrationState) {
  QeldWorldSetGravity(world, 0.0, 0.0, 0.0);
  QeldBodySetLinearVelocity(body, 1.0, 0.0, 0.0);
  struct Case {
    int state;
    double x, vx;
  };
  // 0 moves and accelerates (here: no force), 1 moves only, 2 keeps the body where it is.
  const Case cases[] = {{0, 0.1, 1.0}, {1, 0.1, 1.0}, {2, 0.0, 1.0}};
  for (const Case& c : cases) {
    QeldBodySetPosition(body, 0.0, 0.0, 0.0);
    QeldWorldStep(world, 0.1);
    world->partitionOutput.integrationState[0] = c.state;
    body->solverBody.comTransform[13] = 5.0;  // the body transform follows the centre of mass
    QeldWorldIntegrate(world);
    EXPECT_NEAR(body->transform[12], c.x, 1e-15) << c.state;
    EXPECT_DOUBLE_EQ(body->solverBody.linearVelocity[0], c.vx) << c.state;
    EXPECT_DOUBLE_EQ(body->transform[13], 5.0) << c.state;
  }
}

// An add-rows function of the tests: one row along z on slot 0's body, lambda 0 <= ... ; it
// notes the row parameters it was given.
double gSeenCompliance = 0.0;
int gBuilt = 0;
int oneRow(QeldsConstraints* rows, QeldcConstraintHeader* h, const QeldcConstraintParameters* params) {
  gSeenCompliance = params->linearCompliance;
  ++gBuilt;
  if (h->partitionCounter != 0) return 0;  // packed where it was not last
  double J[6] = {0.0, 0.0, 1.0, 0.0, 0.0, 0.0};
  double* table[kQeldConstraintMaxBodies] = {J, J, J, J, J, J};
  QeldsInputRowFactors factors{};
  factors.J = table;
  const int r = rows->rowCount;
  rows->lower[r] = 0.0;
  rows->upper[r] = DBL_MAX;
  return QeldsConstraintsPushConstraint(rows, &factors, h->solverBodies, h->bodyCount, 1, h->kind) ? 1 : 0;
}
int noRow(QeldsConstraints*, QeldcConstraintHeader*, const QeldcConstraintParameters*) { return 0; }

QeldBaseConstraint* constraintOn(QeldWorld* w, QeldBody* a, QeldBody* b, QeldcAddRowsFn addRows, int capacity,
                                 int kind = kQeldKindHinge) {
  QeldBaseConstraint* c = BaseConstraintCreate(w);
  c->header.kind = kind;
  c->header.rowCapacity = capacity;
  c->addRows = addRows;
  QeldConstraintSetBodies(c, a, b);
  QeldConstraintEnable(c);
  return c;
}

TEST_F(WorldStepTest, AUserConstraintWithoutRowsIsDroppedForTheStep) {
  QeldBaseConstraint* user = constraintOn(world, body, nullptr, nullptr, -1, kQeldKindUserConstraint);
  EXPECT_EQ(QeldConstraintRowBudget(user), 0);
  for (int n = 0; n < 100; ++n) {
    QeldWorldStep(world, 0.01);
    EXPECT_EQ(world->partitionOutput.rows[0], 0);
    EXPECT_EQ(world->partitionOutput.constraintCount[0], 0);
    QeldWorldIntegrate(world);
  }
  EXPECT_NEAR(z(), -4.95405, 1e-12);  // it falls freely
  // With an add-rows function its open row capacity budgets the most a constraint writes.
  user->addRows = oneRow;
  EXPECT_EQ(QeldConstraintRowBudget(user), 16);
  // Without a builder it was not enabled; it is now.
  EXPECT_FALSE(QeldConstraintIsEnabled(user));
  QeldConstraintEnable(user);
  QeldWorldStep(world, 0.01);
  EXPECT_EQ(world->partitionOutput.rows[0], 16);
  EXPECT_EQ(world->partitionOutput.constraintCount[0], 1);
}

// The row and solver parameters of a partition are those of its first body's grouping; a group
// that names no grouping, -1 or beyond the last, takes the world's.
TEST_F(WorldStepTest, APartitionTakesTheParametersOfItsGroupingOrTheWorlds) {
  QeldGroupingGet(world, 1);
  QeldWorldLCPSetMaxIterations(world, 11);
  for (int g = 0; g < 2; ++g) {
    world->groupings[g]->solverParameters.lcp.maxIterations = 20 + g;
    world->groupings[g]->constraintParameters.linearCompliance = 1e-3 * (g + 1);
  }
  constraintOn(world, body, nullptr, oneRow, 1);
  struct Case {
    int group;
    int iterations;
    double compliance;
  };
  const Case cases[] = {{-1, 11, 1e-10}, {0, 20, 1e-3}, {1, 21, 2e-3}, {2, 11, 1e-10}, {1000, 11, 1e-10}};
  for (const Case& c : cases) {
    body->solverBody.userGroup = c.group;
    QeldWorldStep(world, 0.01);
    const QeldsParameters* slot = QeldsConstraintFramesGetParameters(world->solverFrames, 0);
    EXPECT_EQ(slot->lcp.maxIterations, c.iterations) << c.group;
    EXPECT_DOUBLE_EQ(slot->h, 0.01);
    EXPECT_NE(slot->frame, nullptr);
    EXPECT_EQ(slot->frame, QeldsConstraintFramesGetQeldsFrame(world->solverFrames, 0));
    EXPECT_DOUBLE_EQ(gSeenCompliance, c.compliance) << c.group;
    QeldWorldIntegrate(world);
  }
  // Grouping mode 0 keeps the world's row parameters with the grouping's solver parameters.
  QeldWorldSetPartitionGroupingMode(world, 0);
  body->solverBody.userGroup = 1;
  QeldWorldStep(world, 0.01);
  EXPECT_EQ(QeldsConstraintFramesGetParameters(world->solverFrames, 0)->lcp.maxIterations, 21);
  EXPECT_DOUBLE_EQ(gSeenCompliance, 1e-10);
}

// ---- Packing and unpacking ----

// One body on three constraints to the ground, partitioned as the step does it, and a row store
// of 24 rows.
class PackTest : public WorldStepTest {
 protected:
  void SetUp() override {
    WorldStepTest::SetUp();
    rows = QeldsConstraintsCreate(QelMemoryAPI);
    ASSERT_TRUE(QeldsConstraintsResize(rows, 8, 4, 24));
    QeldcSetDefaultConstraintParameters(&params);
    QeldcUpdateConstraintParameters(&params, 0, 0.0, 0.0, 0.0, 0.01);
  }
  void TearDown() override {
    QeldsConstraintsDestroy(rows);
    WorldStepTest::TearDown();
  }
  void partition() {
    QeldWorldResizeIfNeeded(world);
    QeldPartitionResetGraphData(world);
    QeldPartitionUpdate(world->firstEnabledBody, &out(), &world->partitionParameters);
    QeldPartitionCountRows(&out());
  }
  int pack() { return QeldPackPartition(&out(), 0, &world->timeStep, &params, rows, 0.01); }
  QeldPartitionOutput& out() { return world->partitionOutput; }

  QeldsConstraints* rows = nullptr;
  QeldcConstraintParameters params{};
};

TEST_F(PackTest, TheRowStoreHoldsTheRowCapacitiesRoundedUpToFour) {
  struct Case {
    std::vector<int> capacities;
    int rows;
  };
  const Case cases[] = {{{3, 3, 3, 4}, 16}, {{3, 3}, 8}};
  for (const Case& c : cases) {
    std::vector<QeldBaseConstraint*> made;
    for (int capacity : c.capacities) made.push_back(constraintOn(world, body, nullptr, noRow, capacity));
    partition();
    std::fill(rows->phi, rows->phi + rows->rowCapacity, std::nan(""));
    EXPECT_EQ(pack(), 0);
    for (int r = 0; r < c.rows; ++r) EXPECT_EQ(rows->phi[r], 0.0) << r;
    EXPECT_TRUE(std::isnan(rows->phi[c.rows]));
    EXPECT_EQ(out().constraintCount[0], 0);  // none pushed a row
    for (QeldBaseConstraint* m : made) QeldConstraintDestroy(m);
  }
}

TEST_F(PackTest, AConstraintWithoutRowsLeavesItsPlaceToTheLastOne) {
  QeldBaseConstraint* kept0 = constraintOn(world, body, nullptr, oneRow, 1);
  QeldBaseConstraint* dropped = constraintOn(world, body, nullptr, noRow, 1);
  QeldBaseConstraint* kept1 = constraintOn(world, body, nullptr, oneRow, 1);
  partition();
  ASSERT_EQ(out().constraintCount[0], 3);
  QeldBaseConstraint** cs = out().constraints + out().firstConstraint[0];
  const int at = static_cast<int>(std::find(cs, cs + 3, dropped) - cs);
  QeldBaseConstraint* last = cs[2];
  EXPECT_EQ(pack(), 2);
  EXPECT_EQ(out().constraintCount[0], 2);
  EXPECT_EQ(rows->constraintCount, 2);
  if (at < 2) {
    EXPECT_EQ(cs[at], last);
  }
  EXPECT_TRUE((cs[0] == kept0 && cs[1] == kept1) || (cs[0] == kept1 && cs[1] == kept0));
  EXPECT_EQ(rows->bodyIndexMap, nullptr);  // handed over for the packing only
  // Every visited constraint was counted out of its partition.
  EXPECT_EQ(dropped->header.partitionCounter, 0);
}

TEST_F(PackTest, AFreeBodyPacksNoRowsButReceivesGravity) {
  partition();
  EXPECT_EQ(pack(), 0);
  EXPECT_DOUBLE_EQ(body->solverBody.force[2], -9.81);
  EXPECT_EQ(body->enabledTime, 1);
  EXPECT_EQ(body->solverBody.flags & QELDS_BODY_HAS_CONSTRAINTS, 0);
}

// A joint with a proportional friction record along axis x (coefficient 0.5) whose solved force
// on slot 0 is F = (0, 10, 0): its bound becomes 0.5·|F − (F·x)x| = 5; the record along y, where
// F has no perpendicular part, gets 0.
TEST_F(PackTest, UnpackingCopiesTheResultsAndFollowsProportionalFriction) {
  QeldBaseConstraint* c = constraintOn(world, body, nullptr, oneRow, 1);
  QeldConstraintSetWeak(c, 1);
  for (int k : {0, 1}) {
    Zy::ZyConstraintFriction& f = c->header.friction[k];
    f.setCoefficient(0.5);
    f.setEnabled(true);
    f.setProportional(true);
  }
  ASSERT_EQ(c->header.frictionActive, 1);
  partition();
  ASSERT_EQ(pack(), 1);
  EXPECT_NE(body->solverBody.flags & QELDS_BODY_HAS_CONSTRAINTS, 0);
  rows->blockForce[1] = 10.0;
  rows->blockForce[6] = 3.0;
  rows->lambda[0] = 10.0;
  rows->integrationState = 1;
  QeldUnpackPartition(rows, 0, &out());
  EXPECT_EQ(out().integrationState[0], 1);
  EXPECT_EQ(c->forces[0][1], 10.0);
  EXPECT_EQ(c->torques[0][2], 3.0);
  EXPECT_EQ(c->header.lambda[0], 10.0);
  EXPECT_EQ(c->header.upperForce[0], DBL_MAX);
  EXPECT_DOUBLE_EQ(c->header.friction[0].getMaxForce(), 5.0);
  EXPECT_DOUBLE_EQ(c->header.friction[1].getMaxForce(), 0.0);
  EXPECT_EQ(c->header.frictionActive, 1);
  EXPECT_EQ(QeldConstraintGetWeak(c), 0);  // weak for one solve
}

TEST_F(PackTest, TheSafeTimeIsTheSmallestOfThePartitionsBodies) {
  QeldBody* other = QeldBodyCreate(world);
  QeldBodyEnable(other, true);
  constraintOn(world, body, other, oneRow, 1);
  QeldBodySetSafeTime(body, 0.3);
  QeldBodySetSafeTime(other, 0.1);
  partition();
  EXPECT_DOUBLE_EQ(QeldPartitionGetSafeTime(&out(), 0), 0.1);
  out().bodyCount[0] = 0;
  EXPECT_EQ(QeldPartitionGetSafeTime(&out(), 0), DBL_MAX);
}

TEST_F(PackTest, BadArgumentsAreRefused) {
  partition();
  struct Case {
    const char* message;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"QeldPackPartition: Output is null.\n",
       [&] { QeldPackPartition(nullptr, 0, &world->timeStep, &params, rows, 0.01); }},
      {"QeldPackPartition: Partition 1 does not exist (1 partitions).\n",
       [&] { QeldPackPartition(&out(), 1, &world->timeStep, &params, rows, 0.01); }},
      {"QeldPackPartition: Step and gravity, parameters or row store is null.\n",
       [&] { QeldPackPartition(&out(), 0, &world->timeStep, &params, nullptr, 0.01); }},
      {"QeldPackPartition: The step nan is not positive and finite.\n",
       [&] { QeldPackPartition(&out(), 0, &world->timeStep, &params, rows, std::nan("")); }},
      {"QeldUnpackPartition: Partition -1 does not exist (1 partitions).\n",
       [&] { QeldUnpackPartition(rows, -1, &out()); }},
      {"QeldUnpackPartition: Row store is null.\n", [&] { QeldUnpackPartition(nullptr, 0, &out()); }},
      {"QeldPartitionGetSafeTime: Partition 3 does not exist (1 partitions).\n",
       [&] { QeldPartitionGetSafeTime(&out(), 3); }},
      {"PreProcessPartition: Entry or its world is null.\n", [&] { PreProcessPartition(nullptr); }},
  };
  for (const Case& c : cases) {
    ZyTest::LogCapture log;
    c.call();
    EXPECT_TRUE(log.contains(c.message, Zy::kLogDebug)) << c.message;
    EXPECT_EQ(body->enabledTime, 0);  // nothing was packed
  }
}

// ---- Timeline and memory ----

TEST_F(WorldStepTest, TheStepAndTheIntegrationAreLabelledOnTheTimeline) {
  constraintOn(world, body, nullptr, oneRow, 1);
  ZyTimeline::Timeline& timeline = ZyTimeline::Timeline::instance();
  timeline.clear();
  timeline.setRecording(true);
  step(0.01);
  timeline.setRecording(false);
  std::vector<std::string> names;
  for (ZyTimeline::Event* e = timeline.first(); e; e = e->next()) {
    const ZyTimeline::MetaData& m = e->getMetaData();
    const auto it = m.strings.find("name");
    if (it == m.strings.end()) continue;
    names.push_back(it->second);
    if (it->second == "solver:world_integrate") {
      EXPECT_EQ(m.ints.at("bodies"), 1);
    } else if (it->second == "solver:pre_process_partition") {
      EXPECT_EQ(m.ints.at("partitionID"), 0);
      EXPECT_TRUE(m.bools.at("partitionIsPrimary"));
    }
  }
  timeline.clear();
  for (const char* label :
       {"solver:world_step", "solver:pre_process_partition", "solver:post_process_partition", "solver:world_integrate"})
    EXPECT_NE(std::find(names.begin(), names.end(), label), names.end()) << label;
}

// Once the first steps have grown the arrays, entries and row stores, a step asks the memory
// table for nothing.
TEST(WorldStepMemory, AWarmedUpStepAllocatesNothing) {
  QeldsInitialize();
  ZyTest::CountingMemoryAPI counting;
  {
    BoxStacks::World scene(4, 5);
    for (int n = 0; n < 5; ++n) scene.step();
    ZyTest::CountingMemoryAPI::requests.clear();
    for (int n = 0; n < 20; ++n) scene.step();
    EXPECT_TRUE(ZyTest::CountingMemoryAPI::requests.empty()) << ZyTest::CountingMemoryAPI::requests.size();
    EXPECT_EQ(scene.world->partitionOutput.partitionCount, 4);
  }
  EXPECT_EQ(ZyTest::CountingMemoryAPI::live.load(), 0);
}

}  // namespace
