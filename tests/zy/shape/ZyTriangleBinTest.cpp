// Triangle bins under a terrain: border triangles in both cells and reported once, the
// subdivision threshold and the child grid's axes and counts, the height refresh after an edit
// (in the root and in children), 16-bit stamps wrapping without losing triangles, and thread
// slots grown with the frame's pool.
#include <Zy/ZyFrame>
#include <Zy/ZyTriListMemProvider>
#include <Zy/ZyTriangleBin>
#include <Zy/ZyTriangleMeshData>
#include <Zy/ZyTriangleMeshUVGrid>
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <set>
#include <thread>
#include <vector>

#include "QelcTriangleList.h"
#include "support/LogCapture.h"
#include "support/UVGridMesh.h"

namespace {

using Zy::ZyTriangleBin;
using Zy::ZyTriangleMeshUVGrid;
using ZyTest::LogCapture;

// A scratch list on a slot, filled through the terrain's own callbacks.
struct Query {
  explicit Query(const ZyTriangleMeshUVGrid& terrain, int slot = 0)
      : list(Zy::ZyTriListMemProvider::createTriList(0)) {
    QelcTriangleListShallowCopy(list, terrain.getTriangleList());
    list->threadIndex = slot;
  }
  ~Query() { Zy::ZyTriListMemProvider::destroyTriList(list); }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  std::vector<int64_t> box(double x0, double y0, double z0, double x1, double y1, double z1) {
    lsVec3 lo = {x0, y0, z0}, hi = {x1, y1, z1};
    const int n = list->aabbGenerator(nullptr, &lo, &hi, list);
    std::vector<int64_t> ids;
    for (int k = 0; k < n; ++k) ids.push_back(list->triangles[k].id);
    return ids;
  }

  QelcTriangleList* list;
};

bool unique(std::vector<int64_t> ids) {
  std::sort(ids.begin(), ids.end());
  return std::adjacent_find(ids.begin(), ids.end()) == ids.end();
}

class ZyTriangleBinTest : public ::testing::Test {
 protected:
  void TearDown() override { Zy::ZyFrame::release(); }
};

}  // namespace

// 2 × 2 cells of 1 m binned in 2 × 2 bins: the triangles along x = 1 and y = 1 lie in the cells
// on both sides, yet a box over everything lists each of the 8 once.
TEST_F(ZyTriangleBinTest, BorderTrianglesAreInBothCellsAndReportedOnce) {
  ZyTriangleMeshUVGrid terrain;
  ZyTest::fillGrid(terrain, 2, 2, 1.0, 0.0, 0.0);
  ASSERT_TRUE(terrain.createTerrain(0, 1, 2, 2, 0, 5, 20, 0.0, nullptr));
  const ZyTriangleBin& bin = *terrain.getZyTriangleBin();
  // Triangle 1 of cell (0, 0) has its edge (1, 0)-(1, 1) on the border with cell (1, 0).
  const int* right = bin.getList(1);
  EXPECT_NE(std::find(right, right + bin.getCount(1), 1), right + bin.getCount(1));
  int entries = 0;
  for (int c = 0; c < 4; ++c) entries += bin.getCount(c);
  EXPECT_GT(entries, 8);

  Query q(terrain);
  const std::vector<int64_t> all = q.box(-1.0, -1.0, -1.0, 3.0, 3.0, 1.0);
  EXPECT_EQ(all.size(), 8u);
  EXPECT_TRUE(unique(all));
  // Taken out of every cell, it is never reported again; the mesh keeps it.
  terrain.removeTriangleFromGrid(1);
  const std::vector<int64_t> rest = q.box(-1.0, -1.0, -1.0, 3.0, 3.0, 1.0);
  EXPECT_EQ(rest.size(), 7u);
  EXPECT_EQ(std::find(rest.begin(), rest.end(), 1), rest.end());
  EXPECT_EQ(terrain.getTriangleCount(), 8);
}

