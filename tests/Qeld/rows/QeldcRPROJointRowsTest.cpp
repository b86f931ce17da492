// The relative position and orientation joint's rows: six of them before the friction rows, the
// targets of a prescribed relative velocity, the orientation error towards the target relative
// quaternion, plastic deformation that takes the current pose as the new target, and a body
// carried along at the prescribed velocity on a stepped world.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "QelVector3.h"
#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldBodyFrames.h"
#include "QeldConstraintKind.h"
#include "QeldJoints.h"
#include "QeldRPROJoint.h"
#include "QeldWorld.h"
#include "QeldcRPROJointRows.h"
#include "QeldcRowFrame.h"
#include "QeldsBody.h"
#include "QeldsConstraints.h"
#include "QeldsUsesAVX.h"
#include "support/LogCapture.h"
#include "support/TwoBodyRowStore.h"

namespace {

constexpr int kLinearPosition = kQeldcRowLinearPosition | kQeldcRowWarmStart;
constexpr int kAngularPosition = kQeldcRowAngularPosition | kQeldcRowWarmStart;

// Bodies a (slot 0) and b (slot 1) at the origin, the joint attached there with frames along the
// world axes.
class QeldcRPROJointRowsTest : public ZyTest::TwoBodyRowStore {
 protected:
  void SetUp() override {
    TwoBodyRowStore::SetUp();
    joint = QeldRPROJointCreate(world);
    QeldConstraintSetBodies(joint, a, b);
    QeldConstraintSetPosition(joint, 0.0, 0.0, 0.0);
    QeldConstraintEnable(joint);
  }
  // Into an emptied store, so that the rows read below are this build's.
  int build() {
    sizeStore(48);
    return joint->addRows(rows, &joint->header, &params);
  }
  QeldRPROJointData& data() { return *static_cast<QeldRPROJointData*>(QeldConstraintGetKindData(joint)); }

  QeldBaseConstraint* joint = nullptr;
};

TEST_F(QeldcRPROJointRowsTest, SixRowsComeBeforeTheFrictionRows) {
  ASSERT_EQ(build(), 6);
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(rows->rowFlags[k], k < 3 ? kLinearPosition : kAngularPosition) << k;
    EXPECT_NEAR(rows->phi[k], 0.0, 1e-15) << k;
    EXPECT_EQ(rows->velocity[k], 0.0) << k;
  }
  // Row k joins the points along axis k of frame 1, at attachment 0's point.
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(rows->blockJ[0][6 * k + k], 1.0);
    EXPECT_EQ(rows->blockJ[1][6 * k + k], -1.0);
  }
  for (int r : {1, 4}) {
    joint->header.friction[r].setEnabled(true);
    joint->header.friction[r].setMaxForce(2.0);
  }
  ASSERT_EQ(build(), 8);
  EXPECT_EQ(joint->header.friction[1].getRowIndex(), 6);
  EXPECT_EQ(joint->header.friction[4].getRowIndex(), 7);
  // The builder makes the orientation lock use both attachment quaternions from now on.
  EXPECT_EQ(data().attachmentQuaternionSet[0], 1);
  EXPECT_EQ(data().attachmentQuaternionSet[1], 1);
}

// v = (1, 0, 0) against frame 1 along the world axes: targets −(v·e_k) = (−1, 0, 0); with
// frame 1 turned a quarter about z (x1 = y, y1 = −x) they are (0, 1, 0).
TEST_F(QeldcRPROJointRowsTest, ARelativeVelocityGivesTheLinearRowsItsTargets) {
  QeldRPROJointSetRelativeVelocity(joint, 1.0, 0.0, 0.0);
  ASSERT_EQ(build(), 6);
  EXPECT_EQ(rows->velocity[0], -1.0);
  EXPECT_EQ(rows->velocity[1], 0.0);
  EXPECT_EQ(rows->velocity[2], 0.0);
  QeldConstraintBodySetAxes(joint, 1, 0.0, 1.0, 0.0, -1.0, 0.0, 0.0);
  ASSERT_EQ(build(), 6);
  EXPECT_NEAR(rows->velocity[0], 0.0, 1e-15);
  EXPECT_NEAR(rows->velocity[1], 1.0, 1e-15);
  EXPECT_NEAR(rows->velocity[2], 0.0, 1e-15);
}

