// The closed-form primitive distances through the table: every pair in both orders, exact and
// approximate alike; boxes apart only along a cross-edge direction or a corner; a zero-length
// capsule against a tilted one; seeded box pairs against the nearest features; seeded capsules
// against a box in every line case; seeded crossing capsules; unmatched orders, non-finite poses
// and refused calls.
#include "QelcPrimitiveDistance.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

#include "QelcCore.h"
#include "QelcInteractions.h"
#include "QelcPrimitives.h"
#include "QelcRegisterInteractions.h"
#include "support/LogCapture.h"
#include "support/QelcPairTestSupport.h"

namespace {

using QelcPairTest::alongX;
using QelcPairTest::at;
using QelcPairTest::expectNear;
using QelcPairTest::ShapeModel;
using QelcPairTest::turned;

class QelcPrimitiveDistanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QelcTerm();
    QelcInit(20, 20);
    QelcPrimitivesRegisterTypes();
    QelcPrimitivesRegisterInteractions();
    QelcCapsulePrimitiveRegisterInteraction();
    QelcPrimitivePrimitiveRegisterApproximateDistance();
    QelcPrimitivePrimitiveRegisterDistance();
  }
  void TearDown() override { QelcTerm(); }

  // A result whose every byte is a pattern, so that an unwritten field shows.
  static QelcDistanceResult marked() {
    QelcDistanceResult r;
    std::memset(static_cast<void*>(&r), 0x5a, sizeof r);
    return r;
  }
};

double gap(const lsVec3& p, const lsVec3& q) { return std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) + (p.z - q.z) * (p.z - q.z)); }

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kS3 = std::sqrt(3.0), kH = std::sqrt(0.5);

struct Case {
  const char* name;
  std::function<QelcGeometry*()> first;  // the shape the table puts first
  lsTransform poseFirst;
  std::function<QelcGeometry*()> second;
  lsTransform poseSecond;
  double distance;
  lsVec3 point0, point1;  // on the first and second shape; x NaN: only |p0 − p1| is checked
};

std::function<QelcGeometry*()> sphere(double r) {
  return [r] { return QelcSphereCreate(r); };
}
std::function<QelcGeometry*()> box(double x, double y, double z) {
  return [=] { return QelcBoxCreate(2 * x, 2 * y, 2 * z); };
}
// Radius and half length.
std::function<QelcGeometry*()> capsule(double r, double h) {
  return [=] { return QelcCapsuleCreate(r, 2 * h); };
}
std::function<QelcGeometry*()> cylinder(double r, double hh) {
  return [=] { return QelcCylinderCreate(r, 2 * hh); };
}

// Runs the case with the first shape given first or second. The table turns the pair so that the
// first shape comes first; two shapes of one type and one size stay as given, the points then
// exchanged. Returns the exact result.
QelcDistanceResult runCase(const Case& c, bool given) {
  ShapeModel a(c.first(), &c.poseFirst, 0.0), b(c.second(), &c.poseSecond, 0.0);
  QelcModelPair pair;
  QelcModelPairReset(&pair, given ? a.model : b.model, given ? b.model : a.model);
  QelcDistanceResult exact;
  std::memset(static_cast<void*>(&exact), 0x5a, sizeof exact);
  EXPECT_EQ(QelcDistance(&pair, &exact), 1);
  const bool exchanged = pair.modelA != a.model;
  if (exchanged) {
    EXPECT_EQ(a.geometry->typeId, b.geometry->typeId);
  }
  const lsVec3& p0 = exchanged ? exact.point1 : exact.point0;
  const lsVec3& p1 = exchanged ? exact.point0 : exact.point1;
  EXPECT_NEAR(exact.distance, c.distance, 1e-12);
  EXPECT_EQ(exact.distanceUpperBound, exact.distance);
  EXPECT_EQ(exact.featureId0, -1);
  EXPECT_EQ(exact.featureId1, -1);
  if (std::isnan(c.point0.x)) {
    EXPECT_NEAR(gap(p0, p1), c.distance, 1e-12);
  } else {
    expectNear(p0, c.point0, 1e-12);
    expectNear(p1, c.point1, 1e-12);
  }
  QelcDistanceRequest request = {0.5, 1.0, 0.25};  // not read
  QelcDistanceResult approximate;
  std::memset(static_cast<void*>(&approximate), 0x5a, sizeof approximate);
  EXPECT_EQ(QelcApproximateDistance(&pair, &request, &approximate), 1);
  EXPECT_EQ(std::memcmp(&approximate.distance, &exact.distance, sizeof(QelcDistanceResult) - sizeof(void*)), 0);
  return exact;
}

