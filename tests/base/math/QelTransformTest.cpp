// Vectors, 3x3 matrices, Euler angles and rigid transforms of the low layer.
#include "QelMath.h"

#include <ZyFoundation/ZyNumeric.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

const double kPi = 3.14159265358979323846;

void expectNear9(const double* expected, const double* got, double tol) {
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(expected[i], got[i], tol) << "entry " << i;
}

// A transform with rotation from Euler angles and the given translation.
void makeTM(double* T, double e1, double e2, double e3, double tx, double ty, double tz) {
  // The Euler setter leaves column 3 and the translation alone, so the array is cleared first and
  // the remaining entries are set afterwards.
  for (int i = 0; i < 16; ++i) T[i] = 0.0;
  QelMatrix4TMSetRotationFromEulerAngles(T, e1, e2, e3);
  T[12] = tx, T[13] = ty, T[14] = tz, T[15] = 1.0;
}

// p·R + t with the row-vector convention.
void applyTM(const double* T, const double* p, double* out) {
  // Each component reads the whole of p, so out must not be the same array as p.
  for (int k = 0; k < 3; ++k) out[k] = p[0] * T[k] + p[1] * T[4 + k] + p[2] * T[8 + k] + T[12 + k];
}

}  // namespace

// The arguments are two edges from one corner, not corner points. Here l1·l2 − d² = 9·16 − 0 =
// 144, and half its root is 6.
TEST(QelVector3, AreaOfRightTriangleIsHalfTheProductOfItsLegs) {
  const double e1[3] = {3, 0, 0}, e2[3] = {0, 4, 0};
  EXPECT_DOUBLE_EQ(6.0, QelVector3AreaOfTriangle(e1, e2));
}

TEST(QelVector3, DegenerateTriangleGivesZeroNotNaN) {
  // Parallel edges whose Lagrange radicand rounds to a tiny negative number.
  const double e1[3] = {0.1, 0.2, 0.3};
  const double e2[3] = {0.1 * 0.7, 0.2 * 0.7, 0.3 * 0.7};
  const double l1 = e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2];
  const double l2 = e2[0] * e2[0] + e2[1] * e2[1] + e2[2] * e2[2];
  const double d = e1[0] * e2[0] + e1[1] * e2[1] + e1[2] * e2[2];
  // The sign of this rounding error depends on how the products are evaluated, so the premise is
  // asserted before the result is tested. A plain square root of the negative radicand would give
  // NaN.
  ASSERT_LT(l1 * l2 - d * d, 0.0) << "the case must exercise a negative radicand";
  EXPECT_EQ(0.0, QelVector3AreaOfTriangle(e1, e2));
}

TEST(QelVector3, SwapExchangesContents) {
  double a[3] = {1, 2, 3}, b[3] = {4, 5, 6};
  QelVector3Swap(a, b);
  EXPECT_EQ(4, a[0]);
  EXPECT_EQ(6, a[2]);
  EXPECT_EQ(1, b[0]);
  EXPECT_EQ(3, b[2]);
}

