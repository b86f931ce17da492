// Solver record of a body: mass properties, the stabilised inverse mass and the integration.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "QelQuaternion.h"
#include "QeldsBody.h"
#include "support/LogCapture.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct SolverBody {
  _QeldsBody b;
  _QeldsBody* list[1];
  // A unit sphere of radius 1, as a new body starts.
  SolverBody() {
    QeldsBodyInit(&b);
    setInertia(0.4, 0.4, 0.4);
    list[0] = &b;
  }
  ~SolverBody() { QeldsBodyTerm(&b); }

  void setInertia(double a, double c, double d) {
    const double I[9] = {a, 0, 0, 0, c, 0, 0, 0, d};
    QeldsBodySetInertiaTensor(&b, I);
  }

  // One step in the order the solver and the world run it, with no constraint force; the
  // applied force and torque are cleared afterwards as the world does.
  void step(double h) {
    QeldsBodyUpdateInertiaTensor(list, 1, false);
    QeldsBodyUpdateMomentum(list, 1, false);
    QeldsBodyBuildMassMatrixStabilizedInverse(list, 1, h, false);
    QeldsBodyAddNonInertialForces(list, 1);
    QeldsBodyUpdateAcceleration(list, 1, false);
    QeldsBodyIntegratePositionAndVelocity(list, 1, h, false);
    for (int i = 0; i < 4; ++i) b.force[i] = b.torque[i] = 0.0;
  }

  double kineticEnergy() const {
    const double* w = b.angularVelocity;
    double e = b.mass * (b.linearVelocity[0] * b.linearVelocity[0] + b.linearVelocity[1] * b.linearVelocity[1] +
                         b.linearVelocity[2] * b.linearVelocity[2]);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) e += w[r] * b.worldInertia[r][c] * w[c];
    return 0.5 * e;
  }

  void worldAngularMomentum(double out[3]) const {
    for (int r = 0; r < 3; ++r) {
      out[r] = 0.0;
      for (int c = 0; c < 3; ++c) out[r] += b.worldInertia[r][c] * b.angularVelocity[c];
    }
  }
};

// Angle of the rotation of a unit quaternion, in [0, 2π].
double rotationAngle(const double* q) { return 2.0 * std::acos(std::fmax(-1.0, std::fmin(1.0, q[0]))); }

}  // namespace

TEST(QeldsBodyInit, FreshRecordIsAUnitMassAtRest) {
  SolverBody s;
  EXPECT_EQ(s.b.tag, 100);
  EXPECT_EQ(s.b.recordSize, static_cast<int>(sizeof(_QeldsBody)));
  EXPECT_EQ(s.b.mass, 1.0);
  EXPECT_EQ(s.b.invMass, 1.0);
  EXPECT_EQ(s.b.userGroup, -1);
  EXPECT_EQ(s.b.solverPartition, 0);
  EXPECT_EQ(s.b.addedMass, nullptr);
  EXPECT_EQ(s.b.quaternion[0], 1.0);
  EXPECT_EQ(s.b.fastSpinAxis[1], 1.0);
  EXPECT_EQ(s.b.comTransform[0], 1.0);
  EXPECT_EQ(s.b.comTransform[15], 1.0);
  QeldsBodyTerm(&s.b);
  EXPECT_EQ(s.b.tag, 0);
}

// m = 2, F = (0, 0, −19.62), h = 0.01 from rest: v⁺ = F·h/m, Δz = h·v⁺.
TEST(QeldsBodyIntegration, FreeFallOneStep) {
  SolverBody s;
  QeldsBodySetMass(&s.b, 2.0);
  s.b.force[2] = -19.62;
  s.step(0.01);
  EXPECT_DOUBLE_EQ(s.b.linearVelocity[0], 0.0);
  EXPECT_DOUBLE_EQ(s.b.linearVelocity[1], 0.0);
  EXPECT_NEAR(s.b.linearVelocity[2], -0.0981, 1e-15);
  EXPECT_NEAR(s.b.comTransform[14], -0.000981, 1e-16);
  EXPECT_NEAR(s.b.linearAcceleration[2], -9.81, 1e-13);
}