// A target of θ = 0.4 rad about z with the bodies aligned: E = conj(q_rel), C = 2·vec(E) =
// (0, 0, −2·sin 0.2); body a turned by θ about z meets the target, C = 0. The rows' targets
// are −ω_rel.
TEST_F(QeldcRPROJointRowsTest, TheOrientationRowsHoldTheTargetRelativeQuaternion) {
  const double theta = 0.4, q[4] = {std::cos(theta / 2), 0.0, 0.0, std::sin(theta / 2)};
  const double w[3] = {0.5, -1.0, 2.0};
  QeldRPROJointSetRelativeQuaternion(joint, q);
  QeldRPROJointSetRelativeAngularVelocity(joint, w);
  ASSERT_EQ(build(), 6);
  EXPECT_NEAR(rows->phi[3], 0.0, 1e-15);
  EXPECT_NEAR(rows->phi[4], 0.0, 1e-15);
  EXPECT_NEAR(rows->phi[5], -2.0 * std::sin(theta / 2), 1e-15);
  QeldBodySetQuaternion(a, q[0], q[1], q[2], q[3]);
  ASSERT_EQ(build(), 6);
  for (int k = 3; k < 6; ++k) {
    EXPECT_NEAR(rows->phi[k], 0.0, 1e-15) << k;
    EXPECT_NEAR(rows->velocity[k], -w[k - 3], 1e-15) << k;
  }
}

// Body a moved to (0.1, −0.2, 0.3), turned a quarter about x: the separation d = (0.1, −0.2, 0.3)
// is the rows' error at this build; the plastic joint takes p1 as its new attachment point,
// (p1 − c0)·Rᵀ = (−0.1, −0.3, −0.2) in a's frame, and the next build reads 0. Without the flag
// the error stays.
TEST_F(QeldcRPROJointRowsTest, ALinearPlasticJointTakesTheSeparationAsItsNewRestPosition) {
  const double s = std::sqrt(0.5);
  for (int plastic : {1, 0}) {
    SCOPED_TRACE(plastic);
    QeldBodySetPosition(a, 0.0, 0.0, 0.0);
    QeldBodySetQuaternion(a, 1.0, 0.0, 0.0, 0.0);
    QeldConstraintSetPosition(joint, 0.0, 0.0, 0.0);
    QeldBodySetPosition(a, 0.1, -0.2, 0.3);
    QeldBodySetQuaternion(a, s, s, 0.0, 0.0);
    QeldRPROJointSetLinearPlasticDeformationEnable(joint, plastic);
    double p0[3];
    QeldConstraintBodyGetPosition(joint, 0, p0);
    ASSERT_EQ(build(), 6);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(rows->phi[k], p0[k], 1e-15) << k;
    ASSERT_EQ(build(), 6);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(rows->phi[k], plastic ? 0.0 : p0[k], 1e-15) << k;
    if (plastic) {
      const double* local = joint->header.frames[0] + 12;
      EXPECT_NEAR(local[0], -0.1, 1e-15);
      EXPECT_NEAR(local[1], -0.3, 1e-15);
      EXPECT_NEAR(local[2], -0.2, 1e-15);
    }
  }
}

