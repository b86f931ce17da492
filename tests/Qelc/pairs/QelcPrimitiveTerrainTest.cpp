// Boxes, capsules, cylinders and spheres on a flat 10 × 10 height field (spacing 1, thickness 0.1)
// and on a triangle list of the same triangles: the lowest-point and triangle contacts with their
// words, indices and depths, the smooth single sphere contact and its clamping, the buffer that
// doubles (once for two threads, never past 1 << 20), the list's ids after the reduction, a
// generator answering 0, a capsule with a small result, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "../Qelc/src/clip/QelcDeepestPointSearch.h"
#include "../Qelc/src/pairs/QelcTerrainPairsInternal.h"
#include "CxRGHeightField.h"
#include "QelcHeightFieldQueryInterface.h"
#include "QelcPrimitives.h"
#include "QelcTerrainPairs.h"
#include "QelcTriangleList.h"
#include "support/LogCapture.h"
#include "support/QelcPairTestSupport.h"
#include "support/TerrainGrid.h"

namespace {

using QelcPairTest::alongX;
using QelcPairTest::at;
using QelcPairTest::ShapePair;
using QelcPairTest::turned;
using QelcPairTest::wordOf;

constexpr int kIdBase = 1000;  // list ids differ from triangle numbers

// The flat ground of these tests: extended box off, thickness 0.1, a disabled-cell array to fill.
struct FlatGround : ZyTest::TerrainGrid {
  std::unique_ptr<bool[]> disabled;
  FlatGround(int vertexCount = 10, double spacing = 1.0)
      : TerrainGrid(vertexCount, spacing, 0.0, 0.0, kIdBase), disabled(new bool[(n - 1) * (n - 1)]()) {
    CxRGHeightFieldSetUseExtendedBoundingBox(field, false);
    CxRGHeightFieldSetSurfaceThickness(field, 0.1);
  }
  QelcGeometry* list() { return TerrainGrid::list(100, 100, 1); }
};

// A pair of a shape and the terrain, with the list the list tests fill in its result.
struct TerrainPair {
  std::unique_ptr<ShapePair> p;
  std::vector<QelcUserTriangle> buffer = std::vector<QelcUserTriangle>(512);
  QelcTriangleList* resultList = nullptr;
  TerrainPair(QelcGeometry* shape, const lsTransform& pose, QelcGeometry* terrain) {
    p = std::make_unique<ShapePair>(shape, &pose, terrain, nullptr);
    resultList = QelcTriangleListCreate(nullptr, 1, 1, 1);
    resultList->triangles = buffer.data();
    resultList->capacity = static_cast<uint32_t>(buffer.size());
    p->result.userTriangleList = resultList;
  }
  ~TerrainPair() { QelcTriangleListDestroy(resultList); }
  int run(QelcIntersectFn f) { return p->run(f); }
  const QelcIntersectResult& r() const { return p->result; }
};

class QelcPrimitiveTerrainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QelcTerm();
    QelcInit(20, 20);
  }
  void TearDown() override { QelcTerm(); }
  FlatGround ground;
};

// Every contact: finite, unit normal up, separation near `depth`.
void expectRestingContacts(const QelcIntersectResult& r, double depth, double eps) {
  ASSERT_GT(r.contactCount, 0);
  ASSERT_LE(r.contactCount, r.capacity);
  for (int i = 0; i < r.contactCount; ++i) {
    const QelcContact& c = r.contacts[i];
    SCOPED_TRACE(i);
    EXPECT_NEAR(c.normal.z, 1.0, 1e-9);
    EXPECT_NEAR(c.separation, depth, eps);
    EXPECT_TRUE(std::isfinite(c.position.x) && std::isfinite(c.position.y) && std::isfinite(c.position.z));
  }
}

}  // namespace

