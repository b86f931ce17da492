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

// Builds the unit box, segment, point and triangle through their creators, checks positions, links
// and rings against hand-worked values, and then resizes, searches and misuses them. The
// Polyhedron wrapper frees what a creator returned, while convexOf puts a borrowed polyhedron into
// a stack record so that the facet accessors can read it through its header. Refusals are checked
// in two ways: the output keeps its old value, and a LogCapture opened beforehand holds the
// message. The memory tests share the static counters failAfter and live of CountingMemoryAPI and
// set them before use.
lsVec3 sub(const lsVec3& a, const lsVec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(const lsVec3& a, const lsVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
lsVec3 cross(const lsVec3& a, const lsVec3& b) {
  lsVec3 c;
  lsVec3::cross(a, b, c);
  return c;
}

// Sole owner of a polyhedron. The destructor also runs when an ASSERT leaves the test early, and
// copying is deleted because two owners would free the same record twice. Tests wrap first and
// check for null afterwards, so p may be null.
struct Polyhedron {
  CnvPolyhedron* p;
  explicit Polyhedron(CnvPolyhedron* q) : p(q) {}
  ~Polyhedron() { cnvFreeHull(p); }
  Polyhedron(const Polyhedron&) = delete;
  Polyhedron& operator=(const Polyhedron&) = delete;
};

// A convex geometry record around a polyhedron, on the stack.
CxConvex convexOf(CnvPolyhedron* p) {
  // Everything not set here is zero, including the rounding radius. The record only borrows p, so
  // the owner must outlive it.
  CxConvex convex = {};
  convex.header.typeId = kQelcGeometryConvex;
  convex.polyhedron = p;
  return convex;
}

// The row number is the vertex index, and later tests rely on it: vertex 0 is (-1, 1, 1), vertex 5
// is (1, 1, 1) and vertex 4 is its opposite.
const double kCorners[8][3] = {{-1, 1, 1},   {1, -1, -1}, {1, 1, -1},  {1, -1, 1},
                               {-1, -1, -1}, {1, 1, 1},   {-1, -1, 1}, {-1, 1, -1}};

// The volume of the fan (origin, p0, p_k, p_(k-1)) over every facet: positive exactly when the
// rings run clockwise seen from outside, which the convex geometry's mass properties rely on.
double fanVolume(const CnvPolyhedron* p) {
  double v = 0.0;
  for (int f = 0; f < p->facetCount; ++f) {
    const CnvFacet& facet = p->facets[f];
    // A facet of n corners gives n - 2 tetrahedra. The unit box has 6 * 2 = 12 of them, each of
    // volume 2/3, which add up to 8. A facet wound the other way would subtract its share.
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
      // At corner (1, 1, 1), going from the x edge (-2, 0, 0) to the z edge (0, 0, -2) gives the
      // cross product (0, -4, 0) and -4 here. The reverse order would give +4.
      EXPECT_LT(dot(cross(u, w), v.position), 0.0);
    }
    for (int k = 0; k < 3; ++k) {
      const CnvFacet* f = v.facets[k];
      // The difference is the facet's index, so these two lines require the link to point into
      // this polyhedron's own facet array.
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
    // For a ring that is clockwise from outside, the cross product of its first two edge vectors
    // points into the solid, against the normal.
    EXPECT_LT(dot(cross(sub(p1, p0), sub(p2, p0)), facet.normal), 0.0);
    // The facet's centre lies on the inner side of every edge.
    const lsVec3 centre = facet.normal;
    // The normal can stand in for the centre only because each face of the unit box lies at
    // distance 1 along an axis; on a resized box it could not.
    for (int k = 0; k < 4; ++k) {
      const CnvFacetVertex& c = facet.ring[k];
      EXPECT_TRUE(c.vertex >= p.vertices && c.vertex < p.vertices + 8);
      // A ring entry holds its own copies of the position and the normal beside the vertex
      // pointer, so both copies have to agree with their source.
      EXPECT_EQ(c.position.x, c.vertex->position.x);
      EXPECT_EQ(c.normal.x, facet.normal.x);
      EXPECT_EQ(c.normal.z, facet.normal.z);
      const lsVec3 edge = sub(facet.ring[(k + 1) % 4].position, c.position);
      // On the top face, the edge from (1, 1, 1) to (1, -1, 1) is (0, -2, 0). Crossed with the
      // normal (0, 0, 1) it gives (-2, 0, 0), which points inward, and the product with (-1, -1,
      // 0) is 2.
      EXPECT_GE(dot(sub(centre, c.position), cross(edge, facet.normal)), 0.0);
    }
  }
  EXPECT_EQ(fanVolume(&p), 8.0);
}

TEST(CnvPolyhedronTest, ResizeMovesVerticesAndRingCopiesAndKeepsNormals) {
  Polyhedron box(CnvCreateUnitBox());
  ASSERT_NE(box.p, nullptr);
  // Three different half extents reveal swapped axes: vertex 0 goes from (-1, 1, 1) to (-2, 3, 4).
  const double h[3] = {2.0, 3.0, 4.0};
  CnvResizeBox(box.p, h);
  EXPECT_EQ(box.p->vertices[0].position.x, -2.0);
  EXPECT_EQ(box.p->vertices[0].position.y, 3.0);
  EXPECT_EQ(box.p->vertices[0].position.z, 4.0);
  int cornersOfVertex0 = 0;
  for (int f = 0; f < 6; ++f) {
    const CnvFacet& facet = box.p->facets[f];
    // An axis normal of unit length sums to 1. Scaling the normals along with the corners would
    // give 2, 3 or 4.
    EXPECT_EQ(std::fabs(facet.normal.x) + std::fabs(facet.normal.y) + std::fabs(facet.normal.z), 1.0);
    for (int k = 0; k < 4; ++k) {
      const CnvFacetVertex& c = facet.ring[k];
      EXPECT_EQ(c.position.x, c.vertex->position.x);
      EXPECT_EQ(c.position.y, c.vertex->position.y);
      EXPECT_EQ(c.position.z, c.vertex->position.z);
      // The comparison adds 1 whenever a ring entry refers to vertex 0. Three facets meet at a
      // corner, so the total must still be 3 after the resize.
      cornersOfVertex0 += c.vertex == &box.p->vertices[0];
    }
  }
  EXPECT_EQ(cornersOfVertex0, 3);
  EXPECT_EQ(fanVolume(box.p), 8.0 * 2.0 * 3.0 * 4.0);

  LogCapture log;
  CnvResizeBox(nullptr, h);
  EXPECT_TRUE(log.contains("CnvResizeBox: Polyhedron is null.\n", Zy::kLogDebug));
  Polyhedron segment(cnvCreateLineSegment(1.0));
  // A segment is refused because it is not a box. Had it been scaled, its z of 1.0 would have
  // become 4.0.
  CnvResizeBox(segment.p, h);
  EXPECT_TRUE(log.contains("CnvResizeBox: The polyhedron is not a unit box.\n", Zy::kLogDebug));
  EXPECT_EQ(segment.p->vertices[0].position.z, 1.0);
  // Only the middle extent is bad, and the stored y must stay at 3.0 rather than turn into NaN.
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
    // Vertex 0 is the end at +z and vertex 1 the end at -z; modifyLineSegment keeps the same
    // order.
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
  // With extents 1, 2 and 3 the corner values differ by axis, and a full diagonal gives 1 + 2 + 3
  // = 6.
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
  // The fourth row is the close one: vertex 1 at (1, -2, -3) gives 0.1 + 0.02 + 3 = 3.12, while
  // its neighbour vertex 2 at (1, 2, -3) gives 3.08, so a walk that stopped there would fail. The
  // second row starts at the corner opposite the answer, three edges away.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // The start is the address of a vertex's position inside the polyhedron, and the answer is an
    // address of the same kind, which is why the result is compared by pointer and not by
    // coordinates.
    lsVec3* start = c.start < 0 ? nullptr : &c.p->vertices[c.start].position;
    double value = 0.0;
    const lsVec3* found = support_function(c.p, nullptr, start, &value, &c.direction);
    EXPECT_EQ(found, &c.p->vertices[c.expected].position);
    EXPECT_DOUBLE_EQ(value, c.value);
  }

  LogCapture log;
  // The -1 marks the output as unwritten; the last line of the test checks it once for all three
  // refusals.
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
  // Each row pairs a creator with the number of allocations a complete polyhedron takes. The box's
  // 25 matches one record, the vertex and facet arrays, 8 neighbour arrays, 8 facet-link arrays
  // and 6 rings; the segment's 4 matches a record, a vertex array and 2 neighbour arrays.
  struct Case {
    const char* name;
    CnvPolyhedron* (*make)();
    const char* error;
    int allocations;  // that the polyhedron is made of
  } cases[] = {
      {"unit box", CnvCreateUnitBox, "CnvCreateUnitBox: Allocation failed for the unit box polyhedron.\n", 25},
      {"segment", [] { return cnvCreateLineSegment(1.0); },
       "cnvCreateLineSegment: Allocation failed for the segment polyhedron.\n", 4},
      {"point", [] { return cnvCreatePoint(nullptr); }, "cnvCreatePoint: Allocation failed for the point polyhedron.\n",
       2},
      {"triangle",
       [] {
         const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {0, 1, 0}, n[3] = {0, 0, -1};
         return cnvCreateTriangle(a, b, c, n);
       },
       "cnvCreateTriangle: Allocation failed for the triangle polyhedron.\n", 10},
  };
  CountingMemoryAPI memory;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int failures = 0;
    // left is how many allocations succeed before one fails. The point fails at 0 and 1 and
    // succeeds at 2, which makes 2 failures. The limit of 64 only has to exceed the largest count,
    // 25.
    for (int left = 0; left < 64; ++left) {
      CountingMemoryAPI::failAfter = left;
      // Starting from zero in each round keeps a leak from showing up again in the rounds after
      // it.
      CountingMemoryAPI::live = 0;
      LogCapture log;
      CnvPolyhedron* p = c.make();
      if (p) {
        // -1 switches the forced failure off before the polyhedron is freed and the next row
        // starts.
        CountingMemoryAPI::failAfter = -1;
        cnvFreeHull(p);
        EXPECT_EQ(CountingMemoryAPI::live, 0);
        break;
      }
      ++failures;
      EXPECT_EQ(CountingMemoryAPI::live, 0) << "after " << left << " allocations";
      // Running out of memory is logged as an error, whereas bad arguments elsewhere in these
      // tests are logged at debug level.
      EXPECT_TRUE(log.contains(c.error, Zy::kLogError));
    }
    // The match is exact, so a creator that gains or loses an allocation needs its row in the
    // table changed too.
    EXPECT_EQ(failures, c.allocations);
  }
}

