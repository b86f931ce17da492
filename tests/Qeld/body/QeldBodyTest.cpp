// The rigid body: creation, state transitions, pose, velocities, forces and sleep settings.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <atomic>
#include <string>
#include <thread>

#include "QelPool.h"
#include "QelVector3.h"
#include "QeldBody.h"
#include "QeldBodyFrames.h"
#include "QeldWorld.h"
#include "QeldsBody.h"
#include "support/LogCapture.h"
#include "support/RefusalTable.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The diagonal of a flat 4x4 matrix sits at indices 0, 5, 10 and 15, the multiples of 5, so one
// modulo test fills the whole array. All 16 entries are written, so the caller may pass an
// uninitialised array.
void identity(double T[16]) {
  for (int i = 0; i < 16; ++i) T[i] = (i % 5 == 0) ? 1.0 : 0.0;
}

// Offsets go into indices 12 to 14, the last row, so this layout keeps the translation in a row
// and not in the fourth column. The identity must be written first: it overwrites the whole array
// and also supplies the 1 at index 15.
void translation(double T[16], double x, double y, double z) {
  identity(T);
  T[12] = x;
  T[13] = y;
  T[14] = z;
}

// Row 0 becomes (cos, sin, 0), which is the body's x axis in world coordinates. With angle = π/2
// it is (0, 1, 0): body x points along world y. The negative sine belongs at index 4; swapping it
// with index 1 would turn the other way and break the tests that state a direction.
void rotationZ(double T[16], double angle) {
  identity(T);
  const double c = std::cos(angle), s = std::sin(angle);
  T[0] = c;
  T[1] = s;
  T[4] = -s;
  T[5] = c;
}

// Each component is checked with a non-fatal macro, so one call can report up to three mismatches,
// and gtest reports them at the lines in here and not at the caller's line. A NaN component fails,
// since no comparison with it holds. Passing tol = 0.0 asks for exact equality.
void expectVec(const double* got, double x, double y, double z, double tol = 1e-15) {
  EXPECT_NEAR(got[0], x, tol);
  EXPECT_NEAR(got[1], y, tol);
  EXPECT_NEAR(got[2], z, tol);
}

// Field by field: the padding of the record need not be copied.
bool sameSleepSettings(const QeldAutoDisableParams& x, const QeldAutoDisableParams& y) {
  // The thresholds are compared with ==, with no tolerance, because the tests expect copied values
  // and not computed ones; a NaN in either record makes the two unequal. A field added to the
  // record has to be added here too, or the tests of the default settings would not notice it
  // being lost or mixed.
  return x.linearVelocityThreshold == y.linearVelocityThreshold &&
         x.angularVelocityThreshold == y.angularVelocityThreshold &&
         x.linearAccelerationThreshold == y.linearAccelerationThreshold &&
         x.angularAccelerationThreshold == y.angularAccelerationThreshold && x.aliveWindow == y.aliveWindow &&
         x.selectiveWakeUp == y.selectiveWakeUp && x.wakeUpThresholdScale == y.wakeUpThresholdScale &&
         x.wakeUpDepth == y.wakeUpDepth;
}

// Membership is decided by walking the links and comparing addresses, independently of the body's
// own enabled time. That lets the tests catch a body whose time says enabled while the list does
// not hold it, or the reverse.
bool inEnabledList(QeldWorld* world, QeldBody* body) {
  for (QeldBody* b = world->firstEnabledBody; b; b = b->nextEnabled)
    if (b == body) return true;
  return false;
}

// gtest builds a new fixture object for each test, so each one starts with an empty world and no
// test sees another's bodies. Tests that need no world live in suites of other names, because
// gtest does not let TEST and TEST_F share one suite name.
class Body : public ::testing::Test {
 protected:
  void SetUp() override {
    world = QeldWorldCreate(1, 1);
    // A fatal failure here makes gtest skip the test body, so the tests can use world without
    // checking it again. TearDown still runs in that case.
    ASSERT_NE(world, nullptr);
  }
  void TearDown() override { QeldWorldDestroy(world); }
  QeldWorld* world = nullptr;
};

}  // namespace

// Creation links the body into the world's list of bodies but not into its list of enabled bodies:
// it counts in totalBodies, while its enabled time is -1, the mark of a disabled body. Later tests
// build on these start values, above all the pose at the origin, the mass of 1 and the inertia of
// 0.4.
TEST_F(Body, NewBodyIsADisabledDynamicUnitSphere) {
  QeldBody* b = QeldBodyCreate(world);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(QeldBodyGetWorld(b), world);
  EXPECT_EQ(QeldBodyGetFirst(world), b);
  EXPECT_EQ(world->totalBodies, 1);
  EXPECT_TRUE(QeldBodyIsDynamic(b));
  EXPECT_FALSE(QeldBodyIsEnabled(b));
  EXPECT_EQ(QeldBodyGetEnabledTime(b), -1);
  EXPECT_FALSE(inEnabledList(world, b));
  double T[16];
  QeldBodyGetTransform(b, T);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(T[i], (i % 5 == 0) ? 1.0 : 0.0);
  double q[4];
  QeldBodyGetQuaternion(b, q);
  EXPECT_EQ(q[0], 1.0);
  EXPECT_EQ(q[1], 0.0);
  EXPECT_EQ(b->solverBody.mass, 1.0);
  // A solid sphere has the moment 2/5·m·r², which is 0.4 for mass 1 and radius 1, and its inverse
  // is 2.5. The body inertia is compared exactly, while the world inverse gets a small tolerance
  // because it is a computed value.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(b->solverBody.bodyInertia[r][c], r == c ? 0.4 : 0.0);
      EXPECT_NEAR(b->solverBody.worldInvInertia[r][c], r == c ? 2.5 : 0.0, 1e-15);
    }
  // The time starts at the largest finite double and not at infinity, which the setter refuses.
  // DBL_MAX itself can be passed back through the setter, as a later test shows.
  EXPECT_EQ(QeldBodyGetSafeTime(b), DBL_MAX);
  EXPECT_EQ(QeldBodyGetLastPartitionIndex(b), -1);
  EXPECT_EQ(QeldBodyGetUserGroup(b), -1);
  EXPECT_EQ(QeldBodyGetGroup(b), 0);
  EXPECT_EQ(b->graphNode.owner, b);
  EXPECT_EQ(b->owner, nullptr);
  EXPECT_EQ(b->frictionDirectionCB, nullptr);
}

// The body is made straight from a pool and belongs to no world, so the solver functions are run
// on its record alone through a list of one. The caller then has to return the body to the same
// pool before ending the pool.
TEST(BodyPool, FreshBodyHasTheUnitSphereStabilizedInverse) {
  QelPool pool;
  QelPoolInit(&pool, 2, sizeof(QeldBody), 16);
  QeldBody* b = QeldBodyCreateInPool(&pool);
  ASSERT_NE(b, nullptr);
  _QeldsBody* list[1] = {&b->solverBody};
  QeldsBodyUpdateMomentum(list, 1, false);
  QeldsBodyBuildMassMatrixStabilizedInverse(list, 1, 0.01, false);
  double M[6][6];
  QeldsBodyGetStabilizedInverseMassMatrix(&b->solverBody, M);
  // The upper three entries are 1/m = 1 and the lower three 1/0.4 = 2.5. The body is at rest and
  // has no added mass, and the expected matrix holds no term that depends on the 0.01 passed
  // above.
  const double diag[6] = {1, 1, 1, 2.5, 2.5, 2.5};
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 6; ++c) EXPECT_NEAR(M[r][c], r == c ? diag[r] : 0.0, 1e-15) << r << "," << c;
  QeldBodyDestroyInPool(b, &pool);
  EXPECT_EQ(QelPoolGetUsed(&pool), 0);
  QelPoolTerm(&pool);
}

// The expected numbers are those of a process in which nothing has changed the defaults yet. They
// are shared by all tests of the program, so a test that changes them has to put the old record
// back or this one fails depending on the run order.
TEST(BodyDefaults, SleepDefaultsAreSetAtLoadAndCopiedIntoNewBodies) {
  QeldAutoDisableParams p;
  QeldBodyGetDefaultAutoDisableParams(&p);
  EXPECT_EQ(p.linearVelocityThreshold, 0.02);
  EXPECT_EQ(p.angularVelocityThreshold, 0.001);
  EXPECT_EQ(p.linearAccelerationThreshold, 0.002);
  EXPECT_EQ(p.angularAccelerationThreshold, 0.002);
  EXPECT_EQ(p.aliveWindow, 10);
  EXPECT_EQ(p.selectiveWakeUp, 0);
  EXPECT_EQ(p.wakeUpThresholdScale, 10000.0);
  EXPECT_EQ(p.wakeUpDepth, 2);

  QelPool pool;
  QelPoolInit(&pool, 2, sizeof(QeldBody), 16);
  // One body is made before the change and one after it. Each keeps the settings in force at its
  // creation: the first still reads a window of 10 and the second reads 3. The velocity threshold
  // of the second stays 0.02, because the changed record started as a copy of the old one.
  QeldBody* before = QeldBodyCreateInPool(&pool);
  QeldAutoDisableParams changed = p;
  changed.aliveWindow = 3;
  QeldBodySetDefaultAutoDisableParams(&changed);
  QeldBody* after = QeldBodyCreateInPool(&pool);
  EXPECT_EQ(QeldBodyGetAutoDisableAliveWindow(before), 10);
  EXPECT_EQ(QeldBodyGetAutoDisableAliveWindow(after), 3);
  EXPECT_EQ(QeldBodyGetAutoDisableVelocityThreshold(after), 0.02);
  // Puts the process-wide record back for the tests that run later. The checks since the change
  // are non-fatal, so this line is reached even when one of them fails; a fatal ASSERT placed
  // between would skip it.
  QeldBodySetDefaultAutoDisableParams(&p);
  QeldBodyDestroyInPool(before, &pool);
  QeldBodyDestroyInPool(after, &pool);
  QelPoolTerm(&pool);
}

// A newly enabled body goes to the head of the list, so after enabling a and then b the first one
// is b. The list, the counter and the enabled time have to change together; the test reads all
// three after each step.
TEST_F(Body, EnableAndDisableMoveTheBodyInAndOutOfTheEnabledList) {
  QeldBody* a = QeldBodyCreate(world);
  QeldBody* b = QeldBodyCreate(world);
  QeldBodyEnable(a, true);
  QeldBodyEnable(b, true);
  EXPECT_EQ(world->firstEnabledBody, b);
  EXPECT_EQ(world->enabledBodies, 2);
  EXPECT_EQ(QeldBodyGetEnabledTime(a), 0);
  QeldBodySetEnabledTime(a, 5);
  QeldBodyEnable(a, true);  // already enabled: stays, the alive window starts again
  EXPECT_EQ(QeldBodyGetEnabledTime(a), 0);
  EXPECT_EQ(world->enabledBodies, 2);

  // The index is written by hand because a new body already has -1 there. Without this line the
  // check after disabling would pass even if the index were left alone.
  a->partitionIndex = 4;
  QeldBodyDisable(a, true);
  EXPECT_FALSE(QeldBodyIsEnabled(a));
  EXPECT_EQ(QeldBodyGetLastPartitionIndex(a), -1);
  EXPECT_EQ(world->enabledBodies, 1);
  EXPECT_FALSE(inEnabledList(world, a));
  EXPECT_TRUE(inEnabledList(world, b));
  QeldBodyDisable(a, true);  // a disabled body stays out
  // The count must still be 1. If the second disable lowered it again it would read 0 although b
  // is still in the list.
  EXPECT_EQ(world->enabledBodies, 1);

  QeldBodySetEnabledTime(a, 5);  // a disabled body stays disabled
  EXPECT_EQ(QeldBodyGetEnabledTime(a), -1);
}

