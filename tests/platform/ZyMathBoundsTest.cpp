// Bounding boxes carried through transforms and bounding spheres grown by points, spheres and
// boxes, checked against brute force.
#include <ZyMath/BoundingBoxT.h>
#include <ZyMath/BoundingSphere.h>
#include <ZyMath/Matrix44T.h>
#include <ZyMath/ZyTransform.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>

namespace {

using Vec = ZyMath::Vector3T<double>;
using Box = ZyMath::BoundingBoxT<double>;
using Zy::ZyTransform;
using ZyMath::BoundingSphere;

// Four normal draws, normalised, give a rotation with no preferred direction. The order in which
// the arguments draw from rng is unspecified in C++, so the same seed can give other transforms
// elsewhere; the checks must hold for whichever rigid transform comes out.
ZyTransform randomRigid(std::mt19937& rng) {
  std::normal_distribution<double> n(0.0, 1.0);
  std::uniform_real_distribution<double> u(-5.0, 5.0);
  ZyMath::QuaternionT<double> q(n(rng), n(rng), n(rng), n(rng));
  q.normalize();
  return ZyTransform(q, Vec(u(rng), u(rng), u(rng)));
}

// The sizes are drawn from 0 up to 2 and so are not negative, which keeps min at or below max: a
// box from here is not empty, though it may be very thin.
Box randomBox(std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-3.0, 3.0), s(0.0, 2.0);
  const Vec lo(u(rng), u(rng), u(rng));
  return Box(lo, lo + Vec(s(rng), s(rng), s(rng)));
}

TEST(ZyMathBoundingBox, DefaultIsEmptyAndExpandsToWhatItIsGiven) {
  Box b;
  EXPECT_TRUE(b.isEmpty());
  // The empty box is inside out, with min at the largest value and max at the lowest, so the first
  // point given replaces both without a special case.
  EXPECT_EQ(DBL_MAX, b.min.x());
  EXPECT_EQ(-DBL_MAX, b.max.z());
  EXPECT_EQ(3.4028234663852886e38f, ZyMath::BoundingBoxT<float>().min.y());
  b.expand(Box());
  EXPECT_TRUE(b.isEmpty());
  b.expand(Vec(1, 2, 3));
  EXPECT_EQ(Box(Vec(1, 2, 3), Vec(1, 2, 3)), b);
  b.expand(Box(Vec(-1, 5, 0), Vec(0, 6, 1)));
  // Taken per component: min is (min(1,-1), min(2,5), min(3,0)) = (-1, 2, 0) and max is (max(1,0),
  // max(2,6), max(3,1)) = (1, 6, 3).
  EXPECT_EQ(Box(Vec(-1, 2, 0), Vec(1, 6, 3)), b);
  EXPECT_EQ(Vec(2, 4, 3), b.getSize());
  EXPECT_EQ(Vec(0, 4, 1.5), b.getCenter());
  // The bits of the index choose the sides: 5 is binary 101, so x and z come from max and y, whose
  // bit is clear, from min.
  EXPECT_EQ(Vec(1, 2, 3), b.getCorner(5));
}

// The transformed box is exactly the box around the eight transformed corners.
TEST(ZyMathBoundingBox, TransformGivesTheBoxOfTheTransformedCorners) {
  std::mt19937 rng(53);
  for (int trial = 0; trial < 100; ++trial) {
    const ZyTransform t = randomRigid(rng);
    const Box b = randomBox(rng);
    Box brute;
    for (int c = 0; c < 8; ++c) brute.expand(t.transformPoint(b.getCorner(c)));
    Box viaTransform = b;
    viaTransform.transform(t);
    Box viaMatrix = b;
    viaMatrix.transform(ZyMath::Matrix44T<double>(t.data()));
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(brute.min[k], viaTransform.min[k], 1e-13);
      EXPECT_NEAR(brute.max[k], viaTransform.max[k], 1e-13);
    }
    // Exact equality, unlike the comparison with the corners: both overloads must do the same
    // arithmetic, so a change to one has to be made in the other.
    EXPECT_EQ(viaTransform, viaMatrix);
  }
}

