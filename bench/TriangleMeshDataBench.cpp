// Triangle mesh data. Half-edge build: a seeded perturbed n × n grid of cells (2 n² triangles
// over shared vertex objects of one external array) made outside the timing, then
// buildHalfEdges. Items are triangles, so the rate reads as triangles per second.
#include <benchmark/benchmark.h>

#include <Zy/ZyTriangleMeshData>

#include <memory>
#include <random>
#include <vector>

namespace {

using Zy::ZyTriangleMeshData;
using Vec3 = ZyTriangleMeshData::Vec3;

// (n + 1)² grid points with unit spacing and heights jittered by up to 0.1, and the corner
// pointers of the 2 n² triangles (two per cell, counter-clockwise from above).
struct Grid {
  std::vector<Vec3> vertices;
  std::vector<Vec3*> corners;
};

Grid makeGrid(unsigned seed, int n) {
  Grid g;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> jitter(-0.1, 0.1);
  const int side = n + 1;
  g.vertices.reserve(static_cast<size_t>(side) * side);
  for (int j = 0; j < side; ++j)
    for (int i = 0; i < side; ++i) g.vertices.emplace_back(i, j, jitter(rng));
  g.corners.reserve(6 * static_cast<size_t>(n) * n);
  auto at = [&](int i, int j) { return &g.vertices[static_cast<size_t>(j) * side + i]; };
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      g.corners.insert(g.corners.end(), {at(i, j), at(i + 1, j), at(i + 1, j + 1)});
      g.corners.insert(g.corners.end(), {at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  return g;
}

void BM_BuildHalfEdges(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Grid grid = makeGrid(63, n);
  for (auto _ : state) {
    state.PauseTiming();
    auto mesh = std::make_unique<ZyTriangleMeshData>();
    mesh->setVertexArray(Zy::ZyFixedArray<Vec3>(grid.vertices.data(), grid.vertices.data() + grid.vertices.size()));
    mesh->createFromTriangles(Zy::ZyFixedArray<Vec3*>(grid.corners.data(), grid.corners.data() + grid.corners.size()),
                              -1.0, nullptr);
    state.ResumeTiming();
    mesh->buildHalfEdges();
    benchmark::DoNotOptimize(mesh->getHalfEdges().data());
    state.PauseTiming();
    mesh.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 2 * static_cast<int64_t>(n) * n);
}
// 2 n² triangles: 2,048, 131,072, 2,000,000.
BENCHMARK(BM_BuildHalfEdges)->Arg(32)->Arg(256)->Arg(1000)->Unit(benchmark::kMillisecond);

// OBJ load and save rows go below.

}  // namespace
