// The level set's per-thread triangle caches: counted triangulations under repeated queries,
// deformations and flushes, recycled records, edge angles, thread slots and four threads at once.
#include <Zy/ZyBox>
#include <Zy/ZyFrame>
#include <Zy/ZyLevelSetSDF>
#include <Zy/ZySmartPtr>
#include <Zy/ZySphere>
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "QelMemoryAPI.h"
#include "QelcTriangleList.h"
#include "support/CountingNew.h"
#include "support/LogCapture.h"

namespace {

using Zy::ZyHashGrid3D;
using Zy::ZyLevelSet;
using Zy::ZyLevelSetSDF;
using Zy::ZySmartPtr;
using Zy::ZyTransform;
using Vec3 = ZyLevelSet::Vec3;
using MicroCell = ZyHashGrid3D::MicroCell;

constexpr uint32_t kN[3] = {8, 8, 8};
constexpr double kH = 0.25;

// A buffer list on the level set's list, as a narrow-phase unit holds one.
class QueryList {
 public:
  QueryList(const ZyLevelSet& ls, int thread) : mList(QelcTriangleListCreate(nullptr, 0.0, 0.0, 0.0)) {
    QelcTriangleListShallowCopy(mList, ls.getTriangleList());
    mList->threadIndex = thread;
  }
  ~QueryList() {
    QelMemoryAPI_destroy(mList->triangles);
    QelcTriangleListDestroy(mList);
  }
  QueryList(const QueryList&) = delete;
  QueryList& operator=(const QueryList&) = delete;

  int query(const Vec3& lo, const Vec3& hi) {
    lsVec3 a{lo[0], lo[1], lo[2]}, b{hi[0], hi[1], hi[2]};
    return ZyLevelSet::triangleListAABBGenerator(nullptr, &a, &b, mList);
  }
  const QelcUserTriangle& operator[](size_t k) const { return mList->triangles[k]; }

 private:
  QelcTriangleList* mList;
};

class LevelSetCache : public ::testing::Test {
 protected:
  void SetUp() override {
    Zy::ZyFrame::instance()->setMaxThreadCount(4);
    levelSet = ZyLevelSetSDF::createFromGeometry(sphere.get(), ZyTransform(), 1.0f, kN, kH, 16, Vec3(0, 0, 0));
    ASSERT_NE(levelSet.get(), nullptr);
    ASSERT_EQ(levelSet->getTriangleCacheCount(), 4u);
  }
  void TearDown() override {
    levelSet = nullptr;
    Zy::ZyFrame::release();
  }
  uint64_t made(size_t thread = 0) const { return levelSet->getTriangleCache(thread)->getTriangulationsMade(); }
  // Writes v at the vertex at p (every copy) and reports it.
  void deform(const Vec3& p, float v) {
    const double q = 0.1 * kH;
    const MicroCell* cell = levelSet->getGrid()->getMicroCell(p + Vec3(q, q, q));
    const size_t id = static_cast<const ZyLevelSet::CSGGeometry*>(levelSet->getCSGTree())->getDataId();
    ASSERT_TRUE(ZyHashGrid3D::VertexDataAccessor(cell, id).write(0, sizeof v, &v));
    levelSet->notifyDeformation(cell, MicroCell::kVertex000);
  }

