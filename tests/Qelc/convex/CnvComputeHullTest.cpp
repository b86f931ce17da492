// The hull of a point set: a cube, a tetrahedron and points on a sphere come back as polyhedra
// the convex readers can trust (clockwise facet rings, outward unit normals, ring corners equal
// to their vertices, V - E + F = 2, every point inside), sets without a hull fail cleanly, and no
// memory stays behind, even when it runs out half way.
#include "CnvPolyhedron.h"

#include <ZyMath/Vector3T.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "CxConvex.h"
#include "QelcCore.h"
#include "support/CountingMemoryAPI.h"
#include "support/LogCapture.h"

namespace {

using ZyTest::CountingMemoryAPI;
using ZyTest::LogCapture;

using Vector3 = ZyMath::Vector3T<double>;
Vector3 vec(const lsVec3& p) { return Vector3(&p.x); }

struct Hull {
  explicit Hull(CnvPolyhedron* polyhedron) : p(polyhedron) {}
  ~Hull() { cnvFreeHull(p); }
  Hull(const Hull&) = delete;
  Hull& operator=(const Hull&) = delete;
  CnvPolyhedron* p;
};

// The corners of [-h, h]³ in binary order.
std::vector<lsVec3> cubeCorners(double h) {
  std::vector<lsVec3> corners;
  for (int i = 0; i < 8; ++i) corners.push_back({i & 1 ? h : -h, i & 2 ? h : -h, i & 4 ? h : -h});
  return corners;
}

// What every reader of a hull relies on, checked against the points it was made of: facet
// normals of unit length pointing away from every point, rings clockwise seen from outside, ring
// corners that are their vertices, links into the same record, Euler's V - E + F = 2, and
// neighbours that are joined by an edge of some facet.
void expectSoundHull(const CnvPolyhedron* p, const std::vector<lsVec3>& points) {
  ASSERT_NE(p, nullptr);
  int ringEdges = 0;
  for (int f = 0; f < p->facetCount; ++f) {
    SCOPED_TRACE("facet " + std::to_string(f));
    const CnvFacet& facet = p->facets[f];
    ASSERT_GE(facet.vertexCount, 3);
    ringEdges += facet.vertexCount;
    const Vector3 n = vec(facet.normal);
    EXPECT_NEAR(n.length(), 1.0, 1e-12);
    const Vector3 p0 = vec(facet.ring[0].position);
    EXPECT_LE((vec(facet.ring[1].position) - p0).cross(vec(facet.ring[2].position) - p0).dot(n), 0.0);
    for (int k = 0; k < facet.vertexCount; ++k) {
      const CnvFacetVertex& corner = facet.ring[k];
      ASSERT_GE(corner.vertex, p->vertices);
      ASSERT_LT(corner.vertex, p->vertices + p->vertexCount);
      EXPECT_EQ(corner.position.x, corner.vertex->position.x);
      EXPECT_EQ(corner.position.y, corner.vertex->position.y);
      EXPECT_EQ(corner.position.z, corner.vertex->position.z);
      // Every corner lies on the facet's plane.
      EXPECT_NEAR((vec(corner.position) - p0).dot(n), 0.0, 1e-9);
    }
    for (const lsVec3& q : points) EXPECT_LE((vec(q) - p0).dot(n), 1e-9);
  }
  // Each edge is in two rings.
  EXPECT_EQ(p->vertexCount - ringEdges / 2 + p->facetCount, 2);
  for (int i = 0; i < p->vertexCount; ++i) {
    const CnvPolyhedronVertex& v = p->vertices[i];
    EXPECT_GE(v.neighbourCount, 3);
    EXPECT_EQ(v.neighbourCount, v.facetCount);
    for (int k = 0; k < v.facetCount; ++k) {
      ASSERT_GE(v.facets[k], p->facets);
      ASSERT_LT(v.facets[k], p->facets + p->facetCount);
    }
    for (int k = 0; k < v.neighbourCount; ++k) {
      ASSERT_GE(v.neighbours[k], p->vertices);
      ASSERT_LT(v.neighbours[k], p->vertices + p->vertexCount);
    }
  }
}

TEST(CnvComputeHullTest, CubeHasSixSquareFacetsAlongTheAxes) {
  const std::vector<lsVec3> corners = cubeCorners(0.5);
  Hull hull(cnvComputeHull(8, corners.data(), 1, nullptr));
  expectSoundHull(hull.p, corners);
  ASSERT_EQ(hull.p->vertexCount, 8);
  ASSERT_EQ(hull.p->facetCount, 6);
  int seen[3][2] = {};  // facets per axis and side
  for (int f = 0; f < 6; ++f) {
    const CnvFacet& facet = hull.p->facets[f];
    EXPECT_EQ(facet.vertexCount, 4);
    const double n[3] = {facet.normal.x, facet.normal.y, facet.normal.z};
    int axis = 0;
    for (int a = 1; a < 3; ++a)
      if (std::fabs(n[a]) > std::fabs(n[axis])) axis = a;
    EXPECT_NEAR(std::fabs(n[axis]), 1.0, 1e-12);
    ++seen[axis][n[axis] > 0];
    // The four corners are the cube's corners on that side, each once; in mode 1 the corner
    // normal is the facet normal.
    for (int k = 0; k < 4; ++k) {
      const lsVec3& c = facet.ring[k].position;
      const double coords[3] = {c.x, c.y, c.z};
      EXPECT_EQ(coords[axis], n[axis] > 0 ? 0.5 : -0.5);
      for (int b = 0; b < 3; ++b) EXPECT_EQ(std::fabs(coords[b]), 0.5);
      for (int j = 0; j < k; ++j) EXPECT_NE(facet.ring[j].vertex, facet.ring[k].vertex);
      EXPECT_EQ(facet.ring[k].normal.x, facet.normal.x);
      EXPECT_EQ(facet.ring[k].normal.y, facet.normal.y);
      EXPECT_EQ(facet.ring[k].normal.z, facet.normal.z);
    }
  }
  for (auto& axis : seen) {
    EXPECT_EQ(axis[0], 1);
    EXPECT_EQ(axis[1], 1);
  }
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(hull.p->vertices[i].neighbourCount, 3);
    EXPECT_EQ(hull.p->vertices[i].facetCount, 3);
  }
}

