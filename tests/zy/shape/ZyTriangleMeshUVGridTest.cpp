// The u/v-grid terrain: building the grid (bounds, buffer size, refusals, axis correction), the
// list's callbacks (whole-terrain boxes, spheres above the cells, segments, the single-cell
// sphere callback, by index), elevation under a ceiling, triangles in an oriented box against a
// brute-force pass, and the ownership of the bin.
#include <Zy/ZyFrame>
#include <Zy/ZyTriListMemProvider>
#include <Zy/ZyTriangleBin>
#include <Zy/ZyTriangleMeshData>
#include <Zy/ZyTriangleMeshUVGrid>
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <set>
#include <vector>

#include "CxTriangleNE.h"
#include "QelcBoxTriangleKernels.h"
#include "QelcCore.h"
#include "QelcTriangleList.h"
#include "support/CountingMemoryAPI.h"
#include "support/LogCapture.h"
#include "support/UVGridMesh.h"

namespace {

using Zy::ZyTriangleBin;
using Zy::ZyTriangleMeshUVGrid;
using ZyTest::LogCapture;

struct Query {
  explicit Query(const ZyTriangleMeshUVGrid& terrain, int capacity = 0)
      : list(Zy::ZyTriListMemProvider::createTriList(capacity)) {
    QelcTriangleListShallowCopy(list, terrain.getTriangleList());
    list->threadIndex = 0;
  }
  ~Query() { Zy::ZyTriListMemProvider::destroyTriList(list); }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  std::vector<int64_t> ids(int n) const {
    std::vector<int64_t> out;
    for (int k = 0; k < n; ++k) out.push_back(list->triangles[k].id);
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<int64_t> box(const double* lo, const double* hi) {
    lsVec3 a = {lo[0], lo[1], lo[2]}, b = {hi[0], hi[1], hi[2]};
    return ids(list->aabbGenerator(nullptr, &a, &b, list));
  }
  std::vector<int64_t> sphere(double x, double y, double z, double r) {
    const lsVec3 c = {x, y, z};
    return ids(list->generator(nullptr, &c, list, r));
  }
  std::vector<int64_t> segment(const lsVec3& s, const lsVec3& e) {
    return ids(list->segmentGenerator(nullptr, &s, &e, list));
  }

  QelcTriangleList* list;
};

bool unique(const std::vector<int64_t>& sorted) {
  return std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
}

// A gentle bump over 10 × 10 m of 0.5 m cells (400 triangles), centred on the origin.
double bump(double x, double y) { return 0.3 * std::sin(0.7 * x) * std::cos(0.5 * y); }

class ZyTriangleMeshUVGridTest : public ::testing::Test {
 protected:
  void TearDown() override { Zy::ZyFrame::release(); }
};

}  // namespace

TEST_F(ZyTriangleMeshUVGridTest, AFlatSquareIsBinnedWholeWithTheMeshBounds) {
  ZyTriangleMeshUVGrid terrain;
  ZyTest::fillGrid(terrain, 10, 10, 1.0, -5.0, -5.0);
  ASSERT_TRUE(terrain.createTerrain(0, 1, 10, 10, 0, 5, 20, 0.0, nullptr));
  EXPECT_EQ(terrain.getQelcGeometry()->typeId, kQelcGeometryTriangleList);
  EXPECT_EQ(terrain.getTriangleCount(), 200);
  EXPECT_EQ(terrain.getTerrainVersion(), 1);
  const ZyTriangleBin& bin = *terrain.getZyTriangleBin();
  int biggest = 0;
  for (int c = 0; c < 100; ++c) {
    EXPECT_EQ(bin.getChild(c), nullptr);
    biggest = std::max(biggest, bin.getCount(c));
  }
  const QelcTriangleList* list = terrain.getTriangleList();
  const double min[3] = {-5.0, -5.0, 0.0}, max[3] = {5.0, 5.0, 0.0};
  for (int k = 0; k < 3; ++k) {
    EXPECT_DOUBLE_EQ(list->boxMin[k], min[k]);
    EXPECT_DOUBLE_EQ(list->boxMax[k], max[k]);
  }
  EXPECT_DOUBLE_EQ(list->segmentStepLength, 1.0);
  // The default 5000 exceeds 1.2 × the largest cell already; it is never lowered.
  EXPECT_EQ(terrain.getCurrentTriangleBufferSize(), 5000);
  terrain.setInitialTriangleBufferSize(1);
  ASSERT_TRUE(terrain.createTerrain(nullptr));
  EXPECT_EQ(terrain.getCurrentTriangleBufferSize(), static_cast<int>(1.2 * biggest));
  EXPECT_EQ(terrain.getTerrainVersion(), 2);
  EXPECT_EQ(terrain.clone(), &terrain);
}

// Even over a built grid: the failed build leaves no triangles.
TEST_F(ZyTriangleMeshUVGridTest, CellCountsBelowOneBuildNothing) {
  for (int n : {0, -3}) {
    SCOPED_TRACE(n);
    ZyTriangleMeshUVGrid terrain;
    ZyTest::fillGrid(terrain, 4, 4, 1.0, 0.0, 0.0);
    ASSERT_TRUE(terrain.createTerrain(0, 1, 4, 4, 0, 5, 20, 0.0, nullptr));
    LogCapture log;
    EXPECT_FALSE(terrain.createTerrain(0, 1, n, 4, 0, 5, 20, 0.0, nullptr));
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(terrain.getTerrainVersion(), 1);
    EXPECT_EQ(terrain.getTriangleCount(), 0);
    Query q(terrain);
    const double lo[3] = {-10, -10, -10}, hi[3] = {10, 10, 10};
    EXPECT_TRUE(q.box(lo, hi).empty());
    EXPECT_EQ(terrain.getElevation(1.0, 1.0, nullptr, nullptr, DBL_MAX), -DBL_MAX);
  }
  ZyTriangleMeshUVGrid empty;
  EXPECT_FALSE(empty.createTerrain(0, 1, 4, 4, 0, 5, 20, 0.0, nullptr));
}

// Grids whose cell indices would leave int are refused with one line; the built grid stays.
TEST_F(ZyTriangleMeshUVGridTest, GridsPastTheCellIndexRangeAreRefused) {
  struct Case {
    int nU, nV, depth, subdivision;
  };
  for (const Case c : {Case{100000, 100000, 0, 5}, Case{INT_MAX, 2, 0, 5}, Case{4, 4, 2, 1 << 20}}) {
    SCOPED_TRACE(testing::Message() << c.nU << " x " << c.nV << ", " << c.subdivision);
    ZyTriangleMeshUVGrid terrain;
    ZyTest::fillGrid(terrain, 4, 4, 1.0, 0.0, 0.0);
    ASSERT_TRUE(terrain.createTerrain(0, 1, 4, 4, 0, 5, 20, 0.0, nullptr));
    LogCapture log;
    EXPECT_FALSE(terrain.createTerrain(0, 1, c.nU, c.nV, c.depth, c.subdivision, 1, 0.0, nullptr));
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(terrain.getTerrainVersion(), 1);
    EXPECT_EQ(terrain.getTriangleCount(), 32);
  }
}

// The bin's own edit refuses a triangle outside its grid with one line.
TEST_F(ZyTriangleMeshUVGridTest, BinEditsOutsideTheGridAreRefused) {
  ZyTriangleMeshUVGrid terrain;
  ZyTest::fillGrid(terrain, 2, 2, 1.0, 0.0, 0.0);
  ZyTriangleBin& bin = *terrain.getZyTriangleBin();
  for (int t : {0, -1}) {
    LogCapture log;
    bin.setTriangleHeightAndNormal(t, 1.0, 1.0, 1.0, nullptr);
    EXPECT_EQ(log.size(), 1u);
  }
  ASSERT_TRUE(terrain.createTerrain(0, 1, 2, 2, 0, 5, 20, 0.0, nullptr));
  for (int t : {-1, 8}) {
    LogCapture log;
    bin.setTriangleHeightAndNormal(t, 1.0, 1.0, 1.0, nullptr);
    EXPECT_EQ(log.size(), 1u);
  }
  terrain.deform();
  EXPECT_DOUBLE_EQ(terrain.getTriangleList()->boxMax[2], 0.0);
}

TEST_F(ZyTriangleMeshUVGridTest, InvalidAxesAreCorrected) {
  ZyTriangleMeshUVGrid::Parameters p;
  LogCapture log;
  p.setAxes(1, 1);
  EXPECT_EQ(p.uAxis, 1);
  EXPECT_EQ(p.vAxis, 2);
  EXPECT_EQ(p.upAxis, 0);
  EXPECT_TRUE(log.contains(
      "ZyTriangleMeshUVGrid::Parameters::setAxes: chosen axes [u=1, v=1] are invalid and will be corrected.\n",
      Zy::kLogWarn));
  EXPECT_TRUE(log.contains("ZyTriangleMeshUVGrid::Parameters::setAxes: corrected axes to [u=1, v=2].\n", Zy::kLogWarn));
}

// Coarse and hierarchical searches alike: a box over the whole terrain reports each triangle once,
// a sphere above the cells none, a short segment none, a vertical segment the triangles under it.
TEST_F(ZyTriangleMeshUVGridTest, CallbacksReportEachTriangleOnce) {
  for (int depth : {0, 3}) {
    SCOPED_TRACE(depth);
    ZyTriangleMeshUVGrid terrain;
    ZyTest::fillGrid(terrain, 20, 20, 0.5, -5.0, -5.0, bump);
    ASSERT_TRUE(terrain.createTerrain(0, 1, 4, 4, depth, 3, 10, 0.0, nullptr));
    Query q(terrain);
    const double lo[3] = {-6, -6, -1}, hi[3] = {6, 6, 1};
    const std::vector<int64_t> all = q.box(lo, hi);
    EXPECT_EQ(all.size(), 800u);
    EXPECT_TRUE(unique(all));
    double wlo[3] = {-1, -1, -1}, whi[3] = {1, 1, 1};
    Zy::ZyArray<int> within;
    terrain.intersectWithAABB(wlo, whi, &within);
    EXPECT_EQ(within.size(), q.box(wlo, whi).size());
    EXPECT_GT(within.size(), 16u);
    EXPECT_TRUE(q.sphere(0.2, 0.3, 1.0, 0.5).empty());
    EXPECT_FALSE(q.sphere(0.2, 0.3, 0.0, 0.5).empty());
    EXPECT_TRUE(q.segment({0.2, 0.3, 0.0}, {0.2, 0.3, 1e-4}).empty());
    const std::vector<int64_t> under = q.segment({0.2, 0.3, 2.0}, {0.2, 0.3, -2.0});
    ASSERT_FALSE(under.empty());
    EXPECT_TRUE(unique(under));
    int t = -1;
    terrain.getElevation(0.2, 0.3, nullptr, &t, DBL_MAX);
    EXPECT_NE(std::find(under.begin(), under.end(), t), under.end());
    // By index: the ids at or beyond the count are skipped.
    const int64_t ids[3] = {5, 800, 7};
    EXPECT_EQ(q.list->byIndexGenerator(nullptr, 3, ids, q.list), 2);
    EXPECT_EQ(q.list->triangles[1].id, 7);
  }
}

// Boxes reaching far beyond the grid, or without end, find what a box just past the grid finds.
TEST_F(ZyTriangleMeshUVGridTest, BoxesFarBeyondTheGridFindTheTrianglesInside) {
  ZyTriangleMeshUVGrid terrain;
  ZyTest::fillGrid(terrain, 20, 20, 0.5, -5.0, -5.0, bump);
  ASSERT_TRUE(terrain.createTerrain(0, 1, 4, 4, 3, 3, 10, 0.0, nullptr));
  Query q(terrain);
  struct Case {
    double farLo, farHi;    // the box along x and y
    double nearLo, nearHi;  // one just past the grid on the same side
  };
  for (const Case c : {Case{-1e300, 1e300, -6.0, 6.0}, Case{-INFINITY, INFINITY, -6.0, 6.0},
                       Case{0.0, 1e12, 0.0, 6.0}, Case{-1e300, 0.0, -6.0, 0.0}}) {
    SCOPED_TRACE(testing::Message() << c.farLo << " .. " << c.farHi);
    const double flo[3] = {c.farLo, c.farLo, -1}, fhi[3] = {c.farHi, c.farHi, 1};
    const double nlo[3] = {c.nearLo, c.nearLo, -1}, nhi[3] = {c.nearHi, c.nearHi, 1};
    const std::vector<int64_t> expected = q.box(nlo, nhi);
    EXPECT_GT(expected.size(), 100u);
    EXPECT_EQ(q.box(flo, fhi), expected);
  }
  // Nowhere: nothing, and no cell index from a value that is not a number.
  const double nlo[3] = {NAN, NAN, -1}, nhi[3] = {NAN, NAN, 1};
  EXPECT_TRUE(q.box(nlo, nhi).empty());
}

// Every callback hands out records pointing into the mesh data, its id the triangle index; once
// the buffer is large enough, the same queries take no memory.
TEST_F(ZyTriangleMeshUVGridTest, CallbackRecordsPointIntoTheMeshAndWarmQueriesTakeNoMemory) {
  for (double margin : {0.0, 0.6}) {
    SCOPED_TRACE(margin);
    ZyTriangleMeshUVGrid terrain;
    ZyTest::fillGrid(terrain, 8, 8, 0.5, -2.0, -2.0, bump);
    ASSERT_TRUE(terrain.createTerrain(0, 1, 4, 4, 2, 3, 6, margin, nullptr));
    Query q(terrain);
    const auto& edges = terrain.getMeshData()->getHalfEdges();
    auto expectInMesh = [&](int n) -> int {
      EXPECT_GT(n, 0);
      for (int k = 0; k < n; ++k) {
        const QelcUserTriangle& r = q.list->triangles[k];
        const int t = static_cast<int>(r.id);
        if (t < 0 || t >= terrain.getTriangleCount()) {
          ADD_FAILURE() << "id " << t;
          continue;
        }
        double *a, *b, *d, *normal;
        terrain.getTriangleVertexAndNormalPointers(t, &a, &b, &d, &normal);
        EXPECT_EQ(reinterpret_cast<double*>(r.vertices[0]), a);
        EXPECT_EQ(reinterpret_cast<double*>(r.vertices[1]), b);
        EXPECT_EQ(reinterpret_cast<double*>(r.vertices[2]), d);
        EXPECT_EQ(r.normal, normal);
        for (int j = 0; j < 3; ++j) {
          EXPECT_EQ(r.edgeCosines[j], &edges[3 * t + j].cosine);
          EXPECT_EQ(r.edgeSines[j], &edges[3 * t + j].sine);
        }
      }
      return n;
    };
    const lsVec3 c = {0.2, 0.1, 0.0}, s = {0.3, 0.2, 1.0}, e = {0.3, 0.2, -1.0};
    const int64_t ids[2] = {3, 40};
    auto queries = [&] {
      lsVec3 lo = {-1, -1, -1}, hi = {1, 1, 1};
      int n = expectInMesh(q.list->aabbGenerator(nullptr, &lo, &hi, q.list));
      n += expectInMesh(q.list->generator(nullptr, &c, q.list, 0.4));
      n += expectInMesh(q.list->segmentGenerator(nullptr, &s, &e, q.list));
      n += expectInMesh(q.list->byIndexGenerator(nullptr, 2, ids, q.list));
      EXPECT_EQ(q.list->triangles[1].id, 40);
      return n;
    };
    const int cold = queries();
    ZyTest::CountingMemoryAPI memory;
    EXPECT_EQ(queries(), cold);
    EXPECT_TRUE(memory.requests.empty());
  }
}

// A buffer growth that fails reports nothing and says so once.
TEST_F(ZyTriangleMeshUVGridTest, AFailedBufferGrowthReportsNothing) {
  ZyTriangleMeshUVGrid terrain;
  ZyTest::fillGrid(terrain, 8, 8, 0.5, -2.0, -2.0, bump);
  ASSERT_TRUE(terrain.createTerrain(0, 1, 4, 4, 0, 3, 6, 0.0, nullptr));
  Query q(terrain);
  ZyTest::CountingMemoryAPI memory;
  memory.failAfter = 0;
  LogCapture log;
  lsVec3 lo = {-1, -1, -1}, hi = {1, 1, 1};
  EXPECT_EQ(q.list->aabbGenerator(nullptr, &lo, &hi, q.list), 0);
  EXPECT_EQ(q.list->count, 0u);
  EXPECT_EQ(log.size(), 1u);
}

// With a bin margin the sphere callback takes one cell, all of it, however full the buffer was.
TEST_F(ZyTriangleMeshUVGridTest, TheSingleCellSphereCallbackGrowsItsBuffer) {
  ZyTriangleMeshUVGrid terrain;
  ZyTest::fillGrid(terrain, 20, 20, 0.5, -5.0, -5.0);
  ASSERT_TRUE(terrain.createTerrain(0, 1, 2, 2, 0, 5, 20, 0.5, nullptr));
  Query q(terrain, 4);
  const int cell = terrain.getZyTriangleBin()->getCount(0);
  ASSERT_GT(cell, 200);
  EXPECT_EQ(q.sphere(-2.0, -2.0, 0.1, 0.2).size(), static_cast<size_t>(cell));
  EXPECT_EQ(q.list->currentCellId, 0);
  EXPECT_TRUE(q.sphere(-2.0, -2.0, 0.5, 0.2).empty());
}

// A floor at 0 under a roof at 1: the ceiling picks the surface below it.
TEST_F(ZyTriangleMeshUVGridTest, ElevationIsTheSurfaceBelowTheCeiling) {
  ZyTriangleMeshUVGrid terrain;
  ZyTest::fillGrid(terrain, 4, 4, 1.0, 0.0, 0.0);
  ZyTest::fillGrid(terrain, 4, 4, 1.0, 0.0, 0.0, [](double, double) { return 1.0; });
  ASSERT_TRUE(terrain.createTerrain(0, 1, 2, 2, 0, 5, 20, 0.0, nullptr));
  struct Case {
    double ceiling;
    double elevation;
  };
  for (const Case c : {Case{DBL_MAX, 1.0}, Case{0.5, 0.0}, Case{-0.5, -DBL_MAX}}) {
    SCOPED_TRACE(c.ceiling);
    double n[3] = {0, 0, 0};
    int t = -2;
    EXPECT_DOUBLE_EQ(terrain.getElevation(1.3, 2.6, n, &t, c.ceiling), c.elevation);
    if (c.elevation == -DBL_MAX) {
      EXPECT_EQ(t, -1);
      continue;
    }
    EXPECT_GE(t, c.elevation > 0.5 ? 32 : 0);
    EXPECT_DOUBLE_EQ(n[2], 1.0);
  }
  // Without triangle output; beyond the grid nothing.
  EXPECT_DOUBLE_EQ(terrain.getElevation(0.5, 2.0, nullptr, nullptr, 0.5), 0.0);
  EXPECT_EQ(terrain.getElevation(-0.5, 2.0, nullptr, nullptr, 0.5), -DBL_MAX);
  const double p[3] = {3.5, 0.5, 7.0};
  EXPECT_DOUBLE_EQ(terrain.getElevation(p, nullptr, nullptr, 7.0), 1.0);
}

// Tilted boxes over the bump: the terrain's answer is the brute-force overlap pass.
TEST_F(ZyTriangleMeshUVGridTest, TrianglesInAnOrientedBoxMatchABruteForcePass) {
  ZyTriangleMeshUVGrid terrain;
  ZyTest::fillGrid(terrain, 20, 20, 0.5, -5.0, -5.0, bump);
  ASSERT_TRUE(terrain.createTerrain(0, 1, 5, 5, 2, 3, 10, 0.0, nullptr));
  struct Case {
    double x, y, z, angle, dx, dy, dz;
  };
  const Case cases[] = {{0.3, -0.2, 0.0, 0.4, 1.5, 0.7, 0.3}, {3.0, 2.0, 0.2, 1.1, 2.5, 0.4, 0.2},
                        {-4.8, 4.8, 0.0, 0.0, 1.0, 1.0, 1.0}, {0.0, 0.0, 2.0, 0.3, 1.0, 1.0, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    Zy::ZyTransform frame;
    frame.setRotation(Zy::ZyTransform::Quaternion::fromAxisAngle(ZyMath::Vector3T<double>(0.3, 0.2, 1.0), c.angle));
    frame.setTranslation(c.x, c.y, c.z);
    const Zy::ZyOBB box(c.dx, c.dy, c.dz, frame);
    Zy::ZyArray<unsigned long> got;
    terrain.getTriangles(box, got);
    std::vector<unsigned long> expected;
    const lsVec3 h = {c.dx / 2, c.dy / 2, c.dz / 2};
    for (int t = 0; t < terrain.getTriangleCount(); ++t) {
      double corner[3][3], n[3];
      terrain.getTriangle(t, corner[0], corner[1], corner[2], n);
      lsVec3 local[3];
      for (int k = 0; k < 3; ++k) {
        const ZyMath::Vector3T<double> d(corner[k][0] - c.x, corner[k][1] - c.y, corner[k][2] - c.z);
        double l[3];
        for (int a = 0; a < 3; ++a) l[a] = d[0] * frame(a, 0) + d[1] * frame(a, 1) + d[2] * frame(a, 2);
        local[k] = {l[0], l[1], l[2]};
      }
      CxTriangleNE tri;
      QelcTriangleNEInit(&tri, &local[0], &local[1], &local[2]);
      QelcTriangleNEBuild(&tri);
      if (OverlapOBBTri(h, tri)) expected.push_back(static_cast<unsigned long>(t));
    }
    std::vector<unsigned long> sorted(got.begin(), got.end());
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, expected);
  }
}

namespace {

struct CountedBin : ZyTriangleBin {
  explicit CountedBin(ZyTriangleMeshUVGrid* grid, int* deaths) : ZyTriangleBin(grid), deaths(deaths) {}
  ~CountedBin() override { ++*deaths; }
  int* deaths;
};

}  // namespace

TEST_F(ZyTriangleMeshUVGridTest, SetZyTriangleBinOwnsTheNewBin) {
  int deaths = 0;
  {
    ZyTriangleMeshUVGrid terrain;
    ZyTest::fillGrid(terrain, 2, 2, 1.0, 0.0, 0.0);
    auto* first = new CountedBin(&terrain, &deaths);
    terrain.setZyTriangleBin(first);
    EXPECT_EQ(terrain.getZyTriangleBin(), first);
    EXPECT_EQ(terrain.getTriangleList()->userData, first);
    terrain.setZyTriangleBin(new CountedBin(&terrain, &deaths));
    EXPECT_EQ(deaths, 1);
    {
      LogCapture log;
      terrain.setZyTriangleBin(nullptr);
      EXPECT_EQ(log.size(), 1u);
    }
    EXPECT_NE(terrain.getZyTriangleBin(), nullptr);
    // A bin without a terrain of its own is harmless to deform.
    terrain.setZyTriangleBin(new ZyTriangleBin());
    terrain.deform();
    EXPECT_EQ(deaths, 2);
    terrain.setZyTriangleBin(new CountedBin(&terrain, &deaths));
    ASSERT_TRUE(terrain.createTerrain(0, 1, 2, 2, 0, 5, 20, 0.0, nullptr));
    EXPECT_EQ(terrain.getTriangleCount(), 8);
  }
  EXPECT_EQ(deaths, 3);
}

// On the bump the smoothed normal differs from the face normal; a hard-edge cosine above 1 makes
// every edge hard and gives the face normal anywhere, one below -1 gives a corner its own normal.
TEST_F(ZyTriangleMeshUVGridTest, SurfaceNormalsBlendCornerNormalsUnlessEdgesAreHard) {
  ZyTriangleMeshUVGrid terrain;
  ZyTest::fillGrid(terrain, 20, 20, 0.5, -5.0, -5.0, bump);
  ASSERT_TRUE(terrain.createTerrain(0, 1, 4, 4, 0, 5, 20, 0.0, nullptr));
  terrain.computeVerticesNormal(0.0);
  const int t = 2 * (20 * 9 + 7);
  double a[3], b[3], c[3], face[3];
  terrain.getTriangle(t, a, b, c, face);
  double centre[3], n[3];
  for (int k = 0; k < 3; ++k) centre[k] = (a[k] + b[k] + c[k]) / 3.0;
  ASSERT_TRUE(terrain.getSurfaceNormal(t, centre, n, 1.1));
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(n[k], face[k], 1e-12);
  double corners[3][3];
  ASSERT_TRUE(terrain.getVerticesNormal(t, corners[0], corners[1], corners[2]));
  ASSERT_TRUE(terrain.getSurfaceNormal(t, {a[0], a[1], a[2]}, n, -1.1));
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(n[k], corners[0][k], 1e-9);
}

// A square of two triangles over caller-owned vertices: the records point into that array, so an
// edit through the terrain is seen there; tags start as the input numbers.
TEST_F(ZyTriangleMeshUVGridTest, ExternalVerticesAreUsedInPlace) {
  double vertices[4][3] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
  double* corners[6] = {vertices[0], vertices[1], vertices[2], vertices[0], vertices[2], vertices[3]};
  ZyTriangleMeshUVGrid terrain;
  {
    LogCapture log;
    EXPECT_FALSE(terrain.setExternalVertices(nullptr, corners, 4, 2));
    EXPECT_EQ(log.size(), 1u);
  }
  ASSERT_TRUE(terrain.setExternalVertices(vertices, corners, 4, 2));
  ASSERT_TRUE(terrain.createTerrain(0, 1, 2, 2, 0, 5, 20, 0.0, nullptr));
  EXPECT_EQ(terrain.getTriangleCount(), 2);
  EXPECT_EQ(terrain.getTriangleTag(1), 1u);
  EXPECT_TRUE(terrain.setTriangleTag(1, 7));
  EXPECT_EQ(terrain.getTriangleTag(1), 7u);
  Query q(terrain);
  const double lo[3] = {1.5, 1.5, -0.1}, hi[3] = {1.6, 1.6, 0.1};
  EXPECT_EQ(q.box(lo, hi).size(), 2u);
  terrain.setTriangleHeightAndNormal(0, 0.0, 0.0, 0.4, nullptr);
  terrain.deform();
  EXPECT_DOUBLE_EQ(vertices[2][2], 0.4);
  double *a, *b, *c, *n;
  terrain.getTriangleVertexAndNormalPointers(1, &a, &b, &c, &n);
  EXPECT_EQ(b, vertices[2]);
  EXPECT_DOUBLE_EQ(terrain.getElevation(1.9, 1.9, nullptr, nullptr, DBL_MAX), 0.38);
}

// The mass properties are the mesh's: a closed unit cube of triangles has volume 1 about its
// centre; an unbuilt terrain has none.
TEST_F(ZyTriangleMeshUVGridTest, MassPropertiesComeFromTheMesh) {
  ZyTriangleMeshUVGrid unbuilt;
  EXPECT_DOUBLE_EQ(unbuilt.getVolume(), 0.0);

  ZyTriangleMeshUVGrid cube;
  using V = Zy::ZyTriangleMeshData::Vec3;
  const V p[8] = {V(0, 0, 0), V(1, 0, 0), V(1, 1, 0), V(0, 1, 0), V(0, 0, 1), V(1, 0, 1), V(1, 1, 1), V(0, 1, 1)};
  const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                            {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
  for (const auto& f : faces) cube.getMeshData()->addTriangle(p[f[0]], p[f[1]], p[f[2]], 0.0);
  ASSERT_TRUE(cube.createTerrain(0, 1, 2, 2, 0, 5, 20, 0.0, nullptr));
  EXPECT_NEAR(cube.getVolume(), 1.0, 1e-12);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(cube.getCOM()[k], 0.5, 1e-12);
}
