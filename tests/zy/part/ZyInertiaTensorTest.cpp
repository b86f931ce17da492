/*
 * Checks an inertia tensor class: construction, validation, repair, rotation and principal
 * decomposition, largely against values worked by hand. The tests share one convention: the rows
 * of a frame are its axes in the parent, so a tensor equals the product that rebuild() forms
 * without help from the class. Decompositions are judged by rebuilding the tensor from the
 * returned moments and frame, or by comparing the frame with a reference. A tolerance of 0.0 or a
 * memcmp marks a result that must be exact. The last test makes calls that must be refused and
 * reads the state back through small lambdas.
 */
#include <Zy/ZyInertiaTensor>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "support/LogCapture.h"
#include "support/RefusalTable.h"

namespace {

using Zy::ZyInertiaTensor;
using Zy::ZyTransform;
using Vector3 = ZyMath::Vector3T<double>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

ZyInertiaTensor diag(double a, double b, double c) { return ZyInertiaTensor(a, b, c, 0, 0, 0); }

// With tol 0.0 the values must be equal, but −0.0 still passes for 0.0, which a memcmp would not
// allow. That matters for quarter turns, where a product such as −1·0 can give a negative zero.
void expectTensorNear(const ZyInertiaTensor& t, const double E[3][3], double tol) {
  double I[3][3];
  t.get(I);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(I[i][j], E[i][j], tol) << "(" << i << ", " << j << ")";
}

// frameᵀ·diag(moments)·frame.
void rebuild(const Vector3& m, const ZyTransform& frame, double out[3][3]) {
  // Axis k adds m[k]·rowᵀ·row, so neither the sign of an axis nor the order of the moment and axis
  // pairs changes the result. This lets a decomposition be checked without knowing which order it
  // chose.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      out[i][j] = 0.0;
      for (int k = 0; k < 3; ++k) out[i][j] += frame(k, i) * m[k] * frame(k, j);
    }
}

ZyTransform rotationOf(const double Q[3][3]) {
  ZyTransform T;
  T.setRotation(Q);
  return T;
}

// 90° about z, exactly: x → y, y → −x.
const double kQuarterTurnZ[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};

TEST(ZyInertiaTensorConstruction, SixValuesTakeDiagonalThenYzXzXy) {
  // The last three arguments are yz, xz and xy: 1 lands in I[1][2], 2 in I[0][2] and 3 in I[0][1],
  // each mirrored below the diagonal.
  const ZyInertiaTensor t(4, 5, 6, 1, 2, 3);
  const double expected[3][3] = {{4, 3, 2}, {3, 5, 1}, {2, 1, 6}};
  double I[3][3];
  t.get(I);
  EXPECT_EQ(std::memcmp(I, expected, sizeof(I)), 0);
  EXPECT_EQ(t.getValidationEpsilon(), 0.0);
}

TEST(ZyInertiaTensorConstruction, ValidationEpsilonBelongsToTheObject) {
  EXPECT_EQ(ZyInertiaTensor().getValidationEpsilon(), 2.8e-17);
  const ZyInertiaTensor six(1, 1, 1, 0, 0, 0);
  // The six-value constructor leaves the epsilon at 0.0, as the test above expects, yet the copy
  // has the default: copy construction does not take over the epsilon of its source.
  EXPECT_EQ(ZyInertiaTensor(six).getValidationEpsilon(), 2.8e-17);
  ZyInertiaTensor t;
  // A negative epsilon is finite, so it is not refused but clamped to 0.0. From here on
  // isSymmetric() demands exact equality.
  t.setValidationEpsilon(-1.0);
  EXPECT_EQ(t.getValidationEpsilon(), 0.0);
  // An asymmetry of 0.05 is tolerated once the epsilon allows it; assignment keeps the epsilon.
  const double skew[3][3] = {{1, 0.55, 0}, {0.5, 1, 0}, {0, 0, 1}};
  t = skew;
  EXPECT_FALSE(t.isSymmetric());
  t.setValidationEpsilon(0.1);
  t = ZyInertiaTensor(skew);
  EXPECT_EQ(t.getValidationEpsilon(), 0.1);
  EXPECT_TRUE(t.isSymmetric());
}