  ZySmartPtr<Zy::ZyGeometry> sphere{new Zy::ZySphere(1.0)};
  ZySmartPtr<ZyLevelSetSDF> levelSet;
  const Vec3 lo{0.6, -0.3, -0.3}, hi{1.2, 0.3, 0.3};
};

TEST_F(LevelSetCache, CellsAreTriangulatedOnceUntilTheirCornersChange) {
  QueryList list(*levelSet, 0);
  const int count = list.query(lo, hi);
  ASSERT_GT(count, 0);
  const uint64_t first = made();
  ASSERT_GT(first, 0u);
  EXPECT_EQ(list.query(lo, hi), count);
  EXPECT_EQ(made(), first) << "nothing changed: every cell from the cache";

  // The vertex at (1, 0, 0) lies on the face between two blocks: its eight cells, and only
  // they, are made again.
  deform(Vec3(1, 0, 0), -0.2f);
  levelSet->update();
  list.query(lo, hi);
  EXPECT_EQ(made(), first + 8);
  list.query(lo, hi);
  EXPECT_EQ(made(), first + 8);

  levelSet->flushCache();
  list.query(lo, hi);
  EXPECT_EQ(made(), 2 * first + 8) << "after a flush every cell again";
}

TEST_F(LevelSetCache, AVanishedSurfaceFreesItsRecordForTheNextCell) {
  levelSet->setComputeMateAngles(false);
  QueryList list(*levelSet, 0);
  // One cell: the one with corner 0 at (0.75, 0, 0), shrunk so the widened box stays inside it.
  const Vec3 a(0.75, 0.0, 0.0);
  const Vec3 in(0.1, 0.1, 0.1), out(kH - 0.1, kH - 0.1, kH - 0.1);
  ASSERT_GT(list.query(a + in, a + out), 0);
  const ZyLevelSet::TriangleCache* cache = levelSet->getTriangleCache(0);
  const size_t records = cache->getTriangulationCount();
  const size_t free = cache->getFreeCount();
  for (int k = 0; k < 8; ++k) deform(a + Vec3(k & 1 ? kH : 0, k & 2 ? kH : 0, k & 4 ? kH : 0), 0.5f);
  levelSet->update();
  EXPECT_EQ(list.query(a + in, a + out), 0);
  EXPECT_EQ(cache->getFreeCount(), free + 1);
  // A cell never queried before, on the surface at -x: it takes the freed record.
  const Vec3 b(-1.0, 0.0, 0.0);
  ASSERT_GT(list.query(b + in, b + out), 0);
  EXPECT_EQ(cache->getTriangulationCount(), records);
  EXPECT_EQ(cache->getFreeCount(), free);
}

// Once the records and the output buffer exist, queries (also over re-triangulated cells) take
// nothing from the heap.
TEST_F(LevelSetCache, WarmQueriesAllocateNothing) {
  QueryList list(*levelSet, 0);
  const Vec3 wide_lo(-1.2, -1.2, -0.3), wide_hi(1.2, 1.2, 0.3);
  const int count = list.query(wide_lo, wide_hi);
  ASSERT_GT(count, 0);
  deform(Vec3(1, 0, 0), -0.2f);
  levelSet->update();
  list.query(wide_lo, wide_hi);
  gNews = 0;
  gCounting = true;
  const int again = list.query(wide_lo, wide_hi);
  deform(Vec3(1, 0, 0), -0.1f);
  levelSet->update();
  const int changed = list.query(wide_lo, wide_hi);
  gCounting = false;
  EXPECT_EQ(again, count);
  EXPECT_GT(changed, 0);
  EXPECT_EQ(gNews.load(), 0);
}

// Boxes that are not finite, inverted or far larger than the grid: no triangles or the ones
// inside, never a crash.
TEST_F(LevelSetCache, BadBoxesYieldNothingOrWhatTheyCover) {
  QueryList list(*levelSet, 0);
  const double nan = std::nan("");
  struct Case {
    const char* name;
    Vec3 lo, hi;
    bool some;
  } cases[] = {
      {"not a number", Vec3(nan, 0, 0), Vec3(1, 1, 1), false},
      {"infinite", Vec3(-INFINITY, 0, 0), Vec3(1, 1, 1), false},
      {"inverted", Vec3(1.2, 0.3, 0.3), Vec3(0.6, -0.3, -0.3), false},
      {"past 32-bit cells", Vec3(-1e12, -1e12, -1e12), Vec3(1e12, 1e12, 1e12), false},
      {"far larger than the grid", Vec3(-1e6, -1e6, -1e6), Vec3(1e6, 1e6, 1e6), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZyTest::LogCapture log(Zy::kLogDebug);
    const int n = list.query(c.lo, c.hi);
    EXPECT_EQ(n > 0, c.some);
  }
  ZyTest::LogCapture log;
  QelcTriangleList* none = nullptr;
  lsVec3 centre{1, 0, 0};
  EXPECT_EQ(ZyLevelSet::triangleListSphereGenerator(nullptr, &centre, none, 0.1), 0);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log.entries()[0].text.find("triangleListAABBGenerator: output trianglelist cannot be 0."), std::string::npos);
}

// A record freed after the save must not stay with the cell the restore hands it back to while
// it goes to the next cell as well.
TEST_F(LevelSetCache, AfterARestoreNoTwoCellsShareARecord) {
  levelSet->setComputeMateAngles(false);
  const double q = 0.1;
  const MicroCell* a = levelSet->getGrid()->getMicroCell(Vec3(0.75 + q, q, q));
  const MicroCell* c = levelSet->getGrid()->getMicroCell(Vec3(-1.0 + q, q, q));
  ASSERT_NE(levelSet->triangulateIntoCache(a, 0, false), nullptr);
  levelSet->saveState();
  for (int k = 0; k < 8; ++k) deform(Vec3(0.75 + (k & 1 ? kH : 0), k & 2 ? kH : 0, k & 4 ? kH : 0), 0.5f);
  levelSet->update();
  ASSERT_EQ(levelSet->triangulateIntoCache(a, 0, false), nullptr) << "surface gone, record freed";
  levelSet->restoreState();
  const ZyLevelSet::MicroCellTriangulation* ta = levelSet->triangulateIntoCache(a, 0, false);
  ASSERT_NE(ta, nullptr);
  const ZyLevelSet::MicroCellTriangulation* tc = levelSet->triangulateIntoCache(c, 0, false);
  ASSERT_NE(tc, nullptr);
  EXPECT_NE(ta, tc);
  EXPECT_EQ(levelSet->triangulateIntoCache(a, 0, false), ta);
  EXPECT_GT(ta->vertices[ta->triangles[0][0]][0], 0.7) << "still the triangles of the cell at +x";
}

TEST_F(LevelSetCache, WithoutMateAnglesEveryAngleStaysUnknown) {
  levelSet->setComputeMateAngles(false);
  QueryList list(*levelSet, 0);
  const int count = list.query(lo, hi);
  ASSERT_GT(count, 0);
  for (int t = 0; t < count; ++t)
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(*list[t].edgeCosines[k], -2.0f);
      EXPECT_EQ(*list[t].edgeSines[k], -2.0f);
    }
}

