// A convex hull on terrain: a cube resting on a flat 10 × 10 height field and on a triangle list
// of the same triangles, the overlap query, a hull above the ground, the 400-candidate walk, the
// list's capacity, missing patches and lists, thread indices outside the scratch array, and 8
// threads at once against 1.
#include "QelcConvexMeshTerrain.h"

#include <Zy/ZyFrame>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "CnvScratchTriangles.h"
#include "CxRGHeightField.h"
#include "CxTriangleNE.h"
#include "QelPool.h"
#include "QelcConvexMesh.h"
#include "QelcHeightFieldQueryInterface.h"
#include "QelcIntersectThreadedData.h"
#include "QelcTriangleList.h"
#include "support/QelcPairTestSupport.h"
#include "support/TerrainGrid.h"

namespace {

using QelcPairTest::at;
using QelcPairTest::compose;
using QelcPairTest::ShapePair;
using QelcPairTest::turned;
using QelcPairTest::wordOf;

enum class Terrain { kField, kList };
constexpr int kIdBase = 1000;  // list ids differ from triangle numbers

// n × n flat vertices at z 0, spacing s: the field and the same triangles as a list.
struct FlatGround : ZyTest::TerrainGrid {
  FlatGround(int vertexCount, double spacing) : TerrainGrid(vertexCount, spacing, 0.0, 0.0, kIdBase) {}
  QelcGeometry* make(Terrain t) { return t == Terrain::kField ? heightField() : list(100, 100, 1); }
};

QelcGeometry* box(double x, double y, double z) {
  double corners[8][3];
  for (int i = 0; i < 8; ++i) {
    corners[i][0] = (i & 1) ? x / 2 : -x / 2;
    corners[i][1] = (i & 2) ? y / 2 : -y / 2;
    corners[i][2] = (i & 4) ? z / 2 : -z / 2;
  }
  return QelcConvexMeshCreateHull(corners, 8, 0.0);
}

// A pair of the hull and the terrain with what the list test needs in its result.
struct TerrainPair {
  std::unique_ptr<ShapePair> p;
  std::vector<QelcUserTriangle> buffer;
  QelcTriangleList* resultList = nullptr;
  Terrain kind;
  TerrainPair(FlatGround& g, Terrain t, QelcGeometry* hull, const lsTransform& pose, const lsTransform* ground,
              QelPool* pool)
      : buffer(512), kind(t) {
    p = std::make_unique<ShapePair>(hull, &pose, g.make(t), ground);
    p->result.contactPool = pool;
    if (t == Terrain::kList) {
      resultList = QelcTriangleListCreate(nullptr, 1, 1, 1);
      resultList->triangles = buffer.data();
      resultList->capacity = static_cast<uint32_t>(buffer.size());
      p->result.userTriangleList = resultList;
    }
  }
  ~TerrainPair() { QelcTriangleListDestroy(resultList); }
  int run() {
    return p->run(kind == Terrain::kField ? QelcConvexMeshHeightFieldQueryInterfaceIntersect
                                          : QelcConvexMeshTriangleListIntersect);
  }
};

class QelcConvexMeshTerrainTest : public ::testing::TestWithParam<Terrain> {
 protected:
  void SetUp() override {
    QelcTerm();
    QelcInit(20, 20);
    QelPoolInit(&pool, 4, 64 * int(sizeof(QelcContact)), 8);
    CreateTriangleArray();
  }
  void TearDown() override {
    DeleteTriangleArray();
    QelPoolTerm(&pool);
    QelcTerm();
    Zy::ZyFrame::release();
  }
  // The second index a contact on triangle number k carries.
  int second(int k) const { return GetParam() == Terrain::kField ? k : kIdBase + k; }
  QelPool pool;
  FlatGround ground{10, 1.0};
};

}  // namespace