// A 1 m box flat and 0.01 deep over cells (4..5, 5..6): the candidates hold the lowest-point
// contact at its bottom face's centre and triangle contacts that carry their triangle numbers.
TEST_F(QelcPrimitiveTerrainTest, ABoxSunkIntoTheFieldGetsItsLowestPointAndItsTriangles) {
  TerrainPair t(QelcBoxCreate(1, 1, 1), at({4.5, 5.5, 0.49}), ground.heightField());
  std::vector<QelcContact> candidates(600);
  QelcIntersectResult& r = t.p->result;
  r.contacts = candidates.data();
  r.capacity = 512;
  ASSERT_TRUE(BoxHeightFieldQueryInterfaceFn(&r, t.p->a.model, t.p->b.model, 0.002, nullptr));
  ASSERT_GT(r.contactCount, 1);
  const QelcContact& lowest = r.contacts[0];
  EXPECT_EQ(wordOf(lowest), 0x0201);
  EXPECT_EQ(lowest.surfaceIndex, 1);
  EXPECT_EQ(lowest.index1, -1);
  EXPECT_EQ(lowest.index2, -1);
  EXPECT_NEAR(lowest.separation, -0.01, 1e-12);
  QelcPairTest::expectNear(lowest.position, {4.5, 5.5, 0.0}, 1e-12);
  QelcPairTest::expectNear(lowest.normal, {0.0, 0.0, 1.0}, 1e-12);
  // The cell under it, triangles 98 and 99, and neighbours touched along its edges.
  std::set<int> numbers;
  for (int i = 1; i < r.contactCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r.contacts[i].index1, -1);
    EXPECT_GE(r.contacts[i].index2, 0);
    EXPECT_LT(r.contacts[i].index2, 2 * 81);
    numbers.insert(r.contacts[i].index2);
    EXPECT_NEAR(r.contacts[i].normal.z, 1.0, 1e-12);
    EXPECT_EQ(r.contacts[i].volume, 0.0);
    EXPECT_LT(r.contacts[i].separation, 0.002);
  }
  EXPECT_EQ(numbers.count(98), 1u);
  EXPECT_EQ(numbers.count(99), 1u);
  // Through the entry: reduced to at most 4, all 0.01 deep.
  EXPECT_EQ(t.run(QelcBoxHeightFieldQueryInterfaceIntersect), 1);
  EXPECT_LE(t.r().contactCount, 4);
  expectRestingContacts(t.r(), -0.01, 1e-9);
}

// Extended box off: 0.2 deep lies beyond the thickness 0.1, so no lowest-point contact.
TEST_F(QelcPrimitiveTerrainTest, ABoxDeeperThanTheThicknessGetsNoLowestPointContact) {
  TerrainPair t(QelcBoxCreate(1, 1, 1), at({4.5, 5.5, 0.3}), ground.heightField());
  std::vector<QelcContact> candidates(600);
  QelcIntersectResult& r = t.p->result;
  r.contacts = candidates.data();
  r.capacity = 512;
  BoxHeightFieldQueryInterfaceFn(&r, t.p->a.model, t.p->b.model, 0.002, nullptr);
  for (int i = 0; i < r.contactCount; ++i) EXPECT_NE(r.contacts[i].index2, -1) << i;
  // With the extended box it comes back.
  CxRGHeightFieldSetUseExtendedBoundingBox(ground.field, true);
  ASSERT_TRUE(BoxHeightFieldQueryInterfaceFn(&r, t.p->a.model, t.p->b.model, 0.002, nullptr));
  EXPECT_EQ(r.contacts[0].index2, -1);
  EXPECT_NEAR(r.contacts[0].separation, -0.2, 1e-12);
}

// Resting shapes through their entries, the field and the world turned and moved alike.
TEST_F(QelcPrimitiveTerrainTest, ShapesSunkIntoATurnedFieldTouchAlongItsUp) {
  const lsTransform fieldPose = turned({1, 0, 0}, 0.3, {1, 2, 3});
  struct Case {
    const char* name;
    QelcGeometry* shape;
    lsTransform local;  // in the field's frame
    QelcIntersectFn f;
  } cases[] = {
      {"box", QelcBoxCreate(1, 1, 1), at({4.5, 5.5, 0.49}), QelcBoxHeightFieldQueryInterfaceIntersect},
      {"sphere", QelcSphereCreate(0.5), at({4.3, 5.6, 0.49}), QelcSphereHeightFieldQueryInterfaceIntersect},
      {"cylinder", QelcCylinderCreate(0.4, 1.0), at({4.5, 5.5, 0.49}), QelcCylinderHeightFieldQueryInterfaceIntersect},
      {"capsule", QelcCapsuleCreate(0.25, 1.0), alongX({4.5, 5.5, 0.24}),
       QelcCapsuleHeightFieldQueryInterfaceIntersect},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShapePair p(c.shape, nullptr, ground.heightField(), &fieldPose);
    p.a.transform = QelcPairTest::compose(fieldPose, c.local);
    QelcModelSetTransformPtr(p.a.model, &p.a.transform.m[0][0]);
    ASSERT_EQ(p.run(c.f), 1);
    ASSERT_GT(p.result.contactCount, 0);
    EXPECT_LE(p.result.contactCount, 4);
    lsVec3 up = {fieldPose.m[2][0], fieldPose.m[2][1], fieldPose.m[2][2]};
    // The deepest 0.01; a sphere's edge contacts on neighbouring triangles are shallower.
    double deepest = 0.0;
    for (int i = 0; i < p.result.contactCount; ++i) {
      SCOPED_TRACE(i);
      QelcPairTest::expectNear(p.result.contacts[i].normal, up, 1e-9);
      EXPECT_GE(p.result.contacts[i].separation, -0.01 - 1e-9);
      EXPECT_LE(p.result.contacts[i].separation, 0.0);
      deepest = std::min(deepest, p.result.contacts[i].separation);
    }
    EXPECT_NEAR(deepest, -0.01, 1e-9);
    // Lifted clear of the ground: nothing.
    c.local.m[3][2] += 0.05;
    p.a.transform = QelcPairTest::compose(fieldPose, c.local);
    EXPECT_EQ(p.run(c.f), 0);
    EXPECT_EQ(p.result.contactCount, 0);
  }
}

