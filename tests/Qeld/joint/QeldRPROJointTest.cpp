// The relative position and orientation joint's own data and functions: what a new and a reset
// joint hold, the setters and getters, the strength bounds on rows 0 to 5, the set-body function
// that takes the attachment quaternion again from a new body, the kinematic update that moves
// the target, and what each setter refuses.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>

#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldConstraintKind.h"
#include "QeldJointKinds.h"
#include "QeldJoints.h"
#include "QeldRPROJoint.h"
#include "QeldWorld.h"
#include "support/LogCapture.h"
#include "support/RefusalTable.h"

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

void expectQuaternion(const double* q, double w, double x, double y, double z, double tol = 1e-12) {
  // q and −q are the same rotation.
  const double s = q[0] * w + q[1] * x + q[2] * y + q[3] * z < 0.0 ? -1.0 : 1.0;
  EXPECT_NEAR(s * q[0], w, tol);
  EXPECT_NEAR(s * q[1], x, tol);
  EXPECT_NEAR(s * q[2], y, tol);
  EXPECT_NEAR(s * q[3], z, tol);
}

void expectVec(const double* v, double x, double y, double z, double tol = 1e-12) {
  EXPECT_NEAR(v[0], x, tol);
  EXPECT_NEAR(v[1], y, tol);
  EXPECT_NEAR(v[2], z, tol);
}

class QeldRPROJointTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world = QeldWorldCreate(4, 8);
    a = QeldBodyCreate(world);
    b = QeldBodyCreate(world);
    QeldBodyEnable(a, true);
    QeldBodyEnable(b, true);
    joint = QeldRPROJointCreate(world);
    ASSERT_NE(joint, nullptr);
  }
  void TearDown() override { QeldWorldDestroy(world); }
  const QeldRPROJointData& data() const {
    return *static_cast<const QeldRPROJointData*>(QeldConstraintGetKindData(joint));
  }
  void expectAsNew() const {
    const QeldRPROJointData& d = data();
    for (const double* q : {d.attachmentQuaternion[0], d.attachmentQuaternion[1], d.relativeQuaternion}) {
      EXPECT_EQ(q[0], 1.0);
      EXPECT_EQ(q[1], 0.0);
      EXPECT_EQ(q[2], 0.0);
      EXPECT_EQ(q[3], 0.0);
    }
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(d.relativeLinearVelocity[k], 0.0);
      EXPECT_EQ(d.relativeAngularVelocity[k], 0.0);
    }
    EXPECT_EQ(d.attachmentQuaternionSet[0], 0);
    EXPECT_EQ(d.attachmentQuaternionSet[1], 0);
    EXPECT_EQ(d.linearPlastic, 0);
    EXPECT_EQ(d.angularPlastic, 0);
  }

  QeldWorld* world = nullptr;
  QeldBody* a = nullptr;
  QeldBody* b = nullptr;
  QeldBaseConstraint* joint = nullptr;
};

TEST_F(QeldRPROJointTest, ANewOrResetJointHoldsIdentitiesAndNoMotion) {
  expectAsNew();
  EXPECT_EQ(joint->setBodyFn, &QeldRPROConstraintSetBody);
  EXPECT_EQ(joint->kinematicUpdate, &QeldRPROJointUpdateKinematic);
  const double v[3] = {1.0, 2.0, 3.0}, q[4] = {0.0, 1.0, 0.0, 0.0};
  QeldRPROJointSetAttachmentQuaternion(joint, 0, 0.0, 0.0, 1.0, 0.0);
  QeldRPROJointSetAttachmentQuaternion(joint, 1, 0.0, 0.0, 0.0, 1.0);
  QeldRPROJointSetRelativeLinearVelocity(joint, v);
  QeldRPROJointSetRelativeAngularVelocity(joint, v);
  QeldRPROJointSetRelativeQuaternion(joint, q);
  QeldRPROJointSetPlasticDeformationEnable(joint, 1);
  QeldConstraintSetBodies(joint, a, b);
  QeldConstraintEnable(joint);
  QeldRPROJointReset(joint);
  expectAsNew();
  EXPECT_FALSE(QeldConstraintIsEnabled(joint));
  EXPECT_EQ(joint->bodies[0], nullptr);
  // The reset keeps the kind's own functions.
  EXPECT_EQ(joint->setBodyFn, &QeldRPROConstraintSetBody);
  EXPECT_EQ(joint->kinematicUpdate, &QeldRPROJointUpdateKinematic);
}