// A unit cube 0.01 into the ground over cell (4, 5), the ground moved and turned about its up
// axis: contacts on that cell's triangles, normals up in the world, surface index -1, word 0.
TEST_P(QelcConvexMeshTerrainTest, ACubeRestingOnFlatGroundTouchesTheTrianglesUnderIt) {
  const lsTransform G = turned({0, 0, 1}, 0.4, {3.0, -2.0, 1.5});
  const lsTransform hull = compose(G, at({4.5, 5.5, 0.49}));
  TerrainPair t(ground, GetParam(), box(0.8, 0.8, 1.0), hull, &G, &pool);
  t.p->request.normalizeVolume = false;
  ASSERT_EQ(t.run(), 1);
  ASSERT_GE(t.p->result.contactCount, 3);
  const int cell = 2 * (9 * 5 + 4);
  for (int i = 0; i < t.p->result.contactCount; ++i) {
    SCOPED_TRACE(i);
    const QelcContact& c = t.p->contacts[i];
    EXPECT_NEAR(c.normal.x, 0.0, 1e-9);
    EXPECT_NEAR(c.normal.y, 0.0, 1e-9);
    EXPECT_NEAR(c.normal.z, 1.0, 1e-9);
    EXPECT_EQ(c.surfaceIndex, -1);
    EXPECT_EQ(wordOf(c), 0);
    EXPECT_TRUE(c.index2 == second(cell) || c.index2 == second(cell + 1)) << c.index2;
    if (GetParam() == Terrain::kList) {
      EXPECT_EQ(c.index1, -1);
    }
    EXPECT_NEAR(c.separation, -0.01 + 1e-4, 1e-6);  // the triangle's clipping list adds 1e-4
    EXPECT_NEAR(c.position.z, 1.5 - 0.01, 1e-6);  // the cube's bottom, the ground at z 1.5
  }
  EXPECT_NEAR(t.p->result.normal.z, 1.0, 1e-9);
}

TEST_P(QelcConvexMeshTerrainTest, WithNoContactWantedTheFirstOverlapAnswers) {
  const lsTransform hull = at({4.5, 5.5, 0.49});
  TerrainPair t(ground, GetParam(), box(0.8, 0.8, 1.0), hull, nullptr, &pool);
  t.p->request.contactMaxCount = 0;
  EXPECT_EQ(t.run(), 1);
  EXPECT_EQ(t.p->result.contactCount, 0);
  EXPECT_EQ(t.p->result.groupCount, 0);
}

TEST_P(QelcConvexMeshTerrainTest, AHullAboveTheGroundHasNoContact) {
  const lsTransform hull = at({4.5, 5.5, 0.51});
  TerrainPair t(ground, GetParam(), box(0.8, 0.8, 1.0), hull, nullptr, &pool);
  EXPECT_EQ(t.run(), 0);
  EXPECT_EQ(t.p->result.contactCount, 0);
}

// A slab over 16 × 16 cells of a fine ground makes more than 400 candidates: the walk, row by
// row from the low y, stops before the far rows, so no contact reaches the slab's far edge.
TEST_P(QelcConvexMeshTerrainTest, TheWalkStopsAt400Candidates) {
  FlatGround fine(20, 0.25);
  const lsTransform hull = at({2.375, 2.375, 0.24});  // x and y from 0.375 to 4.375
  TerrainPair t(fine, GetParam(), box(4.0, 4.0, 0.5), hull, nullptr, &pool);
  t.p->request.normalizeVolume = false;
  ASSERT_EQ(t.run(), 1);
  ASSERT_GT(t.p->result.contactCount, 0);
  double farthest = 0.0;
  for (int i = 0; i < t.p->result.contactCount; ++i) farthest = std::max(farthest, t.p->contacts[i].position.y);
  EXPECT_LT(farthest, 4.0);
}

TEST_P(QelcConvexMeshTerrainTest, AThreadIndexOutsideTheScratchArrayUsesTheThreadsOwnTriangle) {
  const lsTransform hull = at({4.5, 5.5, 0.49});
  TerrainPair t(ground, GetParam(), box(0.8, 0.8, 1.0), hull, nullptr, &pool);
  ASSERT_EQ(t.run(), 1);
  const int plain = t.p->result.contactCount;
  QelcIntersectThreadedData data{};
  data.threadIndex = 57;
  t.p->result.threadedData = &data;
  EXPECT_EQ(t.run(), 1);
  EXPECT_EQ(t.p->result.contactCount, plain);
}