// An upright capsule whose lowest point lies exactly on the ground passes no plane test and makes
// no end contact; sunk 0.01 its lower end does (first index -1), and no triangle contact lies
// deeper than it.
TEST_F(QelcPrimitiveTerrainTest, AnUprightCapsuleTouchesOnlyOnceItSinks) {
  TerrainPair resting(QelcCapsuleCreate(0.5, 1.0), at({4.3, 5.6, 1.0}), ground.heightField());
  ASSERT_DOUBLE_EQ(QelcCapsuleGetHalfLength(resting.p->a.geometry), 0.5);
  EXPECT_EQ(resting.run(QelcCapsuleHeightFieldQueryInterfaceIntersect), 0);
  EXPECT_EQ(resting.r().contactCount, 0);
  TerrainPair sunk(QelcCapsuleCreate(0.5, 1.0), at({4.3, 5.6, 0.99}), ground.heightField());
  ASSERT_EQ(sunk.run(QelcCapsuleHeightFieldQueryInterfaceIntersect), 1);
  ASSERT_GE(sunk.r().contactCount, 1);
  bool end = false;
  for (int i = 0; i < sunk.r().contactCount; ++i) {
    const QelcContact& c = sunk.r().contacts[i];
    EXPECT_GE(c.separation, -0.01 - 1e-12);
    if (c.index1 == -1 && wordOf(c) == 0x0201) {
      end = true;
      QelcPairTest::expectNear(c.position, {4.3, 5.6, -0.01}, 1e-12);
    }
  }
  EXPECT_TRUE(end);
}

// A sphere whose request wants one contact gets the smooth one (word 0x0203, on the field's
// surface); with more it gets triangle contacts with their numbers: triangle 1 of cell (3, 2) is 43.
TEST_F(QelcPrimitiveTerrainTest, ASphereGetsTheSmoothContactForOneAndTrianglesForMore) {
  TerrainPair t(QelcSphereCreate(0.1), at({3.7, 2.7, 0.09}), ground.heightField());
  t.p->request.contactMaxCount = 1;
  ASSERT_EQ(t.run(QelcSphereHeightFieldQueryInterfaceIntersect), 1);
  ASSERT_EQ(t.r().contactCount, 1);
  const QelcContact& smooth = t.r().contacts[0];
  EXPECT_EQ(wordOf(smooth), 0x0203);
  EXPECT_EQ(smooth.surfaceIndex, 1);
  EXPECT_EQ(smooth.index2, -1);
  EXPECT_NEAR(smooth.separation, -0.01, 1e-12);
  QelcPairTest::expectNear(smooth.position, {3.7, 2.7, 0.0}, 1e-12);
  QelcPairTest::expectNear(smooth.normal, {0.0, 0.0, 1.0}, 1e-12);

  t.p->request.contactMaxCount = 4;
  ASSERT_EQ(t.run(QelcSphereHeightFieldQueryInterfaceIntersect), 1);
  ASSERT_EQ(t.r().contactCount, 1);
  EXPECT_EQ(t.r().contacts[0].index2, 43);
  EXPECT_EQ(wordOf(t.r().contacts[0]), 0x0203);
  EXPECT_NEAR(t.r().contacts[0].separation, -0.01, 1e-12);
  // Overlap only: 1, no contact.
  t.p->request.contactMaxCount = 0;
  EXPECT_EQ(t.run(QelcSphereHeightFieldQueryInterfaceIntersect), 1);
  EXPECT_EQ(t.r().contactCount, 0);
}

