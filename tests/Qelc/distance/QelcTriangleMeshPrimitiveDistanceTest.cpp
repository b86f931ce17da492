// The distance between a triangle mesh and a box, sphere or cylinder: seeded meshes and sparse
// soups against every triangle, one obtuse triangle with known distances, a node whose triangles
// lie far off the line of centres, the request's stops, the registration and refused calls.
#include "QelcTriangleMeshPrimitiveDistance.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <random>
#include <utility>

#include "Qelc/distance/MeshDistanceSupport.h"
#include "QelcInteractions.h"
#include "QelcPrimitives.h"

namespace {

using ZyTest::MeshModel;

// A primitive model owning its geometry and transform.
struct Primitive {
  QelcGeometry* geometry;
  QelcModel* model;
  double T[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  explicit Primitive(QelcGeometry* g) : geometry(g), model(QelcModelCreate(g)) { QelcModelSetTransformPtr(model, T); }
  ~Primitive() {
    QelcModelDestroy(model);
    QelcGeometryDestroy(geometry);
  }
  Primitive(const Primitive&) = delete;
  Primitive& operator=(const Primitive&) = delete;
};

class QelcTriangleMeshPrimitiveDistanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZyTest::startCollisionWithMeshTypes();
    QelcSphereRegisterType();
    QelcCylinderRegisterType();
    QelcTriangleMeshPrimitiveRegisterApproximateDistance();
  }
  void TearDown() override { QelcTerm(); }
};

// The mesh in the primitive's frame: rows (M_i·P_j), translation (o_M − o_P)·P_j.
void meshToPrimitive(const double* mesh, const double* prim, double (*M)[4]) {
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 3; ++j) {
      double s = 0;
      for (int k = 0; k < 3; ++k) s += (i < 3 ? mesh[4 * i + k] : mesh[12 + k] - prim[12 + k]) * prim[4 * j + k];
      M[i][j] = s;
    }
    M[i][3] = i < 3 ? 0 : 1;
  }
}

// primTriDist of triangle i, from a result at DBL_MAX.
double triangleDistance(const MeshModel& mesh, const Primitive& p, int i) {
  double M[4][4];
  meshToPrimitive(mesh.T, p.T, M);
  lsVec3 *a, *b, *c, *n;
  CxTriangleMeshGetTriangleVertexPtrs(mesh.mesh, i, &a, &b, &c);
  CxTriangleMeshGetTriangleNormalPtr(mesh.mesh, i, &n);
  double* v[3] = {&a->x, &b->x, &c->x};
  QelcDistanceResult r;
  r.distance = DBL_MAX;
  primTriDist(p.geometry, v, &n->x, M, r);
  return r.distance;
}

// The search's answer, and in least the least primTriDist over every triangle.
QelcDistanceResult searchAndLeast(QelcModelPair& pair, const MeshModel& mesh, const Primitive& prim,
                                  QelcDistanceRequest& request, double& least) {
  QelcDistanceResult search;
  QelcTriangleMeshPrimitiveApproximateDistance(&pair, &request, &search);
  least = DBL_MAX;
  for (int i = 0; i < mesh.count(); ++i) least = std::fmin(least, triangleDistance(mesh, prim, i));
  return search;
}

double gap(const lsVec3& p, const lsVec3& q) {
  return std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) + (p.z - q.z) * (p.z - q.z));
}

