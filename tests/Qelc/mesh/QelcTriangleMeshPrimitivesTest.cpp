// Triangle meshes against primitives through the collision core's dispatch: the table after the
// group registration, a sphere and a plane on the two-triangle floor [-1, 1]² (z = 0, normal +z),
// a mesh sunk below a plane, touch-only requests and bad pairs.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <memory>
#include <vector>

#include <ZyPlatform/ThreadPool.h>

#include "QelPool.h"
#include "QelcInteractions.h"
#include "QelcPrimitives.h"
#include "QelcTriangleMeshPairs.h"
#include "support/LogCapture.h"
#include "support/MeshFixtures.h"
#include "support/QelcPairTestSupport.h"

namespace {

using QelcPairTest::at;
using QelcPairTest::expectNear;
using QelcPairTest::ShapePair;
using QelcPairTest::turned;

class QelcTriangleMeshPrimitivesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZyTest::startCollisionWithMeshTypes();
    QelcPrimitivesRegisterTypes();
    QelcTriangleMeshPrimitivesRegisterInteractions();
    QelcTriangleMeshCapsuleRegisterInteraction();
    QelPoolInit(&pool, 2, 1025 * int(sizeof(QelcContact)), 8);  // the bridge's contact blocks
  }
  void TearDown() override {
    QelPoolTerm(&pool);
    QelcTerm();
  }
  // The fixture's mesh (model A at meshPose) against shape (model B at shapePose), greeted; the
  // models' tolerances are 0.001.
  std::unique_ptr<ShapePair> pairOf(ZyTest::MeshFixture& f, const lsTransform& meshPose, QelcGeometry* shape,
                                    const lsTransform& shapePose) {
    auto p = std::make_unique<ShapePair>(f.makeMesh(), &meshPose, shape, &shapePose);
    p->result.contactPool = &pool;
    QelcHello(&p->pair);
    return p;
  }
  // QelcIntersect over a stale buffer and counts; the pair's answer.
  static int intersect(ShapePair& p) {
    std::memset(p.contacts, 0x5A, sizeof p.contacts);
    p.result.contactCount = 3;
    p.result.groupCount = 2;
    p.result.normal = {0.0, 0.6, -0.2};  // a stale contacts normal must not steer the reduction
    QelcIntersect(&p.pair, &p.result);
    return p.result.intersectReturn;
  }
  QelPool pool;
};

// Kinds in the table entry: only the intersect slot is set, the reversed entry exchanges.
TEST_F(QelcTriangleMeshPrimitivesTest, TheGroupFillsTheIntersectSlotAloneOfEachPrimitiveEntry) {
  for (int shape : {int(kQelcGeometryPlane), int(kQelcGeometrySphere), int(kQelcGeometryBox), int(kQelcGeometryCylinder)}) {
    const QelcInteractionTableElement* e = QelcInteractionTableGetElementPtr(kQelcGeometryTriangleMesh, shape);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->swap, 0) << shape;
    EXPECT_NE(e->interactions.intersect, nullptr) << shape;
    EXPECT_EQ(e->interactions.hello, nullptr);
    EXPECT_EQ(e->interactions.goodbye, nullptr);
    EXPECT_EQ(e->interactions.pathIntersect, nullptr);
    EXPECT_EQ(e->interactions.safeTime, nullptr);
    EXPECT_EQ(e->interactions.distance, nullptr);
    EXPECT_EQ(e->interactions.approximateDistance, nullptr);
    EXPECT_EQ(e->interactions.usesMultithreading, nullptr);
    EXPECT_EQ(QelcInteractionTableGetElementPtr(shape, kQelcGeometryTriangleMesh)->swap, 1) << shape;
  }
}

// A sphere of radius 0.5 at (0.2, 0.1, 0.49): one contact 0.01 deep at its lowest point, the
// normal from the sphere into the mesh, and the contacts normal turned with it.
TEST_F(QelcTriangleMeshPrimitivesTest, ASphereSunkIntoTheFloorPointsIntoTheMesh) {
  ZyTest::MeshFixture floor = ZyTest::floorMesh();
  auto p = pairOf(floor, at({0, 0, 0}), QelcSphereCreate(0.5), at({0.2, 0.1, 0.49}));
  ASSERT_EQ(intersect(*p), 1);
  ASSERT_EQ(p->result.contactCount, 1);
  const QelcContact& c = p->result.contacts[0];
  expectNear(c.normal, {0, 0, -1}, 1e-12);
  expectNear(c.position, {0.2, 0.1, -0.01}, 1e-12);
  EXPECT_NEAR(c.separation, -0.01, 1e-12);
  EXPECT_TRUE(c.index1 == 0 || c.index1 == 1) << c.index1;
  EXPECT_EQ(c.index2, 0);
  EXPECT_EQ(c.modelA, p->a.model);
  EXPECT_GT(-p->result.normal.z, 0.9);
  EXPECT_NEAR(p->result.normal.x, 0.0, 1e-12);
  EXPECT_NEAR(p->result.normal.y, 0.0, 1e-12);
}