TEST_F(LevelSetCache, RecordsPointIntoTheCacheWithIdMinusOne) {
  QueryList list(*levelSet, 0);
  const int count = list.query(lo, hi);
  ASSERT_GT(count, 0);
  for (int t = 0; t < count; ++t) {
    EXPECT_EQ(list[t].id, -1);
    const lsVec3& v = *list[t].vertices[0];
    EXPECT_NEAR(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), 1.0, 0.05) << "on the sphere";
    // Outward normal.
    EXPECT_GT(list[t].normal[0] * v.x + list[t].normal[1] * v.y + list[t].normal[2] * v.z, 0.9);
  }
}

TEST_F(LevelSetCache, ThreadSlots) {
  {
    QueryList negative(*levelSet, -1);
    negative.query(lo, hi);
    EXPECT_GT(made(0), 0u);
  }
  const uint64_t zero = made(0);
  {
    QueryList second(*levelSet, 2);
    EXPECT_GT(second.query(lo, hi), 0);
    EXPECT_EQ(made(0), zero);
    EXPECT_GT(made(2), 0u);
  }
  EXPECT_EQ(made(1), 0u);
  // A slot beyond the caches uses cache 0, and says so.
  levelSet->flushCache();
  ZyTest::LogCapture log(Zy::kLogDebug);
  QueryList beyond(*levelSet, 9);
  EXPECT_GT(beyond.query(lo, hi), 0);
  EXPECT_TRUE(log.contains(
      "ZyLevelSet::triangleListAABBGenerator: thread index 9 has no triangle cache; cache 0 is used.\n"));
  EXPECT_GT(made(0), zero);

  // The same for a direct call, and a null cell is refused.
  log.clear();
  const MicroCell* cell = levelSet->getGrid()->getMicroCell(Vec3(0.76, 0.01, 0.01));
  EXPECT_NE(levelSet->triangulateIntoCache(cell, 7, true), nullptr);
  EXPECT_TRUE(log.contains("ZyLevelSet::triangulateIntoCache: thread index 7 has no triangle cache; cache 0 is used.\n"));
  EXPECT_EQ(levelSet->triangulateIntoCache(nullptr, 0, true), nullptr);
  EXPECT_TRUE(log.contains(
      "ZyLevelSet::triangulateIntoCache: micro cell is null or not of this level set's grid.\n"));
}

TEST_F(LevelSetCache, UpdateGrowsTheCachesToTheFramesThreadCount) {
  Zy::ZyFrame::instance()->setMaxThreadCount(6);
  levelSet->update();
  EXPECT_EQ(levelSet->getTriangleCacheCount(), 6u);
  QueryList last(*levelSet, 5);
  EXPECT_GT(last.query(lo, hi), 0);
  EXPECT_GT(made(5), 0u);
}

// Caches added after a save keep their records through the restore.
TEST_F(LevelSetCache, CachesGrownAfterASaveSurviveTheRestore) {
  levelSet->saveState();
  Zy::ZyFrame::instance()->setMaxThreadCount(6);
  levelSet->update();
  ASSERT_EQ(levelSet->getTriangleCacheCount(), 6u);
  QueryList last(*levelSet, 5);
  const int before = last.query(lo, hi);
  ASSERT_GT(before, 0);
  levelSet->restoreState();
  EXPECT_EQ(last.query(lo, hi), before);
  QueryList first(*levelSet, 0);
  EXPECT_EQ(first.query(lo, hi), before);
}

