// A box, a sphere and a cylinder against a 20,000-triangle terrain through the best-first mesh
// distance; reports queries per second (items).
//
// The scene is a plain function of a seed and a count: a 100 × 100 grid of cells 0.1 with seeded
// heights in [-0.05, 0.05] (terrainMesh, seed 5); `count` poses from std::mt19937 seeded `seed`:
// the centre uniform over the inner square, turned by an angle uniform in [0, π) about a uniform
// unit axis, its height uniform in [0.3, 1). Box half extents 0.25, sphere radius 0.25, cylinder
// radius 0.25 and half height 0.25: most poses lie apart, a few reach the terrain.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "../tests/support/MeshFixtures.h"
#include "QelcModel.h"
#include "QelcModelPair.h"
#include "QelcPrimitives.h"
#include "QelcTriangleMesh.h"
#include "QelcTriangleMeshPrimitiveDistance.h"
#include "lsTransform.h"

namespace {

std::vector<lsTransform> abovePoses(unsigned seed, int count) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<lsTransform> poses;
  for (int k = 0; k < count; ++k) {
    const double z = 2.0 * unit(random) - 1.0, phi = 2.0 * M_PI * unit(random);
    const double rho = std::sqrt(1.0 - z * z);
    const double x = rho * std::cos(phi), y = rho * std::sin(phi), a = M_PI * unit(random);
    const double c = std::cos(a), si = std::sin(a), v = 1.0 - c;
    const double R[3][3] = {{c + x * x * v, x * y * v - z * si, x * z * v + y * si},
                            {y * x * v + z * si, c + y * y * v, y * z * v - x * si},
                            {z * x * v - y * si, z * y * v + x * si, c + z * z * v}};
    lsTransform t = lsTransform::kIdentity;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) t.m[i][j] = R[j][i];
    t.m[3][0] = 1.0 + 8.0 * unit(random);
    t.m[3][1] = 1.0 + 8.0 * unit(random);
    t.m[3][2] = 0.3 + 0.7 * unit(random);
    poses.push_back(t);
  }
  return poses;
}

void meshDistance(benchmark::State& state, QelcGeometry* (*make)()) {
  QelcTerm();
  QelcInit(20, 20);
  QelcPrimitivesRegisterTypes();
  QelcTriangleMeshRegisterType();
  {
    ZyTest::MeshFixture terrain = ZyTest::terrainMesh(100, 100, 0.1, 0.05, 5);
    QelcGeometry* mesh = terrain.makeMesh();
    QelcGeometry* shape = make();
    const std::vector<lsTransform> poses = abovePoses(58, 256);
    lsTransform meshPose = lsTransform::kIdentity, shapePose = poses[0];
    QelcModel* a = QelcModelCreate(mesh);
    QelcModel* b = QelcModelCreate(shape);
    QelcModelSetTransformPtr(a, &meshPose.m[0][0]);
    QelcModelSetTransformPtr(b, &shapePose.m[0][0]);
    QelcModelPair pair;
    QelcModelPairReset(&pair, a, b);
    QelcDistanceRequest request;
    QelcDistanceRequestInit(&request);
    QelcDistanceResult result;
    size_t k = 0;
    for (auto _ : state) {
      shapePose = poses[k++ % poses.size()];
      QelcTriangleMeshPrimitiveApproximateDistance(&pair, &request, &result);
      benchmark::DoNotOptimize(result.distance);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    QelcModelDestroy(a);
    QelcModelDestroy(b);
    QelcGeometryDestroy(shape);
    QelcGeometryDestroy(mesh);
  }
  QelcTerm();
}

QelcGeometry* box() { return QelcBoxCreate(0.5, 0.5, 0.5); }
QelcGeometry* sphere() { return QelcSphereCreate(0.25); }
QelcGeometry* cylinder() { return QelcCylinderCreate(0.25, 0.5); }

}  // namespace

BENCHMARK_CAPTURE(meshDistance, Box, box);
BENCHMARK_CAPTURE(meshDistance, Sphere, sphere);
BENCHMARK_CAPTURE(meshDistance, Cylinder, cylinder);
