// Quaternions and the transform updates from velocities.
#include "QelMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

const double kPi = 3.14159265358979323846;

// The zeroing has to come before the Euler setter, which writes just the 3x3 rotation part: column
// 3 and the translation would otherwise keep whatever the caller's array held. The translation
// sits in row 3, entries 12 to 14, as row vectors need it.
void makeTM(double* T, double e1, double e2, double e3, double tx, double ty, double tz) {
  for (int i = 0; i < 16; ++i) T[i] = 0.0;
  QelMatrix4TMSetRotationFromEulerAngles(T, e1, e2, e3);
  T[12] = tx, T[13] = ty, T[14] = tz, T[15] = 1.0;
}

// The sign counts here: q and −q are the same rotation but do not compare equal, so callers pin
// down which of the two comes back. A tolerance of 0.0 asks for exact equality.
void expectQuat(const double* expected, const double* got, double tol) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(expected[i], got[i], tol) << "component " << i;
}

}  // namespace

// Quaternions are stored scalar part first. A half turn has trace −1, so 4w² = 1 + trace = 0 and
// the scalar part cannot serve as a divisor; each of the three half turns makes a different
// diagonal entry the largest. The scaled identity must still give a unit quaternion.
TEST(QelQuaternionFromTM, KnownRotations) {
  struct Case {
    const char* name;
    double R[9];
    double q[4];
  };
  const Case cases[] = {
      {"identity", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 0, 0, 0}},
      {"half turn about x", {1, 0, 0, 0, -1, 0, 0, 0, -1}, {0, 1, 0, 0}},
      {"half turn about y", {-1, 0, 0, 0, 1, 0, 0, 0, -1}, {0, 0, 1, 0}},
      {"half turn about z", {-1, 0, 0, 0, -1, 0, 0, 0, 1}, {0, 0, 0, 1}},
      {"identity scaled by 2", {2, 0, 0, 0, 2, 0, 0, 0, 2}, {1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    double T[16] = {};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) T[4 * i + j] = c.R[3 * i + j];
    T[15] = 1;
    double q[4];
    QelQuaternionFromTM(q, T);
    SCOPED_TRACE(c.name);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(c.q[k], q[k]) << "component " << k;
  }
}

// Normally distributed components scaled to unit length cover the rotations evenly, half turns and
// small turns alike. The fixed seed makes a failure repeatable with the same library.
TEST(QelQuaternionFromTM, RoundTripsThroughTheRotationPart) {
  std::mt19937 rng(3);
  std::normal_distribution<double> g;
  for (int n = 0; n < 200; ++n) {
    double q[4] = {g(rng), g(rng), g(rng), g(rng)};
    const double l = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (double& c : q) c /= l;
    // The conversion fills in the rotation with stride 4, while QelMatrix4IsTM also checks column
    // 3, so zeros and T[15] = 1 are put there first.
    double T[16] = {};
    T[15] = 1;
    QelQuaternionToRotation(T, 4, q);
    EXPECT_EQ(1, QelMatrix4IsTM(T, 1e-12));
    double back[4];
    QelQuaternionFromTM(back, T);
    // The matrix cannot tell q from −q, so either may come back. The sign of the dot product picks
    // the one on the same side as q before the components are compared.
    const double sign = back[0] * q[0] + back[1] * q[1] + back[2] * q[2] + back[3] * q[3] < 0 ? -1.0 : 1.0;
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(q[k], sign * back[k], 1e-12);
  }
}

// The scalar part is the cosine of half the angle: √0.5 = cos(π/4) stands for a turn of π/2. With
// row vectors, row 0 of R is where the x axis ends up.
TEST(QelQuaternion, RotationPartFollowsRowConvention) {
  // A quarter turn about z maps the row vector (1, 0, 0) to (0, 1, 0).
  const double q[4] = {std::sqrt(0.5), 0, 0, std::sqrt(0.5)};
  double R[9];
  QelQuaternionToRotation(R, 3, q);
  EXPECT_NEAR(0.0, R[0], 1e-15);
  EXPECT_NEAR(1.0, R[1], 1e-15);
  EXPECT_NEAR(0.0, R[2], 1e-15);
  double Rz[9];
  QelMatrix3MakeRotationZ(Rz, -kPi / 2);  // the makers turn the other way for a positive angle
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(Rz[i], R[i], 1e-15);
}

