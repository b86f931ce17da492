// The row primitives against what they claim: every Jacobian is the rate of its position error
// (a central difference over bodies moved and turned along each of their twelve velocity
// directions), and the edge cases of each primitive.
#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QelQuaternion.h"
#include "QelTransform.h"
#include "QelVector3.h"
#include "QeldBaseConstraint.h"
#include "QeldcRowFrame.h"
#include "QeldcRowFrameInternal.h"
#include "QeldcRowPrimitives.h"
#include "QeldsBody.h"
#include "QeldsConstraints.h"
#include "support/LogCapture.h"

namespace {

using Quat = std::array<double, 4>;

Quat rotation(double angle, double x, double y, double z) {
  const double n = std::sqrt(x * x + y * y + z * z);
  const double s = std::sin(0.5 * angle) / n;
  return {std::cos(0.5 * angle), s * x, s * y, s * z};
}

Quat product(const Quat& p, const Quat& q) {
  return {p[0] * q[0] - p[1] * q[1] - p[2] * q[2] - p[3] * q[3],
          p[0] * q[1] + p[1] * q[0] + p[2] * q[3] - p[3] * q[2],
          p[0] * q[2] - p[1] * q[3] + p[2] * q[0] + p[3] * q[1],
          p[0] * q[3] + p[1] * q[2] - p[2] * q[1] + p[3] * q[0]};
}

Quat conj(const Quat& q) { return {q[0], -q[1], -q[2], -q[3]}; }

// A rigid transform (rows: axes, then position) of a rotation and a point.
void transform(const Quat& q, const double* p, double* T) {
  QelMatrix4SetIdentity(T);
  QelQuaternionToRotation(T, 4, q.data());
  for (int e = 0; e < 3; ++e) T[12 + e] = p[e];
}

// Two bodies: centres x_i, orientations q_i of their centre-of-mass frames, and attachment
// frames A_i in those frames. `spinning` names a body with the fast-spin flag (−1 none).
struct Pair {
  double x[2][3];
  Quat q[2];
  double A[2][16];
  int spinning = -1;
};

// Both bodies turned and apart, both attachments off the centres and turned: no symmetry for
// a wrong sign or a missing lever to hide behind.
Pair generalPair() {
  Pair p;
  const double x0[3] = {0.3, -0.2, 0.5}, x1[3] = {1.1, 0.4, -0.3};
  std::memcpy(p.x[0], x0, sizeof x0);
  std::memcpy(p.x[1], x1, sizeof x1);
  p.q[0] = rotation(0.7, 1.0, 2.0, 0.5);
  p.q[1] = rotation(-1.1, -0.3, 1.0, 2.0);
  const double a0[3] = {0.4, 0.1, -0.2}, a1[3] = {-0.3, 0.25, 0.6};
  transform(rotation(0.5, 0.2, -1.0, 0.3), a0, p.A[0]);
  transform(rotation(-0.9, 1.0, 0.5, -0.4), a1, p.A[1]);
  return p;
}

// A hinge-like pair: the two attachment frames share their x axis in the world and are turned
// by φ = 0.6 about it (frame 0 relative to frame 1).
Pair hingePair() {
  Pair p = generalPair();
  double A0[16], A1[16];
  std::memcpy(A0, p.A[0], sizeof A0);
  std::memcpy(A1, p.A[1], sizeof A1);
  Quat a0, a1;
  QelQuaternionFromTM(a0.data(), A0);
  QelQuaternionFromTM(a1.data(), A1);
  // Q_1 = Q_0 ⊗ rx(−φ), so frame 0 is turned by φ about x relative to frame 1; q_1 = Q_1 ⊗ conj(a_1).
  const Quat Q0 = product(p.q[0], a0);
  p.q[1] = product(product(Q0, rotation(-0.6, 1.0, 0.0, 0.0)), conj(a1));
  return p;
}

// What a builder hands the primitives for a pair: the header (both bodies awake with a velocity
// block), the preamble's frames, levers and separation, and 16 local rows.
struct Rows {
  explicit Rows(const Pair& p) {
    for (int i = 0; i < 2; ++i) {
      q[i] = p.q[i];
      transform(q[i], p.x[i], T[i]);
      std::memcpy(h.frames[i], p.A[i], sizeof p.A[i]);
      h.comTransforms[i] = T[i];
      h.orientations[i] = q[i].data();
      h.velocities[i] = v[i];
      h.solverBodies[i] = &solver[i];
      if (p.spinning == i) solver[i].flags |= QELDS_BODY_FAST_SPIN;
    }
    h.bodyCount = 2;
    QeldcWorldAttachmentFrames(&h, 2, F, levers);
    for (int e = 0; e < 3; ++e) d[e] = F[0][12 + e] - F[1][12 + e];
    for (int i = 0; i < 2; ++i) J[i] = blocks[i];
    f = {phi, velocity, lower, upper, epsilon, gamma, J, types, nullptr, nullptr};
  }
  const double* axis(int slot, int k) const { return F[slot] + 4 * k; }

