// The support-feature clipping contact list: a box face resting on a triangle gives the face's
// corners over the triangle, facing cylinder caps give their overlap outline, vertex pairs give
// a contact only when they nearly line up along the separating vector, and nothing lands past the
// result's capacity. The crossing pool of the polygon clip reports its overflow and drops the
// crossing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <type_traits>
#include <vector>

#include "CnvContactGenerator.h"
#include "QelcContact.h"
#include "QelcCore.h"
#include "QelcPrimitives.h"
#include "support/LogCapture.h"

namespace {

using ZyTest::LogCapture;

// Every generator keeps one argument list, so the driver can hold any of them.
static_assert(std::is_same_v<decltype(&CnvGetContactList), CnvContactGenerator>);

const float kRaise = 1e-4f;

lsTransform placedAt(double x, double y, double z) {
  lsTransform t = lsTransform::kIdentity;
  t.m[3][0] = x;
  t.m[3][1] = y;
  t.m[3][2] = z;
  return t;
}

// A single triangle facing +z, its ring clockwise seen from above.
struct Triangle {
  CnvPolyhedronVertex vertices[3];
  CnvFacetVertex ring[3];
  CnvFacet facet;
  CnvPolyhedron poly;

  Triangle(lsVec3 p0, lsVec3 p1, lsVec3 p2) {
    const lsVec3 p[3] = {p0, p1, p2};
    for (int i = 0; i < 3; ++i) {
      vertices[i] = {p[i], 0, nullptr, 0, nullptr};
      ring[i] = {&vertices[i], p[i], {0.0, 0.0, 1.0}};
    }
    facet = {3, ring, {0.0, 0.0, 1.0}};
    poly = {3, vertices, 1, &facet};
  }
};

struct Box {
  CnvPolyhedron* poly;
  explicit Box(double h) : poly(CnvCreateUnitBox()) {
    const double halfExtents[3] = {h, h, h};
    CnvResizeBox(poly, halfExtents);
  }
  ~Box() { cnvFreeHull(poly); }
};

struct Result {
  std::vector<QelcContact> buffer;
  QelcIntersectResult r;
  explicit Result(int capacity) : buffer(capacity + 1) {
    r.contacts = buffer.data();
    r.capacity = capacity;
  }
};

bool hasPoint(const QelcIntersectResult& r, const lsVec3& p, double tolerance) {
  for (int i = 0; i < r.contactCount; ++i) {
    const lsVec3& q = r.contacts[i].position;
    if (std::fabs(q.x - p.x) < tolerance && std::fabs(q.y - p.y) < tolerance && std::fabs(q.z - p.z) < tolerance)
      return true;
  }
  return false;
}

// A box of half extents 0.5 whose bottom face sinks 0.01 into a triangle in z = 0.
TEST(CnvContactListTest, BoxFaceOnATriangleGivesTheClippedFaceCorners) {
  struct Case {
    const char* name;
    Triangle triangle;
    std::vector<lsVec3> corners;
  };
  Case cases[] = {
      {"a triangle under the whole face", Triangle({-3, -3, 0}, {0, 4, 0}, {4, -3, 0}),
       {{-0.5, -0.5, -0.01}, {-0.5, 0.5, -0.01}, {0.5, 0.5, -0.01}, {0.5, -0.5, -0.01}}},
      {"a triangle under the half x > 0", Triangle({0, -3, 0}, {0, 3, 0}, {5, 0, 0}),
       {{0, -0.5, -0.01}, {0, 0.5, -0.01}, {0.5, 0.5, -0.01}, {0.5, -0.5, -0.01}}},
  };
  Box box(0.5);
  lsTransform boxAt = placedAt(0.0, 0.0, 0.49);
  lsTransform triangleAt = lsTransform::kIdentity;
  const lsVec3 up = {0, 0, 1}, down = {0, 0, -1};
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Convex a = {&c.triangle.poly, &triangleAt, 0.0};
    const Convex b = {box.poly, &boxAt, 0.0};
    Result out(4);
    CnvGetContactList(&out.r, &a, &b, &up, &down, &down, -0.01, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(out.r.contactCount, 4);
    for (const lsVec3& p : c.corners) EXPECT_TRUE(hasPoint(out.r, p, 1e-9)) << p.x << " " << p.y;
    for (int i = 0; i < 4; ++i) {
      const QelcContact& k = out.r.contacts[i];
      EXPECT_NEAR(k.separation, -0.01 + static_cast<double>(kRaise), 1e-12);
      EXPECT_EQ(k.surfaceIndex, -1);
      EXPECT_EQ(k.index1, 0);
      EXPECT_EQ(k.index2, 0);
      EXPECT_NEAR(k.normal.z, -1.0, 1e-12);
    }
  }
}

// Two cylinders with vertical axes, a's top cap against b's bottom cap; b's frame origin sits
// (x, 0) away from a's axis.
class CnvContactListDiscTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QelcTerm();
    QelcInit(20, 20);
  }
  void TearDown() override { QelcTerm(); }
};