TEST(ZyMathBoundingBox, FloatBoxThroughTheInverseOfARelativeTransform) {
  std::mt19937 rng(59);
  const ZyTransform t = randomRigid(rng);
  // The inverse is computed in double and then narrowed, so the error left to allow for is that of
  // single precision.
  const ZyMath::Matrix44T<float> inv(ZyMath::Matrix44T<double>(t.inverse().data()));
  ZyMath::BoundingBoxT<float> b(ZyMath::Vector3T<float>(-1, -2, -0.5f), ZyMath::Vector3T<float>(1, 0, 0.5f));
  ZyMath::BoundingBoxT<float> moved = b;
  moved.transform(inv);
  for (int c = 0; c < 8; ++c) {
    const ZyMath::Vector3T<float> p = inv.transformPoint(b.getCorner(c));
    for (int k = 0; k < 3; ++k) {
      // One-sided on purpose: the corners must not stick out by more than rounding, while
      // tightness is left to the test above.
      EXPECT_LE(moved.min[k], p[k] + 1e-5f);
      EXPECT_GE(moved.max[k], p[k] - 1e-5f);
    }
  }
}

TEST(ZyMathBoundingBox, EmptyAndInfiniteBoxesStaySound) {
  Box empty;
  // The quaternion is not of unit length and the shift is not zero, yet the result must equal the
  // default box exactly: the extreme values that mark emptiness must not be turned or shifted.
  empty.transform(ZyTransform(ZyMath::QuaternionT<double>(1, 1, 0, 0), Vec(1, 1, 1)));
  EXPECT_TRUE(empty.isEmpty());
  EXPECT_EQ(Box(), empty);

  // A plane's box: infinite in x and y, thin in z. A quarter turn about z keeps it so.
  const double inf = std::numeric_limits<double>::infinity();
  Box slab(Vec(-inf, -inf, -1), Vec(inf, inf, 0));
  // The matrix of this turn has exact zeros between z and the other axes, and zero times infinity
  // is NaN, so such terms must not reach the z range. The shift then moves z from [-1, 0] to [4,
  // 5].
  slab.transform(ZyTransform(ZyMath::QuaternionT<double>::fromAxisAngle(Vec(0, 0, 1), M_PI / 2), Vec(0, 0, 5)));
  // cos(pi/2) is not exactly 0, so x and y stay infinite either way; z must not be NaN.
  EXPECT_EQ(-inf, slab.min.x());
  EXPECT_EQ(inf, slab.max.y());
  EXPECT_EQ(4.0, slab.min.z());
  EXPECT_EQ(5.0, slab.max.z());
}

// The tolerance absorbs rounding for points that lie right on the surface. An empty sphere, of
// radius -1, holds no point, as a length cannot be negative.
bool holds(const BoundingSphere& s, const Vec& p, double tol = 1e-12) {
  return (p - s.center).length() <= s.radius + tol;
}

// Points sampled on the surface of a sphere.
std::vector<Vec> surface(const BoundingSphere& s, std::mt19937& rng, int count) {
  std::normal_distribution<double> n(0.0, 1.0);
  std::vector<Vec> points;
  for (int i = 0; i < count; ++i) {
    Vec d(n(rng), n(rng), n(rng));
    d.normalize();
    // Points exactly one radius out are the hardest for an enclosing sphere to cover; inner points
    // would pass too easily.
    points.push_back(s.center + d * s.radius);
  }
  return points;
}

TEST(ZyMathBoundingSphere, EmptyGrowsToWhatItIsGiven) {
  BoundingSphere s;
  EXPECT_TRUE(s.isEmpty());
  // A negative radius marks emptiness because 0 is taken: it is the sphere of a single point, as
  // checked further down.
  EXPECT_EQ(-1.0, s.radius);
  EXPECT_EQ(Vec(), s.center);
  s.expandBy(BoundingSphere());
  EXPECT_TRUE(s.isEmpty());
  s.expandBy(Box());
  EXPECT_TRUE(s.isEmpty());
  s.expandBy(BoundingSphere(Vec(1, 2, 3), 0.5));
  EXPECT_EQ(BoundingSphere(Vec(1, 2, 3), 0.5), s);

  BoundingSphere p;
  p.expandBy(Vec(4, 5, 6));
  EXPECT_EQ(BoundingSphere(Vec(4, 5, 6), 0.0), p);

  BoundingSphere b;
  b.expandBy(Box(Vec(0, 0, 0), Vec(2, 2, 2)));
  EXPECT_EQ(Vec(1, 1, 1), b.center);
  // The radius is half the diagonal of the box: sqrt(4 + 4 + 4) / 2 = sqrt(3).
  EXPECT_DOUBLE_EQ(std::sqrt(3.0), b.radius);
}

