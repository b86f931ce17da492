// Two triangle meshes through the dispatch: a cube sunk into a floor (one normal, one depth from
// the casts), a sphere sunk into it (regular mode), a triangle lying in a grid (coplanar corners),
// the touch-only answers, a collinear trace, two thin cubes, the registration and bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "CxTriangleMesh.h"
#include "QelcInteractions.h"
#include "QelcPrimitives.h"
#include "QelcTriangleMesh.h"
#include "QelcTriangleMeshDistance.h"
#include "QelcTriangleMeshTriangleMesh.h"
#include "support/LogCapture.h"
#include "support/MeshFixtures.h"
#include "support/MeshPairSupport.h"

namespace {

using ZyTest::MeshFixture;
using ZyTest::MeshPair;
using ZyTest::norm;
using ZyTest::placedAt;

class QelcTriangleMeshTriangleMeshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZyTest::startCollisionWithMeshTypes();
    QelcTriangleMeshTriangleMeshRegisterInteraction();
  }
  void TearDown() override { QelcTerm(); }

  std::unique_ptr<MeshPair> pairOf(MeshFixture& a, const lsTransform& pa, MeshFixture& b, const lsTransform& pb) {
    return std::make_unique<MeshPair>(a.makeMesh(), pa, b.makeMesh(), pb);
  }
};

// Two quads crossing along the x axis: a vertical one in y = 0 and a horizontal one in z = 0. The
// crossing segments meet at x = -0.5, 0 and 0.5: a trace on one line.
MeshFixture verticalQuad() {
  MeshFixture f;
  f.vertices = {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}};
  f.triangles = {0, 1, 2, 0, 2, 3};
  f.link();
  return f;
}
MeshFixture horizontalQuad() {
  MeshFixture f;
  f.vertices = {{-0.5, -0.5, 0}, {0.5, -0.5, 0}, {0.5, 0.5, 0}, {-0.5, 0.5, 0}};
  f.triangles = {0, 1, 2, 0, 2, 3};
  f.link();
  return f;
}

// n small vertical triangles across z = 0, one inside triangle 0 of each cell of a grid of 0.2
// cells (cell-local centre (0.15, 0.05)), 0.1 deep.
MeshFixture spikes(int n) {
  MeshFixture f;
  for (int k = 0; k < n; ++k) {
    const double cx = 0.2 * (k % 10) + 0.15, cy = 0.2 * (k / 10) + 0.05;
    const int v = int(f.vertices.size());
    f.vertices.insert(f.vertices.end(), {{cx - 0.03, cy, -0.1}, {cx + 0.03, cy, -0.1}, {cx, cy, 0.2}});
    f.triangles.insert(f.triangles.end(), {v, v + 1, v + 2});
  }
  f.link();
  return f;
}

// The 10 × 5 grid of 0.2 cells (100 triangles), less its last triangles down to count.
MeshFixture gridOf(int count) {
  MeshFixture f = ZyTest::gridMesh(10, 5, 0.2);
  f.triangles.resize(3 * size_t(count));
  f.link();
  return f;
}

}  // namespace

// The mode by the triangle counts: one-normal when both together have at most 119 and one has
// fewer than 20. Regular mode gives each spike the depth of its crossing (0.1); one-normal mode
// the casts' depth, 0 here: no vertical cast meets the vertical spikes.
TEST_F(QelcTriangleMeshTriangleMeshTest, TheTriangleCountsChooseTheMode) {
  struct Row {
    int grid, spikes;
    bool oneNormal;
  };
  const Row rows[] = {{100, 19, true}, {100, 20, false}, {99, 20, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.grid << " + " << r.spikes);
    MeshFixture comb = spikes(r.spikes), grid = gridOf(r.grid);
    auto p = pairOf(comb, placedAt(0, 0, 0), grid, placedAt(0, 0, 0));
    p->request.contactMaxCount = 60;
    ASSERT_EQ(p->intersect(), 1);
    ASSERT_GT(p->result.contactCount, 0);
    if (r.oneNormal) {
      EXPECT_LE(p->result.contactCount, 4);
    }
    for (int k = 0; k < p->result.contactCount; ++k) {
      EXPECT_NEAR(p->result.contacts[k].normal.z, 1.0, 1e-12);
      EXPECT_NEAR(p->result.contacts[k].separation, r.oneNormal ? 0.0 : -0.1, 1e-12);
    }
  }
}

