// The convex polyhedron as the box and convex geometries read it: the unit box's corner order,
// clockwise facet rings and neighbour rings, resizing in place, the segment, the support walk and
// the facet accessors of a convex geometry.
#include "CnvPolyhedron.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "CxConvex.h"
#include "CxMassProp.h"
#include "support/CountingMemoryAPI.h"
#include "support/LogCapture.h"

namespace {

using ZyTest::CountingMemoryAPI;
using ZyTest::LogCapture;

lsVec3 sub(const lsVec3& a, const lsVec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(const lsVec3& a, const lsVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
lsVec3 cross(const lsVec3& a, const lsVec3& b) {
  lsVec3 c;
  lsVec3::cross(a, b, c);
  return c;
}

struct Polyhedron {
  CnvPolyhedron* p;
  explicit Polyhedron(CnvPolyhedron* q) : p(q) {}
  ~Polyhedron() { cnvFreeHull(p); }
  Polyhedron(const Polyhedron&) = delete;
  Polyhedron& operator=(const Polyhedron&) = delete;
};

const double kCorners[8][3] = {{-1, 1, 1},   {1, -1, -1}, {1, 1, -1},  {1, -1, 1},
                               {-1, -1, -1}, {1, 1, 1},   {-1, -1, 1}, {-1, 1, -1}};

// The volume of the fan (origin, p0, p_k, p_(k-1)) over every facet: positive exactly when the
// rings run clockwise seen from outside, which the convex geometry's mass properties rely on.
double fanVolume(const CnvPolyhedron* p) {
  double v = 0.0;
  for (int f = 0; f < p->facetCount; ++f) {
    const CnvFacet& facet = p->facets[f];
    for (int k = 2; k < facet.vertexCount; ++k)
      v += TetraMassProp(facet.ring[0].position, facet.ring[k].position, facet.ring[k - 1].position).mass;
  }
  return v;
}

}  // namespace

TEST(CnvPolyhedronTest, UnitBoxFollowsTheCornerTableWithClockwiseRings) {
  Polyhedron box(CnvCreateUnitBox());
  ASSERT_NE(box.p, nullptr);
  const CnvPolyhedron& p = *box.p;
  ASSERT_EQ(p.vertexCount, 8);
  ASSERT_EQ(p.facetCount, 6);
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    const CnvPolyhedronVertex& v = p.vertices[i];
    EXPECT_EQ(v.position.x, kCorners[i][0]);
    EXPECT_EQ(v.position.y, kCorners[i][1]);
    EXPECT_EQ(v.position.z, kCorners[i][2]);
    ASSERT_EQ(v.neighbourCount, 3);
    ASSERT_EQ(v.facetCount, 3);
    // Each neighbour is one edge (length 2) away, and the ring turns clockwise about the
    // outward axis through the corner.
    for (int k = 0; k < 3; ++k) {
      const lsVec3 u = sub(v.neighbours[k]->position, v.position);
      const lsVec3 w = sub(v.neighbours[(k + 1) % 3]->position, v.position);
      EXPECT_EQ(dot(u, u), 4.0);
      EXPECT_LT(dot(cross(u, w), v.position), 0.0);
    }
    for (int k = 0; k < 3; ++k) {
      const CnvFacet* f = v.facets[k];
      EXPECT_GE(f - p.facets, 0);
      EXPECT_LT(f - p.facets, 6);
      EXPECT_EQ(dot(f->normal, v.position), 1.0) << "the facet's plane holds the corner";
    }
  }
  for (int f = 0; f < 6; ++f) {
    SCOPED_TRACE(f);
    const CnvFacet& facet = p.facets[f];
    ASSERT_EQ(facet.vertexCount, 4);
    const lsVec3 p0 = facet.ring[0].position, p1 = facet.ring[1].position, p2 = facet.ring[2].position;
    EXPECT_LT(dot(cross(sub(p1, p0), sub(p2, p0)), facet.normal), 0.0);
    // The facet's centre lies on the inner side of every edge.
    const lsVec3 centre = facet.normal;
    for (int k = 0; k < 4; ++k) {
      const CnvFacetVertex& c = facet.ring[k];
      EXPECT_TRUE(c.vertex >= p.vertices && c.vertex < p.vertices + 8);
      EXPECT_EQ(c.position.x, c.vertex->position.x);
      EXPECT_EQ(c.normal.x, facet.normal.x);
      EXPECT_EQ(c.normal.z, facet.normal.z);
      const lsVec3 edge = sub(facet.ring[(k + 1) % 4].position, c.position);
      EXPECT_GE(dot(sub(centre, c.position), cross(edge, facet.normal)), 0.0);
    }
  }
  EXPECT_EQ(fanVolume(&p), 8.0);
}

TEST(CnvPolyhedronTest, ResizeMovesVerticesAndRingCopiesAndKeepsNormals) {
  Polyhedron box(CnvCreateUnitBox());
  ASSERT_NE(box.p, nullptr);
  const double h[3] = {2.0, 3.0, 4.0};
  CnvResizeBox(box.p, h);
  EXPECT_EQ(box.p->vertices[0].position.x, -2.0);
  EXPECT_EQ(box.p->vertices[0].position.y, 3.0);
  EXPECT_EQ(box.p->vertices[0].position.z, 4.0);
  int cornersOfVertex0 = 0;
  for (int f = 0; f < 6; ++f) {
    const CnvFacet& facet = box.p->facets[f];
    EXPECT_EQ(std::fabs(facet.normal.x) + std::fabs(facet.normal.y) + std::fabs(facet.normal.z), 1.0);
    for (int k = 0; k < 4; ++k) {
      const CnvFacetVertex& c = facet.ring[k];
      EXPECT_EQ(c.position.x, c.vertex->position.x);
      EXPECT_EQ(c.position.y, c.vertex->position.y);
      EXPECT_EQ(c.position.z, c.vertex->position.z);
      cornersOfVertex0 += c.vertex == &box.p->vertices[0];
    }
  }
  EXPECT_EQ(cornersOfVertex0, 3);
  EXPECT_EQ(fanVolume(box.p), 8.0 * 2.0 * 3.0 * 4.0);

  LogCapture log;
  CnvResizeBox(nullptr, h);
  EXPECT_TRUE(log.contains("CnvResizeBox: Polyhedron is null.\n", Zy::kLogDebug));
  Polyhedron segment(cnvCreateLineSegment(1.0));
  CnvResizeBox(segment.p, h);
  EXPECT_TRUE(log.contains("CnvResizeBox: The polyhedron is not a unit box.\n", Zy::kLogDebug));
  EXPECT_EQ(segment.p->vertices[0].position.z, 1.0);
  const double bad[3] = {1.0, NAN, 1.0};
  CnvResizeBox(box.p, bad);
  EXPECT_TRUE(log.contains("CnvResizeBox: The half extents are not finite.\n", Zy::kLogDebug));
  EXPECT_EQ(box.p->vertices[0].position.y, 3.0);
}

TEST(CnvPolyhedronTest, SegmentIsTwoMutualNeighboursWithoutFacets) {
  Polyhedron s(cnvCreateLineSegment(0.5));
  ASSERT_NE(s.p, nullptr);
  ASSERT_EQ(s.p->vertexCount, 2);
  EXPECT_EQ(s.p->facetCount, 0);
  EXPECT_EQ(s.p->facets, nullptr);
  for (int i = 0; i < 2; ++i) {
    const CnvPolyhedronVertex& v = s.p->vertices[i];
    EXPECT_EQ(v.position.x, 0.0);
    EXPECT_EQ(v.position.z, i == 0 ? 0.5 : -0.5);
    ASSERT_EQ(v.neighbourCount, 1);
    EXPECT_EQ(v.neighbours[0], &s.p->vertices[1 - i]);
    EXPECT_EQ(v.facetCount, 0);
    EXPECT_EQ(v.facets, nullptr);
  }
  LogCapture log;
  EXPECT_EQ(cnvCreateLineSegment(NAN), nullptr);
  EXPECT_TRUE(log.contains("cnvCreateLineSegment: The half length is not finite.\n", Zy::kLogDebug));
}

TEST(CnvPolyhedronTest, SupportWalkClimbsToTheFurthestVertex) {
  Polyhedron box(CnvCreateUnitBox());
  Polyhedron segment(cnvCreateLineSegment(2.0));
  ASSERT_NE(box.p, nullptr);
  ASSERT_NE(segment.p, nullptr);
  const double h[3] = {1.0, 2.0, 3.0};
  CnvResizeBox(box.p, h);
  struct Case {
    CnvPolyhedron* p;
    int start;  // -1: from the first vertex
    lsVec3 direction;
    int expected;
    double value;
  } cases[] = {
      {box.p, -1, {1, 1, 1}, 5, 6.0},         {box.p, 5, {-1, -1, -1}, 4, 6.0}, {box.p, 4, {1, -1, 1}, 3, 6.0},
      {box.p, -1, {0.1, -0.01, -1}, 1, 3.12}, {box.p, 2, {-1, 1, 1}, 0, 6.0},   {segment.p, -1, {0, 0, -1}, 1, 2.0},
      {segment.p, 1, {0, 0, 1}, 0, 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    lsVec3* start = c.start < 0 ? nullptr : &c.p->vertices[c.start].position;
    double value = 0.0;
    const lsVec3* found = support_function(c.p, nullptr, start, &value, &c.direction);
    EXPECT_EQ(found, &c.p->vertices[c.expected].position);
    EXPECT_DOUBLE_EQ(value, c.value);
  }

  LogCapture log;
  double value = -1.0;
  const lsVec3 d = {1, 0, 0};
  EXPECT_EQ(support_function(nullptr, nullptr, nullptr, &value, &d), nullptr);
  EXPECT_TRUE(log.contains("support_function: Polyhedron is null.\n", Zy::kLogDebug));
  CnvPolyhedron empty = {};
  EXPECT_EQ(support_function(&empty, nullptr, nullptr, &value, &d), nullptr);
  EXPECT_TRUE(log.contains("support_function: The polyhedron has no vertices.\n", Zy::kLogDebug));
  EXPECT_EQ(support_function(box.p, nullptr, nullptr, &value, nullptr), nullptr);
  EXPECT_TRUE(log.contains("support_function: Direction is null.\n", Zy::kLogDebug));
  EXPECT_EQ(value, -1.0);
}

// Every allocation of the unit box and of the segment failing in turn: null, an error, nothing
// left behind (the segment's last neighbour array failing must free the first).
TEST(CnvPolyhedronTest, UnitBoxAndSegmentWithoutMemoryLeaveNothing) {
  struct Case {
    const char* name;
    CnvPolyhedron* (*make)();
    const char* error;
    int allocations;  // that the polyhedron is made of
  } cases[] = {
      {"unit box", CnvCreateUnitBox, "CnvCreateUnitBox: Allocation failed for the unit box polyhedron.\n", 25},
      {"segment", [] { return cnvCreateLineSegment(1.0); },
       "cnvCreateLineSegment: Allocation failed for the segment polyhedron.\n", 4},
  };
  CountingMemoryAPI memory;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int failures = 0;
    for (int left = 0; left < 64; ++left) {
      CountingMemoryAPI::failAfter = left;
      CountingMemoryAPI::live = 0;
      LogCapture log;
      CnvPolyhedron* p = c.make();
      if (p) {
        CountingMemoryAPI::failAfter = -1;
        cnvFreeHull(p);
        EXPECT_EQ(CountingMemoryAPI::live, 0);
        break;
      }
      ++failures;
      EXPECT_EQ(CountingMemoryAPI::live, 0) << "after " << left << " allocations";
      EXPECT_TRUE(log.contains(c.error, Zy::kLogError));
    }
    EXPECT_EQ(failures, c.allocations);
  }
}

TEST(CnvPolyhedronTest, FacetAccessorsReadTheConvexGeometrysPolyhedron) {
  Polyhedron box(CnvCreateUnitBox());
  ASSERT_NE(box.p, nullptr);
  CxConvex convex = {};
  convex.header.typeId = kQelcGeometryConvex;
  convex.polyhedron = box.p;
  const QelcGeometry* g = &convex.header;
  EXPECT_EQ(QelcConvexMeshGetPolygonCount(g), 6);
  EXPECT_EQ(QelcConvexMeshGetPolygonVertexCount(g, 2), 4);
  EXPECT_EQ(QelcConvexMeshGetPolygonVertexPtr(g, 2, 3), &box.p->facets[2].ring[3].position);
  double v[3], n[3];
  QelcConvexMeshGetPolygonVertex(g, 2, 3, v);
  QelcConvexMeshGetPolygonNormal(g, 2, n);
  const lsVec3& corner = box.p->facets[2].ring[3].position;
  EXPECT_EQ(v[0], corner.x);
  EXPECT_EQ(v[1], corner.y);
  EXPECT_EQ(v[2], corner.z);
  EXPECT_EQ(n[0], box.p->facets[2].normal.x);
  EXPECT_EQ(n[1], box.p->facets[2].normal.y);
  EXPECT_EQ(n[2], box.p->facets[2].normal.z);
  convex.roundingRadius = 0.25;
  EXPECT_EQ(QelcConvexGetRadius(g), 0.25);

  LogCapture log;
  EXPECT_EQ(QelcConvexMeshGetPolygonCount(nullptr), 0);
  EXPECT_TRUE(log.contains("QelcConvexMeshGetPolygonCount: Geometry is null.\n", Zy::kLogDebug));

  // A box keeps its own polyhedron elsewhere in its record: read as a convex it would hand out
  // whatever lies where the convex keeps its polyhedron. Every accessor refuses other types.
  convex.header.typeId = kQelcGeometryBox;
  double out[3] = {7, 7, 7};
  EXPECT_EQ(QelcConvexMeshGetPolygonCount(g), 0);
  EXPECT_EQ(QelcConvexMeshGetPolygonVertexCount(g, 0), 0);
  EXPECT_EQ(QelcConvexMeshGetPolygonVertexPtr(g, 0, 0), nullptr);
  QelcConvexMeshGetPolygonVertex(g, 0, 0, out);
  QelcConvexMeshGetPolygonNormal(g, 0, out);
  EXPECT_EQ(out[0], 7.0);
  EXPECT_EQ(out[2], 7.0);
  EXPECT_EQ(QelcConvexGetRadius(g), 0.0);
  for (const char* function : {"QelcConvexMeshGetPolygonCount", "QelcConvexMeshGetPolygonVertexCount",
                               "QelcConvexMeshGetPolygonVertexPtr", "QelcConvexMeshGetPolygonVertex",
                               "QelcConvexMeshGetPolygonNormal", "QelcConvexGetRadius"})
    EXPECT_TRUE(log.contains(std::string(function) + ": Geometry of type 2 is not a convex.\n",
                             Zy::kLogDebug))
        << function;

  convex.header.typeId = kQelcGeometryConvex;
  convex.polyhedron = nullptr;
  EXPECT_EQ(QelcConvexMeshGetPolygonVertexPtr(g, 0, 0), nullptr);
  EXPECT_TRUE(log.contains("QelcConvexMeshGetPolygonVertexPtr: The geometry has no polyhedron.\n", Zy::kLogDebug));
  // The radius is the record's own: it needs no polyhedron.
  EXPECT_EQ(QelcConvexGetRadius(g), 0.25);
  EXPECT_EQ(QelcConvexGetRadius(nullptr), 0.0);
  EXPECT_TRUE(log.contains("QelcConvexGetRadius: Geometry is null.\n", Zy::kLogDebug));
}