TEST_F(QeldRPROJointTest, GettersReadWhatTheSettersStored) {
  QeldRPROJointSetRelativeVelocity(joint, 1.0, 2.0, 3.0);
  double out[4];
  QeldRPROJointGetRelativeLinearVelocity(joint, out);
  expectVec(out, 1.0, 2.0, 3.0, 0.0);
  const double v[3] = {-4.0, 5.0, -6.0};
  QeldRPROJointSetRelativeLinearVelocity(joint, v);
  QeldRPROJointGetRelativeVelocity(joint, out);
  expectVec(out, -4.0, 5.0, -6.0, 0.0);
  const double w[3] = {0.1, 0.2, 0.3};
  QeldRPROJointSetRelativeAngularVelocity(joint, w);
  QeldRPROJointGetRelativeAngularVelocity(joint, out);
  expectVec(out, 0.1, 0.2, 0.3, 0.0);
  const double q[4] = {0.5, 0.5, 0.5, 0.5};
  QeldRPROJointSetRelativeQuaternion(joint, q);
  QeldRPROJointGetRelativeQuaternion(joint, out);
  EXPECT_EQ(std::memcmp(out, q, sizeof q), 0);
  // Slot 0 for 0, slot 1 for every other value.
  QeldRPROJointSetAttachmentQuaternion(joint, 0, 0.0, 1.0, 0.0, 0.0);
  QeldRPROJointSetAttachmentQuaternion(joint, 7, 0.0, 0.0, 1.0, 0.0);
  QeldRPROJointGetAttachmentQuaternion(joint, 0, out);
  expectQuaternion(out, 0.0, 1.0, 0.0, 0.0, 0.0);
  QeldRPROJointGetAttachmentQuaternion(joint, 1, out);
  expectQuaternion(out, 0.0, 0.0, 1.0, 0.0, 0.0);
  QeldRPROJointGetAttachmentQuaternion(joint, -3, out);
  expectQuaternion(out, 0.0, 0.0, 1.0, 0.0, 0.0);
  EXPECT_EQ(data().attachmentQuaternionSet[0], 1);
  EXPECT_EQ(data().attachmentQuaternionSet[1], 1);
}

TEST_F(QeldRPROJointTest, PlasticDeformationIsOnOnlyWithBothFlags) {
  QeldRPROJointSetPlasticDeformationEnable(joint, 1);
  EXPECT_EQ(QeldRPROJointGetPlasticDeformationEnable(joint), 1);
  QeldRPROJointSetAngularPlasticDeformationEnable(joint, 0);
  EXPECT_EQ(QeldRPROJointGetPlasticDeformationEnable(joint), 0);
  EXPECT_EQ(QeldRPROJointGetLinearPlasticDeformationEnable(joint), 1);
  EXPECT_EQ(QeldRPROJointGetAngularPlasticDeformationEnable(joint), 0);
  QeldRPROJointSetLinearPlasticDeformationEnable(joint, 0);
  QeldRPROJointSetAngularPlasticDeformationEnable(joint, 1);
  EXPECT_EQ(QeldRPROJointGetLinearPlasticDeformationEnable(joint), 0);
  EXPECT_EQ(QeldRPROJointGetPlasticDeformationEnable(joint), 0);
}