TEST(ZyMathBoundingSphere, TwoSpheresGiveTheSmallestSphereAroundBoth) {
  BoundingSphere s(Vec(0, 0, 0), 1.0);
  s.expandBy(BoundingSphere(Vec(4, 0, 0), 1.0));
  // Along x the two spheres cover -1 to 5, so the joined one has diameter 6, centre 2 and radius
  // 3.
  EXPECT_EQ(Vec(2, 0, 0), s.center);
  EXPECT_EQ(3.0, s.radius);

  BoundingSphere big(Vec(0, 0, 0), 5.0);
  big.expandBy(BoundingSphere(Vec(1, 1, 0), 1.0));
  // The far side of the small sphere is sqrt(2) + 1, about 2.41, from the centre, well within 5.
  EXPECT_EQ(BoundingSphere(Vec(0, 0, 0), 5.0), big) << "inside: unchanged";
  BoundingSphere small(Vec(1, 1, 0), 1.0);
  small.expandBy(BoundingSphere(Vec(0, 0, 0), 5.0));
  EXPECT_EQ(BoundingSphere(Vec(0, 0, 0), 5.0), small) << "swallowed";

  std::mt19937 rng(61);
  std::uniform_real_distribution<double> u(-3.0, 3.0), r(0.0, 2.0);
  for (int trial = 0; trial < 100; ++trial) {
    const BoundingSphere a(Vec(u(rng), u(rng), u(rng)), r(rng)), b(Vec(u(rng), u(rng), u(rng)), r(rng));
    BoundingSphere joined = a;
    joined.expandBy(b);
    for (const Vec& p : surface(a, rng, 50)) EXPECT_TRUE(holds(joined, p));
    for (const Vec& p : surface(b, rng, 50)) EXPECT_TRUE(holds(joined, p));
    // Smallest: its diameter is the span of the two along the line of centres (or the bigger one).
    const double span = (a.center - b.center).length() + a.radius + b.radius;
    // The bigger radius wins when one sphere contains the other: radii 5 and 1 at distance 1.41
    // give half a span of 3.7, less than the 5 needed.
    EXPECT_NEAR(std::fmax(std::fmax(a.radius, b.radius), span / 2), joined.radius, 1e-12);
  }
}

TEST(ZyMathBoundingSphere, PointsAndBoxesEndUpInside) {
  std::mt19937 rng(67);
  std::uniform_real_distribution<double> u(-3.0, 3.0), r(0.0, 2.0);
  for (int trial = 0; trial < 100; ++trial) {
    const BoundingSphere start(Vec(u(rng), u(rng), u(rng)), r(rng));
    BoundingSphere s = start;
    std::vector<Vec> points;
    for (int i = 0; i < 5; ++i) {
      points.push_back(Vec(u(rng), u(rng), u(rng)));
      s.expandBy(points.back());
    }
    // Checked after the last point went in, so that growing for a later point must not lose an
    // earlier one.
    for (const Vec& p : points) EXPECT_TRUE(holds(s, p));
    for (const Vec& p : surface(start, rng, 50)) EXPECT_TRUE(holds(s, p));

    const Box box = randomBox(rng);
    BoundingSphere withBox = start;
    withBox.expandBy(box);
    for (int c = 0; c < 8; ++c) EXPECT_TRUE(holds(withBox, box.getCorner(c)));
    for (const Vec& p : surface(start, rng, 50)) EXPECT_TRUE(holds(withBox, p));
    // No bigger than joining the start with the sphere around the box.
    BoundingSphere joined = start;
    joined.expandBy(BoundingSphere(box.getCenter(), 0.5 * box.getSize().length()));
    EXPECT_LE(withBox.radius, joined.radius + 1e-12);
  }
  // A flat box inside the sphere changes nothing, although its own sphere would stick out.
  BoundingSphere unit(Vec(), 1.0);
  // The farthest corner is sqrt(0.49 + 0.25), about 0.86, from the centre. The box's own sphere,
  // centred at x = 0.6 with radius 0.51, would reach 1.11 and force growth.
  unit.expandBy(Box(Vec(0.5, -0.5, 0), Vec(0.7, 0.5, 0)));
  EXPECT_EQ(BoundingSphere(Vec(), 1.0), unit);
}

}  // namespace