  QeldcConstraintHeader h{};
  _QeldsBody solver[2]{};
  double T[2][16];
  Quat q[2];
  double v[2][8] = {};
  double F[2][16];
  double levers[2][3];
  double d[3];
  double phi[16] = {}, velocity[16] = {}, lower[16] = {}, upper[16] = {}, epsilon[16] = {}, gamma[16] = {};
  int types[16] = {};
  double blocks[2][16 * 6] = {};
  double* J[2];
  QeldsInputRowFactors f;
};

// The pair after moving along the velocity direction `dof` (0..5 body 0's v, ω; 6..11 body 1's)
// for a time t: x += t·v, q := exp(t·ω) ⊗ q (ω in the world).
Pair moved(const Pair& p, int dof, double t) {
  Pair m = p;
  const int i = dof / 6, k = dof % 6;
  if (k < 3) {
    m.x[i][k] += t;
  } else {
    double w[3] = {0.0, 0.0, 0.0};
    w[k - 3] = 1.0;
    m.q[i] = product(rotation(t, w[0], w[1], w[2]), p.q[i]);
  }
  return m;
}

// One primitive of the table: writes its rows at local row 0 and returns their number;
// `position` gives C for a primitive that leaves the position error to its caller.
struct Primitive {
  const char* name;
  Pair pair;
  std::function<int(Rows&)> write;
  std::function<double(const Rows&, int row)> position;
};

double errorOf(const Primitive& p, Rows& r, int row) { return p.position ? p.position(r, row) : r.phi[row]; }

// C = atan2(a·d, b·d), a and b rows ka, kb of frame `slot`.
double angleOf(const Rows& r, int slot, int ka, int kb) {
  return std::atan2(QelVector3Dot(r.axis(slot, ka), r.d), QelVector3Dot(r.axis(slot, kb), r.d));
}

// The spherical lock of the pair's two attachment frames (both bodies present, both attachments
// used) at a target relative rotation and velocity.
int lockAt(Rows& r, const Quat& target, const double w[3]) {
  Quat a[2];
  QelQuaternionFromTM(a[0].data(), r.h.frames[0]);
  QelQuaternionFromTM(a[1].data(), r.h.frames[1]);
  const void* presence[2] = {r.v[0], r.v[1]};
  const int use[2] = {1, 1};
  const double* aq[2] = {a[0].data(), a[1].data()};
  const double* bq[2] = {r.q[0].data(), r.q[1].data()};
  return QeldcSetSphericalLock(&r.f, r.J, 0, presence, use, aq, bq, target.data(), w, nullptr);
}

// The same lock with body i present or absent (no velocity block, no body quaternion: its
// frame does not move with the body) and its attachment used or not: Q_i = q_i ⊗ a_i, q_i, a_i
// or the identity.
int lockOf(Rows& r, const Quat& target, const bool present[2], const int use[2]) {
  Quat a[2];
  QelQuaternionFromTM(a[0].data(), r.h.frames[0]);
  QelQuaternionFromTM(a[1].data(), r.h.frames[1]);
  const void* presence[2] = {present[0] ? r.v[0] : nullptr, present[1] ? r.v[1] : nullptr};
  const double* aq[2] = {a[0].data(), a[1].data()};
  const double* bq[2] = {present[0] ? r.q[0].data() : nullptr, present[1] ? r.q[1].data() : nullptr};
  const double w[3] = {0.0, 0.0, 0.0};
  return QeldcSetSphericalLock(&r.f, r.J, 0, presence, use, aq, bq, target.data(), w, nullptr);
}

std::vector<Primitive> primitives() {
  const Quat target = rotation(0.4, 1.0, 2.0, -1.0);
  std::vector<Primitive> table = {
      {"Dot1 x0·y1", generalPair(),
       [](Rows& r) { return QeldcSetDot1Constraint(&r.f, r.J, 0, r.axis(0, 0), r.axis(1, 1), 1); }, nullptr},
      {"Dot2 along y0, mode 0", generalPair(),
       [](Rows& r) { return QeldcSetDot2Constraint(&r.f, r.J, 0, r.d, r.axis(0, 1), r.levers, 0, 1); }, nullptr},
      {"Dot2 along z1, mode 1", generalPair(),
       [](Rows& r) { return QeldcSetDot2Constraint(&r.f, r.J, 0, r.d, r.axis(1, 2), r.levers, 1, 1); }, nullptr},
      // Any mode but 0 is attachment 0's point: n rides with body 1.
      {"Dot2 along x1, mode 2", generalPair(),
       [](Rows& r) { return QeldcSetDot2Constraint(&r.f, r.J, 0, r.d, r.axis(1, 0), r.levers, 2, 1); }, nullptr},
      {"Dot2 along y1, mode -1", generalPair(),
       [](Rows& r) { return QeldcSetDot2Constraint(&r.f, r.J, 0, r.d, r.axis(1, 1), r.levers, -1, 1); }, nullptr},
      {"spherical, world axes", generalPair(),
       [](Rows& r) { return QeldcSetSphericalConstraint(&r.f, r.J, 0, r.F, r.levers, -1, 1); }, nullptr},
      {"spherical, axes of F0", generalPair(),
       [](Rows& r) { return QeldcSetSphericalConstraint(&r.f, r.J, 0, r.F, r.levers, 0, 1); }, nullptr},
      {"spherical, axes of F1", generalPair(),
       [](Rows& r) { return QeldcSetSphericalConstraint(&r.f, r.J, 0, r.F, r.levers, 1, 1); }, nullptr},
      {"distance 0.7", generalPair(),
       [](Rows& r) { return QeldcSetDistanceConstraint(&r.f, r.J, 0, r.d, r.levers, 0.7, 1); }, nullptr},
      {"angle of d in the plane of y0, z0", generalPair(),
       [](Rows& r) {
         return QeldcSetDot1AngleConstraint(&r.f, r.J, 0, 0, r.axis(0, 1), r.axis(0, 2), r.levers, r.d, 0);
       },
       [](const Rows& r, int) { return angleOf(r, 0, 1, 2); }},
      {"angle of d in the plane of x1, y1", generalPair(),
       [](Rows& r) {
         return QeldcSetDot1AngleConstraint(&r.f, r.J, 0, 1, r.axis(1, 0), r.axis(1, 1), r.levers, r.d, 0);
       },
       [](const Rows& r, int) { return angleOf(r, 1, 0, 1); }},
      // The hinge angle about the shared x axis: atan2(y0·z1, y0·y1).
      {"axial about x1", hingePair(), [](Rows& r) { return QeldcSetAxialConstraint(&r.f, r.J, 0, r.axis(1, 0)); },
       [](const Rows& r, int) {
         return std::atan2(QelVector3Dot(r.axis(0, 1), r.axis(1, 2)), QelVector3Dot(r.axis(0, 1), r.axis(1, 1)));
       }},
      {"spherical lock at a target", generalPair(),
       [target](Rows& r) {
         const double w[3] = {0.0, 0.0, 0.0};
         return lockAt(r, target, w);
       },
       nullptr},
      {"attachment frames lock", generalPair(),
       [](Rows& r) { return QeldcSetAttachmentFramesLock(&r.h, &r.f, r.J, 0); }, nullptr},
      {"two axes, quaternion lock", generalPair(),
       [](Rows& r) { return QeldcAdd2AxesOrientationRows(&r.h, &r.f, r.J, 0, r.F); }, nullptr},
      {"two axes, body 0 spinning", [] { Pair p = generalPair(); p.spinning = 0; return p; }(),
       [](Rows& r) { return QeldcAdd2AxesOrientationRows(&r.h, &r.f, r.J, 0, r.F); }, nullptr},
      {"two axes, body 1 spinning", [] { Pair p = generalPair(); p.spinning = 1; return p; }(),
       [](Rows& r) { return QeldcAdd2AxesOrientationRows(&r.h, &r.f, r.J, 0, r.F); }, nullptr},
  };
  // The lock with a body absent or an attachment unused. An absent body's frame stays where it
  // is: its Jacobian row is not written (0) and moving that body changes nothing.
  struct LockSides {
    const char* name;
    bool present[2];
    int use[2];
  };
  static const LockSides kLockSides[] = {
      {"spherical lock, body 1 absent", {true, false}, {1, 1}},
      {"spherical lock, body 0 absent and without attachment", {false, true}, {0, 1}},
      {"spherical lock, body 0's attachment unused", {true, true}, {0, 1}},
      {"spherical lock, no attachment used", {true, true}, {0, 0}},
  };
  for (const LockSides& k : kLockSides)
    table.push_back({k.name, generalPair(), [target, &k](Rows& r) { return lockOf(r, target, k.present, k.use); },
                     nullptr});
  return table;
}

// J·δ against (C(+t) − C(−t))/2t for δ each of the twelve velocity directions of the pair.
TEST(QeldcRowPrimitivesTest, EveryJacobianIsTheRateOfItsPositionError) {
  constexpr double t = 1e-5;
  for (const Primitive& p : primitives()) {
    SCOPED_TRACE(p.name);
    auto at = std::make_unique<Rows>(p.pair);
    const int n = p.write(*at);
    ASSERT_GT(n, 0);
    for (int dof = 0; dof < 12; ++dof) {
      auto plus = std::make_unique<Rows>(moved(p.pair, dof, t));
      auto minus = std::make_unique<Rows>(moved(p.pair, dof, -t));
      ASSERT_EQ(p.write(*plus), n);
      ASSERT_EQ(p.write(*minus), n);
      for (int row = 0; row < n; ++row) {
        const double rate = (errorOf(p, *plus, row) - errorOf(p, *minus, row)) / (2.0 * t);
        const double Jd = at->J[dof / 6][6 * row + dof % 6];
        EXPECT_NEAR(Jd, rate, 1e-7) << "row " << row << ", velocity direction " << dof;
      }
    }
  }
}

// A lock whose frame 0 turns at the target relative velocity ω (frame 1 coordinates, here
// ω_world = R(Q_1)·ω) has J·v equal to the row's target velocity.
TEST(QeldcRowPrimitivesTest, TheSphericalLockTargetVelocityIsTheRateOfTheErrorAtThatVelocity) {
  Rows r(generalPair());
  const double w[3] = {0.3, -1.2, 0.8};
  ASSERT_EQ(lockAt(r, rotation(0.4, 1.0, 2.0, -1.0), w), 3);
  // Frame 1's axes are the rows of F_1: ω_world = ω·R.
  double ww[3];
  for (int e = 0; e < 3; ++e) ww[e] = w[0] * r.F[1][e] + w[1] * r.F[1][4 + e] + w[2] * r.F[1][8 + e];
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(QelVector3Dot(r.J[0] + 6 * k + 3, ww), r.velocity[k], 1e-12) << k;
}

TEST(QeldcRowPrimitivesTest, ALockOfCoincidentFramesHasNoErrorAndTheIdentityJacobian) {
  Pair p = generalPair();
  for (int i = 0; i < 2; ++i) {
    p.q[i] = {1.0, 0.0, 0.0, 0.0};
    QelMatrix4SetIdentity(p.A[i]);
  }
  Rows r(p);
  ASSERT_EQ(QeldcSetAttachmentFramesLock(&r.h, &r.f, r.J, 0), 3);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(r.phi[k], 0.0);
    EXPECT_EQ(r.types[k], kQeldcRowAngularPosition);
    EXPECT_EQ(r.lower[k], -DBL_MAX);
    EXPECT_EQ(r.upper[k], DBL_MAX);
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(r.J[0][6 * k + 3 + c], k == c ? 1.0 : 0.0);
      EXPECT_EQ(r.J[1][6 * k + 3 + c], k == c ? -1.0 : 0.0);
      EXPECT_EQ(r.J[0][6 * k + c], 0.0);  // linear halves untouched
    }
  }
}

