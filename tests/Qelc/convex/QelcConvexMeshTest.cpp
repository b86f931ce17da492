// The convex mesh's plain functions and the warm-start pool of convex pairs: growth by blocks of
// a hundred, last given back first taken, the pool's end with the collision layer, and hellos and
// goodbyes from several threads.
#include "QelcConvexMesh.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "CxConvex.h"
#include "QelcCore.h"
#include "QelcInteractions.h"
#include "QelcModelPair.h"
#include "support/LogCapture.h"

namespace {

class QelcConvexMeshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QelcTerm();
    QelcInit(20, 20);
  }
  void TearDown() override { QelcTerm(); }
};

GjkCoherence* hello() {
  void* slot = reinterpret_cast<void*>(1);
  ConvexConvexHelloFn(nullptr, nullptr, &slot);
  return static_cast<GjkCoherence*>(slot);
}

}  // namespace

TEST_F(QelcConvexMeshTest, PlainFunctionsOverTheConvexType) {
  EXPECT_EQ(QelcConvexMeshCreate(), nullptr);
  EXPECT_EQ(QelcConvexMeshGetTypeId(), -1);
  EXPECT_EQ(QelcConvexMeshRegisterType(), 9);
  EXPECT_EQ(QelcConvexMeshGetTypeId(), 9);

  QelcGeometry* sphyl = QelcConvexMeshCreateSphyl(0.25, 2.0);
  ASSERT_NE(sphyl, nullptr);
  const CnvPolyhedron* p = QelcConvexMeshGetPolyhedron(sphyl);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(QelcConvexMeshGetVertexCount(sphyl), 2);
  EXPECT_EQ(p->vertices[0].position.z, 1.0);
  EXPECT_EQ(p->vertices[1].position.z, -1.0);
  EXPECT_EQ(QelcConvexGetRadius(sphyl), 0.25);
  EXPECT_EQ(QelcConvexMeshGetPolygonCount(sphyl), 0);
  QelcConvexMeshDestroy(sphyl);

  const double corners[8][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0},
                                {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
  const char* options = "Qs";
  QelcGeometry* cube = QelcConvexMeshCreateHullWithOptions(corners, 8, &options, 0.0);
  ASSERT_NE(cube, nullptr);
  EXPECT_EQ(QelcConvexMeshGetPolygonCount(cube), 6);
  double frame[4][4], inertia[3][3], volume = 0.0;
  EXPECT_EQ(QelcConvexMeshGetMassProperties(cube, frame, inertia, &volume), 1);
  EXPECT_NEAR(volume, 1.0, 1e-12);
  QelcConvexMeshDestroy(cube);
}

// A hundred records per block, served from the highest address down; the 101st hello without a
// goodbye makes the second block.
TEST_F(QelcConvexMeshTest, PoolGrowsByAHundredRecords) {
  EXPECT_EQ(sGjkCoherencePool, nullptr);
  EXPECT_EQ(QelcConvexMeshPrimitivesRegisterInteractions(), 1);
  ASSERT_NE(sGjkCoherencePool, nullptr);
  EXPECT_EQ(GjkCoherencePoolCapacity(), 0);
  std::vector<GjkCoherence*> taken;
  std::set<GjkCoherence*> distinct;
  for (int i = 0; i < 100; ++i) {
    taken.push_back(hello());
    ASSERT_NE(taken.back(), nullptr);
    distinct.insert(taken.back());
    EXPECT_EQ(GjkCoherencePoolCapacity(), 100);
  }
  EXPECT_EQ(taken[1], taken[0] - 1);
  EXPECT_EQ(taken[99], taken[0] - 99);
  taken.push_back(hello());
  distinct.insert(taken.back());
  EXPECT_EQ(GjkCoherencePoolCapacity(), 200);
  EXPECT_EQ(distinct.size(), 101u);
  for (GjkCoherence* r : taken) ConvexConvexGoodbyeFn(nullptr, nullptr, r);
  EXPECT_EQ(GjkCoherencePoolCapacity(), 200);
}

// A record given back comes out again at the next hello with its simplex count reset and the
// rest as its pair left it; an empty slot changes nothing.
TEST_F(QelcConvexMeshTest, GoodbyeThenHelloHandsBackTheSameRecord) {
  QelcConvexMeshPrimitivesRegisterInteractions();
  GjkCoherence* first = hello();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->simplex.count, 0);
  first->simplex.count = 3;
  first->separation = {0.0, 0.6, 0.8};
  first->localCoordsA.inUse[2] = 1;
  ConvexConvexGoodbyeFn(nullptr, nullptr, nullptr);
  ConvexConvexGoodbyeFn(nullptr, nullptr, first);
  GjkCoherence* again = hello();
  EXPECT_EQ(again, first);
  EXPECT_EQ(again->simplex.count, 0);
  EXPECT_EQ(again->separation.z, 0.8);
  EXPECT_EQ(again->localCoordsA.inUse[2], 1);
  // Without a give-back the next record is another one.
  ConvexConvexGoodbyeFn(nullptr, nullptr, nullptr);
  EXPECT_NE(hello(), first);
  EXPECT_EQ(GjkCoherencePoolCapacity(), 100);
}

