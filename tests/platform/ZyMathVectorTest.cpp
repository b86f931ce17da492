// Vectors: normalisation, orthogonal directions and bases, projection, and the contiguous
// layouts that the low layer and qhull read in place.
#include <ZyMath/Vector2T.h>
#include <ZyMath/Vector3T.h>
#include <ZyMath/Vector6.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

using Vec = ZyMath::Vector3T<double>;

TEST(ZyMathVector3, NormalizeReturnsTheFormerLength) {
  Vec v(3, 4, 12);
  // 9 + 16 + 144 = 169, whose root is 13.
  EXPECT_DOUBLE_EQ(13.0, v.normalize());
  EXPECT_DOUBLE_EQ(1.0, v.length());
  EXPECT_DOUBLE_EQ(3.0 / 13.0, v.x());

  Vec zero;
  EXPECT_EQ(0.0, zero.normalize());
  EXPECT_EQ(Vec(), zero) << "a zero vector stays zero instead of becoming NaN";

  // Dividing infinity by infinity would give NaN, so an infinite length is reported but not
  // divided by.
  Vec inf(std::numeric_limits<double>::infinity(), 0, 0);
  EXPECT_TRUE(std::isinf(inf.normalize()));
  EXPECT_TRUE(std::isinf(inf.x())) << "left as it was";
}

TEST(ZyMathVector3, NormalizeWithAMinimumLengthRefusesShortVectors) {
  const float minimum = 0.01f;  // single-precision minimum length, as mesh normals use it
  Vec shortOne(0.005, 0, 0);
  // Starts at an impossible length, so the check below shows that len is written even when the
  // vector is refused.
  double len = -1;
  EXPECT_FALSE(shortOne.normalize(static_cast<double>(minimum), len));
  EXPECT_EQ(0.005, len);
  EXPECT_EQ(Vec(0.005, 0, 0), shortOne);

  Vec longer(0, 0.02, 0);
  EXPECT_TRUE(longer.normalize(static_cast<double>(minimum), len));
  EXPECT_DOUBLE_EQ(0.02, len);
  EXPECT_EQ(Vec(0, 1, 0), longer);

  // Comparisons with NaN are false, so a test of the form "length < minimum" would let this vector
  // through; the refusal has to cover whatever is not known to be long enough.
  Vec nan(std::nan(""), 0, 0);
  EXPECT_FALSE(nan.normalize(1e-5));
}

TEST(ZyMathVector3, GetOrthogonalIsAUnitVectorAtRightAngles) {
  std::mt19937 rng(1);
  std::normal_distribution<double> n(0.0, 1.0);
  // Besides axis-aligned and equal components, the list has extremes: 1e-200 squared underflows to
  // 0, and the squares of the last vector add up to 5e300, close to the top of the double range.
  std::vector<Vec> inputs = {Vec(1, 0, 0), Vec(0, -1, 0), Vec(0, 0, 7), Vec(1, 1, 1), Vec(1e-200, 0, 0), Vec(1e150, 2e150, 0)};
  for (int i = 0; i < 200; ++i) inputs.push_back(Vec(n(rng), n(rng), n(rng)));
  for (const Vec& v : inputs) {
    const Vec o = v.getOrthogonal();
    EXPECT_NEAR(1.0, o.length(), 1e-15);
    // Divides by the largest component first, so that the test's own normalising does not
    // underflow for the 1e-200 input.
    const double scale = std::fmax(std::fabs(v.x()), std::fmax(std::fabs(v.y()), std::fabs(v.z())));
    Vec direction = v / scale;
    direction.normalize();
    EXPECT_NEAR(0.0, o.dot(direction), 1e-15);
  }
  EXPECT_EQ(Vec(1, 0, 0), Vec().getOrthogonal());
  EXPECT_EQ(Vec(1, 0, 0), Vec(std::nan(""), 1, 0).getOrthogonal());
}

TEST(ZyMathVector3, PlaneSpaceCompletesARightHandedOrthonormalBasis) {
  std::mt19937 rng(2);
  std::normal_distribution<double> n(0.0, 1.0);
  for (int i = 0; i < 200; ++i) {
    Vec axis(n(rng), n(rng), n(rng));
    Vec p(9, 9, 9), q(9, 9, 9);  // incoming values are not read
    axis.planeSpace(p, q);
    // Normalised after planeSpace has run, so the function is given an axis of arbitrary length
    // while the checks use a unit one.
    axis.normalize();
    EXPECT_NEAR(1.0, p.length(), 1e-15);
    EXPECT_NEAR(1.0, q.length(), 1e-15);
    EXPECT_NEAR(0.0, p.dot(axis), 1e-15);
    EXPECT_NEAR(0.0, q.dot(axis), 1e-15);
    EXPECT_NEAR(0.0, p.dot(q), 1e-15);
    // The value 1 fixes the handedness: q is axis x p, while swapping p and q would give -1.
    EXPECT_NEAR(1.0, axis.cross(p).dot(q), 1e-15);
  }
  // The same axis always gives the same pair.
  Vec p1, q1, p2, q2;
  Vec(0.2, -0.3, 0.9).planeSpace(p1, q1);
  Vec(0.2, -0.3, 0.9).planeSpace(p2, q2);
  EXPECT_EQ(p1, p2);
  EXPECT_EQ(q1, q2);
  Vec tiny(0, 0, 1e-300), pt, qt;
  tiny.planeSpace(pt, qt);
  // The cross product is about 1e-300 long, and the factor 1e300 brings it back to 1 for
  // comparison.
  EXPECT_NEAR(1.0, tiny.cross(pt).dot(qt) * 1e300, 1e-15) << "no underflow for tiny axes";
  Vec pz, qz;
  // With no axis to go by, the pair is x and y, the same as a right-handed basis about z.
  Vec().planeSpace(pz, qz);
  EXPECT_EQ(Vec(1, 0, 0), pz);
  EXPECT_EQ(Vec(0, 1, 0), qz);
}