// The strength bounds are the relaxation bounds of their three rows, switched on; the other
// three rows stay open and rigid.
TEST_F(QeldRPROJointTest, StrengthBoundsRelaxTheirThreeRowsOnly) {
  QeldRPROJointSetLinearStrengthBounds(joint, -1.0, -2.0, -3.0, 1.0, 2.0, 3.0);
  const QeldcConstraintHeader& h = joint->header;
  for (int r = 0; r < 6; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(h.relaxed[r], r < 3 ? 1 : 0);
    EXPECT_EQ(h.lowerForce[r], r < 3 ? -(r + 1.0) : -DBL_MAX);
    EXPECT_EQ(h.upperForce[r], r < 3 ? r + 1.0 : DBL_MAX);
  }
  QeldRPROJointSetAngularStrengthBounds(joint, -10.0, -20.0, -30.0, 10.0, 20.0, 30.0);
  double lower[3], upper[3];
  QeldRPROJointGetLinearStrengthLower(joint, lower);
  QeldRPROJointGetLinearStrengthUpper(joint, upper);
  expectVec(lower, -1.0, -2.0, -3.0, 0.0);
  expectVec(upper, 1.0, 2.0, 3.0, 0.0);
  QeldRPROJointGetAngularStrengthLower(joint, lower);
  QeldRPROJointGetAngularStrengthUpper(joint, upper);
  expectVec(lower, -10.0, -20.0, -30.0, 0.0);
  expectVec(upper, 10.0, 20.0, 30.0, 0.0);
  for (int r = 3; r < 6; ++r) EXPECT_EQ(h.relaxed[r], 1);
}

// Frame 1 starts as the world frame (no body); body b turned a quarter about z takes it into its
// centre-of-mass frame as a quarter turn back, and a quaternion set for slot 1 becomes that
// rotation, (cos 45°, 0, 0, −sin 45°). Slot 0's quaternion, never set, stays the identity.
TEST_F(QeldRPROJointTest, ANewBodyGivesASetQuaternionTheRotationOfItsAttachmentFrame) {
  const double s = std::sqrt(0.5);
  QeldBodySetQuaternion(b, s, 0.0, 0.0, s);
  QeldBodySetQuaternion(a, s, s, 0.0, 0.0);
  QeldRPROJointSetAttachmentQuaternion(joint, 1, 0.0, 1.0, 0.0, 0.0);
  QeldConstraintSetBody(joint, 1, b);
  expectQuaternion(data().attachmentQuaternion[1], s, 0.0, 0.0, -s);
  QeldConstraintSetBody(joint, 0, a);
  expectQuaternion(data().attachmentQuaternion[0], 1.0, 0.0, 0.0, 0.0, 0.0);
}

// Enabling, a body's change of state (waking, sleeping), disabling and setting a slot's own body
// again hand the joint the bodies it has: quaternions set after the bodies are the user's and stay.
TEST_F(QeldRPROJointTest, ASetQuaternionSurvivesTheJointGettingItsOwnBodiesAgain) {
  QeldConstraintSetBodies(joint, a, b);
  QeldRPROJointSetAttachmentQuaternion(joint, 0, 0.0, 0.0, 0.0, 1.0);
  QeldRPROJointSetAttachmentQuaternion(joint, 1, 0.0, 1.0, 0.0, 0.0);
  const std::function<void()> again[] = {
      [&] { QeldConstraintEnable(joint); },
      [&] { QeldBodyUpdateConstraintToNewState(a); },
      [&] { QeldBodyUpdateConstraintToNewState(b); },
      [&] { QeldConstraintDisable(joint); },
      [&] { QeldConstraintSetBody(joint, 0, a); },
      [&] { QeldConstraintSetBody(joint, 1, b); },
  };
  for (size_t i = 0; i < std::size(again); ++i) {
    SCOPED_TRACE(i);
    again[i]();
    double q[4];
    QeldRPROJointGetAttachmentQuaternion(joint, 0, q);
    expectQuaternion(q, 0.0, 0.0, 0.0, 1.0, 0.0);
    QeldRPROJointGetAttachmentQuaternion(joint, 1, q);
    expectQuaternion(q, 0.0, 1.0, 0.0, 0.0, 0.0);
  }
}