// Mode 0 gives a corner the mean of the normals of the three faces at a cube corner: each
// component ±1/3, towards the corner.
TEST(CnvComputeHullTest, MeanNormalModeAveragesTheFacetsAtEachCorner) {
  const std::vector<lsVec3> corners = cubeCorners(1.0);
  Hull hull(cnvComputeHull(8, corners.data(), 0, nullptr));
  ASSERT_NE(hull.p, nullptr);
  for (int f = 0; f < hull.p->facetCount; ++f)
    for (int k = 0; k < hull.p->facets[f].vertexCount; ++k) {
      const CnvFacetVertex& corner = hull.p->facets[f].ring[k];
      EXPECT_NEAR(corner.normal.x, corner.position.x / 3.0, 1e-12);
      EXPECT_NEAR(corner.normal.y, corner.position.y / 3.0, 1e-12);
      EXPECT_NEAR(corner.normal.z, corner.position.z / 3.0, 1e-12);
    }
}

// Inner points are dropped; the corner tetrahedron has four triangles, the slanted one with
// normal (1, 1, 1)/√3.
TEST(CnvComputeHullTest, TetrahedronKeepsItsCornersOnly) {
  const std::vector<lsVec3> points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.1, 0.1, 0.1}, {0.2, 0.3, 0.1}};
  Hull hull(cnvComputeHull(static_cast<int>(points.size()), points.data(), 1, nullptr));
  expectSoundHull(hull.p, points);
  EXPECT_EQ(hull.p->vertexCount, 4);
  ASSERT_EQ(hull.p->facetCount, 4);
  int slanted = 0;
  for (int f = 0; f < 4; ++f) {
    EXPECT_EQ(hull.p->facets[f].vertexCount, 3);
    const lsVec3& n = hull.p->facets[f].normal;
    if (n.x > 0.5 && n.y > 0.5 && n.z > 0.5) {
      ++slanted;
      EXPECT_NEAR(n.x, 1.0 / std::sqrt(3.0), 1e-12);
    }
  }
  EXPECT_EQ(slanted, 1);
}

// n points spread evenly over the sphere of radius 2 (a golden-angle spiral): no four on a plane.
std::vector<lsVec3> spherePoints(int n) {
  std::vector<lsVec3> points;
  const double golden = M_PI * (3.0 - std::sqrt(5.0));
  for (int i = 0; i < n; ++i) {
    const double z = 1.0 - 2.0 * (i + 0.5) / n;
    const double r = std::sqrt(1.0 - z * z);
    points.push_back({2.0 * r * std::cos(golden * i), 2.0 * r * std::sin(golden * i), 2.0 * z});
  }
  return points;
}

// Points spread over a sphere all become hull vertices, joined into triangles.
TEST(CnvComputeHullTest, PointsOnASphereAllBecomeVertices) {
  const int n = 200;
  const std::vector<lsVec3> points = spherePoints(n);
  Hull hull(cnvComputeHull(n, points.data(), 1, nullptr));
  expectSoundHull(hull.p, points);
  EXPECT_EQ(hull.p->vertexCount, n);
  EXPECT_EQ(hull.p->facetCount, 2 * n - 4);
}