TEST_F(LevelSetCache, FourThreadsOnTheirOwnSlotsAtOnce) {
  // Expected counts of a set of boxes, one thread first.
  std::vector<std::pair<Vec3, Vec3>> boxes;
  for (int k = 0; k < 12; ++k) {
    const double a = 0.5 * k;
    const Vec3 c(std::cos(a), std::sin(a), 0.3 * std::sin(2 * a));
    boxes.push_back({c - Vec3(0.3, 0.3, 0.3), c + Vec3(0.3, 0.3, 0.3)});
  }
  std::vector<int> expected;
  {
    QueryList serial(*levelSet, 0);
    for (const auto& b : boxes) expected.push_back(serial.query(b.first, b.second));
  }
  levelSet->flushCache();
  std::vector<int> wrong(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      QueryList list(*levelSet, t);
      for (int round = 0; round < 20; ++round)
        for (size_t k = 0; k < boxes.size(); ++k) {
          const size_t b = (k + static_cast<size_t>(t) * 3) % boxes.size();
          if (list.query(boxes[b].first, boxes[b].second) != expected[b]) ++wrong[static_cast<size_t>(t)];
        }
    });
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(wrong[static_cast<size_t>(t)], 0) << "thread " << t;
}

// On the convex sphere every mate found bends outward: cos(angle) = the normals' dot product and
// a positive sine, the same in the mate's slot of the shared edge, inside a cell or across.
TEST_F(LevelSetCache, MatesOnASphereBendOutwardAlike) {
  QueryList list(*levelSet, 0);
  const int count = list.query(Vec3(-0.2, -1.2, -1.2), Vec3(1.2, 1.2, 1.2));
  ASSERT_GT(count, 0);
  auto same = [](const lsVec3* a, const lsVec3* b) {
    return std::fabs(a->x - b->x) < 1e-9 && std::fabs(a->y - b->y) < 1e-9 && std::fabs(a->z - b->z) < 1e-9;
  };
  int found = 0, checked = 0;
  for (int u = 0; u < count; ++u)
    for (int k = 0; k < 3; ++k) {
      if (*list[u].edgeCosines[k] == -2.0f) continue;
      ++found;
      const lsVec3* a = list[u].vertices[k];
      const lsVec3* b = list[u].vertices[(k + 1) % 3];
      for (int w = 0; w < count; ++w)
        for (int j = 0; j < 3; ++j)
          if (w != u && same(list[w].vertices[j], b) && same(list[w].vertices[(j + 1) % 3], a)) {
            const double* nu = list[u].normal;
            const double* nw = list[w].normal;
            const double dot = nu[0] * nw[0] + nu[1] * nw[1] + nu[2] * nw[2];
            if (dot < 0.999) {
              ++checked;
              EXPECT_NEAR(*list[u].edgeCosines[k], dot, 1e-6);
              EXPECT_GT(*list[u].edgeSines[k], 0.0f) << u << " " << k;
              if (*list[w].edgeCosines[j] != -2.0f) {
                EXPECT_NEAR(*list[w].edgeCosines[j], *list[u].edgeCosines[k], 1e-6);
                EXPECT_NEAR(*list[w].edgeSines[j], *list[u].edgeSines[k], 1e-6);
              }
            }
          }
    }
  EXPECT_GT(found, count);
  EXPECT_GT(checked, count / 2);
}

// A slab's flat top: at z = 0.1 the vertices lie on vertical cube edges (mates across one
// face); at z = 0 they snap onto the corners and the quads' outer edges run along cube edges
// (mates across two faces).
TEST(LevelSetCacheAngles, CoplanarMatesHaveCosineOneAndSineZeroInBothSlots) {
  for (double top : {0.1, 0.0}) {
    SCOPED_TRACE(top);
    ZySmartPtr<Zy::ZyGeometry> slab(new Zy::ZyBox(4.0, 4.0, 1.0));
    ZyTransform place;
    place.setTranslation(Vec3(0, 0, top - 0.5));
    ZySmartPtr<ZyLevelSetSDF> ls(ZyLevelSetSDF::createFromGeometry(slab.get(), place, 1.0f, kN, kH, 32, Vec3(0, 0, 0)));
    ASSERT_NE(ls.get(), nullptr);
    QueryList list(*ls, 0);
    const int count = list.query(Vec3(-0.5, -0.5, top - 0.15), Vec3(0.5, 0.5, top + 0.1));
    ASSERT_GT(count, 0);
    for (int t = 0; t < count; ++t) {
      EXPECT_NEAR(list[t].vertices[0]->z, top, 1e-9);
      EXPECT_NEAR(list[t].normal[2], 1.0, 1e-9);
      for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(*list[t].edgeCosines[k], 1.0f, 1e-6) << t << " " << k;
        EXPECT_NEAR(*list[t].edgeSines[k], 0.0f, 1e-6) << t << " " << k;
      }
    }
  }
  Zy::ZyFrame::release();
}

}  // namespace