// A shape sunk 0.01 into the floor over triangle 0 alone: its pose at depth d below touching
// (lowest point at -d).
struct Sunk {
  const char* name;
  QelcGeometry* (*make)();
  lsTransform (*pose)(double d);
  std::vector<int> secondIds;  // what the second feature id may be
};

std::vector<Sunk> sunkShapes() {
  return {
      {"box", [] { return QelcBoxCreate(1, 1, 1); }, [](double d) { return at({0.55, -0.55, 0.5 - d}); }, {0}},
      {"sphere", [] { return QelcSphereCreate(0.5); }, [](double d) { return at({0.5, -0.5, 0.5 - d}); }, {0}},
      {"upright cylinder", [] { return QelcCylinderCreate(0.5, 1.0); },
       [](double d) { return at({0.5, -0.5, 0.5 - d}); }, {0}},
      {"capsule along x", [] { return QelcCapsuleCreate(0.25, 1.0); },
       [](double d) { return QelcPairTest::alongX({0.35, -0.7, 0.25 - d}); }, {-1, 0, 1}},
  };
}

// Normals from the shape into the mesh (also the contacts normal, whatever an earlier pair left
// there), separations down to -0.01, the triangle first, at most
// the request's count in the one group; 0.0005 apart (inside the tolerances) nothing; touch only
// one without contacts.
TEST_F(QelcTriangleMeshPrimitivesTest, ShapesSunkIntoTheFloorTouchApartAndTouchOnly) {
  ZyTest::MeshFixture floor = ZyTest::floorMesh();
  for (const Sunk& s : sunkShapes()) {
    SCOPED_TRACE(s.name);
    auto p = pairOf(floor, at({0, 0, 0}), s.make(), s.pose(0.01));
    ASSERT_EQ(intersect(*p), 1);
    const QelcIntersectResult& r = p->result;
    ASSERT_GE(r.contactCount, 1);
    EXPECT_EQ(r.groupCount, 1);
    EXPECT_LE(r.contactCount, p->request.contactMaxCount);
    double least = 1.0;
    for (int i = 0; i < r.contactCount; ++i) {
      const QelcContact& c = r.contacts[i];
      expectNear(c.normal, {0, 0, -1}, 1e-9);
      EXPECT_GE(c.separation, -0.01 - 1e-9) << i;
      EXPECT_LE(c.separation, 1e-14) << i;
      EXPECT_EQ(c.index1, 0);
      EXPECT_NE(std::find(s.secondIds.begin(), s.secondIds.end(), c.index2), s.secondIds.end()) << c.index2;
      least = std::min(least, c.separation);
    }
    EXPECT_NEAR(least, -0.01, 1e-9);
    expectNear(r.normal, {0, 0, -1}, 1e-9);

    auto apart = pairOf(floor, at({0, 0, 0}), s.make(), s.pose(-0.0005));
    EXPECT_EQ(intersect(*apart), 0);
    EXPECT_EQ(apart->result.contactCount, 0);

    auto touch = pairOf(floor, at({0, 0, 0}), s.make(), s.pose(0.01));
    touch->request.contactMaxCount = 0;
    EXPECT_EQ(intersect(*touch), 1);
    EXPECT_EQ(touch->result.contactCount, 0);
    EXPECT_EQ(touch->result.groupCount, 0);
  }
}

// The floor turned 30° about x crosses the plane z = 0 along the x axis: waterline contacts on it,
// normals along the plane's +z, a unit contacts normal. A floor raised by 1 lies above: nothing.
TEST_F(QelcTriangleMeshPrimitivesTest, AMeshAcrossAPlaneGetsWaterlineContactsAndOneAboveNone) {
  ZyTest::MeshFixture floor = ZyTest::floorMesh();
  auto across = pairOf(floor, turned({1, 0, 0}, M_PI / 6, {0, 0, 0}), QelcPlaneCreate(), at({0, 0, 0}));
  ASSERT_EQ(intersect(*across), 1);
  const QelcIntersectResult& r = across->result;
  ASSERT_GE(r.contactCount, 2);
  for (int i = 0; i < r.contactCount; ++i) {
    const QelcContact& c = r.contacts[i];
    expectNear(c.normal, {0, 0, 1}, 1e-12);
    EXPECT_NEAR(c.separation, -std::sin(M_PI / 6), 1e-12) << i;  // the lowest corner's height
    EXPECT_TRUE(c.index1 == 0 || c.index1 == 1) << c.index1;
    EXPECT_EQ(c.index2, 0);
  }
  expectNear(r.normal, {0, 0, 1}, 1e-12);

  auto above = pairOf(floor, at({0, 0, 1}), QelcPlaneCreate(), at({0, 0, 0}));
  EXPECT_EQ(intersect(*above), 0);
  EXPECT_EQ(above->result.contactCount, 0);
}