// 100 seeded meshes of 1,000 triangles, dense soups in [-1, 1]³ and sparse ones in [-6, 6]³, turned
// at random; a box, a sphere and a cylinder, turned at random, 2.5 to 4 from the mesh's centre
// (dense) or anywhere around it (sparse). The box search equals the brute force and its
// triangle attains it; for spheres and cylinders the search equals the least primTriDist.
TEST_F(QelcTriangleMeshPrimitiveDistanceTest, SearchEqualsTheLeastOverEveryTriangle) {
  std::mt19937 rng(1058);
  std::normal_distribution<double> gauss;
  std::uniform_real_distribution<double> u(0.0, 1.0);
  QelcDistanceRequest request;
  QelcDistanceRequestInit(&request);
  for (int m = 0; m < 100; ++m) {
    SCOPED_TRACE(m);
    const bool sparse = m % 2 == 1;
    MeshModel mesh(ZyTest::triangleSoupMesh(1000, sparse ? 6.0 : 1.0, rng));
    ZyTest::placeAtRandom(mesh, rng, {u(rng), u(rng), u(rng)});
    QelcGeometry* shapes[3] = {QelcBoxCreate(0.2 + u(rng), 0.2 + u(rng), 0.2 + u(rng)),
                               QelcSphereCreate(0.1 + 0.5 * u(rng)), QelcCylinderCreate(0.1 + 0.4 * u(rng), 0.2 + u(rng))};
    for (QelcGeometry* shape : shapes) {
      Primitive prim(shape);
      lsVec3 dir = {gauss(rng), gauss(rng), gauss(rng)};
      dir.normalize();
      const double far = sparse ? 8.0 * u(rng) : 2.5 + 1.5 * u(rng);
      MeshModel placer(ZyTest::trianglesMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
      ZyTest::placeAtRandom(placer, rng, {mesh.T[12] + far * dir.x, mesh.T[13] + far * dir.y, mesh.T[14] + far * dir.z});
      std::memcpy(prim.T, placer.T, sizeof prim.T);

      QelcModelPair pair;
      QelcModelPairReset(&pair, mesh.model, prim.model);
      double least;
      const QelcDistanceResult search = searchAndLeast(pair, mesh, prim, request, least);
      ASSERT_NEAR(search.distance, least, 1e-12);
      EXPECT_EQ(search.distanceUpperBound, search.distance);
      ASSERT_GE(search.featureId0, 0);
      EXPECT_EQ(search.featureId1, -1);
      EXPECT_NEAR(triangleDistance(mesh, prim, search.featureId0), least, 1e-12);
      if (shape->typeId == QelcBoxGetTypeId()) {
        QelcDistanceResult bf;
        QelcTriangleMeshBoxApproximateDistanceBF(&pair, &request, &bf);
        EXPECT_NEAR(search.distance, bf.distance, 1e-12);
        EXPECT_EQ(bf.distanceUpperBound, bf.distance);
      }
      if (search.distance > 0.0) {
        EXPECT_NEAR(gap(search.point0, search.point1), search.distance, 1e-7);
      }
    }
  }
}

// A primitive reaching into a soup of small triangles, so that whole nodes fit inside it and bound
// the search by 0: a box or cylinder reports 0 (a triangle, when one is named, touches it), a
// sphere the least, negative, triangle distance.
TEST_F(QelcTriangleMeshPrimitiveDistanceTest, OverlappingPrimitiveFindsTheDeepestAnswer) {
  std::mt19937 rng(58);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  QelcDistanceRequest request;
  QelcDistanceRequestInit(&request);
  request.acceptDistance = -1.0;  // an upper bound of 0 would otherwise stop the search at once
  for (int m = 0; m < 60; ++m) {
    SCOPED_TRACE(m);
    ZyTest::MeshFixture soup;
    for (int t = 0; t < 400; ++t) {
      const lsVec3 c = {2 * u(rng), 2 * u(rng), 2 * u(rng)};
      for (int k = 0; k < 3; ++k) soup.vertices.push_back({c.x + 0.05 * u(rng), c.y + 0.05 * u(rng), c.z + 0.05 * u(rng)});
      for (int k = 0; k < 3; ++k) soup.triangles.push_back(3 * t + k);
    }
    soup.link();
    MeshModel mesh(std::move(soup));
    QelcGeometry* shapes[3] = {QelcBoxCreate(0.8, 0.8, 0.8), QelcCylinderCreate(0.8, 0.8), QelcSphereCreate(0.8)};
    Primitive prim(shapes[m % 3]);
    prim.T[12] = 0.5 * u(rng), prim.T[13] = 0.5 * u(rng), prim.T[14] = 0.5 * u(rng);
    for (int k = 0; k < 3; ++k)
      if (k != m % 3) QelcGeometryDestroy(shapes[k]);
    QelcModelPair pair;
    QelcModelPairReset(&pair, mesh.model, prim.model);
    double least;
    const QelcDistanceResult search = searchAndLeast(pair, mesh, prim, request, least);
    ASSERT_LE(least, 0.0);
    EXPECT_NEAR(search.distance, least, 1e-12);
    if (m % 3 == 2) {
      ASSERT_GE(search.featureId0, 0);
    }
    if (search.featureId0 >= 0) {
      EXPECT_NEAR(triangleDistance(mesh, prim, search.featureId0), least, 1e-12);
    }
    // The default request stops at the first upper bound of 0: a box or cylinder still reports 0,
    // not the node's negative lower bound.
    QelcDistanceRequest plain;
    QelcDistanceRequestInit(&plain);
    QelcDistanceResult stop;
    QelcTriangleMeshPrimitiveApproximateDistance(&pair, &plain, &stop);
    if (m % 3 != 2) {
      EXPECT_EQ(stop.distance, 0.0);
    }
    EXPECT_LE(stop.distance, 0.0);
  }
}

// One obtuse triangle; the primitives lie outside its first edge line and past the line of the
// second, where the shared corner is not the nearest point.
TEST_F(QelcTriangleMeshPrimitiveDistanceTest, ObtuseCornerGivesTheNearestEdge) {
  struct Row {
    QelcGeometry* shape;
    lsVec3 at;
    double distance;
  };
  const Row rows[] = {{QelcBoxCreate(0.02, 0.02, 0.02), {1.5, -0.02, 0.2}, 0.2293982},
                      {QelcSphereCreate(0.1), {1.5, -0.001, 0.2}, 0.1343973}};
  for (const Row& r : rows) {
    MeshModel mesh(ZyTest::trianglesMesh({{0, 0, 0}, {1, 0, 0}, {3, 0.5, 0}}));
    Primitive prim(r.shape);
    prim.T[12] = r.at.x, prim.T[13] = r.at.y, prim.T[14] = r.at.z;
    QelcModelPair pair;
    QelcModelPairReset(&pair, mesh.model, prim.model);
    QelcDistanceResult res;
    QelcDistanceRequest request;
    QelcDistanceRequestInit(&request);
    ASSERT_EQ(QelcApproximateDistance(&pair, &request, &res), 1);
    EXPECT_NEAR(res.distance, r.distance, 1e-7);
    EXPECT_EQ(res.featureId0, 0);
    EXPECT_NEAR(gap(res.point0, res.point1), res.distance, 1e-9);
  }
}

// Two small triangles 10 either side of the centre on y, a sphere 3 off it on x: the node's upper
// bound must cover the triangles' distance, about √109, which d + r_node (about 3) does not.
TEST_F(QelcTriangleMeshPrimitiveDistanceTest, NodeUpperBoundCoversTrianglesOffTheLineOfCentres) {
  MeshModel mesh(ZyTest::trianglesMesh(
      {{-0.1, 10, 0}, {0.1, 10, 0}, {0, 10.1, 0}, {-0.1, -10, 0}, {0.1, -10, 0}, {0, -10.1, 0}}));
  Primitive sphere(QelcSphereCreate(0.1));
  sphere.T[12] = 3;
  const BVTransform pose = {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {-3, 0, 0}};
  BVDist root{CxTriangleMeshGetBVTreePtr(mesh.mesh)->nodes, 0, 0};
  ASSERT_NE(root.node->left, nullptr);
  double running = DBL_MAX;
  root.distanceBoxNodeLbUb(mesh.mesh, sphere.geometry, &pose, 0, running);
  const double nearest = std::fmin(triangleDistance(mesh, sphere, 0), triangleDistance(mesh, sphere, 1));
  EXPECT_GT(nearest, 10.0);
  EXPECT_GE(root.upperBound, nearest);
  EXPECT_LE(root.lowerBound, nearest);
  EXPECT_EQ(running, root.upperBound);
  // A primitive holding the node's whole ball bounds it by 0.
  Primitive big(QelcBoxCreate(100, 100, 100));
  const BVTransform centred = {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}};
  running = DBL_MAX;
  root.distanceBoxNodeLbUb(mesh.mesh, big.geometry, &centred, 0, running);
  EXPECT_EQ(root.upperBound, 0.0);
  // A sphere of 10.5 holds every triangle (0); one of 10 does not (the corners at y ±10.1).
  Primitive holding(QelcSphereCreate(10.5)), tight(QelcSphereCreate(10.0));
  root.distanceBoxNodeLbUb(mesh.mesh, holding.geometry, &centred, 0, running);
  EXPECT_EQ(root.upperBound, 0.0);
  root.distanceBoxNodeLbUb(mesh.mesh, tight.geometry, &centred, 0, running);
  EXPECT_GT(root.upperBound, 0.0);
}

