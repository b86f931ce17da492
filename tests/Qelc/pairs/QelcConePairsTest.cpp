// The cone pairs: on a plane the cone's deepest feature (a rim point, the slant line, the base's
// three rim points) at the depth of its support point; against a sphere the contact of the
// region the centre lies in; against a box, a cone or a cylinder overlap alone. Cone of length 1
// and radius 0.5: apex (0, 0, 0.75), base z = -0.25, sine of the half angle 0.5/sqrt(1.25).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "QelcContact.h"
#include "QelcCore.h"
#include "QelcModel.h"
#include "QelcPrimitivePairs.h"
#include "QelcPrimitives.h"
#include "QelcRequest.h"
#include "support/LogCapture.h"
#include "support/QelcPairTestSupport.h"

namespace {

using QelcPairTest::at;
using QelcPairTest::compose;
using QelcPairTest::expectNear;
using QelcPairTest::ShapePair;
using QelcPairTest::turned;
using QelcPairTest::wordOf;

const double kSin = 0.5 / std::sqrt(1.25);
QelcGeometry* cone() { return QelcConeCreatePointed(1.0, 0.5); }

class QelcConePairsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QelcTerm();
    QelcInit(20, 20);
    QelcPrimitivesRegisterTypes();  // so that each pair knows the types it takes
  }
  void TearDown() override { QelcTerm(); }
};

// What every cone contact carries besides its place: the shared normal and separation, zeros
// for scratch, word, surface index and indices, the summed normal and one group of them all.
void expectConeContacts(const ShapePair& p, int count, const lsVec3& normal, double separation) {
  ASSERT_EQ(p.result.contactCount, count);
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    const QelcContact& c = p.contacts[i];
    expectNear(c.normal, normal, 1e-12);
    EXPECT_NEAR(c.separation, separation, 1e-12);
    EXPECT_EQ(c.volume, 0.0);
    EXPECT_EQ(wordOf(c), 0);
    EXPECT_EQ(c.surfaceIndex, 0);
    EXPECT_EQ(c.index1, 0);
    EXPECT_EQ(c.index2, 0);
  }
  expectNear(p.result.normal, normal, 1e-12);
  ASSERT_EQ(p.result.groupCount, 1);
  EXPECT_EQ(p.result.groups[0].count, count);
  EXPECT_EQ(p.result.groups[0].surface, 1.0);
  expectNear(p.result.groups[0].normal, normal, 1e-12);
  // The group sits at the mean of its contacts (the base centre for the three rim points), as
  // deep as they are.
  EXPECT_NEAR(p.result.groups[0].separation, separation, 1e-12);
  lsVec3 mean = {0, 0, 0};
  for (int i = 0; i < count; ++i)
    mean = {mean.x + p.contacts[i].position.x / count, mean.y + p.contacts[i].position.y / count,
            mean.z + p.contacts[i].position.z / count};
  expectNear(p.result.groups[0].centre, mean, 1e-12);
}

}  // namespace

