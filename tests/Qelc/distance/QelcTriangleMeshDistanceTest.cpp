// The distance of two triangle meshes: single triangles through the dispatch (exact distance, ids,
// world points), seeded icospheres and triangle soups against a brute force over every triangle
// pair, the node-pair bounds on triangles far off the centre line, crossing meshes, the request's
// early stops, the registration and refused calls.
#include "QelcTriangleMeshDistance.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <random>

#include "Qelc/distance/MeshDistanceSupport.h"
#include "QelcInteractions.h"

namespace {

using ZyTest::MeshModel;

class QelcTriangleMeshDistanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZyTest::startCollisionWithMeshTypes();
    QelcTriangleMeshTriangleMeshRegisterApproximateDistance();
    QelcTriangleMeshTriangleMeshRegisterDistance();
  }
  void TearDown() override { QelcTerm(); }

  // A result whose every byte is a pattern, so that untouched fields can be told.
  static QelcDistanceResult marked() {
    QelcDistanceResult r;
    std::memset(static_cast<void*>(&r), 0x5a, sizeof r);
    return r;
  }
};

// The least distance over every triangle pair, with the pair.
double bruteForce(const MeshModel& a, const MeshModel& b, int* ia = nullptr, int* ib = nullptr) {
  const BVTransform pa = a.pose(), pb = b.pose();
  double best = DBL_MAX;
  for (int i = 0; i < a.count(); ++i)
    for (int j = 0; j < b.count(); ++j) {
      lsVec3 p, q;
      const double d = distanceTriTriTwoTrans(a.mesh, i, b.mesh, j, &pa, &pb, &p, &q);
      if (d < best) {
        best = d;
        if (ia) *ia = i, *ib = j;
      }
    }
  return best;
}

double gap(const lsVec3& p, const lsVec3& q) {
  return std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) + (p.z - q.z) * (p.z - q.z));
}

// The corner (0, 0, 0) of the second triangle hangs 0.5 above an inner point of the first; the
// first model turned about z by 0 or 90°. The distance query answers 0.5 in both fields, triangle
// 0 of each, and the two world points one above the other.
TEST_F(QelcTriangleMeshDistanceTest, TwoSingleTrianglesGiveTheirExactDistanceIdsAndWorldPoints) {
  struct Case {
    const char* name;
    double angle;
    lsVec3 below;  // the first triangle's world point under the corner
  } cases[] = {{"unturned", 0.0, {0.25, 0.25, 0.0}}, {"turned 90°", M_PI / 2, {-0.25, 0.25, 0.0}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    MeshModel a(ZyTest::oneTriangleMesh({0, 0, 0}, {1, 0, 0}, {0, 1, 0}));
    MeshModel b(ZyTest::oneTriangleMesh({0, 0, 0}, {1, 0, 1}, {0, 1, 1}));
    a.place({0, 0, 1}, k.angle, {0, 0, 0});
    b.moveTo(k.below.x, k.below.y, 0.5);
    QelcModelPair pair = ZyTest::meshPair(a, b);
    QelcDistanceResult r = marked();
    ASSERT_EQ(QelcDistance(&pair, &r), 1);
    ASSERT_EQ(pair.modelA, a.model);
    EXPECT_NEAR(r.distance, 0.5, 1e-12);
    EXPECT_NEAR(r.distanceUpperBound, 0.5, 1e-12);
    EXPECT_EQ(r.featureId0, 0);
    EXPECT_EQ(r.featureId1, 0);
    EXPECT_NEAR(r.point0.x, k.below.x, 1e-12);
    EXPECT_NEAR(r.point0.y, k.below.y, 1e-12);
    EXPECT_NEAR(r.point0.z, 0.0, 1e-12);
    EXPECT_NEAR(r.point1.x, k.below.x, 1e-12);
    EXPECT_NEAR(r.point1.y, k.below.y, 1e-12);
    EXPECT_NEAR(r.point1.z, 0.5, 1e-12);
    int first = 7, second = 7;
    QelcTriangleMeshTriangleMeshGetClosestTriangles(&r, &first, &second);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
  }
}

// Seeded pairs apart by at least 0.1 between their bounding spheres, turned at random: icospheres
// of 80 triangles and soups of 40 triangles in every combination. The search finds the least
// triangle distance over all pairs, ids holding it and points that far apart.
TEST_F(QelcTriangleMeshDistanceTest, SeededApartPairsFindTheLeastTriangleDistance) {
  std::mt19937 rng(57);
  std::uniform_real_distribution<double> extra(0.1, 1.0), unit(-1.0, 1.0);
  for (int n = 0; n < 50; ++n) {
    SCOPED_TRACE(n);
    auto shape = [&](int kind) {
      return kind ? ZyTest::triangleSoupMesh(40, 0.6, rng) : ZyTest::icosphereMesh(1, 0.5 + 0.5 * extra(rng));
    };
    MeshModel a(shape(n % 2));
    MeshModel b(shape((n / 2) % 2));
    double ca[3], cb[3], ra, rb;
    QelcTriangleMeshGetBSphere(a.mesh, ca, &ra);
    QelcTriangleMeshGetBSphere(b.mesh, cb, &rb);
    lsVec3 dir = {unit(rng), unit(rng), unit(rng)};
    dir.normalize();
    // The centres' offset from the models' origins is at most their local centre's length.
    const double reach = ra + rb + std::sqrt(ca[0] * ca[0] + ca[1] * ca[1] + ca[2] * ca[2]) +
                         std::sqrt(cb[0] * cb[0] + cb[1] * cb[1] + cb[2] * cb[2]) + extra(rng);
    ZyTest::placeAtRandom(a, rng, {unit(rng), unit(rng), unit(rng)});
    ZyTest::placeAtRandom(b, rng, {a.T[12] + reach * dir.x, a.T[13] + reach * dir.y, a.T[14] + reach * dir.z});
    QelcModelPair pair = ZyTest::meshPair(a, b);
    QelcDistanceResult r = marked();
    QelcTriangleMeshTriangleMeshDistance(&pair, &r);
    const double expected = bruteForce(a, b);
    ASSERT_GE(expected, 0.1);
    EXPECT_NEAR(r.distance, expected, 1e-12);
    EXPECT_EQ(r.distanceUpperBound, r.distance);
    ASSERT_GE(r.featureId0, 0);
    ASSERT_GE(r.featureId1, 0);
    const BVTransform pa = a.pose(), pb = b.pose();
    lsVec3 p, q;
    EXPECT_NEAR(distanceTriTriTwoTrans(a.mesh, r.featureId0, b.mesh, r.featureId1, &pa, &pb, &p, &q), expected, 1e-12);
    EXPECT_NEAR(gap(r.point0, r.point1), expected, 1e-12);
  }
}

// Two small triangles at x = ±3 in the plane z = 0 against two at y = 3 and y = -3.5 in z = 1: the
// root boxes' centres lie about 1 apart, nearly along z, the triangles more than 4. The centre line's projected extents
// (0 along z) bound nothing; the upper bound holds every triangle pair under the boxes, so the
// search keeps the closest pair and answers the brute force.
TEST_F(QelcTriangleMeshDistanceTest, UpperBoundsHoldForTrianglesFarOffTheCentreLine) {
  MeshModel a(ZyTest::trianglesMesh({{3, 0, 0}, {3.1, 0, 0}, {3, 0.1, 0}, {-3, 0, 0}, {-3.1, 0, 0}, {-3, -0.1, 0}}));
  MeshModel b(
      ZyTest::trianglesMesh({{0, 3, 1}, {0.1, 3, 1}, {0, 3.1, 1}, {0, -3.5, 1}, {-0.1, -3.5, 1}, {0, -3.6, 1}}));
  int ia = -1, ib = -1;
  const double expected = bruteForce(a, b, &ia, &ib);
  ASSERT_GT(expected, 4.0);
  QelcMeshMeshDistDataType data{a.mesh, b.mesh, ZyTest::MeshModel::identityRelative()};
  BVDNode* rootA = CxTriangleMeshGetBVTreePtr(a.mesh)->nodes;
  BVDNode* rootB = CxTriangleMeshGetBVTreePtr(b.mesh)->nodes;
  double lower = 0, upper = 0;
  distanceBoxBoxLbUb(&data, rootA, rootB, &lower, &upper);
  EXPECT_LE(lower, expected);
  EXPECT_GE(upper, expected);
  // Every node pair of the descent bounds its own triangles.
  for (BVDNode* n0 : {rootA, rootA->left, rootA->right})
    for (BVDNode* n1 : {rootB, rootB->left, rootB->right}) {
      distanceBoxBoxLbUb(&data, n0, n1, &lower, &upper);
      double least = DBL_MAX;
      for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
          auto under = [](const BVDNode* n, int t) {
            return n->left ? n->left->triangle == t || n->right->triangle == t : n->triangle == t;
          };
          if (!under(n0, i) || !under(n1, j)) continue;
          const BVTransform I = a.pose();
          lsVec3 p, q;
          least = std::min(least, distanceTriTriTwoTrans(a.mesh, i, b.mesh, j, &I, &I, &p, &q));
        }
      EXPECT_LE(lower, least + 1e-12);
      EXPECT_GE(upper, least - 1e-12);
    }
  QelcModelPair pair = ZyTest::meshPair(a, b);
  QelcDistanceResult r = marked();
  QelcTriangleMeshTriangleMeshDistance(&pair, &r);
  EXPECT_NEAR(r.distance, expected, 1e-12);
  EXPECT_EQ(r.featureId0, ia);
  EXPECT_EQ(r.featureId1, ib);
}

