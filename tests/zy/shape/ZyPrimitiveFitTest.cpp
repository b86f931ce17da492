// Primitive shapes fitted around point sets: the corners of a known block give the block back,
// spheres give the circumsphere, cylinders and capsules take the axis the points single out;
// bad input changes nothing.
#include <Zy/ZyBox>
#include <Zy/ZyCapsule>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyCylinder>
#include <Zy/ZySphere>
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "../zy/src/shape/ZyPrimitiveFitInternal.h"
#include "support/LogCapture.h"

namespace {

using Zy::ZyGeometry;
using Zy::ZyTransform;
using ZyTest::LogCapture;
using Vector3 = ZyMath::Vector3T<double>;
using Quaternion = ZyMath::QuaternionT<double>;

// The corners of a block of full edge lengths dims placed by t.
std::vector<Vector3> blockCorners(const Vector3& dims, const ZyTransform& t) {
  std::vector<Vector3> corners;
  for (int i = 0; i < 8; ++i)
    corners.push_back(t.transformPoint(Vector3(i & 1 ? 0.5 * dims[0] : -0.5 * dims[0],
                                               i & 2 ? 0.5 * dims[1] : -0.5 * dims[1],
                                               i & 4 ? 0.5 * dims[2] : -0.5 * dims[2])));
  return corners;
}

ZyTransform turned(const Vector3& axis, double angle, const Vector3& centre) {
  return ZyTransform(Quaternion::fromAxisAngle(axis, angle), centre);
}

// Every point inside the box of full extents dims placed by t, within tol.
void expectInsideBox(const std::vector<Vector3>& points, const double* dims, const ZyTransform& t, double tol) {
  for (const Vector3& p : points) {
    const Vector3 local = t.inverseTransformPoint(p);
    for (int a = 0; a < 3; ++a) EXPECT_LE(std::fabs(local[a]), 0.5 * dims[a] + tol) << a;
  }
}

// The corners of a 1 x 2 x 3 block turned 30° about z: the fit finds a box of volume 6 that
// holds every corner, centred on the block.
TEST(ZyPrimitiveFitTest, BoxFindsATurnedBlock) {
  const ZyTransform block = turned(Vector3(0, 0, 1), M_PI / 6.0, Vector3(1, -2, 0.5));
  const std::vector<Vector3> corners = blockCorners(Vector3(1, 2, 3), block);
  Zy::ZyBox box(1, 1, 1);
  ZyTransform t;
  box.computeSmallestEnclosing(corners.data(), corners.size(), &t, ZyGeometry::kLockedAxesNone, false);
  double d[3];
  box.getDimensions(d);
  EXPECT_NEAR(d[0] * d[1] * d[2], 6.0, 1e-6);
  EXPECT_TRUE(t.isValid());
  expectInsideBox(corners, d, t, 1e-9);
  for (int a = 0; a < 3; ++a) EXPECT_NEAR(t.getTranslation()[a], block.getTranslation()[a], 1e-6) << a;
}

// lockedAxes 3 keeps the orientation: an axis-aligned block gives its edges and centre back;
// with keepCenter at one corner the box must reach the opposite corner, doubling every edge.
// lockedAxes 2 turns only about local z, which stays where it was.
TEST(ZyPrimitiveFitTest, BoxLockedAxes) {
  const std::vector<Vector3> corners = blockCorners(Vector3(1, 2, 3), ZyTransform(Quaternion(), Vector3(4, 5, 6)));
  Zy::ZyBox box(1, 1, 1);
  ZyTransform t;
  box.computeSmallestEnclosing(corners.data(), corners.size(), &t, ZyGeometry::kLockedAxesAll, false);
  double d[3];
  box.getDimensions(d);
  EXPECT_EQ(Vector3(d[0], d[1], d[2]), Vector3(1, 2, 3));
  EXPECT_EQ(t.getTranslation(), Vector3(4, 5, 6));
  EXPECT_EQ(t.getAxis(0), Vector3(1, 0, 0));

  t.setTranslation(3.5, 4, 4.5);
  box.computeSmallestEnclosing(corners.data(), corners.size(), &t, ZyGeometry::kLockedAxesAll, true);
  box.getDimensions(d);
  EXPECT_EQ(Vector3(d[0], d[1], d[2]), Vector3(2, 4, 6));
  EXPECT_EQ(t.getTranslation(), Vector3(3.5, 4, 4.5));

  // A block turned about z, fitted from a start tilted about x: z keeps its tilt.
  const std::vector<Vector3> turnedCorners = blockCorners(Vector3(1, 2, 3), turned(Vector3(0, 0, 1), 0.5, Vector3()));
  ZyTransform tilted = turned(Vector3(1, 0, 0), 0.2, Vector3());
  const Vector3 z = tilted.getAxis(2);
  box.computeSmallestEnclosing(turnedCorners.data(), turnedCorners.size(), &tilted, ZyGeometry::kLockedAxisZ, false);
  for (int a = 0; a < 3; ++a) EXPECT_NEAR(tilted.getAxis(2)[a], z[a], 1e-12) << a;
  box.getDimensions(d);
  expectInsideBox(turnedCorners, d, tilted, 1e-9);
}

// One point gives zero extents, raised to 1e-14 with the message; the box sits on the point.
TEST(ZyPrimitiveFitTest, OnePointGivesTheSmallestShapes) {
  const Vector3 p(1, 2, 3);
  struct Case {
    const char* name;
    std::function<void(ZyTransform*)> fit;
    const char* message;
    std::function<std::vector<double>()> dims;
  };
  Zy::ZyBox box(1, 1, 1);
  Zy::ZyCylinder cylinder(1, 1);
  Zy::ZyCapsule capsule(1, 1);
  Zy::ZySphere sphere(1);
  const Case cases[] = {
      {"box", [&](ZyTransform* t) { box.computeSmallestEnclosing(&p, 1, t, ZyGeometry::kLockedAxesNone, false); },
       "ZyBox::computeSmallestEnclosing: computed box dimensions invalid. enforcing minimum dimensions.\n",
       [&] {
         double d[3];
         box.getDimensions(d);
         return std::vector<double>(d, d + 3);
       }},
      {"cylinder", [&](ZyTransform* t) { cylinder.computeSmallestEnclosing(&p, 1, t, false, false); },
       "ZyCylinder::computeSmallestEnclosing: computed cylinder dimensions invalid. enforcing minimum dimensions.\n",
       [&] { return std::vector<double>{cylinder.getRadius(), cylinder.getHeight()}; }},
      {"capsule", [&](ZyTransform* t) { capsule.computeSmallestEnclosing(&p, 1, t, false, false); },
       "ZyCapsule::computeSmallestEnclosing: computed capsule dimensions invalid. enforcing minimum dimensions.\n",
       [&] { return std::vector<double>{capsule.getRadius(), capsule.getLength()}; }},
      {"sphere", [&](ZyTransform* t) { sphere.computeSmallestEnclosing(&p, 1, t, false); },
       "ZySphere::computeSmallestEnclosing: computed sphere radius invalid. enforcing minimum radius.\n",
       [&] { return std::vector<double>{sphere.getRadius()}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZyTransform t;
    LogCapture log;
    c.fit(&t);
    EXPECT_TRUE(log.contains(c.message, Zy::kLogDebug));
    for (double d : c.dims()) EXPECT_NEAR(d, 1e-14, 1e-20);
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(t.getTranslation()[a], p[a], 1e-12) << a;
  }
}

// Two points: the sphere on their midpoint with half their distance. The vertices of a regular
// tetrahedron: its circumsphere. A kept centre: the largest distance from it.
TEST(ZyPrimitiveFitTest, SphereIsTheSmallestEnclosingSphere) {
  Zy::ZySphere sphere(1);
  ZyTransform t;
  const Vector3 two[2] = {{1, 1, 1}, {3, 1, 1}};
  sphere.computeSmallestEnclosing(two, 2, &t, false);
  EXPECT_NEAR(sphere.getRadius(), 1.0, 1e-12);
  EXPECT_NEAR((t.getTranslation() - Vector3(2, 1, 1)).length(), 0.0, 1e-12);

  // Corners (±1, ±1, ±1) with an even number of minus signs: circumradius sqrt(3) about 0;
  // repeated copies count once.
  const Vector3 tetra[6] = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}, {1, 1, 1}, {-1, -1, 1}};
  for (int run = 0; run < 20; ++run) {
    sphere.computeSmallestEnclosing(tetra, 6, &t, ZyGeometry::kLockedAxesNone, false);
    EXPECT_NEAR(sphere.getRadius(), std::sqrt(3.0), 1e-9);
    EXPECT_NEAR(t.getTranslation().length(), 0.0, 1e-9);
  }

  // A cloud inside the unit ball with two poles on it: the unit sphere about 0.
  std::vector<Vector3> cloud = {{0, 0, 1}, {0, 0, -1}};
  for (int i = 0; i < 200; ++i) {
    const double a = 0.1 * i, b = 0.37 * i;
    cloud.push_back(Vector3(std::cos(a) * std::sin(b), std::sin(a) * std::sin(b), std::cos(b)) * 0.9);
  }
  sphere.computeSmallestEnclosing(cloud.data(), cloud.size(), &t, false);
  EXPECT_NEAR(sphere.getRadius(), 1.0, 1e-9);
  EXPECT_NEAR(t.getTranslation().length(), 0.0, 1e-9);

  const Vector3 kept[2] = {{1, 0, 0}, {0, 3, 0}};
  t = ZyTransform::kIdentity;
  sphere.computeSmallestEnclosing(kept, 2, &t, true);
  EXPECT_EQ(sphere.getRadius(), 3.0);
  EXPECT_EQ(t.getTranslation(), Vector3(0, 0, 0));

  // Identical points: radius 1e-14 at the point.
  const Vector3 same[3] = {{2, 2, 2}, {2, 2, 2}, {2, 2, 2}};
  sphere.computeSmallestEnclosing(same, 3, &t, false);
  EXPECT_EQ(sphere.getRadius(), 1e-14);
  EXPECT_EQ(t.getTranslation(), Vector3(2, 2, 2));
}

// Points of a flat disc: the cylinder's axis along the disc's normal (the variance that stands
// apart), radius the disc's, height 0 raised to 1e-14. A line of points: the capsule along it.
TEST(ZyPrimitiveFitTest, CylinderAndCapsuleTakeTheAxisThePointsSingleOut) {
  const ZyTransform disc = turned(Vector3(1, 1, 0), 0.7, Vector3(1, 2, 3));
  std::vector<Vector3> points;
  for (int i = 0; i < 36; ++i)
    for (double r : {1.0, 2.0}) points.push_back(disc.transformPoint(Vector3(r * std::cos(i * M_PI / 18), r * std::sin(i * M_PI / 18), 0)));
  Zy::ZyCylinder cylinder(1, 1);
  ZyTransform t;
  cylinder.computeSmallestEnclosing(points.data(), points.size(), &t, false, false);
  EXPECT_NEAR(std::fabs(t.getAxis(2).dot(disc.getAxis(2))), 1.0, 1e-9);
  EXPECT_NEAR(cylinder.getRadius(), 2.0, 1e-6);
  EXPECT_NEAR(cylinder.getHeight(), 1e-14, 1e-9);
  EXPECT_NEAR((t.getTranslation() - disc.getTranslation()).length(), 0.0, 1e-6);

  // A rod along the direction d, 0.1 thick and 4 long.
  const Vector3 d = Vector3(1, 2, 2) / 3.0;
  std::vector<Vector3> rod;
  Vector3 p, q;
  d.planeSpace(p, q);
  for (int i = 0; i <= 40; ++i)
    for (int k = 0; k < 8; ++k)
      rod.push_back(d * (0.1 * i - 2.0) + (p * std::cos(k * M_PI / 4) + q * std::sin(k * M_PI / 4)) * 0.1);
  Zy::ZyCapsule capsule(1, 1);
  t = ZyTransform::kIdentity;
  capsule.computeSmallestEnclosing(rod.data(), rod.size(), &t, false, false);
  EXPECT_NEAR(std::fabs(t.getAxis(2).dot(d)), 1.0, 1e-6);
  EXPECT_NEAR(capsule.getRadius(), 0.1, 1e-6);
  // The caps reach the rod's rim at its ends: length 4 - 2 (r - 0) ... the rim is at radius r.
  EXPECT_NEAR(capsule.getLength(), 4.0, 1e-6);

  // keepOrientation and keepCenter: the centre stays; the height is twice the largest reach
  // along z from it.
  const Vector3 column[3] = {{0, 0, 2}, {0, 1, -1}, {1, 0, 0}};
  t = ZyTransform::kIdentity;
  cylinder.computeSmallestEnclosing(column, 3, &t, true, true);
  EXPECT_EQ(t.getTranslation(), Vector3(0, 0, 0));
  EXPECT_EQ(cylinder.getHeight(), 4.0);
  EXPECT_EQ(cylinder.getRadius(), 1.0);
}

// Points on a sphere about their mean, kept orientation, free centre: the capsule is that
// sphere, with its length 0 raised to 1e-14.
TEST(ZyPrimitiveFitTest, CapsuleOfASphereHasNoLength) {
  std::vector<Vector3> points;
  for (int a = 0; a < 3; ++a)
    for (double s : {-1.0, 1.0}) {
      Vector3 v;
      v[a] = s;
      points.push_back(v + Vector3(5, 0, 0));
    }
  Zy::ZyCapsule capsule(1, 1);
  ZyTransform t;
  LogCapture log;
  capsule.computeSmallestEnclosing(points.data(), points.size(), &t, true, false);
  EXPECT_EQ(capsule.getLength(), 1e-14);
  EXPECT_EQ(capsule.getRadius(), 1.0);
  EXPECT_EQ(t.getTranslation(), Vector3(5, 0, 0));
  EXPECT_TRUE(log.contains(
      "ZyCapsule::computeSmallestEnclosing: computed capsule dimensions invalid. enforcing minimum dimensions.\n",
      Zy::kLogDebug));
}

// Whatever the start, every fitted shape holds every point of a lopsided cloud and has a valid
// placement.
TEST(ZyPrimitiveFitTest, FittedShapesHoldEveryPointOfACloud) {
  std::vector<Vector3> cloud;
  unsigned int state = 12345;
  const auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return ((state >> 8) & 0xffff) / 65535.0 - 0.5;
  };
  for (int i = 0; i < 300; ++i) cloud.push_back(Vector3(3 * next(), next() + 0.3 * next(), 0.5 * next()) + Vector3(1, 2, 3));
  const double tol = 1e-9;
  Zy::ZyBox box(1, 1, 1);
  Zy::ZyCylinder cylinder(1, 1);
  Zy::ZyCapsule capsule(1, 1);
  for (bool keepCenter : {false, true}) {
    SCOPED_TRACE(keepCenter);
    ZyTransform t = turned(Vector3(1, 2, 3), 0.4, Vector3(1, 2, 3));
    box.computeSmallestEnclosing(cloud.data(), cloud.size(), &t, ZyGeometry::kLockedAxesNone, keepCenter);
    double d[3];
    box.getDimensions(d);
    EXPECT_TRUE(t.isValid());
    expectInsideBox(cloud, d, t, tol);

    t = turned(Vector3(1, 2, 3), 0.4, Vector3(1, 2, 3));
    cylinder.computeSmallestEnclosing(cloud.data(), cloud.size(), &t, false, keepCenter);
    EXPECT_TRUE(t.isValid());
    for (const Vector3& p : cloud) {
      const Vector3 local = t.inverseTransformPoint(p);
      EXPECT_LE(std::hypot(local[0], local[1]), cylinder.getRadius() + tol);
      EXPECT_LE(std::fabs(local[2]), 0.5 * cylinder.getHeight() + tol);
    }

    t = turned(Vector3(1, 2, 3), 0.4, Vector3(1, 2, 3));
    capsule.computeSmallestEnclosing(cloud.data(), cloud.size(), &t, false, keepCenter);
    EXPECT_TRUE(t.isValid());
    for (const Vector3& p : cloud) {
      const Vector3 local = t.inverseTransformPoint(p);
      const double h = 0.5 * capsule.getLength();
      const Vector3 onSegment(0, 0, std::max(-h, std::min(h, local[2])));
      EXPECT_LE((local - onSegment).length(), capsule.getRadius() + tol);
    }
  }
}

