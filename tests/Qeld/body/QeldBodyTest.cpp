// The rigid body: creation, state transitions, pose, velocities, forces and sleep settings.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "QelPool.h"
#include "QeldBody.h"
#include "QeldBodyFrames.h"
#include "QeldWorld.h"
#include "QeldsBody.h"
#include "support/LogCapture.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

void identity(double T[16]) {
  for (int i = 0; i < 16; ++i) T[i] = (i % 5 == 0) ? 1.0 : 0.0;
}

void translation(double T[16], double x, double y, double z) {
  identity(T);
  T[12] = x;
  T[13] = y;
  T[14] = z;
}

void rotationZ(double T[16], double angle) {
  identity(T);
  const double c = std::cos(angle), s = std::sin(angle);
  T[0] = c;
  T[1] = s;
  T[4] = -s;
  T[5] = c;
}

void expectVec(const double* got, double x, double y, double z, double tol = 1e-15) {
  EXPECT_NEAR(got[0], x, tol);
  EXPECT_NEAR(got[1], y, tol);
  EXPECT_NEAR(got[2], z, tol);
}

bool inEnabledList(QeldWorld* world, QeldBody* body) {
  for (QeldBody* b = world->firstEnabledBody; b; b = b->nextEnabled)
    if (b == body) return true;
  return false;
}

class Body : public ::testing::Test {
 protected:
  void SetUp() override {
    world = QeldWorldCreate(1, 1);
    ASSERT_NE(world, nullptr);
  }
  void TearDown() override { QeldWorldDestroy(world); }
  QeldWorld* world = nullptr;
};

}  // namespace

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
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(b->solverBody.bodyInertia[r][c], r == c ? 0.4 : 0.0);
      EXPECT_NEAR(b->solverBody.worldInvInertia[r][c], r == c ? 2.5 : 0.0, 1e-15);
    }
  EXPECT_EQ(QeldBodyGetSafeTime(b), DBL_MAX);
  EXPECT_EQ(QeldBodyGetLastPartitionIndex(b), -1);
  EXPECT_EQ(QeldBodyGetUserGroup(b), -1);
  EXPECT_EQ(QeldBodyGetGroup(b), 0);
  EXPECT_EQ(b->graphNode.owner, b);
  EXPECT_EQ(b->owner, nullptr);
  EXPECT_EQ(b->frictionDirectionCB, nullptr);
}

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
  const double diag[6] = {1, 1, 1, 2.5, 2.5, 2.5};
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 6; ++c) EXPECT_NEAR(M[r][c], r == c ? diag[r] : 0.0, 1e-15) << r << "," << c;
  QeldBodyDestroyInPool(b, &pool);
  EXPECT_EQ(QelPoolGetUsed(&pool), 0);
  QelPoolTerm(&pool);
}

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
  QeldBody* before = QeldBodyCreateInPool(&pool);
  QeldAutoDisableParams changed = p;
  changed.aliveWindow = 3;
  QeldBodySetDefaultAutoDisableParams(&changed);
  QeldBody* after = QeldBodyCreateInPool(&pool);
  EXPECT_EQ(QeldBodyGetAutoDisableAliveWindow(before), 10);
  EXPECT_EQ(QeldBodyGetAutoDisableAliveWindow(after), 3);
  EXPECT_EQ(QeldBodyGetAutoDisableVelocityThreshold(after), 0.02);
  QeldBodySetDefaultAutoDisableParams(&p);
  QeldBodyDestroyInPool(before, &pool);
  QeldBodyDestroyInPool(after, &pool);
  QelPoolTerm(&pool);
}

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

  a->partitionIndex = 4;
  QeldBodyDisable(a, true);
  EXPECT_FALSE(QeldBodyIsEnabled(a));
  EXPECT_EQ(QeldBodyGetLastPartitionIndex(a), -1);
  EXPECT_EQ(world->enabledBodies, 1);
  EXPECT_FALSE(inEnabledList(world, a));
  EXPECT_TRUE(inEnabledList(world, b));
  QeldBodyDisable(a, true);  // a disabled body stays out
  EXPECT_EQ(world->enabledBodies, 1);

  QeldBodySetEnabledTime(a, 5);  // a disabled body stays disabled
  EXPECT_EQ(QeldBodyGetEnabledTime(a), -1);
}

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
  EXPECT_EQ(QeldBodyIsKinematic(b), 2);
  QeldBodyUnFreeze(b);  // clears only the frozen bit
  EXPECT_FALSE(QeldBodyIsFrozen(b));
  EXPECT_EQ(QeldBodyIsKinematic(b), 2);
  EXPECT_FALSE(QeldBodyIsEnabled(b));
  EXPECT_EQ(world->enabledBodies, 0);

  QeldBodyMakeDynamic(b);
  EXPECT_TRUE(QeldBodyIsDynamic(b));
  EXPECT_TRUE(QeldBodyIsEnabled(b));
  EXPECT_TRUE(inEnabledList(world, b));
}