// maxDistance at the root's lower bound and acceptDistance at its upper bound stop before any
// step: the root's bounds, ids −1.
TEST_F(QelcTriangleMeshPrimitiveDistanceTest, RequestStopsReportTheRootsBounds) {
  std::mt19937 rng(3);
  MeshModel mesh(ZyTest::triangleSoupMesh(50, 1.0, rng));
  Primitive box(QelcBoxCreate(1, 1, 1));
  box.T[12] = 6;
  BVDist root{CxTriangleMeshGetBVTreePtr(mesh.mesh)->nodes, 0, 0};
  const BVTransform pose = {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {-6, 0, 0}};
  double running = DBL_MAX;
  root.distanceBoxNodeLbUb(mesh.mesh, box.geometry, &pose, 0, running);
  QelcModelPair pair;
  QelcModelPairReset(&pair, mesh.model, box.model);
  QelcDistanceRequest requests[2];
  QelcDistanceRequestInit(&requests[0]);
  QelcDistanceRequestInit(&requests[1]);
  requests[0].maxDistance = root.lowerBound;
  requests[1].acceptDistance = root.upperBound;
  for (QelcDistanceRequest& q : requests) {
    QelcDistanceResult res;
    res.featureId0 = res.featureId1 = 7;
    QelcTriangleMeshPrimitiveApproximateDistance(&pair, &q, &res);
    EXPECT_EQ(res.distance, root.lowerBound);
    EXPECT_EQ(res.distanceUpperBound, root.upperBound);
    EXPECT_EQ(res.featureId0, -1);
    EXPECT_EQ(res.featureId1, -1);
  }
}