// The smooth contact by hand: flat ground, a centre below it, the tolerance, a centre beyond the
// grid (clamped 1e-7 inside the edge), a slope, a disabled cell, and patches it refuses.
TEST_F(QelcPrimitiveTerrainTest, TheSmoothSphereContactFollowsTheSurface) {
  lsVec3 p, n;
  double depth = 0.0;
  // As the sphere pair calls it.
  auto single = [&](CxRGHeightField_* f, lsVec3 c, double r, double tol) {
    return IxSphereRGHeightFieldSingleContact(f, c, r, tol, p, n, depth, 5, 1e-5, 0.5);
  };
  ASSERT_TRUE(single(ground.field, {4.2, 4.2, 0.45}, 0.5, 0.001));
  EXPECT_NEAR(depth, 0.05, 1e-12);
  QelcPairTest::expectNear(n, {0, 0, 1}, 1e-12);
  ASSERT_TRUE(single(ground.field, {4.2, 4.2, -0.03}, 0.5, 0.001));
  EXPECT_NEAR(depth, 0.53, 1e-12);
  QelcPairTest::expectNear(n, {0, 0, 1}, 1e-12);
  // Only penetrations of at least the tolerance count.
  EXPECT_FALSE(single(ground.field, {4.2, 4.2, 0.5}, 0.5, 0.002));
  // Beyond the far edge: searched from the clamped point.
  ASSERT_TRUE(single(ground.field, {9.2, 4.0, 0.4}, 0.5, 0.001));
  EXPECT_DOUBLE_EQ(p.x, 9.0 - 1e-7);
  EXPECT_NEAR(depth, 0.5 - std::sqrt(0.2 * 0.2 + 0.4 * 0.4), 1e-6);
  QelcPairTest::expectNear(n, {0.2 / std::sqrt(0.2), 0.0, 0.4 / std::sqrt(0.2)}, 1e-6);
  // Far beyond it: the clamped foot point lies out of reach.
  EXPECT_FALSE(single(ground.field, {12.0, -3.0, 0.4}, 0.5, 0.001));
  EXPECT_DOUBLE_EQ(p.y, 0.0);

  // A slope z = 0.5 x: the foot point moves towards the closest point of the plane.
  FlatGround slope;
  for (int j = 0; j < slope.n; ++j)
    for (int i = 0; i < slope.n; ++i) slope.heights[j * slope.n + i] = 0.5 * i;  // the field's heights
  CxRGHeightFieldComputeMinMaxHeight(slope.field);
  const lsVec3 up = {-0.5 / std::sqrt(1.25), 0.0, 1.0 / std::sqrt(1.25)};
  const lsVec3 c = {5.0 + 0.4 * up.x, 5.0, 2.5 + 0.4 * up.z};  // 0.4 above the plane
  ASSERT_TRUE(single(slope.field, c, 0.5, 0.001));
  EXPECT_NEAR(depth, 0.1, 1e-2);
  QelcPairTest::expectNear(n, up, 2e-2);

  // The foot point on a disabled cell: the deepest of the enabled triangles under the sphere.
  ground.disabled[4 * 9 + 4] = true;
  CxRGHeightFieldSetCellsDisabledArray(ground.field, ground.disabled.get());
  ASSERT_TRUE(single(ground.field, {4.5, 4.5, 0.8}, 1.0, 0.001));
  EXPECT_NEAR(depth, 1.0 - std::sqrt(0.25 + 0.64), 1e-12);
  EXPECT_FALSE(single(ground.field, {4.5, 4.5, 0.4}, 0.45, 0.001));

  // A null patch and one with fewer than two vertices a side are refused: false.
  ZyTest::LogCapture log;
  EXPECT_FALSE(single(nullptr, {0, 0, 0}, 0.5, 0.001));
  EXPECT_TRUE(log.contains("IxSphereRGHeightFieldSingleContact: Field is null.\n"));
  CxRGHeightField_ thin = *ground.field;
  thin.nx = 1;
  EXPECT_FALSE(single(&thin, {0, 0, 0}, 0.5, 0.001));
  EXPECT_TRUE(log.contains(
      "IxSphereRGHeightFieldSingleContact: The field has 1 by 10 vertices, fewer than 2 a side.\n"));
  EXPECT_EQ(log.size(), 2u);
}

