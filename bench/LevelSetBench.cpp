// Box queries per second on a sphere level set, with warm caches and after one-corner
// deformations (each re-triangulates the eight cells around the changed vertex); and the time to
// build a level set from a 320-triangle sphere mesh, by the replacing update of a mesh (columns
// cast, exact near the triangles) and by the per-vertex distance query (a union into a fresh
// array), both with h 0.1, band 0.3, blocks of 8³.
//
// The scene is a plain function of a seed and a count:
//   the level set: a sphere of radius 1 at the origin, band 0.2, micro cells of h 0.05 in blocks
//     of 16³, grid origin (0, 0, 0);
//   random numbers: std::mt19937_64 from the seed; a uniform real in [lo, hi) is
//     lo + (hi - lo) * (next() >> 11) * 2^-53;
//   a query box: a direction of uniform z in [-1, 1) and azimuth in [0, 2π), the box of half
//     side 0.1 centred on the sphere's surface point in that direction.
#include <Zy/ZyFrame>
#include <Zy/ZyLevelSetSDF>
#include <Zy/ZySmartPtr>
#include <Zy/ZySphere>
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "../tests/support/BVTreeFromFixture.h"
#include "QelMemoryAPI.h"
#include "QelcTriangleList.h"

namespace {

using Vec3 = Zy::ZyLevelSet::Vec3;

double uniform(std::mt19937_64& g, double lo, double hi) {
  return lo + (hi - lo) * static_cast<double>(g() >> 11) * 0x1.0p-53;
}

std::vector<Vec3> boxCentres(uint64_t seed, int count) {
  std::mt19937_64 g(seed);
  std::vector<Vec3> out;
  for (int k = 0; k < count; ++k) {
    const double z = uniform(g, -1.0, 1.0), a = uniform(g, 0.0, 2.0 * M_PI), r = std::sqrt(1.0 - z * z);
    out.push_back(Vec3(r * std::cos(a), r * std::sin(a), z));
  }
  return out;
}

struct Scene {
  Zy::ZySmartPtr<Zy::ZyGeometry> sphere{new Zy::ZySphere(1.0)};
  Zy::ZySmartPtr<Zy::ZyLevelSetSDF> levelSet;
  QelcTriangleList* list = nullptr;
  std::vector<Vec3> centres;

  Scene(uint64_t seed, int count) : centres(boxCentres(seed, count)) {
    const uint32_t n[3] = {16, 16, 16};
    levelSet = Zy::ZyLevelSetSDF::createFromGeometry(sphere.get(), Zy::ZyTransform(), 0.2f, n, 0.05, 128, Vec3());
    list = QelcTriangleListCreate(nullptr, 0.0, 0.0, 0.0);
    QelcTriangleListShallowCopy(list, levelSet->getTriangleList());
    list->threadIndex = 0;
  }
  ~Scene() {
    QelMemoryAPI_destroy(list->triangles);
    QelcTriangleListDestroy(list);
  }
  int query(const Vec3& c) {
    lsVec3 lo{c[0] - 0.1, c[1] - 0.1, c[2] - 0.1}, hi{c[0] + 0.1, c[1] + 0.1, c[2] + 0.1};
    return Zy::ZyLevelSet::triangleListAABBGenerator(nullptr, &lo, &hi, list);
  }
  // Lowers the vertex at corner 0 of the cell holding p by 0.01, then closes the step.
  void deform(const Vec3& p) {
    const Zy::ZyHashGrid3D::MicroCell* cell = levelSet->getGrid()->getMicroCell(p);
    const size_t id = static_cast<const Zy::ZyLevelSet::CSGGeometry*>(levelSet->getCSGTree())->getDataId();
    const Zy::ZyHashGrid3D::VertexDataAccessor access(cell, id);
    float v;
    access.read(0, sizeof v, &v);
    v -= 0.01f;
    access.write(0, sizeof v, &v);
    levelSet->notifyDeformation(cell, Zy::ZyHashGrid3D::MicroCell::kVertex000);
    levelSet->update();
  }
};

constexpr int kBoxes = 256;

void BM_LevelSetBoxQueriesWarm(benchmark::State& state) {
  Scene scene(64, kBoxes);
  for (const Vec3& c : scene.centres) scene.query(c);  // warm every cache record
  int64_t queries = 0, triangles = 0;
  for (auto _ : state)
    for (const Vec3& c : scene.centres) {
      triangles += scene.query(c);
      ++queries;
    }
  state.counters["queries/s"] = benchmark::Counter(double(queries), benchmark::Counter::kIsRate);
  state.counters["triangles/query"] = double(triangles) / double(queries);
}
BENCHMARK(BM_LevelSetBoxQueriesWarm);

void BM_LevelSetBoxQueriesAfterOneCornerDeformation(benchmark::State& state) {
  Scene scene(64, kBoxes);
  for (const Vec3& c : scene.centres) scene.query(c);
  int64_t queries = 0;
  size_t next = 0;
  for (auto _ : state) {
    // One corner inside the next box changes, then that box is queried.
    const Vec3& c = scene.centres[next++ % scene.centres.size()];
    scene.deform(c);
    benchmark::DoNotOptimize(scene.query(c));
    ++queries;
  }
  state.counters["queries/s"] = benchmark::Counter(double(queries), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LevelSetBoxQueriesAfterOneCornerDeformation);

constexpr uint32_t kMeshBlocks[3] = {8, 8, 8};
constexpr double kMeshH = 0.1;
constexpr float kMeshBand = 0.3f;

void BM_LevelSetFromSphereMeshMeshPath(benchmark::State& state) {
  Zy::ZySmartPtr<Zy::ZyGeometry> mesh(ZyTest::bvTreeOf(ZyTest::icosphereMesh(2)));  // 320 triangles
  for (auto _ : state) {
    Zy::ZySmartPtr<Zy::ZyLevelSetSDF> ls(Zy::ZyLevelSetSDF::createFromGeometry(mesh.get(), Zy::ZyTransform(), kMeshBand,
                                                                              kMeshBlocks, kMeshH, 64, Vec3()));
    benchmark::DoNotOptimize(ls.get());
  }
}
BENCHMARK(BM_LevelSetFromSphereMeshMeshPath)->Unit(benchmark::kMillisecond);

void BM_LevelSetFromSphereMeshGeneralPath(benchmark::State& state) {
  Zy::ZySmartPtr<Zy::ZyGeometry> mesh(ZyTest::bvTreeOf(ZyTest::icosphereMesh(2)));  // 320 triangles
  ZyMath::BoundingBoxT<double> box;
  const Zy::ZyTransform place;
  mesh->getBoundingBox(reinterpret_cast<const double(*)[4]>(place.data()), &box.min[0], &box.max[0]);
  for (auto _ : state) {
    Zy::ZySmartPtr<Zy::ZyLevelSetSDF> ls(new Zy::ZyLevelSetSDF(kMeshBand, kMeshBlocks, kMeshH, 64, Vec3()));
    Zy::ZyLevelSet::CSGGeometry* field = ls->createCSGGeometry();
    ls->setCSGTree(field);
    ls->updateDistanceField(field->getDataId(), Zy::ZyLevelSet::kBooleanUnion, mesh.get(), place, box);
    ls->update();
    benchmark::DoNotOptimize(ls.get());
  }
}
BENCHMARK(BM_LevelSetFromSphereMeshGeneralPath)->Unit(benchmark::kMillisecond);

}  // namespace