// Freezing and being kinematic are separate state bits, and either one keeps the body disabled.
// The test sets both, clears one and then the other, and checks that the body wakes when the last
// one goes.
TEST_F(Body, FrozenAndKinematicBodiesAreNeverEnabled) {
  QeldBody* b = QeldBodyCreate(world);
  QeldBodyEnable(b, true);
  QeldBodyFreeze(b);
  EXPECT_TRUE(QeldBodyIsFrozen(b));
  EXPECT_FALSE(QeldBodyIsEnabled(b));
  EXPECT_FALSE(inEnabledList(world, b));
  QeldBodyEnable(b, true);
  EXPECT_FALSE(QeldBodyIsEnabled(b));

  QeldBodyMakeKinematic(b);  // frozen and kinematic
  // The query returns the state bit itself, which is 2, and not 1. Code that compares the result
  // with 1 would go wrong; it should be tested as zero or non-zero.
  EXPECT_EQ(QeldBodyIsKinematic(b), 2);
  QeldBodyUnFreeze(b);  // clears only the frozen bit
  EXPECT_FALSE(QeldBodyIsFrozen(b));
  EXPECT_EQ(QeldBodyIsKinematic(b), 2);
  EXPECT_FALSE(QeldBodyIsEnabled(b));
  EXPECT_EQ(world->enabledBodies, 0);

  // Making the body dynamic also enables it, without a separate call to QeldBodyEnable. The body
  // comes back with an enabled time of at least 0 and a place in the list.
  QeldBodyMakeDynamic(b);
  EXPECT_TRUE(QeldBodyIsDynamic(b));
  EXPECT_TRUE(QeldBodyIsEnabled(b));
  EXPECT_TRUE(inEnabledList(world, b));
}

// The body was disabled from the start, so there is nothing to unlink. The count has to stay 0;
// lowering it without checking for membership would make it negative.
TEST_F(Body, MakeKinematicLeavesTheBodyOutsideTheList) {
  QeldBody* b = QeldBodyCreate(world);
  QeldBodyMakeKinematic(b);
  EXPECT_EQ(QeldBodyIsKinematic(b), 2);
  EXPECT_EQ(QeldBodyGetEnabledTime(b), -1);
  EXPECT_EQ(world->enabledBodies, 0);
  EXPECT_FALSE(inEnabledList(world, b));
}

// The body was created disabled and then frozen, yet after unfreezing it is enabled. Unfreezing
// therefore does not bring back the earlier sleep state, nor the earlier velocity: (1, 2, 3) is
// gone, and the enabled time starts at 0.
TEST_F(Body, UnFreezeWakesTheBodyAtRest) {
  QeldBody* b = QeldBodyCreate(world);
  QeldBodySetLinearVelocity(b, 1.0, 2.0, 3.0);
  QeldBodyFreeze(b);
  QeldBodyUnFreeze(b);
  EXPECT_TRUE(QeldBodyIsEnabled(b));
  EXPECT_EQ(QeldBodyGetEnabledTime(b), 0);
  double v[3];
  QeldBodyGetLinearVelocity(b, v);
  expectVec(v, 0.0, 0.0, 0.0);
}

// Reset clears the velocity and also the impulse that was stored but not yet applied; if that
// stayed, it could set the body moving again. The enabled time goes from 7 back to 0.
TEST_F(Body, ResetDynamicsClearsMotionAndRestartsTheAliveWindow) {
  QeldBody* b = QeldBodyCreate(world);
  QeldBodyEnable(b, false);
  QeldBodySetEnabledTime(b, 7);
  QeldBodySetAngularVelocity(b, 1.0, 0.0, 0.0);
  QeldBodyAddImpulse(b, 1.0, 1.0, 1.0);
  QeldBodyResetDynamics(b);
  EXPECT_EQ(QeldBodyGetEnabledTime(b), 0);
  expectVec(b->solverBody.angularVelocity, 0.0, 0.0, 0.0);
  expectVec(b->pendingLinearImpulse, 0.0, 0.0, 0.0);
  QeldBody* asleep = QeldBodyCreate(world);
  // Writing 0 here would mark the body as enabled while it is missing from the world's enabled
  // list, and the two would no longer agree.
  QeldBodyResetDynamics(asleep);  // a disabled dynamic body stays at -1
  EXPECT_EQ(QeldBodyGetEnabledTime(asleep), -1);
}

// Two questions decide the result: is the body still inside its alive window, and if not, does a
// velocity or an acceleration exceed its threshold? The thresholds are the defaults copied at
// creation, 0.02 for linear velocity and 0.002 for angular acceleration, so this test also depends
// on unchanged defaults.
TEST_F(Body, MovingTest) {
  QeldBody* b = QeldBodyCreate(world);
  QeldBodyEnable(b, false);
  QeldBodySetAutoDisableAliveWindow(b, 10);
  struct Case {
    int enabledTime;
    double vx;
    int moving;
  };
  // With a window of 10, time 3 counts as moving even at rest, while time 10 is already outside.
  // From there the speed decides: 0.02 equals the threshold and is not moving, 0.0201 is above it
  // and is. The last row is disabled: -1 is less than 10 too, but the answer must be 0.
  const Case cases[] = {{3, 0.0, 1}, {10, 0.0, 0}, {10, 0.02, 0}, {10, 0.0201, 1}, {-1, 0.0, 0}};
  for (const Case& c : cases) {
    // The field is written directly because QeldBodySetEnabledTime refuses negative values, and
    // the last row needs -1.
    b->enabledTime = c.enabledTime;
    QeldBodySetLinearVelocity(b, c.vx, 0.0, 0.0);
    EXPECT_EQ(QeldBodyIsMovingTest(b), c.moving) << "time " << c.enabledTime << " v " << c.vx;
  }
  b->enabledTime = 10;
  QeldBodySetLinearVelocity(b, 0.0, 0.0, 0.0);
  // The velocity is zero and the window has passed, so the acceleration has to decide alone: 0.003
  // lies above the threshold of 0.002.
  b->solverBody.angularAcceleration[1] = 0.003;
  EXPECT_EQ(QeldBodyIsMovingTest(b), 1);
}

// A kinematic move over h: v = Δc/h, ω = rotation vector/h, and the body wakes.
TEST_F(Body, MoveToSetsVelocitiesFromTheDisplacement) {
  QeldBody* b = QeldBodyCreate(world);
  double T[16];
  translation(T, 1.0, 0.0, 0.0);
  // A displacement of 1 over a step of 0.5 gives the speed 2. The body was created disabled, so
  // the enabled check below shows that the move itself woke it.
  QeldBodyMoveTo(b, T, 0.5);
  double v[3], w[3], p[3];
  QeldBodyGetLinearVelocity(b, v);
  QeldBodyGetAngularVelocity(b, w);
  QeldBodyGetPosition(b, p);
  expectVec(v, 2.0, 0.0, 0.0);
  expectVec(w, 0.0, 0.0, 0.0);
  expectVec(p, 1.0, 0.0, 0.0);
  EXPECT_TRUE(QeldBodyIsEnabled(b));
}

// A jump too fast for the velocity bounds moves the body and leaves it at rest there, not with
// the velocity it had before.
TEST_F(Body, MoveTooFastForTheBoundsLeavesTheBodyAtRest) {
  QeldBody* b = QeldBodyCreate(world);
  QeldBodySetLinearVelocity(b, 3.0, 0.0, 0.0);
  QeldBodySetAngularVelocity(b, 0.0, 2.0, 0.0);
  double T[16];
  // A distance of 2e8 in a step of 1.0 needs a speed of 2e8, twice the bound of 1e8. The body
  // starts with both a linear and an angular velocity, so leaving either in place would be
  // noticed.
  translation(T, 2e8, 0.0, 0.0);
  QeldBodyMoveTo(b, T, 1.0);
  double v[3], w[3], p[3];
  QeldBodyGetLinearVelocity(b, v);
  QeldBodyGetAngularVelocity(b, w);
  QeldBodyGetPosition(b, p);
  expectVec(v, 0.0, 0.0, 0.0);
  expectVec(w, 0.0, 0.0, 0.0);
  expectVec(p, 2e8, 0.0, 0.0);
}

TEST_F(Body, MoveToWithoutTimeStepMovesButGivesNoVelocity) {
  QeldBody* b = QeldBodyCreate(world);
  double T[16];
  translation(T, 1.0, 0.0, 0.0);
  ZyTest::LogCapture log;
  // A velocity cannot be derived from a step of 0, since it would mean dividing by zero. The pose
  // is still written, but the body is not woken. The message comes at the trace level, unlike the
  // one for a null body, which comes at the debug level.
  QeldBodyMoveTo(b, T, 0.0);
  EXPECT_TRUE(log.contains("QeldBodyMoveTo: time step must be larger than 0.\n", Zy::kLogTrace));
  double v[3], w[3], p[3];
  QeldBodyGetLinearVelocity(b, v);
  QeldBodyGetAngularVelocity(b, w);
  QeldBodyGetPosition(b, p);
  expectVec(v, 0.0, 0.0, 0.0);
  expectVec(w, 0.0, 0.0, 0.0);
  expectVec(p, 1.0, 0.0, 0.0);
  EXPECT_FALSE(QeldBodyIsEnabled(b));
}

// The frozen state is checked before anything is written: the position stays at the origin, in
// contrast to a step of 0, where the pose does move.
TEST_F(Body, MoveToRefusesAFrozenBody) {
  QeldBody* b = QeldBodyCreate(world);
  QeldBodyFreeze(b);
  double T[16];
  translation(T, 1.0, 0.0, 0.0);
  ZyTest::LogCapture log;
  QeldBodyMoveTo(b, T, 0.5);
  EXPECT_TRUE(log.contains("QeldBodyMoveTo: Can't move a frozen body. Unfreeze the body first.\n",
                           Zy::kLogTrace));
  double p[3];
  QeldBodyGetPosition(b, p);
  expectVec(p, 0.0, 0.0, 0.0);
}

// Turning about −z across 120°, where the stored quaternion changes sign, still reads as the
// small turn it is.
TEST_F(Body, MoveToAngularVelocityIgnoresTheQuaternionSign) {
  QeldBody* b = QeldBodyCreate(world);
  QeldBodyMakeKinematic(b);
  const double h = 0.01;
  const double step = 0.02;
  // The step of 0.02 rad is about 1.15°. Starting at -119° it crosses -120°, and starting at
  // -179.5° it crosses the half turn; -0.5 rad is the plain case. The expected rate is -0.02/0.01
  // = -2. Reading the quaternion with the wrong sign would give a turn of 2π - 0.02 the other way,
  // a rate of about 626.
  for (double a0 : {-0.5, -119.0 * kPi / 180.0, -179.5 * kPi / 180.0}) {
    double T[16];
    rotationZ(T, a0);
    // Sets the start pose of this round. The move below measures its turn from the pose in force,
    // so without this line it would measure from the end of the previous round.
    QeldBodySetTransform(b, T);
    rotationZ(T, a0 - step);
    QeldBodyMoveTo(b, T, h);
    double w[3];
    QeldBodyGetAngularVelocity(b, w);
    expectVec(w, 0.0, 0.0, -step / h, 1e-4);
  }
}

// The scalar part comes first, so (2, 0, 0, 0) is the identity rotation at twice the unit length.
// After scaling, the matrix and the stored quaternion must both be exact, with no factor of 2 or 4
// left in either.
TEST_F(Body, SetQuaternionNormalisesFarFromUnitLength) {
  QeldBody* b = QeldBodyCreate(world);
  QeldBodySetQuaternion(b, 2.0, 0.0, 0.0, 0.0);
  double R[3][3], q[4];
  QeldBodyGetOrientation(b, R);
  QeldBodyGetQuaternion(b, q);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(R[r][c], r == c ? 1.0 : 0.0);
  EXPECT_EQ(q[0], 1.0);
  // A quarter turn has the half angle 45°, whose cosine and sine are both √0.5. Row 0 of the
  // matrix is then (0, 1, 0), the same layout as rotationZ builds.
  const double s = std::sqrt(0.5);
  QeldBodySetQuaternion(b, s, 0.0, 0.0, s);  // a quarter turn about z
  QeldBodyGetOrientation(b, R);
  expectVec(R[0], 0.0, 1.0, 0.0);
}