TEST_F(CnvContactListDiscTest, FacingCapsGiveTheirOverlapOutline) {
  struct Case {
    const char* name;
    double rB;
    double offset;
    std::vector<lsVec3> points;  // a's cap at z = 1
  };
  const double h = std::sqrt(3.0) / 2.0;
  const Case cases[] = {
      {"axes 1.5 apart: one point on the centre line", 1.0, 1.5, {{0.75, 0, 1}}},
      {"axes 1 apart: the crossings and both rims' points", 1.0, 1.0, {{0.5, -h, 1}, {0.5, h, 1}, {1, 0, 1}, {0, 0, 1}}},
      {"b's centre within the radius difference: three points on the smaller circle", 0.5, 0.2,
       {{0, 0.5, 1}, {h * 0.5, -0.25, 1}, {-h * 0.5, -0.25, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QelcGeometry* ga = QelcCylinderCreate(1.0, 2.0);
    QelcGeometry* gb = QelcCylinderCreate(c.rB, 2.0);
    lsTransform aAt = lsTransform::kIdentity;
    lsTransform bAt = placedAt(c.offset, 0.0, 1.9);
    const Convex a = {reinterpret_cast<CnvPolyhedron*>(ga), &aAt, 0.0};
    const Convex b = {reinterpret_cast<CnvPolyhedron*>(gb), &bAt, 0.0};
    lsVec3 scratchA[2], scratchB[2];
    const lsVec3 up = {0, 0, 1}, down = {0, 0, -1};
    Result out(8);
    CnvGetContactList(&out.r, &a, &b, &up, &down, &down, -0.1, scratchA, scratchB, nullptr, nullptr);
    ASSERT_EQ(out.r.contactCount, static_cast<int>(c.points.size()));
    for (const lsVec3& p : c.points) EXPECT_TRUE(hasPoint(out.r, p, 1e-7)) << p.x << " " << p.y;
    EXPECT_NEAR(out.r.contacts[0].separation, -0.1 + static_cast<double>(kRaise), 1e-12);
    QelcCylinderDestroy(ga);
    QelcCylinderDestroy(gb);
  }
}

// Two capsule cores end to end along z, b below a: each side's support feature is one end.
TEST(CnvContactListTest, VertexPairsMeetOnlyWhenTheyLineUp) {
  CnvPolyhedron* sa = cnvCreateLineSegment(0.5);
  CnvPolyhedron* sb = cnvCreateLineSegment(0.5);
  const lsVec3 up = {0, 0, 1}, down = {0, 0, -1};
  lsTransform bAt = lsTransform::kIdentity;
  struct Case {
    double sideways;
    int count;
  };
  for (const Case& c : {Case{0.1, 1}, Case{0.2, 0}}) {
    SCOPED_TRACE(c.sideways);
    lsTransform aAt = placedAt(c.sideways, 0.0, 0.9);
    const Convex a = {sa, &aAt, 0.2};
    const Convex b = {sb, &bAt, 0.2};
    Result out(4);
    CnvGetContactList(&out.r, &a, &b, &down, &up, &up, -0.3, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(out.r.contactCount, c.count);
    if (c.count == 1) {
      // a's lower end moved by its rounding radius against s.
      EXPECT_NEAR(out.r.contacts[0].position.x, c.sideways, 1e-12);
      EXPECT_NEAR(out.r.contacts[0].position.z, 0.2, 1e-12);
    }
  }
  cnvFreeHull(sa);
  cnvFreeHull(sb);
}

TEST(CnvContactListTest, ZeroCapacityReportsNoContactsAndNoGroups) {
  Triangle triangle({-3, -3, 0}, {0, 4, 0}, {4, -3, 0});
  Box box(0.5);
  lsTransform boxAt = placedAt(0.0, 0.0, 0.49);
  lsTransform triangleAt = lsTransform::kIdentity;
  const Convex a = {&triangle.poly, &triangleAt, 0.0};
  const Convex b = {box.poly, &boxAt, 0.0};
  const lsVec3 up = {0, 0, 1}, down = {0, 0, -1};
  Result out(0);
  out.r.contactCount = 5;
  out.r.groupCount = 2;
  out.buffer[0].separation = 123.0;
  CnvGetContactList(&out.r, &a, &b, &up, &down, &down, -0.01, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(out.r.contactCount, 0);
  EXPECT_EQ(out.r.groupCount, 0);
  EXPECT_EQ(out.buffer[0].separation, 123.0);
}

TEST(CnvContactListTest, PlaneClipKeepsTheInnerSideAndDropsCrossingsPastAFullPool) {
  lsVec3 square[4] = {{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {1, -1, 0}};
  lsVec3* in[4] = {&square[0], &square[1], &square[2], &square[3]};
  lsVec3* out[200];
  const lsVec3 n = {1, 0, 0};
  static VerySimpleVec3Pool pool;

  // x <= 0.5: two corners stay, two crossings at x = 0.5 come from the pool.
  pool.used = 0;
  int count = 0;
  ClipPolygonByPlane(out, &count, in, 4, &n, pool, 0.5);
  ASSERT_EQ(count, 4);
  EXPECT_EQ(pool.used, 2);
  int crossings = 0;
  for (int i = 0; i < count; ++i) {
    EXPECT_LE(out[i]->x, 0.5);
    if (out[i] >= pool.points && out[i] < pool.points + kVerySimpleVec3PoolSize) {
      EXPECT_DOUBLE_EQ(out[i]->x, 0.5);
      ++crossings;
    }
  }
  EXPECT_EQ(crossings, 2);

  LogCapture log;
  pool.used = kVerySimpleVec3PoolSize;
  ClipPolygonByPlane(out, &count, in, 4, &n, pool, 0.5);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(pool.used, kVerySimpleVec3PoolSize);
  int reported = 0;
  for (const ZyTest::LogEntry& e : log.entries())
    if (e.text.find("VerySimpleVec3Pool: used count out of range.") != std::string::npos) ++reported;
  EXPECT_EQ(reported, 2);
}

TEST(CnvContactListTest, SegmentOverADisc) {
  struct Case {
    const char* name;
    lsVec3 p0, p1;
    std::vector<lsVec3> points;
  };
  const Case cases[] = {
      {"across the disc: the chord's ends", {-2, 0, 0}, {2, 0, 4}, {{-1, 0, 1}, {1, 0, 3}}},
      {"along the axis: the point nearest the frame origin", {0, 0, 2}, {0, 0, 5}, {{0, 0, 2}}},
      {"beside the disc: the point nearest it", {2, -1, 0}, {2, 1, 0}, {{2, 0, 0}}},
      {"ending inside: from the circle to the end", {-3, 0, 0}, {0.5, 0, 0}, {{-1, 0, 0}, {0.5, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lsVec3 out[2];
    int count = 0;
    ClipSegmentByDisc(&c.p0, &c.p1, out, &count, 1.0);
    ASSERT_EQ(count, static_cast<int>(c.points.size()));
    for (int i = 0; i < count; ++i) {
      EXPECT_NEAR(out[i].x, c.points[i].x, 1e-12);
      EXPECT_NEAR(out[i].y, c.points[i].y, 1e-12);
      EXPECT_NEAR(out[i].z, c.points[i].z, 1e-12);
    }
  }
}

TEST(CnvContactListTest, SegmentAgainstAPolygonsPrism) {
  lsVec3 square[4] = {{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {1, -1, 0}};
  lsVec3* polygon[4] = {&square[0], &square[1], &square[2], &square[3]};
  const lsVec3 n = {0, 0, 1};
  double tLow = 7.0, tHigh = 7.0;
  const lsVec3 in0 = {-0.5, 0, 1}, in1 = {0.5, 0, 1};
  EXPECT_EQ(IxLinesegPolygon(tLow, tHigh, &in0, &in1, 4, polygon, &n), 2);
  EXPECT_EQ(tLow, 0.0);
  EXPECT_EQ(tHigh, 1.0);
  const lsVec3 out0 = {-3, 0, 1}, out1 = {1, 0, 1};
  EXPECT_EQ(IxLinesegPolygon(tLow, tHigh, &out0, &out1, 4, polygon, &n), 2);
  EXPECT_DOUBLE_EQ(tLow, 0.5);
  EXPECT_EQ(tHigh, 1.0);
  tLow = tHigh = 7.0;
  EXPECT_EQ(IxLinesegPolygon(tLow, tHigh, &in0, &in1, 2, polygon, &n), 0);
  EXPECT_EQ(tLow, 7.0);
}


// a's top cap (radius 1, rounded by 0.1, cap plane z = 1) under a wide box face and under a
// capsule core lying along x: the outline over the disc, lifted by a's rounding radius.
TEST_F(CnvContactListDiscTest, CapUnderAFaceAndUnderASegment) {
  QelcGeometry* cylinder = QelcCylinderCreate(1.0, 2.0);
  lsTransform aAt = lsTransform::kIdentity;
  const Convex a = {reinterpret_cast<CnvPolyhedron*>(cylinder), &aAt, 0.1};
  lsVec3 scratchA[2];
  const lsVec3 up = {0, 0, 1}, down = {0, 0, -1};

  Box box(2.0);
  lsTransform boxAt = placedAt(0.0, 0.0, 2.95);
  const Convex onBox = {box.poly, &boxAt, 0.0};
  Result underFace(8);
  CnvGetContactList(&underFace.r, &a, &onBox, &up, &down, &down, -0.15, scratchA, nullptr, nullptr, nullptr);
  ASSERT_EQ(underFace.r.contactCount, 4);
  for (const lsVec3& p : std::vector<lsVec3>{{1, 0, 1.05}, {0, 1, 1.05}, {-1, 0, 1.05}, {0, -1, 1.05}})
    EXPECT_TRUE(hasPoint(underFace.r, p, 1e-9)) << p.x << " " << p.y;

  // The segment's local z runs along world x; b's feature toward a is the whole segment.
  CnvPolyhedron* segment = cnvCreateLineSegment(2.0);
  lsTransform segmentAt = {{{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0.5, 1.05, 1}}};
  const Convex onSegment = {segment, &segmentAt, 0.1};
  const lsVec3 downInSegment = {1, 0, 0};
  Result underSegment(8);
  CnvGetContactList(&underSegment.r, &a, &onSegment, &up, &downInSegment, &down, -0.15, scratchA, nullptr,
                    nullptr, nullptr);
  ASSERT_EQ(underSegment.r.contactCount, 2);
  const double x = std::sqrt(0.75);
  EXPECT_TRUE(hasPoint(underSegment.r, {x, 0.5, 1.15}, 1e-9));
  EXPECT_TRUE(hasPoint(underSegment.r, {-x, 0.5, 1.15}, 1e-9));

  cnvFreeHull(segment);
  QelcCylinderDestroy(cylinder);
}


// A block whose top is a shallow four-sided roof: every roof facet faces up within the 0.01
// tolerance. Against a triangle all four are gathered, otherwise the best one alone.
TEST(CnvContactListTest, ManyFacetsGathersEveryFacetFacingTheDirection) {
  const lsVec3 points[9] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0},   {-1, 1, 0},  {0, 0, 0.05},
                            {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}};
  CnvPolyhedron* roof = cnvComputeHull(9, points, 1, nullptr);
  ASSERT_NE(roof, nullptr);
  const lsVec3 up = {0.01, 0.0, 1.0};
  struct Case {
    bool many;
    int count;
  };
  for (const Case& c : {Case{true, 12}, Case{false, 3}}) {
    SCOPED_TRACE(c.many);
    lsVec3* feature[kCnvFeatureMaxPoints];
    int count = 0, flag = 0;
    double radius = 0.0;
    lsVec3 normal = {0, 0, 0};
    ExtendedSupportFunction(up, 200, &count, feature, roof, &radius, nullptr, nullptr, CxCountVerticesTolerance,
                            &normal, flag, c.many);
    EXPECT_EQ(flag, 1);
    ASSERT_EQ(count, c.count);
    // The best facet comes first: the roof facet on the +x side, tilted toward the direction.
    EXPECT_GT(normal.x, 0.0);
    EXPECT_GT(feature[0]->x + feature[1]->x + feature[2]->x, 0.9);
  }
  cnvFreeHull(roof);
}

}  // namespace