// A ramp turned 0.4 about x carries the same scenes as a flat plane: the cone placed in its frame.
TEST_F(QelcConePairsTest, OnAPlaneTheDeepestFeatureTouches) {
  const double lying = std::acos(-kSin);  // the slant line along the plane
  struct Case {
    const char* name;
    lsTransform cone;  // in the plane's frame
    int count;
    lsVec3 points[3];  // in the plane's frame
    double separation;
  } cases[] = {
      {"on its base, 0.01 deep: three rim points 120 degrees apart",
       at({0, 0, 0.24}),
       3,
       {{0.5, 0, -0.01}, {-0.25, 0.5 * std::sqrt(3.0) / 2, -0.01}, {-0.25, -0.5 * std::sqrt(3.0) / 2, -0.01}},
       -0.01},
      {"on its side: the rim point, then the apex",
       turned({0, 1, 0}, lying, {0, 0, 0.75 * kSin - 0.01}),
       2,
       {},
       -0.01},
      {"tipped onto one rim point", turned({0, 1, 0}, 0.3, {0, 0, 0.2}), 1, {}, 0.0},
  };
  // The rim point and apex of the lying cone, and the tipped cone's rim point, from the pose.
  cases[1].points[0] = [&] {
    lsVec3 p;
    cases[1].cone.transform({0.5, 0, -0.25}, p);
    return p;
  }();
  cases[1].cone.transform({0, 0, 0.75}, cases[1].points[1]);
  // Of the tipped cone's two rim points in its xz plane, the lower.
  lsVec3 rimA, rimB;
  cases[2].cone.transform({-0.5, 0, -0.25}, rimA);
  cases[2].cone.transform({0.5, 0, -0.25}, rimB);
  cases[2].points[0] = rimA.z < rimB.z ? rimA : rimB;
  cases[2].separation = cases[2].points[0].z;
  ASSERT_LT(cases[2].separation, 0.0);
  for (const lsTransform& plane : {at({0, 0, 0}), turned({1, 0, 0}, 0.4, {1, -2, 0.5})}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(k.name);
      const lsTransform pose = compose(plane, k.cone);
      ShapePair p(cone(), &pose, QelcPlaneCreate(), &plane);
      ASSERT_EQ(p.run(QelcConePlaneIntersect), 1);
      expectConeContacts(p, k.count, {plane.m[2][0], plane.m[2][1], plane.m[2][2]}, k.separation);
      for (int i = 0; i < k.count; ++i) {
        lsVec3 expected;
        plane.transform(k.points[i], expected);
        expectNear(p.contacts[i].position, expected, 1e-9);
      }
    }
  }
}

// The count never passes min(capacity, request max count), for every kind; 0 room still touches.
TEST_F(QelcConePairsTest, OnAPlaneTheCountKeepsToTheRoom) {
  const lsTransform base = at({0, 0, 0.24});
  const lsTransform side = turned({0, 1, 0}, std::acos(-kSin), {0, 0, 0.75 * kSin - 0.01});
  struct Case {
    const lsTransform* pose;
    int capacity, maxCount, count;
  } cases[] = {{&base, 2, 4, 2}, {&base, 16, 2, 2}, {&base, 16, 1, 1}, {&side, 16, 1, 1},
               {&side, 1, 4, 1}, {&base, 0, 4, 0}, {&base, 16, 0, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.capacity << " " << k.maxCount);
    ShapePair p(cone(), k.pose, QelcPlaneCreate(), nullptr);
    p.result.capacity = k.capacity;
    p.request.contactMaxCount = k.maxCount;
    ASSERT_EQ(p.run(QelcConePlaneIntersect), 1);
    EXPECT_EQ(p.result.contactCount, k.count);
    EXPECT_EQ(p.result.groupCount, k.count > 0 ? 1 : 0);
    // Nothing is written past the room.
    const unsigned char* past = reinterpret_cast<const unsigned char*>(&p.contacts[k.count]);
    EXPECT_EQ(past[0], 0x5A);
  }
}

// No tolerance band: 1e-9 above the plane is apart.
TEST_F(QelcConePairsTest, AConeJustAboveAPlaneHasNoContact) {
  const lsTransform pose = at({0, 0, 0.25 + 1e-9});
  ShapePair p(cone(), &pose, QelcPlaneCreate(), nullptr);
  EXPECT_EQ(p.run(QelcConePlaneIntersect), 0);
  EXPECT_EQ(p.result.contactCount, 0);
  EXPECT_EQ(p.result.groupCount, 0);
}

