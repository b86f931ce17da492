// Building the tree of a triangle mesh, with the rotation search on and off.
//
// Meshes, made once outside the timing:
//   grid: 724 × 724 unit squares, two triangles each (1,048,352 triangles), every vertex raised
//     by a uniform in [-0.25, 0.25) from std::mt19937_64 seeded 53 (uniform as lo + (hi - lo) ·
//     (next() >> 11) · 2^-53);
//   icosphere: the unit icosahedron split in four seven times (327,680 triangles), midpoints
//     pushed onto the sphere.
// Each case times CxTriangleMeshBuildBVTree (the tree only; areas and the local box are made
// once before) and reports seconds per million triangles (counter s_per_Mtri) and the bytes the
// tree holds per triangle (bytes_per_tri: the record and its 2n - 1 nodes).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "../tests/support/MeshFixtures.h"
#include "BVTree.h"
#include "CxTriangleMesh.h"
#include "ObbFinder.h"

namespace {

struct BenchMesh {
  std::vector<lsVec3> vertices;
  std::vector<int> indices;
  std::vector<CxTriangleMeshCorner> corners;
  std::vector<lsVec3> normals;
  QelcGeometry* geometry = nullptr;

  ~BenchMesh() { CxTriangleMeshDestroy(geometry); }
  int count() const { return int(indices.size() / 3); }
  void link() {
    for (int i : indices) corners.push_back({&vertices[i], -1, -2.0f, -2.0f, 0});
    normals.assign(count(), lsVec3{0, 0, 0});
    geometry = CxTriangleMeshCreate(count(), 0);
    CxTriangleMeshLinkData(geometry, corners.data(), reinterpret_cast<double(*)[3]>(normals.data()), count());
    CxTriangleMeshComputeNormal(geometry);
    CxTriangleMeshBuild(geometry);
  }
};

std::unique_ptr<BenchMesh> perturbedGrid(int n) {
  auto m = std::make_unique<BenchMesh>();
  std::mt19937_64 random(53);
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i)
      m->vertices.push_back({double(i), double(j), -0.25 + 0.5 * static_cast<double>(random() >> 11) * 0x1.0p-53});
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const int v = j * (n + 1) + i;
      m->indices.insert(m->indices.end(), {v, v + 1, v + n + 2, v, v + n + 2, v + n + 1});
    }
  m->link();
  return m;
}

std::unique_ptr<BenchMesh> icosphere(int levels) {
  auto m = std::make_unique<BenchMesh>();
  ZyTest::MeshFixture f = ZyTest::icosphereMesh(levels);
  m->vertices = std::move(f.vertices);
  m->indices = std::move(f.triangles);
  m->link();
  return m;
}

void buildTree(benchmark::State& state, BenchMesh& m, int fitTighter) {
  const int saved = gQelcTriangleMeshFitTighter;
  gQelcTriangleMeshFitTighter = fitTighter;
  for (auto _ : state) {
    CxTriangleMeshBuildBVTree(m.geometry);
    benchmark::DoNotOptimize(CxTriangleMeshGetBVTreePtr(m.geometry)->nodes);
  }
  gQelcTriangleMeshFitTighter = saved;
  const double millions = m.count() / 1e6;
  state.counters["s_per_Mtri"] = benchmark::Counter(millions, benchmark::Counter::kIsIterationInvariantRate |
                                                                        benchmark::Counter::kInvert);
  state.counters["bytes_per_tri"] =
      double(sizeof(BVTree) + (2 * size_t(m.count()) - 1) * sizeof(BVNode)) / m.count();
}

BenchMesh& grid() {
  static std::unique_ptr<BenchMesh> m = perturbedGrid(724);
  return *m;
}
BenchMesh& sphere() {
  static std::unique_ptr<BenchMesh> m = icosphere(7);
  return *m;
}

void BM_TreeBuildGrid(benchmark::State& state) { buildTree(state, grid(), int(state.range(0))); }
void BM_TreeBuildIcosphere(benchmark::State& state) { buildTree(state, sphere(), int(state.range(0))); }

}  // namespace

// Argument: the rotation search on (1) or off (0).
BENCHMARK(BM_TreeBuildGrid)->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_TreeBuildIcosphere)->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->Iterations(1);