// A 1 m cube (12 triangles) 0.05 into the two-triangle floor: one-normal mode. Every contact has
// the trace's normal, up from the floor (second) to the cube (first), and the one depth the two
// casts give: 0.2f - 0.1 (floor hit) - 0.15 (the cube's bottom).
TEST_F(QelcTriangleMeshTriangleMeshTest, ACubeSunkIntoAFloorGetsTheTraceNormalAndOneDepth) {
  MeshFixture cube = ZyTest::cubeMesh(0.5), floor = ZyTest::floorMesh();
  auto p = pairOf(cube, placedAt(0, 0, 0.45), floor, placedAt(0, 0, 0));
  ASSERT_EQ(p->intersect(), 1);
  ASSERT_EQ(p->pair.modelA, p->a);
  ASSERT_GT(p->result.contactCount, 0);
  EXPECT_LE(p->result.contactCount, 4);
  EXPECT_EQ(p->result.intersectReturn, 1);
  for (int k = 0; k < p->result.contactCount; ++k) {
    const QelcContact& c = p->result.contacts[k];
    EXPECT_NEAR(c.normal.z, 1.0, 1e-12);
    EXPECT_NEAR(c.separation, static_cast<double>(0.2f) - 0.25, 1e-12);
    EXPECT_NEAR(c.position.z, 0.0, 1e-12);
    EXPECT_LE(std::fabs(c.position.x), 0.5 + 1e-12);
    EXPECT_EQ(c.surfaceIndex, -1);
    EXPECT_GE(c.index1, 0);
    EXPECT_LT(c.index1, 12);
    EXPECT_GE(c.index2, 0);
    EXPECT_LT(c.index2, 2);
  }
}

// A 320-triangle sphere of radius 0.5 sunk 0.01 into the floor: regular mode (322 triangles). Its
// small triangles pierce the floor's faces, so every normal is the floor's, unit, and every
// separation lies between the sinking and 0.
TEST_F(QelcTriangleMeshTriangleMeshTest, ASphereSunkIntoAFloorGetsTheFloorsNormalInRegularMode) {
  MeshFixture sphere = ZyTest::icosphereMesh(2, 0.5), floor = ZyTest::floorMesh();
  ASSERT_EQ(sphere.count(), 320);
  auto p = pairOf(sphere, placedAt(0.1, -0.2, 0.49), floor, placedAt(0, 0, 0));
  ASSERT_EQ(p->intersect(), 1);
  ASSERT_GT(p->result.contactCount, 0);
  for (int k = 0; k < p->result.contactCount; ++k) {
    const QelcContact& c = p->result.contacts[k];
    EXPECT_NEAR(norm(c.normal), 1.0, 1e-12);
    EXPECT_NEAR(c.normal.z, 1.0, 1e-9);
    EXPECT_LE(c.separation, 0.0);
    EXPECT_GE(c.separation, -0.0101);
    EXPECT_NEAR(c.position.z, 0.0, 1e-12);
    // On the waterline circle of radius sqrt(0.5² - 0.49²) ≈ 0.0995 (the sphere's facets cut
    // inside it).
    EXPECT_LE(std::hypot(c.position.x - 0.1, c.position.y + 0.2), 0.1);
  }
}

// One triangle lying inside a grid triangle (1 + 120 triangles: regular mode): the overlap is the
// small triangle itself, its three corners the contacts, with the grid's normal and separation 0.
TEST_F(QelcTriangleMeshTriangleMeshTest, ACoplanarOverlapGivesItsCornersWithTheSecondsNormal) {
  const lsVec3 corners[3] = {{0.01, 0.03, 0}, {0.01, 0.08, 0}, {0.05, 0.08, 0}};
  MeshFixture small = ZyTest::oneTriangleMesh(corners[0], corners[1], corners[2]);
  // The small one faces -z, the grid +z: the contacts take the second's.
  MeshFixture grid = ZyTest::gridMesh(10, 6, 0.1);
  ASSERT_EQ(grid.count(), 120);
  auto p = pairOf(small, placedAt(0, 0, 0), grid, placedAt(0, 0, 0));
  ASSERT_EQ(p->intersect(), 1);
  ASSERT_EQ(p->result.contactCount, 3);
  int found = 0;
  for (int k = 0; k < 3; ++k) {
    const QelcContact& c = p->result.contacts[k];
    EXPECT_NEAR(c.normal.z, 1.0, 1e-15);
    EXPECT_EQ(c.separation, 0.0);
    for (const lsVec3& q : corners) found += c.position.x == q.x && c.position.y == q.y && c.position.z == q.z;
  }
  EXPECT_EQ(found, 3);
}