TEST(CnvPolyhedronTest, FacetAccessorsReadTheConvexGeometrysPolyhedron) {
  Polyhedron box(CnvCreateUnitBox());
  ASSERT_NE(box.p, nullptr);
  CxConvex convex = convexOf(box.p);
  // g points into the local record, so the later changes to its radius, type and polyhedron are
  // seen through the same pointer.
  const QelcGeometry* g = &convex.header;
  EXPECT_EQ(QelcConvexMeshGetPolygonCount(g), 6);
  EXPECT_EQ(QelcConvexMeshGetPolygonVertexCount(g, 2), 4);
  // The accessor hands out the address of the ring's own copy, not that of the vertex's position.
  // That is why a resize has to update the ring copies as well.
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
  // The sevens show whether a refused call wrote to its output; a zeroed array could not tell a
  // written zero from no write.
  double out[3] = {7, 7, 7};
  EXPECT_EQ(QelcConvexMeshGetPolygonCount(g), 0);
  EXPECT_EQ(QelcConvexMeshGetPolygonVertexCount(g, 0), 0);
  EXPECT_EQ(QelcConvexMeshGetPolygonVertexPtr(g, 0, 0), nullptr);
  QelcConvexMeshGetPolygonVertex(g, 0, 0, out);
  QelcConvexMeshGetPolygonNormal(g, 0, out);
  EXPECT_EQ(out[0], 7.0);
  EXPECT_EQ(out[2], 7.0);
  EXPECT_EQ(QelcConvexGetRadius(g), 0.0);
  // These accessors put their own name in front of the same text, in which 2 is the number of the
  // box type.
  for (const char* function : {"QelcConvexMeshGetPolygonCount", "QelcConvexMeshGetPolygonVertexCount",
                               "QelcConvexMeshGetPolygonVertexPtr", "QelcConvexMeshGetPolygonVertex",
                               "QelcConvexMeshGetPolygonNormal", "QelcConvexGetRadius"})
    EXPECT_TRUE(log.contains(std::string(function) + ": Geometry of type 2 is not a convex.\n",
                             Zy::kLogDebug))
        << function;

  // The type is valid again, so the missing polyhedron is the only reason left to refuse.
  convex.header.typeId = kQelcGeometryConvex;
  convex.polyhedron = nullptr;
  EXPECT_EQ(QelcConvexMeshGetPolygonVertexPtr(g, 0, 0), nullptr);
  EXPECT_TRUE(log.contains("QelcConvexMeshGetPolygonVertexPtr: The geometry has no polyhedron.\n", Zy::kLogDebug));
  // The radius is the record's own: it needs no polyhedron.
  EXPECT_EQ(QelcConvexGetRadius(g), 0.25);
  EXPECT_EQ(QelcConvexGetRadius(nullptr), 0.0);
  EXPECT_TRUE(log.contains("QelcConvexGetRadius: Geometry is null.\n", Zy::kLogDebug));
}