// A box across most of a fine field fills the 512 buffer: the size doubles to 1024, the message
// names it, the contacts found stay and are reduced; the next test uses 1024.
TEST_F(QelcPrimitiveTerrainTest, AFullBoxBufferDoublesItsSizeOnce) {
  FlatGround fine(41, 0.25);
  ASSERT_EQ(gQelcBoxHeightFieldQueryInterfaceContactBufferSize, 512);
  TerrainPair t(QelcBoxCreate(9, 9, 1), at({5.0, 5.0, 0.49}), fine.heightField());
  {
    ZyTest::LogCapture log;
    EXPECT_EQ(t.run(QelcBoxHeightFieldQueryInterfaceIntersect), 1);
    EXPECT_TRUE(log.contains("Contact buffer full in BoxHeightField. Buffer size was increased to 1024\n",
                             Zy::kLogDebug));
  }
  EXPECT_EQ(gQelcBoxHeightFieldQueryInterfaceContactBufferSize, 1024);
  expectRestingContacts(t.r(), -0.01, 1e-9);
  gQelcBoxHeightFieldQueryInterfaceContactBufferSize = 512;
}

// Two threads that filled the same size double it once; the size stops at 1 << 20.
TEST(QelcTerrainBufferSize, DoublesOnceAcrossThreadsAndStopsAtItsCap) {
  int size = 512;
  std::vector<std::thread> threads;
  for (int k = 0; k < 8; ++k) threads.emplace_back([&] { QelcTerrainBufferFull(size, 512, "BoxHeightField"); });
  for (auto& th : threads) th.join();
  EXPECT_EQ(size, 1024);
  size = kQelcTerrainBufferMax / 2;
  QelcTerrainBufferFull(size, size, "BoxHeightField");
  EXPECT_EQ(size, kQelcTerrainBufferMax);
  ZyTest::LogCapture log;
  QelcTerrainBufferFull(size, size, "BoxHeightField");
  EXPECT_EQ(size, kQelcTerrainBufferMax);
  EXPECT_EQ(log.size(), 0u);
}

// A query geometry that hands out no patch under the shape: no contact, 0.
TEST_F(QelcPrimitiveTerrainTest, NoPatchMeansNoContact) {
  struct Case {
    QelcGeometry* shape;
    QelcIntersectFn f;
  } cases[] = {{QelcBoxCreate(1, 1, 1), QelcBoxHeightFieldQueryInterfaceIntersect},
               {QelcCapsuleCreate(0.25, 1.0), QelcCapsuleHeightFieldQueryInterfaceIntersect},
               {QelcCylinderCreate(0.4, 1.0), QelcCylinderHeightFieldQueryInterfaceIntersect},
               {QelcSphereCreate(0.5), QelcSphereHeightFieldQueryInterfaceIntersect}};
  for (Case& c : cases) {
    QelcGeometry* none = QelcHeightFieldQueryInterfaceCreate(
        [](const ZyMath::Vector3T<double>&, const ZyMath::Vector3T<double>&) -> CxRGHeightField_* { return nullptr; });
    TerrainPair t(c.shape, at({4.5, 5.5, 0.2}), none);
    EXPECT_EQ(t.run(c.f), 0);
    EXPECT_EQ(t.r().contactCount, 0);
    EXPECT_EQ(t.r().groupCount, 0);
  }
}

// Size settings set negative by hand, or a result of negative capacity: the tests keep no
// contact, write nothing and ask for no memory.
TEST_F(QelcPrimitiveTerrainTest, NegativeBufferSizesServeNoContact) {
  int* settings[] = {&gQelcBoxHeightFieldQueryInterfaceContactBufferSize,
                     &gQelcCapsuleHeightFieldQueryInterfaceContactBufferSize,
                     &gQelcCylinderHeightFieldQueryInterfaceContactBufferSize,
                     &gQelcSphereHeightFieldQueryInterfaceContactBufferSize, &gQelcBoxTriListContactBufferSize,
                     &gQelcCapsuleTriListContactBufferSize, &gQelcCylinderTriListContactBufferSize,
                     &gQelcSphereTriListContactBufferSize};
  int saved[8];
  for (int k = 0; k < 8; ++k) {
    saved[k] = *settings[k];
    *settings[k] = -100;
  }
  using Make = QelcGeometry* (*)();
  const Make box = [] { return QelcBoxCreate(1, 1, 1); };
  const Make capsule = [] { return QelcCapsuleCreate(0.25, 1.0); };
  const Make cylinder = [] { return QelcCylinderCreate(0.4, 1.0); };
  const Make sphere = [] { return QelcSphereCreate(0.5); };
  struct Case {
    Make shape;
    lsTransform pose;
    QelcIntersectFn f;
    bool list;
  } cases[] = {
      {box, at({4.5, 5.5, 0.49}), QelcBoxHeightFieldQueryInterfaceIntersect, false},
      {capsule, alongX({4.5, 5.5, 0.24}), QelcCapsuleHeightFieldQueryInterfaceIntersect, false},
      {cylinder, at({4.5, 5.5, 0.49}), QelcCylinderHeightFieldQueryInterfaceIntersect, false},
      {sphere, at({4.3, 5.6, 0.49}), QelcSphereHeightFieldQueryInterfaceIntersect, false},
      {box, at({4.5, 5.5, 0.49}), QelcBoxTriangleListIntersect, true},
      {capsule, alongX({4.5, 5.5, 0.24}), QelcCapsuleTriangleListIntersect, true},
      {cylinder, at({4.5, 5.5, 0.49}), QelcCylinderTriangleListIntersect, true},
      {sphere, at({4.3, 5.6, 0.49}), QelcSphereTriangleListIntersect, true},
  };
  // capacity: the result's; -1 keeps it.
  auto expectNoContact = [&](const Case& c, int capacity) {
    TerrainPair t(c.shape(), c.pose, c.list ? ground.list() : ground.heightField());
    if (capacity != -1) t.p->result.capacity = capacity;
    const int answer = t.run(c.f);
    EXPECT_TRUE(answer == 0 || answer == 1);
    EXPECT_EQ(t.r().contactCount, 0);
    QelcContact untouched;
    std::memset(&untouched, 0x5A, sizeof untouched);
    EXPECT_EQ(std::memcmp(&t.p->contacts[0], &untouched, sizeof untouched), 0);
  };
  for (const Case& c : cases) expectNoContact(c, -1);
  for (int k = 0; k < 8; ++k) *settings[k] = saved[k];
  // A result of negative capacity, with the settings as they were: no contact written either.
  for (const Case& c : cases) expectNoContact(c, -3);
}