// The offset is given relative to the body frame, and setting it moves the centre of mass and not
// the body: the body stays at the origin while its centre goes to (0, 0, 1).
TEST_F(Body, CentreOfMassRelativeTransform) {
  QeldBody* b = QeldBodyCreate(world);
  double rel[16];
  translation(rel, 0.0, 0.0, 1.0);
  QeldBodySetCenterOfMassRelativeTransform(b, rel);
  double c[3], p[3], back[16];
  QeldBodyGetCenterOfMassPosition(b, c);
  QeldBodyGetPosition(b, p);
  expectVec(c, 0.0, 0.0, 1.0);
  expectVec(p, 0.0, 0.0, 0.0);
  QeldBodyGetCenterOfMassRelativeTransform(b, back);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(back[i], rel[i], 1e-15);
  // The pointer leads into the solver record itself and not to a copy, so what is read through it
  // changes with the body.
  EXPECT_EQ(QeldBodyGetCenterOfMassTransformPtr(b), b->solverBody.comTransform);

  // The transform already in force changes nothing.
  double before[16];
  // Taken after the first call, so the comparison shows whether a repeated call rewrites the
  // inverse offset. Comparing bytes is stricter than comparing values: it would notice even a zero
  // that changed its sign.
  std::memcpy(before, b->comToBodyTransform, sizeof(before));
  QeldBodySetCenterOfMassRelativeTransform(b, rel);
  EXPECT_EQ(std::memcmp(before, b->comToBodyTransform, sizeof(before)), 0);
}

// The point lies at r = (0, 1, 0) from the centre of mass. Its velocity is v + ω×r, and (0, 0,
// 2)×(0, 1, 0) is (-2, 0, 0), so x becomes 1 - 2 = -1. The acceleration is ω×(ω×r) = (0, 0,
// 2)×(-2, 0, 0) = (0, -4, 0), as the body has no acceleration of its own.
TEST_F(Body, VelocityAndAccelerationAtAPoint) {
  QeldBody* b = QeldBodyCreate(world);
  QeldBodySetPosition(b, 1.0, 0.0, 0.0);
  QeldBodySetLinearVelocity(b, 1.0, 0.0, 0.0);
  QeldBodySetAngularVelocity(b, 0.0, 0.0, 2.0);
  const double p[3] = {1.0, 1.0, 0.0};  // one above the centre of mass along y
  double out[3];
  QeldBodyGetVelocityAtPoint(b, p, out);
  expectVec(out, 1.0 - 2.0, 0.0, 0.0);
  QeldBodyGetAccelerationAtPoint(b, p, out);  // centripetal: −ω²·r
  expectVec(out, 0.0, -4.0, 0.0);
  // A null body stands for the world here, so the output is really written, with zeros. The
  // getters that treat null as an error leave the output alone instead.
  QeldBodyGetVelocityAtPoint(nullptr, p, out);
  expectVec(out, 0.0, 0.0, 0.0);
  QeldBodyGetAccelerationAtPoint(nullptr, p, out);
  expectVec(out, 0.0, 0.0, 0.0);
  QeldBodyResetVelocityAndAcceleration(nullptr);
  QeldBodyResetAcceleration(nullptr);
  QeldBodyResetVelocityAndAcceleration(b);
  QeldBodyGetLinearVelocity(b, out);
  expectVec(out, 0.0, 0.0, 0.0);
}

// Linear and angular parts are added: ½·(2·3² + 0.4·5²) = ½·(18 + 10) = 14. The mass was changed
// in the solver record and the inertia still counts as 0.4, so setting the mass does not rescale
// the inertia.
TEST_F(Body, KineticEnergy) {
  QeldBody* b = QeldBodyCreate(world);
  QeldsBodySetMass(&b->solverBody, 2.0);
  QeldBodySetLinearVelocity(b, 3.0, 0.0, 0.0);
  QeldBodySetAngularVelocity(b, 0.0, 5.0, 0.0);
  EXPECT_DOUBLE_EQ(QeldBodyGetKineticEnergy(b), 0.5 * (2.0 * 9.0 + 0.4 * 25.0));
}

TEST_F(Body, ForceAtAPositionAddsItsMoment) {
  QeldBody* b = QeldBodyCreate(world);
  QeldBodySetPosition(b, 2.0, 3.0, 4.0);
  // The torque is (p - c)×f = (1, 0, 0)×(0, 0, 1) = (0, -1, 0). The body stands away from the
  // origin so that using p instead of p - c would give another result.
  QeldBodyAddForceAtPosition(b, 0.0, 0.0, 1.0, 3.0, 3.0, 4.0);  // at c + (1, 0, 0)
  double f[3], t[3];
  QeldBodyGetForce(b, f);
  QeldBodyGetTorque(b, t);
  expectVec(f, 0.0, 0.0, 1.0);
  expectVec(t, 0.0, -1.0, 0.0);
  // The same point given in the body frame.
  QeldBodyAddForceAtLocalPosition(b, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0);
  // The body is not turned, so the local point (1, 0, 0) is the same place as before. The second
  // push adds to the first, which makes the torque -2 and not -1.
  QeldBodyGetTorque(b, t);
  expectVec(t, 0.0, -2.0, 0.0);
  // Impulses are collected in fields of their own, apart from force and torque, and a flag records
  // that some are waiting.
  QeldBodyAddImpulseAtPosition(b, 0.0, 0.0, 1.0, 3.0, 3.0, 4.0);
  EXPECT_EQ(b->hasImpulse, 1);
  expectVec(b->pendingAngularImpulse, 0.0, -1.0, 0.0);
}

// Before the sums are cleared, applied and constraint parts are added and kept as the last force
// and torque: 3 + 10 = 13 along z, and 0.5 + 1.5 = 2 about x. Code that wants the load of a
// finished step has to read these, because the running sums are zero afterwards.
TEST_F(Body, ResetForcesKeepsAppliedPlusConstraintForce) {
  QeldBody* b = QeldBodyCreate(world);
  QeldBodyAddForce(b, 1.0, 2.0, 3.0);
  QeldBodyAddTorque(b, 0.5, 0.0, 0.0);
  // No solver runs in this test, so the constraint part is written by hand.
  b->solverBody.constraintForce[2] = 10.0;
  b->solverBody.constraintTorque[0] = 1.5;
  QeldBodyResetForces(b);
  double f[3], t[3];
  QeldBodyGetLastForce(b, f);
  QeldBodyGetLastTorque(b, t);
  expectVec(f, 1.0, 2.0, 13.0);
  expectVec(t, 2.0, 0.0, 0.0);
  QeldBodyGetForce(b, f);
  expectVec(f, 0.0, 0.0, 0.0);
  expectVec(b->solverBody.constraintForce, 0.0, 0.0, 0.0);
  QeldBodyResetForces(nullptr);
  // The sevens mark an output that was not written. A getter that cleared its output for a null
  // body would leave zeros and fail the check.
  double untouched[3] = {7.0, 7.0, 7.0};
  QeldBodyGetLastForce(nullptr, untouched);
  expectVec(untouched, 7.0, 7.0, 7.0);
}

// Saving must come before the reset, which empties the running sums. The saved pair is separate
// from the last force and torque, and restoring writes it back into the sums that QeldBodyGetForce
// and QeldBodyGetTorque read.
TEST_F(Body, SaveAndRestoreUserForces) {
  QeldBody* b = QeldBodyCreate(world);
  QeldBodyAddForce(b, 1.0, 0.0, 0.0);
  QeldBodyAddTorque(b, 0.0, 2.0, 0.0);
  QeldBodySaveUserForces(b);
  QeldBodyResetForces(b);
  QeldBodyRestoreUserForces(b);
  double f[3], t[3];
  QeldBodyGetForce(b, f);
  QeldBodyGetTorque(b, t);
  expectVec(f, 1.0, 0.0, 0.0);
  expectVec(t, 0.0, 2.0, 0.0);
}

// The NaN stands in x, then y, then z across the three calls, so a check that looked at the first
// component alone would be caught. One bad component refuses the whole vector, and the values stay
// at their start of zero.
TEST_F(Body, NonFiniteInputIsRefused) {
  QeldBody* b = QeldBodyCreate(world);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  ZyTest::LogCapture log;
  QeldBodyAddForce(b, nan, 0.0, 0.0);
  QeldBodySetLinearVelocity(b, 0.0, nan, 0.0);
  QeldBodySetPosition(b, 0.0, 0.0, nan);
  QeldBodySetLinearVelocityDamping(b, -1.0);
  EXPECT_TRUE(log.contains("QeldBodyAddForce: force must be finite.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QeldBodySetLinearVelocity: velocity must be finite.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QeldBodySetPosition: position must be finite.\n", Zy::kLogDebug));
  double v[3];
  QeldBodyGetForce(b, v);
  expectVec(v, 0.0, 0.0, 0.0);
  QeldBodyGetLinearVelocity(b, v);
  expectVec(v, 0.0, 0.0, 0.0);
  QeldBodyGetPosition(b, v);
  expectVec(v, 0.0, 0.0, 0.0);
  EXPECT_EQ(QeldBodyGetLinearVelocityDamping(b), 0.0);
}

// Velocities and dampings up to their bounds are taken; a component beyond is refused and leaves
// the body as it was, byte for byte.
TEST_F(Body, VelocitiesAndDampingsBeyondTheirBoundsAreRefused) {
  QeldBody* b = QeldBodyCreate(world);
  // The bounds themselves are accepted, and with either sign: the y velocity is exactly -1e8. The
  // literals below also pin the values of the constants, which appear as text in the messages too,
  // so changing a constant means changing both.
  QeldBodySetLinearVelocity(b, 0.0, -kQeldBodyMaxLinearSpeed, 0.0);
  QeldBodySetAngularVelocity(b, kQeldBodyMaxAngularSpeed, 0.0, 0.0);
  QeldBodySetLinearVelocityDamping(b, kQeldBodyMaxVelocityDamping);
  QeldBodySetAngularVelocityDamping(b, kQeldBodyMaxVelocityDamping);
  EXPECT_EQ(b->solverBody.linearVelocity[1], -1e8);
  EXPECT_EQ(b->solverBody.angularVelocity[0], 1e8);
  EXPECT_EQ(QeldBodyGetLinearVelocityDamping(b), 1e20);
  EXPECT_EQ(QeldBodyGetAngularVelocityDamping(b), 1e20);
  // Each row holds the message, the refused call and a value that the call would have changed. The
  // velocity rows aim at a component that is still zero, so a partial write would show. 1e308 is
  // finite, which shows that a check for finiteness alone is not enough.
  const ZyTest::Refusal cases[] = {
      {"QeldBodySetLinearVelocity: velocity must not exceed 1e+08.\n",
       [b] { QeldBodySetLinearVelocity(b, 0.0, 0.0, -1.01e8); }, [b] { return b->solverBody.linearVelocity[2]; }},
      {"QeldBodySetAngularVelocity: velocity must not exceed 1e+08.\n",
       [b] { QeldBodySetAngularVelocity(b, 0.0, 1e308, 0.0); }, [b] { return b->solverBody.angularVelocity[1]; }},
      {"QeldBodySetLinearVelocityDamping: damping must not exceed 1e+20.\n",
       [b] { QeldBodySetLinearVelocityDamping(b, 1.01e20); }, [b] { return QeldBodyGetLinearVelocityDamping(b); }},
      {"QeldBodySetAngularVelocityDamping: damping must not exceed 1e+20.\n",
       [b] { QeldBodySetAngularVelocityDamping(b, 1e308); }, [b] { return QeldBodyGetAngularVelocityDamping(b); }},
  };
  ZyTest::expectRefused(cases, b, sizeof(QeldBody));
}

// A zero quaternion has no rotation: it would write 0/0 into the pose.
TEST_F(Body, ZeroQuaternionIsRefusedAndThePoseKept) {
  QeldBody* b = QeldBodyCreate(world);
  const double s = std::sqrt(0.5);
  // A quarter turn is set first, so that the pose to be kept differs from the identity. If the
  // zero quaternion were replaced by the identity instead of being refused, R[0] would read (1, 0,
  // 0).
  QeldBodySetQuaternion(b, s, 0.0, 0.0, s);
  ZyTest::LogCapture log;
  QeldBodySetQuaternion(b, 0.0, 0.0, 0.0, 0.0);
  EXPECT_TRUE(log.contains("QeldBodySetQuaternion: quaternion must not be zero.\n", Zy::kLogDebug));
  double R[3][3], q[4];
  QeldBodyGetOrientation(b, R);
  QeldBodyGetQuaternion(b, q);
  expectVec(R[0], 0.0, 1.0, 0.0);
  EXPECT_NEAR(q[0], s, 1e-15);
  EXPECT_NEAR(q[3], s, 1e-15);
}