// Slant outward normal o = (1, 0, 0.5)/sqrt(1.25); its middle s = (0.25, 0, 0.25). Each scene also
// runs with the cone turned and moved, the sphere carried along.
TEST_F(QelcConePairsTest, AgainstASphereEachRegionGivesItsContact) {
  const double o = 1.0 / std::sqrt(1.25);
  const lsVec3 out = {o, 0, 0.5 * o};
  const lsVec3 rimV = {-0.3, 0, 0.2};
  const double rimL = std::sqrt(0.13);
  struct Case {
    const char* name;
    lsVec3 centre;
    double r;
    int answer;
    lsVec3 point, normal;
    double separation;
  } cases[] = {
      {"above the apex", {0, 0, 1.2}, 0.5, 1, {0, 0, 0.75}, {0, 0, -1}, -0.05},
      {"under the base", {0.1, 0.05, -0.6}, 0.5, 1, {0.1, 0.05, -0.25}, {0, 0, 1}, -0.15},
      {"beyond the rim", {0.8, 0, -0.45}, 0.4, 1, {0.5, 0, -0.25}, {rimV.x / rimL, 0, rimV.z / rimL}, rimL - 0.4},
      {"beside the slant", {0.25 + 0.3 * out.x, 0, 0.25 + 0.3 * out.z}, 0.35, 1, {0.25, 0, 0.25},
       {-out.x, 0, -out.z}, -0.05},
      {"centre inside near the slant", {0.25 - 0.05 * out.x, 0, 0.25 - 0.05 * out.z}, 0.2, 1, {0.25, 0, 0.25},
       {-out.x, 0, -out.z}, -0.25},
      {"apart above the apex", {0, 0, 1.3}, 0.5, 0, {}, {}, 0},
      {"apart beside the slant", {0.25 + 0.4 * out.x, 0, 0.25 + 0.4 * out.z}, 0.35, 0, {}, {}, 0},
      {"apart beyond the rim", {0.9, 0, -0.6}, 0.3, 0, {}, {}, 0},
  };
  for (const lsTransform& place : {at({0, 0, 0}), turned({0.6, 0, 0.8}, 2.0, {1, 2, -3})}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(k.name);
      lsVec3 c;
      place.transform(k.centre, c);
      const lsTransform sphere = at(c);
      ShapePair p(cone(), &place, QelcSphereCreate(k.r), &sphere);
      ASSERT_EQ(p.run(QelcConeSphereIntersect), k.answer);
      if (!k.answer) {
        EXPECT_EQ(p.result.contactCount, 0);
        continue;
      }
      lsVec3 n, point;
      place.transformWithoutTranslate(k.normal, n);
      place.transform(k.point, point);
      expectConeContacts(p, 1, n, k.separation);
      expectNear(p.contacts[0].position, point, 1e-12);
    }
  }
}

// A cone of length 0 has no regions to place a sphere in: no contact, nothing non-finite.
TEST_F(QelcConePairsTest, AConeWithoutLengthMeetsNoSphere) {
  const lsTransform a = at({0, 0, 0}), b = at({0, 0, 0.2});
  ShapePair p(QelcConeCreatePointed(0.0, 0.5), &a, QelcSphereCreate(0.5), &b);
  EXPECT_EQ(p.run(QelcConeSphereIntersect), 0);
  EXPECT_EQ(p.result.contactCount, 0);
  double radius = 0.0;
  EXPECT_TRUE(QelcConeRadiusAtZ(p.a.geometry, 0.0, radius));
  EXPECT_EQ(radius, 0.5);
}

// A cone falls through a box, a cone and a cylinder: they learn that they touch, nothing more,
// and need no request for it.
TEST_F(QelcConePairsTest, BoxConeAndCylinderReportOverlapOnly) {
  struct Case {
    const char* name;
    QelcGeometry* (*other)();
    QelcIntersectFn intersect;
    double touching, apart;  // heights of the other shape's centre
  } cases[] = {
      {"box", [] { return QelcBoxCreate(1, 1, 1); }, QelcConeBoxIntersect, 1.24, 1.26},
      {"cone", [] { return QelcConeCreatePointed(1.0, 0.5); }, QelcConeConeIntersect, 0.99, 1.01},
      {"cylinder", [] { return QelcCylinderCreate(0.5, 1); }, QelcConeCylinderIntersect, 1.24, 1.26},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    for (const bool touch : {true, false}) {
      const lsTransform a = at({0, 0, 0}), b = at({0, 0, touch ? k.touching : k.apart});
      ShapePair p(cone(), &a, k.other(), &b);
      EXPECT_EQ(p.run(k.intersect), touch ? 1 : 0);
      EXPECT_EQ(p.result.contactCount, 0);
      EXPECT_EQ(p.result.groupCount, 0);
      ZyTest::LogCapture log;
      p.pair.request = nullptr;
      EXPECT_EQ(p.run(k.intersect), touch ? 1 : 0);
      EXPECT_EQ(p.result.contactCount, 0);
      EXPECT_TRUE(log.entries().empty());
    }
  }
}