TEST(ZyInertiaTensorConstruction, MomentsInAFrameAreRotatedIntoTheParent) {
  // Frame rows are the axes: the moment 1 lies along world y, 2 along −x.
  const ZyInertiaTensor fromR(Vector3(1, 2, 3), kQuarterTurnZ);
  const ZyInertiaTensor fromT(Vector3(1, 2, 3), rotationOf(kQuarterTurnZ));
  // Moment 1 on y gives I[1][1] = 1, and moment 2 on −x gives I[0][0] = 2, because the sign of an
  // axis cancels in the product.
  const double expected[3][3] = {{2, 0, 0}, {0, 1, 0}, {0, 0, 3}};
  expectTensorNear(fromR, expected, 0.0);
  expectTensorNear(fromT, expected, 0.0);
}

TEST(ZyInertiaTensorValidation, SymmetricPositiveAndPhysicalTests) {
  // Physical means that no moment exceeds the sum of the other two: 10 > 1 + 1 fails, while the
  // rod passes with 1 = 1 + 0. The zero tensor meets that inequality too but is still expected to
  // be not physical.
  const struct {
    const char* name;
    double I[3][3];
    bool symmetric, positive, physical;
  } cases[] = {
      {"physical box", {{1, 0, 0}, {0, 2, 0}, {0, 0, 2}}, true, true, true},
      {"one moment too large", {{10, 0, 0}, {0, 1, 0}, {0, 0, 1}}, true, true, false},
      {"thin rod: on the physical boundary, singular", {{1, 0, 0}, {0, 1, 0}, {0, 0, 0}}, true, false, true},
      {"negative moment", {{-1, 0, 0}, {0, 2, 0}, {0, 0, 2}}, true, false, false},
      {"zero", {}, true, false, false},
      {"asymmetric", {{1, 0.5, 0}, {0.4, 1, 0}, {0, 0, 1}}, false, true, true},
      // Moments 3, 1 and 2: on the physical boundary although off-diagonal.
      {"turned", {{2, 1, 0}, {1, 2, 0}, {0, 0, 2}}, true, true, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const ZyInertiaTensor t(k.I);
    EXPECT_EQ(t.isSymmetric(), k.symmetric);
    EXPECT_EQ(t.isPositiveDefinite(), k.positive);
    EXPECT_EQ(t.isPhysical(), k.physical);
    // Positive definiteness is no part of validity: the singular rod is valid, while the
    // asymmetric tensor fails on symmetry alone.
    EXPECT_EQ(t.isValid(), k.symmetric && k.physical);
  }
}

TEST(ZyInertiaTensorRepair, MakePhysicalRaisesTheOthersToTheLargestMoment) {
  // For (6, 1, 1) the excess 6 − 1 − 1 = 4 is added to each moment, giving (10, 5, 5), and the
  // factor 6/10 brings the largest back to 6: (6, 3, 3). The result sits on the boundary, 6 = 3 +
  // 3.
  const struct {
    const char* name;
    double in[3];
    bool unchanged;
    double out[3];
  } cases[] = {
      {"diag(6, 1, 1): shift 4, scaled by 3/5", {6, 1, 1}, false, {6, 3, 3}},
      {"diag(10, 1, 1): shift 8, scaled by 10/18", {10, 1, 1}, false, {10, 5, 5}},
      {"diag(1, 2, 2) is physical", {1, 2, 2}, true, {1, 2, 2}},
      {"zero tensor is left alone", {0, 0, 0}, true, {0, 0, 0}},
  };
  // The same in turned axes: the repair acts on the principal moments, not the diagonal.
  const ZyTransform turn(ZyTransform::Quaternion::fromAxisAngle(Vector3(1, -2, 3), 0.9), Vector3());
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    ZyInertiaTensor t = diag(k.in[0], k.in[1], k.in[2]);
    // True means that nothing was changed. The zero tensor returns true as well, although
    // isPhysical() is false for it, so this result cannot replace a call to isPhysical().
    EXPECT_EQ(t.makePhysical(), k.unchanged);
    const double expected[3][3] = {{k.out[0], 0, 0}, {0, k.out[1], 0}, {0, 0, k.out[2]}};
    expectTensorNear(t, expected, 1e-12);
    EXPECT_FALSE(std::isnan(t.getValidationEpsilon()));

    ZyInertiaTensor turned(Vector3(k.in), turn);
    EXPECT_EQ(turned.makeValid(), k.unchanged);
    double turnedOut[3][3];
    // The expected tensor uses the repaired moments in the same axes, so a repair that also moved
    // the principal axes would fail here.
    ZyInertiaTensor(Vector3(k.out), turn).get(turnedOut);
    expectTensorNear(turned, turnedOut, 1e-12);
  }
}