// Every refused fit: one debug message, the shape and the transform as they were.
TEST(ZyPrimitiveFitTest, RefusedFitsChangeNothing) {
  const Vector3 points[3] = {{0, 0, 0}, {1, 2, 0}, {0, 1, 3}};
  const Vector3 withNaN[2] = {{0, 0, 0}, {NAN, 0, 0}};
  // Finite, but their extents and squared distances overflow.
  const Vector3 huge[3] = {{1e308, 0, 0}, {-1e308, 0, 0}, {0, 1e300, 3e300}};
  Zy::ZyBox box(1, 2, 3);
  Zy::ZySphere sphere(1);
  Zy::ZyCylinder cylinder(1, 2);
  Zy::ZyCapsule capsule(1, 2);
  ZyTransform t = turned(Vector3(0, 1, 0), 0.3, Vector3(1, 2, 3));
  const ZyTransform before = t;
  const auto locked = [](int v) { return static_cast<ZyGeometry::eSmallestEnclosingLockedAxes>(v); };
  struct Case {
    std::function<void()> fit;
    std::string message;
  } cases[] = {
      {[&] { box.computeSmallestEnclosing(points, 3, &t, locked(-2), false); },
       "ZyBox::computeSmallestEnclosing: setting lockedAxes to -2 is not allowed.\n"},
      {[&] { box.computeSmallestEnclosing(points, 3, &t, locked(4), false); },
       "ZyBox::computeSmallestEnclosing: setting lockedAxes to 4 is not allowed.\n"},
      {[&] { box.computeSmallestEnclosing(points, 0, &t, ZyGeometry::kLockedAxesNone, false); },
       "ZyBox::computeSmallestEnclosing: insufficient number of points (0) specified.\n"},
      {[&] { box.computeSmallestEnclosing(nullptr, 3, &t, ZyGeometry::kLockedAxesNone, false); },
       "ZyBox::computeSmallestEnclosing: points and transform must not be null.\n"},
      {[&] { box.computeSmallestEnclosing(withNaN, 2, &t, ZyGeometry::kLockedAxesNone, false); },
       "ZyBox::computeSmallestEnclosing: point 1 is not finite.\n"},
      {[&] { sphere.computeSmallestEnclosing(points, 3, &t, ZyGeometry::kLockedAxisX, false); },
       "ZySphere::computeSmallestEnclosing: locking axes is not supported.\n"},
      {[&] { sphere.computeSmallestEnclosing(points, 0, &t, false); },
       "ZySphere::computeSmallestEnclosing: insufficient number of points (0) specified.\n"},
      {[&] { sphere.computeSmallestEnclosing(points, 3, nullptr, false); },
       "ZySphere::computeSmallestEnclosing: points and transform must not be null.\n"},
      {[&] { cylinder.computeSmallestEnclosing(points, 3, &t, ZyGeometry::kLockedAxisX, false); },
       "ZyCylinder::computeSmallestEnclosing: locking axis 0 is not supported.\n"},
      {[&] { cylinder.computeSmallestEnclosing(points, 0, &t, false, false); },
       "ZyCylinder::computeSmallestEnclosing: insufficient number of points (0) specified.\n"},
      {[&] { cylinder.computeSmallestEnclosing(withNaN, 2, &t, false, false); },
       "ZyCylinder::computeSmallestEnclosing: point 1 is not finite.\n"},
      {[&] { capsule.computeSmallestEnclosing(points, 3, &t, ZyGeometry::kLockedAxisY, false); },
       "ZyCapsule::computeSmallestEnclosing: locking axis 1 is not supported.\n"},
      {[&] { capsule.computeSmallestEnclosing(points, 0, &t, true, false); },
       "ZyCapsule::computeSmallestEnclosing: insufficient number of points (0) specified.\n"},
      {[&] { box.computeSmallestEnclosing(huge, 3, &t, ZyGeometry::kLockedAxesAll, false); },
       "ZyBox::computeSmallestEnclosing: the computed dimensions or placement are not finite.\n"},
      {[&] { sphere.computeSmallestEnclosing(huge, 3, &t, false); },
       "MinSphere::MinSphere: minimal sphere's computed squared radius is infinity.\n"},
      {[&] { cylinder.computeSmallestEnclosing(huge, 3, &t, true, false); },
       "ZyCylinder::computeSmallestEnclosing: the computed dimensions or placement are not finite.\n"},
      {[&] { capsule.computeSmallestEnclosing(huge, 3, &t, true, true); },
       "ZyCapsule::computeSmallestEnclosing: the computed dimensions or placement are not finite.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    LogCapture log;
    c.fit();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log.entries()[0].text, c.message);
    EXPECT_EQ(log.entries()[0].level, Zy::kLogDebug);
    EXPECT_EQ(t, before);
    double d[3];
    box.getDimensions(d);
    EXPECT_EQ(Vector3(d[0], d[1], d[2]), Vector3(1, 2, 3));
    EXPECT_EQ(sphere.getRadius(), 1.0);
    EXPECT_EQ(cylinder.getRadius(), 1.0);
    EXPECT_EQ(cylinder.getHeight(), 2.0);
    EXPECT_EQ(capsule.getRadius(), 1.0);
    EXPECT_EQ(capsule.getLength(), 2.0);
  }
}

