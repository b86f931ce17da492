// Particles against height fields and triangle lists, split over the frame's pool: the order
// of the slices, the overflow of a per-thread buffer, the per-thread lists, the composite
// query, and two worlds on two threads.
#include <gtest/gtest.h>

#include <Zy/ZyFrame>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "CxRGHeightField.h"
#include "support/CountingMemoryAPI.h"
#include "support/CountingNew.h"
#include "support/LogCapture.h"
#include "support/ParticleGridScene.h"
#include "QelcComposite.h"
#include "QelcHeightFieldQueryInterface.h"
#include "QelcPrimitives.h"
#include "QelcPs.h"
#include "QelcPsPairs.h"
#include "QelcTriangleList.h"

namespace {

using ZyTest::ParticleGrid;
using ZyTest::ParticlePair;
using ZyTest::Point;

constexpr double kEps = 1e-6;

// A flat field at height 0 over [-1, 5] x [-1, 2], spacing 0.5.
struct FlatField {
  std::vector<double> heights = std::vector<double>(13 * 7, 0.0);
  CxRGHeightField_* patch;
  FlatField() {
    const int nx = 13, ny = 7;
    const double d = 0.5, o = -1.0;
    patch = CxRGHeightFieldCreate(heights.data(), nullptr, nx, ny, d, d, o, o);
  }
  ~FlatField() { CxRGHeightFieldDestroy(patch); }
  QelcGeometry* geometry() const {
    CxRGHeightField_* p = patch;
    return QelcHeightFieldQueryInterfaceCreate(
        [p](const ZyMath::Vector3T<double>&, const ZyMath::Vector3T<double>&) { return p; });
  }
};

// Particles 0.1005 over z = 0 in cells of 0.5 along x: perCell[k] of them in cell k.
std::vector<Point> rowOfCells(const std::vector<int>& perCell) {
  std::vector<Point> points;
  for (size_t k = 0; k < perCell.size(); ++k)
    for (int j = 0; j < perCell[k]; ++j)
      points.push_back({0.5 * double(k) + 0.1 + 0.3 * (j + 0.5) / perCell[k], 0.25, 0.1005});
  return points;
}

ParticleGrid gridOf(const std::vector<int>& perCell) {
  return ParticleGrid(rowOfCells(perCell), 0.1f, 0.5, {0, 0, 0}, {8, 1, 1});
}

std::vector<int> firstIds(const ParticlePair& p) {
  std::vector<int> ids;
  for (int i = 0; i < p.result.contactCount; ++i) ids.push_back(p[i].index1);
  return ids;
}

std::multiset<int> asSet(const std::vector<int>& ids) { return {ids.begin(), ids.end()}; }

// Per-thread buffers made anew at the default size on the next call.
void freshBuffers() {
  Zy::ZyPsHeightFieldSetMTSizes(1000);
  Zy::ZyPsTriangleListSetMTSizes(1000, 1000);
  QelcPsHeightFieldUpdateThreadCount(0);
  QelcPsTriangleListUpdateThreadCount(0);
}

class QelcPsTerrain : public ::testing::Test {
 protected:
  void SetUp() override { freshBuffers(); }
  void TearDown() override {
    freshBuffers();
    Zy::ZyFrame::instance()->setMaxThreadCount(2);
  }
  FlatField field;
};

TEST_F(QelcPsTerrain, ParticleOverAFlatFieldRestsOnIt) {
  ParticleGrid particles = gridOf({1, 1});
  ParticlePair p(particles, field.geometry(), lsTransform::kIdentity);
  ASSERT_EQ(p.run(), 2);
  for (int i = 0; i < 2; ++i) {
    const Point x = particles.position(p[i].index1);
    EXPECT_NEAR(p[i].separation, 0.0005, kEps);
    EXPECT_NEAR(p[i].normal.z, 1.0, 1e-12);
    EXPECT_NEAR(p[i].position.x, x[0], kEps);
    EXPECT_NEAR(p[i].position.z, 0.0, kEps);
    EXPECT_EQ(p[i].index2, -1);
    EXPECT_EQ(p[i].dimensions[0], 2);
    EXPECT_EQ(p[i].dimensions[1], 3);
    EXPECT_EQ(p[i].surfaceIndex, kQelcContactSurfaceB);
  }
}

// Three threads: 7 cells make units of 2, 2 and 3 cells; the last writes straight into the
// result, the others follow in unit order. 2 cells: two units of one. One cell, or one thread:
// everything in cell order on the calling thread.
TEST_F(QelcPsTerrain, SlicesComeBackLastUnitFirstThenInUnitOrder) {
  const struct {
    int threads;
    std::vector<int> perCell;
    std::vector<int> ids;
  } cases[] = {
      {3, {1, 1, 1, 1, 1, 1, 1}, {4, 5, 6, 0, 1, 2, 3}},
      {3, {1, 1}, {1, 0}},
      {3, {1}, {0}},
      {1, {1, 1, 1, 1, 1, 1, 1}, {0, 1, 2, 3, 4, 5, 6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.perCell.size());
    Zy::ZyFrame::instance()->setMaxThreadCount(c.threads);
    ParticleGrid particles = gridOf(c.perCell);
    ParticlePair p(particles, field.geometry(), lsTransform::kIdentity);
    p.run();
    EXPECT_EQ(firstIds(p), c.ids);
    EXPECT_EQ(QelcPsHeightFieldQueryInterfaceGetThreadCount(), uint64_t(c.threads));
  }
}

// A size set while buffers exist waits for the next buffers: those of the next thread count.
// There unit 0 finds 3 contacts in a buffer of 2, the size doubles and the call runs again.
TEST_F(QelcPsTerrain, FullThreadBufferDoublesAndTheCallRunsAgain) {
  Zy::ZyFrame::instance()->setMaxThreadCount(1);
  ParticleGrid particles = gridOf({3, 1, 1});
  ParticlePair p(particles, field.geometry(), lsTransform::kIdentity);
  p.run();
  const std::multiset<int> serial = asSet(firstIds(p));
  ASSERT_EQ(serial.size(), 5u);
  Zy::ZyFrame::instance()->setMaxThreadCount(3);
  p.run();
  ZyTest::LogCapture log(Zy::kLogDebug);
  Zy::ZyPsHeightFieldSetMTSizes(2);
  p.run();
  EXPECT_EQ(log.size(), 0u);
  EXPECT_EQ(asSet(firstIds(p)), serial);
  Zy::ZyFrame::instance()->setMaxThreadCount(2);
  p.run();
  EXPECT_EQ(log.count("QelcPsHeightFieldIntersect: Resizing the contact buffer size to 4.\n"), 1u);
  EXPECT_EQ(log.size(), 1u);
  EXPECT_EQ(asSet(firstIds(p)), serial);
}

// A per-thread buffer that cannot be had, made or doubled: an error line, and the call runs
// on the calling thread with every contact in cell order.
TEST_F(QelcPsTerrain, BufferThatCannotBeHadRunsTheCallOnTheCallingThread) {
  const struct {
    const char* name;
    int size;
    int allocationsLeft;
    const char* error;
  } cases[] = {
      {"made", 1000, 1,
       "QelcPsHeightFieldQueryInterfaceIntersect: The per-thread buffers for 3 threads could not be had; the cells "
       "run on the calling thread.\n"},
      {"doubled", 2, 3,
       "QelcPsHeightFieldQueryInterfaceIntersect: A per-thread contact buffer of 4 contacts could not be had; the "
       "cells run on the calling thread.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Zy::ZyFrame::instance()->setMaxThreadCount(3);
    ParticleGrid particles = gridOf({3, 1, 1});
    ParticlePair p(particles, field.geometry(), lsTransform::kIdentity);
    // The buffers are made at the first call, of this size.
    freshBuffers();
    Zy::ZyPsHeightFieldSetMTSizes(c.size);
    ZyTest::LogCapture log(Zy::kLogError);
    {
      ZyTest::CountingMemoryAPI memory;
      ZyTest::CountingMemoryAPI::failAfter = c.allocationsLeft;
      p.run();
      EXPECT_EQ(ZyTest::CountingMemoryAPI::live, 0);
    }
    EXPECT_TRUE(log.contains(c.error, Zy::kLogError));
    EXPECT_EQ(firstIds(p), (std::vector<int>{0, 1, 2, 3, 4}));
  }
}

// A list of two triangles over [-2, 6] x [-2, 3] at z = 0, ids 7 and 8; the generator notes
// which list asked, its thread index and the thread.
struct FlatList {
  lsVec3 corners[4] = {{-2, -2, 0}, {6, -2, 0}, {6, 3, 0}, {-2, 3, 0}};
  double normal[3] = {0, 0, 1};
  QelcUserTriangle triangles[2];
  QelcUserTriangle own[4];
  struct Call {
    QelcTriangleList* list;
    int threadIndex;
    std::thread::id thread;
  };
  std::mutex lock;
  std::vector<Call> calls;

  FlatList() {
    const int index[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (int t = 0; t < 2; ++t) {
      QelcUserTriangleInit(&triangles[t]);
      for (int k = 0; k < 3; ++k) triangles[t].vertices[k] = &corners[index[t][k]];
      triangles[t].normal = normal;
      triangles[t].id = 7 + t;
    }
  }
  static int generate(QelcModelPair*, const lsVec3*, QelcTriangleList* list, double) {
    auto* self = static_cast<FlatList*>(list->userData);
    {
      std::lock_guard<std::mutex> guard(self->lock);
      self->calls.push_back({list, list->threadIndex, std::this_thread::get_id()});
    }
    const uint32_t n = std::min<uint32_t>(2, list->capacity);
    std::copy(self->triangles, self->triangles + n, list->triangles);
    list->count = n;
    return int(n);
  }
  QelcGeometry* geometry() {
    QelcTriangleList* list = QelcTriangleListCreate(generate, 8, 5, 1);
    QelcTriangleListSetUserData(list, this);
    QelcTriangleListSetList(list, own, 0, 4);
    return &list->header;
  }
};

TEST_F(QelcPsTerrain, EachUnitAsksThroughAListOfItsOwn) {
  Zy::ZyFrame::instance()->setMaxThreadCount(3);
  FlatList source;
  ParticleGrid particles = gridOf({1, 1, 1, 1, 1, 1, 1});
  ParticlePair p(particles, source.geometry(), lsTransform::kIdentity);
  ASSERT_EQ(p.run(), 7);
  EXPECT_EQ(firstIds(p), (std::vector<int>{4, 5, 6, 0, 1, 2, 3}));
  std::map<QelcTriangleList*, std::set<int>> indices;
  for (const FlatList::Call& c : source.calls) indices[c.list].insert(c.threadIndex);
  ASSERT_EQ(indices.size(), 3u);
  std::set<int> seen;
  for (const auto& [list, index] : indices) {
    ASSERT_EQ(index.size(), 1u);
    seen.insert(*index.begin());
    EXPECT_EQ(list == reinterpret_cast<QelcTriangleList*>(p.geometry), *index.begin() == 0);
  }
  EXPECT_EQ(seen, (std::set<int>{0, 1, 2}));
  for (int i = 0; i < 7; ++i) {
    EXPECT_NEAR(p[i].separation, 0.0005, kEps);
    EXPECT_EQ(p[i].index2,
              7 + (particles.position(p[i].index1)[1] > -2.0 + 5.0 / 8.0 * (particles.position(p[i].index1)[0] + 2.0)));
    EXPECT_EQ(p[i].dimensions[0], 2);
    EXPECT_EQ(p[i].dimensions[1], 3);
  }
}

TEST_F(QelcPsTerrain, ParticleUnderATriangleInsideItsPrismIsAsDeepAsItLies) {
  Zy::ZyFrame::instance()->setMaxThreadCount(1);
  FlatList source;
  ParticleGrid particles({{1.0, 0.5, -0.3}}, 0.1f, 0.5, {0, 0, -1}, {8, 2, 4});
  ParticlePair p(particles, source.geometry(), lsTransform::kIdentity);
  ASSERT_EQ(p.run(), 1);
  EXPECT_NEAR(p[0].separation, -0.4, kEps);
  EXPECT_EQ(p[0].index2, 8);
  EXPECT_NEAR(p[0].normal.z, 1.0, 1e-12);
  EXPECT_NEAR(p[0].position.z, 0.0, kEps);
  // One cell: the calling thread, through the model's own list.
  for (const FlatList::Call& c : source.calls) {
    EXPECT_EQ(c.thread, std::this_thread::get_id());
    EXPECT_EQ(c.threadIndex, 0);
  }
}

TEST_F(QelcPsTerrain, ListBufferOverflowNamesItsSetter) {
  Zy::ZyFrame::instance()->setMaxThreadCount(1);
  FlatList source;
  ParticleGrid particles = gridOf({3, 1, 1});
  ParticlePair p(particles, source.geometry(), lsTransform::kIdentity);
  p.run();
  const std::multiset<int> serial = asSet(firstIds(p));
  Zy::ZyPsTriangleListSetMTSizes(1000, 2);
  Zy::ZyFrame::instance()->setMaxThreadCount(3);
  ZyTest::LogCapture log(Zy::kLogDebug);
  p.run();
  EXPECT_EQ(log.count("PsTriangleListIntersect: ContactBuffer resized, the contact buffer size can be increased "
                      "using ZyPsTriangleListSetMTSizes: Resizing the contact buffer size to 4.\n"),
            1u);
  EXPECT_EQ(asSet(firstIds(p)), serial);
}

TEST_F(QelcPsTerrain, CompositeAsksForThePoolWhenItHoldsTerrain) {
  ParticleGrid particles = gridOf({1});
  QelcPsHeightFieldUpdateThreadCount(1);
  QelcPsTriangleListUpdateThreadCount(0);
  QelcGeometry* terrain = field.geometry();
  QelcGeometry* box = QelcBoxCreate(1, 1, 1);
  QelcModel* terrainModel = QelcModelCreate(terrain);
  QelcModel* boxModel = QelcModelCreate(box);
  QelcGeometry* withTerrain = QelcCompositeGeometryCreate();
  QelcGeometry* withBox = QelcCompositeGeometryCreate();
  QelcCompositeGeometryAddElement(withTerrain, terrainModel, nullptr);
  QelcCompositeGeometryAddElement(withBox, boxModel, nullptr);
  QelcModel* a = QelcModelCreate(withTerrain);
  QelcModel* b = QelcModelCreate(withBox);
  QelcModelPair pair;
  QelcModelPairReset(&pair, particles.grid->getModel(), a);
  EXPECT_TRUE(QelcPsCompositePairUsesMultiThreading(&pair));
  QelcModelPairReset(&pair, a, particles.grid->getModel());
  EXPECT_TRUE(QelcPsCompositePairUsesMultiThreading(&pair));
  QelcModelPairReset(&pair, particles.grid->getModel(), b);
  EXPECT_FALSE(QelcPsCompositePairUsesMultiThreading(&pair));
  QelcModelPairReset(&pair, boxModel, a);
  EXPECT_FALSE(QelcPsCompositePairUsesMultiThreading(&pair));
  QelcPsHeightFieldUpdateThreadCount(0);
  QelcModelPairReset(&pair, particles.grid->getModel(), a);
  EXPECT_FALSE(QelcPsCompositePairUsesMultiThreading(&pair));
  // A composite's model takes its composite with it.
  for (QelcModel* m : {a, b, terrainModel, boxModel}) QelcModelDestroy(m);
  QelcGeometryDestroy(terrain);
  QelcGeometryDestroy(box);
}

TEST_F(QelcPsTerrain, BadSizesAndThreadCountsAreRefused) {
  ZyTest::LogCapture log(Zy::kLogDebug);
  QelcPsHeightFieldUpdateThreadCount(2);
  QelcPsHeightFieldUpdateThreadCount(-1);
  EXPECT_TRUE(log.contains("QelcPsHeightFieldUpdateThreadCount: The thread count -1 is negative.\n", Zy::kLogDebug));
  EXPECT_EQ(QelcPsHeightFieldQueryInterfaceGetThreadCount(), 2u);
  EXPECT_EQ(QelcPsTriangleListRegisterMTInteraction(-3), 0);
  EXPECT_TRUE(log.contains("QelcPsTriangleListRegisterMTInteraction: The thread count -3 is negative.\n"));
  Zy::ZyPsHeightFieldSetMTSizes(0);
  EXPECT_TRUE(log.contains("ZyPsHeightFieldSetMTSizes: The contact count 0 is below 1.\n"));
  Zy::ZyPsTriangleListSetMTSizes(0, 5);
  EXPECT_TRUE(log.contains("ZyPsTriangleListSetMTSizes: The sizes 0 and 5 must be at least 1.\n"));
  // The sizes kept: a fresh set of buffers still holds every contact of a slice.
  Zy::ZyFrame::instance()->setMaxThreadCount(3);
  ParticleGrid particles = gridOf({1, 1, 1, 1, 1, 1, 1});
  ParticlePair p(particles, field.geometry(), lsTransform::kIdentity);
  log.clear();
  EXPECT_EQ(p.run(), 7);
  EXPECT_EQ(log.size(), 0u);
}

// A particle resting on the field and on the list beside one at NaN or at infinity, on one
// thread and on three: the odd one touches nothing.
TEST_F(QelcPsTerrain, ParticlesAtNaNOrInfinityTouchNothing) {
  const double nan = std::nan(""), inf = INFINITY;
  FlatList source;
  for (int threads : {1, 3})
    for (const Point& odd : {Point{nan, 0.25, 0.1}, Point{1.0, 0.25, nan}, Point{1.0, 0.25, -inf},
                             Point{inf, 0.25, 0.1}}) {
      SCOPED_TRACE(std::to_string(threads) + " " + std::to_string(odd[0]) + " " + std::to_string(odd[2]));
      Zy::ZyFrame::instance()->setMaxThreadCount(threads);
      ParticleGrid particles({{0.35, 0.25, 0.1005}, {1.35, 0.25, 0.1005}, odd}, 0.1f, 0.5, {0, 0, 0}, {8, 1, 1});
      for (QelcGeometry* g : {field.geometry(), source.geometry()}) {
        ParticlePair p(particles, g, lsTransform::kIdentity);
        ASSERT_EQ(p.run(), 2);
        for (int i = 0; i < 2; ++i) {
          EXPECT_NEAR(p[i].separation, 0.0005, kEps);
          EXPECT_TRUE(std::isfinite(p[i].position.x) && std::isfinite(p[i].position.z));
        }
      }
    }
}

// Once the buffers, the unit list and the cell lists have grown, a call of either kind, on one
// thread or on three, allocates nothing.
TEST_F(QelcPsTerrain, WarmCallsAllocateNothing) {
  FlatList source;
  source.calls.reserve(1000);  // the generator's own notes
  for (int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    Zy::ZyFrame::instance()->setMaxThreadCount(threads);
    ParticleGrid particles = gridOf({2, 1, 3, 1, 1, 2, 1});
    ParticlePair onField(particles, field.geometry(), lsTransform::kIdentity);
    ParticlePair onList(particles, source.geometry(), lsTransform::kIdentity);
    for (ParticlePair* p : {&onField, &onList}) {
      ASSERT_EQ(p->run(), 11);
      ZyTest::CountingMemoryAPI memory;
      gNews = 0;
      gCounting = true;
      p->run();
      gCounting = false;
      EXPECT_EQ(gNews.load(), 0);
      EXPECT_TRUE(ZyTest::CountingMemoryAPI::requests.empty());
      EXPECT_EQ(p->result.contactCount, 11);
    }
  }
}

// Two worlds of their own on two threads, each calling the pair over and over while the other
// does: every call gives the serial contacts.
TEST_F(QelcPsTerrain, TwoWorldsOnTwoThreadsEachGetTheirOwnContacts) {
  Zy::ZyFrame::instance()->setMaxThreadCount(3);
  FlatList source;
  ParticleGrid gridA = gridOf({1, 2, 1, 1, 3});
  ParticleGrid gridB = gridOf({2, 1, 1, 1, 1, 1, 1});
  ParticlePair fieldA(gridA, field.geometry(), lsTransform::kIdentity);
  ParticlePair listB(gridB, source.geometry(), lsTransform::kIdentity);
  fieldA.run();
  listB.run();
  const std::multiset<int> expectedA = asSet(firstIds(fieldA)), expectedB = asSet(firstIds(listB));
  ASSERT_EQ(expectedA.size(), 8u);
  ASSERT_EQ(expectedB.size(), 8u);
  ParticlePair fieldB(gridB, field.geometry(), lsTransform::kIdentity);
  int wrongA = 0, wrongB = 0;
  std::thread a([&] {
    for (int i = 0; i < 50; ++i) {
      fieldA.run();
      wrongA += asSet(firstIds(fieldA)) != expectedA;
    }
  });
  std::thread b([&] {
    for (int i = 0; i < 50; ++i) {
      fieldB.run();
      listB.run();
      wrongB += asSet(firstIds(fieldB)) != expectedB || asSet(firstIds(listB)) != expectedB;
    }
  });
  a.join();
  b.join();
  EXPECT_EQ(wrongA, 0);
  EXPECT_EQ(wrongB, 0);
}


// The first calls of both kinds after the thread count rose, on two threads at once: each
// enters the uses-multithreading slots of its own pair and of (Ps, composite) while the other
// does.
TEST_F(QelcPsTerrain, FirstThreadedCallsOfBothKindsEnterTheSlotsTogether) {
  Zy::ZyFrame::instance()->setMaxThreadCount(3);
  FlatList source;
  ParticleGrid gridA = gridOf({1, 1, 1});
  ParticleGrid gridB = gridOf({1, 1, 1});
  ParticlePair fieldA(gridA, field.geometry(), lsTransform::kIdentity);
  ParticlePair listB(gridB, source.geometry(), lsTransform::kIdentity);
  const int types[] = {kQelcGeometryHeightFieldQueryInterface, kQelcGeometryTriangleList, kQelcGeometryComposite};
  const auto slot = [](int type) -> QelcUsesMultithreadingFn& {
    return QelcInteractionTableGetElementPtr(kQelcGeometryParticleSystem, type)->interactions.usesMultithreading;
  };
  for (int round = 0; round < 20; ++round) {
    QelcPsHeightFieldUpdateThreadCount(1);
    QelcPsTriangleListUpdateThreadCount(1);
    for (int type : types) slot(type) = nullptr;
    std::atomic<int> ready{0};
    const auto together = [&](ParticlePair& p) {
      ++ready;
      while (ready.load() < 2) {
      }
      p.run();
    };
    std::thread a(together, std::ref(fieldA));
    std::thread b(together, std::ref(listB));
    a.join();
    b.join();
    EXPECT_EQ(fieldA.result.contactCount, 3);
    EXPECT_EQ(listB.result.contactCount, 3);
    for (int type : types) EXPECT_NE(slot(type), nullptr);
    EXPECT_EQ(slot(kQelcGeometryComposite), QelcPsCompositePairUsesMultiThreading);
  }
}

}  // namespace
