// A convex mesh against a convex mesh through the pair function: a cube hull resting 0.01 deep on
// a slab hull, with the pair's record and with none; no room; what the pair refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "QelPool.h"
#include "QelcConvexMesh.h"
#include "QelcPrimitives.h"
#include "support/LogCapture.h"
#include "support/QelcPairTestSupport.h"

namespace {

using QelcPairTest::at;
using QelcPairTest::ShapePair;

QelcGeometry* boxHull(double hx, double hy, double hz) {
  double corners[8][3];
  for (int i = 0; i < 8; ++i) {
    corners[i][0] = (i & 1) ? hx : -hx;
    corners[i][1] = (i & 2) ? hy : -hy;
    corners[i][2] = (i & 4) ? hz : -hz;
  }
  return QelcConvexMeshCreateHull(corners, 8, 0.0);
}

class QelcConvexMeshConvexMeshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QelcTerm();
    QelcInit(20, 20);
    QelcConvexMeshRegisterType();
    QelcConvexMeshPrimitivesRegisterInteractions();
    QelPoolInit(&pool, 2, 64 * int(sizeof(QelcContact)), 8);
  }
  void TearDown() override {
    QelPoolTerm(&pool);
    QelcTerm();
  }
  QelPool pool;
};

// The cube's four bottom corners at the slab's top, the normal up, with the pair's record (warm
// afterwards) or without one.
TEST_F(QelcConvexMeshConvexMeshTest, RestingCubeTouchesThroughItsFourCorners) {
  const lsTransform top = at({0.2, -0.1, 0.49}), slab = at({0, 0, -0.125});
  for (bool withRecord : {true, false}) {
    SCOPED_TRACE(withRecord);
    ShapePair p(boxHull(0.5, 0.5, 0.5), &top, boxHull(2.0, 2.0, 0.125), &slab);
    p.result.contactPool = &pool;
    if (withRecord) QelcConvexMeshConvexMeshHello(&p.pair);
    ASSERT_EQ(p.run(QelcConvexMeshConvexMeshIntersect), 1);
    EXPECT_EQ(p.result.intersectReturn, 1);
    ASSERT_EQ(p.result.contactCount, 4);
    EXPECT_EQ(p.result.groupCount, 1);
    EXPECT_NEAR(p.result.normal.z, 1.0, 1e-9);
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(p.contacts[i].position.z, -0.01, 1e-9);
      EXPECT_EQ(p.contacts[i].surfaceIndex, 0);
    }
    if (withRecord) {
      EXPECT_NE(static_cast<GjkCoherence*>(p.pair.interactionData)->simplex.count, 0);
      QelcConvexMeshConvexMeshGoodbye(&p.pair);
    }
  }
}

// Overlapping without room: 1 and nothing for a max count of 0, 0 for a negative capacity.
TEST_F(QelcConvexMeshConvexMeshTest, NoRoomFollowsThePairRule) {
  const lsTransform top = at({0, 0, 0.45}), slab = at({0, 0, 0});
  ShapePair p(boxHull(0.5, 0.5, 0.5), &top, boxHull(2.0, 2.0, 0.125), &slab);
  p.result.contactPool = &pool;
  p.request.contactMaxCount = 0;
  EXPECT_EQ(p.run(QelcConvexMeshConvexMeshIntersect), 1);
  EXPECT_EQ(p.result.contactCount, 0);
  EXPECT_EQ(p.result.groupCount, 0);
  p.request.contactMaxCount = 4;
  p.result.capacity = -1;
  EXPECT_EQ(p.run(QelcConvexMeshConvexMeshIntersect), 0);
  EXPECT_EQ(p.result.contactCount, 0);
}