// 8 narrow-phase threads, each on its own pair and thread index, find what one thread finds.
TEST_P(QelcConvexMeshTerrainTest, EightThreadsFindWhatOneFinds) {
  DeleteTriangleArray();
  Zy::ZyFrame::instance()->setMaxThreadCount(8);
  CreateTriangleArray();
  ASSERT_EQ(CnvScratchTriangleCount(), 8);
  auto pose = [](int k) { return turned({0, 0, 1}, 0.1 * k, {2.5 + 0.5 * k, 3.5, 0.48}); };
  std::vector<std::vector<double>> single(8), threaded(8);
  auto runOne = [&](int k, int index, std::vector<double>& out, QelPool* own) {
    TerrainPair t(ground, GetParam(), box(0.8, 0.6, 1.0), pose(k), nullptr, own);
    QelcIntersectThreadedData data{};
    data.threadIndex = index;
    t.p->result.threadedData = &data;
    for (int step = 0; step < 20; ++step) {
      t.run();
      out.clear();
      for (int i = 0; i < t.p->result.contactCount; ++i) {
        const QelcContact& c = t.p->contacts[i];
        out.insert(out.end(), {c.position.x, c.position.y, c.position.z, c.separation, double(c.index2)});
      }
    }
  };
  for (int k = 0; k < 8; ++k) runOne(k, 0, single[k], &pool);
  QelPool pools[8];
  for (QelPool& q : pools) QelPoolInit(&q, 4, 64 * int(sizeof(QelcContact)), 8);
  std::vector<std::thread> threads;
  for (int k = 0; k < 8; ++k) threads.emplace_back([&, k] { runOne(k, k, threaded[k], &pools[k]); });
  for (std::thread& th : threads) th.join();
  for (QelPool& q : pools) QelPoolTerm(&q);
  for (int k = 0; k < 8; ++k) {
    EXPECT_FALSE(single[k].empty()) << k;
    EXPECT_EQ(threaded[k], single[k]) << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Ground, QelcConvexMeshTerrainTest, ::testing::Values(Terrain::kField, Terrain::kList),
                         [](const auto& info) { return info.param == Terrain::kField ? "Field" : "List"; });

// Without a patch, or a list result without its list, the pair has no contact; the list pair
// serves min(capacity, max count) and leaves the capacity as it was.
TEST(QelcConvexMeshTerrainLimits, MissingTerrainAndTheListsCapacity) {
  QelcTerm();
  QelcInit(20, 20);
  QelPool pool;
  QelPoolInit(&pool, 4, 64 * int(sizeof(QelcContact)), 8);
  FlatGround ground(10, 1.0);
  const lsTransform hull = at({4.5, 5.5, 0.49});
  {
    ShapePair p(box(0.8, 0.8, 1.0), &hull,
                QelcHeightFieldQueryInterfaceCreate(
                    [](const ZyMath::Vector3T<double>&, const ZyMath::Vector3T<double>&) {
                      return static_cast<CxRGHeightField_*>(nullptr);
                    }),
                nullptr);
    EXPECT_EQ(p.run(QelcConvexMeshHeightFieldQueryInterfaceIntersect), 0);
    EXPECT_EQ(p.result.contactCount, 0);
  }
  {
    ShapePair p(box(0.8, 0.8, 1.0), &hull, ground.make(Terrain::kList), nullptr);
    p.result.contactPool = &pool;
    EXPECT_EQ(p.run(QelcConvexMeshTriangleListIntersect), 0);
    EXPECT_EQ(p.result.contactCount, 0);
  }
  {
    TerrainPair t(ground, Terrain::kList, box(0.8, 0.8, 1.0), hull, nullptr, &pool);
    t.p->request.contactMaxCount = 2;
    t.p->result.capacity = 12;
    ASSERT_EQ(t.run(), 1);
    EXPECT_EQ(t.p->result.capacity, 12);
    EXPECT_GE(t.p->result.contactCount, 1);
    EXPECT_LE(t.p->result.contactCount, 2);
  }
  {
    // A max count past the buffer: the buffer's two slots bound the call and the rest stays
    // as it was.
    TerrainPair t(ground, Terrain::kList, box(0.8, 0.8, 1.0), hull, nullptr, &pool);
    t.p->request.contactMaxCount = 20;
    t.p->result.capacity = 2;
    ASSERT_EQ(t.run(), 1);
    EXPECT_EQ(t.p->result.capacity, 2);
    EXPECT_GE(t.p->result.contactCount, 1);
    EXPECT_LE(t.p->result.contactCount, 2);
    QelcContact untouched;
    std::memset(&untouched, 0x5A, sizeof untouched);
    for (int i = 2; i < QelcPairTest::kPairCapacity; ++i)
      EXPECT_EQ(std::memcmp(&t.p->contacts[i], &untouched, sizeof untouched), 0) << i;
  }
  EXPECT_EQ(QelcConvexMeshHeightFieldQueryInterfaceIntersect(nullptr, nullptr), 0);
  int count = 0;
  lsTransform pose = hull;
  CxTriangleNE tri{};
  EXPECT_FALSE(ConvexMeshTriFn(nullptr, &pose, &tri, 4, nullptr, &count, nullptr));
  QelPoolTerm(&pool);
  QelcTerm();
}