// Every pair in both orders, through the exact and the approximate query.
TEST_F(QelcPrimitiveDistanceTest, ClosedFormsInBothOrdersExactEqualsApproximate) {
  const lsVec3 y = {0, 1, 0}, z = {0, 0, 1};
  const double cubeReach = (kS3 + 1.0) / 4.0;
  const Case cases[] = {
      {"spheres, smaller first", sphere(0.25), at({2, 0, 0}), sphere(0.5), at({0, 0, 0}), 1.25, {1.75, 0, 0}, {0.5, 0, 0}},
      {"box, sphere off a corner", box(0.5, 1, 1.5), at({0, 0, 0}), sphere(0.25), at({1.5, 2, 2.5}), kS3 - 0.25,
       {0.5, 1, 1.5}, {1.5 - 0.25 / kS3, 2 - 0.25 / kS3, 2.5 - 0.25 / kS3}},
      {"box, sphere centre inside", box(0.5, 1, 1.5), at({0, 0, 0}), sphere(0.25), at({0.1, 0.2, 0.3}), 0.0,
       {0, 0, 0}, {0.1, 0.2, 0.3}},
      {"capsule along x, sphere above", capsule(0.25, 0.5), turned(y, M_PI / 2, {1, 1, 1}), sphere(0.5),
       at({1.3, 1, 3}), 1.25, {1.3, 1, 1.25}, {1.3, 1, 2.5}},
      {"crossing capsules", capsule(0.25, 0.5), at({0, 0, 0}), capsule(0.25, 0.5), alongX({0, 1, 0}), 0.5,
       {0, 0.25, 0}, {0, 0.75, 0}},
      {"parallel capsules overlapping", capsule(0.25, 0.5), at({0, 0, 0}), capsule(0.25, 0.5), at({0.4, 0, 0}), -0.1,
       {0.25, 0, 0}, {0.15, 0, 0}},
      {"parallel capsules end to end", capsule(0.25, 0.5), at({0, 0, 0}), capsule(0.25, 0.5),
       turned({1, 0, 0}, M_PI, {0, 0, 2}), 0.5, {0, 0, 0.75}, {0, 0, 1.25}},
      {"cylinder, sphere over the cap", cylinder(0.5, 1), at({0, 0, 0}), sphere(0.25), at({0.2, 0, 2}), 0.75,
       {0.2, 0, 1}, {0.2, 0, 1.75}},
      {"cylinder, sphere off the rim", cylinder(0.5, 1), at({0, 0, 0}), sphere(0.25), at({2, 0, 2}),
       std::sqrt(3.25) - 0.25, {0.5, 0, 1}, {2 - 0.25 * 1.5 / std::sqrt(3.25), 0, 2 - 0.25 / std::sqrt(3.25)}},
      {"cylinder, sphere inside: radial depth", cylinder(0.5, 1), at({0, 0, 0}), sphere(0.25), at({0.3, 0, 0.9}),
       -0.45, {0.5, 0, 0.9}, {0.05, 0, 0.9}},
      {"box, upright capsule beside an edge", box(0.5, 0.5, 0.5), at({0, 0, 0}), capsule(0.25, 0.5), at({2, 0, 0}),
       1.25, {0.5, 0, 0.5}, {1.75, 0, 0.5}},
      {"box, tilted capsule past its end", box(0.5, 0.5, 0.5), at({0, 0, 0}), capsule(0.25, 0.5),
       turned(y, M_PI / 2, {2, 0, 0}), 0.75, {0.5, 0, 0}, {1.25, 0, 0}},
      {"box, capsule through it", box(0.5, 0.5, 0.5), at({0, 0, 0}), capsule(0.25, 2), at({0.2, 0.1, 0}), 0.0,
       {0, 0, 0}, {0.2, 0.1, 0}},
      {"box, cube turned 30° about z", box(0.5, 1, 1.5), at({0, 0, 0}), box(0.5, 0.5, 0.5),
       turned(z, M_PI / 6, {3, 0.2, 0.1}), 2.5 - cubeReach, {kNaN, 0, 0}, {0, 0, 0}},
      {"unit cubes 3 apart", box(0.5, 0.5, 0.5), at({0, 0, 0}), box(0.5, 0.5, 0.5), at({3, 0, 0}), 2.0,
       {0.5, -0.5, -0.5}, {2.5, -0.5, -0.5}},
      {"boxes overlapping", box(0.5, 0.5, 0.5), at({0, 0, 0}), box(0.5, 0.5, 0.5), turned(z, 0.3, {0.7, 0.2, 0}), 0.0,
       {0, 0, 0}, {0.7, 0.2, 0}},
  };
  for (const Case& c : cases)
    for (bool given : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (given ? ", first given first" : ", first given second"));
      runCase(c, given);
    }
}