// Two unit cubes overlapping by 0.4 along x: the search stops once a crossing leaf pair brings the
// best upper bound to 0 and reports 0 in both fields with that pair, whose triangles touch.
TEST_F(QelcTriangleMeshDistanceTest, CrossingMeshesReportZeroWithACrossingPair) {
  MeshModel a(ZyTest::cubeMesh(0.5));
  MeshModel b(ZyTest::cubeMesh(0.5));
  b.place({0.6, 0.0, 0.8}, 0.4, {0.6, 0.1, 0.2});
  QelcModelPair pair = ZyTest::meshPair(a, b);
  QelcDistanceResult r = marked();
  QelcTriangleMeshTriangleMeshDistance(&pair, &r);
  EXPECT_EQ(r.distance, 0.0);
  EXPECT_EQ(r.distanceUpperBound, 0.0);
  ASSERT_GE(r.featureId0, 0);
  ASSERT_GE(r.featureId1, 0);
  const BVTransform pa = a.pose(), pb = b.pose();
  lsVec3 p, q;
  EXPECT_EQ(distanceTriTriTwoTrans(a.mesh, r.featureId0, b.mesh, r.featureId1, &pa, &pb, &p, &q), 0.0);
}

// Requests that stop early. A stop on the lower bounds brackets the exact distance (distance <=
// exact <= distanceUpperBound), within the relative tolerance; a stop on an accepted upper bound
// reports that bound, held by the triangles it names (exact <= distance <= acceptDistance).
// Either way both ids name triangles. A maximum below the root pair's lower bound answers the
// root's bounds and leftmost leaves at once.
TEST_F(QelcTriangleMeshDistanceTest, EarlyStopsBracketTheExactDistance) {
  MeshModel a(ZyTest::icosphereMesh(2, 1.0));
  MeshModel b(ZyTest::icosphereMesh(2, 1.0));
  b.place({0, 0.6, 0.8}, 0.3, {6.0, 0.5, 0.0});
  const double exact = bruteForce(a, b);
  struct Case {
    const char* name;
    QelcDistanceRequest request;
  } cases[] = {
      {"default", {0.0, DBL_MAX, 0.0}},    {"accept below", {1.0, DBL_MAX, 0.0}},  {"accept 4.5", {4.5, DBL_MAX, 0.0}},
      {"accept far", {1e6, DBL_MAX, 0.0}}, {"tolerance 0.5", {0.0, DBL_MAX, 0.5}}, {"maximum 0.5", {0.0, 0.5, 0.0}},
  };
  const BVTransform pa = a.pose(), pb = b.pose();
  for (Case& k : cases) {
    SCOPED_TRACE(k.name);
    QelcModelPair pair = ZyTest::meshPair(a, b);
    QelcDistanceResult r = marked();
    QelcTriangleMeshTriangleMeshApproximateDistance(&pair, &k.request, &r);
    ASSERT_GE(r.featureId0, 0);
    ASSERT_LT(r.featureId0, a.count());
    ASSERT_GE(r.featureId1, 0);
    ASSERT_LT(r.featureId1, b.count());
    EXPECT_GE(r.distanceUpperBound, exact - 1e-12);
    if (k.request.acceptDistance >= exact) {
      EXPECT_EQ(r.distanceUpperBound, r.distance);
      EXPECT_LE(r.distance, k.request.acceptDistance);
      lsVec3 p, q;
      EXPECT_LE(distanceTriTriTwoTrans(a.mesh, r.featureId0, b.mesh, r.featureId1, &pa, &pb, &p, &q),
                r.distance + 1e-12);
      continue;
    }
    EXPECT_LE(r.distance, exact + 1e-12);
    if (k.request.maxDistance == DBL_MAX) {
      EXPECT_LE(exact, r.distance * (1 + k.request.relativeTolerance) + 1e-12);
    }
  }
  QelcMeshMeshDistDataType data{a.mesh, b.mesh, ZyTest::MeshModel::relative(a, b)};
  BVDNode* rootA = CxTriangleMeshGetBVTreePtr(a.mesh)->nodes;
  BVDNode* rootB = CxTriangleMeshGetBVTreePtr(b.mesh)->nodes;
  double lower, upper;
  distanceBoxBoxLbUb(&data, rootA, rootB, &lower, &upper);
  ASSERT_GT(lower, 0.5);
  auto leftmost = [](const BVDNode* n) {
    while (n->left) n = n->left;
    return n->triangle;
  };
  QelcDistanceRequest request = {0.0, 0.5, 0.0};
  QelcModelPair pair = ZyTest::meshPair(a, b);
  QelcDistanceResult r = marked();
  QelcTriangleMeshTriangleMeshApproximateDistance(&pair, &request, &r);
  EXPECT_NEAR(r.distance, lower, 1e-12);
  EXPECT_NEAR(r.distanceUpperBound, upper, 1e-12);
  EXPECT_EQ(r.featureId0, leftmost(rootA));
  EXPECT_EQ(r.featureId1, leftmost(rootB));
}

TEST_F(QelcTriangleMeshDistanceTest, RegistrationFillsBothDistanceSlotsOfTheMeshPair) {
  const int mesh = QelcTriangleMeshGetTypeId();
  const QelcInteractions& f = QelcInteractionTableGetElementPtr(mesh, mesh)->interactions;
  EXPECT_EQ(f.distance, QelcTriangleMeshTriangleMeshDistance);
  EXPECT_EQ(f.approximateDistance, QelcTriangleMeshTriangleMeshApproximateDistance);
}

// Each refused call logs its one message and leaves the result as it was.
TEST_F(QelcTriangleMeshDistanceTest, RefusesPairsThatAreNotTwoBuiltMeshesAndBadRequests) {
  MeshModel a(ZyTest::cubeMesh(0.5));
  MeshModel b(ZyTest::cubeMesh(0.5));
  b.moveTo(3, 0, 0);
  QelcGeometry* box = QelcBoxCreate(1, 1, 1);
  QelcModel* boxModel = QelcModelCreate(box);
  QelcGeometry* empty = CxTriangleMeshCreate(1, 0);
  CxTriangleMeshBuild(empty);
  QelcModel* emptyModel = QelcModelCreate(empty);
  QelcModelPair good = ZyTest::meshPair(a, b), withBox = good, withEmpty = good, noModel = good;
  withBox.modelB = boxModel;
  withEmpty.modelA = emptyModel;
  noModel.modelA = nullptr;
  QelcDistanceRequest request;
  QelcDistanceRequestInit(&request);
  QelcDistanceRequest nan = request;
  nan.maxDistance = std::nan("");
  QelcDistanceResult r = marked();
  int first = 3;
  auto approximate = [&](QelcModelPair* pair, QelcDistanceRequest* request, QelcDistanceResult* result) {
    return [=] { QelcTriangleMeshTriangleMeshApproximateDistance(pair, request, result); };
  };
  ZyTest::expectRefusedCalls(
      {
          {"QelcTriangleMeshTriangleMeshApproximateDistance: Pair is null.\n", approximate(nullptr, &request, &r)},
          {"QelcTriangleMeshTriangleMeshApproximateDistance: Model is null.\n", approximate(&noModel, &request, &r)},
          {"QelcTriangleMeshTriangleMeshApproximateDistance: A model is not a triangle mesh.\n",
           approximate(&withBox, &request, &r)},
          {"QelcTriangleMeshTriangleMeshApproximateDistance: A triangle mesh is not built or has no triangles.\n",
           approximate(&withEmpty, &request, &r)},
          {"QelcTriangleMeshTriangleMeshApproximateDistance: Request is null.\n", approximate(&good, nullptr, &r)},
          {"QelcTriangleMeshTriangleMeshApproximateDistance: Result is null.\n", approximate(&good, &request, nullptr)},
          {"QelcTriangleMeshTriangleMeshApproximateDistance: A request value is not finite.\n",
           approximate(&good, &nan, &r)},
          {"QelcTriangleMeshTriangleMeshDistance: A model is not a triangle mesh.\n",
           [&] { QelcTriangleMeshTriangleMeshDistance(&withBox, &r); }},
          {"QelcTriangleMeshTriangleMeshDistance: Result is null.\n",
           [&] { QelcTriangleMeshTriangleMeshDistance(&good, nullptr); }},
          {"QelcTriangleMeshTriangleMeshGetClosestTriangles: Output is null.\n",
           [&] { QelcTriangleMeshTriangleMeshGetClosestTriangles(&r, &first, nullptr); }},
      },
      r);
  EXPECT_EQ(first, 3);
  QelcModelDestroy(emptyModel);
  CxTriangleMeshDestroy(empty);
  QelcModelDestroy(boxModel);
  QelcBoxDestroy(box);
}

}  // namespace