// The units multiply as i·j = k, j·i = −k, i·i = −1; the product is the rotation q, then p. A
// quarter about x, then a quarter about z takes the body's x via x to y, its y via z to z and its
// z via −y to x: the rows (0, 1, 0), (0, 0, 1), (1, 0, 0).
TEST(QelQuaternionProduct, UnitsAndTheOrderOfRotations) {
  // Components of 0 and ±1 multiply and add without rounding, which is why the unit products are
  // compared with tolerance 0.0.
  const double i[4] = {0, 1, 0, 0}, j[4] = {0, 0, 1, 0}, k[4] = {0, 0, 0, 1}, minusOne[4] = {-1, 0, 0, 0};
  const double minusK[4] = {0, 0, 0, -1};
  double out[4];
  QelQuaternionProduct(out, i, j);
  expectQuat(k, out, 0.0);
  QelQuaternionProduct(out, j, i);
  expectQuat(minusK, out, 0.0);
  QelQuaternionProduct(out, i, i);
  expectQuat(minusOne, out, 0.0);

  const double s = std::sqrt(0.5);
  const double aboutX[4] = {s, s, 0, 0}, aboutZ[4] = {s, 0, 0, s};
  // The factor on the right acts first, so the turn about x is the last argument. Swapping the two
  // would give a different rotation.
  QelQuaternionProduct(out, aboutZ, aboutX);
  double R[9];
  QelQuaternionToRotation(R, 3, out);
  const double expected[9] = {0, 1, 0, 0, 0, 1, 1, 0, 0};
  for (int e = 0; e < 9; ++e) EXPECT_NEAR(expected[e], R[e], 1e-15) << e;
}

// q ⊗ conj(q) = (|q|², 0, 0, 0) for any q, so a unit q's conjugate undoes it; written in place
// the conjugate reads each part before it overwrites it.
TEST(QelQuaternionConjugate, UndoesTheRotationInPlaceToo) {
  // This q is deliberately not of unit length: 1 + 4 + 9 + 0.25 = 14.25 shows that the conjugate
  // flips signs without normalising. These values and their products are exact in binary, so no
  // tolerance is needed.
  const double q[4] = {1.0, -2.0, 3.0, 0.5};
  double c[4], out[4];
  QelQuaternionConjugate(c, q);
  QelQuaternionProduct(out, q, c);
  const double norm2[4] = {14.25, 0, 0, 0};
  expectQuat(norm2, out, 0.0);
  double inPlace[4] = {1.0, -2.0, 3.0, 0.5};
  QelQuaternionConjugate(inPlace, inPlace);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(c[k], inPlace[k]);
}

// With zero velocity there is no axis to divide out, and q must come back bit for bit. In the
// second part |w|·h = π, so the half angle is π/2 and the quaternion is (cos(π/2), 0, 0,
// sin(π/2)), that is (0, 0, 0, 1) up to rounding.
TEST(QelQuaternionFiniteRotation, ZeroVelocityAndHalfTurn) {
  double q[4] = {0.5, 0.5, 0.5, 0.5};
  const double zero[3] = {0, 0, 0};
  QelQuaternionFiniteRotation(q, zero, 0.01);
  const double same[4] = {0.5, 0.5, 0.5, 0.5};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(same[k], q[k]);

  double r[4] = {1, 0, 0, 0};
  const double w[3] = {0, 0, kPi};
  QelQuaternionFiniteRotation(r, w, 1.0);
  const double half[4] = {0, 0, 0, 1};
  expectQuat(half, r, 1e-14);
  EXPECT_LT(r[3], 1.0);  // the 1e-14 in the axis division leaves it just short
}

TEST(QelQuaternionFiniteRotation, TurnsAboutTheWorldAxis) {
  // q ← p ⊗ q applies the world rotation after q: a body turned about x, then about world z.
  double q[4] = {std::cos(0.25), std::sin(0.25), 0, 0};
  // The angles to compare are 0.5 about x, twice the 0.25 in q, and 0.6·1.0 about z. Both go to
  // the makers negated because those turn the opposite way to the quaternions.
  const double w[3] = {0, 0, 0.6};
  QelQuaternionFiniteRotation(q, w, 1.0);
  double R[9];
  QelQuaternionToRotation(R, 3, q);
  double Rx[9], Rz[9], P[9];
  QelMatrix3MakeRotationX(Rx, -0.5);
  QelMatrix3MakeRotationZ(Rz, -0.6);
  QelMatrixMultiply(Rx, Rz, P, 3, 3, 3);  // row vectors: body rotation first, then world
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(P[i], R[i], 1e-13);
}