// Frame 0 turned by θ about z relative to frame 1: E = (cos θ/2, 0, 0, sin θ/2), so
// C = 2·vec(E) = (0, 0, 2·sin(θ/2)); the two-axis rows keep only (E_y, E_z) = (0, 2·sin(θ/2)).
TEST(QeldcRowPrimitivesTest, ATwistAboutZGivesTwiceTheSineOfHalfTheAngle) {
  for (double theta : {0.3, -1.2, 2.5}) {
    SCOPED_TRACE(theta);
    Pair p = generalPair();
    QelMatrix4SetIdentity(p.A[0]);
    QelMatrix4SetIdentity(p.A[1]);
    p.q[1] = {1.0, 0.0, 0.0, 0.0};
    p.q[0] = rotation(theta, 0.0, 0.0, 1.0);
    Rows r(p);
    ASSERT_EQ(QeldcSetAttachmentFramesLock(&r.h, &r.f, r.J, 0), 3);
    EXPECT_NEAR(r.phi[0], 0.0, 1e-15);
    EXPECT_NEAR(r.phi[1], 0.0, 1e-15);
    EXPECT_NEAR(r.phi[2], 2.0 * std::sin(0.5 * theta), 1e-15);
    Rows two(p);
    ASSERT_EQ(QeldcAdd2AxesOrientationRows(&two.h, &two.f, two.J, 0, two.F), 2);
    EXPECT_NEAR(two.phi[0], 0.0, 1e-15);
    EXPECT_NEAR(two.phi[1], 2.0 * std::sin(0.5 * theta), 1e-15);
  }
}