// Implicit damping: v⁺ = m·v / (m + h·c_lin) = 1 / (1 + 0.01·100).
TEST(QeldsBodyIntegration, LinearDampingIsImplicit) {
  SolverBody s;
  s.b.linearDamping = 100.0;
  s.b.linearVelocity[0] = 1.0;
  s.step(0.01);
  EXPECT_NEAR(s.b.linearVelocity[0], 0.5, 1e-15);
  EXPECT_EQ(s.b.linearVelocity[1], 0.0);
  EXPECT_NEAR(s.b.stabilizedInverse[0][3], 0.5, 1e-15);
}

TEST(QeldsBodyIntegration, AngularDampingIsImplicit) {
  SolverBody s;
  s.setInertia(2.0, 2.0, 2.0);
  s.b.angularDamping = 200.0;  // ω⁺ = I·ω / (I + h·c_ang) = 2 / (2 + 2)
  s.b.angularVelocity[2] = 1.0;
  s.step(0.01);
  EXPECT_NEAR(s.b.angularVelocity[2], 0.5, 1e-14);
}

// A body spinning about a principal axis has L ∥ ω: no gyroscopic term, ω stays.
TEST(QeldsBodyIntegration, TorqueFreePrincipalAxisSpinKeepsItsVelocity) {
  for (int axis = 0; axis < 3; ++axis) {
    SolverBody s;
    s.setInertia(1.0, 2.0, 3.0);
    s.b.angularVelocity[axis] = 3.0;
    for (int i = 0; i < 1000; ++i) s.step(0.01);
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(s.b.angularVelocity[k], k == axis ? 3.0 : 0.0, 1e-9) << "axis " << axis << " comp " << k;
  }
}

// Off the principal axes the scheme must stay bounded, lose rather than gain energy and keep
// the world angular momentum of a torque-free body.
TEST(QeldsBodyIntegration, TorqueFreeOffAxisSpinIsBoundedAndKeepsAngularMomentum) {
  SolverBody s;
  s.setInertia(1.0, 2.0, 3.0);
  s.b.angularVelocity[0] = 1.0;
  s.b.angularVelocity[1] = 0.5;
  s.b.angularVelocity[2] = 2.0;
  QeldsBodyUpdateInertiaTensor(s.list, 1, false);
  const double e0 = s.kineticEnergy();
  double L0[3];
  s.worldAngularMomentum(L0);
  const double l0 = std::sqrt(L0[0] * L0[0] + L0[1] * L0[1] + L0[2] * L0[2]);
  for (int i = 0; i < 1000; ++i) {
    s.step(0.01);
    const double e = s.kineticEnergy();
    ASSERT_TRUE(std::isfinite(e)) << "step " << i;
    ASSERT_LE(e, e0 * (1.0 + 1e-12)) << "energy grew at step " << i;
  }
  EXPECT_GT(s.kineticEnergy(), 0.9 * e0);
  double L[3];
  s.worldAngularMomentum(L);
  const double drift = std::sqrt((L[0] - L0[0]) * (L[0] - L0[0]) + (L[1] - L0[1]) * (L[1] - L0[1]) +
                                 (L[2] - L0[2]) * (L[2] - L0[2]));
  EXPECT_LT(drift / l0, 0.05) << "L = (" << L[0] << ", " << L[1] << ", " << L[2] << "), L0 = (" << L0[0]
                              << ", " << L0[1] << ", " << L0[2] << ")";
}