// The touch-only paths: a result without room walks for a yes/no (no contact, the answer also the
// intersect flag); a request for no contacts answers 1 with none; apart meshes answer 0.
TEST_F(QelcTriangleMeshTriangleMeshTest, TouchOnlyAnswersWithoutContacts) {
  struct Row {
    const char* name;
    double z;      // the cube's height over the floor
    int capacity;  // of the result
    int maxCount;  // of the request
    int answer;
  };
  const Row rows[] = {
      {"no room, sunk", 0.45, 0, 4, 1},       {"no room, above", 0.6, 0, 4, 0}, {"request none, sunk", 0.45, 64, 0, 1},
      {"request none, above", 0.6, 64, 0, 0}, {"apart", 0.6, 64, 4, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    MeshFixture cube = ZyTest::cubeMesh(0.5), floor = ZyTest::floorMesh();
    auto p = pairOf(cube, placedAt(0, 0, r.z), floor, placedAt(0, 0, 0));
    p->result.capacity = r.capacity;
    p->request.contactMaxCount = r.maxCount;
    EXPECT_EQ(p->intersect(), r.answer);
    EXPECT_EQ(p->result.contactCount, 0);
    EXPECT_EQ(p->result.groupCount, 0);
    EXPECT_EQ(p->result.intersectReturn, r.answer);
  }
}

// Two small meshes crossing along one line: the trace spans no plane, yet the meshes cross. Each
// contact keeps the normal and separation of its own triangle pair.
TEST_F(QelcTriangleMeshTriangleMeshTest, ACollinearTraceKeepsEachLeafsOwnContact) {
  MeshFixture vertical = verticalQuad(), horizontal = horizontalQuad();
  auto p = pairOf(vertical, placedAt(0, 0, 0), horizontal, placedAt(0, 0, 0));
  ASSERT_EQ(p->intersect(), 1);
  ASSERT_GT(p->result.contactCount, 0);
  for (int k = 0; k < p->result.contactCount; ++k) {
    const QelcContact& c = p->result.contacts[k];
    EXPECT_NEAR(norm(c.normal), 1.0, 1e-12);
    EXPECT_LE(c.separation, 0.0);
    EXPECT_NEAR(c.position.y, 0.0, 1e-12);
    EXPECT_NEAR(c.position.z, 0.0, 1e-12);
  }
}

// Cubes thinner than the casts' 0.1 back-off: half 0.0125 at z 0.035 on half 0.025 at 0, 0.0025
// deep. The casts start inside each cube, so the depth is the overlap.
TEST_F(QelcTriangleMeshTriangleMeshTest, ThinCubesAreCastFromInside) {
  MeshFixture upper = ZyTest::cubeMesh(0.0125), lower = ZyTest::cubeMesh(0.025);
  auto p = pairOf(upper, placedAt(0, 0, 0.035), lower, placedAt(0, 0, 0));
  ASSERT_EQ(p->intersect(), 1);
  ASSERT_EQ(p->pair.modelA, p->a);
  ASSERT_GT(p->result.contactCount, 0);
  for (int k = 0; k < p->result.contactCount; ++k) {
    EXPECT_NEAR(p->result.contacts[k].separation, -0.0025, 1e-9);
    EXPECT_NEAR(p->result.contacts[k].normal.z, 1.0, 1e-12);
  }
}

// Registered, the (TriangleMesh, TriangleMesh) entry holds the intersect alone; registering the
// whole mesh set again after distances were entered keeps them.
TEST_F(QelcTriangleMeshTriangleMeshTest, RegisteringTheMeshSetAgainRegistersTheDistances) {
  const int t = QelcTriangleMeshGetTypeId();
  ASSERT_EQ(t, 10);
  QelcInteractionTableElement* e = QelcInteractionTableGetElementPtr(t, t);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->interactions.intersect, QelcTriangleMeshTriangleMeshIntersect);
  EXPECT_EQ(e->interactions.hello, nullptr);
  // Storing the pair's record clears its distance slots; the set registers them again.
  QelcInteractionTableRegisterDistanceFn(t, t, nullptr);
  QelcInteractionTableRegisterApproximateDistanceFn(t, t, nullptr);
  EXPECT_EQ(QelcTriangleMeshRegisterInteractions(), 1);
  e = QelcInteractionTableGetElementPtr(t, t);
  EXPECT_EQ(e->interactions.intersect, QelcTriangleMeshTriangleMeshIntersect);
  EXPECT_EQ(e->interactions.distance, QelcTriangleMeshTriangleMeshDistance);
  EXPECT_EQ(e->interactions.approximateDistance, QelcTriangleMeshTriangleMeshApproximateDistance);
}