// One triangle 0.01 under a plane turned to face (0, -1, 1)/√2: its three corners at -0.01.
TEST_F(QelcTriangleMeshPrimitivesTest, AFlatMeshSunkBelowAPlaneKeepsItsCorners) {
  ZyTest::MeshFixture tri = ZyTest::oneTriangleMesh({0, 0, -0.01}, {1, 0, -0.01}, {0, 1, -0.01});
  const lsTransform plane = turned({1, 0, 0}, M_PI / 4, {0.5, -2, 3});
  auto p = pairOf(tri, QelcPairTest::compose(plane, at({0, 0, 0})), QelcPlaneCreate(), plane);
  ASSERT_EQ(intersect(*p), 1);
  ASSERT_EQ(p->result.contactCount, 3);
  const double s = std::sqrt(0.5);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(p->result.contacts[i].separation, -0.01, 1e-12);
    expectNear(p->result.contacts[i].normal, {0, -s, s}, 1e-12);
  }
}

// A cylinder on the floor tilted 10° about x, face normals first: every normal is the negated
// triangle normal.
TEST_F(QelcTriangleMeshPrimitivesTest, ACylinderWithFaceNormalsFirstTakesTheTriangleNormals) {
  ZyTest::MeshFixture floor = ZyTest::floorMesh();
  const double a = 10.0 * M_PI / 180.0;
  const lsTransform tilt = turned({1, 0, 0}, a, {0, 0, 0});
  auto p = pairOf(floor, tilt, QelcCylinderCreate(0.3, 0.6), QelcPairTest::compose(tilt, at({0.1, 0.1, 0.29})));
  p->request.faceNormalsFirst = 1;
  ASSERT_EQ(intersect(*p), 1);
  ASSERT_GE(p->result.contactCount, 1);
  for (int i = 0; i < p->result.contactCount; ++i)
    expectNear(p->result.contacts[i].normal, {0, std::sin(a), -std::cos(a)}, 1e-12);
}

// Models that are not (mesh, its shape), an unbuilt mesh, an empty one: refused, 0, untouched.
TEST_F(QelcTriangleMeshPrimitivesTest, RefusesBadPairsLeavingTheResult) {
  ZyTest::MeshFixture floor = ZyTest::floorMesh();
  ShapePair wrong(QelcBoxCreate(1, 1, 1), nullptr, QelcSphereCreate(1), nullptr);
  ShapePair unbuilt(QelcTriangleMeshCreate(4), nullptr, QelcSphereCreate(1), nullptr);
  ShapePair empty(ZyTest::MeshFixture().makeMesh(), nullptr, QelcPlaneCreate(), nullptr);
  ShapePair noRequest(floor.makeMesh(), nullptr, QelcSphereCreate(1), nullptr);
  noRequest.pair.request = nullptr;
  struct Case {
    ShapePair* pair;
    QelcIntersectFn fn;
    const char* message;
  } cases[] = {
      {&wrong, QelcTriangleMeshSphereIntersect,
       "QelcTriangleMeshSphereIntersect: The models' geometries are not of the pair's types.\n"},
      {&unbuilt, QelcTriangleMeshSphereIntersect,
       "QelcTriangleMeshSphereIntersect: The mesh is not built or has no triangle.\n"},
      {&empty, QelcTriangleMeshPlaneIntersect,
       "QelcTriangleMeshPlaneIntersect: The mesh is not built or has no triangle.\n"},
      {&noRequest, QelcTriangleMeshSphereIntersect, "QelcTriangleMeshSphereIntersect: The pair's request is null.\n"},
  };
  for (const Case& c : cases) {
    ZyTest::LogCapture log;
    EXPECT_EQ(c.pair->run(c.fn), 0) << c.message;
    EXPECT_EQ(log.count(c.message), 1u) << c.message;
    EXPECT_EQ(log.size(), 1u) << c.message;
    EXPECT_EQ(c.pair->result.contactCount, 3);
    EXPECT_EQ(c.pair->result.groupCount, 2);
  }
}

