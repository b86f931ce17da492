// Shapes against a triangle-mesh floor through QelcIntersect.
//
// Scenes: a flat grid of n × n unit cells (two triangles each, normal +z), n = 64 or 256; 64
// poses per scene, drawn from std::mt19937 seeded 7: the shape's centre uniform over the grid's
// inner square, a turn about a uniform unit axis by up to 0.3 rad, and the shape lowered until
// its lowest point lies 0.02 below the floor. Shapes: a box of side 1, a sphere of radius 0.5,
// a capsule of radius 0.25 and half length 0.5, a cylinder of radius 0.5 and half height 0.5.
// Each case reports calls per second (items) and the contacts a call keeps (contacts_per_call),
// with the default request (4 contacts a group).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "../tests/support/MeshFixtures.h"
#include "QelPool.h"
#include "QelcInteractions.h"
#include "QelcModel.h"
#include "QelcModelPair.h"
#include "QelcPrimitives.h"
#include "QelcRequest.h"
#include "QelcTriangleMeshPairs.h"
#include "lsTransform.h"

namespace {

enum class Shape { kBox, kSphere, kCapsule, kCylinder };

QelcGeometry* makeShape(Shape s) {
  switch (s) {
    case Shape::kBox: return QelcBoxCreate(1.0, 1.0, 1.0);
    case Shape::kSphere: return QelcSphereCreate(0.5);
    case Shape::kCapsule: return QelcCapsuleCreate(0.25, 1.0);
    case Shape::kCylinder: return QelcCylinderCreate(0.5, 1.0);
  }
  return nullptr;
}

// The shape's reach below its centre along -z for the rotation rows R (local axes in world).
double reachDown(Shape s, const lsTransform& t) {
  const double ax = std::fabs(t.m[0][2]), ay = std::fabs(t.m[1][2]), az = std::fabs(t.m[2][2]);
  switch (s) {
    case Shape::kBox: return 0.5 * (ax + ay + az);
    case Shape::kSphere: return 0.5;
    case Shape::kCapsule: return 0.25 + 0.5 * az;
    case Shape::kCylinder: return 0.5 * std::sqrt(ax * ax + ay * ay) + 0.5 * az;
  }
  return 0.0;
}

// count poses touching the n × n grid, drawn from seed.
std::vector<lsTransform> touchingPoses(Shape s, int n, unsigned seed, int count) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<lsTransform> poses;
  for (int k = 0; k < count; ++k) {
    const double z = 2.0 * unit(random) - 1.0, phi = 2.0 * M_PI * unit(random);
    const double rho = std::sqrt(1.0 - z * z);
    const double x = rho * std::cos(phi), y = rho * std::sin(phi), a = 0.3 * unit(random);
    const double c = std::cos(a), si = std::sin(a), v = 1.0 - c;
    const double R[3][3] = {{c + x * x * v, x * y * v - z * si, x * z * v + y * si},
                            {y * x * v + z * si, c + y * y * v, y * z * v - x * si},
                            {z * x * v - y * si, z * y * v + x * si, c + z * z * v}};
    lsTransform t = lsTransform::kIdentity;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) t.m[i][j] = R[j][i];
    t.m[3][0] = 1.0 + (n - 2.0) * unit(random);
    t.m[3][1] = 1.0 + (n - 2.0) * unit(random);
    t.m[3][2] = reachDown(s, t) - 0.02;
    poses.push_back(t);
  }
  return poses;
}

void meshPairs(benchmark::State& state, Shape shape) {
  const int n = int(state.range(0));
  QelcTerm();
  QelcInit(20, 20);
  QelcPrimitivesRegisterTypes();
  QelcTriangleMeshRegisterType();
  QelcTriangleMeshPrimitivesRegisterInteractions();
  QelcTriangleMeshCapsuleRegisterInteraction();
  {
    ZyTest::MeshFixture grid = ZyTest::gridMesh(n, n, 1.0);
    QelcGeometry* mesh = grid.makeMesh();
    QelcGeometry* geometry = makeShape(shape);
    std::vector<lsTransform> poses = touchingPoses(shape, n, 7, 64);
    lsTransform meshPose = lsTransform::kIdentity, shapePose = poses[0];
    QelcModel* a = QelcModelCreate(mesh);
    QelcModel* b = QelcModelCreate(geometry);
    QelcModelSetTransformPtr(a, &meshPose.m[0][0]);
    QelcModelSetTransformPtr(b, &shapePose.m[0][0]);
    QelcRequest request;
    QelcRequestInit(&request);
    QelcModelPair pair;
    QelcModelPairReset(&pair, a, b);
    QelcModelPairSetRequestPtr(&pair, &request);
    QelcHello(&pair);
    QelPool pool;
    QelPoolInit(&pool, 2, 1000 * int(sizeof(QelcContact)), 8);
    std::vector<QelcContact> buffer(64);
    QelcIntersectResult result;
    result.contacts = buffer.data();
    result.capacity = int(buffer.size());
    result.contactPool = &pool;
    size_t k = 0;
    double contacts = 0.0;
    for (auto _ : state) {
      shapePose = poses[k++ % poses.size()];
      QelcIntersectResultReset(&result);
      QelcIntersect(&pair, &result);
      contacts += result.contactCount;
      benchmark::DoNotOptimize(result.contactCount);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["contacts_per_call"] = contacts / double(state.iterations());
    QelPoolTerm(&pool);
    QelcModelDestroy(a);
    QelcModelDestroy(b);
    QelcGeometryDestroy(geometry);
    QelcGeometryDestroy(mesh);
  }
  QelcTerm();
}

}  // namespace

BENCHMARK_CAPTURE(meshPairs, box, Shape::kBox)->Arg(64)->Arg(256);
BENCHMARK_CAPTURE(meshPairs, sphere, Shape::kSphere)->Arg(64)->Arg(256);
BENCHMARK_CAPTURE(meshPairs, capsule, Shape::kCapsule)->Arg(64)->Arg(256);
BENCHMARK_CAPTURE(meshPairs, cylinder, Shape::kCylinder)->Arg(64)->Arg(256);