// Without a fast-spinning body the lock's row about x is removed: its rows about y and z move
// down and the third local row is left clear, typed 0: Jacobian, error, target, bounds and
// softness all 0.
TEST(QeldcRowPrimitivesTest, TheTwoAxisRowsLeaveTheirThirdRowClear) {
  Rows r(generalPair());
  for (int e = 0; e < 6; ++e) r.J[0][12 + e] = r.J[1][12 + e] = 7.0;
  r.phi[2] = r.velocity[2] = r.lower[2] = r.upper[2] = r.epsilon[2] = r.gamma[2] = 7.0;
  r.types[2] = 12;
  Rows lock(generalPair());
  ASSERT_EQ(QeldcSetAttachmentFramesLock(&lock.h, &lock.f, lock.J, 0), 3);
  ASSERT_EQ(QeldcAdd2AxesOrientationRows(&r.h, &r.f, r.J, 0, r.F), 2);
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(r.phi[k], lock.phi[k + 1]);
    for (int e = 0; e < 6; ++e) EXPECT_EQ(r.J[1][6 * k + e], lock.J[1][6 * (k + 1) + e]);
  }
  for (int e = 0; e < 6; ++e) {
    EXPECT_EQ(r.J[0][12 + e], 0.0);
    EXPECT_EQ(r.J[1][12 + e], 0.0);
  }
  EXPECT_EQ(r.phi[2], 0.0);
  EXPECT_EQ(r.upper[2], 0.0);
  EXPECT_EQ(r.velocity[2], 0.0);
  EXPECT_EQ(r.lower[2], 0.0);
  EXPECT_EQ(r.epsilon[2], 0.0);
  EXPECT_EQ(r.gamma[2], 0.0);
  EXPECT_EQ(r.types[2], 0);
}