TEST(CnvPolyhedronTest, PointIsOneVertexWithoutLinks) {
  // A null position places the point at the origin.
  Polyhedron origin(cnvCreatePoint(nullptr));
  ASSERT_NE(origin.p, nullptr);
  ASSERT_EQ(origin.p->vertexCount, 1);
  EXPECT_EQ(origin.p->facetCount, 0);
  EXPECT_EQ(origin.p->facets, nullptr);
  const CnvPolyhedronVertex& v = origin.p->vertices[0];
  EXPECT_EQ(v.position.x, 0.0);
  EXPECT_EQ(v.position.y, 0.0);
  EXPECT_EQ(v.position.z, 0.0);
  EXPECT_EQ(v.neighbourCount, 0);
  EXPECT_EQ(v.neighbours, nullptr);
  EXPECT_EQ(v.facetCount, 0);
  EXPECT_EQ(v.facets, nullptr);

  const double at[3] = {1.5, -2.0, 3.0};
  Polyhedron placed(cnvCreatePoint(at));
  ASSERT_NE(placed.p, nullptr);
  EXPECT_EQ(placed.p->vertices[0].position.y, -2.0);
}

// Rewriting the half length keeps the record and its arrays and gives the links of a new segment,
// even after someone spoiled them; the general form takes any two end points.
TEST(CnvPolyhedronTest, ModifiedSegmentIsTheSameRecordAtTheNewLength) {
  Polyhedron seg(cnvCreateLineSegment(0.5));
  ASSERT_NE(seg.p, nullptr);
  // Both array pointers are saved before the change, so equality afterwards proves that nothing
  // was reallocated.
  CnvPolyhedronVertex* vertices = seg.p->vertices;
  CnvPolyhedronVertex** neighbours0 = vertices[0].neighbours;
  // Vertex 1 now links to itself and vertex 0 claims no neighbours. Both would survive a
  // modification that rewrote only the z values.
  vertices[1].neighbours[0] = &vertices[1];
  vertices[0].neighbourCount = 0;
  // The record itself is returned on success and null on refusal, so the result must not be taken
  // for a new polyhedron to free.
  ASSERT_EQ(modifyLineSegment(seg.p, 2.0), seg.p);
  EXPECT_EQ(seg.p->vertices, vertices);
  EXPECT_EQ(vertices[0].neighbours, neighbours0);
  EXPECT_EQ(vertices[0].position.z, 2.0);
  EXPECT_EQ(vertices[1].position.z, -2.0);
  EXPECT_EQ(vertices[0].position.x, 0.0);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(vertices[i].neighbourCount, 1);
    EXPECT_EQ(vertices[i].neighbours[0], &vertices[1 - i]);
  }
  const double a[3] = {1, 2, 3}, b[3] = {-1, 0, 4};
  // The first point goes to vertex 0 and the second to vertex 1, and the ends need not be
  // symmetric about the origin.
  ASSERT_EQ(_modifyLineSegment(seg.p, a, b), seg.p);
  EXPECT_EQ(vertices[0].position.y, 2.0);
  EXPECT_EQ(vertices[1].position.z, 4.0);
  Polyhedron general(cnvCreateLineSeg(a, b));
  ASSERT_NE(general.p, nullptr);
  EXPECT_EQ(general.p->vertices[1].position.x, -1.0);
  EXPECT_EQ(general.p->vertices[1].neighbours[0], &general.p->vertices[0]);
}