TEST_F(QelcTriangleMeshPrimitiveDistanceTest, RegistrationFillsTheApproximateSlotOnly) {
  const int mesh = QelcTriangleMeshGetTypeId();
  QelcTriangleMeshPrimitiveRegisterDistance();
  for (int type : {QelcSphereGetTypeId(), QelcBoxGetTypeId(), QelcCylinderGetTypeId()}) {
    const QelcInteractions& f = QelcInteractionTableGetElementPtr(mesh, type)->interactions;
    EXPECT_EQ(f.approximateDistance, QelcTriangleMeshPrimitiveApproximateDistance);
    EXPECT_EQ(f.distance, nullptr);
  }
}

TEST_F(QelcTriangleMeshPrimitiveDistanceTest, RefusesBadInput) {
  MeshModel mesh(ZyTest::cubeMesh(0.5));
  Primitive box(QelcBoxCreate(1, 1, 1));
  Primitive sphere(QelcSphereCreate(0.5));
  box.T[12] = 3;
  QelcModelPair good, noModel, twoPrimitives, sphereToBF;
  QelcModelPairReset(&good, mesh.model, box.model);
  QelcModelPairReset(&twoPrimitives, sphere.model, box.model);
  QelcModelPairReset(&sphereToBF, mesh.model, sphere.model);
  noModel = good;
  noModel.modelB = nullptr;
  QelcDistanceRequest request, inf;
  QelcDistanceRequestInit(&request);
  inf = request;
  inf.acceptDistance = INFINITY;
  QelcDistanceResult r;
  std::memset(static_cast<void*>(&r), 0x5a, sizeof r);
  auto search = [&](QelcModelPair* p, QelcDistanceRequest* q, QelcDistanceResult* res) {
    return [=] { QelcTriangleMeshPrimitiveApproximateDistance(p, q, res); };
  };
  ZyTest::expectRefusedCalls(
      {
          {"QelcTriangleMeshPrimitiveApproximateDistance: Pair is null.\n", search(nullptr, &request, &r)},
          {"QelcTriangleMeshPrimitiveApproximateDistance: Request is null.\n", search(&good, nullptr, &r)},
          {"QelcTriangleMeshPrimitiveApproximateDistance: Result is null.\n", search(&good, &request, nullptr)},
          {"QelcTriangleMeshPrimitiveApproximateDistance: Model is null.\n", search(&noModel, &request, &r)},
          {"QelcTriangleMeshPrimitiveApproximateDistance: A request value is not finite.\n", search(&good, &inf, &r)},
          {"QelcTriangleMeshPrimitiveApproximateDistance: The first model is not a built triangle mesh.\n", search(&twoPrimitives, &request, &r)},
          {"QelcTriangleMeshBoxApproximateDistanceBF: The second model is not a supported primitive.\n",
           [&] { QelcTriangleMeshBoxApproximateDistanceBF(&sphereToBF, &request, &r); }},
          {"QelcTriangleMeshPrimitiveDistance: Result is null.\n", [&] { QelcTriangleMeshPrimitiveDistance(&good, nullptr); }},
      },
      r);
  // A pose that is not finite: nothing to measure, one line.
  box.T[13] = NAN;
  ZyTest::LogCapture log;
  QelcTriangleMeshPrimitiveApproximateDistance(&good, &request, &r);
  EXPECT_EQ(log.size(), 1u);
  EXPECT_TRUE(log.contains("QelcTriangleMeshPrimitiveApproximateDistance: A pose is not finite.\n", Zy::kLogDebug));
  EXPECT_EQ(r.distance, DBL_MAX);
  EXPECT_EQ(r.distanceUpperBound, DBL_MAX);
  EXPECT_EQ(r.featureId0, -1);
  EXPECT_EQ(r.featureId1, -1);
}

}  // namespace