// The spinning body's x axis against the other frame's y and z: body 0 (x0·y1, x0·z1),
// body 1 (y0·x1, z0·x1).
TEST(QeldcRowPrimitivesTest, AFastSpinningBodyGetsDotRowsOfItsAxisInsteadOfTheQuaternionLock) {
  for (int spinning : {0, 1}) {
    SCOPED_TRACE(spinning);
    Pair p = generalPair();
    p.spinning = spinning;
    Rows r(p);
    ASSERT_EQ(QeldcAdd2AxesOrientationRows(&r.h, &r.f, r.J, 0, r.F), 2);
    for (int k = 0; k < 2; ++k) {
      const double expected = spinning == 0 ? QelVector3Dot(r.axis(0, 0), r.axis(1, 1 + k))
                                            : QelVector3Dot(r.axis(0, 1 + k), r.axis(1, 0));
      EXPECT_DOUBLE_EQ(r.phi[k], expected);
      EXPECT_EQ(r.types[k], kQeldcRowAngularPosition);
    }
  }
}

TEST(QeldcRowPrimitivesTest, ABallAndSocketOneApartAlongXHasErrorsAlongTheWorldAxes) {
  Pair p = generalPair();
  p.x[1][0] = p.x[0][0] - 1.0;
  p.x[1][1] = p.x[0][1];
  p.x[1][2] = p.x[0][2];
  p.q[1] = p.q[0];
  std::memcpy(p.A[1], p.A[0], sizeof p.A[0]);
  Rows r(p);
  ASSERT_EQ(QeldcSetSphericalConstraint(&r.f, r.J, 0, r.F, r.levers, -1, 1), 3);
  EXPECT_NEAR(r.phi[0], 1.0, 1e-15);
  EXPECT_NEAR(r.phi[1], 0.0, 1e-15);
  EXPECT_NEAR(r.phi[2], 0.0, 1e-15);
}