TEST(CnvPolyhedronTest, TriangleKeepsItsRingAndItsNormalUnchanged) {
  // The ring is clockwise seen from +z: (0, 1, 0) x (1, 0, 0) = (0, 0, -1), against the normal.
  // The normal has length 2 so that any normalising would show.
  const double p0[3] = {0, 0, 0}, p1[3] = {0, 1, 0}, p2[3] = {1, 0, 0}, n[3] = {0, 0, 2};
  CnvPolyhedron* t = cnvCreateTriangle(p0, p1, p2, n);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->vertexCount, 3);
  ASSERT_EQ(t->facetCount, 1);
  const CnvFacet& f = t->facets[0];
  ASSERT_EQ(f.vertexCount, 3);
  EXPECT_EQ(f.normal.z, 2.0);
  const double* points[3] = {p0, p1, p2};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const CnvPolyhedronVertex& v = t->vertices[i];
    EXPECT_EQ(f.ring[i].vertex, &v);
    EXPECT_EQ(v.position.x, points[i][0]);
    EXPECT_EQ(v.position.y, points[i][1]);
    EXPECT_EQ(f.ring[i].position.x, points[i][0]);
    EXPECT_EQ(f.ring[i].normal.z, 2.0);
    EXPECT_EQ(f.ring[i].normal.x, 0.0);
    ASSERT_EQ(v.facetCount, 1);
    EXPECT_EQ(v.facets[0], &f);
    ASSERT_EQ(v.neighbourCount, 2);
    // The next corner comes first, then the previous one: vertex 0 links to 1 and then 2, vertex 2
    // to 0 and then 1.
    EXPECT_EQ(v.neighbours[0], &t->vertices[(i + 1) % 3]);
    EXPECT_EQ(v.neighbours[1], &t->vertices[(i + 2) % 3]);
  }
  cnvDeleteTriangle(t);
}