// A tumbling body with products of inertia, 100 s at h = 0.01: the energy never grows and the
// world angular momentum stays bounded near its start. The implicit gyroscopic term dissipates,
// so the tumble settles towards the spin about the major axis (|L| rises there by some 20 %
// while the energy falls by a quarter); the same scheme with the ω × L sign instead lets L
// wander by more than its own length.
TEST(QeldsBodyIntegration, NonDiagonalInertiaTumbleStaysBoundedOverTenThousandSteps) {
  SolverBody s;
  const double I[9] = {2.0, 0.3, -0.2, 0.3, 1.5, 0.1, -0.2, 0.1, 1.0};
  QeldsBodySetInertiaTensor(&s.b, I);
  s.b.angularVelocity[0] = 0.7;
  s.b.angularVelocity[1] = -1.3;
  s.b.angularVelocity[2] = 2.1;
  QeldsBodyUpdateInertiaTensor(s.list, 1, false);
  const double e0 = s.kineticEnergy();
  double L0[3];
  s.worldAngularMomentum(L0);
  const double l0 = std::sqrt(L0[0] * L0[0] + L0[1] * L0[1] + L0[2] * L0[2]);
  double maxDrift = 0.0, maxNorm = 0.0;
  for (int i = 0; i < 10000; ++i) {
    s.step(0.01);
    QeldsBodyUpdateInertiaTensor(s.list, 1, false);  // Iw of the new orientation
    const double e = s.kineticEnergy();
    ASSERT_TRUE(std::isfinite(e)) << "step " << i;
    ASSERT_LE(e, e0 * (1.0 + 1e-12)) << "energy grew at step " << i;
    double L[3];
    s.worldAngularMomentum(L);
    double d2 = 0.0, n2 = 0.0;
    for (int k = 0; k < 3; ++k) {
      d2 += (L[k] - L0[k]) * (L[k] - L0[k]);
      n2 += L[k] * L[k];
    }
    maxDrift = std::fmax(maxDrift, std::sqrt(d2) / l0);
    maxNorm = std::fmax(maxNorm, std::sqrt(n2) / l0);
  }
  EXPECT_LT(maxDrift, 0.25);
  EXPECT_LT(maxNorm, 1.25);
  EXPECT_GT(s.kineticEnergy(), 0.5 * e0);
  const double* q = s.b.quaternion;
  EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1.0, 1e-9);
}

// The gyroscopic torque of the set-up is L × ω = −ω × Iw·ω.
TEST(QeldsBodyIntegration, NonInertialTorqueIsLCrossOmega) {
  SolverBody s;
  s.setInertia(1.0, 2.0, 3.0);
  s.b.angularVelocity[0] = 1.0;
  s.b.angularVelocity[1] = 1.0;
  QeldsBodyUpdateInertiaTensor(s.list, 1, false);
  QeldsBodyUpdateMomentum(s.list, 1, false);  // L = (1, 2, 0)
  QeldsBodyAddNonInertialForces(s.list, 1);
  // (1, 2, 0) × (1, 1, 0) = (0, 0, 1 − 2)
  EXPECT_DOUBLE_EQ(s.b.torque[0], 0.0);
  EXPECT_DOUBLE_EQ(s.b.torque[1], 0.0);
  EXPECT_DOUBLE_EQ(s.b.torque[2], -1.0);
}

TEST(QeldsBodyQuaternion, ZeroVelocityLeavesEveryMethodUnchanged) {
  for (int method = 0; method < 3; ++method) {
    SolverBody s;
    const double q0[4] = {0.5, 0.5, 0.5, 0.5};
    std::memcpy(s.b.quaternion, q0, sizeof(q0));
    QeldsBodyUpdateQuaternion(s.list, 1, 0.1, static_cast<QeldsRotationMethod>(method));
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(s.b.quaternion[i], q0[i], 1e-15) << "method " << method;
  }
}