// With coincident attachment points the two common points are one: both modes agree.
TEST(QeldcRowPrimitivesTest, Dot2RowsOfCoincidentPointsAreTheSameInBothModes) {
  Pair p = generalPair();
  // Body 1's attachment at body 0's: x1 = p(F_0) − (lever of body 1's attachment).
  Rows first(p);
  for (int e = 0; e < 3; ++e) p.x[1][e] += first.d[e];
  Rows r0(p), r1(p);
  ASSERT_NEAR(r0.d[0] * r0.d[0] + r0.d[1] * r0.d[1] + r0.d[2] * r0.d[2], 0.0, 1e-28);
  ASSERT_EQ(QeldcSetDot2Constraint(&r0.f, r0.J, 0, r0.d, r0.axis(0, 1), r0.levers, 0, 1), 1);
  ASSERT_EQ(QeldcSetDot2Constraint(&r1.f, r1.J, 0, r1.d, r1.axis(0, 1), r1.levers, 1, 1), 1);
  for (int i = 0; i < 2; ++i)
    for (int e = 0; e < 6; ++e) EXPECT_NEAR(r0.J[i][e], r1.J[i][e], 1e-15) << i << " " << e;
}

TEST(QeldcRowPrimitivesTest, ADistanceOfCoincidentPointsActsAlongXWithErrorMinusTheLength) {
  Rows r(generalPair());
  const double zero[3] = {0.0, 0.0, 0.0};
  ASSERT_EQ(QeldcSetDistanceConstraint(&r.f, r.J, 0, zero, r.levers, 0.7, 1), 1);
  EXPECT_EQ(r.phi[0], -0.7);
  EXPECT_EQ(r.J[0][0], 1.0);
  EXPECT_EQ(r.J[0][1], 0.0);
  EXPECT_EQ(r.J[1][0], -1.0);
  EXPECT_EQ(r.types[0], kQeldcRowLinearPosition);
}

// A separation across the plane of a and b has no angle in it: the row is written empty
// instead of being divided by s² + c² = 0.
TEST(QeldcRowPrimitivesTest, AnAngleOfASeparationAcrossItsPlaneWritesAZeroRow) {
  Rows r(generalPair());
  for (int e = 0; e < 6; ++e) r.J[0][e] = r.J[1][e] = 7.0;
  const double a[3] = {1.0, 0.0, 0.0}, b[3] = {0.0, 1.0, 0.0};
  for (double z : {0.0, 1.0, 1e-8}) {
    SCOPED_TRACE(z);
    const double d[3] = {0.5e-7 * (z == 1e-8), 0.0, z};  // s² + c² = 0 or 2.5e-15 < 1e-14
    ASSERT_EQ(QeldcSetDot1AngleConstraint(&r.f, r.J, 0, 0, a, b, r.levers, d, 0), 1);
    for (int e = 0; e < 6; ++e) {
      EXPECT_EQ(r.J[0][e], 0.0);
      EXPECT_EQ(r.J[1][e], 0.0);
    }
    EXPECT_EQ(r.types[0], kQeldcRowAngularPosition);
  }
  // Just above the floor the rate is there: |g| = 1/|d| in the plane.
  const double d[3] = {2e-7, 0.0, 1.0};
  ASSERT_EQ(QeldcSetDot1AngleConstraint(&r.f, r.J, 0, 0, a, b, r.levers, d, 0), 1);
  EXPECT_NEAR(r.J[0][1], -1.0 / 2e-7, 1e-3);
}