// ---- Lists ----

// A box on three touching triangles (the list hands out only those): after the reduction every
// contact's second index is one of their ids, up, 0.01 deep. The list's triangles carry no
// neighbour values, so their edges are probed: a point on an edge gets the probe's depth, the
// box's depth there times kQelcProbeShrink.
TEST_F(QelcPrimitiveTerrainTest, ABoxOnAListCarriesTheUserIdsAfterTheReduction) {
  ground.triangles.erase(ground.triangles.begin() + 3, ground.triangles.end());
  TerrainPair t(QelcBoxCreate(1, 1, 1), at({1.0, 0.4, 0.49}), ground.list());
  ASSERT_EQ(t.run(QelcBoxTriangleListIntersect), 1);
  expectRestingContacts(t.r(), -0.01, 2e-6);
  int probed = 0;
  for (int i = 0; i < t.r().contactCount; ++i) {
    const double s = t.r().contacts[i].separation;
    if (std::fabs(s + 0.01 * kQelcProbeShrink) < 1e-12) {
      ++probed;
    } else {
      EXPECT_NEAR(s, -0.01, 1e-12) << i;
    }
  }
  EXPECT_GT(probed, 0);
  for (int i = 0; i < t.r().contactCount; ++i) {
    EXPECT_GE(t.r().contacts[i].index2, kIdBase) << i;
    EXPECT_LE(t.r().contacts[i].index2, kIdBase + 2) << i;
    EXPECT_EQ(t.r().contacts[i].index1, -1) << i;
  }
}

// A box generator answering 0 ends the box test (triangles in the buffer or not); the capsule
// and cylinder go by the count.
TEST_F(QelcPrimitiveTerrainTest, ABoxGeneratorAnsweringZeroTestsNoTriangle) {
  ground.generatorAnswer = 0;
  TerrainPair box(QelcBoxCreate(1, 1, 1), at({4.5, 5.5, 0.49}), ground.list());
  EXPECT_EQ(box.run(QelcBoxTriangleListIntersect), 0);
  EXPECT_EQ(box.r().contactCount, 0);
  TerrainPair cylinder(QelcCylinderCreate(0.4, 1.0), at({4.5, 5.5, 0.49}), ground.list());
  EXPECT_EQ(cylinder.run(QelcCylinderTriangleListIntersect), 1);
  expectRestingContacts(cylinder.r(), -0.01, 1e-9);
}