TEST_F(Body, MoveToWithoutABodyIsRefused) {
  double T[16];
  translation(T, 1.0, 0.0, 0.0);
  ZyTest::LogCapture log;
  // The matrix and the step are both valid, which leaves the null body as the one reason for the
  // refusal.
  QeldBodyMoveTo(nullptr, T, 0.5);
  EXPECT_TRUE(log.contains("QeldBodyMoveTo: body is null.\n", Zy::kLogDebug));
}

// Every function given no body names itself, changes nothing and answers its zero value; only
// the two point functions read null as the world, which does not move, without a message.
TEST_F(Body, EveryFunctionRefusesANullBody) {
  // The lambdas in the table capture nothing, which is what lets them convert to plain function
  // pointers. They therefore cannot use the fixture's world or a local variable, and rows that
  // need an array declare it inside.
  struct Case {
    const char* name;
    void (*call)();
  };
  const Case cases[] = {
      {"QeldBodyDestroy", [] { QeldBodyDestroy(nullptr); }},
      {"QeldBodyDisableConstraints", [] { QeldBodyDisableConstraints(nullptr); }},
      {"QeldBodyResetDynamics", [] { QeldBodyResetDynamics(nullptr); }},
      {"QeldBodyEnable", [] { QeldBodyEnable(nullptr, true); }},
      {"QeldBodyDisable", [] { QeldBodyDisable(nullptr, true); }},
      {"QeldBodyFreeze", [] { QeldBodyFreeze(nullptr); }},
      {"QeldBodyMakeKinematic", [] { QeldBodyMakeKinematic(nullptr); }},
      {"QeldBodyMakeDynamic", [] { QeldBodyMakeDynamic(nullptr); }},
      {"QeldBodyIsEnabled", [] { EXPECT_EQ(QeldBodyIsEnabled(nullptr), 0); }},
      {"QeldBodyIsDynamic", [] { EXPECT_EQ(QeldBodyIsDynamic(nullptr), 0); }},
      {"QeldBodyEnableConnectedBodies", [] { QeldBodyEnableConnectedBodies(nullptr); }},
      {"QeldBodyGetTransformPtr", [] { EXPECT_EQ(QeldBodyGetTransformPtr(nullptr), nullptr); }},
      {"QeldBodySetTransform", [] {
         // The matrix is a proper rotation, so the refusal can come from nothing but the missing
         // body.
         double T[16];
         identity(T);
         QeldBodySetTransform(nullptr, T);
       }},
      {"QeldBodySetPosition", [] { QeldBodySetPosition(nullptr, 1.0, 2.0, 3.0); }},
      {"QeldBodySetQuaternion", [] { QeldBodySetQuaternion(nullptr, 1.0, 0.0, 0.0, 0.0); }},
      {"QeldBodyGetLinearVelocity", [] {
         // The output must keep its sevens: for a null body the vector getters report the error
         // through the log and do not put zeros into the caller's array.
         double out[3] = {7.0, 7.0, 7.0};
         QeldBodyGetLinearVelocity(nullptr, out);
         expectVec(out, 7.0, 7.0, 7.0);
       }},
      {"QeldBodySetAngularVelocity", [] { QeldBodySetAngularVelocity(nullptr, 1.0, 0.0, 0.0); }},
      {"QeldBodyResetVelocityAndAcceleration", [] { QeldBodyResetVelocityAndAcceleration(nullptr); }},
      {"QeldBodyGetKineticEnergy", [] { EXPECT_EQ(QeldBodyGetKineticEnergy(nullptr), 0.0); }},
      {"QeldBodySetLinearVelocityDamping", [] { QeldBodySetLinearVelocityDamping(nullptr, 1.0); }},
      {"QeldBodyAddForce", [] { QeldBodyAddForce(nullptr, 1.0, 0.0, 0.0); }},
      {"QeldBodyAddForceAtLocalPosition", [] { QeldBodyAddForceAtLocalPosition(nullptr, 1, 0, 0, 0, 0, 0); }},
      {"QeldBodyAddImpulseAtPosition", [] { QeldBodyAddImpulseAtPosition(nullptr, 1, 0, 0, 0, 0, 0); }},
      {"QeldBodyResetForces", [] { QeldBodyResetForces(nullptr); }},
      {"QeldBodyGetLastTorque", [] {
         double out[3] = {7.0, 7.0, 7.0};
         QeldBodyGetLastTorque(nullptr, out);
         expectVec(out, 7.0, 7.0, 7.0);
       }},
      {"QeldBodySetFastSpinAxis", [] { QeldBodySetFastSpinAxis(nullptr, 1.0, 0.0, 0.0); }},
      {"QeldBodySetSphericalInertiaTensor", [] { QeldBodySetSphericalInertiaTensor(nullptr, 1.0); }},
      {"QeldBodySetAutoDisableVelocityThreshold", [] { QeldBodySetAutoDisableVelocityThreshold(nullptr, 1.0); }},
      {"QeldBodyGetAutoDisableAliveWindow", [] { EXPECT_EQ(QeldBodyGetAutoDisableAliveWindow(nullptr), 0); }},
      {"QeldBodyIsMovingTest", [] { EXPECT_EQ(QeldBodyIsMovingTest(nullptr), 0); }},
      {"QeldBodyGetPartition", [] { EXPECT_EQ(QeldBodyGetPartition(nullptr), -1); }},
      {"QeldBodyGetUserGroup", [] { EXPECT_EQ(QeldBodyGetUserGroup(nullptr), -1); }},
      {"QeldBodyGetEnabledTime", [] { EXPECT_EQ(QeldBodyGetEnabledTime(nullptr), -1); }},
      {"QeldBodyGetWorld", [] { EXPECT_EQ(QeldBodyGetWorld(nullptr), nullptr); }},
      {"QeldBodyGetNext", [] { EXPECT_EQ(QeldBodyGetNext(nullptr), nullptr); }},
      {"QeldBodySetFrictionDirectionCB", [] { QeldBodySetFrictionDirectionCB(nullptr, nullptr, nullptr); }},
      {"UpdateCOMTransform", [] { UpdateCOMTransform(nullptr); }},
  };
  ZyTest::LogCapture log;
  for (const Case& c : cases) {
    // The expected text is built from the name in the table, and the log is emptied before each
    // call, so a count of exactly 1 belongs to this row. A function that checks the body and then
    // calls another one with the same check must not report under its own name twice.
    log.clear();
    c.call();
    EXPECT_EQ(log.count(std::string(c.name) + ": body is null.\n"), 1u) << c.name;
  }
  log.clear();
  EXPECT_EQ(QeldBodyGetFirst(nullptr), nullptr);
  EXPECT_TRUE(log.contains("QeldBodyGetFirst: world is null.\n", Zy::kLogDebug));
  log.clear();
  const double p[3] = {1.0, 2.0, 3.0};
  double out[3];
  QeldBodyGetVelocityAtPoint(nullptr, p, out);
  QeldBodyGetAccelerationAtPoint(nullptr, p, out);
  // These two calls pass null as the world, which is a valid argument, so the log has to stay
  // empty.
  EXPECT_EQ(log.size(), 0u);
}

// A null output or input array is refused in the name of the function called, after its body
// check, also where a null body means the world: one message, no byte of the body changed and
// no other output of the call written.
TEST_F(Body, NullArraysAreRefusedAndNothingChanges) {
  QeldBody* b = QeldBodyCreate(world);
  QeldBodySetPosition(b, 1.0, 2.0, 3.0);
  QeldBodySetLinearVelocity(b, 0.0, 1.0, 0.0);
  _QeldsBody* s = &b->solverBody;
  const double p[3] = {1.0, 1.0, 1.0};
  double v[3] = {7.0, 7.0, 7.0}, e = 7.0, g = 7.0;
  // The sum starts at 5·7 = 35 and moves as soon as a call writes one of the outputs. It covers
  // calls where one output is null and the other is not: the valid one must not be filled before
  // the null one is noticed.
  auto untouched = [&] { return v[0] + v[1] + v[2] + e + g; };
  // Builds one row with the shared probe. The calls hold references to locals of this test, which
  // works because the table is used before the test returns.
  auto row = [&](const char* message, std::function<void()> call) {
    return ZyTest::Refusal{message, std::move(call), untouched};
  };
  const ZyTest::Refusal cases[] = {
      row("QeldBodyGetTransform: Output is null.\n", [&] { QeldBodyGetTransform(b, nullptr); }),
      row("QeldBodySetTransform: Input is null.\n", [&] { QeldBodySetTransform(b, nullptr); }),
      row("QeldBodySetTransformAndUpdateConstraintAttachments: Input is null.\n",
          [&] { QeldBodySetTransformAndUpdateConstraintAttachments(b, nullptr); }),
      row("QeldBodyGetPosition: Output is null.\n", [&] { QeldBodyGetPosition(b, nullptr); }),
      row("QeldBodyGetOrientation: Output is null.\n", [&] { QeldBodyGetOrientation(b, nullptr); }),
      row("QeldBodySetOrientation: Input is null.\n", [&] { QeldBodySetOrientation(b, nullptr); }),
      row("QeldBodyGetQuaternion: Output is null.\n", [&] { QeldBodyGetQuaternion(b, nullptr); }),
      row("QeldBodyGetCenterOfMassRelativeTransform: Output is null.\n",
          [&] { QeldBodyGetCenterOfMassRelativeTransform(b, nullptr); }),
      row("QeldBodySetCenterOfMassRelativeTransform: Input is null.\n",
          [&] { QeldBodySetCenterOfMassRelativeTransform(b, nullptr); }),
      row("QeldBodyGetCenterOfMassPosition: Output is null.\n", [&] { QeldBodyGetCenterOfMassPosition(b, nullptr); }),
      row("QeldBodyMoveTo: Input is null.\n", [&] { QeldBodyMoveTo(b, nullptr, 0.1); }),
      row("QeldBodyGetLinearVelocity: Output is null.\n", [&] { QeldBodyGetLinearVelocity(b, nullptr); }),
      row("QeldBodyGetAngularVelocity: Output is null.\n", [&] { QeldBodyGetAngularVelocity(b, nullptr); }),
      row("QeldBodyGetLinearAcceleration: Output is null.\n", [&] { QeldBodyGetLinearAcceleration(b, nullptr); }),
      row("QeldBodyGetAngularAcceleration: Output is null.\n", [&] { QeldBodyGetAngularAcceleration(b, nullptr); }),
      row("QeldBodyGetVelocityAtPoint: Input is null.\n", [&] { QeldBodyGetVelocityAtPoint(b, nullptr, v); }),
      row("QeldBodyGetVelocityAtPoint: Output is null.\n", [&] { QeldBodyGetVelocityAtPoint(b, p, nullptr); }),
      row("QeldBodyGetVelocityAtPoint: Output is null.\n", [&] { QeldBodyGetVelocityAtPoint(nullptr, p, nullptr); }),
      row("QeldBodyGetAccelerationAtPoint: Input is null.\n",
          [&] { QeldBodyGetAccelerationAtPoint(nullptr, nullptr, v); }),
      row("QeldBodyGetAccelerationAtPoint: Output is null.\n", [&] { QeldBodyGetAccelerationAtPoint(b, p, nullptr); }),
      row("QeldBodyGetForce: Output is null.\n", [&] { QeldBodyGetForce(b, nullptr); }),
      row("QeldBodyGetTorque: Output is null.\n", [&] { QeldBodyGetTorque(b, nullptr); }),
      row("QeldBodyGetLastForce: Output is null.\n", [&] { QeldBodyGetLastForce(b, nullptr); }),
      row("QeldBodyGetLastTorque: Output is null.\n", [&] { QeldBodyGetLastTorque(b, nullptr); }),
      row("QeldBodyGetFastSpinAxis: Output is null.\n", [&] { QeldBodyGetFastSpinAxis(b, nullptr); }),
      row("QeldBodyGetDefaultAutoDisableParams: Output is null.\n",
          [] { QeldBodyGetDefaultAutoDisableParams(nullptr); }),
      row("QeldBodySetDefaultAutoDisableParams: Input is null.\n",
          [] { QeldBodySetDefaultAutoDisableParams(nullptr); }),
      // The conversions read a null body as the world, not a null vector.
      row("QeldConvertVector: Input is null.\n", [&] { QeldConvertVector(b, nullptr, nullptr, v); }),
      row("QeldConvertVector: Output is null.\n", [&] { QeldConvertVector(nullptr, p, b, nullptr); }),
      row("QeldConvertPositionVector: Input is null.\n", [&] { QeldConvertPositionVector(b, nullptr, b, v); }),
      row("QeldConvertPositionVector: Output is null.\n", [&] { QeldConvertPositionVector(b, p, nullptr, nullptr); }),
      row("QeldConvertCOMVector: Input is null.\n", [&] { QeldConvertCOMVector(nullptr, nullptr, b, v); }),
      row("QeldConvertCOMVector: Output is null.\n", [&] { QeldConvertCOMVector(b, p, nullptr, nullptr); }),
      row("QeldConvertCOMPositionVector: Input is null.\n", [&] { QeldConvertCOMPositionVector(b, nullptr, b, v); }),
      row("QeldConvertCOMPositionVector: Output is null.\n", [&] { QeldConvertCOMPositionVector(b, p, b, nullptr); }),
      row("QeldMakeInertiaTensorSphere: Output is null.\n", [] { QeldMakeInertiaTensorSphere(1.0, 1.0, nullptr); }),
      row("QeldMakeInertiaTensorBox: Output is null.\n", [] { QeldMakeInertiaTensorBox(1.0, 1.0, 1.0, 1.0, nullptr); }),
      row("QeldConvertSoftnessDampingToEpsilonGamma: Output is null.\n",
          [&] { QeldConvertSoftnessDampingToEpsilonGamma(1.0, 1.0, nullptr, &g, 0.1); }),
      row("QeldConvertSoftnessDampingToEpsilonGamma: Output is null.\n",
          [&] { QeldConvertSoftnessDampingToEpsilonGamma(1.0, 1.0, &e, nullptr, 0.1); }),
      row("QeldConvertStiffnessDampingToEpsilonGamma: Output is null.\n",
          [&] { QeldConvertStiffnessDampingToEpsilonGamma(1.0, 1.0, nullptr, &g, 0.1); }),
      row("QeldConvertStiffnessDampingToEpsilonGamma: Output is null.\n",
          [&] { QeldConvertStiffnessDampingToEpsilonGamma(1.0, 1.0, &e, nullptr, 0.1); }),
      row("QeldsBodySetInertiaTensor: Input is null.\n", [&] { QeldsBodySetInertiaTensor(s, nullptr); }),
      row("QeldsBodySetAddedMassTensor: Input is null.\n", [&] { QeldsBodySetAddedMassTensor(s, nullptr); }),
      row("QeldsBodyGetStabilizedInverseMassMatrix: Output is null.\n",
          [&] { QeldsBodyGetStabilizedInverseMassMatrix(s, nullptr); }),
  };
  // The default sleep settings are shared by the process and are not part of the body, so
  // comparing the body's bytes cannot cover them. They are read before and after the calls and
  // compared separately.
  QeldAutoDisableParams defaults;
  QeldBodyGetDefaultAutoDisableParams(&defaults);
  ZyTest::expectRefused(cases, b, sizeof(QeldBody));
  QeldAutoDisableParams after;
  QeldBodyGetDefaultAutoDisableParams(&after);
  EXPECT_TRUE(sameSleepSettings(defaults, after));
  // A refused added-mass tensor must not leave a newly made record attached to the body.
  EXPECT_EQ(s->addedMass, nullptr);
}

