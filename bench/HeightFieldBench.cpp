// Milliseconds per step of 200 unit boxes poured onto wavy terrain, once as a height field and
// once as a tiled height field of the same heights, each on a static part in a universe of its
// own.
//
// The scene is a plain function of a seed and a count, so that another library's terrain (for
// instance a btHeightfieldTerrainShape under the same boxes) can be run on the same poses:
//   the terrain: 128 × 128 vertices, spacing 0.5, vertex (0, 0) at the origin, height of vertex
//     (i, j) 0.5·sin(0.2·j)·cos(0.2·i); the tiled one has 8 × 8 tiles of 16 × 16 vertices;
//   random numbers: std::mt19937_64 from the seed; a uniform real in [lo, hi) is
//     lo + (hi - lo) * (next() >> 11) * 2^-53;
//   box k of count, m = k mod 25, in layers of 25 that do not overlap: x = 24 + 1.8·(m mod 5) and
//     y = 24 + 1.8·(m / 5), each plus a uniform in [-0.1, 0.1), z = 2 + 1.2·(k / 25), a turn about
//     z uniform in [0, 2π); mass 1;
//   each iteration is one step of 1/60 s from the poured start; 300 steps (5 s).
#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyFrame>
#include <Zy/ZyHeightField>
#include <Zy/ZyPart>
#include <Zy/ZyTiledHeightField>
#include <Zy/ZyUniverse>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "WavyTerrain.h"

namespace {

constexpr int kN = 128;
constexpr int kTile = 16;
constexpr double kCell = 0.5;

using ZyBench::uniform;
double height(int i, int j) { return ZyBench::wavyHeight(i, j); }

Zy::ZyGeometry* plainTerrain() {
  Zy::ZyArray<double> heights;
  for (int j = 0; j < kN; ++j)
    for (int i = 0; i < kN; ++i) heights.push_back(height(i, j));
  return new Zy::ZyHeightField(kN - 1, kN - 1, kCell, kCell, 0.0, 0.0, heights);
}

Zy::ZyGeometry* tiledTerrain() {
  auto* field = new Zy::ZyTiledHeightField({kTile, kTile}, {kCell, kCell});
  std::vector<double> block(kTile * kTile);
  for (int ty = 0; ty < kN / kTile; ++ty)
    for (int tx = 0; tx < kN / kTile; ++tx) {
      for (int j = 0; j < kTile; ++j)
        for (int i = 0; i < kTile; ++i) block[j * kTile + i] = height(tx * kTile + i, ty * kTile + j);
      Zy::ZyTiledHeightField::Tile* tile = nullptr;
      field->createTile({tx, ty}, block.data(), tile);
    }
  field->updateBoundingBox();
  return field;
}

Zy::ZyPart* addPart(Zy::ZyUniverse* universe, Zy::ZyGeometry* shape, const Zy::ZyTransform& pose, bool isStatic) {
  auto* part = isStatic ? new Zy::ZyPart() : new Zy::ZyPart(1.0);
  part->setTransform(pose);
  universe->addPart(part);
  if (isStatic) part->setControl(Zy::ZyPart::kControlStatic);
  part->addCollisionGeometry(new Zy::ZyCollisionGeometry(shape));
  return part;
}

std::vector<Zy::ZyPart*> pour(Zy::ZyUniverse* universe, unsigned seed, int count) {
  std::vector<Zy::ZyPart*> boxes;
  std::mt19937_64 g(seed);
  for (int k = 0; k < count; ++k) {
    const int m = k % 25;
    const double x = 24.0 + 1.8 * (m % 5) + uniform(g, -0.1, 0.1);
    const double y = 24.0 + 1.8 * (m / 5) + uniform(g, -0.1, 0.1);
    const double a = uniform(g, 0.0, 2.0 * M_PI);
    Zy::ZyTransform pose = Zy::ZyTransform::kIdentity;
    pose(0, 0) = std::cos(a), pose(0, 1) = std::sin(a), pose(1, 0) = -std::sin(a), pose(1, 1) = std::cos(a);
    pose.setTranslation(x, y, 2.0 + 1.2 * (k / 25));
    boxes.push_back(addPart(universe, new Zy::ZyBox(1.0, 1.0, 1.0), pose, false));
  }
  return boxes;
}

void BM_PourOnTerrain(benchmark::State& state, Zy::ZyGeometry* (*terrain)()) {
  auto* universe = new Zy::ZyUniverse(2000, 20000, nullptr);
  Zy::ZyFrame::instance()->addUniverse(universe);
  addPart(universe, terrain(), Zy::ZyTransform::kIdentity, true);
  const std::vector<Zy::ZyPart*> boxes = pour(universe, 59, 200);
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    Zy::ZyFrame::instance()->step();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["ms/step"] = 1e3 * seconds / static_cast<double>(state.iterations());
  // A box over the terrain rests with its centre above 0 (the surface is >= -0.5); below -0.2 it
  // sank in. Boxes knocked off the terrain's edge are counted apart.
  int sunk = 0, off = 0;
  for (const Zy::ZyPart* box : boxes) {
    const auto& p = box->getPosition();
    const bool over = p[0] >= 0.0 && p[1] >= 0.0 && p[0] <= kCell * (kN - 1) && p[1] <= kCell * (kN - 1);
    off += !over;
    sunk += over && p[2] < -0.2;
  }
  state.counters["sunk"] = sunk;
  state.counters["off"] = off;
  Zy::ZyFrame::release();
}
BENCHMARK_CAPTURE(BM_PourOnTerrain, HeightField, plainTerrain)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PourOnTerrain, TiledHeightField, tiledTerrain)->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace
