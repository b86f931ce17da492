// A triangle mesh against a triangle list through the dispatch: which face normal a crossing
// takes (and when a fold refuses it), coplanar overlaps, the list's normal made unit, the culling
// limit, the generator's zero, touch-only requests and bad input; the box-triangle pruning test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <vector>

#include "QelcTriangleList.h"
#include "QelcTriangleMesh.h"
#include "QelcTriangleMeshTriangleList.h"
#include "support/LogCapture.h"
#include "support/MeshFixtures.h"
#include "support/MeshPairSupport.h"

namespace {

using ZyTest::MeshFixture;
using ZyTest::MeshPair;
using ZyTest::norm;
using ZyTest::placedAt;

constexpr int kIdBase = 500;

// Triangles handed out by the list's box generator, whatever the box; ids from kIdBase.
struct ListFixture {
  std::deque<lsVec3> vertices;
  std::deque<lsVec3> normals;
  std::vector<QelcUserTriangle> triangles;
  bool answerZero = false;

  // The normal as given (any length), not the corners' own.
  void add(const lsVec3& a, const lsVec3& b, const lsVec3& c, const lsVec3& normal) {
    lsVec3* v = &vertices.emplace_back(a);
    lsVec3* w = &vertices.emplace_back(b);
    lsVec3* x = &vertices.emplace_back(c);
    lsVec3* n = &normals.emplace_back(normal);
    QelcUserTriangle t{};
    t.vertices[0] = v, t.vertices[1] = w, t.vertices[2] = x;
    t.normal = &n->x;
    t.id = kIdBase + int(triangles.size());
    triangles.push_back(t);
  }
  static int all(QelcModelPair*, lsVec3*, lsVec3*, QelcTriangleList* list) {
    auto* f = static_cast<ListFixture*>(list->userData);
    if (f->answerZero) return 0;
    const uint32_t k = std::min<uint32_t>(list->capacity, uint32_t(f->triangles.size()));
    std::copy_n(f->triangles.begin(), k, list->triangles);
    list->count = k;
    return int(k);
  }
  QelcGeometry* make() {
    QelcTriangleList* l = QelcTriangleListCreate2(nullptr, all, nullptr, 4.0, 4.0, 4.0);
    l->userData = this;
    return &l->header;
  }
};

// A small vertical triangle across z = 0 within x in [-0.2, 0.2].
const lsVec3 kSmall[3] = {{-0.2, 0, -0.1}, {0.2, 0, -0.1}, {0, 0, 0.2}};

class QelcTriangleMeshTriangleListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZyTest::startCollisionWithMeshTypes();
    QelcTriangleListRegisterType();
    QelcTriangleMeshTriangleListRegisterInteraction();
    resultList = QelcTriangleListCreate(nullptr, 1, 1, 1);
    resultList->triangles = buffer.data();
    resultList->capacity = uint32_t(buffer.size());
  }
  void TearDown() override {
    QelcTriangleListDestroy(resultList);
    QelcTerm();
  }
  std::unique_ptr<MeshPair> pairOf(MeshFixture& mesh, const lsTransform& pose, ListFixture& list) {
    auto p = std::make_unique<MeshPair>(mesh.makeMesh(), pose, list.make(), placedAt(0, 0, 0));
    p->result.userTriangleList = resultList;
    return p;
  }
  // The small vertical triangle as the mesh, piercing one big list triangle in z = 0 whose normal
  // is (0, 0, normalZ).
  std::unique_ptr<MeshPair> spikeThroughList(double normalZ = 1.0) {
    list.add({-1, -1, 0}, {1, -1, 0}, {0, 1, 0}, {0, 0, normalZ});
    return pairOf(spike, placedAt(0, 0, 0), list);
  }
  MeshFixture spike = ZyTest::oneTriangleMesh(kSmall[0], kSmall[1], kSmall[2]);
  ListFixture list;
  std::vector<QelcUserTriangle> buffer = std::vector<QelcUserTriangle>(256);
  QelcTriangleList* resultList = nullptr;
};

}  // namespace

// A list triangle piercing the middle of a floor triangle (code 3): minus the mesh triangle's
// normal, from the list toward the mesh. A mesh triangle piercing a list triangle (code 2): the
// list's normal, unless the mesh triangle's fold across its edge 0 refuses that direction.
TEST_F(QelcTriangleMeshTriangleListTest, TheCrossingChoosesTheFaceNormal) {
  struct Row {
    const char* name;
    bool meshIsFloor;  // else the mesh is the small triangle and the list the big one
    bool foldEdge0;    // the small mesh triangle has a flat neighbour across edge 0
    int contacts;      // 0 or more
    double normalZ;
  };
  const Row rows[] = {
      {"list pierces the mesh", true, false, 1, -1.0},
      {"mesh pierces the list", false, false, 1, 1.0},
      {"mesh pierces the list, fold refuses", false, true, 0, 0.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    MeshFixture mesh = r.meshIsFloor ? ZyTest::floorMesh() : ZyTest::oneTriangleMesh(kSmall[0], kSmall[1], kSmall[2]);
    if (r.foldEdge0) mesh.corners[0].edgeCosine = 1.0f, mesh.corners[0].edgeSine = 0.0f;
    ListFixture crossing;
    if (r.meshIsFloor)
      crossing.add({0.2, -0.3, -0.1}, {0.4, -0.3, -0.1}, {0.3, -0.3, 0.2}, {0, -1, 0});
    else
      crossing.add({-1, -1, 0}, {1, -1, 0}, {0, 1, 0}, {0, 0, 1});
    auto p = pairOf(mesh, placedAt(0, 0, 0), crossing);
    const int answer = p->intersect();
    if (r.contacts == 0) {
      EXPECT_EQ(answer, 0);
      EXPECT_EQ(p->result.contactCount, 0);
      continue;
    }
    ASSERT_EQ(answer, 1);
    ASSERT_GT(p->result.contactCount, 0);
    for (int k = 0; k < p->result.contactCount; ++k) {
      const QelcContact& c = p->result.contacts[k];
      EXPECT_NEAR(c.normal.z, r.normalZ, 1e-12);
      EXPECT_LE(c.separation, 0.0);
      EXPECT_EQ(c.index2, kIdBase);
      EXPECT_EQ(c.surfaceIndex, -1);
      EXPECT_NEAR(c.position.z, 0.0, 1e-12);
    }
  }
}

// The mesh triangle crosses the list triangle 0.1 below its top along the list's normal; a list
// normal of length 5 gives the same unit normal and depth, a zero one no contact.
TEST_F(QelcTriangleMeshTriangleListTest, TheListsNormalIsMadeUnit) {
  double depth[2] = {0, 0};
  const double lengths[3] = {1.0, 5.0, 0.0};
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(lengths[row]);
    list.triangles.clear();
    auto p = spikeThroughList(lengths[row]);
    const int answer = p->intersect();
    if (lengths[row] == 0.0) {
      EXPECT_EQ(answer, 0);
      EXPECT_EQ(p->result.contactCount, 0);
      continue;
    }
    ASSERT_EQ(answer, 1);
    ASSERT_GT(p->result.contactCount, 0);
    const QelcContact& c = p->result.contacts[0];
    EXPECT_NEAR(norm(c.normal), 1.0, 1e-15);
    depth[row] = c.separation;
  }
  // The mesh triangle's lowest corner lies 0.1 under the list's plane.
  EXPECT_NEAR(depth[0], -0.1, 1e-12);
  EXPECT_NEAR(depth[1], depth[0], 1e-15);
}

// A list triangle lying in a floor triangle: its corners, the list's normal, separation 0.
TEST_F(QelcTriangleMeshTriangleListTest, ACoplanarOverlapTakesTheListsNormal) {
  MeshFixture floor = ZyTest::floorMesh();
  const lsVec3 corners[3] = {{0.2, -0.6, 0}, {0.6, -0.6, 0}, {0.6, -0.2, 0}};
  list.add(corners[0], corners[1], corners[2], {0, 0, 1});
  auto p = pairOf(floor, placedAt(0, 0, 0), list);
  ASSERT_EQ(p->intersect(), 1);
  ASSERT_EQ(p->result.contactCount, 3);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(p->result.contacts[k].normal.z, 1.0, 1e-15);
    EXPECT_EQ(p->result.contacts[k].separation, 0.0);
    EXPECT_EQ(p->result.contacts[k].position.z, 0.0);
  }
}

// 40 list triangles pierced by a 320-triangle sphere: the culling keeps at most 12 however many
// the request would take.
TEST_F(QelcTriangleMeshTriangleListTest, TheCullingKeepsAtMostTwelve) {
  MeshFixture sphere = ZyTest::icosphereMesh(2, 0.5);
  for (int i = 0; i < 40; ++i) {
    const double x = -0.45 + 0.9 * i / 39.0;
    list.add({x, -0.8, -0.8}, {x, 0.8, -0.8}, {x, 0, 0.8}, {1, 0, 0});
  }
  auto p = pairOf(sphere, placedAt(0, 0, 0), list);
  p->request.contactMaxCount = 60;
  ASSERT_EQ(p->intersect(), 1);
  EXPECT_GT(p->result.contactCount, 0);
  EXPECT_LE(p->result.contactCount, 12);
}

// The generator's zero ends the call with 0; a request for no contacts answers 1 with none.
TEST_F(QelcTriangleMeshTriangleListTest, GeneratorZeroAndTouchOnly) {
  auto p = spikeThroughList();
  list.answerZero = true;
  EXPECT_EQ(p->intersect(), 0);
  EXPECT_EQ(p->result.contactCount, 0);
  list.answerZero = false;
  p->request.contactMaxCount = 0;
  EXPECT_EQ(p->intersect(), 1);
  EXPECT_EQ(p->result.contactCount, 0);
  EXPECT_EQ(p->result.groupCount, 0);
}

// Refused at debug level with 0, the result untouched: a result without its triangle list, a list
// pair whose second model is a mesh, a null pair.
TEST_F(QelcTriangleMeshTriangleListTest, BadInputIsRefused) {
  auto p = spikeThroughList();
  p->result.userTriangleList = nullptr;
  p->result.contactCount = 7;
  ZyTest::LogCapture log(Zy::kLogDebug);
  EXPECT_EQ(QelcTriangleMeshTriangleListIntersect(&p->pair, &p->result), 0);
  EXPECT_TRUE(log.contains("QelcTriangleMeshTriangleListIntersect: The result has no triangle list.\n"));
  EXPECT_EQ(p->result.contactCount, 7);

  MeshFixture other = ZyTest::floorMesh();
  MeshPair twoMeshes(spike.makeMesh(), placedAt(0, 0, 0), other.makeMesh(), placedAt(0, 0, 0));
  twoMeshes.result.userTriangleList = resultList;
  twoMeshes.result.contactCount = 7;
  EXPECT_EQ(QelcTriangleMeshTriangleListIntersect(&twoMeshes.pair, &twoMeshes.result), 0);
  EXPECT_EQ(twoMeshes.result.contactCount, 7);
  EXPECT_EQ(QelcTriangleMeshTriangleListIntersect(nullptr, &p->result), 0);
  EXPECT_TRUE(log.contains("QelcTriangleMeshTriangleListIntersect: Pair is null.\n"));
}

// The box-triangle test: apart along the triangle's face axis, along a box axis, along an edge
// cross only, and touching within the tolerance.
TEST(OBBTriDisjointTest, FindsTheSeparatingAxis) {
  struct Row {
    const char* name;
    lsVec3 a, b, c;
    double tolerance;
    bool disjoint;
  };
  const lsVec3 h = {1, 1, 1};
  const Row rows[] = {
      {"above, flat", {-1, -1, 1.5}, {1, -1, 1.5}, {0, 1, 1.5}, 0.0, true},
      {"above, within tolerance", {-1, -1, 1.5}, {1, -1, 1.5}, {0, 1, 1.5}, 0.6, false},
      {"beside along x, tilted", {1.5, -1, -1}, {2.5, -1, 1}, {1.5, 1, 0}, 0.0, true},
      {"beyond the edge (1, 1, z)", {1.1, 2.5, -1}, {2.5, 1.1, -1}, {2.5, 1.1, 1}, 0.0, true},
      {"through the box", {-2, -2, 0}, {2, -2, 0}, {0, 2, 0}, 0.0, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    CxTriangleNE t;
    QelcTriangleNEInit(&t, &r.a, &r.b, &r.c);
    QelcTriangleNEBuild(&t);
    EXPECT_EQ(OBBTriDisjoint(r.tolerance, h, t), r.disjoint);
  }
}