// The axis is scaled before it is normalised: an axis of any finite length keeps its direction.
TEST_F(Body, FastSpinAxisOfAnyFiniteLengthKeepsItsDirection) {
  QeldBody* b = QeldBodyCreate(world);
  // Squaring 1e-200 gives 0 and squaring 1e200 gives infinity, so a plain length would be useless
  // for all three values. Scaling by the largest component first leaves (0, 1, 0) in each case,
  // and the tolerance of 0 asks for exactly that.
  for (double length : {1e-200, 1e200, DBL_MAX}) {
    QeldBodySetFastSpinAxisRel(b, 0.0, length, 0.0);
    double a[3];
    QeldBodyGetFastSpinAxis(b, a);
    expectVec(a, 0.0, 1.0, 0.0, 0.0);
  }
}

// A sphere's tensor has the same moment on all three axes, and its inverses are kept beside it:
// 2.0 is stored with 0.5. Zero has no inverse, so it must be refused before either matrix is
// written; otherwise the moment and its inverse would no longer match.
TEST_F(Body, SphericalInertiaTensorRefusesNonPositiveValues) {
  QeldBody* b = QeldBodyCreate(world);
  QeldBodySetSphericalInertiaTensor(b, 2.0);
  EXPECT_EQ(b->solverBody.bodyInertia[2][2], 2.0);
  EXPECT_EQ(b->solverBody.worldInvInertia[1][1], 0.5);
  QeldBodySetSphericalInertiaTensor(b, 0.0);
  EXPECT_EQ(b->solverBody.bodyInertia[2][2], 2.0);
  EXPECT_EQ(b->solverBody.bodyInvInertia[2][2], 0.5);
}

// The plain setter takes a world axis, and the getter and the Rel setter use the centre-of-mass
// frame. With the body turned by 90°, the world axis (0, 3, 0) is the body's x axis and reads back
// as (1, 0, 0), normalised.
TEST_F(Body, FastSpinAxisIsStoredInTheCentreOfMassFrame) {
  QeldBody* b = QeldBodyCreate(world);
  double T[16];
  rotationZ(T, kPi / 2.0);  // body x along world y
  QeldBodySetTransform(b, T);
  QeldBodySetFastSpinAxis(b, 0.0, 3.0, 0.0);
  EXPECT_NE(QeldBodyIsFastSpinAxisSet(b), 0);
  double a[3];
  QeldBodyGetFastSpinAxis(b, a);
  expectVec(a, 1.0, 0.0, 0.0);
  // A zero axis has no direction. The call leaves the earlier axis in place and does not clear it;
  // clearing is done by QeldBodySetNoFastSpinAxis.
  QeldBodySetFastSpinAxisRel(b, 0.0, 0.0, 0.0);
  QeldBodyGetFastSpinAxis(b, a);
  expectVec(a, 1.0, 0.0, 0.0);
  QeldBodySetNoFastSpinAxis(b);
  EXPECT_EQ(QeldBodyIsFastSpinAxisSet(b), 0);
  QeldBodySetSphericalInertiaFlag(b, 1);
  // As with the kinematic query, the flag comes back as its bit, here 4, although it was set with
  // 1.
  EXPECT_EQ(QeldBodyIsSphericalInertiaFlagSet(b), 4);
  QeldBodySetSphericalInertiaFlag(b, 0);
  EXPECT_EQ(QeldBodyIsSphericalInertiaFlagSet(b), 0);
}

// The copy carries the pose, the centre-of-mass offset, the solver record (with an added-mass
// record of its own), the sleep settings, the state and the user group.
TEST_F(Body, CopyCarriesTheBody) {
  // The source gets values that differ from those of a new body, so a field the copy forgot would
  // show its default and fail: a turned and shifted pose, an offset centre, mass 3, three
  // different moments, a damping and a window of 42.
  QeldBody* src = QeldBodyCreate(world);
  double rel[16];
  translation(rel, 0.0, 0.5, 0.0);
  QeldBodySetCenterOfMassRelativeTransform(src, rel);
  double T[16];
  rotationZ(T, 0.3);
  T[12] = 4.0;
  QeldBodySetTransform(src, T);
  QeldsBodySetMass(&src->solverBody, 3.0);
  const double I[9] = {1, 0, 0, 0, 2, 0, 0, 0, 3};
  QeldsBodySetInertiaTensor(&src->solverBody, I);
  double A[36] = {};
  // Indices 0, 7 and 14 are the first three diagonal entries of a 6x6 matrix stored by rows (6·i +
  // i), so the added mass is 1 along each linear axis.
  A[0] = A[7] = A[14] = 1.0;
  QeldsBodySetAddedMassTensor(&src->solverBody, A);
  QeldBodySetLinearVelocity(src, 1.0, 2.0, 3.0);
  QeldBodySetLinearVelocityDamping(src, 0.7);
  QeldBodySetAutoDisableAliveWindow(src, 42);
  QeldBodySetUserGroup(src, 3);
  QeldBodyEnable(src, false);
  // The count is taken after the source has its record and therefore includes it. The copy raises
  // it by one, and destroying both bodies brings it to one below this number.
  const int records = QeldsBodyGetAddedMassRecordCount();

  ZyTest::LogCapture log;
  QeldBody* copy = QeldBodyCopy(src, world);
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy, src);
  EXPECT_FALSE(log.contains("QeldBodyCopy: NOT YET IMPLEMENTED.\n"));
  EXPECT_EQ(world->totalBodies, 2);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(copy->transform[i], src->transform[i]);
    EXPECT_EQ(copy->solverBody.comTransform[i], src->solverBody.comTransform[i]);
  }
  EXPECT_EQ(copy->hasCOMOffset, 1);
  EXPECT_EQ(copy->solverBody.mass, 3.0);
  EXPECT_EQ(copy->solverBody.bodyInertia[2][2], 3.0);
  EXPECT_EQ(copy->solverBody.linearVelocity[1], 2.0);
  EXPECT_EQ(QeldBodyGetLinearVelocityDamping(copy), 0.7);
  EXPECT_EQ(QeldBodyGetAutoDisableAliveWindow(copy), 42);
  EXPECT_EQ(QeldBodyGetUserGroup(copy), 3);
  EXPECT_TRUE(QeldBodyIsEnabled(copy));
  EXPECT_TRUE(inEnabledList(world, copy));
  ASSERT_NE(copy->solverBody.addedMass, nullptr);
  // The two pointers have to differ. With a shared record, destroying one body would leave the
  // other with a dangling pointer.
  EXPECT_NE(copy->solverBody.addedMass, src->solverBody.addedMass);
  // The stored total is the body's mass plus the added mass, 3 + 1 = 4.
  EXPECT_EQ(copy->solverBody.addedMass->M0[0][0], 4.0);
  EXPECT_EQ(QeldsBodyGetAddedMassRecordCount(), records + 1);
  // The copy starts without constraints, because those connect the source. The owner in its graph
  // node must be the copy itself; copying that field along with the rest would leave it pointing
  // at the source.
  EXPECT_EQ(copy->constraints, nullptr);
  EXPECT_EQ(copy->graphNode.owner, copy);

  QeldBodyDestroy(copy);
  QeldBodyDestroy(src);
  EXPECT_EQ(QeldsBodyGetAddedMassRecordCount(), records - 1);
  EXPECT_EQ(QeldBodyCopy(nullptr, world), nullptr);
}

// The copy carries the frozen state and also what follows from it: it is not enabled, although
// copying an enabled body does enable the copy.
TEST_F(Body, CopyOfAFrozenBodyStaysFrozen) {
  QeldBody* src = QeldBodyCreate(world);
  QeldBodyFreeze(src);
  QeldBody* copy = QeldBodyCopy(src, world);
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(QeldBodyIsFrozen(copy));
  EXPECT_FALSE(QeldBodyIsEnabled(copy));
}

TEST_F(Body, DestroyRemovesTheBodyFromItsWorld) {
  QeldBody* a = QeldBodyCreate(world);
  QeldBody* b = QeldBodyCreate(world);
  QeldBodyEnable(a, false);
  QeldBodyEnable(b, false);
  // Since b was enabled last, it is the head of the enabled list, so the world's head pointer has
  // to move on to a. Both counters and the pool's count drop by one.
  QeldBodyDestroy(b);
  EXPECT_EQ(world->totalBodies, 1);
  EXPECT_EQ(world->enabledBodies, 1);
  EXPECT_EQ(QeldBodyGetFirst(world), a);
  EXPECT_EQ(QeldBodyGetNext(a), nullptr);
  EXPECT_EQ(world->firstEnabledBody, a);
  EXPECT_EQ(QelPoolGetUsed(&world->bodyPool), 1);
  QeldBodyDestroy(nullptr);
}