TEST_F(Body, MakeKinematicLeavesTheBodyOutsideTheList) {
  QeldBody* b = QeldBodyCreate(world);
  QeldBodyMakeKinematic(b);
  EXPECT_EQ(QeldBodyIsKinematic(b), 2);
  EXPECT_EQ(QeldBodyGetEnabledTime(b), -1);
  EXPECT_EQ(world->enabledBodies, 0);
  EXPECT_FALSE(inEnabledList(world, b));
}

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
  QeldBodyResetDynamics(asleep);  // a disabled dynamic body stays at -1
  EXPECT_EQ(QeldBodyGetEnabledTime(asleep), -1);
}

TEST_F(Body, MovingTest) {
  QeldBody* b = QeldBodyCreate(world);
  QeldBodyEnable(b, false);
  QeldBodySetAutoDisableAliveWindow(b, 10);
  struct Case {
    int enabledTime;
    double vx;
    int moving;
  };
  const Case cases[] = {{3, 0.0, 1}, {10, 0.0, 0}, {10, 0.02, 0}, {10, 0.0201, 1}, {-1, 0.0, 0}};
  for (const Case& c : cases) {
    b->enabledTime = c.enabledTime;
    QeldBodySetLinearVelocity(b, c.vx, 0.0, 0.0);
    EXPECT_EQ(QeldBodyIsMovingTest(b), c.moving) << "time " << c.enabledTime << " v " << c.vx;
  }
  b->enabledTime = 10;
  QeldBodySetLinearVelocity(b, 0.0, 0.0, 0.0);
  b->solverBody.angularAcceleration[1] = 0.003;
  EXPECT_EQ(QeldBodyIsMovingTest(b), 1);
}