// One root cell over 4 × 2 m of 64 triangles: a limit of 64 keeps it whole, 63 subdivides it.
// The flat cell (su 4 > sv 2) gets N = 5 cells along u and (int)(2·5/4) = 2 along v, up unchanged.
TEST_F(ZyTriangleBinTest, TheCellOverTheLimitIsSubdividedAlongItsProportions) {
  struct Case {
    int limit;
    bool subdivided;
  };
  for (const Case c : {Case{64, false}, Case{63, true}}) {
    SCOPED_TRACE(c.limit);
    ZyTriangleMeshUVGrid terrain;
    ZyTest::fillGrid(terrain, 8, 4, 0.5, 0.0, 0.0);
    ASSERT_TRUE(terrain.createTerrain(0, 1, 1, 1, 2, 5, c.limit, 0.0, nullptr));
    const ZyTriangleBin& bin = *terrain.getZyTriangleBin();
    ASSERT_EQ(bin.getCount(0), 64);
    const Zy::ZySubTriBin* child = bin.getChild(0);
    ASSERT_EQ(child != nullptr, c.subdivided);
    if (!child) continue;
    EXPECT_EQ(child->getUAxis(), 0);
    EXPECT_EQ(child->getVAxis(), 1);
    EXPECT_EQ(child->getUpAxis(), 2);
    EXPECT_EQ(child->getNU(), 5);
    EXPECT_EQ(child->getNV(), 2);
    EXPECT_EQ(child->getDepth(), 1);
    // The leaf cells are the child's ten, covering the 64 triangles with border copies.
    Zy::ZyArray<Zy::ZyTriangleMeshUVGridCellInfo> leaves;
    terrain.getCellInfo(leaves);
    ASSERT_EQ(leaves.size(), 10u);
    EXPECT_EQ(leaves[0].level, 1);
    EXPECT_DOUBLE_EQ(leaves[0].min[0], 0.0);
    EXPECT_DOUBLE_EQ(leaves[0].max[0], 0.8);
    EXPECT_DOUBLE_EQ(leaves[9].max[1], 2.0);
    int total = 0;
    for (const auto& leaf : leaves) total += static_cast<int>(leaf.triangleCount);
    EXPECT_GT(total, 64);
    // Through the child a small box still finds only what is near it, each once.
    Query q(terrain);
    const std::vector<int64_t> near = q.box(0.1, 0.1, -1.0, 0.2, 0.2, 1.0);
    EXPECT_FALSE(near.empty());
    EXPECT_LT(near.size(), 8u);
    EXPECT_TRUE(unique(near));
  }
}

// A corner raised from 0 to 1: before deform a box at height 0.5 finds nothing there (the cells'
// maximum is 0); after it the box finds the triangle, in a subdivided cell as in a plain one.
TEST_F(ZyTriangleBinTest, ARaisedCornerIsFoundAfterDeform) {
  for (int depth : {0, 2}) {
    SCOPED_TRACE(depth);
    ZyTriangleMeshUVGrid terrain;
    ZyTest::fillGrid(terrain, 8, 8, 0.5, 0.0, 0.0);
    ASSERT_TRUE(terrain.createTerrain(0, 1, 2, 2, depth, 4, 8, 0.0, nullptr));
    ASSERT_EQ(terrain.getZyTriangleBin()->getChild(0) != nullptr, depth > 0);
    // Triangle 0 of cell (2, 2): corners (1, 1), (1.5, 1), (1, 1.5); raise the first.
    const int t = 2 * (2 * 8 + 2);
    double *a, *b, *c;
    terrain.getTriangleVertexPointers(t, &a, &b, &c);
    ASSERT_DOUBLE_EQ(a[0], 1.0);
    ASSERT_DOUBLE_EQ(a[1], 1.0);
    Query q(terrain);
    EXPECT_TRUE(q.box(0.95, 0.95, 0.5, 1.05, 1.05, 0.6).empty());
    terrain.setTriangleHeightAndNormal(t, 1.0, b[2], c[2], nullptr);
    terrain.deform();
    const std::vector<int64_t> found = q.box(0.95, 0.95, 0.5, 1.05, 1.05, 0.6);
    EXPECT_NE(std::find(found.begin(), found.end(), t), found.end());
    EXPECT_TRUE(unique(found));
    // The list's box follows the new maximum along up.
    EXPECT_DOUBLE_EQ(terrain.getTriangleList()->boxMax[2], 1.0);
  }
}

// Every triangle lowered by 1, below its cells' old range: the cells still follow.
TEST_F(ZyTriangleBinTest, ACellSunkBelowItsOldRangeIsRefreshed) {
  ZyTriangleMeshUVGrid terrain;
  ZyTest::fillGrid(terrain, 4, 4, 0.5, 0.0, 0.0);
  ASSERT_TRUE(terrain.createTerrain(0, 1, 2, 2, 1, 2, 4, 0.0, nullptr));
  for (int t = 0; t < terrain.getTriangleCount(); ++t) terrain.setTriangleHeightAndNormal(t, -1.0, -1.0, -1.0, nullptr);
  terrain.deform();
  Query q(terrain);
  EXPECT_EQ(q.box(-1.0, -1.0, -1.1, 3.0, 3.0, -0.9).size(), 32u);
  EXPECT_TRUE(q.box(-1.0, -1.0, -0.5, 3.0, 3.0, 0.5).empty());
  EXPECT_DOUBLE_EQ(terrain.getTriangleList()->boxMin[2], -1.0);
  EXPECT_DOUBLE_EQ(terrain.getTriangleList()->boxMax[2], -1.0);
}

