// Refit of a deformable triangle mesh's tree, per million triangles: a seeded perturbed 724 × 724
// grid (1,048,576 triangles) built with option 2, then refitted completely (Deform) or over the
// box of 1 % of its area (DeformInBBox) after the vertices in it moved. Items are triangles, so
// the reported rate reads as triangles per second.
#include <benchmark/benchmark.h>

#include "../tests/support/MeshFixtures.h"
#include "QelcTriangleMesh.h"

namespace {

constexpr int kSide = 724;

ZyTest::MeshFixture& grid() {
  static ZyTest::MeshFixture mesh = ZyTest::terrainMesh(kSide, kSide, 1.0, 0.05, 724);
  return mesh;
}

void BM_TreeRefitComplete(benchmark::State& state) {
  QelcTerm();
  QelcInit(20, 20);
  ZyTest::MeshFixture& f = grid();
  QelcGeometry* mesh = f.makeMesh(2);
  double sign = 1.0;
  for (auto _ : state) {
    state.PauseTiming();
    for (lsVec3& v : f.vertices) v.z += 1e-3 * sign;
    sign = -sign;
    state.ResumeTiming();
    QelcTriangleMeshDeform(mesh);
  }
  state.SetItemsProcessed(state.iterations() * f.count());
  QelcTriangleMeshDestroy(mesh);
  QelcTerm();
}
BENCHMARK(BM_TreeRefitComplete)->Unit(benchmark::kMillisecond);

// The vertices of a square of a tenth of the side (1 % of the area) rise and fall by 1 mm.
void BM_TreeRefitInBox(benchmark::State& state) {
  QelcTerm();
  QelcInit(20, 20);
  ZyTest::MeshFixture& f = grid();
  QelcGeometry* mesh = f.makeMesh(2);
  const double lo = 0.45 * kSide, hi = 0.55 * kSide;
  double sign = 1.0;
  for (auto _ : state) {
    state.PauseTiming();
    for (lsVec3& v : f.vertices)
      if (v.x >= lo && v.x <= hi && v.y >= lo && v.y <= hi) v.z += 1e-3 * sign;
    sign = -sign;
    state.ResumeTiming();
    QelcTriangleMeshDeformInBBox(mesh, lo, lo, -1.0, hi, hi, 1.0);
  }
  state.SetItemsProcessed(state.iterations() * f.count());
  QelcTriangleMeshDestroy(mesh);
  QelcTerm();
}
BENCHMARK(BM_TreeRefitInBox)->Unit(benchmark::kMillisecond);

}  // namespace