// The pair functions keep the record in the pair's data slot.
TEST_F(QelcConvexMeshTest, PairHelloAndGoodbyeUseTheDataSlot) {
  QelcConvexMeshPrimitivesRegisterInteractions();
  QelcModelPair pair = {};
  QelcConvexMeshConvexMeshHello(&pair);
  auto* record = static_cast<GjkCoherence*>(pair.interactionData);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(QelcConvexMeshConvexMeshGoodbye(&pair), 1);
  QelcModelPair other = {};
  QelcConvexMeshConvexMeshHello(&other);
  EXPECT_EQ(other.interactionData, record);
}

// The pool ends with the collision layer and a new start makes a fresh one; a second
// registration keeps the pool it finds.
TEST_F(QelcConvexMeshTest, PoolEndsWithTheLayerAndComesBackEmpty) {
  QelcConvexMeshPrimitivesRegisterInteractions();
  GjkCoherencePool* pool = sGjkCoherencePool;
  QelcConvexMeshPrimitivesRegisterInteractions();
  EXPECT_EQ(sGjkCoherencePool, pool);
  for (int i = 0; i < 250; ++i) hello();
  EXPECT_EQ(GjkCoherencePoolCapacity(), 300);
  QelcTerm();
  EXPECT_EQ(sGjkCoherencePool, nullptr);
  EXPECT_EQ(GjkCoherencePoolCapacity(), 0);
  // Without a pool a hello leaves the slot null.
  EXPECT_EQ(hello(), nullptr);
  QelcInit(20, 20);
  QelcConvexMeshPrimitivesRegisterInteractions();
  ASSERT_NE(sGjkCoherencePool, nullptr);
  EXPECT_EQ(GjkCoherencePoolCapacity(), 0);
  EXPECT_NE(hello(), nullptr);
  EXPECT_EQ(GjkCoherencePoolCapacity(), 100);
}

// Eight threads take and give back records at once: no record is handed to two holders, and all
// come back (the pool ends with as many free records as it made).
TEST_F(QelcConvexMeshTest, HellosAndGoodbyesFromEightThreads) {
  QelcConvexMeshPrimitivesRegisterInteractions();
  constexpr int kThreads = 8, kRounds = 2000, kHeld = 40;
  std::vector<std::thread> threads;
  std::vector<int> clashes(kThreads, 0);
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &clashes] {
      std::vector<GjkCoherence*> held;
      for (int round = 0; round < kRounds; ++round) {
        GjkCoherence* r = hello();
        if (!r) continue;
        // A record is its holder's alone: the mark of another holder would show here.
        if (r->localCoordsB.inUse[0] != 0) ++clashes[t];
        r->localCoordsB.inUse[0] = 1;
        held.push_back(r);
        if (held.size() > kHeld || round % 3 == 0) {
          GjkCoherence* back = held.front();
          held.erase(held.begin());
          back->localCoordsB.inUse[0] = 0;
          ConvexConvexGoodbyeFn(nullptr, nullptr, back);
        }
      }
      for (GjkCoherence* r : held) {
        r->localCoordsB.inUse[0] = 0;
        ConvexConvexGoodbyeFn(nullptr, nullptr, r);
      }
    });
  for (std::thread& th : threads) th.join();
  for (int c : clashes) EXPECT_EQ(c, 0);
  const int capacity = GjkCoherencePoolCapacity();
  EXPECT_GE(capacity, 100);
  EXPECT_LE(capacity, kThreads * (kHeld + 1) + 100);
  // Every record is free: taking capacity of them grows nothing.
  std::set<GjkCoherence*> all;
  for (int i = 0; i < capacity; ++i) all.insert(hello());
  EXPECT_EQ(static_cast<int>(all.size()), capacity);
  EXPECT_EQ(GjkCoherencePoolCapacity(), capacity);
}

// The registration puts the convex hello and goodbye in the convex mesh against plane row.
TEST_F(QelcConvexMeshTest, RegistrationFillsThePlaneRowAndTheCast) {
  CxConvexRegisterType();
  QelcConvexMeshPrimitivesRegisterInteractions();
  EXPECT_NE(QelcLineSegGetIntersectFnPtr(kQelcGeometryConvex), nullptr);
  const QelcInteractionTableElement* e = QelcInteractionTableGetElementPtr(kQelcGeometryConvex, kQelcGeometryPlane);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->interactions.hello, QelcConvexMeshConvexMeshHello);
  EXPECT_EQ(e->interactions.goodbye, QelcConvexMeshConvexMeshGoodbye);
  EXPECT_NE(e->interactions.intersect, nullptr);
  EXPECT_EQ(e->interactions.safeTime, nullptr);
}