TEST(ZyInertiaTensorRepair, MakeValidAveragesTheOffDiagonalPairsFirst) {
  const double skew[3][3] = {{2, 0.75, 0}, {0.25, 2, 0}, {0, 0, 2}};
  ZyInertiaTensor t(skew);
  // The averaging of 0.75 and 0.25 to 0.5 does not count as a repair: the result is true although
  // two elements changed. Nothing more is needed, since 2.5 ≤ 1.5 + 2.
  EXPECT_TRUE(t.makeValid());  // moments 2.5, 1.5 and 2 once symmetric
  const double expected[3][3] = {{2, 0.5, 0}, {0.5, 2, 0}, {0, 0, 2}};
  expectTensorNear(t, expected, 0.0);
}

TEST(ZyInertiaTensorBox, UnitMassBoxAndMomentsConvertBothWays) {
  // At unit mass the moment about x is (y² + z²)/12, so the size (2, 2, 4) gives 20/12 = 5/3 about
  // x and 8/12 = 2/3 about z. The way back is x² = 6·(my + mz − mx) = 6·2/3 = 4.
  const struct {
    Vector3 size, moments;
  } cases[] = {
      {Vector3(2, 2, 4), Vector3(5.0 / 3, 5.0 / 3, 2.0 / 3)},
      {Vector3(1, 2, 3), Vector3(13.0 / 12, 10.0 / 12, 5.0 / 12)},
      {Vector3(0, 0, 0), Vector3(0, 0, 0)},
  };
  for (const auto& k : cases) {
    Vector3 m, s;
    ZyInertiaTensor::unitMassBoxDimensionsToMomentsOfInertia(k.size, m);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(m[i], k.moments[i], 1e-15);
    ASSERT_TRUE(ZyInertiaTensor::momentsOfInertiaToUnitMassBoxDimensions(k.moments, s));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(s[i], k.size[i], 1e-14);
  }
  // Both triples would need a negative z²: 1 + 2 − 4 and 1 + 1 − 3 are each −1, so no box has
  // these moments.
  for (const Vector3& impossible : {Vector3(1, 2, 4), Vector3(1, 1, 3)}) {
    // Marker values: on failure the output must be left as the caller had it.
    Vector3 s(7, 8, 9);
    EXPECT_FALSE(ZyInertiaTensor::momentsOfInertiaToUnitMassBoxDimensions(impossible, s));
    EXPECT_EQ(s, Vector3(7, 8, 9));
  }
}

TEST(ZyInertiaTensorRotation, RotateByTurnsTheTensorAndKeepsTheTrace) {
  ZyInertiaTensor t = diag(1, 2, 3);
  t.rotateBy(kQuarterTurnZ);
  const double expected[3][3] = {{2, 0, 0}, {0, 1, 0}, {0, 0, 3}};
  expectTensorNear(t, expected, 0.0);

  // The translation must play no part: a is turned by the whole transform and b by its 3x3
  // rotation alone, and the two must agree bit for bit.
  const ZyTransform turn(ZyTransform::Quaternion::fromAxisAngle(Vector3(2, 1, -1), 1.3), Vector3(5, 6, 7));
  ZyInertiaTensor a(3, 4, 5, 0.1, 0.2, 0.3), b(a);
  double R[3][3];
  turn.getRotation(R);
  a.rotateBy(turn);
  b.rotateBy(R);
  double A[3][3], B[3][3];
  a.get(A);
  b.get(B);
  EXPECT_EQ(std::memcmp(A, B, sizeof(A)), 0);
  EXPECT_NEAR(A[0][0] + A[1][1] + A[2][2], 12.0, 1e-14);
  EXPECT_TRUE(a.isSymmetric());
}