// A lying capsule with a result of 4 or fewer contacts still collides: its kernel writes into
// the list buffer and the reduction brings the contacts down to the capacity. With no room at
// all it still answers that it touches.
TEST_F(QelcPrimitiveTerrainTest, ACapsuleWithASmallResultStillCollides) {
  {
    TerrainPair t(QelcCapsuleCreate(0.25, 1.0), alongX({4.5, 5.5, 0.24}), ground.list());
    t.p->result.capacity = 0;
    EXPECT_EQ(t.run(QelcCapsuleTriangleListIntersect), 1);
    EXPECT_EQ(t.r().contactCount, 0);
  }
  for (int capacity : {1, 2, 4, 16}) {
    SCOPED_TRACE(capacity);
    TerrainPair t(QelcCapsuleCreate(0.25, 1.0), alongX({4.5, 5.5, 0.24}), ground.list());
    t.p->result.capacity = capacity;
    ASSERT_EQ(t.run(QelcCapsuleTriangleListIntersect), 1);
    EXPECT_LE(t.r().contactCount, std::min(capacity, 4));
    expectRestingContacts(t.r(), -0.01, 1e-9);
    for (int i = 0; i < t.r().contactCount; ++i) EXPECT_GE(t.r().contacts[i].index2, kIdBase);
  }
}

// Spheres on the list: resting in front of a face, centred in its plane (separation -r), and
// behind it (nothing from that face).
TEST_F(QelcPrimitiveTerrainTest, ASphereOnAListSeesOnlyTheFrontOfAFace) {
  ground.triangles.erase(ground.triangles.begin() + 1, ground.triangles.end());  // cell (0, 0), triangle 0
  struct Case {
    double z;
    int answer;
    double separation;
  } cases[] = {{0.19, 1, -0.01}, {0.0, 1, -0.2}, {-0.05, 0, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.z);
    TerrainPair t(QelcSphereCreate(0.2), at({0.3, 0.3, c.z}), ground.list());
    ASSERT_EQ(t.run(QelcSphereTriangleListIntersect), c.answer);
    if (!c.answer) continue;
    ASSERT_EQ(t.r().contactCount, 1);
    EXPECT_NEAR(t.r().contacts[0].separation, c.separation, 1e-12);
    EXPECT_EQ(t.r().contacts[0].index2, kIdBase);
    QelcPairTest::expectNear(t.r().contacts[0].normal, {0, 0, 1}, 1e-12);
  }
}