// Boxes whose largest face gap of one box is not positive, apart along a cross-edge direction or by
// a corner, and a zero-length capsule against a tilted one: the sound distances and points.
TEST_F(QelcPrimitiveDistanceTest, BoxesApartOffTheirFaceAxesAndAPointCapsule) {
  const lsVec3 x = {1, 0, 0}, y = {0, 1, 0};
  const double cornerUp = std::acos(1.0 / kS3);
  const double half = 0.5 * kS3;  // the cube's half diagonal
  const Case cases[] = {
      {"edge over edge", box(0.5, 0.5, 0.5), turned(x, M_PI / 4, {0, 0, 0}), box(0.5, 0.5, 0.5),
       turned(y, M_PI / 4, {0, 0, 1.5}), 1.5 - std::sqrt(2.0), {0, 0, kH}, {0, 0, 1.5 - kH}},
      {"corner over a slab", box(0.5, 0.5, 0.5), turned({kH, -kH, 0}, cornerUp, {0.3, -0.2, 0.6 + half}),
       box(5, 5, 0.5), at({0, 0, 0}), 0.1, {0.3, -0.2, 0.6}, {0.3, -0.2, 0.5}},
      {"point capsule, tilted capsule", capsule(0.5, 0), at({0, 0, 0}), capsule(0.25, 1), alongX({0, 0, 2}), 1.25,
       {0, 0, 0.5}, {0, 0, 1.75}},
  };
  for (const Case& c : cases)
    for (bool given : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (given ? ", first given first" : ", first given second"));
      runCase(c, given);
    }
}

// The nearest features of two boxes, by brute force: corners against the other box (sampled on a
// fine grid of its surface would be slow; corners and edges are exact for boxes apart).
double featureReference(const lsVec3& hA, const lsVec3& hB, const lsTransform& poseB) {
  auto corner = [](const lsVec3& h, int k) {
    return lsVec3{k & 1 ? h.x : -h.x, k & 2 ? h.y : -h.y, k & 4 ? h.z : -h.z};
  };
  double best = DBL_MAX;
  for (int k = 0; k < 8; ++k) {
    lsVec3 c, q, unused;
    poseB.transform(corner(hB, k), c);
    best = std::fmin(best, boxSphereDist(hA, 0.0, c, q, unused));
    poseB.inverseTransform(corner(hA, k), c);
    best = std::fmin(best, boxSphereDist(hB, 0.0, c, q, unused));
  }
  // Edges sampled densely against each other: an upper bound that meets the exact value closely.
  const int n = 200;
  for (int i = 0; i < 8; ++i)
    for (int bi = 1; bi < 8; bi <<= 1) {
      if (i & bi) continue;
      const lsVec3 a0 = corner(hA, i), a1 = corner(hA, i | bi);
      for (int j = 0; j < 8; ++j)
        for (int bj = 1; bj < 8; bj <<= 1) {
          if (j & bj) continue;
          lsVec3 b0, b1;
          poseB.transform(corner(hB, j), b0);
          poseB.transform(corner(hB, j | bj), b1);
          for (int s = 0; s <= n; ++s) {
            const double u = double(s) / n;
            const lsVec3 p = {a0.x + u * (a1.x - a0.x), a0.y + u * (a1.y - a0.y), a0.z + u * (a1.z - a0.z)};
            // Exact distance from p to the segment b0b1.
            const lsVec3 d = {b1.x - b0.x, b1.y - b0.y, b1.z - b0.z};
            const double dd = d.x * d.x + d.y * d.y + d.z * d.z;
            double t = ((p.x - b0.x) * d.x + (p.y - b0.y) * d.y + (p.z - b0.z) * d.z) / dd;
            t = std::fmin(1.0, std::fmax(0.0, t));
            best = std::fmin(best, gap(p, {b0.x + t * d.x, b0.y + t * d.y, b0.z + t * d.z}));
          }
        }
    }
  return best;
}

