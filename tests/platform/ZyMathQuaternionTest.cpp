// Quaternions against rotation matrices (products, inverses, rotating vectors, conversions)
// and the general 4x4 matrix (products, inverses).
#include <ZyMath/Matrix44T.h>
#include <ZyMath/QuaternionT.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using Quat = ZyMath::QuaternionT<double>;
using Vec = ZyMath::Vector3T<double>;
using Mat = ZyMath::Matrix44T<double>;

// Normal draws favour no direction, so after normalising the rotations are spread evenly instead
// of crowding towards the corners of a cube.
Quat randomUnit(std::mt19937& rng) {
  std::normal_distribution<double> n(0.0, 1.0);
  Quat q(n(rng), n(rng), n(rng), n(rng));
  q.normalize();
  return q;
}

Mat rotationOf(const Quat& q) {
  double m[4][4];
  q.toMatrix44(m);
  return Mat(static_cast<const double(*)[4]>(m));
}

void expectNear(const Mat& expected, const Mat& got, double tol) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(expected[i], got[i], tol) << "element " << i;
}

void expectSameRotation(const Quat& expected, const Quat& got, double tol) {
  // For unit quaternions the dot product is the cosine of half the angle between the rotations, so
  // it is blunt near 1: an angle error t lowers it by about t*t/8, and a tolerance of 1e-15 still
  // admits an error near 9e-8 radians.
  EXPECT_NEAR(1.0, std::fabs(expected.dot(got)), tol) << "q and -q are the same rotation";
}

TEST(ZyMathQuaternion, DefaultIsIdentityScalarFirst) {
  const Quat q;
  EXPECT_EQ(1.0, q[0]);
  EXPECT_EQ(1.0, q.w());
  EXPECT_EQ(0.0, q[1]);
  expectNear(Mat(), rotationOf(q), 0.0);
  const Quat r(0.5, 0.1, 0.2, 0.3);
  EXPECT_EQ(0.1, r.x());
  EXPECT_EQ(0.3, r[3]);
}

// (a * b) turns by b first, then by a: in the row convention its matrix is M(b)·M(a).
TEST(ZyMathQuaternion, ProductMatchesTheMatrixProduct) {
  std::mt19937 rng(31);
  for (int trial = 0; trial < 100; ++trial) {
    const Quat a = randomUnit(rng), b = randomUnit(rng);
    expectNear(rotationOf(b) * rotationOf(a), rotationOf(a * b), 1e-14);
    const Vec v(0.3, -2.0, 1.1);
    // The same order checked without matrices: b acts on the vector first, so it is the inner
    // call.
    const Vec twice = a.rotate(b.rotate(v)), once = (a * b).rotate(v);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(twice[i], once[i], 1e-14);
  }
}

TEST(ZyMathQuaternion, InverseUndoesTheRotation) {
  std::mt19937 rng(37);
  for (int trial = 0; trial < 100; ++trial) {
    const Quat a = randomUnit(rng);
    expectNear(rotationOf(a).getTranspose(), rotationOf(a.getInverse()), 1e-15);
    expectNear(rotationOf(a.getConjugate()), rotationOf(a.getInverse()), 1e-15);
    // Here |q|^2 is 9, so the inverse is the conjugate of 3a divided by 9, and the product comes
    // back to 1. Taking the bare conjugate would give 9.
    const Quat scaled = a * 3.0;  // not of unit length: the inverse divides by |q|^2
    const Quat one = scaled * scaled.getInverse();
    EXPECT_NEAR(1.0, one.w(), 1e-15);
    EXPECT_NEAR(0.0, one.getVector().length(), 1e-15);
  }
  EXPECT_EQ(Quat(0, 0, 0, 0), Quat(0, 0, 0, 0).getInverse()) << "no inverse: returned unchanged, no NaN";
}

TEST(ZyMathQuaternion, RotateMatchesTheRowVectorProduct) {
  std::mt19937 rng(41);
  for (int trial = 0; trial < 100; ++trial) {
    const Quat a = randomUnit(rng);
    const Vec v(1.5, 0.25, -3.0);
    const Vec viaMatrix = rotationOf(a).transformVector(v);
    // The scaled copy has |q|^2 = 0.01; a plain q v q* would shrink the vector a hundredfold, so
    // rotate must allow for the length.
    const Vec viaQ = a.rotate(v), viaScaled = (a * 0.1).rotate(v);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(viaMatrix[i], viaQ[i], 1e-14);
      EXPECT_NEAR(viaMatrix[i], viaScaled[i], 1e-14);
    }
  }
}