// ω = (0, 0, 2π), h = 1: method 1 turns exactly once, method 2 by 4·atan(π/2) ≈ 4.016 rad.
TEST(QeldsBodyQuaternion, MethodsTurnByTheirAngles) {
  struct Case {
    QeldsRotationMethod method;
    double angle;
  };
  const Case cases[] = {{QeldsRotationRational, 4.0 * std::atan(kPi / 2.0)},
                        {QeldsRotationFiniteRotation, 2.0 * kPi}};
  for (const Case& c : cases) {
    SolverBody s;
    s.b.angularVelocity[2] = 2.0 * kPi;
    QeldsBodyUpdateQuaternion(s.list, 1, 1.0, c.method);
    const double* q = s.b.quaternion;
    EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1.0, 1e-12);
    EXPECT_NEAR(q[1], 0.0, 1e-15);
    EXPECT_NEAR(q[2], 0.0, 1e-15);
    EXPECT_NEAR(rotationAngle(q), c.angle, 1e-9) << "method " << c.method;
  }
  EXPECT_NEAR(4.0 * std::atan(kPi / 2.0), 4.016, 5e-4);
}

TEST(QeldsBodyQuaternion, ExplicitMethodStaysUnitLength) {
  SolverBody s;
  s.b.angularVelocity[0] = 3.0;
  s.b.angularVelocity[1] = -1.0;
  for (int i = 0; i < 100; ++i) QeldsBodyUpdateQuaternion(s.list, 1, 0.01, QeldsRotationExplicit);
  const double* q = s.b.quaternion;
  EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1.0, 1e-14);
  EXPECT_NEAR(rotationAngle(q), std::sqrt(10.0), 1e-3);
}

// The spin about the fast-spin axis is turned exactly; the method then has nothing left.
TEST(QeldsBodyQuaternion, FastSpinAxisTurnsExactly) {
  SolverBody s;
  s.b.flags |= QELDS_BODY_FAST_SPIN;
  s.b.angularVelocity[1] = 50.0;
  const double h = 0.01;
  QeldsBodyUpdateQuaternion(s.list, 1, h, QeldsRotationExplicit);
  EXPECT_NEAR(s.b.quaternion[0], std::cos(0.25), 1e-14);
  EXPECT_NEAR(s.b.quaternion[2], std::sin(0.25), 1e-14);
  EXPECT_EQ(s.b.angularVelocity[1], 50.0);  // the stored ω is not changed
}

TEST(QeldsBodyIntegration, PositionOnlyKeepsVelocities) {
  SolverBody s;
  s.b.linearVelocity[0] = 2.0;
  s.b.angularVelocity[2] = kPi;
  QeldsBodyIntegratePositionOnly(s.list, 1, 0.5);
  EXPECT_DOUBLE_EQ(s.b.comTransform[12], 1.0);
  EXPECT_EQ(s.b.linearVelocity[0], 2.0);
  // A quarter turn about z: the x axis points along y.
  EXPECT_NEAR(s.b.comTransform[0], 0.0, 1e-12);
  EXPECT_NEAR(s.b.comTransform[1], 1.0, 1e-12);
}

TEST(QeldsBodyMassProperties, InertiaSetterInvertsAndCopiesToWorld) {
  SolverBody s;
  const double I[9] = {2, 1, 0, 1, 2, 0, 0, 0, 4};
  QeldsBodySetInertiaTensor(&s.b, I);
  // Ib·Ib⁻¹ = identity.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      double v = 0.0;
      for (int k = 0; k < 3; ++k) v += s.b.bodyInertia[r][k] * s.b.bodyInvInertia[k][c];
      EXPECT_NEAR(v, r == c ? 1.0 : 0.0, 1e-15);
      EXPECT_EQ(s.b.worldInertia[r][c], s.b.bodyInertia[r][c]);
      EXPECT_EQ(s.b.worldInvInertia[r][c], s.b.bodyInvInertia[r][c]);
    }
  QeldsBodySetMass(&s.b, 4.0);
  EXPECT_EQ(s.b.bodyInertia[0][3], 0.25);
  EXPECT_EQ(s.b.bodyInvInertia[0][3], 4.0);
  QeldsBodyUpdateInertiaTensor(s.list, 1, false);
  EXPECT_EQ(s.b.worldInertia[0][3], 4.0);
  EXPECT_EQ(s.b.worldInvInertia[0][3], 0.25);
}

