// The rotational stiffness a body takes from its ball-and-socket joints: body a at the origin and
// body b at (1, 0, 0), one joint between them at (0.5, 0, 0), so a's lever is (0.5, 0, 0) and
// b's (−0.5, 0, 0). A joint pulling a with F along its lever gives |a||F|·(I − x̂x̂ᵀ); the step
// then adds h² times it to the rotational block of the stabilised inverse mass.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldJointKinds.h"
#include "QeldJointStiffness.h"
#include "QeldJoints.h"
#include "QeldsBody.h"
#include "support/LogCapture.h"
#include "support/TwoBodyRowStore.h"

namespace {

class QeldJointStiffnessTest : public ZyTest::TwoBodyRowStore {
 protected:
  void SetUp() override {
    TwoBodyRowStore::SetUp();
    QeldBodySetPosition(b, 1.0, 0.0, 0.0);
    joint = QeldBSJointCreate(world);
    QeldConstraintSetBodies(joint, a, b);
    QeldConstraintSetPosition(joint, 0.5, 0.0, 0.0);
    QeldConstraintEnable(joint);
  }
  // The forces of a last solve: F on a, −F on b.
  void lastForce(double x, double y, double z) {
    const double F[3] = {x, y, z};
    for (int k = 0; k < 3; ++k) {
      joint->forces[0][k] = F[k];
      joint->forces[1][k] = -F[k];
    }
  }
  static void expectStiffness(const QeldBody* body, const double (&expected)[3][3]) {
    const _QeldsBody& s = body->solverBody;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(s.jointStiffness[r][c], expected[r][c], 1e-12) << r << ", " << c;
  }
  static bool flagged(const QeldBody* body) { return body->solverBody.flags & QELDS_BODY_JOINT_STIFFNESS; }