// A box pair without a request is served under the default one: at most its 6 contacts, the
// box's face pressed 0.01 into the floor.
TEST_F(QelcTriangleMeshPrimitivesTest, ABoxPairWithoutARequestTakesTheDefaultOne) {
  ZyTest::MeshFixture floor = ZyTest::floorMesh();
  const lsTransform meshPose = at({0, 0, 0}), boxPose = at({0.1, 0.2, 0.49});
  ShapePair p(floor.makeMesh(), &meshPose, QelcBoxCreate(1, 1, 1), &boxPose);
  p.result.contactPool = &pool;
  p.pair.request = nullptr;
  ZyTest::LogCapture log;
  ASSERT_EQ(p.run(QelcTriangleMeshBoxIntersect), 1);
  EXPECT_EQ(log.size(), 0u);
  ASSERT_GE(p.result.contactCount, 3);
  EXPECT_LE(p.result.contactCount, gQelcTriangleMeshBoxDefaultRequest.contactMaxCount);
  double least = 1.0;
  for (int i = 0; i < p.result.contactCount; ++i) {
    expectNear(p.result.contacts[i].normal, {0, 0, -1}, 1e-9);
    least = std::min(least, p.result.contacts[i].separation);
  }
  EXPECT_NEAR(least, -0.01, 1e-9);
}

}  // namespace

// A box of side 1 sunk 0.01 into a grid of 0.125 cells with its sides on grid lines: the
// triangles beside it touch its sides in their own plane; only the face contacts remain, the
// four corners of the footprint.
TEST_F(QelcTriangleMeshPrimitivesTest, ABoxFlushWithGridLinesGetsOnlyItsFootprintCorners) {
  ZyTest::MeshFixture grid = ZyTest::gridMesh(16, 16, 0.125);
  for (lsVec3& v : grid.vertices) v = {v.x - 1, v.y - 1, v.z};
  grid.link();
  auto p = pairOf(grid, at({0, 0, 0}), QelcBoxCreate(1, 1, 1), at({0, 0, 0.49}));
  ASSERT_EQ(intersect(*p), 1);
  ASSERT_EQ(p->result.contactCount, 4);
  EXPECT_EQ(p->result.groupCount, 1);
  expectNear(p->result.normal, {0, 0, -1}, 1e-12);  // the dropped side touches do not tilt it
  for (int i = 0; i < 4; ++i) {
    const QelcContact& c = p->result.contacts[i];
    expectNear(c.normal, {0, 0, -1}, 1e-12);
    EXPECT_NEAR(std::fabs(c.position.x), 0.5, 1e-12);
    EXPECT_NEAR(std::fabs(c.position.y), 0.5, 1e-12);
    EXPECT_NEAR(c.separation, -0.01, 1e-12);
  }
}

// Pairs of their own on the threads of a pool, each walk's scratch on its unit's stack, give the
// contacts the same pairs give here.
TEST_F(QelcTriangleMeshPrimitivesTest, PairsOnAPoolsThreadsGiveTheSameContacts) {
  ZyTest::MeshFixture grid = ZyTest::gridMesh(16, 16, 0.125);
  struct Unit : ZyPlatform::ThreadPool::WorkUnit {
    ShapePair* pair = nullptr;
    int answer = -1;
    void process() override { answer = QelcIntersect(&pair->pair, &pair->result) ? pair->result.contactCount : -1; }
  };
  std::vector<std::unique_ptr<ShapePair>> pairs;
  std::vector<QelPool> pools(8);
  std::vector<Unit> units(8);
  for (int i = 0; i < 8; ++i) {
    QelcGeometry* shape = i % 2 ? QelcSphereCreate(0.5) : QelcBoxCreate(1, 1, 1);
    pairs.push_back(pairOf(grid, at({0, 0, 0}), shape, at({0.6 + 0.1 * i, 1.1, 0.49})));
    QelPoolInit(&pools[i], 2, 1025 * int(sizeof(QelcContact)), 8);
    pairs.back()->result.contactPool = &pools[i];
    units[i].pair = pairs.back().get();
  }
  ZyPlatform::ThreadPool threads(4);
  ZyPlatform::ThreadPoolExecute(&threads, units);
  for (int i = 0; i < 8; ++i) {
    const std::vector<QelcContact> there(pairs[i]->contacts, pairs[i]->contacts + pairs[i]->result.contactCount);
    ASSERT_GE(units[i].answer, 1) << i;
    QelcIntersect(&pairs[i]->pair, &pairs[i]->result);
    ASSERT_EQ(pairs[i]->result.contactCount, units[i].answer) << i;
    for (int k = 0; k < units[i].answer; ++k) {
      expectNear(there[k].position, pairs[i]->contacts[k].position, 0.0);
      EXPECT_EQ(there[k].separation, pairs[i]->contacts[k].separation);
    }
    QelPoolTerm(&pools[i]);
  }
}