// Create and free every small polyhedron many times: the memory table ends where it started.
TEST(CnvPolyhedronTest, ThousandCreateAndFreeRoundsLeaveNothing) {
  CountingMemoryAPI memory;
  // The counters are static and may still hold what another test left in them, so both are set
  // here: no forced failure, nothing live.
  CountingMemoryAPI::failAfter = -1;
  CountingMemoryAPI::live = 0;
  const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {0, 1, 0}, n[3] = {0, 0, -1};
  for (int round = 0; round < 1000; ++round) {
    cnvFreeHull(cnvCreatePoint(a));
    CnvPolyhedron* seg = cnvCreateLineSegment(0.5);
    // The half length grows from 1 to 1000 over the rounds; a modification that allocated anything
    // without releasing it would leave live above zero.
    modifyLineSegment(seg, 1.0 + round);
    cnvFreeHull(seg);
    cnvFreeHull(cnvCreateLineSeg(a, b));
    // The triangle is released through its own function, while the other shapes go through
    // cnvFreeHull.
    cnvDeleteTriangle(cnvCreateTriangle(a, b, c, n));
  }
  EXPECT_EQ(CountingMemoryAPI::live, 0);
}

TEST(CnvPolyhedronTest, BadCreatorInputIsRefused) {
  // The NaN sits in y, so a check of the first component alone would let it pass.
  const double a[3] = {0, 0, 0}, n[3] = {0, 0, 1}, nan[3] = {0, NAN, 0};
  LogCapture log;
  EXPECT_EQ(cnvCreateTriangle(a, nullptr, a, n), nullptr);
  EXPECT_TRUE(log.contains("cnvCreateTriangle: Point is null.\n", Zy::kLogDebug));
  EXPECT_EQ(cnvCreateTriangle(a, a, a, nullptr), nullptr);
  EXPECT_EQ(cnvCreatePoint(nan), nullptr);
  EXPECT_EQ(cnvCreateLineSeg(a, nan), nullptr);

  Polyhedron box(CnvCreateUnitBox());
  ASSERT_NE(box.p, nullptr);
  // The box has more than two vertices and is refused. Its first corner and neighbour count are
  // then read to show that it was left as it was.
  EXPECT_EQ(modifyLineSegment(box.p, 2.0), nullptr);
  EXPECT_TRUE(log.contains("modifyLineSegment: The polyhedron is not a segment.\n", Zy::kLogDebug));
  EXPECT_EQ(box.p->vertices[0].position.x, -1.0);
  EXPECT_EQ(box.p->vertices[0].neighbourCount, 3);
  Polyhedron point(cnvCreatePoint(nullptr));
  // A point has one vertex and so nowhere to put the second end.
  EXPECT_EQ(_modifyLineSegment(point.p, a, n), nullptr);
  Polyhedron seg(cnvCreateLineSegment(1.0));
  // Infinity is refused just as NaN is, and the segment keeps its earlier half length of 1.0.
  EXPECT_EQ(modifyLineSegment(seg.p, INFINITY), nullptr);
  EXPECT_EQ(seg.p->vertices[0].position.z, 1.0);
}