// A kinematic move over h: v = Δc/h, ω = rotation vector/h, and the body wakes.
TEST_F(Body, MoveToSetsVelocitiesFromTheDisplacement) {
  QeldBody* b = QeldBodyCreate(world);
  double T[16];
  translation(T, 1.0, 0.0, 0.0);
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

TEST_F(Body, MoveToWithoutTimeStepMovesButGivesNoVelocity) {
  QeldBody* b = QeldBodyCreate(world);
  double T[16];
  translation(T, 1.0, 0.0, 0.0);
  ZyTest::LogCapture log;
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
  for (double a0 : {-0.5, -119.0 * kPi / 180.0, -179.5 * kPi / 180.0}) {
    double T[16];
    rotationZ(T, a0);
    QeldBodySetTransform(b, T);
    rotationZ(T, a0 - step);
    QeldBodyMoveTo(b, T, h);
    double w[3];
    QeldBodyGetAngularVelocity(b, w);
    expectVec(w, 0.0, 0.0, -step / h, 1e-4);
  }
}

TEST_F(Body, SetQuaternionNormalisesFarFromUnitLength) {
  QeldBody* b = QeldBodyCreate(world);
  QeldBodySetQuaternion(b, 2.0, 0.0, 0.0, 0.0);
  double R[3][3], q[4];
  QeldBodyGetOrientation(b, R);
  QeldBodyGetQuaternion(b, q);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(R[r][c], r == c ? 1.0 : 0.0);
  EXPECT_EQ(q[0], 1.0);
  const double s = std::sqrt(0.5);
  QeldBodySetQuaternion(b, s, 0.0, 0.0, s);  // a quarter turn about z
  QeldBodyGetOrientation(b, R);
  expectVec(R[0], 0.0, 1.0, 0.0);
}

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
  EXPECT_EQ(QeldBodyGetCenterOfMassTransformPtr(b), b->solverBody.comTransform);

  // The transform already in force changes nothing.
  double before[16];
  std::memcpy(before, b->comToBodyTransform, sizeof(before));
  QeldBodySetCenterOfMassRelativeTransform(b, rel);
  EXPECT_EQ(std::memcmp(before, b->comToBodyTransform, sizeof(before)), 0);
}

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
  QeldBodyAddForceAtPosition(b, 0.0, 0.0, 1.0, 3.0, 3.0, 4.0);  // at c + (1, 0, 0)
  double f[3], t[3];
  QeldBodyGetForce(b, f);
  QeldBodyGetTorque(b, t);
  expectVec(f, 0.0, 0.0, 1.0);
  expectVec(t, 0.0, -1.0, 0.0);
  // The same point given in the body frame.
  QeldBodyAddForceAtLocalPosition(b, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0);
  QeldBodyGetTorque(b, t);
  expectVec(t, 0.0, -2.0, 0.0);
  QeldBodyAddImpulseAtPosition(b, 0.0, 0.0, 1.0, 3.0, 3.0, 4.0);
  EXPECT_EQ(b->hasImpulse, 1);
  expectVec(b->pendingAngularImpulse, 0.0, -1.0, 0.0);
}

TEST_F(Body, ResetForcesKeepsAppliedPlusConstraintForce) {
  QeldBody* b = QeldBodyCreate(world);
  QeldBodyAddForce(b, 1.0, 2.0, 3.0);
  QeldBodyAddTorque(b, 0.5, 0.0, 0.0);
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
  double untouched[3] = {7.0, 7.0, 7.0};
  QeldBodyGetLastForce(nullptr, untouched);
  expectVec(untouched, 7.0, 7.0, 7.0);
}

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

// A zero quaternion has no rotation: it would write 0/0 into the pose.
TEST_F(Body, ZeroQuaternionIsRefusedAndThePoseKept) {
  QeldBody* b = QeldBodyCreate(world);
  const double s = std::sqrt(0.5);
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
  QeldBodyMoveTo(nullptr, T, 0.5);
  EXPECT_TRUE(log.contains("QeldBodyMoveTo: body is null.\n", Zy::kLogDebug));
}

