// Triangle mesh data. Half-edge build: a seeded perturbed n × n grid of cells (2 n² triangles
// over shared vertex objects of one external array) made outside the timing, then
// buildHalfEdges. Items are triangles, so the rate reads as triangles per second.
#include <benchmark/benchmark.h>

#include <Zy/ZyTriangleMeshData>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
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

// ---- OBJ files ----
// Scene: an n × n grid of unit squares (two triangles each) as an OBJ text, every height a
// uniform in [0, 1) from std::mt19937 seeded with `seed`, printed with "%.9g"; written once to
// a temporary file outside the timing.
//   BM_ObjLoad/n: loadFromFile into a fresh mesh with merge tolerance 0 (the ordered look-up),
//     bytes = the file's size (MB/s in bytes_per_second).
//   BM_ObjSave/n: saveToFile of the loaded mesh, bytes = the written file's size.

std::string objGridPath(const char* stem) {
  return "/tmp/" + std::string(stem) + "_" + std::to_string(::getpid()) + ".obj";
}

// The grid's text: (n + 1)^2 vertex lines, then n^2 quads split in two triangle lines.
std::string objGrid(unsigned seed, int n) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> height(0.0, 1.0);
  std::string text;
  char line[96];
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) {
      std::snprintf(line, sizeof line, "v %d %d %.9g\n", i, j, height(rng));
      text += line;
    }
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const int a = j * (n + 1) + i + 1, b = a + 1, c = a + n + 2, d = a + n + 1;
      std::snprintf(line, sizeof line, "f %d %d %d\nf %d %d %d\n", a, b, c, a, c, d);
      text += line;
    }
  return text;
}

long writeText(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  return static_cast<long>(text.size());
}

void BM_ObjLoad(benchmark::State& state) {
  const std::string path = objGridPath("zy_bench_obj_load");
  const long bytes = writeText(path, objGrid(11, static_cast<int>(state.range(0))));
  for (auto _ : state) {
    Zy::ZyTriangleMeshData mesh;
    if (!mesh.loadFromFile(path, 1.0, nullptr, 0.0, false, nullptr)) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(mesh.getTriangleCount());
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  std::remove(path.c_str());
}
BENCHMARK(BM_ObjLoad)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_ObjSave(benchmark::State& state) {
  const std::string in = objGridPath("zy_bench_obj_in"), out = objGridPath("zy_bench_obj_out");
  writeText(in, objGrid(11, static_cast<int>(state.range(0))));
  Zy::ZyTriangleMeshData mesh;
  if (!mesh.loadFromFile(in, 1.0, nullptr, 0.0, false, nullptr)) state.SkipWithError("load failed");
  // The written size, from one save before the timing.
  mesh.saveToFile(out, 0.0);
  long bytes = 0;
  if (std::FILE* f = std::fopen(out.c_str(), "rb")) {
    std::fseek(f, 0, SEEK_END);
    bytes = std::ftell(f);
    std::fclose(f);
  }
  for (auto _ : state)
    if (!mesh.saveToFile(out, 0.0)) state.SkipWithError("save failed");
  state.SetBytesProcessed(state.iterations() * bytes);
  std::remove(in.c_str());
  std::remove(out.c_str());
}
BENCHMARK(BM_ObjSave)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

}  // namespace
