// The collision layer's vector and transform.
#include "lsTransform.h"

#include "QelEulerAngles.h"
#include "QelTransform.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Checks the vector and transform operations against hand-worked values, written-out sums and the
// QelMatrix4 compound routine. Poses come from three Euler angles and a translation in row 3. Each
// forward mapping is undone by its inverse, and a composed transform must agree with applying its
// two parts in turn.
lsTransform makeTransform(double e1, double e2, double e3, double tx, double ty, double tz) {
  lsTransform T;
  std::memset(&T, 0, sizeof(T));
  QelMatrix4TMSetRotationFromEulerAngles(&T.m[0][0], e1, e2, e3);
  T.m[3][0] = tx, T.m[3][1] = ty, T.m[3][2] = tz, T.m[3][3] = 1.0;
  return T;
}

// Expected comes first, then the result; a tolerance of 0 demands equality.
void expectVec(const lsVec3& e, const lsVec3& g, double tol) {
  EXPECT_NEAR(e.x, g.x, tol);
  EXPECT_NEAR(e.y, g.y, tol);
  EXPECT_NEAR(e.z, g.z, tol);
}

}  // namespace

TEST(lsVec3, NormalizeAndCross) {
  lsVec3 v = {3, 0, 4};
  v.normalize();
  expectVec({0.6, 0, 0.8}, v, 1e-15);
  // A zero vector has no direction: it must stay zero, not become NaN through 0/0.
  lsVec3 zero = {0, 0, 0};
  zero.normalize();
  EXPECT_EQ(0.0, zero.x);
  EXPECT_EQ(0.0, zero.y);
  EXPECT_EQ(0.0, zero.z);
  lsVec3 out;
  lsVec3::cross({1, 0, 0}, {0, 1, 0}, out);
  expectVec({0, 0, 1}, out, 0);
  // Writing x early would spoil y: 3·4 - 1·6 = 6 would become 3·4 - (-3)·6 = 30.
  lsVec3 a = {1, 2, 3};
  lsVec3::cross(a, {4, 5, 6}, a);  // aliasing the output is safe
  expectVec({-3, 6, -3}, a, 0);
}

TEST(lsTransform, PointsAndDirectionsRoundTrip) {
  const lsTransform T = makeTransform(0.4, -1.1, 2.0, 1, -2, 3);
  const lsVec3 p = {0.3, 0.7, -1.5};
  lsVec3 world, back, dir, dirBack;
  T.transform(p, world);
  // Row-vector convention: p·R + t.
  expectVec({p.x * T.m[0][0] + p.y * T.m[1][0] + p.z * T.m[2][0] + 1,
             p.x * T.m[0][1] + p.y * T.m[1][1] + p.z * T.m[2][1] - 2,
             p.x * T.m[0][2] + p.y * T.m[1][2] + p.z * T.m[2][2] + 3},
            world, 1e-15);
  T.inverseTransform(world, back);
  expectVec(p, back, 1e-14);
  // As a direction, p is only rotated, so it equals world less the translation (1, -2, 3).
  T.transformWithoutTranslate(p, dir);
  expectVec({world.x - 1, world.y + 2, world.z - 3}, dir, 1e-14);
  T.inverseTransformWithoutTranslate(dir, dirBack);
  expectVec(p, dirBack, 1e-14);
}

TEST(lsTransform, FirstThenInverseSecondMatchesTheLowLevelCompound) {
  const lsTransform a = makeTransform(0.4, -1.1, 2.0, 1, -2, 3);
  const lsTransform b = makeTransform(-0.3, 0.2, 0.9, -4, 0.5, 2);
  lsTransform rel;
  std::memset(&rel, 0, sizeof(rel));
  rel.thisIsFirstThenInverseSecond(a, b);
  double expected[16];
  QelMatrix4TMCompoundInverseSecond(expected, &a.m[0][0], &b.m[0][0]);
  // The flat array is row-major: row 3, column 1 is element 13. Column 3 is not compared.
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(expected[4 * i + k], rel.m[i][k], 1e-14);
  // A point of a's frame seen from b's frame.
  const lsVec3 p = {0.5, -0.25, 1.0};
  lsVec3 world, inB, viaRel;
  a.transform(p, world);
  b.inverseTransform(world, inB);
  rel.transform(p, viaRel);
  expectVec(inB, viaRel, 1e-14);
  // this may be one of the inputs.
  lsTransform self = a;
  // Exact equality with rel: overwriting an input must not change even the rounding.
  self.thisIsFirstThenInverseSecond(self, b);
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(rel.m[i][k], self.m[i][k]);
}