// The sphere's path test: at rest (one sub-step) exactly the plain test; moving fast, one test at
// the present pose on the geometry's own buffer, with the triangle's id as both indices.
TEST_F(QelcPrimitiveTerrainTest, TheSpherePathTestOnAList) {
  TerrainPair t(QelcSphereCreate(0.2), at({0.3, 0.3, 0.19}), ground.list());
  std::vector<QelcUserTriangle> own(400);
  auto* geometryList = reinterpret_cast<QelcTriangleList*>(t.p->b.geometry);
  QelcTriangleListSetList(geometryList, own.data(), 0, static_cast<uint32_t>(own.size()));
  ASSERT_EQ(t.run(QelcSphereTriangleListIntersect), 1);
  std::vector<QelcContact> plain(t.p->contacts, t.p->contacts + t.r().contactCount);
  t.p->result.contactCount = 3;
  ASSERT_EQ(QelcSphereTriangleListPathIntersect(&t.p->pair, &t.p->result, 1.0 / 60.0), 1);
  ASSERT_EQ(t.r().contactCount, static_cast<int>(plain.size()));
  for (size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(std::memcmp(&plain[i], &t.p->contacts[i], sizeof plain[i]), 0);
  EXPECT_EQ(geometryList->count, 0u);  // the plain test fills the result's list

  double v[3] = {0.0, 0.0, -60.0};
  QelcModelSetLinearVelocityPtr(t.p->a.model, v);
  ASSERT_EQ(QelcSphereTriangleListPathIntersect(&t.p->pair, &t.p->result, 1.0 / 60.0), 1);
  EXPECT_GT(geometryList->count, 0u);
  ASSERT_GE(t.r().contactCount, 1);
  const QelcContact& c = t.r().contacts[0];
  EXPECT_EQ(c.index1, kIdBase);
  EXPECT_EQ(c.index2, kIdBase);
  EXPECT_NEAR(c.separation, -0.01, 1e-12);
  QelcModelSetLinearVelocityPtr(t.p->a.model, nullptr);
}

// A list triangle without neighbour values after one with them gets none (-2.0 and 0).
TEST(QelcTerrainListTriangle, ATriangleWithoutNeighboursGetsNone) {
  lsVec3 v[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  double up[3] = {0, 0, 1};
  float cosines[3] = {0.5f, 0.25f, 1.0f}, sines[3] = {0.1f, 0.2f, 0.3f};
  QelcUserTriangle with = {{&v[0], &v[1], &v[2]}, up, {&cosines[0], &cosines[1], &cosines[2]},
                           {&sines[0], &sines[1], &sines[2]}, 7};
  QelcUserTriangle without = {{&v[0], &v[1], &v[2]}, up, {}, {}, 8};
  lsVec3 corners[3] = {};
  CxTriangleNE record;
  QelcTriangleNEInit(&record, &corners[0], &corners[1], &corners[2]);
  QelcTerrainLoadUserTriangle(with, nullptr, corners, record);
  EXPECT_DOUBLE_EQ(record.edgeCos[1], 0.25);
  EXPECT_DOUBLE_EQ(record.edgeSin[2], double(0.3f));
  QelcTerrainLoadUserTriangle(without, nullptr, corners, record);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(record.edgeCos[k], -2.0);
    EXPECT_EQ(record.edgeSin[k], 0.0);
  }
}

// Refusals: a null pair or result, models of other types, a list result without its list:
// debug message, 0, the result as it was.
TEST_F(QelcPrimitiveTerrainTest, BadInputIsRefused) {
  const QelcIntersectFn all[] = {QelcBoxHeightFieldQueryInterfaceIntersect,
                                 QelcCapsuleHeightFieldQueryInterfaceIntersect,
                                 QelcCylinderHeightFieldQueryInterfaceIntersect,
                                 QelcSphereHeightFieldQueryInterfaceIntersect,
                                 QelcBoxTriangleListIntersect,
                                 QelcCapsuleTriangleListIntersect,
                                 QelcCylinderTriangleListIntersect,
                                 QelcSphereTriangleListIntersect};
  ZyTest::LogCapture log;
  for (QelcIntersectFn f : all) {
    QelcIntersectResult r;
    EXPECT_EQ(f(nullptr, &r), 0);
  }
  EXPECT_EQ(log.size(), 8u);
  const QelcIntersectFn lists[] = {QelcBoxTriangleListIntersect, QelcCapsuleTriangleListIntersect,
                                   QelcCylinderTriangleListIntersect, QelcSphereTriangleListIntersect};
  QelcGeometry* shapes[] = {QelcBoxCreate(1, 1, 1), QelcCapsuleCreate(0.25, 1.0), QelcCylinderCreate(0.4, 1.0),
                            QelcSphereCreate(0.5)};
  for (int k = 0; k < 4; ++k) {
    TerrainPair t(shapes[k], at({4.5, 5.5, 0.2}), ground.list());
    t.p->result.userTriangleList = nullptr;
    log.clear();
    EXPECT_EQ(t.run(lists[k]), 0);
    EXPECT_EQ(t.r().contactCount, 3);  // as run() left it
    EXPECT_EQ(log.size(), 1u);
  }
  // The inner tests and the triangle tests refuse null input.
  log.clear();
  QelcContact out;
  const lsVec3 h = {0.5, 0.5, 0.5};
  EXPECT_FALSE(BoxHeightFieldQueryInterfaceFn(nullptr, nullptr, nullptr, 0.001, nullptr));
  EXPECT_FALSE(CapsuleHeightFieldQueryInterfaceFn(nullptr, nullptr, nullptr, 0.001, nullptr));
  EXPECT_FALSE(SphereHeightFieldQueryInterfaceFn(nullptr, nullptr, nullptr, 0.001, nullptr));
  EXPECT_FALSE(collideAABBTri(nullptr, h, 0.001, &lsTransform::kIdentity, nullptr));
  EXPECT_FALSE(CxCollideSphereTriangle({0, 0, 0}, 0.5, nullptr, nullptr, &out));
  EXPECT_EQ(log.size(), 5u);
  // The sphere's path test: a pair without its list model, once.
  {
    TerrainPair t(QelcSphereCreate(0.5), at({4.5, 5.5, 0.2}), ground.list());
    t.p->pair.modelB = nullptr;
    log.clear();
    EXPECT_EQ(QelcSphereTriangleListPathIntersect(&t.p->pair, &t.p->result, 1.0 / 60.0), 0);
    EXPECT_EQ(t.r().contactCount, 0);  // as the fixture left it
    EXPECT_EQ(log.size(), 1u);
    EXPECT_TRUE(log.contains("QelcSphereTriangleListPathIntersect: The pair lacks a model.\n"));
    t.p->pair.modelB = t.p->b.model;
  }
  // A sphere handed to the box's test.
  TerrainPair wrong(QelcSphereCreate(0.5), at({4.5, 5.5, 0.2}), ground.heightField());
  log.clear();
  EXPECT_EQ(wrong.run(QelcBoxHeightFieldQueryInterfaceIntersect), 0);
  EXPECT_TRUE(log.contains(
      "QelcBoxHeightFieldQueryInterfaceIntersect: The models' geometries are not of the pair's types.\n"));
}