TEST(QeldsBodyMassProperties, BadMassIsRefusedAndTheOldOneKept) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const char* range = "QeldsBodySetMass: mass must be positive and finite.\n";
  struct Case {
    double m;
    const char* message;
  };
  // Beyond the bounds: a subnormal mass (whose inverse is infinite), one just below the least
  // and one just above the largest.
  const Case cases[] = {{0.0, range},
                        {-1.0, range},
                        {nan, range},
                        {inf, range},
                        {-inf, range},
                        {1e-320, "QeldsBodySetMass: mass 9.99989e-321 is outside [1e-12, 1e+12].\n"},
                        {0.99e-12, "QeldsBodySetMass: mass 9.9e-13 is outside [1e-12, 1e+12].\n"},
                        {1.01e12, "QeldsBodySetMass: mass 1.01e+12 is outside [1e-12, 1e+12].\n"}};
  for (const Case& c : cases) {
    const double m = c.m;
    SolverBody s;
    QeldsBodySetMass(&s.b, 3.0);
    ZyTest::LogCapture log;
    QeldsBodySetMass(&s.b, m);
    EXPECT_TRUE(log.contains(c.message, Zy::kLogDebug)) << m;
    EXPECT_EQ(s.b.mass, 3.0) << m;
    EXPECT_EQ(s.b.invMass, 1.0 / 3.0) << m;
    EXPECT_EQ(s.b.bodyInvInertia[0][3], 3.0) << m;
  }
  // The bounds themselves are taken.
  for (double m : {kQeldsBodyMinMass, kQeldsBodyMaxMass}) {
    SolverBody s;
    QeldsBodySetMass(&s.b, m);
    EXPECT_EQ(s.b.mass, m);
    EXPECT_EQ(s.b.invMass, 1.0 / m);
  }
}

TEST(QeldsBodyMassProperties, BadInertiaIsRefusedAndTheOldOneKept) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    double I[9];
    const char* message;
  };
  const char* finite = "QeldsBodySetInertiaTensor: inertia tensor must be finite.\n";
  const char* definite = "QeldsBodySetInertiaTensor: inertia tensor must be positive definite.\n";
  const char* symmetric = "QeldsBodySetInertiaTensor: inertia tensor must be symmetric.\n";
  const char* noInverse = "QeldsBodySetInertiaTensor: inertia tensor has no finite inverse.\n";
  const Case cases[] = {
      // Passes the leading minors, but its lower triangle, which the inverse reads, is the
      // indefinite [[1, 5], [5, 1]].
      {"unsymmetric", {1, 0, 0, 5, 1, 0, 0, 0, 1}, symmetric},
      {"unsymmetric upper", {1, 0, 0.5, 0, 1, 0, 0, 0, 1}, symmetric},
      {"zero", {0, 0, 0, 0, 0, 0, 0, 0, 0}, definite},
      {"negative", {-1, 0, 0, 0, 1, 0, 0, 0, 1}, definite},
      {"singular", {1, 1, 0, 1, 1, 0, 0, 0, 1}, definite},
      {"one zero moment", {1, 0, 0, 0, 1, 0, 0, 0, 0}, definite},
      {"nan", {1, 0, 0, 0, nan, 0, 0, 0, 1}, finite},
      // Positive definite, but the inverse of a subnormal moment is infinite.
      {"subnormal", {1e-320, 0, 0, 0, 1, 0, 0, 0, 1}, noInverse},
      {"large and singular", {1e19, 1e19, 0, 1e19, 1e19, 0, 0, 0, 1e19}, definite},
      {"huge", {1e300, 0, 0, 0, 1, 0, 0, 0, 1}, "QeldsBodySetInertiaTensor: inertia tensor must not exceed 1e+20.\n"},
      {"tiny", {1e-300, 0, 0, 0, 1, 0, 0, 0, 1},
       "QeldsBodySetInertiaTensor: inertia tensor's inverse must not exceed 1e+20.\n"},
      // Every element inside the bounds, but the smallest principal moment is 2e-21.
      {"nearly singular", {1e-10, 1e-10 - 2e-21, 0, 1e-10 - 2e-21, 1e-10, 0, 0, 0, 1},
       "QeldsBodySetInertiaTensor: inertia tensor's inverse must not exceed 1e+20.\n"},
  };
  for (const Case& c : cases) {
    SolverBody s;
    s.setInertia(1.0, 2.0, 3.0);
    ZyTest::LogCapture log;
    QeldsBodySetInertiaTensor(&s.b, c.I);
    EXPECT_TRUE(log.contains(c.message, Zy::kLogDebug)) << c.name;
    EXPECT_EQ(s.b.bodyInertia[1][1], 2.0) << c.name;
    EXPECT_EQ(s.b.bodyInvInertia[2][2], 1.0 / 3.0) << c.name;
    EXPECT_EQ(s.b.worldInertia[0][0], 1.0) << c.name;
  }
}