TEST(QelMatrix3, TraceAndColumnSwap) {
  double M[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(15.0, QelMatrix3Trace(M));
  QelMatrix3SwapColumns(M, 0, 2);
  const double expected[9] = {3, 2, 1, 6, 5, 4, 9, 8, 7};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(expected[i], M[i]);
  QelMatrix3SwapColumns(M, 0, 3);  // out of range: no effect, no write past the matrix
  for (int i = 0; i < 9; ++i) EXPECT_EQ(expected[i], M[i]);
}

// This fixes the sign of the sine in row 0: M[2] = −sin of the angle. It is also why a positive
// second Euler angle goes with a negative M02 in the tests below.
TEST(QelMatrix3, RotationYMapsXAxisToMinusZ) {
  double M[9];
  QelMatrix3MakeRotationY(M, kPi / 2);
  // (1, 0, 0)·M is row 0.
  EXPECT_NEAR(0.0, M[0], 1e-15);
  EXPECT_NEAR(0.0, M[1], 1e-15);
  EXPECT_NEAR(-1.0, M[2], 1e-15);
}

// With row vectors the product Rx·Ry·Rz turns about x first, then y, then z. Any other order would
// give a different matrix for these angles.
TEST(QelMatrix3, EulerMatrixIsProductOfTheThreeMakers) {
  double Rx[9], Ry[9], Rz[9], Rxy[9], P[9], E[9];
  QelMatrix3MakeRotationX(Rx, 0.3);
  QelMatrix3MakeRotationY(Ry, -0.4);
  QelMatrix3MakeRotationZ(Rz, 1.2);
  QelMatrixMultiply(Rx, Ry, Rxy, 3, 3, 3);
  QelMatrixMultiply(Rxy, Rz, P, 3, 3, 3);
  QelMatrix3FromEulerAngles(E, 0.3, -0.4, 1.2);
  expectNear9(P, E, 1e-15);
  EXPECT_EQ(1, QelMatrix3IsValidOrientationMatrix(E, 1e-12));
}

// Away from the poles the angles come back unchanged. At e2 = π/2 just the difference e3 − e1 =
// 1.2 − 0.3 = 0.9 is left in the matrix, at −π/2 the sum 1.5; the reader then reports e1 as 0 and
// puts the whole turn into e3.
TEST(QelMatrix3, EulerAnglesRoundTrip) {
  struct Case {
    double in[3], out[3];
  };
  const Case cases[] = {
      {{0.3, -0.4, 1.2}, {0.3, -0.4, 1.2}},
      {{-2.5, 1.0, 3.0}, {-2.5, 1.0, 3.0}},
      {{0.3, kPi / 2, 1.2}, {0.0, kPi / 2, 0.9}},    // gimbal lock: e1 folded into e3
      {{0.3, -kPi / 2, 1.2}, {0.0, -kPi / 2, 1.5}},  // the other pole: e3 + e1
  };
  for (const Case& c : cases) {
    double M[9], T[16], out[3], outT[3];
    QelMatrix3FromEulerAngles(M, c.in[0], c.in[1], c.in[2]);
    QelMatrix3GetEulerAngles(M, out);
    makeTM(T, c.in[0], c.in[1], c.in[2], 5, 6, 7);
    QelMatrix4TMGetEulerAngles(T, outT);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(c.out[k], out[k], 1e-12) << "angle " << k << " of (" << c.in[0] << ", " << c.in[1] << ", " << c.in[2] << ")";
      // The 4x4 reader must agree bit for bit with the 3x3 one, whatever the translation.
      EXPECT_EQ(out[k], outT[k]);
    }
  }
}

// An arcsine of a value even one rounding step outside ±1 is NaN, so the reader has to limit M02
// first. The expected angle has the opposite sign to M02.
TEST(QelMatrix3, EulerAnglesStayFiniteWhenRoundingPushesM02PastOne) {
  // 1 + 1e-16 rounds to 1 in double; the nearest doubles beyond ±1 are the real test.
  for (double m02 : {std::nextafter(1.0, 2.0), -std::nextafter(1.0, 2.0)}) {
    const double M[9] = {0, 0, m02, 0, 1, 0, -m02, 0, 0};
    double out[3];
    QelMatrix3GetEulerAngles(M, out);
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(std::isfinite(out[k])) << "angle " << k << " for M02 = " << m02;
    EXPECT_NEAR(m02 > 0 ? -kPi / 2 : kPi / 2, out[1], 1e-15);
  }
}