// Recursively: every cell's height range covers the up extent of every triangle it lists (in a
// child, the part within the child's bounds).
void expectRangesCover(const ZyTriangleBin& bin, const Zy::ZyTriangleMeshUVGrid& terrain) {
  const int up = bin.getUpAxis();
  const bool root = bin.getDepth() == 0;
  for (int cell = 0; cell < bin.getNU() * bin.getNV(); ++cell) {
    for (int k = 0; k < bin.getCount(cell); ++k) {
      double* c[3];
      terrain.getTriangleVertexPointers(bin.getList(cell)[k], &c[0], &c[1], &c[2]);
      for (const double* p : c) {
        const double lo = root ? p[up] : std::max(p[up], bin.getBBMin()[up]);
        const double hi = root ? p[up] : std::min(p[up], bin.getBBMax()[up]);
        EXPECT_LE(bin.getCellMin(cell), lo) << "depth " << bin.getDepth() << " cell " << cell;
        EXPECT_GE(bin.getCellMax(cell), hi) << "depth " << bin.getDepth() << " cell " << cell;
      }
    }
    if (const Zy::ZySubTriBin* child = bin.getChild(cell)) expectRangesCover(*child, terrain);
  }
}

// One vertex raised through a single triangle: the triangles around it move too, and so must
// the range of every cell listing one of them, even a cell that only holds it through its
// border, its margin or a far corner.
TEST_F(ZyTriangleBinTest, EveryCellListingAMovedVertexFollowsIt) {
  struct Case {
    int cells;
    int depth;
    double margin;
  };
  for (const Case c : {Case{4, 0, 0.0}, Case{4, 0, 0.6}, Case{8, 0, 0.0}, Case{2, 2, 0.0}, Case{3, 2, 0.3}}) {
    SCOPED_TRACE(testing::Message() << c.cells << " cells, depth " << c.depth << ", margin " << c.margin);
    ZyTriangleMeshUVGrid terrain;
    ZyTest::fillGrid(terrain, 4, 4, 1.0, 0.0, 0.0);
    ASSERT_TRUE(terrain.createTerrain(0, 1, c.cells, c.cells, c.depth, 3, 6, c.margin, nullptr));
    // Triangle 0 of square (2, 2) starts at the vertex (2, 2).
    const int t = 2 * (2 * 4 + 2);
    double *a, *b, *d;
    terrain.getTriangleVertexPointers(t, &a, &b, &d);
    ASSERT_DOUBLE_EQ(a[0], 2.0);
    ASSERT_DOUBLE_EQ(a[1], 2.0);
    terrain.setTriangleHeightAndNormal(t, 1.0, 0.0, 0.0, nullptr);
    terrain.deform();
    expectRangesCover(*terrain.getZyTriangleBin(), terrain);
    // Square (1, 1)'s second triangle has the vertex at its right angle: 0.8 high at (1.9, 1.9).
    Query q(terrain);
    const std::vector<int64_t> found = q.box(1.85, 1.85, 0.6, 1.95, 1.95, 0.9);
    EXPECT_NE(std::find(found.begin(), found.end(), 2 * (1 * 4 + 1) + 1), found.end());
  }
}

// A slope of 3 over a 2 m cell: the cell is taller than wide, so its child bins along up. A
// corner lowered or raised across the slope is still found where it went.
TEST_F(ZyTriangleBinTest, AChildBinningAlongUpFollowsMovedTriangles) {
  ZyTriangleMeshUVGrid terrain;
  ZyTest::fillGrid(terrain, 4, 4, 0.5, 0.0, 0.0, [](double x, double) { return 3.0 * x; });
  ASSERT_TRUE(terrain.createTerrain(0, 1, 1, 1, 2, 3, 6, 0.0, nullptr));
  ASSERT_NE(terrain.getZyTriangleBin()->getChild(0), nullptr);
  ASSERT_EQ(terrain.getZyTriangleBin()->getChild(0)->getUAxis(), 2);
  struct Case {
    int square;     // triangle 0 of this square (i, j = 1) moves its first corner
    double height;  // to this height
  };
  for (const Case c : {Case{0, 5.0}, Case{3, 0.2}}) {
    SCOPED_TRACE(c.square);
    const int t = 2 * (1 * 4 + c.square);
    double *a, *b, *d;
    terrain.getTriangleVertexPointers(t, &a, &b, &d);
    const double x = a[0] + 0.05, y = a[1] + 0.05;
    terrain.setTriangleHeightAndNormal(t, c.height, b[2], d[2], nullptr);
    terrain.deform();
    expectRangesCover(*terrain.getZyTriangleBin(), terrain);
    // Elevation reads the root cell's whole list; the box goes through the child.
    int under = -1;
    const double z = terrain.getElevation(x, y, nullptr, &under, DBL_MAX);
    ASSERT_EQ(under, t);
    Query q(terrain);
    const std::vector<int64_t> found = q.box(x - 0.02, y - 0.02, z - 0.1, x + 0.02, y + 0.02, z + 0.1);
    EXPECT_NE(std::find(found.begin(), found.end(), t), found.end());
    EXPECT_TRUE(unique(found));
  }
}