// Destroying a body that is still in a world takes it out of the world's lists first.
TEST_F(Body, DestroyInPoolOfABodyStillInAWorldUnlinksIt) {
  QeldBody* a = QeldBodyCreate(world);
  QeldBody* b = QeldBodyCreate(world);
  QeldBodyEnable(b, false);
  // The pool passed is the one b came from, as the function demands. It is the lower-level call,
  // yet it still has to undo the enabled state; otherwise the world would keep a pointer to a
  // returned slot.
  QeldBodyDestroyInPool(b, &world->bodyPool);
  EXPECT_EQ(world->totalBodies, 1);
  EXPECT_EQ(world->enabledBodies, 0);
  EXPECT_EQ(QeldBodyGetFirst(world), a);
  EXPECT_EQ(world->firstEnabledBody, nullptr);
}

// Does nothing, as the tests compare its address and do not need it to run. It is a callback of
// the user's own, so the rule about axis data for the built-in ones does not apply to it.
void noFrictionDirection(QeldBody*, QeldBaseConstraint*) {}

TEST_F(Body, SafeTimeAndFrictionCallback) {
  QeldBody* b = QeldBodyCreate(world);
  QeldBodySetSafeTime(b, 0.25);
  EXPECT_EQ(QeldBodyGetSafeTime(b), 0.25);
  double axis[3] = {0.0, 0.0, 1.0};
  QeldBodySetFrictionDirectionCB(b, noFrictionDirection, axis);
  EXPECT_EQ(b->frictionDirectionCB, &noFrictionDirection);
  // The body keeps the caller's pointer and not a copy of the three numbers. The array therefore
  // has to live for as long as the callback may be used.
  EXPECT_EQ(b->frictionDirectionData, axis);
}