TEST(QelEqualityTest, IdentityTestUsesRelativeAndAbsoluteBranches) {
  double M[9] = {1 + 1e-15, 0, 0, 0, 1, 0, 0, 0, 1};
  EXPECT_EQ(1, QelMatrix3IsIdentity(M, 1e-14));
  M[0] = 1, M[1] = 1e-13;  // an off-diagonal reference of 0 is compared absolutely
  EXPECT_EQ(0, QelMatrix3IsIdentity(M, 1e-14));
  // Comparisons with NaN are false, so a test that merely looks for a difference above the
  // tolerance would accept it; the identity test must reject it.
  M[1] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(0, QelMatrix3IsIdentity(M, 1e-14));
  // Relative comparison: 0.5 against 1000 and 1000.5 is within 0.001; against 1 it is not.
  EXPECT_TRUE(Zy::ZY_ARE_EQUAL(1000.0, 1000.5, 0.001));
  EXPECT_FALSE(Zy::ZY_ARE_EQUAL(1.0, 1.5, 0.001));
  // The reference for a diagonal entry is 1, so 1000.5 fails here even though it passed against
  // 1000 above. 1.0005 is off by 0.0005 and passes, while 1.5 is off by 0.5.
  double D[16] = {1000.5, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  EXPECT_EQ(0, QelMatrix4IsIdentity(D, 0.001));
  D[0] = 1.0005;
  EXPECT_EQ(1, QelMatrix4IsIdentity(D, 0.001));
  D[0] = 1.5;
  EXPECT_EQ(0, QelMatrix4IsIdentity(D, 0.001));
}

// The reflection has perpendicular unit rows, so its determinant of −1 is what gives it away.
TEST(QelMatrix3, OrientationTestRejectsReflectionAndScaling) {
  const double reflection[9] = {1, 0, 0, 0, 1, 0, 0, 0, -1};
  EXPECT_EQ(0, QelMatrix3IsValidOrientationMatrix(reflection, 1e-12));
  double R[9];
  QelMatrix3FromEulerAngles(R, 0.1, 0.2, 0.3);
  EXPECT_EQ(1, QelMatrix3IsValidOrientationMatrix(R, 0.01));
  // Scaling by 1.01 brings the squared row lengths to 1.0201 and the determinant to about 1.0303,
  // both off by more than the tolerance of 0.01.
  for (double& r : R) r *= 1.01;
  EXPECT_EQ(0, QelMatrix3IsValidOrientationMatrix(R, 0.01));
}

TEST(QelTransform, IsTMChecksColumnThreeAndRotation) {
  double T[16];
  makeTM(T, 0.1, 0.2, 0.3, 1, 2, 3);
  EXPECT_EQ(1, QelMatrix4IsTM(T, 1e-12));
  T[7] = 0.5;
  EXPECT_EQ(0, QelMatrix4IsTM(T, 1e-12));
  // T[7] is restored first so that T[15] is the sole reason for the second rejection.
  T[7] = 0.0, T[15] = 2.0;
  EXPECT_EQ(0, QelMatrix4IsTM(T, 1e-12));
}

TEST(QelTransform, InvertTwiceRestoresAndCompoundWithInverseIsIdentity) {
  double T[16], Ti[16], out[16];
  makeTM(T, 0.7, -0.2, 2.1, 1.5, -3.0, 0.25);
  // The inverse works in place, so a copy is inverted and T stays available for the comparison.
  for (int i = 0; i < 16; ++i) Ti[i] = T[i];
  QelMatrix4TMInvert(Ti);
  QelMatrix4TMCompound(out, T, Ti);
  EXPECT_EQ(1, QelMatrix4IsIdentity(out, 1e-14));
  QelMatrix4TMInvert(Ti);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(T[i], Ti[i], 1e-15) << "entry " << i;
}

TEST(QelTransform, InvertAndEulerSetterLeaveWhatTheyDoNotOwn) {
  // Column 3 belongs to the caller for the in-place inverse; the Euler setter writes only the
  // rotation, keeping translation and column 3.
  double T[16];
  makeTM(T, 0.7, -0.2, 2.1, 1.5, -3.0, 0.25);
  T[3] = 0.125, T[7] = -0.5, T[11] = 2.0, T[15] = 3.0;
  QelMatrix4TMInvert(T);
  EXPECT_EQ(0.125, T[3]);
  EXPECT_EQ(-0.5, T[7]);
  EXPECT_EQ(2.0, T[11]);
  EXPECT_EQ(3.0, T[15]);
  // The translation is taken after the inversion, which has changed it; the Euler setter must then
  // keep these values exactly.
  const double t[3] = {T[12], T[13], T[14]};
  QelMatrix4TMSetRotationFromEulerAngles(T, -1.0, 0.5, 0.2);
  double R[9];
  QelMatrix3FromEulerAngles(R, -1.0, 0.5, 0.2);
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(R[3 * i + k], T[4 * i + k]);
  EXPECT_EQ(0.125, T[3]);
  EXPECT_EQ(-0.5, T[7]);
  EXPECT_EQ(2.0, T[11]);
  EXPECT_EQ(3.0, T[15]);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(t[k], T[12 + k]);
}

TEST(QelTransform, CompoundAppliesFirstTransformFirst) {
  // Child in B, then B in the world: p·(A·B) = (p·A)·B.
  double A[16], B[16], AB[16];
  makeTM(A, 0.3, 0.1, -0.5, 1, 0, 0);
  makeTM(B, -1.0, 0.4, 0.2, 0, 2, -1);
  QelMatrix4TMCompound(AB, A, B);
  const double p[3] = {0.3, -0.7, 2.0};
  double pa[3], pab[3], direct[3];
  applyTM(A, p, pa);
  applyTM(B, pa, pab);
  applyTM(AB, p, direct);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(pab[k], direct[k], 1e-14);
  // AB was never initialised, so these values show that the compound writes column 3 itself.
  EXPECT_EQ(0.0, AB[3]);
  EXPECT_EQ(0.0, AB[7]);
  EXPECT_EQ(0.0, AB[11]);
  EXPECT_EQ(1.0, AB[15]);

  double R[16] = {};
  R[12] = 99;  // translation is not written by the rotation-only compound
  QelMatrix4TMCompoundRotation(R, A, B);
  // Both compounds must give identical bits for the first three rows, column 3 included. R[15]
  // started at 0, so the 1 found below was written by the call.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(AB[i], R[i]);
  EXPECT_EQ(99.0, R[12]);
  EXPECT_EQ(1.0, R[15]);
}

// rel is a followed by the inverse of b, that is a expressed in b's frame, so compounding it with
// b must lead back to a.
TEST(QelTransform, CompoundInverseSecondThenCompoundReproducesFirst) {
  double a[16], b[16], rel[16], x[16];
  makeTM(a, 0.9, -0.3, 0.4, 3, -2, 1);
  makeTM(b, -0.2, 1.1, -2.0, -1, 4, 0.5);
  for (int i = 0; i < 16; ++i) rel[i] = -7.0;  // column 3 is not written
  QelMatrix4TMCompoundInverseSecond(rel, a, b);
  EXPECT_EQ(-7.0, rel[3]);
  EXPECT_EQ(-7.0, rel[15]);
  // The call left column 3 at −7, so it is filled in here to make rel a complete transform before
  // it is compounded.
  rel[3] = rel[7] = rel[11] = 0.0, rel[15] = 1.0;
  QelMatrix4TMCompound(x, rel, b);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(a[i], x[i], 1e-14) << "entry " << i;

  double rr[16] = {};
  rr[12] = 5;
  QelMatrix4TMCompoundRotationInverseSecond(rr, a, b);
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(rel[4 * i + k], rr[4 * i + k]);
  EXPECT_EQ(5.0, rr[12]);
  // Unlike the full version, the rotation-only one does set entry 15, while the translation mark
  // of 5 survives.
  EXPECT_EQ(1.0, rr[15]);
}

TEST(QelTransform, RandomCompoundsAreRigid) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-3, 3);
  for (int n = 0; n < 50; ++n) {
    double a[16], b[16], ab[16];
    // C++ leaves the order in which these arguments are evaluated open, so compilers may build
    // different transforms from the same seed. Rigidity must hold for any of them.
    makeTM(a, u(rng), u(rng), u(rng), u(rng), u(rng), u(rng));
    makeTM(b, u(rng), u(rng), u(rng), u(rng), u(rng), u(rng));
    QelMatrix4TMCompound(ab, a, b);
    EXPECT_EQ(1, QelMatrix4IsTM(ab, 1e-12));
  }
}