// Equal quaternions must give an exact zero. From a to b the turn is 0.01 about z; twice the sine
// of the half angle, 2·sin(0.005), is about 4e-8 less than 0.01, so the tolerance of 1e-6 admits a
// first-order formula.
TEST(QelQuaternionVelocity, ForwardAndBackwardDifferences) {
  const double q0[4] = {0.3, -0.5, 0.1, 0.8};
  double r[3];
  QelQuaternionGetForwardVelocity(r, q0, q0);
  for (double c : r) EXPECT_EQ(0.0, c);
  const double a[4] = {1, 0, 0, 0}, b[4] = {std::cos(0.005), 0, 0, std::sin(0.005)};
  QelQuaternionGetForwardVelocity(r, a, b);
  EXPECT_NEAR(0.0, r[0], 1e-15);
  EXPECT_NEAR(0.0, r[1], 1e-15);
  EXPECT_NEAR(0.01, r[2], 1e-6);  // the rotation vector of the interval, not a rate
  QelQuaternionGetBackwardsVelocity(r, a, b);
  EXPECT_NEAR(0.01, r[2], 1e-6);
  // For q0 = (w, x, y, z) the expected rows are (−x, w, −z, y), (−y, z, w, −x) and (−z, −y, x, w).
  // Each is perpendicular to q0, so E·q0 = 0 and a change along q0 itself adds no rotation.
  double E[12];
  QelQuaternionGetEMatrix(E, q0);
  const double expectedE[12] = {0.5, 0.3, -0.8, 0.1, -0.1, 0.8, 0.3, 0.5, -0.8, -0.1, -0.5, 0.3};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(expectedE[i], E[i]) << "entry " << i;
}

// q1 is a turn of 1.2 about x, and halfway the half angle is 0.3. Its dot product with q0 is
// cos(0.6) ≈ 0.825, far enough from 1 to take the arc formula instead of the linear blend tested
// last.
TEST(QelQuaternionSlerp, EndsShortArcAndLinearBlend) {
  const double q0[4] = {1, 0, 0, 0};
  const double q1[4] = {std::cos(0.6), std::sin(0.6), 0, 0};
  double out[4];
  QelQuaternionSlerp(out, q0, q1, 0.0);
  expectQuat(q0, out, 1e-15);
  QelQuaternionSlerp(out, q0, q1, 1.0);
  expectQuat(q1, out, 1e-15);
  QelQuaternionSlerp(out, q0, q1, 0.5);
  const double mid[4] = {std::cos(0.3), std::sin(0.3), 0, 0};
  expectQuat(mid, out, 1e-15);
  const double neg[4] = {-q1[0], -q1[1], 0, 0};
  QelQuaternionSlerp(out, q0, neg, 1.0);  // q0·q1 < 0: the shorter arc ends at −q1
  expectQuat(q1, out, 1e-15);
  const double close[4] = {0.96, 0.28, 0, 0};  // 1 − d = 0.04: linear blend
  QelQuaternionSlerp(out, q0, close, 0.25);
  // The blend is (0.99, 0.07, 0, 0), with length about 0.992: on this path the result is not
  // rescaled, so a caller that needs a unit quaternion must normalise it. The arc formula would
  // give about 0.9975 as the first component, well outside the tolerance.
  const double lin[4] = {0.75 + 0.25 * 0.96, 0.25 * 0.28, 0, 0};
  expectQuat(lin, out, 1e-15);
}