// Moments up to the bounds are inverted exactly: the inverse is formed on the tensor scaled to a
// unit diagonal, so neither the minors nor the determinant of moments far from 1 lose digits.
TEST(QeldsBodyMassProperties, InertiaUpToTheBoundsIsInverted) {
  const double base[9] = {2, 1, 0, 1, 2, 0, 0, 0, 4};
  const double inverse[9] = {2.0 / 3.0, -1.0 / 3.0, 0, -1.0 / 3.0, 2.0 / 3.0, 0, 0, 0, 0.25};
  for (double scale : {1e19, 1e-19, 1.0}) {
    SolverBody s;
    double I[9];
    for (int i = 0; i < 9; ++i) I[i] = base[i] * scale;
    ZyTest::LogCapture log;
    QeldsBodySetInertiaTensor(&s.b, I);
    EXPECT_EQ(log.size(), 0u) << scale;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(s.b.bodyInertia[r][c], I[3 * r + c]) << scale;
        EXPECT_NEAR(s.b.bodyInvInertia[r][c] * scale, inverse[3 * r + c], 1e-15) << scale << " " << r << c;
        EXPECT_EQ(s.b.worldInvInertia[r][c], s.b.bodyInvInertia[r][c]) << scale;
      }
  }
  // Moments far apart: each keeps its own inverse.
  SolverBody s;
  const double I[9] = {1e20, 0, 0, 0, 1, 0, 0, 0, 1e-20};
  QeldsBodySetInertiaTensor(&s.b, I);
  EXPECT_DOUBLE_EQ(s.b.bodyInvInertia[0][0], 1e-20);
  EXPECT_DOUBLE_EQ(s.b.bodyInvInertia[1][1], 1.0);
  EXPECT_DOUBLE_EQ(s.b.bodyInvInertia[2][2], 1e20);
}

TEST(QeldsBodyStabilizedInverse, MatrixHoldsInverseMassAndK) {
  SolverBody s;
  QeldsBodySetMass(&s.b, 4.0);
  s.setInertia(2.0, 4.0, 8.0);
  QeldsBodyUpdateInertiaTensor(s.list, 1, false);
  QeldsBodyUpdateMomentum(s.list, 1, false);
  QeldsBodyBuildMassMatrixStabilizedInverse(s.list, 1, 0.01, false);
  double M[6][6];
  QeldsBodyGetStabilizedInverseMassMatrix(&s.b, M);
  const double diag[6] = {0.25, 0.25, 0.25, 0.5, 0.25, 0.125};
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 6; ++c) EXPECT_NEAR(M[r][c], r == c ? diag[r] : 0.0, 1e-15) << r << "," << c;
  EXPECT_EQ(s.b.stabilizedInverse[1][3], 0.0);
  EXPECT_EQ(s.b.stabilizedInverse[2][3], 0.0);
}