// Body a turned 0.3 rad about z and b 0.2 rad about x, attachment quaternions the identity: the
// angular plastic joint stores conj(q_b) ⊗ q_a as its target and its orientation rows read 0.
TEST_F(QeldcRPROJointRowsTest, AnAngularPlasticJointTakesTheCurrentRelativeOrientation) {
  const double qa[4] = {std::cos(0.15), 0.0, 0.0, std::sin(0.15)};
  const double qb[4] = {std::cos(0.1), std::sin(0.1), 0.0, 0.0};
  QeldBodySetQuaternion(a, qa[0], qa[1], qa[2], qa[3]);
  QeldBodySetQuaternion(b, qb[0], qb[1], qb[2], qb[3]);
  QeldRPROJointSetAngularPlasticDeformationEnable(joint, 1);
  ASSERT_EQ(build(), 6);
  // conj(q_b) ⊗ q_a = (cb·ca, −sb·ca, sb·sa, cb·sa) with c, s of the half angles.
  const double ca = qa[0], sa = qa[3], cb = qb[0], sb = qb[1];
  const double expected[4] = {cb * ca, -sb * ca, sb * sa, cb * sa};
  const double* q = data().relativeQuaternion;
  // Unit quaternions of one rotation have |q·expected| = 1.
  EXPECT_NEAR(std::fabs(q[0] * expected[0] + q[1] * expected[1] + q[2] * expected[2] + q[3] * expected[3]), 1.0,
              1e-12);
  for (int k = 3; k < 6; ++k) EXPECT_NEAR(rows->phi[k], 0.0, 1e-15) << k;
}

TEST_F(QeldcRPROJointRowsTest, TheBuilderRefusesHeadersItCannotBuild) {
  QeldBaseConstraint* hinge = QeldHingeCreate(world);
  ZyTest::LogCapture log;
  EXPECT_EQ(QeldcAddRPROJoint(rows, &hinge->header, &params), 0);
  EXPECT_EQ(QeldcAddRPROJoint(rows, &joint->header, nullptr), 0);
  EXPECT_TRUE(log.contains("QeldcAddRPROJoint: The header is of kind 1, not 7.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QeldcAddRPROJoint: Row store, header or parameters is null.\n", Zy::kLogDebug));
  EXPECT_EQ(rows->constraintCount, 0);
}

// A 1 kg body held by the joint to the world (slot 1 empty) at a relative velocity (1, 0, 0),
// under gravity. Each step the kinematic phase first moves the body's attachment point 0.01
// along x in its frame, then the rows carry the body at −1 m/s (their target) and close the
// separation: the first step closes the first 0.01 as well, so after 100 steps of 0.01 s the
// body is at x = −1.01, moving at −1 m/s, its point 0.01 behind (p0 = (−0.01, 0, 0), which the
// next update brings onto p1), and held against gravity.
TEST(RPROOnWorld, ABodyFollowsThePrescribedRelativeVelocity) {
  QeldsInitialize();
  QeldWorld* world = QeldWorldCreate(4, 4);
  QeldWorldSetGravity(world, 0.0, 0.0, -9.81);
  QeldWorldSetAutoDisable(world, 0);
  QeldBody* body = QeldBodyCreate(world);
  double I[3][3];
  QeldMakeInertiaTensorSphere(1.0, 0.2, I);
  QeldsBodySetMass(&body->solverBody, 1.0);
  QeldsBodySetInertiaTensor(&body->solverBody, &I[0][0]);
  QeldBodyEnable(body, true);
  QeldBaseConstraint* joint = QeldRPROJointCreate(world);
  QeldConstraintSetBodies(joint, body, nullptr);
  QeldConstraintSetPosition(joint, 0.0, 0.0, 0.0);
  QeldRPROJointSetRelativeVelocity(joint, 1.0, 0.0, 0.0);
  QeldConstraintSetNeedKinematicUpdate(joint, 1);
  QeldConstraintEnable(joint);
  const double h = 0.01;
  for (int n = 0; n < 100; ++n) {
    QeldWorldUpdateKinematicConstraint(world, h);
    QeldWorldStep(world, h);
    QeldWorldIntegrate(world);
  }
  EXPECT_NEAR(body->transform[12], -1.01, 1e-6);
  EXPECT_NEAR(body->transform[13], 0.0, 1e-9);
  EXPECT_NEAR(body->transform[14], 0.0, 1e-6);
  EXPECT_NEAR(body->solverBody.linearVelocity[0], -1.0, 1e-5);
  double p0[3];
  QeldConstraintBodyGetPosition(joint, 0, p0);
  EXPECT_NEAR(p0[0], -0.01, 1e-6);
  EXPECT_NEAR(p0[1], 0.0, 1e-9);
  EXPECT_NEAR(p0[2], 0.0, 1e-6);
  QeldWorldDestroy(world);
}

}  // namespace