// Between opposite vectors the cross product vanishes and any perpendicular axis would do, so the
// last two cases fix the choice: x to −x turns about y, z to −z about −y. Equal vectors give the
// identity.
TEST(QelQuaternionForRotation, KnownDirections) {
  struct Case {
    double a[3], b[3], q[4];
  };
  const double h = std::sqrt(0.5);
  const Case cases[] = {
      {{1, 0, 0}, {0, 1, 0}, {h, 0, 0, h}},
      {{1, 0, 0}, {1, 0, 0}, {1, 0, 0, 0}},
      {{1, 0, 0}, {-1, 0, 0}, {0, 0, 1, 0}},
      {{0, 0, 1}, {0, 0, -1}, {0, -1, 0, 0}},
  };
  for (const Case& c : cases) {
    double q[4];
    QelQuaternionForRotation(q, c.a, c.b);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(c.q[k], q[k]) << "component " << k;
  }
  // The first case exactly, as checked from outside: (√0.5, 0, 0, √0.5).
  double q[4];
  const double x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
  QelQuaternionForRotation(q, x, y);
  EXPECT_EQ(std::sqrt(0.5), q[0]);
  EXPECT_EQ(std::sqrt(0.5), q[3]);
}

TEST(QelQuaternionForRotation, TurnsAOntoB) {
  std::mt19937 rng(11);
  std::normal_distribution<double> g;
  for (int n = 0; n < 100; ++n) {
    double a[3] = {g(rng), g(rng), g(rng)}, b[3] = {g(rng), g(rng), g(rng)};
    const double la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    const double lb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
    // A rotation keeps lengths, so a can land on b only when both are equally long; scaling both
    // to 1 ensures it.
    for (int k = 0; k < 3; ++k) a[k] /= la, b[k] /= lb;
    double q[4], R[9];
    QelQuaternionForRotation(q, a, b);
    QelQuaternionToRotation(R, 3, q);
    // Row vector times matrix: component k of the turned a takes column k of R, weighted by a.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(b[k], a[0] * R[k] + a[1] * R[3 + k] + a[2] * R[6 + k], 1e-12);
  }
}

// Without a quaternion the rotation has to come from the matrix itself. The translation moves by
// v·h: 1 + 0.1 = 1.1, 2 − 0.2 = 1.8 and 3 + 0.05 = 3.05.
TEST(QelTransformUpdate, NullQuaternionAndZeroSpinOnlyTranslates) {
  double in[16], out[16];
  makeTM(in, 0.4, -0.3, 1.0, 1, 2, 3);
  const double v[3] = {1, -2, 0.5}, w[3] = {0, 0, 0};
  QelMatrix4TMUpdateFromVelocities(out, v, w, in, nullptr, 0.1);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(in[4 * i + j], out[4 * i + j], 1e-15);
  EXPECT_NEAR(1.1, out[12], 1e-15);
  EXPECT_NEAR(1.8, out[13], 1e-15);
  EXPECT_NEAR(3.05, out[14], 1e-15);
  // In place is allowed for this one.
  QelMatrix4TMUpdateFromVelocities(in, v, w, in, nullptr, 0.1);
  // Column 3 of out was never set, so entries with i % 4 = 3 are skipped.
  for (int i = 0; i < 15; ++i)
    if (i % 4 != 3) {
      EXPECT_NEAR(out[i], in[i], 1e-15);
    }
}

TEST(QelTransformUpdate, NonUnitQuaternionGivesSameTransform) {
  double in[16], q[4], a[16], b[16];
  makeTM(in, 0.4, -0.3, 1.0, 1, 2, 3);
  QelQuaternionFromTM(q, in);
  // q3 has squared length 9 but stands for the same rotation as q, so its scale must drop out of
  // the update.
  const double q3[4] = {3 * q[0], 3 * q[1], 3 * q[2], 3 * q[3]};
  const double v[3] = {0.1, 0.2, 0.3}, w[3] = {1.0, -0.5, 2.0};
  QelMatrix4TMUpdateFromVelocities(a, v, w, in, q, 0.05);
  QelMatrix4TMUpdateFromVelocities(b, v, w, in, q3, 0.05);
  for (int i = 0; i < 15; ++i)
    if (i % 4 != 3) {  // column 3 is not written
      EXPECT_NEAR(a[i], b[i], 1e-14) << "entry " << i;
    }
}