// A collision geometry fits its shape in world coordinates and takes the placement.
TEST(ZyPrimitiveFitTest, CollisionGeometryTakesTheFit) {
  const ZyTransform block = turned(Vector3(0, 0, 1), 0.4, Vector3(10, 0, 0));
  const std::vector<Vector3> corners = blockCorners(Vector3(1, 2, 3), block);
  Zy::ZyCollisionGeometry geometry(new Zy::ZyBox(1, 1, 1));
  geometry.computeSmallestEnclosing(corners.data(), corners.size(), ZyGeometry::kLockedAxesNone, false);
  double d[3];
  static_cast<Zy::ZyBox*>(geometry.getGeometry())->getDimensions(d);
  EXPECT_NEAR(d[0] * d[1] * d[2], 6.0, 1e-6);
  const ZyTransform& placed = geometry.getTransformAbsolute();
  for (int a = 0; a < 3; ++a) EXPECT_NEAR(placed.getTranslation()[a], block.getTranslation()[a], 1e-6) << a;
  expectInsideBox(corners, d, placed, 1e-9);

  Zy::ZyCollisionGeometry empty;
  LogCapture log;
  empty.computeSmallestEnclosing(corners.data(), corners.size(), ZyGeometry::kLockedAxesNone, false);
  EXPECT_TRUE(log.contains("ZyCollisionGeometry::computeSmallestEnclosing: the geometry has no shape.\n",
                           Zy::kLogDebug));
  EXPECT_EQ(empty.getTransformAbsolute(), ZyTransform::kIdentity);
}