// A K that cannot be inverted falls back to Iw⁻¹ and warns once per body.
TEST(QeldsBodyStabilizedInverse, SingularKFallsBackToInverseWorldInertiaAndWarnsOnce) {
  const char* text = "Cannot invert mass matrix of body.  Mass properties are wrong!";
  SolverBody a, b;
  for (SolverBody* s : {&a, &b}) {
    // Written past the setter: a zero inertia with a usable inverse.
    std::memset(s->b.bodyInertia, 0, sizeof(s->b.bodyInertia));
    s->b.bodyInertia[0][3] = 1.0;
    QeldsBodyUpdateInertiaTensor(s->list, 1, false);
  }
  ZyTest::LogCapture log;
  for (int i = 0; i < 3; ++i) {
    QeldsBodyBuildMassMatrixStabilizedInverse(a.list, 1, 0.01, false);
    QeldsBodyBuildMassMatrixStabilizedInverse(b.list, 1, 0.01, false);
  }
  EXPECT_EQ(log.count(text), 2u);
  EXPECT_TRUE(log.contains(text, Zy::kLogWarn));
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(a.b.stabilizedInverse[r][c], a.b.worldInvInertia[r][c]);
      EXPECT_TRUE(std::isfinite(a.b.stabilizedInverse[r][c]));
    }
  EXPECT_NEAR(a.b.stabilizedInverse[0][0], 2.5, 1e-15);
}

TEST(QeldsBodyAddedMass, ZeroTensorGivesTheRigidMassAndPoolFollowsTheCount) {
  const int before = QeldsBodyGetAddedMassRecordCount();
  {
    SolverBody a, b;
    QeldsBodySetMass(&a.b, 2.0);
    a.setInertia(1.0, 2.0, 4.0);
    const double zero[36] = {};
    QeldsBodySetAddedMassTensor(&a.b, zero);
    QeldsBodySetAddedMassTensor(&b.b, zero);
    ASSERT_NE(a.b.addedMass, nullptr);
    EXPECT_EQ(QeldsBodyGetAddedMassRecordCount(), before + 2);
    const double diag[6] = {2, 2, 2, 1, 2, 4};
    for (int r = 0; r < 6; ++r)
      for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(a.b.addedMass->M0[r][c], r == c ? diag[r] : 0.0);
        EXPECT_NEAR(a.b.addedMass->M0inv[r][c], r == c ? 1.0 / diag[r] : 0.0, 1e-15);
      }
    // Setting again reuses the record.
    QeldsAddedMass* record = a.b.addedMass;
    QeldsBodySetAddedMassTensor(&a.b, zero);
    EXPECT_EQ(a.b.addedMass, record);
    EXPECT_EQ(QeldsBodyGetAddedMassRecordCount(), before + 2);
    QeldsBodyUnsetAddedMassTensor(&a.b);
    EXPECT_EQ(a.b.addedMass, nullptr);
    EXPECT_EQ(QeldsBodyGetAddedMassRecordCount(), before + 1);
  }
  EXPECT_EQ(QeldsBodyGetAddedMassRecordCount(), before);
}

// Added mass a on the linear diagonal: a falling body accelerates at F/(m + a).
TEST(QeldsBodyAddedMass, FreeFallWithAddedMass) {
  SolverBody s;
  QeldsBodySetMass(&s.b, 2.0);
  double A[36] = {};
  A[0] = A[7] = A[14] = 2.0;
  QeldsBodySetAddedMassTensor(&s.b, A);
  s.b.force[2] = -19.62;
  s.step(0.01);
  EXPECT_NEAR(s.b.linearAcceleration[2], -4.905, 1e-13);
  EXPECT_NEAR(s.b.linearVelocity[2], -0.04905, 1e-15);
  double M[6][6];
  QeldsBodyGetStabilizedInverseMassMatrix(&s.b, M);
  EXPECT_NEAR(M[0][0], 0.25, 1e-15);
  EXPECT_NEAR(M[3][3], 2.5, 1e-15);
}