// Boxes overlap unless one of the 15 axes (3 + 3 faces, 9 edge crossings) separates them.
bool overlapBySeparatingAxes(const lsVec3& hA, const lsVec3& hB, const lsTransform& poseB) {
  const lsVec3 a[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const lsVec3 b[3] = {{poseB.m[0][0], poseB.m[0][1], poseB.m[0][2]},
                       {poseB.m[1][0], poseB.m[1][1], poseB.m[1][2]},
                       {poseB.m[2][0], poseB.m[2][1], poseB.m[2][2]}};
  const lsVec3 T = {poseB.m[3][0], poseB.m[3][1], poseB.m[3][2]};
  auto dot = [](const lsVec3& u, const lsVec3& v) { return u.x * v.x + u.y * v.y + u.z * v.z; };
  auto separates = [&](const lsVec3& L) {
    double r = 0.0;
    for (int k = 0; k < 3; ++k) r += (&hA.x)[k] * std::fabs(dot(L, a[k])) + (&hB.x)[k] * std::fabs(dot(L, b[k]));
    return std::fabs(dot(T, L)) > r;
  };
  for (int i = 0; i < 3; ++i) {
    if (separates(a[i]) || separates(b[i])) return false;
    for (int j = 0; j < 3; ++j) {
      lsVec3 L;
      lsVec3::cross(a[i], b[j], L);
      if (dot(L, L) > 1e-12 && separates(L)) return false;
    }
  }
  return true;
}

// Seeded pairs of turned boxes apart: the kernel's distance equals the reference (which may exceed
// it by the sampling only), its points lie on their boxes and that distance apart.
TEST_F(QelcPrimitiveDistanceTest, SeededTurnedBoxesMatchTheirNearestFeatures) {
  std::mt19937 rng(58);
  std::uniform_real_distribution<double> u(-1.0, 1.0), size(0.1, 1.0);
  int checked = 0;
  for (int i = 0; i < 300; ++i) {
    const lsVec3 hA = {size(rng), size(rng), size(rng)}, hB = {size(rng), size(rng), size(rng)};
    lsVec3 axis = {u(rng), u(rng), u(rng)};
    axis.normalize();
    lsVec3 c = {3 * u(rng), 3 * u(rng), 3 * u(rng)};
    const lsTransform poseB = turned(axis, M_PI * u(rng), c);
    lsVec3 pA, pB;
    const double d = boxBoxDist(hA, hB, poseB, pA, pB);
    const double ref = featureReference(hA, hB, poseB);
    SCOPED_TRACE(i);
    if (overlapBySeparatingAxes(hA, hB, poseB)) {
      EXPECT_EQ(d, 0.0);
      continue;
    }
    if (ref < 1e-3) continue;  // nearly touching: below the reference's sampling
    ++checked;
    EXPECT_NEAR(d, ref, 1e-4);
    EXPECT_LE(d, ref + 1e-12);
    EXPECT_NEAR(gap(pA, pB), d, 1e-9);
    lsVec3 inB;
    poseB.inverseTransform(pB, inB);
    for (int k = 0; k < 3; ++k) {
      EXPECT_LE(std::fabs((&pA.x)[k]), (&hA.x)[k] + 1e-9);
      EXPECT_LE(std::fabs((&inB.x)[k]), (&hB.x)[k] + 1e-9);
    }
  }
  EXPECT_GT(checked, 150);
}

// Seeded capsules against a box, their directions with none, one or two components zero in the
// box's frame (every line case): the kernel equals the least distance of the axis segment to the
// box (a ternary search of that convex function) less the radius, clamped at 0.
TEST_F(QelcPrimitiveDistanceTest, SeededCapsulesMatchTheirAxisSegmentToTheBox) {
  std::mt19937 rng(5858);
  std::uniform_real_distribution<double> u(-1.0, 1.0), size(0.1, 1.0);
  auto pointBox = [](const lsVec3& h, const lsVec3& p) {
    const double dx = std::fmax(0.0, std::fabs(p.x) - h.x), dy = std::fmax(0.0, std::fabs(p.y) - h.y),
                 dz = std::fmax(0.0, std::fabs(p.z) - h.z);
    return std::sqrt(dx * dx + dy * dy + dz * dz);
  };
  int apart = 0;
  for (int i = 0; i < 600; ++i) {
    SCOPED_TRACE(i);
    const lsVec3 h = {size(rng), size(rng), size(rng)};
    lsVec3 z = {u(rng), u(rng), u(rng)};
    const int zeros = i % 3;  // 0, 1 or 2 components of the axis zeroed
    for (int k = 0; k < zeros; ++k) (&z.x)[(i / 3 + k) % 3] = 0.0;
    if (z.x * z.x + z.y * z.y + z.z * z.z < 1e-6) z = {0, 0, 1};
    z.normalize();
    const double r = 0.5 * size(rng), L = size(rng);
    const lsVec3 c = {2.5 * u(rng), 2.5 * u(rng), 2.5 * u(rng)};
    // Any frame whose row 2 is z.
    lsVec3 x = std::fabs(z.x) < 0.9 ? lsVec3{1, 0, 0} : lsVec3{0, 1, 0}, y;
    lsVec3::cross(z, x, y);
    y.normalize();
    lsVec3::cross(y, z, x);
    lsTransform pose = {};
    pose.m[0][0] = x.x, pose.m[0][1] = x.y, pose.m[0][2] = x.z;
    pose.m[1][0] = y.x, pose.m[1][1] = y.y, pose.m[1][2] = y.z;
    pose.m[2][0] = z.x, pose.m[2][1] = z.y, pose.m[2][2] = z.z;
    pose.m[3][0] = c.x, pose.m[3][1] = c.y, pose.m[3][2] = c.z, pose.m[3][3] = 1.0;
    auto along = [&](double t) {
      const double s = (2.0 * t - 1.0) * L;
      return lsVec3{c.x + s * z.x, c.y + s * z.y, c.z + s * z.z};
    };
    double lo = 0.0, hi = 1.0;
    for (int it = 0; it < 200; ++it) {
      const double m1 = lo + (hi - lo) / 3.0, m2 = hi - (hi - lo) / 3.0;
      if (pointBox(h, along(m1)) <= pointBox(h, along(m2)))
        hi = m2;
      else
        lo = m1;
    }
    const double segment = std::fmin(pointBox(h, along(0.5 * (lo + hi))), std::fmin(pointBox(h, along(0.0)), pointBox(h, along(1.0))));
    const double expected = std::fmax(0.0, segment - r);
    lsVec3 pBox, pCapsule;
    const double d = boxCapsuleDist(h, r, L, pose, pBox, pCapsule);
    EXPECT_NEAR(d, expected, 1e-9);
    if (expected > 1e-6) {
      ++apart;
      EXPECT_NEAR(gap(pBox, pCapsule), d, 1e-9);
      EXPECT_NEAR(pointBox(h, pBox), 0.0, 1e-9);
    }
  }
  EXPECT_GT(apart, 200);
}

// Seeded crossing capsules: the kernel equals the least distance of the two axis segments (a
// ternary search over A's axis of the distance to B's segment) less both radii, clamped at 0.
TEST_F(QelcPrimitiveDistanceTest, SeededCrossingCapsulesMatchTheirAxisSegments) {
  std::mt19937 rng(585);
  std::uniform_real_distribution<double> u(-1.0, 1.0), size(0.05, 0.8);
  int apart = 0;
  for (int i = 0; i < 400; ++i) {
    SCOPED_TRACE(i);
    const double rA = 0.5 * size(rng), hA = size(rng), rB = 0.5 * size(rng), hB = size(rng);
    lsVec3 axis = {u(rng), u(rng), u(rng)};
    axis.normalize();
    const lsTransform poseB = turned(axis, M_PI * u(rng), {2 * u(rng), 2 * u(rng), 2 * u(rng)});
    const lsVec3 cB = {poseB.m[3][0], poseB.m[3][1], poseB.m[3][2]}, zB = {poseB.m[2][0], poseB.m[2][1], poseB.m[2][2]};
    auto toB = [&](double zA) {
      // From (0, 0, zA) to B's segment.
      const lsVec3 w = {-cB.x, -cB.y, zA - cB.z};
      const double t = std::fmin(hB, std::fmax(-hB, w.x * zB.x + w.y * zB.y + w.z * zB.z));
      return gap({0, 0, zA}, {cB.x + t * zB.x, cB.y + t * zB.y, cB.z + t * zB.z});
    };
    double lo = -hA, hi = hA;
    for (int it = 0; it < 200; ++it) {
      const double m1 = lo + (hi - lo) / 3.0, m2 = hi - (hi - lo) / 3.0;
      if (toB(m1) <= toB(m2))
        hi = m2;
      else
        lo = m1;
    }
    const double segments = std::fmin(toB(0.5 * (lo + hi)), std::fmin(toB(-hA), toB(hA)));
    const double expected = std::fmax(0.0, segments - rA - rB);
    lsVec3 pA, pB;
    const double d = capsuleCapsuleDist(rA, hA, rB, hB, poseB, pA, pB);
    EXPECT_NEAR(d, expected, 1e-9);
    if (expected > 1e-6) {
      ++apart;
      EXPECT_NEAR(gap(pA, pB), d, 1e-9);
    }
  }
  EXPECT_GT(apart, 200);
}

// The dispatcher called with a sphere before a box: nothing found, DBL_MAX twice and ids -1, the
// points untouched. A transform with a NaN: refused with one debug line, DBL_MAX twice, ids -1.
TEST_F(QelcPrimitiveDistanceTest, UnmatchedOrdersAndNonFinitePosesFindNothing) {
  const lsTransform origin = at({0, 0, 0}), away = at({3, 0, 0});
  ShapeModel s(QelcSphereCreate(0.5), &origin, 0.0), b(QelcBoxCreate(1, 1, 1), &away, 0.0);
  QelcModelPair pair;
  QelcModelPairReset(&pair, s.model, b.model);
  QelcDistanceResult r = marked();
  const QelcDistanceResult before = r;
  QelcPrimitivePrimitiveDistance(&pair, nullptr, &r);
  EXPECT_EQ(r.distance, DBL_MAX);
  EXPECT_EQ(r.distanceUpperBound, DBL_MAX);
  EXPECT_EQ(r.featureId0, -1);
  EXPECT_EQ(r.featureId1, -1);
  EXPECT_EQ(std::memcmp(&r.point0, &before.point0, 2 * sizeof(lsVec3)), 0);

  b.transform.m[3][1] = kNaN;
  r = marked();
  ZyTest::LogCapture log;
  ASSERT_EQ(QelcDistance(&pair, &r), 1);
  EXPECT_EQ(r.distance, DBL_MAX);
  EXPECT_EQ(r.distanceUpperBound, DBL_MAX);
  EXPECT_EQ(r.featureId0, -1);
  EXPECT_EQ(r.featureId1, -1);
  EXPECT_EQ(log.size(), 1u);
  EXPECT_TRUE(log.contains("QelcPrimitivePrimitiveDistance: A model's transform is not finite.\n", Zy::kLogDebug));
}

// Null records are refused with their names and the result left as it was; a pair function called
// on models of other types is refused.
TEST_F(QelcPrimitiveDistanceTest, RefusedCalls) {
  const lsTransform origin = at({0, 0, 0});
  ShapeModel s(QelcSphereCreate(0.5), &origin, 0.0), c(QelcCapsuleCreate(0.5, 1), &origin, 0.0);
  QelcModelPair pair;
  QelcModelPairReset(&pair, s.model, c.model);
  QelcDistanceResult r = marked();
  const QelcDistanceResult before = r;
  ZyTest::LogCapture log;
  QelcPrimitivePrimitiveDistance(nullptr, nullptr, &r);
  QelcPrimitivePrimitiveDistance(&pair, nullptr, nullptr);
  EXPECT_EQ(boxBoxDist(&pair, &r), 0);
  EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
  EXPECT_TRUE(log.contains("QelcPrimitivePrimitiveDistance: Pair is null.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QelcPrimitivePrimitiveDistance: Result is null.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("boxBoxDist: The models' geometries are not of the pair's types.\n", Zy::kLogDebug));
  EXPECT_EQ(log.size(), 3u);
}

}  // namespace