// Slot 1 empty with the world frame, relative velocity (1, 0, 0), h = 0.01: slot 0's point moves
// 0.01 along x in its body's frame; a velocity of squared length 1e-8 moves nothing. With
// frame 1's x along world y and body a turned a quarter about z (its x is world y), the motion
// h·v along world y reads as 0.01 along a's own x.
TEST_F(QeldRPROJointTest, TheKinematicUpdateMovesSlotZerosPointAlongFrameOne) {
  QeldConstraintSetBodies(joint, a, nullptr);
  QeldConstraintBodySetPosition(joint, 0, 0.5, 0.0, 0.0);
  QeldRPROJointSetRelativeVelocity(joint, 1.0, 0.0, 0.0);
  QeldRPROJointUpdateKinematic(joint, 0.01);
  expectVec(joint->header.frames[0] + 12, 0.51, 0.0, 0.0);
  QeldRPROJointSetRelativeVelocity(joint, 1e-4, 0.0, 0.0);
  QeldRPROJointUpdateKinematic(joint, 0.01);
  expectVec(joint->header.frames[0] + 12, 0.51, 0.0, 0.0, 0.0);

  const double s = std::sqrt(0.5);
  QeldBodySetQuaternion(a, s, 0.0, 0.0, s);
  QeldConstraintBodySetAxes(joint, 1, 0.0, 1.0, 0.0, -1.0, 0.0, 0.0);
  QeldRPROJointSetRelativeVelocity(joint, 1.0, 0.0, 0.0);
  QeldRPROJointUpdateKinematic(joint, 0.01);
  expectVec(joint->header.frames[0] + 12, 0.52, 0.0, 0.0);
}

// ω = (0, 0, 2) over h = 0.1 turns the target by −0.2 rad about z: q_rel = (cos 0.1, 0, 0,
// −sin 0.1) ⊗ q_rel; twice from a target of 0.3 rad about z leaves −0.1 rad.
TEST_F(QeldRPROJointTest, TheKinematicUpdateTurnsTheTargetBackwardsByTheRelativeRotation) {
  const double q[4] = {std::cos(0.15), 0.0, 0.0, std::sin(0.15)}, w[3] = {0.0, 0.0, 2.0};
  QeldRPROJointSetRelativeQuaternion(joint, q);
  QeldRPROJointSetRelativeAngularVelocity(joint, w);
  QeldRPROJointUpdateKinematic(joint, 0.1);
  QeldRPROJointUpdateKinematic(joint, 0.1);
  expectQuaternion(data().relativeQuaternion, std::cos(-0.05), 0.0, 0.0, std::sin(-0.05));
  // |ω|² = 1e-8 is no rotation.
  double before[4];
  std::memcpy(before, data().relativeQuaternion, sizeof before);
  const double slow[3] = {0.0, 0.0, 1e-4};
  QeldRPROJointSetRelativeAngularVelocity(joint, slow);
  QeldRPROJointUpdateKinematic(joint, 0.1);
  EXPECT_EQ(std::memcmp(before, data().relativeQuaternion, sizeof before), 0);
}

// Registered for the kinematic update, the world runs the joint's own update before each solve.
TEST_F(QeldRPROJointTest, TheWorldRunsTheKindsKinematicUpdate) {
  QeldConstraintSetBodies(joint, a, nullptr);
  QeldRPROJointSetRelativeVelocity(joint, 0.0, 0.0, 2.0);
  QeldConstraintSetNeedKinematicUpdate(joint, 1);
  QeldWorldUpdateKinematicConstraint(world, 0.25);
  expectVec(joint->header.frames[0] + 12, 0.0, 0.0, 0.5);
}