// --- principal decomposition ---

TEST(ZyInertiaTensorDecomposition, RandomTurnedTensorsAreRebuiltFromMomentsAndFrame) {
  // A fixed seed repeats the same sequence on each run, so the n printed with a failure identifies
  // the tensor.
  std::mt19937 rng(25);
  std::uniform_real_distribution<double> unit(-1.0, 1.0), moment(1.0, 2.0);
  for (int n = 0; n < 200; ++n) {
    Vector3 m;
    // Axes of nearly equal moments are poorly determined, so the comparison with R below needs the
    // gap of 0.1. Moments between 1 and 2 are also physical, as two of them add up to at least 2.
    do {
      m = Vector3(moment(rng), moment(rng), moment(rng));
    } while (std::fabs(m[0] - m[1]) < 0.1 || std::fabs(m[0] - m[2]) < 0.1 || std::fabs(m[1] - m[2]) < 0.1);
    const ZyTransform R(ZyTransform::Quaternion::fromAxisAngle(Vector3(unit(rng), unit(rng), unit(rng)), 3 * unit(rng)),
                        Vector3());
    ZyInertiaTensor t(m, R);
    double I[3][3];
    t.get(I);
    Vector3 moments;
    ZyTransform frame;
    EXPECT_TRUE(t.get(moments, frame, nullptr));
    EXPECT_TRUE(frame.isValid(1e-12)) << n;
    double back[3][3];
    rebuild(moments, frame, back);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) ASSERT_NEAR(back[i][j], I[i][j], 1e-12) << n;
    // With R as the reference the frame comes back as R and the moments in its order.
    Vector3 m2;
    ZyTransform frame2;
    t.get(m2, frame2, &R);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(m2[k], m[k], 1e-12) << n;
    // The tolerance is wider than for the moments because an eigenvector's error grows as the gap
    // between the moments shrinks.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(frame2(i, j), R(i, j), 1e-9) << n;
  }
}

TEST(ZyInertiaTensorDecomposition, DiagonalTensorsWithoutAReferenceKeepTheUnitAxes) {
  ZyInertiaTensor t = diag(1, 2, 2.5);
  Vector3 m;
  ZyTransform frame;
  frame.setTranslation(7, 8, 9);
  t.get(m, frame, nullptr);
  EXPECT_EQ(m, Vector3(1, 2, 2.5));
  ZyTransform expected;
  expected.setTranslation(7, 8, 9);  // only the axis rows are written
  EXPECT_EQ(frame, expected);
}

TEST(ZyInertiaTensorDecomposition, IsotropicAndZeroTensorsGiveTheWholeReference) {
  const ZyTransform reference(ZyTransform::Quaternion::fromAxisAngle(Vector3(1, 1, 0), 0.4), Vector3(1, 2, 3));
  for (double moment : {4.0, 0.0}) {
    SCOPED_TRACE(moment);
    ZyInertiaTensor t = diag(moment, moment, moment);
    Vector3 m;
    ZyTransform frame;
    t.get(m, frame, &reference);
    EXPECT_EQ(m, Vector3(moment, moment, moment));
    EXPECT_EQ(frame, reference);
    // The frame still holds the reference from the call above, so equality with the identity shows
    // that the translation is reset too. With distinct moments, as in the test before, the
    // translation is kept.
    t.get(m, frame, nullptr);
    EXPECT_EQ(m, Vector3(moment, moment, moment));
    EXPECT_EQ(frame, ZyTransform::kIdentity);
  }
}