// The velocity belongs to the centre of mass, not to the origin of the frame. As the body turns,
// the origin must shift so that −com·R + t moves by exactly h·v.
TEST(QelTransformUpdate, AroundCOMMovesTheCentreOfMassByVelocity) {
  double in[16], q[4], out[16];
  makeTM(in, 0.2, 0.7, -1.3, 0.5, -1, 2);
  QelQuaternionFromTM(q, in);
  const double com[3] = {0.3, -0.2, 0.9};  // centre of mass at −com in local axes
  const double v[3] = {1, 2, 3}, w[3] = {0.5, -4, 2}, acc[3] = {0, 0, -9.81};
  const double h = 0.01;
  auto comWorld = [&](const double* T, double* p) {
    for (int k = 0; k < 3; ++k) p[k] = -com[0] * T[k] - com[1] * T[4 + k] - com[2] * T[8 + k] + T[12 + k];
  };
  double before[3], after[3];
  comWorld(in, before);
  QelMatrix4TMUpdateFromVelocitiesAroundCOM(out, v, w, in, q, com, h);
  comWorld(out, after);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(before[k] + h * v[k], after[k], 1e-14);
  QelMatrix4TMUpdateFromVelocitiesAndLinearAccelAroundCOM(out, v, acc, w, in, q, com, h);
  comWorld(out, after);
  // The acceleration adds ½h²·a to the step: in z that is 0.5·1e-4·(−9.81) = −0.0004905 on top of
  // 0.03.
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(before[k] + h * v[k] + 0.5 * h * h * acc[k], after[k], 1e-14);
  // The rotation is the plain update's.
  double plain[16];
  QelMatrix4TMUpdateFromVelocities(plain, v, w, in, q, h);
  // Exact equality holds although out comes from the call with acceleration: the centre of mass
  // and the linear acceleration affect the translation alone.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(plain[4 * i + j], out[4 * i + j]);
}

// The turn in this step is 3·1e-4 = 3e-4, below the eps of 1e-3, so the rotation is copied bit for
// bit. The translation still gets v·h + ½h²·a, which is 1e-4 in x and 0.5·1e-8·2 = 1e-8 in y.
TEST(QelTransformUpdate, AccelerBelowEpsCopiesAndTranslates) {
  double in[16], out[16];
  makeTM(in, 0.2, 0.7, -1.3, 0.5, -1, 2);
  in[3] = 0.25;  // copied as it is on this path
  const double v[3] = {1, 0, 0}, a[3] = {0, 2, 0}, w[3] = {3, 0, 0}, alpha[3] = {0, 0, 0};
  QelMatrix4TMUpdateFromVelocitiesAndAcceler(out, v, a, w, alpha, in, 1e-3, 1e-4);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(in[i], out[i]);
  EXPECT_NEAR(0.5 + 1e-4, out[12], 1e-15);
  EXPECT_NEAR(-1 + 1e-8, out[13], 1e-15);
  EXPECT_EQ(2.0, out[14]);
}

TEST(QelTransformUpdate, AccelerTurnsAboutTheLocalAxis) {
  // w parallel to alpha: P is the turn by (|w| + h|alpha|)·h about u, applied on the left.
  double in[16], out[16];
  makeTM(in, 0.2, 0.7, -1.3, 0, 0, 0);
  const double v[3] = {0, 0, 0}, a[3] = {0, 0, 0}, w[3] = {0, 0, 2}, alpha[3] = {0, 0, 10};
  const double h = 0.1;
  QelMatrix4TMUpdateFromVelocitiesAndAcceler(out, v, a, w, alpha, in, 1e-9, h);
  // The spin at the end of the step is used for the whole step: (2 + 1)·0.1 = 0.3, where the
  // average spin would give 0.25.
  const double phi = (2 + h * 10) * h;
  double P[9], R[9], expected[9];
  QelMatrix3MakeRotationZ(P, -phi);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) R[3 * i + j] = in[4 * i + j];
  // With row vectors the left factor acts first, so the turn is about the body's own axis, unlike
  // QelQuaternionFiniteRotation, which turns about the world axis.
  QelMatrixMultiply(P, R, expected, 3, 3, 3);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(expected[3 * i + j], out[4 * i + j], 1e-14);
  // When the rotation is computed, column 3 is written as well; the copying path passes the
  // input's column 3 through.
  EXPECT_EQ(1.0, out[15]);
  EXPECT_EQ(0.0, out[3]);
}