// Every function given no body names itself, changes nothing and answers its zero value; only
// the two point functions read null as the world, which does not move, without a message.
TEST_F(Body, EveryFunctionRefusesANullBody) {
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
         double T[16];
         identity(T);
         QeldBodySetTransform(nullptr, T);
       }},
      {"QeldBodySetPosition", [] { QeldBodySetPosition(nullptr, 1.0, 2.0, 3.0); }},
      {"QeldBodySetQuaternion", [] { QeldBodySetQuaternion(nullptr, 1.0, 0.0, 0.0, 0.0); }},
      {"QeldBodyGetLinearVelocity", [] {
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
  EXPECT_EQ(log.size(), 0u);
}

// The axis is scaled before it is normalised: an axis of any finite length keeps its direction.
TEST_F(Body, FastSpinAxisOfAnyFiniteLengthKeepsItsDirection) {
  QeldBody* b = QeldBodyCreate(world);
  for (double length : {1e-200, 1e200, DBL_MAX}) {
    QeldBodySetFastSpinAxisRel(b, 0.0, length, 0.0);
    double a[3];
    QeldBodyGetFastSpinAxis(b, a);
    expectVec(a, 0.0, 1.0, 0.0, 0.0);
  }
}

TEST_F(Body, SphericalInertiaTensorRefusesNonPositiveValues) {
  QeldBody* b = QeldBodyCreate(world);
  QeldBodySetSphericalInertiaTensor(b, 2.0);
  EXPECT_EQ(b->solverBody.bodyInertia[2][2], 2.0);
  EXPECT_EQ(b->solverBody.worldInvInertia[1][1], 0.5);
  QeldBodySetSphericalInertiaTensor(b, 0.0);
  EXPECT_EQ(b->solverBody.bodyInertia[2][2], 2.0);
  EXPECT_EQ(b->solverBody.bodyInvInertia[2][2], 0.5);
}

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
  QeldBodySetFastSpinAxisRel(b, 0.0, 0.0, 0.0);
  QeldBodyGetFastSpinAxis(b, a);
  expectVec(a, 1.0, 0.0, 0.0);
  QeldBodySetNoFastSpinAxis(b);
  EXPECT_EQ(QeldBodyIsFastSpinAxisSet(b), 0);
  QeldBodySetSphericalInertiaFlag(b, 1);
  EXPECT_EQ(QeldBodyIsSphericalInertiaFlagSet(b), 4);
  QeldBodySetSphericalInertiaFlag(b, 0);
  EXPECT_EQ(QeldBodyIsSphericalInertiaFlagSet(b), 0);
}

// The copy carries the pose, the centre-of-mass offset, the solver record (with an added-mass
// record of its own), the sleep settings, the state and the user group.
TEST_F(Body, CopyCarriesTheBody) {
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
  A[0] = A[7] = A[14] = 1.0;
  QeldsBodySetAddedMassTensor(&src->solverBody, A);
  QeldBodySetLinearVelocity(src, 1.0, 2.0, 3.0);
  QeldBodySetLinearVelocityDamping(src, 0.7);
  QeldBodySetAutoDisableAliveWindow(src, 42);
  QeldBodySetUserGroup(src, 3);
  QeldBodyEnable(src, false);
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
  EXPECT_NE(copy->solverBody.addedMass, src->solverBody.addedMass);
  EXPECT_EQ(copy->solverBody.addedMass->M0[0][0], 4.0);
  EXPECT_EQ(QeldsBodyGetAddedMassRecordCount(), records + 1);
  EXPECT_EQ(copy->constraints, nullptr);
  EXPECT_EQ(copy->graphNode.owner, copy);

  QeldBodyDestroy(copy);
  QeldBodyDestroy(src);
  EXPECT_EQ(QeldsBodyGetAddedMassRecordCount(), records - 1);
  EXPECT_EQ(QeldBodyCopy(nullptr, world), nullptr);
}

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
  QeldBodyDestroyInPool(b, &world->bodyPool);
  EXPECT_EQ(world->totalBodies, 1);
  EXPECT_EQ(world->enabledBodies, 0);
  EXPECT_EQ(QeldBodyGetFirst(world), a);
  EXPECT_EQ(world->firstEnabledBody, nullptr);
}

void noFrictionDirection(QeldBody*, QeldBaseConstraint*) {}

TEST_F(Body, SafeTimeAndFrictionCallback) {
  QeldBody* b = QeldBodyCreate(world);
  QeldBodySetSafeTime(b, 0.25);
  EXPECT_EQ(QeldBodyGetSafeTime(b), 0.25);
  double axis[3] = {0.0, 0.0, 1.0};
  QeldBodySetFrictionDirectionCB(b, noFrictionDirection, axis);
  EXPECT_EQ(b->frictionDirectionCB, &noFrictionDirection);
  EXPECT_EQ(b->frictionDirectionData, axis);
}