// A tensor that makes M0 singular is refused: no record, nothing changed.
TEST(QeldsBodyAddedMass, SingularTensorIsRefused) {
  const int before = QeldsBodyGetAddedMassRecordCount();
  SolverBody s;
  double A[36] = {};
  A[0] = A[7] = A[14] = -1.0;  // cancels the unit mass
  ZyTest::LogCapture log;
  QeldsBodySetAddedMassTensor(&s.b, A);
  char text[128];
  std::snprintf(text, sizeof(text), "QeldsBodySetAddedMassTensor: Cannot invert added mass tensor. body=%p\n",
                static_cast<void*>(&s.b));
  EXPECT_TRUE(log.contains(text, Zy::kLogTrace));
  EXPECT_EQ(s.b.addedMass, nullptr);
  EXPECT_EQ(QeldsBodyGetAddedMassRecordCount(), before);
}

// M0 must be finite and have a finite inverse. A linear block of 1e-104 has the subnormal
// determinant 1e-312, whose reciprocal is infinite; DBL_MAX added to a mass of DBL_MAX is
// infinite. Both are refused: no record, nothing changed. The mass setter refuses both masses,
// so they are written into the record: the added-mass setter checks its own sums.
TEST(QeldsBodyAddedMass, TensorWithoutAFiniteMassMatrixIsRefused) {
  const int before = QeldsBodyGetAddedMassRecordCount();
  struct Case {
    double mass;
    double added;
    const char* message;
  };
  const Case cases[] = {
      {1e-104, 0.0, "QeldsBodySetAddedMassTensor: added mass tensor has no finite inverse.\n"},
      {DBL_MAX, DBL_MAX, "QeldsBodySetAddedMassTensor: added mass tensor plus the body's mass would not be finite.\n"},
  };
  for (const Case& c : cases) {
    SolverBody s;
    s.b.mass = c.mass;
    s.b.invMass = 1.0 / c.mass;
    double A[36] = {};
    A[0] = A[7] = A[14] = c.added;
    ZyTest::LogCapture log;
    QeldsBodySetAddedMassTensor(&s.b, A);
    EXPECT_TRUE(log.contains(c.message, Zy::kLogDebug)) << c.message;
    EXPECT_EQ(s.b.addedMass, nullptr) << c.message;
    EXPECT_EQ(QeldsBodyGetAddedMassRecordCount(), before) << c.message;
  }
}

// A rotated tensor carries rounding asymmetry; it is taken, and its inverse is its own.
TEST(QeldsBodyMassProperties, RoundingAsymmetryIsAccepted) {
  SolverBody s;
  const double e = 1e-15;
  const double I[9] = {2, 1 + e, 0, 1, 2, 0, 0, 0, 4};
  ZyTest::LogCapture log;
  QeldsBodySetInertiaTensor(&s.b, I);
  EXPECT_EQ(log.size(), 0u);
  EXPECT_EQ(s.b.bodyInertia[0][1], 1 + e);
  EXPECT_NEAR(s.b.bodyInvInertia[2][2], 0.25, 1e-15);
}

TEST(QeldsBodyInit, NullRecordIsRefused) {
  ZyTest::LogCapture log;
  QeldsBodyInit(nullptr);
  QeldsBodyResetDynamics(nullptr);
  double M[6][6];
  QeldsBodyGetStabilizedInverseMassMatrix(nullptr, M);
  EXPECT_TRUE(log.contains("QeldsBodyInit: body is null.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QeldsBodyResetDynamics: body is null.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QeldsBodyGetStabilizedInverseMassMatrix: body is null.\n", Zy::kLogDebug));
  QeldsBodySetMass(nullptr, 1.0);
  QeldsBodyUnsetAddedMassTensor(nullptr);
  QeldsBodyTerm(nullptr);
  for (const char* name : {"QeldsBodySetMass", "QeldsBodyUnsetAddedMassTensor", "QeldsBodyTerm"})
    EXPECT_TRUE(log.contains(std::string(name) + ": body is null.\n", Zy::kLogDebug)) << name;
}