TEST(ZyMathVector3, ProjectSplitsAlongADirectionAndTheRest) {
  const Vec d(3, -1, 2), g(0, 0, -9.81);
  Vec along, rest;
  d.project(g, along, rest);
  // d is split along the direction of g, whose length and sign cancel out: d.g = -19.62, divided
  // by |g|^2 = 96.2361 and multiplied by -9.81, is 2.
  EXPECT_EQ(Vec(0, 0, 2), along);
  EXPECT_EQ(Vec(3, -1, 0), rest);

  const Vec tilted(1, 1, 0);
  d.project(tilted, along, rest);
  // Here d.tilted / |tilted|^2 = 2 / 2 = 1, so the parts are (1, 1, 0) and (2, -2, 2).
  EXPECT_NEAR(0.0, rest.dot(tilted), 1e-15);
  EXPECT_NEAR(0.0, along.cross(tilted).length(), 1e-15);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(d[i], along[i] + rest[i], 1e-15);

  // A zero direction takes no share, so the whole vector goes to the rest instead of being divided
  // by zero.
  d.project(Vec(), along, rest);
  EXPECT_EQ(Vec(), along);
  EXPECT_EQ(d, rest);
}

TEST(ZyMathVector3, ArithmeticCrossAndMaxComponent) {
  const Vec a(1, 2, 3), b(-2, 0.5, 4);
  EXPECT_EQ(Vec(-1, 2.5, 7), a + b);
  EXPECT_EQ(Vec(2, 4, 6), 2.0 * a);
  EXPECT_EQ(Vec(0.5, 1, 1.5), a / 2.0);
  EXPECT_DOUBLE_EQ(11.0, a.dot(b));
  const Vec c = a.cross(b);
  // By component: 2*4 - 3*0.5 = 6.5, 3*(-2) - 1*4 = -10 and 1*0.5 - 2*(-2) = 4.5.
  EXPECT_EQ(Vec(6.5, -10, 4.5), c);
  EXPECT_NEAR(0.0, c.dot(a), 1e-14);
  EXPECT_EQ(Vec(0, 0, 1), Vec(1, 0, 0).cross(Vec(0, 1, 0)));
  EXPECT_EQ(2, Vec(1, -2, -3).maxComponentIndex()) << "by magnitude";
  EXPECT_EQ(1, Vec(0.5, -2, 2).maxComponentIndex()) << "first on ties";
  EXPECT_EQ(0, Vec(0, 0, 0).maxComponentIndex());
}

// Arrays of vectors are read in place as plain numbers (low-level functions, qhull).
TEST(ZyMathVector, LayoutsAreContiguousNumbers) {
  // Checked at compile time: padding or a virtual function added to one of these types would break
  // the in-place reading, and the build stops here.
  static_assert(sizeof(Vec) == 3 * sizeof(double));
  static_assert(sizeof(ZyMath::Vector2T<double>) == 2 * sizeof(double));
  static_assert(sizeof(ZyMath::Vector6) == 6 * sizeof(double));
  ZyMath::Vector2T<double> points[2] = {{1, 2}, {3, 4}};
  // Index 3 runs past the first vector into the y of the second, as a reader of the whole array
  // does.
  EXPECT_EQ(4.0, points[0].data()[3]);
  const double raw[3] = {7, 8, 9};
  EXPECT_EQ(Vec(7, 8, 9), Vec(raw));
}

TEST(ZyMathVector2, ArithmeticAndIntegerKeys) {
  ZyMath::Vector2T<double> a(3, 4);
  EXPECT_DOUBLE_EQ(5.0, a.normalize());
  EXPECT_DOUBLE_EQ(1.0, a.length());
  // In two dimensions the cross product is a single number, 1*(-2) - 0*0 = -2, and its sign tells
  // the side.
  EXPECT_DOUBLE_EQ(-2.0, ZyMath::Vector2T<double>(1, 0).cross({0, -2}));
  const ZyMath::Vector2T<long long> tile(-3, 5);
  EXPECT_EQ(ZyMath::Vector2T<long long>(-2, 7), tile + ZyMath::Vector2T<long long>(1, 2));
  EXPECT_NE(tile, ZyMath::Vector2T<long long>(5, -3));
}

TEST(ZyMathVector6, WrenchHalvesAndNorm) {
  const ZyMath::Vector6 w(Vec(1, 2, 2), Vec(0, 0, 4));
  EXPECT_EQ(Vec(1, 2, 2), w.getFirst());
  EXPECT_EQ(Vec(0, 0, 4), w.getSecond());
  // The norm covers both halves together: 1 + 4 + 4 + 16 = 25, so the length is 5 and the last
  // element becomes 4/5.
  EXPECT_DOUBLE_EQ(25.0, w.length2());
  ZyMath::Vector6 n = w;
  EXPECT_DOUBLE_EQ(5.0, n.normalize());
  EXPECT_DOUBLE_EQ(0.8, n[5]);
  // Dotting with its own unit vector gives the length back: 25 / 5 = 5.
  EXPECT_DOUBLE_EQ(5.0, w.dot(n));
  EXPECT_EQ(ZyMath::Vector6(), w - w);
}

}  // namespace