// Refused at debug level with 0, the result untouched: null pair or result, a mesh against a box,
// an unbuilt mesh, an empty one.
TEST_F(QelcTriangleMeshTriangleMeshTest, BadInputIsRefused) {
  QelcBoxRegisterType();
  MeshFixture cube = ZyTest::cubeMesh(0.5), floor = ZyTest::floorMesh();
  auto p = pairOf(cube, placedAt(0, 0, 0.45), floor, placedAt(0, 0, 0));
  p->result.contactCount = 7;
  {
    ZyTest::LogCapture log(Zy::kLogDebug);
    EXPECT_EQ(QelcTriangleMeshTriangleMeshIntersect(nullptr, &p->result), 0);
    EXPECT_TRUE(log.contains("QelcTriangleMeshTriangleMeshIntersect: Pair is null.\n"));
    EXPECT_EQ(QelcTriangleMeshTriangleMeshIntersect(&p->pair, nullptr), 0);
    EXPECT_TRUE(log.contains("QelcTriangleMeshTriangleMeshIntersect: Result is null.\n"));
  }
  EXPECT_EQ(p->result.contactCount, 7);

  MeshPair mismatched(cube.makeMesh(), placedAt(0, 0, 0.45), QelcBoxCreate(1, 1, 1), placedAt(0, 0, 0));
  mismatched.result.contactCount = 7;
  EXPECT_EQ(QelcTriangleMeshTriangleMeshIntersect(&mismatched.pair, &mismatched.result), 0);
  EXPECT_EQ(mismatched.result.contactCount, 7);

  QelcGeometry* unbuilt = CxTriangleMeshCreate(12, 0);
  CxTriangleMeshLinkData(unbuilt, cube.corners.data(), cube.normalArray(), cube.count());
  MeshPair notBuilt(unbuilt, placedAt(0, 0, 0.45), floor.makeMesh(), placedAt(0, 0, 0));
  notBuilt.result.contactCount = 7;
  MeshPair empty(CxTriangleMeshCreate(1, 0), placedAt(0, 0, 0.45), floor.makeMesh(), placedAt(0, 0, 0));
  CxTriangleMeshBuild(empty.geometryA);
  empty.result.contactCount = 7;
  ZyTest::LogCapture log(Zy::kLogDebug);
  EXPECT_EQ(QelcTriangleMeshTriangleMeshIntersect(&notBuilt.pair, &notBuilt.result), 0);
  EXPECT_EQ(QelcTriangleMeshTriangleMeshIntersect(&empty.pair, &empty.result), 0);
  EXPECT_EQ(log.count("QelcTriangleMeshTriangleMeshIntersect: The mesh is unbuilt or empty.\n"), 2u);
  EXPECT_EQ(notBuilt.result.contactCount, 7);
  EXPECT_EQ(empty.result.contactCount, 7);
}
// A cube sunk 1 mm into a grid of 2 m cells (140 triangles: regular mode), its sides crossing the
// seams between the grid's coplanar triangles: every contact takes the floor's normal and depth,
// none leans toward the side it lies on.
TEST_F(QelcTriangleMeshTriangleMeshTest, ACubeAcrossTheSeamsOfAFlatGridGetsTheFloorsNormal) {
  MeshFixture cube = ZyTest::cubeMesh(0.5), grid = ZyTest::gridMesh(8, 8, 2.0);
  auto p = pairOf(cube, placedAt(0.7, -0.4, 0.499), grid, placedAt(-8, -8, 0));
  ASSERT_EQ(p->intersect(), 1);
  ASSERT_GT(p->result.contactCount, 2);
  for (int k = 0; k < p->result.contactCount; ++k) {
    const QelcContact& c = p->result.contacts[k];
    SCOPED_TRACE(k);
    EXPECT_NEAR(c.normal.x, 0.0, 1e-12);
    EXPECT_NEAR(c.normal.y, 0.0, 1e-12);
    EXPECT_NEAR(c.normal.z, 1.0, 1e-12);
    EXPECT_NEAR(c.separation, -0.001, 1e-9);
    EXPECT_NEAR(c.position.z, 0.0, 1e-12);
  }
}