// Sets without a three-dimensional hull: qhull's error code in one debug line, no result, and
// nothing of qhull's left behind.
TEST(CnvComputeHullTest, SetsWithoutVolumeFailCleanly) {
  struct Case {
    const char* name;
    std::vector<lsVec3> points;
    const char* options;
  } cases[] = {
      {"three points", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, nullptr},
      {"four coplanar points", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, nullptr},
      {"one point four times", {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}}, nullptr},
      {"an unknown option", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, "Qs Tz?!"},
  };
  CountingMemoryAPI memory;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountingMemoryAPI::live = 0;
    LogCapture log;
    EXPECT_EQ(cnvComputeHull(static_cast<int>(c.points.size()), c.points.data(), 1, c.options), nullptr);
    bool coded = false;
    for (const auto& e : log.entries()) {
      int code = 0;
      if (std::sscanf(e.text.c_str(), "cnvComputeHull: qhull terminated with errorcode %d\n", &code) == 1) {
        coded = code != 0 && e.level == Zy::kLogDebug;
        EXPECT_EQ(e.text, "cnvComputeHull: qhull terminated with errorcode " + std::to_string(code) + "\n");
      }
    }
    EXPECT_TRUE(coded);
    EXPECT_EQ(CountingMemoryAPI::live, 0);
  }
}

