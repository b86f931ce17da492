// Segment casts, timed in rays per second (counter rays_per_s).
//
// Scenes, made once outside the timing, as plain functions of a seed and a count:
//   boxes: ZyTest::sweptBoxes(54, 1000), a thousand boxes of sides in [0.1, 1] m turned at random
//     in a 20 m cube; rays from ZyTest::sweepRay (std::mt19937 seeded 4), from the sphere of
//     radius 40 about the cube through a point of it, starting outside every box;
//   mesh: ZyTest::terrainMesh(100, 100, 0.2, 0.5, 54), 20,000 triangles on a 20 m square with
//     heights within ±0.5, rays (std::mt19937 seeded 5) from z 3 to z -3 at uniform x, y in the
//     square.
// Cases: the nearest hit over every model of the boxes, each model cast up to the nearest hit so
// far (a query over a universe's models); the same with each model's cached world box as a
// prefilter; and every hit of a ray on the mesh (the all-hits cast through the dispatch).
// Bullet's btCollisionWorld::rayTest and btBvhTriangleMeshShape are the peers when Bullet is
// installed; it is not on this machine, so only our figures are made.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "../tests/support/MeshFixtures.h"
#include "../tests/support/SweptBoxes.h"
#include "QelcInteractions.h"
#include "QelcModel.h"
#include "QelcPairQueries.h"
#include "QelcPrimitives.h"
#include "QelcRegisterInteractions.h"

namespace {

constexpr int kRayCount = 4096;

struct Rays {
  std::vector<double> from, to;  // three doubles per ray
};

Rays sweepRays(unsigned seed, int count) {
  Rays r;
  std::mt19937 rng(seed);
  r.from.resize(3 * size_t(count)), r.to.resize(3 * size_t(count));
  for (int i = 0; i < count; ++i) ZyTest::sweepRay(rng, &r.from[3 * size_t(i)], &r.to[3 * size_t(i)]);
  return r;
}

Rays downwardRays(unsigned seed, int count, double side) {
  Rays r;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> place(0.0, side);
  for (int i = 0; i < count; ++i) {
    const double x = place(rng), y = place(rng);
    r.from.insert(r.from.end(), {x, y, 3.0});
    r.to.insert(r.to.end(), {x, y, -3.0});
  }
  return r;
}

void startLayer() {
  QelcTerm();
  QelcInit(20, 2000);
  QelcPrimitivesRegisterTypes();
  QelcPrimitivesRegisterInteractions();
  QelcTriangleMeshRegisterType();
}

struct BoxScene {
  std::vector<ZyTest::SweptBox> boxes;
  std::vector<QelcGeometry*> geometries;
  std::vector<QelcModel*> models;
  std::vector<const double*> cached;

  BoxScene(unsigned seed, int count) : boxes(ZyTest::sweptBoxes(seed, count)) {
    for (ZyTest::SweptBox& b : boxes) {
      geometries.push_back(QelcBoxCreate(2 * b.h[0], 2 * b.h[1], 2 * b.h[2]));
      QelcModel* m = QelcModelCreate(geometries.back());
      QelcModelSetTransformPtr(m, b.pose);
      double min[3], max[3];
      QelcModelGetAABB(m, min, max);
      models.push_back(m);
      cached.push_back(m->box);
    }
  }
  ~BoxScene() {
    for (size_t i = 0; i < models.size(); ++i) QelcModelDestroy(models[i]), QelcGeometryDestroy(geometries[i]);
  }
};

void castOverBoxes(benchmark::State& state, bool prefilter) {
  startLayer();
  {
    BoxScene scene(54, 1000);
    Rays rays = sweepRays(4, kRayCount);
    int hits = 0;
    size_t i = 0;
    for (auto _ : state) {
      QelcLineSegIntersectResult best;
      hits += ZyTest::nearestHit(scene.models, &rays.from[3 * i], &rays.to[3 * i],
                                 prefilter ? scene.cached.data() : nullptr, &best) >= 0;
      i = (i + 1) % kRayCount;
    }
    benchmark::DoNotOptimize(hits);
    state.counters["rays_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  }
  QelcTerm();
}

void BM_NearestHitOverEveryBoxModel(benchmark::State& state) { castOverBoxes(state, false); }
void BM_NearestHitOverBoxModelsWithCachedBoxes(benchmark::State& state) { castOverBoxes(state, true); }

void BM_AllHitsOnATwentyThousandTriangleMesh(benchmark::State& state) {
  startLayer();
  {
    ZyTest::MeshFixture terrain = ZyTest::terrainMesh(100, 100, 0.2, 0.5, 54);
    QelcGeometry* mesh = terrain.makeMesh();
    QelcModel* model = QelcModelCreate(mesh);
    double T[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    QelcModelSetTransformPtr(model, T);
    Rays rays = downwardRays(5, kRayCount, 20.0);
    QelcLineSegIntersectResultList list;
    size_t i = 0, hits = 0;
    for (auto _ : state) {
      QelcLineSegIntersectList(model, &rays.from[3 * i], &rays.to[3 * i], &list, nullptr);
      hits += list.size();
      list.results->clear();
      i = (i + 1) % kRayCount;
    }
    benchmark::DoNotOptimize(hits);
    state.counters["rays_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["triangles"] = terrain.count();
    QelcModelDestroy(model);
    QelcTriangleMeshDestroy(mesh);
  }
  QelcTerm();
}

BENCHMARK(BM_NearestHitOverEveryBoxModel);
BENCHMARK(BM_NearestHitOverBoxModelsWithCachedBoxes);
BENCHMARK(BM_AllHitsOnATwentyThousandTriangleMesh);

}  // namespace