// More queries than a 16-bit stamp counts: every one still reports all triangles.
TEST_F(ZyTriangleBinTest, StampsWrapWithoutSkippingTriangles) {
  ZyTriangleMeshUVGrid terrain;
  ZyTest::fillGrid(terrain, 2, 2, 1.0, 0.0, 0.0);
  ASSERT_TRUE(terrain.createTerrain(0, 1, 2, 2, 0, 5, 20, 0.0, nullptr));
  Query q(terrain);
  int short_ = 0;
  for (int k = 0; k < 70000; ++k)
    if (q.box(-1.0, -1.0, -1.0, 3.0, 3.0, 1.0).size() != 8u) ++short_;
  EXPECT_EQ(short_, 0);
}

// A slot beyond the bins' slots gets nothing and a debug line; once the frame's pool has grown,
// deform() gives the bins room for it.
TEST_F(ZyTriangleBinTest, ThreadSlotsGrowWithTheFrame) {
  Zy::ZyFrame::instance()->setMaxThreadCount(2);
  ZyTriangleMeshUVGrid terrain;
  ZyTest::fillGrid(terrain, 2, 2, 1.0, 0.0, 0.0);
  ASSERT_TRUE(terrain.createTerrain(0, 1, 2, 2, 1, 2, 1, 0.0, nullptr));
  ASSERT_EQ(terrain.getZyTriangleBin()->getThreadCount(), 2);
  {
    Query q(terrain, 3);
    LogCapture log;
    EXPECT_TRUE(q.box(-1.0, -1.0, -1.0, 3.0, 3.0, 1.0).empty());
    EXPECT_EQ(log.size(), 1u);
  }
  Zy::ZyFrame::instance()->setMaxThreadCount(4);
  terrain.deform();
  EXPECT_EQ(terrain.getZyTriangleBin()->getThreadCount(), 4);
  for (int slot : {0, 3}) {
    Query q(terrain, slot);
    EXPECT_EQ(q.box(-1.0, -1.0, -1.0, 3.0, 3.0, 1.0).size(), 8u);
  }
}

TEST_F(ZyTriangleBinTest, CellCountsOutsideTheGridAreRefused) {
  ZyTriangleMeshUVGrid terrain;
  ZyTest::fillGrid(terrain, 2, 2, 1.0, 0.0, 0.0);
  ASSERT_TRUE(terrain.createTerrain(0, 1, 2, 2, 0, 5, 20, 0.0, nullptr));
  LogCapture log;
  EXPECT_EQ(terrain.getCellTriangleCount(2, 0), 0);
  EXPECT_TRUE(log.contains("ZyTriangleBin::getCellTriangleCount: invalid uCell index. \n", Zy::kLogDebug));
  EXPECT_EQ(terrain.getCellTriangleCount(0, -1), 0);
  EXPECT_TRUE(log.contains("ZyTriangleBin::getCellTriangleCount: invalid vCell index. \n", Zy::kLogDebug));
  EXPECT_GT(terrain.getCellTriangleCount(1, 1), 0);
}

// Four threads on slots 0 to 3 at once, each with its own stamps and marks: every query of every
// thread finds the whole terrain.
TEST_F(ZyTriangleBinTest, SlotsQueryConcurrently) {
  Zy::ZyFrame::instance()->setMaxThreadCount(4);
  ZyTriangleMeshUVGrid terrain;
  ZyTest::fillGrid(terrain, 8, 8, 0.5, 0.0, 0.0);
  ASSERT_TRUE(terrain.createTerrain(0, 1, 4, 4, 2, 3, 6, 0.0, nullptr));
  int wrong[4] = {0, 0, 0, 0};
  std::vector<std::thread> threads;
  for (int slot = 0; slot < 4; ++slot)
    threads.emplace_back([&terrain, &wrong, slot] {
      Query q(terrain, slot);
      for (int k = 0; k < 2000; ++k)
        if (q.box(-1.0, -1.0, -1.0, 5.0, 5.0, 1.0).size() != 128u) ++wrong[slot];
    });
  for (std::thread& t : threads) t.join();
  for (int slot = 0; slot < 4; ++slot) EXPECT_EQ(wrong[slot], 0) << slot;
}
