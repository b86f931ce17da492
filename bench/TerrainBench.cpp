// Box queries per second on a u/v-grid terrain of 256 × 256 cells (131072 triangles), through the
// triangle list's box callback as the pair tests call it: warm (the same boxes again and again)
// and after deformations between rounds.
//
// The scene is a plain function of a seed and a count, so that another library's terrain (for
// instance btHeightfieldTerrainShape::processAllTriangles over the same boxes) can be run on it:
//   the terrain: 257 × 257 vertices, spacing 0.5, vertex (0, 0) at the origin, height of vertex
//     (i, j) 0.5·sin(0.2·j)·cos(0.2·i); cell (i, j) split along (i+1, j)–(i, j+1); binned in
//     64 × 64 cells, depth 3, 5 per child axis, at most 20 triangles per cell;
//   random numbers: std::mt19937_64 from the seed; a uniform real in [lo, hi) is
//     lo + (hi - lo) * (next() >> 11) * 2^-53;
//   box k: centre x, y uniform in [4, 124), z = the height there plus a uniform in [-0.3, 0.3);
//     half extents uniform in [0.3, 1.2) on each axis (the bounds of a body about a metre wide);
//   Deformed: before each round of count boxes, 16 triangles (uniform index) sink by 0.01.
#include <Zy/ZyFrame>
#include <Zy/ZySmartPtr>
#include <Zy/ZyTriListMemProvider>
#include <Zy/ZyTriangleMeshData>
#include <Zy/ZyTriangleMeshUVGrid>
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "QelcTriangleList.h"

namespace {

constexpr int kN = 256;
constexpr double kCell = 0.5;

double uniform(std::mt19937_64& g, double lo, double hi) {
  return lo + (hi - lo) * static_cast<double>(g() >> 11) * 0x1.0p-53;
}

double height(double x, double y) { return 0.5 * std::sin(0.2 * y / kCell) * std::cos(0.2 * x / kCell); }

Zy::ZyTriangleMeshUVGrid* terrain() {
  auto* t = new Zy::ZyTriangleMeshUVGrid(2 * kN * kN);
  using V = Zy::ZyTriangleMeshData::Vec3;
  auto at = [](int i, int j) { return V(i * kCell, j * kCell, height(i * kCell, j * kCell)); };
  for (int j = 0; j < kN; ++j)
    for (int i = 0; i < kN; ++i) {
      t->getMeshData()->addTriangle(at(i, j), at(i + 1, j), at(i, j + 1), 0.0);
      t->getMeshData()->addTriangle(at(i + 1, j), at(i + 1, j + 1), at(i, j + 1), 0.0);
    }
  t->createTerrain(0, 1, 64, 64, 3, 5, 20, 0.0, nullptr);
  return t;
}

struct Box {
  lsVec3 lo, hi;
};

std::vector<Box> boxes(unsigned seed, int count) {
  std::mt19937_64 g(seed);
  std::vector<Box> out;
  for (int k = 0; k < count; ++k) {
    const double x = uniform(g, 4.0, 124.0), y = uniform(g, 4.0, 124.0);
    const double z = height(x, y) + uniform(g, -0.3, 0.3);
    const double hx = uniform(g, 0.3, 1.2), hy = uniform(g, 0.3, 1.2), hz = uniform(g, 0.3, 1.2);
    out.push_back({{x - hx, y - hy, z - hz}, {x + hx, y + hy, z + hz}});
  }
  return out;
}

void BM_TerrainBoxQueries(benchmark::State& state, bool deformed) {
  Zy::ZyFrame::instance();
  Zy::ZyTriangleMeshUVGrid* t = terrain();
  const Zy::ZySmartPtr<Zy::ZyTriangleMeshUVGrid> hold(t);
  QelcTriangleList* list = Zy::ZyTriListMemProvider::createTriList(256);
  QelcTriangleListShallowCopy(list, t->getTriangleList());
  list->threadIndex = 0;
  const std::vector<Box> queries = boxes(64, 1000);
  std::mt19937_64 g(7);
  long triangles = 0;
  for (auto _ : state) {
    if (deformed) {
      state.PauseTiming();
      for (int k = 0; k < 16; ++k) {
        const int tri = static_cast<int>(uniform(g, 0.0, 2.0 * kN * kN));
        double *a, *b, *c;
        t->getTriangleVertexPointers(tri, &a, &b, &c);
        t->setTriangleHeightAndNormal(tri, a[2] - 0.01, b[2] - 0.01, c[2] - 0.01, nullptr);
      }
      t->deform();
      state.ResumeTiming();
    }
    for (const Box& b : queries) {
      lsVec3 lo = b.lo, hi = b.hi;
      triangles += list->aabbGenerator(nullptr, &lo, &hi, list);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(queries.size()));
  state.counters["tri/query"] =
      static_cast<double>(triangles) / static_cast<double>(state.iterations() * queries.size());
  Zy::ZyTriListMemProvider::destroyTriList(list);
  Zy::ZyFrame::release();
}
BENCHMARK_CAPTURE(BM_TerrainBoxQueries, Warm, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_TerrainBoxQueries, Deformed, true)->Unit(benchmark::kMicrosecond);

}  // namespace