TEST_F(QelcConePairsTest, TheExtendedSupportNamesTheFeature) {
  QelcGeometry* g = cone();
  const lsTransform T = turned({0, 1, 0}, 0.5, {1, 0, 0});
  struct Case {
    lsVec3 localDir;
    int kind;
    lsVec3 points[2];
  } cases[] = {
      {{0, 0, -1}, 2, {{0, 0, -0.25}}},
      {{0, 0, 1}, 0, {{0, 0, 0.75}}},
      {{0, 1, 0}, 0, {{0, 0.5, -0.25}}},
      {{std::sqrt(1 - kSin * kSin), 0, kSin}, 1, {{0.5, 0, -0.25}, {0, 0, 0.75}}},
  };
  for (const Case& k : cases) {
    lsVec3 dir, out[2];
    T.transformWithoutTranslate(k.localDir, dir);
    const int kind = QelcConeExtendedSupportFn(g, &T, &dir, out, 0.001);
    EXPECT_EQ(kind, k.kind);
    for (int i = 0; i < (kind == 1 ? 2 : 1); ++i) {
      lsVec3 expected;
      T.transform(k.points[i], expected);
      expectNear(out[i], expected, 1e-12);
    }
  }
  double radius = -1.0;
  EXPECT_TRUE(QelcConeRadiusAtZ(g, 0.25, radius));
  EXPECT_DOUBLE_EQ(radius, 0.25);
  EXPECT_FALSE(QelcConeRadiusAtZ(g, 0.8, radius));
  EXPECT_DOUBLE_EQ(radius, 0.25);
  EXPECT_DOUBLE_EQ(LineSegToPoint(0, 0, 2, 0, 3, 5), 1.5);
  QelcGeometryDestroy(g);
}