TEST(ZyMathQuaternion, FromAxisAngleTurnsRightHanded) {
  const Quat quarter = Quat::fromAxisAngle(Vec(0, 0, 2), M_PI / 2);  // axis length does not matter
  const Vec y = quarter.rotate(Vec(1, 0, 0));
  EXPECT_NEAR(0.0, y.x(), 1e-15);
  EXPECT_NEAR(1.0, y.y(), 1e-15);
  // The scalar part holds the cosine of half the angle, so a turn of 90 degrees stores cos(45
  // degrees).
  EXPECT_NEAR(std::cos(M_PI / 4), quarter.w(), 1e-15);
  // A zero axis has no direction to turn about, so the angle is dropped and the identity comes
  // back.
  EXPECT_EQ(Quat(), Quat::fromAxisAngle(Vec(), 1.0));
  const Quat half = Quat::fromAxisAngle(Vec(1, 0, 0), M_PI);
  const Vec flipped = half.rotate(Vec(0, 1, 0));
  EXPECT_NEAR(-1.0, flipped.y(), 1e-15);
}

// Every branch of the conversion: small turns (positive trace) and half turns about each axis.
TEST(ZyMathQuaternion, MatrixConversionsRoundTrip) {
  std::mt19937 rng(43);
  // At a half turn w is 0 and the trace of the 3x3 part is -1, so the conversion cannot divide by
  // w and must start from the largest diagonal element. The (1, 1, 0) case at 3.1 radians is close
  // to that, with x and y tied for largest.
  std::vector<Quat> cases = {Quat(), Quat::fromAxisAngle(Vec(1, 0, 0), M_PI), Quat::fromAxisAngle(Vec(0, 1, 0), M_PI),
                             Quat::fromAxisAngle(Vec(0, 0, 1), M_PI), Quat::fromAxisAngle(Vec(1, 1, 0), 3.1)};
  for (int i = 0; i < 100; ++i) cases.push_back(randomUnit(rng));
  for (const Quat& q : cases) {
    double m44[4][4], r33[3][3];
    q.toMatrix44(m44);
    q.toMatrix33(r33);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_EQ(m44[i][j], r33[i][j]);
    EXPECT_EQ(1.0, m44[3][3]);
    // The sign of q is lost in the matrix, so the result is compared as a rotation and not
    // component by component.
    expectSameRotation(q, Quat::fromMatrix44(m44), 1e-15);
    expectSameRotation(q, Quat::fromMatrix33(r33), 1e-15);
    EXPECT_NEAR(1.0, Quat::fromMatrix33(r33).length(), 1e-15);
  }
}

TEST(ZyMathMatrix44, GeneralInverseAndRigidInverse) {
  std::mt19937 rng(47);
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  for (int trial = 0; trial < 50; ++trial) {
    Mat m;
    for (int i = 0; i < 16; ++i) m[i] = u(rng);
    Mat inv;
    ASSERT_TRUE(m.getInverse(inv));
    Mat back;
    ASSERT_TRUE(inv.getInverse(back));
    // Looser than elsewhere because a random matrix can be close to singular, which magnifies
    // rounding; inverting twice magnifies it again.
    expectNear(Mat(), m * inv, 1e-9);
    expectNear(m, back, 1e-8);

    Mat rigid = rotationOf(randomUnit(rng));
    // Row 3 holds the translation in the row-vector convention; with a pure rotation above it the
    // matrix stays rigid, which getRigidInverse needs.
    rigid(3, 0) = u(rng);
    rigid(3, 1) = u(rng);
    rigid(3, 2) = u(rng);
    ASSERT_TRUE(rigid.getInverse(inv));
    expectNear(inv, rigid.getRigidInverse(), 1e-14);
  }
  Mat singular;
  singular(2, 2) = 0.0;
  Mat untouched;
  // A marker in the output shows that a failed inverse leaves the caller's matrix as it was.
  untouched[1] = 42;
  EXPECT_FALSE(singular.getInverse(untouched));
  EXPECT_EQ(42.0, untouched[1]);
}

TEST(ZyMathMatrix44, RowVectorConvention) {
  Mat move;  // translate by (1, 2, 3)
  move(3, 0) = 1;
  move(3, 1) = 2;
  move(3, 2) = 3;
  const Mat turn = rotationOf(Quat::fromAxisAngle(Vec(0, 0, 1), M_PI / 2));
  // Move first, then turn: (1, 0, 0) -> (2, 2, 3) -> (-2, 2, 3).
  const Vec p = (move * turn).transformPoint(Vec(1, 0, 0));
  EXPECT_NEAR(-2.0, p.x(), 1e-15);
  EXPECT_NEAR(2.0, p.y(), 1e-15);
  EXPECT_NEAR(3.0, p.z(), 1e-15);
  // A direction ignores the translation: a zero vector stays zero, where transformPoint would give
  // (1, 2, 3).
  EXPECT_EQ(Vec(0, 0, 0), move.transformVector(Vec()));
  const ZyMath::Matrix44T<float> f(move);
  // Elements are numbered row by row, so 14 is row 3, column 2: the z translation, here after
  // conversion to float.
  EXPECT_EQ(3.0f, f[14]);
}

}  // namespace