// Four support points and a new point so far away that every candidate overflows: nothing is
// chosen, the answer is marked DBL_MAX (the search drops it) and the support stays.
TEST(ZyPrimitiveFitTest, MinSphereUpdateWithEveryCandidateDegenerate) {
  const double s = 1e150;
  const Vector3 points[5] = {{s, s, s}, {s, -s, -s}, {-s, s, -s}, {-s, -s, s}, {1e300, 1e300, 1e300}};
  Zy::MinSphere sphere({&points[0], &points[1], &points[2], &points[3], &points[4]});
  Zy::MinSphere::Support support;
  support.quantity = 4;
  for (int m = 0; m < 4; ++m) support.index[m] = m;
  sphere.setSupport(support);
  LogCapture log;
  const Zy::MinSphere::Sphere result = sphere.updateSupport4(4);
  EXPECT_EQ(result.radiusSquared, DBL_MAX);
  EXPECT_EQ(sphere.getSupport().quantity, 4);
  for (int m = 0; m < 4; ++m) EXPECT_EQ(sphere.getSupport().index[m], m);
  EXPECT_EQ(log.size(), 0u);

  // The same update with a near point picks the sphere through it and the support it needs.
  const Vector3 near[5] = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}, {3, 3, 3}};
  Zy::MinSphere nearSphere({&near[0], &near[1], &near[2], &near[3], &near[4]});
  nearSphere.setSupport(support);
  const Zy::MinSphere::Sphere grown = nearSphere.updateSupport4(4);
  EXPECT_LT(grown.radiusSquared, DBL_MAX);
  for (const Vector3& p : near) EXPECT_LE((p - grown.center).length2() - grown.radiusSquared, 1e-9);
}

}  // namespace
