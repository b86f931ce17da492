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
#include "../tests/support/QelcPairTestSupport.h"
#include "QelcModel.h"
#include "QelcModelPair.h"
#include "QelcPrimitives.h"
#include "QelcTriangleMesh.h"
#include "QelcTriangleMeshPrimitiveDistance.h"
#include "lsTransform.h"

namespace {

lsVec3 unitAxis(std::mt19937& random) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double z = 2.0 * unit(random) - 1.0, phi = 2.0 * M_PI * unit(random), rho = std::sqrt(1.0 - z * z);
  return {rho * std::cos(phi), rho * std::sin(phi), z};
}

std::vector<lsTransform> abovePoses(unsigned seed, int count) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<lsTransform> poses;
  for (int k = 0; k < count; ++k) {
    const lsVec3 axis = unitAxis(random);
    const double angle = M_PI * unit(random);
    const double x = 1.0 + 8.0 * unit(random), y = 1.0 + 8.0 * unit(random), z = 0.3 + 0.7 * unit(random);
    poses.push_back(QelcPairTest::turned(axis, angle, {x, y, z}));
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