TEST_F(QeldRPROJointTest, SettersRefuseValuesWithoutMeaning) {
  const double nanVector[3] = {0.0, kNan, 0.0}, infQuaternion[4] = {kInf, 0.0, 0.0, 0.0};
  double out[4];
  auto velocityX = [&] { return data().relativeLinearVelocity[1]; };
  QeldConstraintSetBodies(joint, a, nullptr);
  QeldConstraintBodyCOMSetPositionRel(joint, 0, 1e308, 0.0, 0.0);
  const ZyTest::Refusal cases[] = {
      {"QeldRPROJointSetAttachmentQuaternion: Values must be finite.\n",
       [&] { QeldRPROJointSetAttachmentQuaternion(joint, 0, kNan, 0.0, 0.0, 0.0); },
       [&] { return data().attachmentQuaternion[0][0]; }},
      {"QeldRPROJointSetRelativeLinearVelocity: Values must be finite.\n",
       [&] { QeldRPROJointSetRelativeLinearVelocity(joint, nanVector); }, velocityX},
      {"QeldRPROJointSetRelativeLinearVelocity: Array is null.\n",
       [&] { QeldRPROJointSetRelativeLinearVelocity(joint, nullptr); }, velocityX},
      {"QeldRPROJointSetRelativeVelocity: Values must be finite.\n",
       [&] { QeldRPROJointSetRelativeVelocity(joint, 0.0, -kInf, 0.0); }, velocityX},
      {"QeldRPROJointSetRelativeQuaternion: Values must be finite.\n",
       [&] { QeldRPROJointSetRelativeQuaternion(joint, infQuaternion); }, [&] { return data().relativeQuaternion[0]; }},
      {"QeldRPROJointSetRelativeAngularVelocity: Values must be finite.\n",
       [&] { QeldRPROJointSetRelativeAngularVelocity(joint, nanVector); },
       [&] { return data().relativeAngularVelocity[1]; }},
      {"QeldRPROJointSetLinearStrengthBounds: Values must be finite.\n",
       [&] { QeldRPROJointSetLinearStrengthBounds(joint, -1.0, kNan, -1.0, 1.0, 1.0, 1.0); },
       [&] { return joint->header.lowerForce[0]; }},
      {"QeldRPROJointSetAngularStrengthBounds: Values must be finite.\n",
       [&] { QeldRPROJointSetAngularStrengthBounds(joint, -1.0, -1.0, -1.0, 1.0, 1.0, kInf); },
       [&] { return double(joint->header.relaxed[3]); }},
      {"QeldRPROJointUpdateKinematic: The time step must be finite and not negative.\n",
       [&] { QeldRPROJointUpdateKinematic(joint, -0.01); }, [&] { return joint->header.frames[0][12]; }},
      {"QeldRPROJointUpdateKinematic: The time step must be finite and not negative.\n",
       [&] { QeldRPROJointUpdateKinematic(joint, kNan); }, [&] { return joint->header.frames[0][12]; }},
      {"QeldRPROJointUpdateKinematic: The moved attachment point would not be finite.\n",
       [&] { QeldRPROJointUpdateKinematic(joint, 1e308); }, [&] { return joint->header.frames[0][12]; }},
      {"QeldRPROJointGetRelativeQuaternion: Array is null.\n",
       [&] { QeldRPROJointGetRelativeQuaternion(joint, nullptr); }, [&] { return data().relativeQuaternion[0]; }},
  };
  QeldRPROJointSetRelativeVelocity(joint, 1.0, 0.0, 0.0);
  ZyTest::expectRefused(cases, joint, static_cast<size_t>(QeldJointKindRecordSize(kQeldKindRPROJoint)));

  QeldBaseConstraint* hinge = QeldHingeCreate(world);
  ZyTest::LogCapture log;
  QeldRPROJointSetPlasticDeformationEnable(hinge, 1);
  QeldRPROJointGetRelativeVelocity(nullptr, out);
  QeldRPROConstraintSetBody(hinge, a, 0);
  EXPECT_TRUE(
      log.contains("QeldRPROJointSetPlasticDeformationEnable: Constraint of kind 1 is not of kind 7 "
                   "(RPROJoint).\n",
                   Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QeldRPROJointGetRelativeVelocity: Constraint is null.\n", Zy::kLogDebug));
  EXPECT_TRUE(
      log.contains("QeldRPROConstraintSetBody: Constraint of kind 1 is not of kind 7 (RPROJoint).\n", Zy::kLogDebug));
  EXPECT_EQ(hinge->bodies[0], nullptr);
}

}  // namespace