// The built-in callbacks read their data as an axis: without one they have nothing to read.
TEST_F(Body, BuiltInFrictionCallbackWithoutAnAxisIsRefused) {
  QeldBody* b = QeldBodyCreate(world);
  double axis[3] = {0.0, 0.0, 1.0};
  // A valid pair is set first. After each refusal both the callback and its data must still be
  // this pair; replacing one without the other would join a callback to the wrong data.
  QeldBodySetFrictionDirectionCB(b, noFrictionDirection, axis);
  for (QeldFrictionDirectionCB cb :
       {QeldBodyFrictionDirectionPerpendicularToAxisCB, QeldBodyFrictionDirectionParallelToAxisCB}) {
    ZyTest::LogCapture log;
    QeldBodySetFrictionDirectionCB(b, cb, nullptr);
    EXPECT_TRUE(log.contains("QeldBodySetFrictionDirectionCB: a built-in callback needs its axis as data.\n",
                             Zy::kLogDebug));
    EXPECT_EQ(b->frictionDirectionCB, &noFrictionDirection);
    EXPECT_EQ(b->frictionDirectionData, axis);
  }
  QeldBodySetFrictionDirectionCB(b, nullptr, nullptr);  // no callback needs no data
  EXPECT_EQ(b->frictionDirectionCB, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Input that is finite but whose result would not be

// A push beyond the bound is refused, and so is a second push at the bound, whose sum would pass
// it: the first one is kept.
TEST_F(Body, AddersRefuseAPushOrASumBeyondTheBound) {
  // One row per adding function: the message for a single push that is too large, the message for
  // a sum that is too large, the call, and the place where the sum is kept. The pushes use
  // different axes, so x, y and z are all covered.
  struct Case {
    const char* tooLarge;
    const char* sum;
    void (*add)(QeldBody*, double);
    const double* (*read)(const QeldBody*);
  };
  const Case cases[] = {
      {"QeldBodyAddForce: force must not exceed 1e+20.\n", "QeldBodyAddForce: force sum would exceed 1e+20.\n",
       [](QeldBody* b, double v) { QeldBodyAddForce(b, v, 0, 0); },
       [](const QeldBody* b) -> const double* { return b->solverBody.force; }},
      {"QeldBodyAddTorque: torque must not exceed 1e+20.\n", "QeldBodyAddTorque: torque sum would exceed 1e+20.\n",
       [](QeldBody* b, double v) { QeldBodyAddTorque(b, 0, v, 0); },
       [](const QeldBody* b) -> const double* { return b->solverBody.torque; }},
      {"QeldBodyAddImpulse: impulse must not exceed 1e+20.\n", "QeldBodyAddImpulse: impulse sum would exceed 1e+20.\n",
       [](QeldBody* b, double v) { QeldBodyAddImpulse(b, 0, 0, v); },
       [](const QeldBody* b) -> const double* { return b->pendingLinearImpulse; }},
      {"QeldBodyAddAngularImpulse: impulse must not exceed 1e+20.\n",
       "QeldBodyAddAngularImpulse: impulse sum would exceed 1e+20.\n",
       [](QeldBody* b, double v) { QeldBodyAddAngularImpulse(b, v, 0, 0); },
       [](const QeldBody* b) -> const double* { return b->pendingAngularImpulse; }},
      // At the centre of mass: no moment, only the force sum passes the bound.
      {"QeldBodyAddForceAtPosition: force must not exceed 1e+20.\n",
       "QeldBodyAddForceAtPosition: force sum would exceed 1e+20.\n",
       [](QeldBody* b, double v) { QeldBodyAddForceAtPosition(b, v, 0, 0, 0, 0, 0); },
       [](const QeldBody* b) -> const double* { return b->solverBody.force; }},
      {"QeldBodyAddForceAtLocalPosition: force must not exceed 1e+20.\n",
       "QeldBodyAddForceAtLocalPosition: force sum would exceed 1e+20.\n",
       [](QeldBody* b, double v) { QeldBodyAddForceAtLocalPosition(b, 0, v, 0, 0, 0, 0); },
       [](const QeldBody* b) -> const double* { return b->solverBody.force; }},
      {"QeldBodyAddImpulseAtPosition: impulse must not exceed 1e+20.\n",
       "QeldBodyAddImpulseAtPosition: impulse sum would exceed 1e+20.\n",
       [](QeldBody* b, double v) { QeldBodyAddImpulseAtPosition(b, 0, 0, v, 0, 0, 0); },
       [](const QeldBody* b) -> const double* { return b->pendingLinearImpulse; }},
  };
  for (const Case& c : cases) {
    QeldBody* b = QeldBodyCreate(world);
    // A push exactly at the bound is accepted. Each row uses a new body, so this sum starts from
    // zero.
    c.add(b, 1e20);
    double before[3];
    QelVector3Copy(c.read(b), before);
    // 1e308 is over the bound by itself. 1e20 is allowed by itself but would bring the sum to
    // 2e20. The two cases have different messages, and the size check makes sure that just one of
    // them appears.
    for (double v : {1e308, 1e20}) {
      ZyTest::LogCapture log;
      c.add(b, v);
      EXPECT_TRUE(log.contains(v == 1e20 ? c.sum : c.tooLarge, Zy::kLogDebug)) << c.sum << v;
      EXPECT_EQ(log.size(), 1u) << c.sum << v;
      for (int i = 0; i < 3; ++i) EXPECT_EQ(c.read(b)[i], before[i]) << c.sum << v;
    }
    QeldBodyDestroy(b);
  }
}

// The moment (p − c) × f can overflow while f (inside its bound) and p are finite: neither sum
// changes.
TEST_F(Body, ForceAtAPositionRefusesAnOverflowingMoment) {
  QeldBody* b = QeldBodyCreate(world);
  // First a valid push that leaves a known state: (1, 0, 0)×(0, 1, 0) = (0, 0, 1) for the torque,
  // and the same for the impulse.
  QeldBodyAddForceAtPosition(b, 0.0, 1.0, 0.0, 1.0, 0.0, 0.0);
  QeldBodyAddImpulseAtPosition(b, 0.0, 1.0, 0.0, 1.0, 0.0, 0.0);
  ZyTest::LogCapture log;
  // The lever 1e308 times the force 1e20 overflows to infinity. The force sum alone would pass: 1
  // + 1e20 rounds to 1e20, which is still at the bound. Both sums therefore have to be worked out
  // and checked before either is stored, or the force would change without its torque.
  QeldBodyAddForceAtPosition(b, 0.0, 1e20, 0.0, 1e308, 0.0, 0.0);
  QeldBodyAddImpulseAtPosition(b, 0.0, 1e20, 0.0, 1e308, 0.0, 0.0);
  EXPECT_TRUE(log.contains("QeldBodyAddForceAtPosition: force or torque sum would not be finite.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QeldBodyAddImpulseAtPosition: impulse or angular impulse sum would not be finite.\n",
                           Zy::kLogDebug));
  expectVec(b->solverBody.force, 0.0, 1.0, 0.0);
  expectVec(b->solverBody.torque, 0.0, 0.0, 1.0);
  expectVec(b->pendingLinearImpulse, 0.0, 1.0, 0.0);
  expectVec(b->pendingAngularImpulse, 0.0, 0.0, 1.0);
}

// Any finite quaternion but zero is a rotation: it is scaled before its length is taken.
TEST_F(Body, SetQuaternionOfAnyFiniteLengthIsARotation) {
  const double s = std::sqrt(0.5);
  struct Case {
    double q[4];
    double expected[4];
  };
  // Squares of 1e200 and DBL_MAX overflow and squares of 1e-200 vanish. 5e-324 is the smallest
  // positive double: even its reciprocal overflows, so it has to be divided by itself and not
  // multiplied by an inverse.
  const Case cases[] = {
      {{1e200, 0, 0, 0}, {1, 0, 0, 0}},
      {{DBL_MAX, 0, 0, DBL_MAX}, {s, 0, 0, s}},
      {{1e-200, 0, 0, 1e-200}, {s, 0, 0, s}},
      {{0, 5e-324, 0, 0}, {0, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    QeldBody* b = QeldBodyCreate(world);
    ZyTest::LogCapture log;
    QeldBodySetQuaternion(b, c.q[0], c.q[1], c.q[2], c.q[3]);
    EXPECT_EQ(log.size(), 0u) << c.q[0];
    double q[4];
    QeldBodyGetQuaternion(b, q);
    // q and -q describe the same rotation, so the setter may store either. The sign of the dot
    // product with the expected value shows which one it is, and the comparison below is made with
    // that sign.
    const double sign = q[0] * c.expected[0] + q[1] * c.expected[1] + q[2] * c.expected[2] + q[3] * c.expected[3] < 0
                            ? -1.0
                            : 1.0;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(sign * q[i], c.expected[i], 1e-15) << c.q[0] << " " << i;
    QeldBodyDestroy(b);
  }
}

// The bounds are meaningful moments: 1e20 is stored with its inverse 1e-20, and 1e-20 with
// 1e20. Beyond them, and for a subnormal moment without a finite inverse, the tensor is refused.
TEST_F(Body, SphericalInertiaUpToTheBoundsWithAFiniteInverse) {
  QeldBody* b = QeldBodyCreate(world);
  // Both limits are reached, once by the moment and once by its inverse. The body is not turned
  // and the tensor is the same on all axes, so the world inverse equals the body inverse.
  for (double v : {1e20, 1e-20}) {
    QeldBodySetSphericalInertiaTensor(b, v);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(b->solverBody.bodyInertia[i][i], v);
      EXPECT_DOUBLE_EQ(b->solverBody.bodyInvInertia[i][i], 1.0 / v);
      EXPECT_DOUBLE_EQ(b->solverBody.worldInvInertia[i][i], 1.0 / v);
    }
    EXPECT_EQ(b->solverBody.bodyInvInertia[0][1], 0.0);
  }
  struct Case {
    double v;
    const char* message;
  };
  // Three ways to fail, each with its own message: 1e300 is too large itself; 1e-300 has the
  // finite inverse 1e300, which is too large; 1e-320 has an inverse beyond the range of a double,
  // which comes out as infinity.
  const Case cases[] = {
      {1e300, "QeldBodySetSphericalInertiaTensor: inertia tensor must not exceed 1e+20.\n"},
      {1e-300, "QeldBodySetSphericalInertiaTensor: inertia tensor's inverse must not exceed 1e+20.\n"},
      {1e-320, "QeldBodySetSphericalInertiaTensor: inertia tensor has no finite inverse.\n"},
  };
  for (const Case& c : cases) {
    // Sets a known good state before each refusal: 2.0 and its inverse 0.5, in the body frame and
    // in the world frame. All four matrices must still agree afterwards.
    QeldBodySetSphericalInertiaTensor(b, 2.0);
    ZyTest::LogCapture log;
    QeldBodySetSphericalInertiaTensor(b, c.v);
    EXPECT_TRUE(log.contains(c.message, Zy::kLogDebug)) << c.v;
    EXPECT_EQ(b->solverBody.bodyInertia[2][2], 2.0);
    EXPECT_EQ(b->solverBody.worldInertia[2][2], 2.0);
    EXPECT_EQ(b->solverBody.bodyInvInertia[2][2], 0.5);
    EXPECT_EQ(b->solverBody.worldInvInertia[2][2], 0.5);
  }
}

// Turning the world axis into the body frame must not overflow for components near DBL_MAX.
TEST_F(Body, FastSpinAxisOfHugeWorldComponentsKeepsItsDirection) {
  QeldBody* b = QeldBodyCreate(world);
  double T[16];
  rotationZ(T, kPi / 4.0);
  QeldBodySetTransform(b, T);
  // With the body at 45°, the x component in the body frame is v·cos 45° + v·sin 45° = 1.41·v.
  // That overflows for DBL_MAX, while for 1e200 and 1e308 it is the squares in the length that do.
  for (double v : {1e200, 1e308, DBL_MAX}) {
    // Clears the flag left by the previous round, so that the check below proves that this call
    // set it.
    QeldBodySetNoFastSpinAxis(b);
    ZyTest::LogCapture log;
    QeldBodySetFastSpinAxis(b, v, v, 0.0);  // world (1, 1, 0): the body's x axis
    EXPECT_EQ(log.size(), 0u) << v;
    EXPECT_NE(QeldBodyIsFastSpinAxisSet(b), 0) << v;
    double a[3];
    QeldBodyGetFastSpinAxis(b, a);
    expectVec(a, 1.0, 0.0, 0.0, 1e-15);
    QeldBodySetFastSpinAxis(b, -v, v, 0.0);  // the body's y axis
    QeldBodyGetFastSpinAxis(b, a);
    expectVec(a, 0.0, 1.0, 0.0, 1e-15);
  }
}

// A pose whose rotation is singular, mirrored or so large that its quaternion cannot be taken
// is refused by every pose setter; the pose, the quaternion and the velocities stay.
TEST_F(Body, PoseSettersRefuseARotationThatIsNotOne) {
  struct Matrix {
    const char* name;
    double R[9];
  };
  // The mirror has determinant -1, so it is invertible but is no rotation. The huge and tiny
  // matrices are scaled identities whose determinants, 1e600 and 1e-600, do not fit a double: one
  // becomes infinity and the other 0. A modest scale is accepted, as the test after this one
  // shows.
  const Matrix matrices[] = {
      {"zero", {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"rank two", {1, 0, 0, 0, 1, 0, 0, 0, 0}},
      {"rank one", {1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {"mirror", {1, 0, 0, 0, 1, 0, 0, 0, -1}},
      {"huge", {1e200, 0, 0, 0, 1e200, 0, 0, 0, 1e200}},
      {"tiny", {1e-200, 0, 0, 0, 1e-200, 0, 0, 0, 1e-200}},
  };
  struct Setter {
    const char* message;
    void (*set)(QeldBody*, const double T[16]);
  };
  const Setter setters[] = {
      {"QeldBodySetTransform: transform must hold a rotation.\n", QeldBodySetTransform},
      {"QeldBodySetTransformAndUpdateConstraintAttachments: transform must hold a rotation.\n",
       QeldBodySetTransformAndUpdateConstraintAttachments},
      {"QeldBodySetOrientation: orientation must be a rotation.\n",
       [](QeldBody* b, const double T[16]) {
         // QeldBodySetOrientation takes a 3x3 matrix, so this lambda cuts it out of the 4x4 one,
         // row by row, to give it the same signature as the other setters.
         double R[3][3];
         for (int r = 0; r < 3; ++r)
           for (int c = 0; c < 3; ++c) R[r][c] = T[4 * r + c];
         QeldBodySetOrientation(b, R);
       }},
      {"QeldBodySetCenterOfMassRelativeTransform: transform must hold a rotation.\n",
       QeldBodySetCenterOfMassRelativeTransform},
      {"QeldBodyMoveTo: transform must hold a rotation.\n",
       [](QeldBody* b, const double T[16]) { QeldBodyMoveTo(b, T, 0.5); }},
  };
  for (const Setter& s : setters)
    for (const Matrix& m : matrices) {
      // A new body for each pair of setter and matrix, so that a failure in one pair cannot
      // disturb the next. It is turned, shifted and moving, so a setter that fell back to the
      // identity or to rest would be noticed.
      QeldBody* b = QeldBodyCreate(world);
      double T[16];
      rotationZ(T, 0.3);
      T[12] = 1.0;
      QeldBodySetTransform(b, T);
      QeldBodySetLinearVelocity(b, 1.0, 2.0, 3.0);
      QeldBodySetAngularVelocity(b, 0.5, 0.0, 0.0);
      double before[16], quaternion[4], com[16];
      QeldBodyGetTransform(b, before);
      QeldBodyGetQuaternion(b, quaternion);
      std::memcpy(com, b->solverBody.comTransform, sizeof(com));

      double bad[16];
      // The translation is 2 while the body stands at 1. A setter that wrote the position before
      // looking at the rotation would be caught by the comparison of the whole pose.
      translation(bad, 2.0, 0.0, 0.0);
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) bad[4 * r + c] = m.R[3 * r + c];
      ZyTest::LogCapture log;
      s.set(b, bad);
      EXPECT_TRUE(log.contains(s.message, Zy::kLogDebug)) << s.message << m.name;
      double after[16], q[4];
      QeldBodyGetTransform(b, after);
      QeldBodyGetQuaternion(b, q);
      for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(after[i], before[i]) << s.message << m.name;
        EXPECT_EQ(b->solverBody.comTransform[i], com[i]) << s.message << m.name;
      }
      for (int i = 0; i < 4; ++i) EXPECT_EQ(q[i], quaternion[i]) << s.message << m.name;
      // This matters for the centre-of-mass setter: a refused offset must not leave the body
      // marked as having one.
      EXPECT_EQ(b->hasCOMOffset, 0) << s.message << m.name;
      // The velocities are kept here. That differs from a move that is too fast, which is carried
      // out and leaves the body at rest.
      expectVec(b->solverBody.linearVelocity, 1.0, 2.0, 3.0);
      expectVec(b->solverBody.angularVelocity, 0.5, 0.0, 0.0);
      QeldBodyDestroy(b);
    }
}

// A rotation scaled uniformly is still one: the pose setters take it as they always did.
TEST_F(Body, PoseSettersTakeAUniformlyScaledRotation) {
  QeldBody* b = QeldBodyCreate(world);
  double T[16];
  rotationZ(T, kPi / 2.0);
  // Scales the first three rows, which hold the rotation, by 2. The determinant becomes 8, so the
  // setters cannot be asking for a length of exactly 1. The quaternion must still be that of a
  // quarter turn, without a trace of the factor.
  for (int i = 0; i < 12; ++i) T[i] *= 2.0;
  T[15] = 1.0;
  ZyTest::LogCapture log;
  QeldBodySetTransform(b, T);
  EXPECT_EQ(log.size(), 0u);
  double q[4];
  QeldBodyGetQuaternion(b, q);
  const double s = std::sqrt(0.5);
  EXPECT_NEAR(std::fabs(q[0]), s, 1e-15);
  EXPECT_NEAR(std::fabs(q[3]), s, 1e-15);
}

// ---------------------------------------------------------------------------------------------
// Values without a meaning

// Each row sets a good value, then a bad one: the bad one is refused with the setter's message
// and the getter still reads the good one.
TEST_F(Body, SettersRefuseValuesWithoutAMeaning) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Every value passes through double, so that setters for thresholds, counts and indices can
  // share one table. The lambdas capture nothing and convert to these function pointers; those for
  // integer settings cast on the way in and out.
  struct Case {
    const char* message;
    double good;
    double bad;
    void (*set)(QeldBody*, double);
    double (*get)(const QeldBody*);
  };
  const char* velocity = "QeldBodySetAutoDisableVelocityThreshold: threshold must be finite and not negative.\n";
  const char* angularVelocity =
      "QeldBodySetAutoDisableAngularVelocityThreshold: threshold must be finite and not negative.\n";
  const char* acceleration =
      "QeldBodySetAutoDisableAccelerationThreshold: threshold must be finite and not negative.\n";
  const char* angularAcceleration =
      "QeldBodySetAutoDisableAngularAccelerationThreshold: threshold must be finite and not negative.\n";
  const char* window = "QeldBodySetAutoDisableAliveWindow: window must not be negative.\n";
  const char* safeTime = "QeldBodySetSafeTime: safe time must be finite and not negative.\n";
  const char* group = "QeldBodySetUserGroup: group must be -1 (none) or an index.\n";
  const char* enabledTime = "QeldBodySetEnabledTime: enabled time must not be negative.\n";
  const char* linearDamping = "QeldBodySetLinearVelocityDamping: damping must be finite and not negative.\n";
  const char* angularDamping = "QeldBodySetAngularVelocityDamping: damping must be finite and not negative.\n";
  const char* sphere = "QeldBodySetSphericalInertiaTensor: inertia must be positive and finite.\n";
  auto setVelocity = [](QeldBody* b, double v) { QeldBodySetAutoDisableVelocityThreshold(b, v); };
  auto getVelocity = [](const QeldBody* b) { return QeldBodyGetAutoDisableVelocityThreshold(b); };
  auto setAngularVelocity = [](QeldBody* b, double v) { QeldBodySetAutoDisableAngularVelocityThreshold(b, v); };
  auto getAngularVelocity = [](const QeldBody* b) { return QeldBodyGetAutoDisableAngularVelocityThreshold(b); };
  auto setAcceleration = [](QeldBody* b, double v) { QeldBodySetAutoDisableAccelerationThreshold(b, v); };
  auto getAcceleration = [](const QeldBody* b) { return QeldBodyGetAutoDisableAccelerationThreshold(b); };
  auto setAngularAcceleration = [](QeldBody* b, double v) {
    QeldBodySetAutoDisableAngularAccelerationThreshold(b, v);
  };
  auto getAngularAcceleration = [](const QeldBody* b) {
    return QeldBodyGetAutoDisableAngularAccelerationThreshold(b);
  };
  // The rows that use an integer setter hold only small whole numbers. Casting NaN or infinity to
  // int is undefined in C++, so those values must not be added to them.
  auto setWindow = [](QeldBody* b, double v) { QeldBodySetAutoDisableAliveWindow(b, static_cast<int>(v)); };
  auto getWindow = [](const QeldBody* b) { return static_cast<double>(QeldBodyGetAutoDisableAliveWindow(b)); };
  auto setSafeTime = [](QeldBody* b, double v) { QeldBodySetSafeTime(b, v); };
  auto getSafeTime = [](const QeldBody* b) { return QeldBodyGetSafeTime(b); };
  auto setGroup = [](QeldBody* b, double v) { QeldBodySetUserGroup(b, static_cast<int>(v)); };
  auto getGroup = [](const QeldBody* b) { return static_cast<double>(QeldBodyGetUserGroup(b)); };
  auto setEnabledTime = [](QeldBody* b, double v) { QeldBodySetEnabledTime(b, static_cast<int>(v)); };
  auto getEnabledTime = [](const QeldBody* b) { return static_cast<double>(QeldBodyGetEnabledTime(b)); };
  auto setLinearDamping = [](QeldBody* b, double v) { QeldBodySetLinearVelocityDamping(b, v); };
  auto getLinearDamping = [](const QeldBody* b) { return QeldBodyGetLinearVelocityDamping(b); };
  auto setAngularDamping = [](QeldBody* b, double v) { QeldBodySetAngularVelocityDamping(b, v); };
  auto getAngularDamping = [](const QeldBody* b) { return QeldBodyGetAngularVelocityDamping(b); };
  auto setSphere = [](QeldBody* b, double v) { QeldBodySetSphericalInertiaTensor(b, v); };
  auto getSphere = [](const QeldBody* b) { return b->solverBody.bodyInertia[1][1]; };
  const Case cases[] = {
      {velocity, 0.5, nan, setVelocity, getVelocity},
      {velocity, 0.5, -0.1, setVelocity, getVelocity},
      {velocity, 0.5, inf, setVelocity, getVelocity},
      {angularVelocity, 0.5, nan, setAngularVelocity, getAngularVelocity},
      {angularVelocity, 0.5, -1.0, setAngularVelocity, getAngularVelocity},
      {acceleration, 0.5, nan, setAcceleration, getAcceleration},
      {acceleration, 0.5, -inf, setAcceleration, getAcceleration},
      {angularAcceleration, 0.5, nan, setAngularAcceleration, getAngularAcceleration},
      {angularAcceleration, 0.5, -2.0, setAngularAcceleration, getAngularAcceleration},
      {window, 4, -1, setWindow, getWindow},
      {safeTime, 0.25, nan, setSafeTime, getSafeTime},
      {safeTime, 0.25, -0.25, setSafeTime, getSafeTime},
      {safeTime, 0.25, inf, setSafeTime, getSafeTime},
      {group, 3, -2, setGroup, getGroup},
      {enabledTime, 4, -1, setEnabledTime, getEnabledTime},
      {enabledTime, 4, -7, setEnabledTime, getEnabledTime},
      {linearDamping, 0.5, nan, setLinearDamping, getLinearDamping},
      {linearDamping, 0.5, -1.0, setLinearDamping, getLinearDamping},
      {angularDamping, 0.5, inf, setAngularDamping, getAngularDamping},
      {sphere, 0.5, nan, setSphere, getSphere},
      {sphere, 0.5, 0.0, setSphere, getSphere},
      {sphere, 0.5, -1.0, setSphere, getSphere},
  };
  QeldBody* b = QeldBodyCreate(world);
  // The body has to be enabled for the enabled-time rows: on a disabled one the setter leaves -1,
  // and the good value 4 would not stick.
  QeldBodyEnable(b, false);
  for (const Case& c : cases) {
    c.set(b, c.good);
    // This check is fatal because the rest of the round means nothing if the good value is not in
    // place.
    ASSERT_EQ(c.get(b), c.good) << c.message;
    ZyTest::LogCapture log;
    c.set(b, c.bad);
    EXPECT_TRUE(log.contains(c.message, Zy::kLogDebug)) << c.message << " " << c.bad;
    EXPECT_EQ(c.get(b), c.good) << c.message << " " << c.bad;
  }
  // Values with a meaning are taken: a zero threshold or window, a zero safe time, no group.
  for (const Case& c : cases) {
    // The inertia is left out because zero is a bad value for it. Comparing the pointers is enough
    // here, since each row holds a copy of the same message variable.
    if (c.message == sphere) continue;
    // The lowest accepted value is -1 for the group, where it means none, and 0 for the others.
    // Taking it must not produce any message.
    const double edge = c.message == group ? -1.0 : 0.0;
    ZyTest::LogCapture log;
    c.set(b, edge);
    EXPECT_EQ(log.size(), 0u) << c.message;
    EXPECT_EQ(c.get(b), edge) << c.message;
  }
  // DBL_MAX is finite and is also the value a new body starts with, so reading the time and
  // setting it again has to work, although infinity is refused.
  QeldBodySetSafeTime(b, DBL_MAX);
  EXPECT_EQ(QeldBodyGetSafeTime(b), DBL_MAX);
}

// The process-wide record is checked field by field; a bad record changes nothing.
TEST(BodyDefaults, BadDefaultSleepSettingsAreRefused) {
  QeldAutoDisableParams good;
  QeldBodyGetDefaultAutoDisableParams(&good);
  struct Case {
    const char* name;
    void (*spoil)(QeldAutoDisableParams&);
  };
  // Each entry spoils a single field of an otherwise good record, so a refusal shows that this
  // very field is checked. The flag is an integer for which 2 is neither on nor off.
  const Case cases[] = {
      {"nan velocity", [](QeldAutoDisableParams& p) { p.linearVelocityThreshold = std::nan(""); }},
      {"negative angular velocity", [](QeldAutoDisableParams& p) { p.angularVelocityThreshold = -1.0; }},
      {"nan acceleration", [](QeldAutoDisableParams& p) { p.linearAccelerationThreshold = std::nan(""); }},
      {"negative angular acceleration", [](QeldAutoDisableParams& p) { p.angularAccelerationThreshold = -1.0; }},
      {"negative window", [](QeldAutoDisableParams& p) { p.aliveWindow = -3; }},
      {"flag 2", [](QeldAutoDisableParams& p) { p.selectiveWakeUp = 2; }},
      {"nan scale", [](QeldAutoDisableParams& p) { p.wakeUpThresholdScale = std::nan(""); }},
      {"negative scale", [](QeldAutoDisableParams& p) { p.wakeUpThresholdScale = -1.0; }},
      {"negative depth", [](QeldAutoDisableParams& p) { p.wakeUpDepth = -1; }},
  };
  for (const Case& c : cases) {
    // Starts again from the good record in each round, so that bad fields do not pile up. There is
    // no restoring at the end, because a refused record leaves the shared defaults as they were.
    QeldAutoDisableParams p = good;
    c.spoil(p);
    ZyTest::LogCapture log;
    QeldBodySetDefaultAutoDisableParams(&p);
    EXPECT_TRUE(log.contains("QeldBodySetDefaultAutoDisableParams: sleep settings must be finite, not negative, "
                             "and the wake-up flag 0 or 1.\n",
                             Zy::kLogDebug))
        << c.name;
    QeldAutoDisableParams now;
    QeldBodyGetDefaultAutoDisableParams(&now);
    EXPECT_TRUE(sameSleepSettings(now, good)) << c.name;
  }
}

// ---------------------------------------------------------------------------------------------
// Ownership

// A body made in the caller's pool and put into a world goes back to the caller's pool.
TEST_F(Body, DestroyReturnsTheBodyToThePoolItCameFrom) {
  QelPool pool;
  QelPoolInit(&pool, 2, sizeof(QeldBody), 16);
  QeldBody* b = QeldBodyCreateInPool(&pool);
  ASSERT_NE(b, nullptr);
  // From here on the body belongs to the world's lists, but its memory still belongs to the local
  // pool. Destroying it has to tell the two apart: it leaves the world and its slot goes back to
  // where it came from.
  QeldWorldInsertBody(world, b);
  QeldBodyDestroy(b);
  EXPECT_EQ(QelPoolGetUsed(&pool), 0);
  // The world's pool has not handed out a body yet. Had the slot been returned to it by mistake,
  // the world could later hand out memory that ends with the local pool.
  EXPECT_EQ(QelPoolGetUsed(&world->bodyPool), 0);
  EXPECT_EQ(world->totalBodies, 0);
  // The world's next body is its own, not a slot of the caller's pool.
  QeldBody* next = QeldBodyCreate(world);
  EXPECT_EQ(QelPoolGetUsed(&world->bodyPool), 1);
  EXPECT_EQ(QelPoolGetUsed(&pool), 0);
  QeldBody* mine = QeldBodyCreateInPool(&pool);
  EXPECT_NE(mine, next);
  QeldBodyDestroyInPool(mine, &pool);
  EXPECT_EQ(QelPoolGetUsed(&pool), 0);
  QelPoolTerm(&pool);
}

// Returning a body into a pool it does not come from is refused: the body stays as it was.
TEST_F(Body, DestroyInAnotherPoolIsRefused) {
  QelPool pool;
  QelPoolInit(&pool, 2, sizeof(QeldBody), 16);
  QeldBody* b = QeldBodyCreate(world);
  ZyTest::LogCapture log;
  // The origin has to be checked before anything is undone: the body must still be in its world,
  // and its slot still counted in the world's pool. A body that was unlinked first and then
  // refused would be lost to both.
  QeldBodyDestroyInPool(b, &pool);
  EXPECT_TRUE(log.contains("QeldBodyDestroyInPool: body does not come from this pool.\n", Zy::kLogDebug));
  EXPECT_EQ(QelPoolGetUsed(&world->bodyPool), 1);
  EXPECT_EQ(QeldBodyGetWorld(b), world);
  EXPECT_EQ(b->solverBody.tag, 100);
  QelPoolTerm(&pool);
}

// ---------------------------------------------------------------------------------------------
// Threads

// The added-mass records of two worlds, each edited from its own thread.
TEST(BodyThreads, AddedMassOnTwoWorldsFromTwoThreads) {
  // The record count is shared by the whole process, so the test compares it with its own start
  // value and does not expect 0.
  const int before = QeldsBodyGetAddedMassRecordCount();
  // Each thread makes a world of its own, so bodies and lists are not shared and the threads meet
  // only in what the process shares, such as the record count. The records are released in both
  // ways: once by unsetting the tensor, and once by destroying a body that still has one.
  auto edit = [] {
    QeldWorld* w = QeldWorldCreate(4, 4);
    const double A[36] = {};
    for (int i = 0; i < 20000; ++i) {
      QeldBody* b = QeldBodyCreate(w);
      QeldsBodySetAddedMassTensor(&b->solverBody, A);
      QeldsBodyUnsetAddedMassTensor(&b->solverBody);
      QeldsBodySetAddedMassTensor(&b->solverBody, A);
      QeldBodyDestroy(b);
    }
    QeldWorldDestroy(w);
  };
  std::thread first(edit), second(edit);
  first.join();
  second.join();
  // Read after both threads have been joined, when nothing changes the count any more. An update
  // lost between the threads, or a record not released, would leave a difference.
  EXPECT_EQ(QeldsBodyGetAddedMassRecordCount(), before);
}

// One thread changes the process-wide sleep settings while another makes bodies: every body
// starts with one whole record, never a mix of two.
TEST(BodyThreads, DefaultSleepSettingsAreCopiedWhole) {
  QeldAutoDisableParams saved;
  QeldBodyGetDefaultAutoDisableParams(&saved);
  // The two records differ in every field, the flag included, so a body that got some fields from
  // one and some from the other matches neither. Both have to be valid settings, or the setter
  // would refuse them and the test would prove nothing.
  const QeldAutoDisableParams a = {1, 2, 3, 4, 5, 0, 6, 7};
  const QeldAutoDisableParams b = {10, 20, 30, 40, 50, 1, 60, 70};
  std::atomic<bool> done{false};
  std::thread writer([&] {
    // Alternates between the two records, beginning with b, until the main thread sets the atomic
    // flag.
    for (int i = 0; !done; ++i) QeldBodySetDefaultAutoDisableParams(i % 2 ? &a : &b);
  });
  QelPool pool;
  QelPoolInit(&pool, 4, sizeof(QeldBody), 16);
  int mixed = 0;
  for (int i = 0; i < 20000; ++i) {
    QeldBody* body = QeldBodyCreateInPool(&pool);
    // Looks at the body's own copy, taken when it was made, so the writer can go on changing the
    // defaults during the comparison. The saved record is accepted as well, for bodies made before
    // the writer's first change.
    const QeldAutoDisableParams& p = body->autoDisable;
    if (!sameSleepSettings(p, a) && !sameSleepSettings(p, b) && !sameSleepSettings(p, saved)) ++mixed;
    QeldBodyDestroyInPool(body, &pool);
  }
  // The order matters: the flag ends the loop, the join waits for the last write, and after that
  // the old record can be restored without being overwritten. No fatal check may return before the
  // join, because destroying a thread that is still joinable ends the program.
  done = true;
  writer.join();
  EXPECT_EQ(mixed, 0);
  QeldBodySetDefaultAutoDisableParams(&saved);
  QelPoolTerm(&pool);
}