// Every cube rotation as the reference of diag(1, 2, 3): the frame is that rotation itself and
// moments[π(k)] = λk, so each block's permutation (the odd ones wrap to 0 to 2) is exercised.
TEST(ZyInertiaTensorDecomposition, CubeRotationReferencesArePickedExactly) {
  const double D[3][3] = {{1, 0, 0}, {0, 2, 0}, {0, 0, 3}};
  for (int q = 0; q < ZyInertiaTensor::eC24Count; ++q) {
    SCOPED_TRACE(q);
    double Q[3][3];
    ZyInertiaTensor::cubeRotationMatrix(static_cast<ZyInertiaTensor::C24>(q), Q);
    const ZyTransform reference = rotationOf(Q);
    ASSERT_TRUE(reference.isValid(0.0));
    EXPECT_EQ(ZyInertiaTensor::closestCubeRotate(Q), q);
    // Seen slightly off, the nearest cube rotation is still Q.
    const ZyTransform nudged =
        ZyTransform(ZyTransform::Quaternion::fromAxisAngle(Vector3(1, 2, 3), 0.2), Vector3()) * reference;
    EXPECT_EQ(ZyInertiaTensor::closestCubeRotate(nudged), q);
    // Only the diagonal pass can be compared exactly. The other turns the tensor by 0.1 about z
    // first, so its axes no longer match a cube rotation and just the rebuilt tensor is checked.
    for (const bool diagonal : {true, false}) {
      ZyInertiaTensor t(D);
      if (!diagonal) t.rotateBy(ZyTransform(ZyTransform::Quaternion::fromAxisAngle(Vector3(0, 0, 1), 0.1), Vector3()));
      double I[3][3];
      t.get(I);
      Vector3 m;
      ZyTransform frame;
      t.get(m, frame, &reference);
      double back[3][3];
      rebuild(m, frame, back);
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(back[i][j], I[i][j], 1e-12);
      if (diagonal) {
        EXPECT_EQ(frame, reference);
        // For a quarter turn with rows y, −x, z, column 0 is nonzero in row 1, so m[1] must be
        // D[0][0] = 1, and likewise m[0] = 2.
        for (int k = 0; k < 3; ++k) {
          int row = 0;
          while (Q[row][k] == 0.0 && row < 2) ++row;  // Q·e_k lies along axis row
          EXPECT_EQ(m[row], D[k][k]);
        }
      }
    }
  }
  EXPECT_EQ(ZyInertiaTensor::closestCubeRotate(ZyTransform::kIdentity), ZyInertiaTensor::eC24Identity);
}

// --- refused values ---

TEST(ZyInertiaTensorRefusal, ValuesWithoutMeaningLeaveTheTensor) {
  ZyInertiaTensor t(1, 2, 3, 0.1, 0.2, 0.3);
  // A value unlike both 0.0 and the default, so that a refused call which reset the epsilon would
  // show.
  t.setValidationEpsilon(0.5);
  static const double nanTensor[3][3] = {{1, 0, 0}, {0, kNaN, 0}, {0, 0, 1}};
  // Condenses the tensor to one number for the table, here 1 + 0.3 = 1.3, from a diagonal and an
  // off-diagonal element.
  auto xx = [&] {
    double I[3][3];
    t.get(I);
    return I[0][0] + I[0][1];
  };
  const ZyTest::Refusal cases[] = {
      {"ZyInertiaTensor::set: The elements must be finite.\n", [&] { t.set(kNaN, 1, 1, 0, 0, 0); }, xx},
      {"ZyInertiaTensor::set: The elements must be finite.\n", [&] { t.set(nanTensor); }, xx},
      {"ZyInertiaTensor::set: The moments and frame must be finite.\n",
       [&] { t.set(Vector3(1, kNaN, 1), kQuarterTurnZ); }, xx},
      {"ZyInertiaTensor::rotateBy: The rotation must be finite.\n", [&] { t.rotateBy(nanTensor); }, xx},
      {"ZyInertiaTensor::setValidationEpsilon: The epsilon must be finite.\n",
       [&] { t.setValidationEpsilon(kNaN); }, [&] { return t.getValidationEpsilon(); }},
      {"ZyInertiaTensor::cubeRotationMatrix: Rotation 24 is outside 0 to 23.\n",
       [&] {
         double Q[3][3] = {};
         ZyInertiaTensor::cubeRotationMatrix(static_cast<ZyInertiaTensor::C24>(24), Q);
       },
       xx},
  };
  ZyTest::expectRefused(cases, &t, sizeof(t));
}

}  // namespace