// Refused at debug level, 0, the result as it was.
TEST_F(QelcConvexMeshConvexMeshTest, BadInputIsRefused) {
  const lsTransform top = at({0, 0, 0.45}), slab = at({0, 0, 0});
  ShapePair p(boxHull(0.5, 0.5, 0.5), &top, boxHull(2.0, 2.0, 0.125), &slab);
  ShapePair wrong(QelcSphereCreate(0.5), &top, boxHull(2.0, 2.0, 0.125), &slab);
  ZyTest::LogCapture log;
  EXPECT_EQ(QelcConvexMeshConvexMeshIntersect(nullptr, &p.result), 0);
  EXPECT_EQ(QelcConvexMeshConvexMeshIntersect(&p.pair, nullptr), 0);
  wrong.result.contactCount = 3;
  EXPECT_EQ(QelcConvexMeshConvexMeshIntersect(&wrong.pair, &wrong.result), 0);
  EXPECT_EQ(wrong.result.contactCount, 3);
  const char* f = "QelcConvexMeshConvexMeshIntersect: ";
  EXPECT_TRUE(log.contains(std::string(f) + "Pair is null.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains(std::string(f) + "Result is null.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains(std::string(f) + "The models' geometries are not of the pair's types.\n", Zy::kLogDebug));
}

// Eight threads, each over its own pairs and contact pool (as the narrow phase runs them), find
// the contacts one thread finds: the walk's scratch is the thread's own.
TEST_F(QelcConvexMeshConvexMeshTest, EightThreadsFindTheOneThreadContacts) {
  constexpr int kThreads = 8, kPerThread = 4;
  std::vector<lsTransform> poses;
  for (int i = 0; i < kThreads * kPerThread; ++i)
    poses.push_back(QelcPairTest::turned({0, 0, 1}, 0.1 * i, {0.05 * i, 0.0, 0.49 - 0.0005 * i}));
  const lsTransform slab = at({0, 0, -0.125});
  std::vector<std::unique_ptr<ShapePair>> pairs;
  for (const lsTransform& pose : poses)
    pairs.push_back(std::make_unique<ShapePair>(boxHull(0.5, 0.5, 0.5), &pose, boxHull(2.0, 2.0, 0.125), &slab));
  // Contacts of every pair, run on the calling thread with the given pool.
  auto runRange = [&](int first, int count, QelPool* threadPool, std::vector<std::vector<QelcContact>>& out) {
    for (int i = first; i < first + count; ++i) {
      ShapePair& p = *pairs[i];
      p.result.contactPool = threadPool;
      GjkCoherence record = {};
      p.pair.interactionData = &record;
      for (int step = 0; step < 3; ++step) p.run(QelcConvexMeshConvexMeshIntersect);
      p.pair.interactionData = nullptr;
      out[i].assign(p.contacts, p.contacts + p.result.contactCount);
    }
  };
  std::vector<std::vector<QelcContact>> alone(pairs.size()), threaded(pairs.size());
  runRange(0, kThreads * kPerThread, &pool, alone);
  std::vector<std::thread> threads;
  std::vector<QelPool> pools(kThreads);
  for (int t = 0; t < kThreads; ++t) QelPoolInit(&pools[t], 2, 64 * int(sizeof(QelcContact)), 8);
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] { runRange(t * kPerThread, kPerThread, &pools[t], threaded); });
  for (std::thread& th : threads) th.join();
  for (QelPool& p : pools) QelPoolTerm(&p);
  for (size_t i = 0; i < pairs.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(threaded[i].size(), alone[i].size());
    EXPECT_GE(alone[i].size(), 1u);
    for (size_t k = 0; k < alone[i].size(); ++k) {
      const QelcContact &a = alone[i][k], &b = threaded[i][k];
      EXPECT_EQ(std::memcmp(&a.position, &b.position, sizeof a.position), 0);
      EXPECT_EQ(std::memcmp(&a.normal, &b.normal, sizeof a.normal), 0);
      EXPECT_EQ(a.separation, b.separation);
      EXPECT_EQ(a.surfaceIndex, b.surfaceIndex);
      EXPECT_EQ(a.index1, b.index1);
      EXPECT_EQ(a.index2, b.index2);
    }
  }
}

// The registration puts the pair, with the convex hello and goodbye, in the table.
TEST_F(QelcConvexMeshConvexMeshTest, RegistrationFillsTheRow) {
  const QelcInteractionTableElement* e = QelcInteractionTableGetElementPtr(kQelcGeometryConvex, kQelcGeometryConvex);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->interactions.intersect, QelcConvexMeshConvexMeshIntersect);
  EXPECT_EQ(e->interactions.hello, QelcConvexMeshConvexMeshHello);
  EXPECT_EQ(e->interactions.goodbye, QelcConvexMeshConvexMeshGoodbye);
  EXPECT_EQ(e->interactions.safeTime, nullptr);
}

}  // namespace