// With setRhs 0 a primitive writes only its Jacobian and its type; the position primitives
// replace the family bits (2, 4, 8, 16) and keep the own-factors and warm-start bits.
TEST(QeldcRowPrimitivesTest, WithoutTheRightHandSideOnlyTheJacobianAndTheTypeChange) {
  Rows r(generalPair());
  r.phi[0] = r.velocity[0] = r.lower[0] = r.upper[0] = 7.0;
  r.J[0][0] = r.J[1][0] = 7.0;
  r.types[0] = 16 | 32 | 64;
  ASSERT_EQ(QeldcSetDot1Constraint(&r.f, r.J, 0, r.axis(0, 0), r.axis(1, 1), 0), 1);
  EXPECT_EQ(r.phi[0], 7.0);
  EXPECT_EQ(r.velocity[0], 7.0);
  EXPECT_EQ(r.lower[0], 7.0);
  EXPECT_EQ(r.upper[0], 7.0);
  EXPECT_EQ(r.J[0][0], 7.0);  // the linear half is not the row's
  EXPECT_EQ(r.J[1][0], 7.0);
  double ab[3];
  QelVector3Cross(r.axis(0, 0), r.axis(1, 1), ab);
  for (int e = 0; e < 3; ++e) EXPECT_EQ(r.J[0][3 + e], ab[e]);
  EXPECT_EQ(r.types[0], 12 | 32 | 64);

  r.types[1] = 4 | 64;
  ASSERT_EQ(QeldcSetDot2Constraint(&r.f, r.J, 1, r.d, r.axis(0, 2), r.levers, 0, 1), 1);
  EXPECT_EQ(r.types[1], 10 | 64);
  EXPECT_EQ(r.lower[1], -DBL_MAX);
  EXPECT_EQ(r.upper[1], DBL_MAX);
  EXPECT_DOUBLE_EQ(r.phi[1], QelVector3Dot(r.d, r.axis(0, 2)));
}

TEST(QeldcRowPrimitivesTest, TheDriverSetsTheBoundsAndTheTargetOfItsRow) {
  Rows r(generalPair());
  EXPECT_EQ(QeldcSetDriver(&r.f, 4, -2.0, 3.0, 0.5), 0);
  EXPECT_EQ(r.lower[4], -2.0);
  EXPECT_EQ(r.upper[4], 3.0);
  EXPECT_EQ(r.velocity[4], 0.5);
  EXPECT_EQ(r.phi[4], 0.0);
}

