/*
 * Checks the world's C interface from creation to destruction, with a fresh small world for each
 * test. Calls go through the public functions, and results are read back through getters or
 * straight from the world's fields. Refused calls are judged by the captured log: the message must
 * carry the function's own name, and the old state must remain. Two tables pair setters with
 * getters, so one loop can cover many settings for storage, null worlds and bad values. The
 * one-pass thresholds and the update counters live outside the world, so tests that use them
 * restore or clear them.
 */
#include <gtest/gtest.h>

#include <Zy/ZyArray>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>

#include "support/LogCapture.h"
#include "support/RefusalTable.h"
#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldBodyForce.h"
#include "QeldGrouping.h"
#include "QeldAutoDisable.h"
#include "QeldWorld.h"
#include "QeldsConstraintFrames.h"

namespace {

// Enabling needs a row builder; the constraints of these tests build no rows.
int noRows(QeldsConstraints*, QeldcConstraintHeader*, const QeldcConstraintParameters*) { return 0; }

// Capacity for one body and one constraint is deliberately tight: the second object already
// exceeds the recorded maxima, so growth can be seen with few objects. googletest runs TearDown
// even when an ASSERT ends the test body early, so the world is released then too. A second world
// made inside a test is not covered by this and has to be destroyed by that test.
class QeldWorldTest : public ::testing::Test {
 protected:
  void SetUp() override { world = QeldWorldCreate(1, 1); }
  void TearDown() override { QeldWorldDestroy(world); }
  QeldWorld* world = nullptr;
};

TEST_F(QeldWorldTest, StartsWithThePoolsAndDefaultsOfANewWorld) {
  ASSERT_NE(world, nullptr);
  // One expected pool layout. A null name means that the name of that pool is not compared, while
  // count and structure size are checked in every row.
  struct PoolCase {
    const QelPool* pool;
    int count;
    int size;
    const char* name;
  };
  // The counts belong to a world created with capacity 1 and 1. The node pool starts with 6
  // because each constraint takes six nodes, so 1 constraint gives 6 * 1 = 6. Changing the
  // fixture's capacities means changing these rows as well.
  const PoolCase pools[] = {
      {&world->bodyPool, 1, static_cast<int>(sizeof(QeldBody)), nullptr},
      {&world->constraintPool, 1, QeldConstraintUnionSize, "world constraintPool"},
      {&world->cNodePool, 6, static_cast<int>(sizeof(cNode)), "world cNodePool"},
      {&world->bodyForcePool, 10, static_cast<int>(sizeof(QeldBodyForce)), nullptr},
      {&world->groupingsPool, 10, static_cast<int>(sizeof(QeldGrouping)), "Groupings Pool"},
  };
  // The structure size is streamed with the count check so that a failure tells which row it came
  // from, since two of the pools have no name to print.
  for (const PoolCase& p : pools) {
    EXPECT_EQ(p.pool->initialCount, p.count) << p.size;
    EXPECT_EQ(p.pool->structSize, p.size);
    if (p.name) {
      EXPECT_STREQ(p.pool->name, p.name);
    }
  }
  EXPECT_EQ(world->bodyPool.alignment, 16);
  // Room for 128 entries is reserved up front while the list itself is still empty, so capacity
  // and size are checked separately.
  EXPECT_EQ(world->kinematicConstraints->capacity(), 128u);
  EXPECT_EQ(world->kinematicConstraints->size(), 0u);

  EXPECT_DOUBLE_EQ(QeldWorldGetTimeStep(world), 1.0 / 60.0);
  // The array is filled with ones first, so a getter that wrote nothing would fail the three zero
  // checks below instead of passing by luck.
  double g[3] = {1, 1, 1};
  QeldWorldGetGravity(world, g);
  EXPECT_EQ(g[0], 0.0);
  EXPECT_EQ(g[1], 0.0);
  EXPECT_EQ(g[2], 0.0);
  EXPECT_EQ(QeldWorldGetMaxBodies(world), 1);
  EXPECT_EQ(QeldWorldGetMaxConstraints(world), 1);
  EXPECT_EQ(QeldWorldGetTotalBodies(world), 0);
  EXPECT_EQ(world->maxSimultaneousSolverCount, 2147483647);
  EXPECT_EQ(world->partitionSplittingMode, 1);
  EXPECT_EQ(QeldWorldGetCouplingSolverType(world), 0);
  EXPECT_NE(world->solverFrames, nullptr);
  EXPECT_EQ(QeldWorldGetSolverThreaded(world), 1);
  EXPECT_EQ(world->groupings, nullptr);
  EXPECT_EQ(world->groupingCount, 0);
  EXPECT_EQ(QeldWorldGetUniverse(world), nullptr);
  EXPECT_EQ(world->lcpPivotCounting, 0);
  // The partition output is sized from the same capacities as the world: one body and one
  // constraint here. It has to follow the body maximum when the world is resized, which the
  // fifty-body test checks.
  EXPECT_EQ(world->partitionOutput.partitionCapacity, 10);
  EXPECT_EQ(world->partitionOutput.bodyCapacity, 1);
  EXPECT_EQ(world->partitionOutput.constraintCapacity, 1);
  EXPECT_EQ(QeldWorldGetPartitionGroupingMode(world), 1);
  EXPECT_EQ(QeldWorldGetAutoDisable(world), 1);
  EXPECT_EQ(QeldWorldGetPartitionerSecondaryMaxSize(world), 10);
  EXPECT_EQ(QeldWorldGetPartitionerCrossGroupingDepht(world), 0);

  // Solver defaults, and the critical softness of compliance 1e-10 at 1/60 s with factor 5.
  EXPECT_EQ(world->solverParameters.h, -1.0);
  EXPECT_EQ(QeldWorldLCPGetMaxIterations(world), 35);
  EXPECT_EQ(QeldWorldGetCouplingIterations(world), 5);
  EXPECT_EQ(QeldWorldLCPGetSolverFunction(world), 0);
  EXPECT_EQ(QeldWorldGetLinearCompliance(world), 1e-10);
  // With h = 1/60, c = 1e-10 and factor 5 the damping is h * 5 / c, about 8.33e8, and the kinetic
  // loss is c / h = 6e-9. EXPECT_DOUBLE_EQ allows a few units in the last place, so the order of
  // the multiplications and divisions does not matter.
  EXPECT_DOUBLE_EQ(QeldWorldGetLinearDamping(world), (1.0 / 60.0) * 5.0 / 1e-10);
  EXPECT_DOUBLE_EQ(QeldWorldGetAngularKineticLoss(world), 1e-10 * 60.0);
  EXPECT_EQ(world->constraintParameters.warmStart, 0);
}

// Creating a body links it and raises the total at once, but the recorded maximum stays at 1 until
// the resize call. The change counter rises by one per insertion, reaches 50, and is set back to 0
// by the resize. Code that sizes buffers from the maxima therefore has to call the resize first.
TEST_F(QeldWorldTest, FiftyBodiesGrowTheMaximaAtTheNextResize) {
  for (int i = 0; i < 50; ++i) ASSERT_NE(QeldBodyCreate(world), nullptr);
  EXPECT_EQ(QeldWorldGetTotalBodies(world), 50);
  EXPECT_EQ(QeldWorldGetMaxBodies(world), 1);  // the maxima trail the totals
  EXPECT_EQ(world->changeCounter, 50);

  QeldWorldResizeIfNeeded(world);
  EXPECT_EQ(QeldWorldGetMaxBodies(world), 50);
  EXPECT_EQ(QeldWorldGetMaxConstraints(world), 1);
  EXPECT_EQ(world->partitionOutput.bodyCapacity, 50);
  EXPECT_EQ(world->changeCounter, 0);

  // Every body is in the all-bodies list, newest first.
  int n = 0;
  for (QeldBody* b = world->firstBody; b; b = b->next) {
    // prevLink holds the address of the pointer that leads to this body: the world's firstBody for
    // the head, the previous body's next for the others. Following it must come back to the body
    // itself, which lets a body be unlinked without treating the head as a special case.
    EXPECT_EQ(*b->prevLink, b);
    ++n;
  }
  // The link check above passes for a list that ends too early, so the number of visited bodies is
  // compared as well.
  EXPECT_EQ(n, 50);

  // Removing bodies never shrinks the maxima.
  QeldBodyDestroy(world->firstBody);
  // The total is now 49 and the maximum 50, so this resize has nothing to grow and must leave 50
  // in place.
  QeldWorldResizeIfNeeded(world);
  EXPECT_EQ(QeldWorldGetTotalBodies(world), 49);
  EXPECT_EQ(QeldWorldGetMaxBodies(world), 50);
}

// Zero is a valid capacity and negative is not: pools that start with no room still hand out a
// body and a constraint, while -1 gives no world at all. The second world is separate from the
// fixture's, so it is destroyed here.
TEST_F(QeldWorldTest, AWorldWithoutCapacityStillGrows) {
  QeldWorld* empty = QeldWorldCreate(0, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_NE(QeldBodyCreate(empty), nullptr);
  EXPECT_NE(BaseConstraintCreate(empty), nullptr);
  QeldWorldDestroy(empty);
  ZyTest::LogCapture log;
  EXPECT_EQ(QeldWorldCreate(-1, 1), nullptr);
}

// Six nodes per constraint: a capacity whose node count would overflow an int makes no world.
TEST_F(QeldWorldTest, ACapacityWhoseNodeCountOverflowsIsRefused) {
  // INT_MAX / 6 rounds down to 357913941, and six times that is 2147483646, which still fits an
  // int. One more constraint needs 2147483652 nodes, which does not. The loop tries this first
  // refused capacity and the largest int, so a check that multiplies in int and wraps around would
  // be caught at either end.
  const int most = INT_MAX / 6;
  for (int n : {most + 1, INT_MAX}) {
    SCOPED_TRACE(n);
    ZyTest::LogCapture log;
    // The body capacity is INT_MAX here too, yet the single message must be about the constraint
    // nodes.
    EXPECT_EQ(QeldWorldCreate(INT_MAX, n), nullptr);
    const std::string message = "QeldWorldCreate: Capacity of " + std::to_string(n) +
                                " constraints needs more than 2147483647 constraint nodes.\n";
    EXPECT_TRUE(log.contains(message, Zy::kLogDebug));
    EXPECT_EQ(log.size(), 1u);
  }
}

// QeldBodyCreate already puts the body into its world, so a further insertion is refused in both
// cases, with different texts for the same world and for another one. The totals of both worlds
// and the body's own world pointer are checked afterwards, because a half-done move would leave
// them disagreeing.
TEST_F(QeldWorldTest, InsertingABodyTwiceOrFromAnotherWorldIsRefused) {
  QeldBody* body = QeldBodyCreate(world);
  QeldWorld* other = QeldWorldCreate(1, 1);
  QeldBody* foreign = QeldBodyCreate(other);
  {
    ZyTest::LogCapture log;
    QeldWorldInsertBody(world, body);
    EXPECT_TRUE(log.contains("QeldWorldInsertBody: Body already in world.\n", Zy::kLogDebug));
    QeldWorldInsertBody(world, foreign);
    EXPECT_TRUE(log.contains("QeldWorldInsertBody: Body already in a different world.\n", Zy::kLogDebug));
  }
  EXPECT_EQ(QeldWorldGetTotalBodies(world), 1);
  EXPECT_EQ(QeldWorldGetTotalBodies(other), 1);
  EXPECT_EQ(foreign->world, other);
  // foreign belongs to this world, so it must not be used after this call.
  QeldWorldDestroy(other);
}

// Removal unlinks a body and lowers the total but does not free it, which is why the same pointer
// can be removed a second time and inserted again. The second removal must be reported once and
// must not push the total below 0.
TEST_F(QeldWorldTest, RemovingABodyInNoWorldIsReported) {
  QeldBody* body = QeldBodyCreate(world);
  QeldWorldRemoveBody(body);
  EXPECT_EQ(QeldWorldGetTotalBodies(world), 0);
  EXPECT_EQ(world->firstBody, nullptr);
  ZyTest::LogCapture log;
  QeldWorldRemoveBody(body);
  EXPECT_EQ(log.count("QeldWorldRemoveBody: Body is not in a world.\n"), 1u);
  EXPECT_EQ(QeldWorldGetTotalBodies(world), 0);
  QeldWorldInsertBody(world, body);  // back in, so that the pool owner frees it
}

TEST_F(QeldWorldTest, AnAwakeBodyMovedToAnotherWorldIsAwakeThere) {
  QeldWorld* other = QeldWorldCreate(1, 1);
  QeldBody* body = QeldBodyCreate(world);
  QeldBodyEnable(body, true);
  // A non-zero time is set so that the 0 expected after the move proves that the count starts
  // again in the new world, instead of merely showing that it had not advanced yet.
  QeldBodySetEnabledTime(body, 7);
  ASSERT_EQ(QeldWorldGetEnabledBodies(world), 1);

  QeldWorldRemoveBody(body);
  // Removal must take the body off the enabled list as well as the list of all bodies. Otherwise
  // the old world would go on reaching a body that now belongs to another one.
  EXPECT_EQ(QeldWorldGetEnabledBodies(world), 0);
  EXPECT_EQ(world->firstEnabledBody, nullptr);
  QeldWorldInsertBody(other, body);
  EXPECT_EQ(QeldWorldGetEnabledBodies(other), 1);
  EXPECT_EQ(other->firstEnabledBody, body);
  EXPECT_EQ(QeldBodyGetEnabledTime(body), 0);

  // A sleeping body stays asleep.
  QeldBody* sleeper = QeldBodyCreate(world);
  QeldWorldRemoveBody(sleeper);
  QeldWorldInsertBody(other, sleeper);
  // The count stays at 1, which is the body moved earlier. An enabled time of -1 marks a sleeping
  // body, while 0 means awake from now on, so the two moves can be told apart by this value alone.
  EXPECT_EQ(QeldWorldGetEnabledBodies(other), 1);
  EXPECT_EQ(QeldBodyGetEnabledTime(sleeper), -1);
  QeldWorldDestroy(other);
}

TEST_F(QeldWorldTest, GravityWakesSleepingDynamicBodiesOnly) {
  QeldBody* dynamic = QeldBodyCreate(world);
  QeldBody* frozen = QeldBodyCreate(world);
  QeldBody* kinematic = QeldBodyCreate(world);
  QeldBodyFreeze(frozen);
  QeldBodyMakeKinematic(kinematic);
  // The kinematic body's state is recorded after the conversion instead of being assumed, so the
  // test demands only that gravity leaves it as it was, whichever state the conversion gives.
  const int kinematicEnabled = QeldBodyIsEnabled(kinematic);
  const int enabledBefore = QeldWorldGetEnabledBodies(world);
  QeldWorldSetGravity(world, 0, 0, -9.81);
  double g[3];
  QeldWorldGetGravity(world, g);
  EXPECT_EQ(g[2], -9.81);
  EXPECT_TRUE(QeldBodyIsEnabled(dynamic));
  EXPECT_FALSE(QeldBodyIsEnabled(frozen));
  EXPECT_EQ(QeldBodyIsEnabled(kinematic), kinematicEnabled);
  // Exactly one more body is awake. Comparing with the count taken before the change keeps the
  // check correct even if the kinematic body was already counted as enabled.
  EXPECT_EQ(QeldWorldGetEnabledBodies(world), enabledBefore + 1);
  EXPECT_EQ(world->firstEnabledBody, dynamic);
}

// The world's only function writing through an array: a null output is refused after the world
// check, one message and no byte of the world changed.
TEST_F(QeldWorldTest, GravityIsNotReadIntoANullOutput) {
  QeldWorldSetGravity(world, 0, 0, -9.81);
  // A row holds the expected message, the call to be refused and a value to read back. The lambdas
  // capture the fixture by reference, so they may only run while this test's world exists. The
  // table serves expectRefused; the direct calls that follow check the order of the null tests.
  const ZyTest::Refusal cases[] = {
      {"QeldWorldGetGravity: Output is null.\n", [&] { QeldWorldGetGravity(world, nullptr); },
       [&] { return world->gravity[2]; }},
  };
  ZyTest::expectRefused(cases, world, sizeof(QeldWorld));
  ZyTest::LogCapture log;
  // The first call has a world but no output, the second has neither. One message of each kind
  // shows that the world is tested first and that the function stops there: with both null, the
  // output message must not appear a second time.
  QeldWorldGetGravity(world, nullptr);
  QeldWorldGetGravity(nullptr, nullptr);
  EXPECT_EQ(log.count("QeldWorldGetGravity: Output is null.\n"), 1u);
  EXPECT_EQ(log.count("QeldWorldGetGravity: World is null.\n"), 1u);
  double g[3] = {1, 1, 1};
  QeldWorldGetGravity(nullptr, g);
  EXPECT_EQ(g[2], 1.0);  // left alone
}

TEST_F(QeldWorldTest, CouplingSolverTypeRecreatesTheFramesOnlyOnChange) {
  QeldsConstraintFrames* frames = world->solverFrames;
  // Type 0 is already in force, so the frames object must keep its address. Recreating it on every
  // call would leave anyone who holds the pointer with a stale one.
  QeldWorldSetCouplingSolverType(world, 0);
  EXPECT_EQ(world->solverFrames, frames);

  QeldWorldSetCouplingSolverType(world, 2);
  EXPECT_EQ(QeldWorldGetCouplingSolverType(world), 2);
  // The partitioner's flag has to follow the solver type: 1 for type 2 and back to 0 for type 0.
  // Type, flag and frames are three separate pieces of state, so each is checked after a change.
  EXPECT_EQ(world->partitionParameters.couplingFlag, 1);
  EXPECT_EQ(world->solverFrames->type, 2);
  QeldWorldSetCouplingSolverType(world, 0);
  EXPECT_EQ(world->partitionParameters.couplingFlag, 0);
  EXPECT_EQ(world->solverFrames->type, 0);

  // A type outside 0..2 keeps the world usable with its current frames.
  frames = world->solverFrames;
  // The frames pointer was read again just above because the type changes replaced the object it
  // pointed to at the start. The values 3 and -1 lie directly outside the two ends of the range.
  for (int bad : {3, -1}) {
    ZyTest::LogCapture log;
    QeldWorldSetCouplingSolverType(world, bad);
    EXPECT_EQ(log.count("QeldWorldSetCouplingSolverType: Type " + std::to_string(bad) + " is not 0, 1 or 2.\n"), 1u);
    EXPECT_EQ(world->solverFrames, frames);
    EXPECT_EQ(QeldWorldGetCouplingSolverType(world), 0);
  }
}

// The world stores compliance and loss, and the stiffness and gain functions convert on the way in
// and out. A stiffness of 1000 is stored as 0.001, which is rounded, hence the tolerant
// comparison. A gain of 4 is stored as 0.25, which binary holds exactly, so plain equality is
// right there.
TEST_F(QeldWorldTest, StiffnessAndGainAreStoredAsTheirInverses) {
  QeldWorldSetLinearStiffness(world, 1000.0);
  EXPECT_DOUBLE_EQ(QeldWorldGetLinearCompliance(world), 0.001);
  QeldWorldSetLinearKineticGain(world, 4.0);
  EXPECT_EQ(QeldWorldGetLinearKineticLoss(world), 0.25);
  EXPECT_EQ(QeldWorldGetLinearKineticGain(world), 4.0);

  // The largest double is infinite: stored as 0 and read back unchanged.
  QeldWorldSetLinearStiffness(world, DBL_MAX);
  // Plain division would give 1 / DBL_MAX, about 5.6e-309, and not 0. Both directions need the
  // special case: DBL_MAX goes in as 0, and 0 comes out as DBL_MAX and not as infinity.
  EXPECT_EQ(QeldWorldGetLinearCompliance(world), 0.0);
  EXPECT_EQ(QeldWorldGetLinearStiffness(world), DBL_MAX);
  QeldWorldSetAngularStiffness(world, DBL_MAX);
  EXPECT_EQ(QeldWorldGetAngularStiffness(world), DBL_MAX);
  QeldWorldSetAngularKineticGain(world, DBL_MAX);
  EXPECT_EQ(QeldWorldGetAngularKineticLoss(world), 0.0);
  EXPECT_EQ(QeldWorldGetAngularKineticGain(world), DBL_MAX);
}

TEST_F(QeldWorldTest, NonPositiveStiffnessOrGainIsRefused) {
  QeldWorldSetLinearStiffness(world, 1000.0);
  QeldWorldSetAngularKineticGain(world, 4.0);
  ZyTest::LogCapture log;
  // NaN is listed because every ordered comparison with it is false, so a check written as "not
  // positive if <= 0" would let it through. Each of the three values must give one message per
  // setter, hence the counts of 3 below.
  for (double bad : {0.0, -5.0, std::nan("")}) {
    QeldWorldSetLinearStiffness(world, bad);
    QeldWorldSetAngularKineticGain(world, bad);
  }
  EXPECT_EQ(log.count("QeldWorldSetLinearStiffness: The stiffness must be positive.\n"), 3u);
  EXPECT_EQ(log.count("QeldWorldSetAngularKineticGain: The gain must be positive.\n"), 3u);
  EXPECT_DOUBLE_EQ(QeldWorldGetLinearCompliance(world), 0.001);
  EXPECT_EQ(QeldWorldGetAngularKineticLoss(world), 0.25);
}

TEST_F(QeldWorldTest, ComplianceFromEAndGNeedsNonZeroValues) {
  const double e = 0.2, g = 0.5, h = 0.01;
  QeldWorldSetComplianceParametersFromEG(world, e, g, h);
  // With e = 0.2, g = 0.5 and h = 0.01 this gives c = 0.2 * 0.0001 / 0.5 = 4e-5. The damping is
  // 0.5 / 0.002 = 250 and the kinetic loss c / h² is 0.4.
  const double c = e * h * h / g;
  EXPECT_DOUBLE_EQ(QeldWorldGetLinearCompliance(world), c);
  EXPECT_DOUBLE_EQ(QeldWorldGetAngularCompliance(world), c);
  EXPECT_DOUBLE_EQ(QeldWorldGetLinearDamping(world), (1.0 - g) / (e * h));
  EXPECT_DOUBLE_EQ(QeldWorldGetAngularKineticLoss(world), c / (h * h));

  ZyTest::LogCapture log;
  // Both values end up as divisors: e = 0 would make the damping infinite, and g = 0 the
  // compliance. The values from the valid call must still be there afterwards.
  QeldWorldSetComplianceParametersFromEG(world, 0.0, g, h);
  QeldWorldSetComplianceParametersFromEG(world, e, 0.0, h);
  EXPECT_EQ(log.count("QeldWorldSetComplianceParametersFromEG: e, g and h must be finite and not 0.\n"), 2u);
  EXPECT_DOUBLE_EQ(QeldWorldGetLinearCompliance(world), c);
  EXPECT_TRUE(std::isfinite(QeldWorldGetLinearDamping(world)));
}

// e and g are the softness terms themselves at the step h they were given for. With
// c = e·h²/g and d = (1 - g)/(e·h): c·d/h = (1 - g)/g, so gamma = 1/(1 + c·d/h) = g and
// epsilon = c·gamma/h² = e. Back from the stored c and d at h: g = 1/(1 + c·d/h), e = c·g/h²
// (epsilon·h² = c·gamma). With c = e·h³/g this held only for h = 1.
TEST_F(QeldWorldTest, ComplianceFromEAndGRoundTripsAtItsStep) {
  const double h = 1.0 / 60.0;
  // The world must run at the same step as the one passed with e and g, because the parameter
  // update at the end of the loop works at the world's own step. With another step it would give
  // other numbers than the ones put in.
  QeldWorldSetTimeStep(world, h);
  const struct {
    // The rows range from a tiny e and g to g = 1, the limit where the damping (1 - g)/(e·h)
    // becomes exactly 0 and gamma has to come out as 1.
    double e, g;
  } cases[] = {{0.2, 0.5}, {1e-4, 0.9}, {3.0, 1.0}, {1e-8, 1e-3}};
  for (const auto& k : cases) {
    QeldWorldSetComplianceParametersFromEG(world, k.e, k.g, h);
    const double c = QeldWorldGetLinearCompliance(world);
    const double d = QeldWorldGetLinearDamping(world);
    // For e = 0.2 and g = 0.5 the stored values are c = 1.111e-4 and d = 150. Then c * d / h =
    // 1.111e-4 * 150 * 60 = 1, and 1 / (1 + 1) gives back 0.5.
    const double g = 1.0 / (1.0 + c * d / h);
    // EXPECT_NEAR takes an absolute tolerance, so it is scaled by the expected value. A fixed
    // 1e-12 would be only four digits of accuracy for e = 1e-8.
    EXPECT_NEAR(g, k.g, 1e-12 * k.g) << k.e << " " << k.g;
    EXPECT_NEAR(c * g / (h * h), k.e, 1e-12 * k.e) << k.e << " " << k.g;
    EXPECT_DOUBLE_EQ(QeldWorldGetLinearKineticLoss(world), c / (h * h));
    EXPECT_EQ(QeldWorldGetAngularCompliance(world), c);
    EXPECT_EQ(QeldWorldGetAngularDamping(world), d);
    EXPECT_EQ(QeldWorldGetAngularKineticLoss(world), QeldWorldGetLinearKineticLoss(world));

    // The step's own softness rule gives the same two numbers.
    QeldWorldUpdateConstraintParameters(world);
    // One linear and one angular result are enough here, because the checks above showed that both
    // directions hold the same compliance and damping.
    EXPECT_NEAR(world->constraintParameters.linearGamma, k.g, 1e-12 * k.g);
    EXPECT_NEAR(world->constraintParameters.angularEpsilon, k.e, 1e-12 * k.e);
  }
}

// e and g that give a negative or infinite softness are refused whole: none of the six values
// changes.
TEST_F(QeldWorldTest, ComplianceFromEAndGRefusesASoftnessWithoutMeaning) {
  // Six different values are stored first, so that a setter that had written only some of them
  // before refusing would be noticed by one of the getters below.
  QeldWorldSetComplianceParameters(world, 1e-6, 2e-6, 3.0, 4.0, 5e-3, 6e-3);
  // The rows follow from c = e·h²/g and d = (1 - g)/(e·h). One negative input makes c negative;
  // with both negative the signs cancel in c, but d is 1.5 / -0.002 = -750. g = 2 gives d = -1 /
  // 0.002 = -500. In the row with h = 1e-9, e·h is 1e-309, whose inverse overflows, while c stays
  // finite. A negative h leaves c positive, so the step needs a check of its own.
  const struct {
    double e, g, h;
    const char* text;
  } cases[] = {
      {0.2, -0.5, 0.01, "The linear compliance must not be negative.\n"},
      {-0.2, 0.5, 0.01, "The linear compliance must not be negative.\n"},
      {0.2, 2.0, 0.01, "The linear damping must not be negative.\n"},
      {-0.2, -0.5, 0.01, "The linear damping must not be negative.\n"},
      {1e300, 1e-300, 1.0, "The linear compliance must be finite.\n"},
      {1e-300, 1e-20, 1e-9, "The linear damping must be finite.\n"},
      {0.2, 0.5, -0.01, "The time step h must be positive.\n"},
      {0.2, 0.5, HUGE_VAL, "e, g and h must be finite and not 0.\n"},
  };
  for (const auto& k : cases) {
    ZyTest::LogCapture log;
    QeldWorldSetComplianceParametersFromEG(world, k.e, k.g, k.h);
    EXPECT_EQ(log.count(std::string("QeldWorldSetComplianceParametersFromEG: ") + k.text), 1u)
        << k.e << " " << k.g << " " << k.h;
    // One refusal gives one message even if more than one thing is wrong. For h = -0.01 the
    // damping would be negative as well, but only the time step is named.
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(QeldWorldGetLinearCompliance(world), 1e-6);
    EXPECT_EQ(QeldWorldGetAngularCompliance(world), 2e-6);
    EXPECT_EQ(QeldWorldGetLinearDamping(world), 3.0);
    EXPECT_EQ(QeldWorldGetAngularDamping(world), 4.0);
    EXPECT_EQ(QeldWorldGetLinearKineticLoss(world), 5e-3);
    EXPECT_EQ(QeldWorldGetAngularKineticLoss(world), 6e-3);
  }
}

// The six values are checked together: one without meaning keeps all six old ones.
TEST_F(QeldWorldTest, TheSixSoftnessValuesAreTakenTogetherOrNotAtAll) {
  QeldWorldSetComplianceParameters(world, 1e-6, 2e-6, 3.0, 4.0, 5e-3, 6e-3);
  ZyTest::LogCapture log;
  // Each of the three calls has a single bad argument, in the fourth, sixth and second place.
  // 1e-320 is positive and finite, but its inverse 1e320 is beyond the largest double, so no
  // stiffness could be read back from it.
  QeldWorldSetComplianceParameters(world, 1.0, 1.0, 1.0, -1.0, 1.0, 1.0);
  QeldWorldSetComplianceParameters(world, 1.0, 1.0, 1.0, 1.0, 1.0, std::nan(""));
  QeldWorldSetComplianceParameters(world, 1.0, 1e-320, 1.0, 1.0, 1.0, 1.0);
  EXPECT_EQ(log.count("QeldWorldSetComplianceParameters: The angular damping must not be negative.\n"), 1u);
  EXPECT_EQ(log.count("QeldWorldSetComplianceParameters: The angular kinetic loss must be finite.\n"), 1u);
  EXPECT_EQ(log.count("QeldWorldSetComplianceParameters: The angular compliance must be 0 or have a finite "
                      "inverse.\n"),
            1u);
  EXPECT_EQ(QeldWorldGetLinearCompliance(world), 1e-6);
  EXPECT_EQ(QeldWorldGetAngularCompliance(world), 2e-6);
  EXPECT_EQ(QeldWorldGetLinearDamping(world), 3.0);
  EXPECT_EQ(QeldWorldGetAngularKineticLoss(world), 6e-3);
  // Zero compliance and loss mean rigid and lossless.
  QeldWorldSetComplianceParameters(world, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
  EXPECT_EQ(QeldWorldGetLinearStiffness(world), DBL_MAX);
  EXPECT_EQ(QeldWorldGetAngularKineticGain(world), DBL_MAX);
}

TEST_F(QeldWorldTest, DumpDescriptionIsCopiedAndClearedByNull) {
  char text[] = "first";
  QeldWorldLCPSetH5DumpingDesc(world, text);
  // The caller's buffer is overwritten to prove that the world holds its own copy. The new word is
  // as long as the old one, so it fits the array.
  std::strcpy(text, "other");
  ASSERT_NE(world->solverParameters.lcp.problemDumpDescription, nullptr);
  EXPECT_STREQ(world->solverParameters.lcp.problemDumpDescription, "first");
  QeldWorldLCPSetH5DumpingDesc(world, "second");
  EXPECT_STREQ(world->solverParameters.lcp.problemDumpDescription, "second");
  QeldWorldLCPSetH5DumpingDesc(world, nullptr);
  EXPECT_EQ(world->solverParameters.lcp.problemDumpDescription, nullptr);
  // This text stays set when the test ends, so the fixture's teardown also runs on a world that
  // still holds a description.
  QeldWorldLCPSetH5DumpingDesc(world, "kept until destruction");
  // Setting the stored text again copies it before the old copy is freed.
  QeldWorldLCPSetH5DumpingDesc(world, world->solverParameters.lcp.problemDumpDescription);
  EXPECT_STREQ(world->solverParameters.lcp.problemDumpDescription, "kept until destruction");
}

TEST_F(QeldWorldTest, SettersReturnWhatTheirContractSays) {
  // The setters do not share one convention for their result. This one answers the value now in
  // force, whereas the iterative limit, the threading switch and the grouping depth answer the
  // value they replaced: 20, 1 and 0, the defaults of a new world.
  EXPECT_EQ(QeldWorldLCPSetMaxIterations(world, 50), 50);
  EXPECT_EQ(QeldWorldLCPGetMaxIterations(world), 50);
  EXPECT_EQ(QeldWorldSetCtIterativeSolverMaxIt(world, 40), 20);  // previous value
  EXPECT_EQ(QeldWorldGetCtIterativeSolverMaxIt(world), 40);
  EXPECT_EQ(QeldWorldSetSolverThreaded(world, 0), 1);
  EXPECT_EQ(QeldWorldGetSolverThreaded(world), 0);
  EXPECT_EQ(QeldWorldSetPartitionerCrossGroupingDepth(world, 3), 0);
  EXPECT_EQ(QeldWorldGetPartitionerCrossGroupingDepht(world), 3);
  QeldWorldEnableLCPPivotCounting(world, 5);
  // The switch was set to 5 but is read back as 1, so the getter answers yes or no and not the
  // stored number. The auto-disable setting behaves differently and gives its 5 back.
  EXPECT_EQ(QeldWorldIsLCPPivotCountingEnabled(world), 1);
  EXPECT_EQ(QeldWorldLCPMatrixEnvelopeSize(world), 0.0);  // no samples yet

  // Reset restores the settings but not the step.
  QeldWorldSetTimeStep(world, 0.01);
  QeldWorldSetGravity(world, 1, 2, 3);
  QeldWorldSetCouplingSolverType(world, 1);
  QeldWorldReset(world);
  EXPECT_EQ(QeldWorldGetTimeStep(world), 0.01);
  EXPECT_EQ(world->gravity[1], 0.0);
  EXPECT_EQ(QeldWorldGetCouplingSolverType(world), 0);
  // The limit was 50 and the grouping depth 3 from the calls above, so the 35 and 0 expected here
  // show real restoration and not values that had been left untouched.
  EXPECT_EQ(QeldWorldLCPGetMaxIterations(world), 35);
  EXPECT_EQ(QeldWorldGetPartitionerCrossGroupingDepht(world), 0);
}

// One row per stored setting: its setter and getter (values go through double). set answers
// what the setter returns, NaN for a setter that answers nothing or a pointer.
struct Setting {
  const char* setter;
  const char* getter;
  // A double holds every 32-bit int exactly, INT_MIN included, so integer settings lose nothing on
  // the way through this common signature.
  double (*set)(QeldWorld*, double);
  double (*get)(QeldWorld*);
};

// Runs the call and turns its result into a double for the tables. Numbers are passed on; void and
// pointer results become NaN, which callers have to test with isnan because NaN does not compare
// equal to itself.
template <class Call>
double answerOf(Call call) {
  using Result = decltype(call());
  // The branch must be chosen at compile time: a cast of void or of a pointer to double does not
  // compile, and if constexpr drops the branch that does not apply to this Result.
  if constexpr (std::is_arithmetic_v<Result>) {
    return static_cast<double>(call());
  } else {
    call();
    return std::nan("");
  }
}

// Builds a table row from one setter and getter pair. Stringizing the names keeps the text
// expected in the log tied to the function that is really called. The outer lambdas capture
// nothing, so they convert to plain function pointers; the inner one captures by reference but
// runs at once.
#define QELD_SETTING(Set, Get, Type)                                                                   \
  Setting {                                                                                            \
    #Set, #Get, [](QeldWorld* w, double v) { return answerOf([&] { return Set(w, static_cast<Type>(v)); }); }, \
        [](QeldWorld* w) -> double { return Get(w); }                                                  \
  }

// Each row with a valid value that differs from the default and, where the range allows, from
// every other row's.
const struct {
  Setting s;
  // A new row should get a value no other row uses, so that a setter that writes into a
  // neighbour's field is noticed. Small ranges and switches cannot avoid repeats, so rows that
  // share 0 or 2 would not be told apart from one another.
  double value;
} kSettings[] = {
    {QELD_SETTING(QeldWorldSetTimeStep, QeldWorldGetTimeStep, double), 1.0},
    {QELD_SETTING(QeldWorldSetStepperOptions, QeldWorldGetStepperOptions, int), 2.0},
    {QELD_SETTING(QeldWorldLCPSetSolverFunction, QeldWorldLCPGetSolverFunction, int), 0.0},  // the only one
    {QELD_SETTING(QeldWorldLCPSetMaxIterations, QeldWorldLCPGetMaxIterations, int), 4.0},
    {QELD_SETTING(QeldWorldLCPSetMaxBlockIterations, QeldWorldLCPGetMaxBlockIterations, int), 5.0},
    {QELD_SETTING(QeldWorldLCPSetMaxScaledBoxIterations, QeldWorldLCPGetMaxScaledBoxIterations, int), 6.0},
    {QELD_SETTING(QeldWorldLCPSetTolerance, QeldWorldLCPGetTolerance, double), 7.0},
    {QELD_SETTING(QeldWorldLCPSetDegeneracyFilter, QeldWorldLCPGetDegeneracyFilter, double), 8.0},
    {QELD_SETTING(QeldWorldLCPSetScaledBoxTolerance, QeldWorldLCPGetScaledBoxTolerance, double), 9.0},
    {QELD_SETTING(QeldWorldSetCtIterativeSolverMaxIt, QeldWorldGetCtIterativeSolverMaxIt, int), 10.0},
    {QELD_SETTING(QeldWorldSetCtIterativeSolverTolerance, QeldWorldGetCtIterativeSolverTolerance, double), 11.0},
    {QELD_SETTING(QeldWorldSetConstraintSolver, QeldWorldGetConstraintSolver, int), 2.0},
    {QELD_SETTING(QeldWorldSetCouplingIterations, QeldWorldGetCouplingIterations, int), 13.0},
    {QELD_SETTING(QeldWorldSetSolverThreaded, QeldWorldGetSolverThreaded, int), 0.0},
    {QELD_SETTING(QeldWorldSetPartitionGroupingMode, QeldWorldGetPartitionGroupingMode, int), 0.0},
    {QELD_SETTING(QeldWorldSetAutoDisable, QeldWorldGetAutoDisable, int), 0.0},
    {QELD_SETTING(QeldWorldSetPartitionerSecondaryMaxSize, QeldWorldGetPartitionerSecondaryMaxSize, int), 16.0},
    {QELD_SETTING(QeldWorldSetPartitionerCrossGroupingDepth, QeldWorldGetPartitionerCrossGroupingDepht, int), 17.0},
    {QELD_SETTING(QeldWorldSetLinearCompliance, QeldWorldGetLinearCompliance, double), 18.0},
    {QELD_SETTING(QeldWorldSetAngularCompliance, QeldWorldGetAngularCompliance, double), 19.0},
    {QELD_SETTING(QeldWorldSetLinearDamping, QeldWorldGetLinearDamping, double), 20.0},
    {QELD_SETTING(QeldWorldSetAngularDamping, QeldWorldGetAngularDamping, double), 21.0},
    {QELD_SETTING(QeldWorldSetLinearKineticLoss, QeldWorldGetLinearKineticLoss, double), 22.0},
    {QELD_SETTING(QeldWorldSetAngularKineticLoss, QeldWorldGetAngularKineticLoss, double), 23.0},
};

// Each setter writes its own field only: every setting gets a value of its own and reads it back.
TEST_F(QeldWorldTest, EverySettingIsStoredInItsOwnField) {
  // All values are written before any is read. Reading each one directly after its setter would
  // hide a later setter that overwrites an earlier field.
  for (const auto& row : kSettings) row.s.set(world, row.value);
  for (const auto& row : kSettings) EXPECT_EQ(row.s.get(world), row.value) << row.s.getter;
}

// A null world is refused in the accessor's own name and reads as zero, stiffness and gain too
// (not the largest double that a zero compliance would read as).
TEST_F(QeldWorldTest, EveryAccessorRefusesANullWorld) {
  ZyTest::LogCapture log;
  for (const auto& row : kSettings) {
    const Setting& s = row.s;
    // The log is emptied for every row, so a count of 1 can only come from this row's own setter
    // and getter.
    log.clear();
    // The value 2 is not valid for each setter, since the LCP function index accepts only 0 here.
    // The world message is expected all the same, so the world has to be tested before the value.
    s.set(nullptr, 2.0);
    EXPECT_EQ(log.count(std::string(s.setter) + ": World is null.\n"), 1u) << s.setter;
    EXPECT_EQ(s.get(nullptr), 0.0) << s.getter;
    EXPECT_EQ(log.count(std::string(s.getter) + ": World is null.\n"), 1u) << s.getter;
  }
  EXPECT_EQ(QeldWorldGetLinearStiffness(nullptr), 0.0);
  EXPECT_EQ(QeldWorldGetAngularKineticGain(nullptr), 0.0);
  EXPECT_EQ(QeldWorldGetSolverThreaded(nullptr), 0);
  EXPECT_EQ(QeldWorldGetCouplingConverged(nullptr), false);
  EXPECT_EQ(QeldWorldGetPartitionEndCallback(nullptr), nullptr);
  EXPECT_EQ(QeldWorldGetUniverse(nullptr), nullptr);
  EXPECT_TRUE(log.contains("QeldWorldGetCouplingConverged: World is null.\n", Zy::kLogDebug));
  // The caller's name is passed in, but the complaint about the null pointer comes under the
  // function's own name and speaks of parameters, not of a world.
  EXPECT_FALSE(QeldWorldCheckSoftness(nullptr, "Caller"));
  EXPECT_TRUE(log.contains("QeldWorldCheckSoftness: Parameters is null.\n", Zy::kLogDebug));
  log.clear();
  QeldWorldInsertConstraint(nullptr, nullptr);
  QeldWorldRemoveConstraint(nullptr);
  QeldWorldRemoveKinematicConstraint(nullptr);
  EXPECT_TRUE(log.contains("QeldWorldInsertConstraint: World or constraint is null.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QeldWorldRemoveConstraint: Constraint is null.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QeldWorldRemoveKinematicConstraint: Constraint is null.\n", Zy::kLogDebug));
}

// Reads a solver parameter directly from the world, for the row whose setter is checked against
// the stored field and not through a getter.
#define QELD_SOLVER_FIELD(field) \
  [](QeldWorld* w) -> double { return w->solverParameters.field; }

// A value to which a setting gives no meaning: refused in the setter's name with what is wrong,
// the old value kept, and a setter that answers a value answers the one still stored.
const struct {
  Setting s;
  double bad;
  // The text also fixes the order of the checks. Minus infinity is both negative and not finite,
  // and the rows expect the finite message, so finiteness is tested first. Values such as 1e-320
  // pass both tests and fail only because their inverse overflows.
  const char* text;  // after "<setter>: "
} kRefusals[] = {
    {QELD_SETTING(QeldWorldLCPSetSolverFunction, QeldWorldLCPGetSolverFunction, int), 1,
     "The LCP function index must name one of the frame's LCP functions.\n"},
    {QELD_SETTING(QeldWorldLCPSetSolverFunction, QeldWorldLCPGetSolverFunction, int), -1,
     "The LCP function index must name one of the frame's LCP functions.\n"},
    {QELD_SETTING(QeldWorldLCPSetMaxIterations, QeldWorldLCPGetMaxIterations, int), -1,
     "The LCP iteration limit must not be negative.\n"},
    {QELD_SETTING(QeldWorldLCPSetMaxBlockIterations, QeldWorldLCPGetMaxBlockIterations, int), INT_MIN,
     "The block iteration limit must not be negative.\n"},
    {QELD_SETTING(QeldWorldLCPSetMaxScaledBoxIterations, QeldWorldLCPGetMaxScaledBoxIterations, int), -1,
     "The scaled-box iteration limit must not be negative.\n"},
    {QELD_SETTING(QeldWorldLCPSetTolerance, QeldWorldLCPGetTolerance, double), std::nan(""),
     "The LCP tolerance must be finite.\n"},
    {QELD_SETTING(QeldWorldLCPSetTolerance, QeldWorldLCPGetTolerance, double), HUGE_VAL,
     "The LCP tolerance must be finite.\n"},
    {QELD_SETTING(QeldWorldLCPSetTolerance, QeldWorldLCPGetTolerance, double), -1e-3,
     "The LCP tolerance must not be negative.\n"},
    {QELD_SETTING(QeldWorldLCPSetDegeneracyFilter, QeldWorldLCPGetDegeneracyFilter, double), -HUGE_VAL,
     "The degeneracy filter must be finite.\n"},
    {QELD_SETTING(QeldWorldLCPSetDegeneracyFilter, QeldWorldLCPGetDegeneracyFilter, double), -1.0,
     "The degeneracy filter must not be negative.\n"},
    {QELD_SETTING(QeldWorldLCPSetScaledBoxTolerance, QeldWorldLCPGetScaledBoxTolerance, double), std::nan(""),
     "The scaled-box tolerance must be finite.\n"},
    {QELD_SETTING(QeldWorldLCPSetScaledBoxTolerance, QeldWorldLCPGetScaledBoxTolerance, double), -1.0,
     "The scaled-box tolerance must not be negative.\n"},
    {QELD_SETTING(QeldWorldSetCtIterativeSolverMaxIt, QeldWorldGetCtIterativeSolverMaxIt, int), -5,
     "The iterative iteration limit must not be negative.\n"},
    {QELD_SETTING(QeldWorldSetCtIterativeSolverTolerance, QeldWorldGetCtIterativeSolverTolerance, double),
     std::nan(""), "The iterative tolerance must be finite.\n"},
    {QELD_SETTING(QeldWorldSetCtIterativeSolverTolerance, QeldWorldGetCtIterativeSolverTolerance, double), -1.0,
     "The iterative tolerance must not be negative.\n"},
    {QELD_SETTING(QeldWorldSetConstraintSolver, QeldWorldGetConstraintSolver, int), 3,
     "The constraint solver id must be 0, 1 or 2.\n"},
    {QELD_SETTING(QeldWorldSetConstraintSolver, QeldWorldGetConstraintSolver, int), -1,
     "The constraint solver id must be 0, 1 or 2.\n"},
    {QELD_SETTING(QeldWorldSetCouplingIterations, QeldWorldGetCouplingIterations, int), -1,
     "The coupling iteration limit must not be negative.\n"},
    {{"QeldWorldLCPSetH5Dumping", "problemDump",
      [](QeldWorld* w, double v) { return answerOf([&] { return QeldWorldLCPSetH5Dumping(w, static_cast<int>(v)); }); },
      QELD_SOLVER_FIELD(lcp.problemDump)},
     7, "The problem-dump flag must be 0 or 1.\n"},
    {QELD_SETTING(QeldWorldSetPartitionerSecondaryMaxSize, QeldWorldGetPartitionerSecondaryMaxSize, int), 0,
     "The secondary partition size must be 1 or more.\n"},
    {QELD_SETTING(QeldWorldSetPartitionerSecondaryMaxSize, QeldWorldGetPartitionerSecondaryMaxSize, int), -3,
     "The secondary partition size must be 1 or more.\n"},
    {QELD_SETTING(QeldWorldSetPartitionerCrossGroupingDepth, QeldWorldGetPartitionerCrossGroupingDepht, int), -1,
     "The cross-grouping depth must not be negative.\n"},
    {QELD_SETTING(QeldWorldSetLinearCompliance, QeldWorldGetLinearCompliance, double), std::nan(""),
     "The linear compliance must be finite.\n"},
    {QELD_SETTING(QeldWorldSetLinearCompliance, QeldWorldGetLinearCompliance, double), HUGE_VAL,
     "The linear compliance must be finite.\n"},
    {QELD_SETTING(QeldWorldSetLinearCompliance, QeldWorldGetLinearCompliance, double), -1e-6,
     "The linear compliance must not be negative.\n"},
    {QELD_SETTING(QeldWorldSetAngularCompliance, QeldWorldGetAngularCompliance, double), 1e-320,
     "The angular compliance must be 0 or have a finite inverse.\n"},
    {QELD_SETTING(QeldWorldSetLinearDamping, QeldWorldGetLinearDamping, double), std::nan(""),
     "The linear damping must be finite.\n"},
    {QELD_SETTING(QeldWorldSetAngularDamping, QeldWorldGetAngularDamping, double), -1.0,
     "The angular damping must not be negative.\n"},
    {QELD_SETTING(QeldWorldSetLinearKineticLoss, QeldWorldGetLinearKineticLoss, double), -1.0,
     "The linear kinetic loss must not be negative.\n"},
    {QELD_SETTING(QeldWorldSetAngularKineticLoss, QeldWorldGetAngularKineticLoss, double), -HUGE_VAL,
     "The angular kinetic loss must be finite.\n"},
    {QELD_SETTING(QeldWorldSetAngularKineticLoss, QeldWorldGetAngularKineticLoss, double), 4e-320,
     "The angular kinetic loss must be 0 or have a finite inverse.\n"},
    {QELD_SETTING(QeldWorldSetLinearStiffness, QeldWorldGetLinearStiffness, double), HUGE_VAL,
     "The stiffness must be finite.\n"},
    {QELD_SETTING(QeldWorldSetLinearStiffness, QeldWorldGetLinearStiffness, double), 1e-320,
     "The stiffness must have a finite inverse.\n"},
    {QELD_SETTING(QeldWorldSetAngularStiffness, QeldWorldGetAngularStiffness, double), 1e-320,
     "The stiffness must have a finite inverse.\n"},
    {QELD_SETTING(QeldWorldSetLinearKineticGain, QeldWorldGetLinearKineticGain, double), 1e-320,
     "The gain must have a finite inverse.\n"},
    {QELD_SETTING(QeldWorldSetAngularKineticGain, QeldWorldGetAngularKineticGain, double), HUGE_VAL,
     "The gain must be finite.\n"},
    {QELD_SETTING(QeldWorldSetAngularKineticGain, QeldWorldGetAngularKineticGain, double), 4e-320,
     "The gain must have a finite inverse.\n"},
};

#undef QELD_SOLVER_FIELD

TEST_F(QeldWorldTest, EverySetterRefusesAValueWithoutMeaning) {
  for (const auto& row : kRefusals) {
    // The value is read before each row instead of being written into the table. As a refusal
    // changes nothing, all rows run on the same world without disturbing one another.
    const double before = row.s.get(world);
    ZyTest::LogCapture log;
    const double answer = row.s.set(world, row.bad);
    EXPECT_EQ(log.count(std::string(row.s.setter) + ": " + row.text), 1u) << row.s.setter << " " << row.bad;
    EXPECT_EQ(log.size(), 1u) << row.s.setter << " " << row.bad;
    EXPECT_EQ(row.s.get(world), before) << row.s.setter << " " << row.bad;
    // NaN stands for a setter without a numeric answer, so there is nothing to compare. For the
    // others the answer must be the value still stored, not the refused one.
    if (!std::isnan(answer)) {
      EXPECT_EQ(answer, before) << row.s.setter << " " << row.bad;
    }
  }
  // Any non-zero switch is on: it installs the default end callback, in silence.
  QeldWorldSetPartitionEndCallback(world, [](QeldPartitionOutput*) {});
  ZyTest::LogCapture log;
  // Another end callback was installed just before, so getting the default one back shows that the
  // switch replaced it. The stored value stays 5 and is not reduced to 1.
  EXPECT_EQ(QeldWorldSetAutoDisable(world, 5), &QeldAutoDisableLastPartition);
  EXPECT_EQ(QeldWorldGetAutoDisable(world), 5);
  EXPECT_EQ(log.size(), 0u);
  // This setter takes an additional index, so it does not fit the signature of the table and is
  // checked on its own.
  QeldWorldSetFrameCouplingIterations(world, 0, -1);
  EXPECT_EQ(log.count("QeldWorldSetFrameCouplingIterations: The coupling iteration limit must not be negative.\n"),
            1u);
}

// The one-pass thresholds are process-wide: a refused value keeps the one in force.
TEST_F(QeldWorldTest, OnePassThresholdsRefuseValuesThatCannotBeServed) {
  // These values outlive the fixture's world, so they are saved here and put back at the end;
  // later tests in the same process would otherwise run with changed thresholds. The checks in
  // between are EXPECTs, which do not leave the function before the restoring lines.
  const double ratio = QeldWorldOnePassPartitionSizeRatio;
  const int size = QeldWorldOnePassPartitionSizeTreshold;
  const int count = QeldWorldOnePassPartitionCountTreshold;
  ZyTest::LogCapture log;
  QeldWorldSetQeldWorldOnePassPartitionSizeRatio(HUGE_VAL);
  QeldWorldSetQeldWorldOnePassPartitionSizeRatio(0.5);
  QeldWorldSetQeldWorldOnePassPartitionSizeTreshold(-1);
  QeldWorldSetQeldWorldOnePassPartitionCountTreshold(0);  // a slice of no partition never ends
  EXPECT_EQ(log.count("QeldWorldSetQeldWorldOnePassPartitionSizeRatio: The size ratio must be finite.\n"), 1u);
  EXPECT_EQ(log.count("QeldWorldSetQeldWorldOnePassPartitionSizeRatio: The size ratio must be 1 or more.\n"), 1u);
  EXPECT_EQ(log.count("QeldWorldSetQeldWorldOnePassPartitionSizeTreshold: The size threshold must not be "
                      "negative.\n"),
            1u);
  EXPECT_EQ(log.count("QeldWorldSetQeldWorldOnePassPartitionCountTreshold: The count threshold must be 1 or "
                      "more.\n"),
            1u);
  EXPECT_EQ(QeldWorldOnePassPartitionSizeRatio, ratio);
  EXPECT_EQ(QeldWorldOnePassPartitionSizeTreshold, size);
  EXPECT_EQ(QeldWorldOnePassPartitionCountTreshold, count);
  // The smallest accepted values differ: 0 for the size and 1 for the count. Both are set to show
  // that the refusals stop exactly at the limit.
  QeldWorldSetQeldWorldOnePassPartitionSizeTreshold(0);
  QeldWorldSetQeldWorldOnePassPartitionCountTreshold(1);
  EXPECT_EQ(QeldWorldOnePassPartitionSizeTreshold, 0);
  EXPECT_EQ(QeldWorldOnePassPartitionCountTreshold, 1);
  QeldWorldSetQeldWorldOnePassPartitionSizeTreshold(size);
  QeldWorldSetQeldWorldOnePassPartitionCountTreshold(count);
}

TEST_F(QeldWorldTest, SettersRefuseANullWorldAndNonFiniteValues) {
  ZyTest::LogCapture log;
  QeldWorldSetLinearStiffness(nullptr, 1000.0);
  QeldWorldSetCouplingSolverType(nullptr, 1);
  QeldWorldLCPSetH5DumpingDesc(nullptr, "text");
  EXPECT_EQ(QeldWorldGetLinearKineticGain(nullptr), 0.0);
  EXPECT_EQ(QeldWorldGetTotalBodies(nullptr), 0);
  EXPECT_EQ(QeldWorldGetPartitioner(nullptr), nullptr);
  EXPECT_TRUE(log.contains("QeldWorldSetLinearStiffness: World is null.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QeldWorldGetTotalBodies: World is null.\n", Zy::kLogDebug));

  QeldWorldSetGravity(world, 0.0, 0.0, -9.81);
  QeldWorldSetTimeStep(world, 0.01);
  log.clear();
  // One bad component refuses the whole vector, so the -9.81 set before must still be in place in
  // the third component.
  QeldWorldSetGravity(world, std::nan(""), 0.0, 0.0);
  for (double bad : {0.0, -0.01, std::nan(""), HUGE_VAL}) QeldWorldSetTimeStep(world, bad);
  EXPECT_TRUE(log.contains("QeldWorldSetGravity: Gravity must be finite.\n", Zy::kLogDebug));
  EXPECT_EQ(log.count("QeldWorldSetTimeStep: The time step must be positive and finite.\n"), 4u);
  // 1e300 is positive and finite, so it passes the first check and is refused by the upper limit
  // of 100 with a message of its own. The step of 0.01 has to survive all five refused values.
  QeldWorldSetTimeStep(world, 1e300);
  EXPECT_TRUE(log.contains("QeldWorldSetTimeStep: The time step 1e+300 exceeds 100.\n", Zy::kLogDebug));
  double g[3];
  QeldWorldGetGravity(world, g);
  EXPECT_EQ(g[2], -9.81);
  EXPECT_EQ(QeldWorldGetTimeStep(world), 0.01);
}

// The world's block has no solver frame, so the frame-dependent check cannot veto the options.
TEST_F(QeldWorldTest, StepperOptionsTakeEffectOnTheWorldsBlock) {
  const int previous = QeldWorldGetStepperOptions(world);
  // The new value is derived from the old one, so it differs from the default whatever that is.
  // The setter answers the value it replaced.
  EXPECT_EQ(QeldWorldSetStepperOptions(world, previous + 3), previous);
  EXPECT_EQ(QeldWorldGetStepperOptions(world), previous + 3);
}

TEST_F(QeldWorldTest, OnePassRatioBelowOneIsIgnored) {
  const double saved = QeldWorldOnePassPartitionSizeRatio;
  QeldWorldSetQeldWorldOnePassPartitionSizeRatio(0.5);
  QeldWorldSetQeldWorldOnePassPartitionSizeRatio(std::nan(""));
  EXPECT_EQ(QeldWorldOnePassPartitionSizeRatio, saved);
  // A valid ratio is accepted after the two refused ones, which shows that the setter does work.
  // The ratio is process-wide, so the saved value is put back afterwards.
  QeldWorldSetQeldWorldOnePassPartitionSizeRatio(2.0);
  EXPECT_EQ(QeldWorldOnePassPartitionSizeRatio, 2.0);
  QeldWorldSetQeldWorldOnePassPartitionSizeRatio(saved);
}

// The default softness at the world's step: gamma = 1/(1 + c·d/h) = 1/6 with the critical
// damping of factor 5, epsilon = c·gamma/h².
TEST_F(QeldWorldTest, UpdatingConstraintParametersGivesTheCriticalGamma) {
  // A new world has no groupings array at all. Asking for index 1 makes both entries 0 and 1
  // available, and without this call the lines below would go through a null pointer.
  QeldGroupingGet(world, 1);
  QeldWorldUpdateConstraintParameters(world);
  const double h = 1.0 / 60.0;
  // The update has to reach the parameter block of each grouping as well as the world's own, so
  // all three are held to the same numbers.
  const QeldcConstraintParameters* blocks[] = {&world->constraintParameters, &world->groupings[0]->constraintParameters,
                                               &world->groupings[1]->constraintParameters};
  for (const QeldcConstraintParameters* p : blocks) {
    EXPECT_DOUBLE_EQ(p->h, h);
    // The default damping is d = 5·h/c, so c·d/h is 5 and gamma is 1 / (1 + 5). Epsilon is then
    // 1e-10 / 6 * 3600 = 6e-8, and the loss rate is the stored loss 6e-9 divided by h, which is
    // 3.6e-7.
    EXPECT_DOUBLE_EQ(p->linearGamma, 1.0 / 6.0);
    EXPECT_DOUBLE_EQ(p->angularEpsilon, 1e-10 / 6.0 / (h * h));
    EXPECT_DOUBLE_EQ(p->linearLossRate, 1e-10 / h / h);
  }
}

// ---- Constraints and the kinematic registry ----

int gUpdates[3];
double gLastH;
// Counts updates per constraint, using the header's row capacity as the slot number. It must be 0,
// 1 or 2, as gUpdates has three slots. The results go into globals because the callback gets only
// the constraint and the step.
void countUpdate(QeldBaseConstraint* c, double h) {
  ++gUpdates[c->header.rowCapacity];
  gLastH = h;
}

TEST_F(QeldWorldTest, RemovingFromTheMiddleOfTheKinematicRegistryMovesTheLastIntoItsPlace) {
  QeldBaseConstraint* c[3];
  for (int i = 0; i < 3; ++i) {
    c[i] = BaseConstraintCreate(world);
    c[i]->header.rowCapacity = i;  // which one was updated
    c[i]->kinematicUpdate = countUpdate;
    QeldWorldAddKinematicConstraint(world, c[i]);
    EXPECT_EQ(c[i]->kinematicIndex, i);
  }
  // Adding a listed constraint again must change nothing. A second entry would be updated twice
  // per step, and the single index stored in the constraint could describe only one of the two.
  QeldWorldAddKinematicConstraint(world, c[1]);  // already listed
  EXPECT_EQ(world->kinematicConstraints->size(), 3u);

  // The list is 0, 1, 2 before this call and 0, 2 after it. The last entry fills the gap, so
  // removal does not shift the rest, but the moved constraint's own index must change from 2 to 1
  // or its later removal would hit the wrong slot. An index of -1 means not listed.
  QeldWorldRemoveKinematicConstraint(c[1]);
  EXPECT_EQ(c[1]->kinematicIndex, -1);
  EXPECT_EQ(c[2]->kinematicIndex, 1);
  EXPECT_EQ((*world->kinematicConstraints)[1], c[2]);
  EXPECT_EQ(world->kinematicConstraints->size(), 2u);

  // The counters are global and keep their values between tests, so they are cleared right before
  // the update that is measured.
  gUpdates[0] = gUpdates[1] = gUpdates[2] = 0;
  QeldWorldUpdateKinematicConstraint(world, 0.25);
  EXPECT_EQ(gUpdates[0], 1);
  EXPECT_EQ(gUpdates[1], 0);
  EXPECT_EQ(gUpdates[2], 1);
  EXPECT_EQ(gLastH, 0.25);
}

TEST_F(QeldWorldTest, ConstraintsAreCountedOnceAndRemovedSafely) {
  // The constraint comes from a pool owned by this test and starts outside any world, so insertion
  // and removal can be watched separately from creation.
  QelPool pool;
  QelPoolInit(&pool, 4, QeldConstraintUnionSize, 0);
  QeldBaseConstraint* c = BaseConstraintCreateInPool(&pool);
  QeldWorldInsertConstraint(world, c);
  EXPECT_EQ(QeldWorldGetTotalConstraints(world), 1);
  EXPECT_EQ(c->world, world);
  {
    ZyTest::LogCapture log;
    QeldWorldInsertConstraint(world, c);
    EXPECT_TRUE(log.contains("QeldWorldInsertConstraint: Constraint already in a world.\n", Zy::kLogDebug));
  }
  EXPECT_EQ(QeldWorldGetTotalConstraints(world), 1);
  // Only the successful insertion counts as a change; the refused one leaves the counter at 1.
  EXPECT_EQ(world->changeCounter, 1);

  QeldWorldRemoveConstraint(c);
  EXPECT_EQ(QeldWorldGetTotalConstraints(world), 0);
  EXPECT_EQ(c->world, nullptr);
  QeldWorldRemoveConstraint(c);  // in no world: nothing to uncount
  QeldWorldRemoveConstraint(nullptr);
  EXPECT_EQ(QeldWorldGetTotalConstraints(world), 0);
  // The pool ends after the constraint has left the world. In the other order the fixture would
  // later destroy a world that still counted a constraint whose memory is gone.
  QelPoolTerm(&pool);
}

// Removing a constraint that was already destroyed must leave its pool's free list alone.
TEST_F(QeldWorldTest, RemovingADestroyedConstraintKeepsItsPoolIntact) {
  QelPool pool;
  QelPoolInit(&pool, 3, QeldConstraintUnionSize, 0);
  QeldBaseConstraint* first = BaseConstraintCreateInPool(&pool);
  QeldBaseConstraint* second = BaseConstraintCreateInPool(&pool);
  // The pool reuses slots last in, first out: after destroying first and then second, the next two
  // creations must return second and then first. Getting both in this order after the removal call
  // shows that the free list was not disturbed.
  QeldConstraintDestroyInPool(first, &pool);
  QeldConstraintDestroyInPool(second, &pool);
  QeldWorldRemoveConstraint(second);
  EXPECT_EQ(BaseConstraintCreateInPool(&pool), second);
  EXPECT_EQ(BaseConstraintCreateInPool(&pool), first);
  QelPoolTerm(&pool);
}

// Counts the visit through the caller's pointer, which must point to at least one int. Disabling
// the constraint takes it off the list being walked, so the walk must not depend on that
// constraint's link once the visitor returns.
void visit(QeldBaseConstraint* c, void* data) {
  static_cast<int*>(data)[0] += 1;
  QeldConstraintDisable(c);  // the walk survives its visitor unlinking
}

TEST_F(QeldWorldTest, ForAllConstraintsVisitsEveryEnabledConstraint) {
  QeldBody* body = QeldBodyCreate(world);
  for (int i = 0; i < 3; ++i) {
    QeldBaseConstraint* c = BaseConstraintCreate(world);
    c->addRows = noRows;
    // All three constraints are attached to the same body, so the body's own list is exercised
    // along with the world's.
    QeldConstraintSetBody(c, 0, body);
    QeldConstraintEnable(c);
  }
  // An ASSERT is used because the visit count below would mean nothing if fewer than three
  // constraints had been enabled.
  ASSERT_EQ(QeldWorldGetEnabledConstraints(world), 3);
  int count = 0;
  QeldWorldForAllConstraints(world, visit, &count);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(QeldWorldGetEnabledConstraints(world), 0);
  // Disabling must unlink each constraint from its body too, not only from the world's list of
  // enabled ones, so the body's list is empty at the end.
  EXPECT_EQ(body->constraints, nullptr);
}

#undef QELD_SETTING

}  // namespace