TEST(CnvComputeHullTest, RefusesInputWithoutMeaning) {
  const std::vector<lsVec3> corners = cubeCorners(1.0);
  std::vector<lsVec3> withNaN = corners;
  withNaN[5].y = NAN;
  std::vector<lsVec3> withInf = corners;
  withInf[2].z = -INFINITY;
  const std::string longOptions(300, 'Q');
  struct Case {
    int count;
    const lsVec3* points;
    int mode;
    const char* options;
    const char* message;
  } cases[] = {
      {-1, corners.data(), 1, nullptr, "cnvComputeHull: The point count -1 is negative.\n"},
      {8, nullptr, 1, nullptr, "cnvComputeHull: Points are null.\n"},
      {8, corners.data(), 2, nullptr, "cnvComputeHull: The normal mode 2 is not 0 or 1.\n"},
      {8, withNaN.data(), 1, nullptr, "cnvComputeHull: Point 5 is not finite.\n"},
      {8, withInf.data(), 1, nullptr, "cnvComputeHull: Point 2 is not finite.\n"},
      {8, corners.data(), 1, longOptions.c_str(), "cnvComputeHull: The qhull options are too long.\n"},
      // qhull would count the 3 * 715827883 coordinates in int. Refused before any point is read
      // (were they read, the point that is not finite would be refused instead).
      {715827883, withNaN.data(), 1, nullptr, "cnvComputeHull: The point count 715827883 is above 715827882.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    LogCapture log;
    EXPECT_EQ(cnvComputeHull(c.count, c.points, c.mode, c.options), nullptr);
    EXPECT_TRUE(log.contains(c.message, Zy::kLogDebug));
    EXPECT_EQ(log.size(), 1u);
  }
}

// Memory running out at any request, qhull's own included: null, and every block given back.
TEST(CnvComputeHullTest, RunningOutOfMemoryLeavesNothing) {
  const std::vector<lsVec3> corners = cubeCorners(1.0);
  CountingMemoryAPI memory;
  int failures = 0;
  for (int left = 0; left < 2000; ++left) {
    CountingMemoryAPI::failAfter = left;
    CountingMemoryAPI::live = 0;
    LogCapture log;
    CnvPolyhedron* p = cnvComputeHull(8, corners.data(), 1, nullptr);
    CountingMemoryAPI::failAfter = -1;
    if (p) {
      cnvFreeHull(p);
      EXPECT_EQ(CountingMemoryAPI::live, 0);
      break;
    }
    ++failures;
    EXPECT_EQ(CountingMemoryAPI::live, 0) << "after " << left << " allocations";
  }
  EXPECT_GT(failures, 0);
  EXPECT_LT(failures, 2000);
}

// A hull of triangles only (points on a sphere) gets the facets at each vertex from qhull after
// its run, in qhull's short-memory buffers of 64 KiB for 2000 points. Memory running out there
// makes qhull jump to its error return: null, and nothing left behind. The requests are counted
// back from the first one of the record (the polyhedron, then its facet table) until qhull's run
// itself is what fails.
TEST(CnvComputeHullTest, RunningOutOfMemoryAfterQhullsRunLeavesNothing) {
  const int n = 2000;
  const std::vector<lsVec3> points = spherePoints(n);
  CountingMemoryAPI memory;
  {
    Hull hull(cnvComputeHull(n, points.data(), 1, nullptr));
    ASSERT_NE(hull.p, nullptr);
    ASSERT_EQ(hull.p->facetCount, 2 * n - 4);
  }
  const std::vector<size_t> requests = CountingMemoryAPI::requests;
  int record = -1;
  for (size_t i = 0; i + 1 < requests.size() && record < 0; ++i)
    if (requests[i] == sizeof(CnvPolyhedron) && requests[i + 1] == (2 * n - 4) * sizeof(void*)) record = int(i);
  ASSERT_GT(record, 0);

  int afterRun = 0;
  bool runFailed = false;
  for (int left = record - 1; left >= 0 && !runFailed; --left) {
    SCOPED_TRACE("after " + std::to_string(left) + " requests");
    CountingMemoryAPI::failAfter = left;
    CountingMemoryAPI::live = 0;
    LogCapture log;
    CnvPolyhedron* p = cnvComputeHull(n, points.data(), 1, nullptr);
    CountingMemoryAPI::failAfter = -1;
    EXPECT_EQ(p, nullptr);
    cnvFreeHull(p);
    EXPECT_EQ(CountingMemoryAPI::live, 0);
    runFailed = log.contains("cnvComputeHull: qhull terminated with errorcode 4\n", Zy::kLogDebug);
    if (!runFailed) {
      ++afterRun;
      EXPECT_TRUE(log.contains("cnvComputeHull: Allocation failed for the hull polyhedron.\n", Zy::kLogError));
    }
  }
  EXPECT_TRUE(runFailed);
  EXPECT_GT(afterRun, 0);
}

// The convex geometry over a hull: its polygons through the facet accessors, its rounding
// radius and the unit volume of the cube [-0.5, 0.5]³.
TEST(CnvComputeHullTest, ConvexMeshGeometryOverTheHull) {
  QelcInit(20, 20);
  const std::vector<lsVec3> corners = cubeCorners(0.5);
  QelcGeometry* g = QelcConvexMeshCreateHull(reinterpret_cast<const double(*)[3]>(corners.data()), 8, 0.25);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->typeId, kQelcGeometryConvex);
  EXPECT_EQ(QelcConvexMeshGetPolygonCount(g), 6);
  EXPECT_EQ(reinterpret_cast<const CxConvex*>(g)->roundingRadius, 0.25);
  double frame[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  double inertia[3][3];
  double volume = 0.0;
  ASSERT_EQ(QelcGeometryGetMassProperties(g, frame, inertia, &volume), 1);
  EXPECT_NEAR(volume, 1.0, 1e-12);
  // A cube of unit mass and edge 1: I = 1/6 about each axis.
  EXPECT_NEAR(inertia[0][0], 1.0 / 6.0, 1e-12);
  QelcGeometryDestroy(g);

  LogCapture log;
  EXPECT_EQ(QelcConvexMeshCreateHull(reinterpret_cast<const double(*)[3]>(corners.data()), 3, 0.0), nullptr);
  EXPECT_EQ(QelcConvexMeshCreateHull(nullptr, 8, 0.0), nullptr);
  EXPECT_TRUE(log.contains("QelcConvexMeshCreateHull: Points are null.\n", Zy::kLogDebug));
  EXPECT_EQ(QelcConvexMeshCreateHull(reinterpret_cast<const double(*)[3]>(corners.data()), 8, -1.0), nullptr);
  QelcTerm();
}

// qhull's vertex list decides the vertex order: the unit box's points in this input order come
// back in the order of the unit box's corner table.
TEST(CnvComputeHullTest, UnitBoxPointsComeBackInCornerTableOrder) {
  const std::vector<lsVec3> points = {{1, 1, 1},   {-1, 1, 1},  {1, -1, 1},  {-1, -1, 1},
                                      {1, 1, -1},  {-1, 1, -1}, {1, -1, -1}, {-1, -1, -1}};
  const lsVec3 table[8] = {{-1, 1, 1},   {1, -1, -1}, {1, 1, -1},  {1, -1, 1},
                           {-1, -1, -1}, {1, 1, 1},   {-1, -1, 1}, {-1, 1, -1}};
  Hull hull(cnvComputeHull(8, points.data(), 1, nullptr));
  ASSERT_NE(hull.p, nullptr);
  ASSERT_EQ(hull.p->vertexCount, 8);
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(hull.p->vertices[i].position.x, table[i].x);
    EXPECT_EQ(hull.p->vertices[i].position.y, table[i].y);
    EXPECT_EQ(hull.p->vertices[i].position.z, table[i].z);
  }
}

}  // namespace