// Bad input: one debug message naming the function, 0, the result as it was.
TEST_F(QelcConePairsTest, BadInputIsRefused) {
  const lsTransform a = at({0, 0, 0.24});
  ShapePair p(cone(), &a, QelcPlaneCreate(), nullptr);
  const QelcIntersectFn all[] = {QelcConePlaneIntersect, QelcConeSphereIntersect, QelcConeBoxIntersect,
                                 QelcConeConeIntersect, QelcConeCylinderIntersect};
  const char* names[] = {"QelcConePlaneIntersect", "QelcConeSphereIntersect", "QelcConeBoxIntersect",
                         "QelcConeConeIntersect", "QelcConeCylinderIntersect"};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(names[i]);
    {
      ZyTest::LogCapture log;
      p.result.contactCount = 3;
      EXPECT_EQ(all[i](nullptr, &p.result), 0);
      EXPECT_TRUE(log.contains(std::string(names[i]) + ": Pair is null.\n", Zy::kLogDebug));
      EXPECT_EQ(all[i](&p.pair, nullptr), 0);
      EXPECT_TRUE(log.contains(std::string(names[i]) + ": Result is null.\n", Zy::kLogDebug));
      EXPECT_EQ(p.result.contactCount, 3);
    }
    // The plane pair alone takes a plane second.
    if (i > 0) {
      ZyTest::LogCapture log;
      EXPECT_EQ(p.run(all[i]), 0);
      EXPECT_EQ(log.entries().size(), 1u);
      EXPECT_EQ(p.result.contactCount, 3);
    }
  }
  ZyTest::LogCapture log;
  lsVec3 dir = {0, 0, NAN}, out[2];
  EXPECT_EQ(QelcConeExtendedSupportFn(p.a.geometry, &a, &dir, out, 0.001), -1);
  EXPECT_EQ(QelcConeExtendedSupportFn(p.b.geometry, &a, &dir, out, 0.001), -1);
  EXPECT_EQ(QelcConeExtendedSupportFn(nullptr, &a, &dir, out, 0.001), -1);
  EXPECT_EQ(log.entries().size(), 3u);
  // The helpers: the radius is left as it was, the parameter is 0.
  double radius = 7.0;
  EXPECT_FALSE(QelcConeRadiusAtZ(p.a.geometry, NAN, radius));
  EXPECT_FALSE(QelcConeRadiusAtZ(p.b.geometry, 0.0, radius));
  EXPECT_FALSE(QelcConeRadiusAtZ(nullptr, 0.0, radius));
  EXPECT_EQ(radius, 7.0);
  EXPECT_EQ(LineSegToPoint(1, 2, 1, 2, 0, 0), 0.0);
  EXPECT_EQ(LineSegToPoint(0, 0, 1, 0, INFINITY, 0), 0.0);
  EXPECT_EQ(log.entries().size(), 8u);
  EXPECT_TRUE(log.contains("QelcConeRadiusAtZ: The height is not finite.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("LineSegToPoint: The line's two points coincide.\n", Zy::kLogDebug));
}

// Seeded random poses of the five pairs with a random room: nothing written past it, every
// contact finite with a unit normal, zero scratch.
TEST_F(QelcConePairsTest, RandomPosesKeepToTheRoomAndWriteFiniteContacts) {
  std::mt19937 rng(56);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  QelcGeometry* (*others[])() = {[] { return QelcPlaneCreate(); }, [] { return QelcSphereCreate(0.4); },
                                 [] { return QelcBoxCreate(0.8, 0.6, 1.0); },
                                 [] { return QelcConeCreatePointed(1.2, 0.4); },
                                 [] { return QelcCylinderCreate(0.3, 0.9); }};
  const QelcIntersectFn fns[] = {QelcConePlaneIntersect, QelcConeSphereIntersect, QelcConeBoxIntersect,
                                 QelcConeConeIntersect, QelcConeCylinderIntersect};
  int touching[5] = {};
  for (int n = 0; n < 2000; ++n) {
    const int f = n % 5;
    auto pose = [&](double spread) {
      lsVec3 axis = {u(rng), u(rng), u(rng)};
      const double l = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
      return turned({axis.x / l, axis.y / l, axis.z / l}, 3.2 * u(rng), {spread * u(rng), spread * u(rng), spread * u(rng)});
    };
    const lsTransform a = pose(0.6), b = pose(0.6);
    ShapePair p(cone(), &a, others[f](), &b);
    p.result.capacity = static_cast<int>(rng() % 5);
    p.request.contactMaxCount = static_cast<int>(rng() % 5);
    const int answer = p.run(fns[f]);
    touching[f] += answer;
    const int room = std::min(p.result.capacity, p.request.contactMaxCount);
    ASSERT_LE(p.result.contactCount, room);
    ASSERT_EQ(reinterpret_cast<const unsigned char*>(&p.contacts[room])[0], 0x5A);
    for (int i = 0; i < p.result.contactCount; ++i) {
      const QelcContact& c = p.contacts[i];
      ASSERT_TRUE(std::isfinite(c.position.x + c.position.y + c.position.z + c.separation));
      ASSERT_NEAR(c.normal.x * c.normal.x + c.normal.y * c.normal.y + c.normal.z * c.normal.z, 1.0, 1e-9);
      ASSERT_LE(c.separation, 0.0);
      ASSERT_EQ(c.volume, 0.0);
    }
  }
  for (int f = 0; f < 5; ++f) EXPECT_GT(touching[f], 20) << f;
}