// Refused calls log "<function>: <what>.\n" at debug level, return 0 and write nothing.
TEST(QeldcRowPrimitivesTest, CallsWithoutMeaningAreRefusedAndWriteNothing) {
  Rows r(generalPair());
  const double nan = std::nan("");
  const double bad[3] = {nan, 0.0, 0.0};
  const double x[3] = {1.0, 0.0, 0.0};
  QeldsInputRowFactors empty{};
  struct Case {
    std::function<int()> call;
    const char* message;
  };
  const Case cases[] = {
      {[&] { return QeldcSetDot1Constraint(nullptr, r.J, 0, x, x, 1); },
       "QeldcSetDot1Constraint: Factors or one of their row arrays is null.\n"},
      {[&] { return QeldcSetDot1Constraint(&empty, r.J, 0, x, x, 1); },
       "QeldcSetDot1Constraint: Factors or one of their row arrays is null.\n"},
      {[&] { return QeldcSetDot1Constraint(&r.f, nullptr, 0, x, x, 1); },
       "QeldcSetDot1Constraint: Jacobian blocks of bodies 0 and 1 are null.\n"},
      {[&] { return QeldcSetDot1Constraint(&r.f, r.J, 16, x, x, 1); },
       "QeldcSetDot1Constraint: Row 16 is not in 0..15.\n"},
      {[&] { return QeldcSetDot1Constraint(&r.f, r.J, -1, x, x, 1); },
       "QeldcSetDot1Constraint: Row -1 is not in 0..15.\n"},
      {[&] { return QeldcSetDot1Constraint(&r.f, r.J, 0, bad, x, 1); },
       "QeldcSetDot1Constraint: The rows from row 0 would not be finite.\n"},
      {[&] { return QeldcSetDot2Constraint(&r.f, r.J, 0, r.d, bad, r.levers, 0, 0); },
       "QeldcSetDot2Constraint: The rows from row 0 would not be finite.\n"},
      {[&] { return QeldcSetSphericalConstraint(&r.f, r.J, 14, r.F, r.levers, -1, 1); },
       "QeldcSetSphericalConstraint: Row 14 is not in 0..13.\n"},
      {[&] { return QeldcSetSphericalConstraint(&r.f, r.J, 0, r.F, r.levers, 6, 1); },
       "QeldcSetSphericalConstraint: Mode 6 names no slot of 0..5.\n"},
      {[&] { return QeldcSetDistanceConstraint(&r.f, r.J, 0, bad, r.levers, 1.0, 0); },
       "QeldcSetDistanceConstraint: The rows from row 0 would not be finite.\n"},
      {[&] { return QeldcSetDistanceConstraint(&r.f, r.J, 0, r.d, r.levers, nan, 1); },
       "QeldcSetDistanceConstraint: The rows from row 0 would not be finite.\n"},
      {[&] { return QeldcSetDot1AngleConstraint(&r.f, r.J, 0, 2, x, x, r.levers, r.d, 0); },
       "QeldcSetDot1AngleConstraint: Body 2 is not 0 or 1.\n"},
      {[&] { return QeldcSetDot1AngleConstraint(&r.f, r.J, 0, 0, bad, x, r.levers, r.d, 0); },
       "QeldcSetDot1AngleConstraint: The rows from row 0 would not be finite.\n"},
      {[&] { return QeldcSetAxialConstraint(&r.f, r.J, 0, bad); },
       "QeldcSetAxialConstraint: The rows from row 0 would not be finite.\n"},
      {[&] { return QeldcSetAxialConstraint(&r.f, r.J, 0, nullptr); }, "QeldcSetAxialConstraint: Axis is null.\n"},
      {[&] { return QeldcSetDriver(&r.f, 0, nan, 1.0, 0.0); }, "QeldcSetDriver: Values must be finite.\n"},
      {[&] { return QeldcSetDriver(&r.f, 16, 0.0, 1.0, 0.0); }, "QeldcSetDriver: Row 16 is not in 0..15.\n"},
      {[&] { return QeldcSetDriver(&r.f, 0, 1.0, -1.0, 0.0); }, "QeldcSetDriver: Lower bound 1 is above upper bound -1.\n"},
      {[&] { return QeldcSetAttachmentFramesLock(nullptr, &r.f, r.J, 0); },
       "QeldcSetAttachmentFramesLock: Header is null.\n"},
      {[&] { return QeldcAdd2AxesOrientationRows(&r.h, &r.f, r.J, 15, r.F); },
       "QeldcAdd2AxesOrientationRows: Row 15 is not in 0..14.\n"},
      {[&] {
         const void* presence[2] = {r.v[0], r.v[1]};
         const int use[2] = {1, 0};
         const double* bq[2] = {r.q[0].data(), r.q[1].data()};
         const double w[3] = {};
         const double T[4] = {1.0, 0.0, 0.0, 0.0};
         return QeldcSetSphericalLock(&r.f, r.J, 0, presence, use, nullptr, bq, T, w, nullptr);
       },
       "QeldcSetSphericalLock: An attachment quaternion in use is null.\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    ZyTest::LogCapture log;
    EXPECT_EQ(k.call(), 0);
    EXPECT_TRUE(log.contains(k.message, Zy::kLogDebug));
    EXPECT_EQ(log.size(), 1u);
    for (int row = 0; row < 16; ++row) {
      ASSERT_EQ(r.types[row], 0);
      ASSERT_EQ(r.phi[row], 0.0);
      ASSERT_EQ(r.lower[row], 0.0);
    }
    for (double v : r.blocks[0]) ASSERT_EQ(v, 0.0);
  }
}

}  // namespace