  QeldBaseConstraint* joint = nullptr;
};

// k = max(a·F, 0) on both bodies (a₁·F₁ = (−0.5)(−F_x) = a₀·F₀), with I − x̂x̂ᵀ = diag(0, 1, 1).
TEST_F(QeldJointStiffnessTest, APulledJointStiffensBothBodiesAcrossTheirLevers) {
  struct Case {
    const char* name;
    double F[3];
    double k;
  } cases[] = {
      {"pulled along the levers", {10.0, 0.0, 0.0}, 5.0},
      {"pulled at an angle: only the part along the lever", {6.0, 8.0, 0.0}, 3.0},
      {"pushed: nothing", {-10.0, 0.0, 0.0}, 0.0},
      {"across the levers: nothing", {0.0, 0.0, 10.0}, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lastForce(c.F[0], c.F[1], c.F[2]);
    QeldBodyUpdateJointStiffness(a);
    QeldBodyUpdateJointStiffness(b);
    const double expected[3][3] = {{0.0, 0.0, 0.0}, {0.0, c.k, 0.0}, {0.0, 0.0, c.k}};
    expectStiffness(a, expected);
    expectStiffness(b, expected);
    EXPECT_EQ(flagged(a), c.k > 0.0);
    EXPECT_EQ(flagged(b), c.k > 0.0);
  }
}

// Only enabled joints with the three world-axis point rows count; a slot without a lever (the
// joint at the body's centre of mass) adds nothing; a later update without them clears the flag.
TEST_F(QeldJointStiffnessTest, OnlyEnabledPointRowsWithALeverCount) {
  lastForce(10.0, 0.0, 0.0);
  QeldBodyUpdateJointStiffness(a);
  ASSERT_TRUE(flagged(a));
  const double none[3][3] = {};

  QeldConstraintDisable(joint);
  QeldBodyUpdateJointStiffness(a);
  EXPECT_FALSE(flagged(a));
  expectStiffness(a, none);
  QeldConstraintEnable(joint);

  static_cast<QeldLinearAxisReferenceData*>(QeldConstraintGetKindData(joint))->linearAxisReferenceSlot = 0;
  QeldBodyUpdateJointStiffness(a);
  EXPECT_FALSE(flagged(a));
  static_cast<QeldLinearAxisReferenceData*>(QeldConstraintGetKindData(joint))->linearAxisReferenceSlot = -1;

  QeldConstraintBodySetPosition(joint, 0, 0.0, 0.0, 0.0);  // a's attachment at its centre of mass
  QeldBodyUpdateJointStiffness(a);
  EXPECT_FALSE(flagged(a));
  expectStiffness(a, none);
}

// Ib = 0.4·I, at rest (no gyroscopic term), h = 0.1, k = 10 (F = 20): K = Ib + h²·k·diag(0, 1, 1)
// = diag(0.4, 0.5, 0.5), so the rotational block of the stabilised inverse is diag(2.5, 2, 2);
// the linear part stays 1/m.
TEST_F(QeldJointStiffnessTest, TheStabilisedInverseTakesTheStiffnessImplicitly) {
  const double I[9] = {0.4, 0.0, 0.0, 0.0, 0.4, 0.0, 0.0, 0.0, 0.4};
  _QeldsBody* s = &a->solverBody;
  QeldsBodySetInertiaTensor(s, I);
  lastForce(20.0, 0.0, 0.0);
  QeldBodyUpdateJointStiffness(a);
  QeldsBodyUpdateInertiaTensor(&s, 1, true);
  QeldsBodyUpdateMomentum(&s, 1, true);
  QeldsBodyBuildMassMatrixStabilizedInverse(&s, 1, 0.1, true);
  double M[6][6];
  QeldsBodyGetStabilizedInverseMassMatrix(s, M);
  const double diagonal[6] = {1.0, 1.0, 1.0, 2.5, 2.0, 2.0};
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 6; ++c) EXPECT_NEAR(M[r][c], r == c ? diagonal[r] : 0.0, 1e-12) << r << ", " << c;
}

// a's lever (0.5, 0, 0), h = 0.1, θ = h·ω: the rows put the force at R(θ)·a through the left
// Jacobian, J_lᵀ·(R·a × F); the turn torque takes that back to a × F for the last force turned
// with the body, F̃ = R(θ)·F: a × F̃ − J_lᵀ·(R·a × F̃). Pushed joints too (the rows turn their
// levers whatever the force), nothing at rest; b's lever (−0.5, 0, 0) and force −F give b the
// same torque for the same ω. With s, c the sine and cosine of |θ|:
//   F ∥ a, θ = 0.2·z:  R·a ∥ F̃, so 5·sin 0.2 about z (first order h·(a·F)·ω = 1);
//   F = (6, 8, 0), θ = 0.1·z:  R·a × F̃ = a × F = 4·z, J_lᵀ keeps z: 3·s + 4·c − 4;
//   F = (6, 8, 0), θ = 0.1·x ∥ a:  w = a × F̃ = (0, −4·s, 4·c) ⊥ θ, and
//     w − J_lᵀ·w = β·θ × w − γ·θ × (θ × w) = (0, −0.4·β·c − 0.04·γ·s, −0.4·β·s + 0.04·γ·c),
//     β = (1 − c)/0.01, γ = (0.1 − s)/0.001: the joint's own torque a × F turned by half the step.
TEST_F(QeldJointStiffnessTest, TheTurnTorqueTakesTheRowsTurnOfTheForceBackOut) {
  const double s1 = std::sin(0.1), c1 = std::cos(0.1);
  const double beta = (1.0 - c1) / 0.01, gamma = (0.1 - s1) / 0.001;
  struct Case {
    const char* name;
    double F[3];
    double w[3];
    double torque[3];
  } cases[] = {
      {"pulled, turning across the lever", {10.0, 0.0, 0.0}, {0.0, 0.0, 2.0}, {0.0, 0.0, 5.0 * std::sin(0.2)}},
      {"pushed, turning across the lever", {-10.0, 0.0, 0.0}, {0.0, 0.0, 2.0}, {0.0, 0.0, -5.0 * std::sin(0.2)}},
      {"pulled at an angle, turning about x",
       {6.0, 8.0, 0.0},
       {1.0, 0.0, 0.0},
       {0.0, -0.4 * beta * c1 - 0.04 * gamma * s1, -0.4 * beta * s1 + 0.04 * gamma * c1}},
      {"pulled at an angle, turning about z", {6.0, 8.0, 0.0}, {0.0, 0.0, 1.0}, {0.0, 0.0, 3.0 * s1 + 4.0 * c1 - 4.0}},
      {"at rest", {10.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lastForce(c.F[0], c.F[1], c.F[2]);
    for (QeldBody* body : {a, b}) {
      _QeldsBody& s = body->solverBody;
      for (int e = 0; e < 3; ++e) {
        s.torque[e] = 0.0;
        s.angularVelocity[e] = c.w[e];
      }
      QeldBodyAddJointTurnTorque(body, 0.1);
      for (int e = 0; e < 3; ++e) EXPECT_NEAR(s.torque[e], c.torque[e], 1e-12) << e;
    }
  }
}

// h = 0.1, the stiffness k·diag(0, 1, 1) across a's lever: the body keeps it only when
// h²·λ_max(I⁻¹·K) exceeds the gate. Across the lever the inertia is 0.4 in every case, so
// h²·k/0.4 decides; a thin body (0.01 about its lever) keeps the same verdict, the stiffness not
// reaching the axis it turns easily about (h²·λ_max(K)/λ_min(I) would say 0.75 → 30).
TEST_F(QeldJointStiffnessTest, ABodyKeepsItsStiffnessOnlyWhereTheExplicitStepWouldNotHold) {
  struct Case {
    const char* name;
    double inertiaAlongLever;
    double F;  // along the lever: k = 0.5·F
    bool kept;
  } cases[] = {
      {"h²·k/I = 0.25", 0.4, 20.0, false},
      {"h²·k/I = 0.75", 0.4, 60.0, false},
      {"h²·k/I = 1.25", 0.4, 100.0, true},
      {"thin, h²·k/I = 0.75 across the lever", 0.01, 60.0, false},
      {"thin, h²·k/I = 1.25 across the lever", 0.01, 100.0, true},
  };
  ASSERT_EQ(kQeldJointStiffnessGate, 1.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    _QeldsBody* s = &a->solverBody;
    const double I[9] = {c.inertiaAlongLever, 0.0, 0.0, 0.0, 0.4, 0.0, 0.0, 0.0, 0.4};
    QeldsBodySetInertiaTensor(s, I);
    lastForce(c.F, 0.0, 0.0);
    QeldBodyUpdateJointStiffness(a);
    ASSERT_TRUE(flagged(a));
    EXPECT_EQ(QeldBodyGateJointStiffness(a, 0.1), c.kept);
    EXPECT_EQ(flagged(a), c.kept);
    const double k = c.kept ? 0.5 * c.F : 0.0;
    const double expected[3][3] = {{0.0, 0.0, 0.0}, {0.0, k, 0.0}, {0.0, 0.0, k}};
    expectStiffness(a, expected);
  }
}

TEST_F(QeldJointStiffnessTest, ANullBodyOrAStepThatIsNotFiniteIsRefused) {
  ZyTest::LogCapture log;
  QeldBodyUpdateJointStiffness(nullptr);
  EXPECT_TRUE(log.contains("QeldBodyUpdateJointStiffness: Body is null.\n"));
  QeldBodyAddJointTurnTorque(nullptr, 0.1);
  EXPECT_TRUE(log.contains("QeldBodyAddJointTurnTorque: Body is null.\n"));
  lastForce(10.0, 0.0, 0.0);
  a->solverBody.angularVelocity[2] = 2.0;
  a->solverBody.torque[2] = 0.0;
  QeldBodyAddJointTurnTorque(a, NAN);
  EXPECT_TRUE(log.contains("QeldBodyAddJointTurnTorque: The time step must be finite.\n"));
  EXPECT_EQ(a->solverBody.torque[2], 0.0);
  EXPECT_FALSE(QeldBodyGateJointStiffness(nullptr, 0.1));
  EXPECT_TRUE(log.contains("QeldBodyGateJointStiffness: Body is null.\n"));
  lastForce(1000.0, 0.0, 0.0);
  QeldBodyUpdateJointStiffness(a);
  for (double h : {0.0, -0.1, double(NAN), double(INFINITY)}) {
    EXPECT_FALSE(QeldBodyGateJointStiffness(a, h));
    EXPECT_TRUE(flagged(a));
  }
  EXPECT_TRUE(log.contains("QeldBodyGateJointStiffness: The time step must be finite and positive.\n"));
}

}  // namespace