// Facet and corner indices outside their ranges are refused with the outputs untouched.
TEST(CnvPolyhedronTest, FacetAccessorsRefuseIndicesOutOfRange) {
  Polyhedron box(CnvCreateUnitBox());
  ASSERT_NE(box.p, nullptr);
  CxConvex convex = convexOf(box.p);
  const QelcGeometry* g = &convex.header;
  // The ranges are half open: facet 6 and corner 4 are the first values past the end of a box's 6
  // facets and 4 corners. The corner rows use the valid facet 0, so only the corner can be the
  // cause.
  struct Case {
    int facet, corner;
    const char* text;
  } cases[] = {
      {-1, 0, "The facet index -1 is outside [0, 6).\n"},
      {6, 0, "The facet index 6 is outside [0, 6).\n"},
      {0, -1, "The corner index -1 is outside [0, 4).\n"},
      {0, 4, "The corner index 4 is outside [0, 4).\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.facet) + "," + std::to_string(c.corner));
    // A fresh capture for each row keeps a message of an earlier row from satisfying this one.
    LogCapture log;
    double v[3] = {7, 7, 7}, nrm[3] = {7, 7, 7};
    EXPECT_EQ(QelcConvexMeshGetPolygonVertexPtr(g, c.facet, c.corner), nullptr);
    QelcConvexMeshGetPolygonVertex(g, c.facet, c.corner, v);
    EXPECT_EQ(v[0], 7.0);
    EXPECT_EQ(v[2], 7.0);
    EXPECT_TRUE(log.contains(std::string("QelcConvexMeshGetPolygonVertex: ") + c.text, Zy::kLogDebug));
    // These two accessors take no corner. In the corner rows facet 0 is valid and they would
    // answer normally, so they are tried only with the bad facets.
    if (c.corner == 0) {
      EXPECT_EQ(QelcConvexMeshGetPolygonVertexCount(g, c.facet), 0);
      QelcConvexMeshGetPolygonNormal(g, c.facet, nrm);
      EXPECT_EQ(nrm[1], 7.0);
      EXPECT_TRUE(log.contains(std::string("QelcConvexMeshGetPolygonNormal: ") + c.text, Zy::kLogDebug));
    }
  }
}

// The directed edge id: 200 per vertex index plus the neighbour's slot; a non-edge logs and is 0.
TEST(CnvPolyhedronTest, DirectedEdgeIndexNamesVertexAndSlot) {
  Polyhedron box(CnvCreateUnitBox());
  ASSERT_NE(box.p, nullptr);
  const CnvPolyhedronVertex* v = &box.p->vertices[5];
  // 5 * 200 + 2 = 1002. The ids stay distinct only while a vertex has at most 200 neighbours: slot
  // 200 of vertex 5 would be 1200, the same as slot 0 of vertex 6.
  EXPECT_EQ(cnvDirectedEdgeIndex(box.p, v, v->neighbours[2]), 1002);
  LogCapture log;
  // Corners 5 (1, 1, 1) and 4 (-1, -1, -1) are opposite.
  EXPECT_EQ(cnvDirectedEdgeIndex(box.p, v, &box.p->vertices[4]), 0);
  // By the same formula 0 is also the id of vertex 0 with slot 0, so it is the log line that tells
  // a refusal from an edge.
  EXPECT_TRUE(log.contains("cnvDirectedEdgeIndex: the two vertices should make an edge\n", Zy::kLogError));
}
