// Neighbour search of a particle system: the rebuild of the regular grid and of the hash grid,
// and the collision force's pair search over each rebuilt grid, beside a plain uniform-grid
// search written here as common SPH codes do it (counting sort of the particles into cells, then
// for each particle the 27 cells around its own). The scene is a uniform cube of particles of
// radius R = 0.05 at a density that gives about 30 neighbours within 2R, drifting slowly (every
// iteration moves each particle by its velocity of up to 0.05 over 1/60 s, turning back every
// second, so the cube keeps its density however many iterations run). Arguments: particle count,
// thread count. Reported: time per rebuild or search, and pairs per second.
#include <benchmark/benchmark.h>

#include <Zy/ZyFrame>
#include <Zy/ZyParticleSystem>
#include <Zy/ZyPs3dGrid>
#include <Zy/ZyPs3dHashGrid>
#include <Zy/ZyPsCollisionForce>
#include <Zy/ZyStructuredArrays>
#include <ZyPlatform/ThreadPool.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr float kRadius = 0.05f;
constexpr float kCell = 2.0f * kRadius;
constexpr double kNeighbours = 30.0;
constexpr float kDriftStep = 1.0f / 60.0f;
constexpr int kDriftTurn = 60;

// The signed time of the next drift step: the particles go out for kDriftTurn steps, then back.
struct Drift {
  int tick = 0;
  float next() { return (tick++ / kDriftTurn) % 2 == 0 ? kDriftStep : -kDriftStep; }
};

// Positions and velocities of count particles, uniform in a cube whose side gives kNeighbours
// particles within 2R of a particle: side³ = count · (4/3)π(2R)³ / kNeighbours.
struct Scene {
  std::vector<std::array<float, 3>> x;
  std::vector<std::array<float, 3>> v;
  float side = 0.0f;
};

Scene neighbourScene(unsigned seed, int count) {
  Scene scene;
  const double ball = 4.0 / 3.0 * M_PI * std::pow(2.0 * kRadius, 3.0);
  scene.side = static_cast<float>(std::cbrt(count * ball / kNeighbours));
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0.0f, scene.side);
  std::uniform_real_distribution<float> drift(-0.05f, 0.05f);
  scene.x.resize(count);
  scene.v.resize(count);
  for (int i = 0; i < count; ++i) {
    scene.x[i] = {u(rng), u(rng), u(rng)};
    scene.v[i] = {drift(rng), drift(rng), drift(rng)};
  }
  return scene;
}

enum class GridKind { Regular, Hash };

// A built particle system holding the scene, its grid rebuilt once; the frame's pool has the
// given threads.
struct PsScene {
  std::unique_ptr<Zy::ZyParticleSystem> ps;
  float side = 0.0f;
  Drift clock;

  PsScene(int count, int threads, GridKind kind) {
    Zy::ZyFrame::instance()->setMaxThreadCount(threads);
    const Scene scene = neighbourScene(1, count);
    side = scene.side;
    ps = std::make_unique<Zy::ZyParticleSystem>(count, Zy::ZyParticleSystem::kMemoryLayoutSeparate);
    ps->setParticleRadius(kRadius, 0.0f, false);
    ps->build();
    for (int i = 0; i < count; ++i) {
      const double x[3] = {scene.x[i][0], scene.x[i][1], scene.x[i][2]};
      const double v[3] = {scene.v[i][0], scene.v[i][1], scene.v[i][2]};
      ps->addParticle(x, v);
    }
    ps->initAddedParticles();
    const double half = 0.5 * side;
    const ZyMath::Vector3T<double> centre(half, half, half);
    if (kind == GridKind::Regular) {
      // A margin of two cells on every side for the drift.
      const unsigned n = static_cast<unsigned>(std::ceil(side / kCell)) + 4;
      const unsigned dims[3] = {n, n, n};
      ps->setGrid(new Zy::ZyPs3dGrid(centre, dims, kCell));
    } else {
      const unsigned dims[3] = {8, 8, 8};
      ps->setGrid(new Zy::ZyPs3dHashGrid(centre, dims, kCell, 64));
    }
    ps->updateGrid(true);
  }

  // x += v dt, the slow drift between two rebuilds.
  void drift() {
    Zy::VectorAccessor x(ps.get(), ps->positionIndex);
    Zy::VectorAccessor v(ps.get(), ps->velocityIndex);
    const float dt = clock.next();
    for (int i = 0; i < ps->particleCount; ++i)
      for (int e = 0; e < 3; ++e) x[i][e] += dt * v[i][e];
  }
};

// Ordered pairs within 2R: counted once by a generic force, outside the timed loop.
struct CountingCallback : Zy::ZyPsGenericCollisionForceModel::CollisionCallback {
  long long pairs = 0;
  CollisionCallback* clone() const override { return new CountingCallback(); }
  void applyForceUnidirectional(float, float, float*, int, int, float*, float*, double) override { ++pairs; }
  void applyForceBidirectional(float, float, float*, int, int, float*, float*, double) override { pairs += 2; }
};

long long countPairs(Zy::ZyParticleSystem* ps) {
  Zy::ZyPsCollisionForce<Zy::ZyPsGenericCollisionForceModel> force(kRadius);
  for (size_t t = 0; t < force.getForceModelCount(); ++t) force.getForceModel(t)->setCollisionCallback(new CountingCallback);
  force.apply(ps);
  long long pairs = 0;
  for (size_t t = 0; t < force.getForceModelCount(); ++t)
    pairs += static_cast<CountingCallback*>(force.getForceModel(t)->getCollisionCallback())->pairs;
  return pairs;
}

void gridRebuild(benchmark::State& state, GridKind kind) {
  PsScene scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), kind);
  for (auto _ : state) {
    state.PauseTiming();
    scene.drift();
    state.ResumeTiming();
    scene.ps->updateGrid(true);
  }
  state.counters["particles"] = static_cast<double>(scene.ps->particleCount);
}

void BM_RegularGridRebuild(benchmark::State& state) { gridRebuild(state, GridKind::Regular); }
void BM_HashGridRebuild(benchmark::State& state) { gridRebuild(state, GridKind::Hash); }

// The simple force's search over a grid rebuilt (untimed) after each drift.
void collisionForceApply(benchmark::State& state, GridKind kind) {
  PsScene scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), kind);
  const long long pairs = countPairs(scene.ps.get());
  Zy::ZyPsCollisionForce<Zy::ZyPsSimpleCollisionForceModel> force(kRadius);
  for (auto _ : state) {
    state.PauseTiming();
    scene.drift();
    scene.ps->updateGrid(true);
    scene.ps->resetForces();
    state.ResumeTiming();
    force.apply(scene.ps.get());
  }
  state.counters["pairs"] = static_cast<double>(pairs);
  state.counters["pairs/s"] = benchmark::Counter(static_cast<double>(pairs), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_CollisionForceApplyRegularGrid(benchmark::State& state) { collisionForceApply(state, GridKind::Regular); }
void BM_CollisionForceApplyHashGrid(benchmark::State& state) { collisionForceApply(state, GridKind::Hash); }

// ---- the peer: a plain uniform grid over the same points ----

// Cells of 2R over the cube and a margin; cellStart[c] .. cellStart[c + 1] - 1 are the slots of
// cell c in sorted, which holds particle indices.
struct UniformGrid {
  int dims = 0;
  float origin = 0.0f;
  std::vector<int> cellOf;
  std::vector<int> cellStart;
  std::vector<int> sorted;

  explicit UniformGrid(float side) : dims(static_cast<int>(std::ceil(side / kCell)) + 4), origin(-2.0f * kCell) {
    cellStart.assign(static_cast<size_t>(dims) * dims * dims + 1, 0);
  }
  int coord(float x) const { return std::clamp(static_cast<int>((x - origin) / kCell), 0, dims - 1); }

  // Counting sort: count per cell, prefix sums, scatter.
  void build(const std::vector<std::array<float, 3>>& x) {
    const int n = static_cast<int>(x.size());
    cellOf.resize(n);
    sorted.resize(n);
    std::fill(cellStart.begin(), cellStart.end(), 0);
    for (int i = 0; i < n; ++i) {
      cellOf[i] = (coord(x[i][2]) * dims + coord(x[i][1])) * dims + coord(x[i][0]);
      ++cellStart[cellOf[i] + 1];
    }
    for (size_t c = 1; c < cellStart.size(); ++c) cellStart[c] += cellStart[c - 1];
    std::vector<int>& next = scatterCursor;
    next.assign(cellStart.begin(), cellStart.end() - 1);
    for (int i = 0; i < n; ++i) sorted[next[cellOf[i]]++] = i;
  }
  std::vector<int> scatterCursor;
};

// Each particle gathers its own spring-damper normal force over the 27 cells around its cell
// (every pair met from both sides, as SPH gathers do), so threads split the particles.
struct PeerSearch : ZyPlatform::ThreadPool::WorkUnit {
  const UniformGrid* grid = nullptr;
  const std::vector<std::array<float, 3>>* x = nullptr;
  const std::vector<std::array<float, 3>>* v = nullptr;
  std::vector<std::array<float, 3>>* f = nullptr;
  int first = 0;
  int last = 0;
  long long pairs = 0;

  void process() override {
    const UniformGrid& g = *grid;
    const float reach = 2.0f * kRadius;
    pairs = 0;
    for (int i = first; i < last; ++i) {
      const std::array<float, 3>& xi = (*x)[i];
      const int ci = g.coord(xi[0]), cj = g.coord(xi[1]), ck = g.coord(xi[2]);
      float fi[3] = {0.0f, 0.0f, 0.0f};
      for (int dk = -1; dk <= 1; ++dk)
        for (int dj = -1; dj <= 1; ++dj)
          for (int di = -1; di <= 1; ++di) {
            const int a = ci + di, b = cj + dj, c = ck + dk;
            if (a < 0 || b < 0 || c < 0 || a >= g.dims || b >= g.dims || c >= g.dims) continue;
            const int cell = (c * g.dims + b) * g.dims + a;
            for (int s = g.cellStart[cell]; s < g.cellStart[cell + 1]; ++s) {
              const int j = g.sorted[s];
              if (j == i) continue;
              const std::array<float, 3>& xj = (*x)[j];
              const float d[3] = {xi[0] - xj[0], xi[1] - xj[1], xi[2] - xj[2]};
              const float d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
              if (d2 > reach * reach || d2 == 0.0f) continue;
              ++pairs;
              const float distance = std::sqrt(d2);
              const float inv = 1.0f / distance;
              const float dv[3] = {(*v)[i][0] - (*v)[j][0], (*v)[i][1] - (*v)[j][1], (*v)[i][2] - (*v)[j][2]};
              const float vn = inv * (d[0] * dv[0] + d[1] * dv[1] + d[2] * dv[2]);
              const float fn = 1200.0f * (reach - distance) - 25.0f * vn;
              for (int e = 0; e < 3; ++e) fi[e] += fn * inv * d[e];
            }
          }
      for (int e = 0; e < 3; ++e) (*f)[i][e] = fi[e];
    }
  }
};

struct PeerScene {
  Scene scene;
  UniformGrid grid;
  std::vector<std::array<float, 3>> f;
  std::vector<PeerSearch> units;
  std::vector<ZyPlatform::ThreadPool::WorkUnit*> list;
  std::unique_ptr<ZyPlatform::ThreadPool> pool;
  Drift clock;

  PeerScene(int count, int threads) : scene(neighbourScene(1, count)), grid(scene.side), f(count) {
    pool = std::make_unique<ZyPlatform::ThreadPool>(threads);
    units.resize(threads);
    for (int t = 0; t < threads; ++t) {
      PeerSearch& u = units[t];
      u.grid = &grid;
      u.x = &scene.x;
      u.v = &scene.v;
      u.f = &f;
      u.first = static_cast<int>(static_cast<long long>(count) * t / threads);
      u.last = static_cast<int>(static_cast<long long>(count) * (t + 1) / threads);
      list.push_back(&u);
    }
    grid.build(scene.x);
  }
  void drift() {
    const float dt = clock.next();
    for (size_t i = 0; i < scene.x.size(); ++i)
      for (int e = 0; e < 3; ++e) scene.x[i][e] += dt * scene.v[i][e];
  }
  long long search() {
    pool->execute(list);
    long long pairs = 0;
    for (const PeerSearch& u : units) pairs += u.pairs;
    return pairs;
  }
};

void BM_PeerUniformGridRebuild(benchmark::State& state) {
  PeerScene peer(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    state.PauseTiming();
    peer.drift();
    state.ResumeTiming();
    peer.grid.build(peer.scene.x);
  }
}

void BM_PeerUniformGridSearch(benchmark::State& state) {
  PeerScene peer(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  long long pairs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    peer.drift();
    peer.grid.build(peer.scene.x);
    state.ResumeTiming();
    pairs = peer.search();
  }
  state.counters["pairs"] = static_cast<double>(pairs);
  state.counters["pairs/s"] = benchmark::Counter(static_cast<double>(pairs), benchmark::Counter::kIsIterationInvariantRate);
}

void sizes(benchmark::internal::Benchmark* b) {
  for (int n : {10000, 100000})
    for (int threads : {1, 8}) b->Args({n, threads});
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_RegularGridRebuild)->Apply(sizes);
BENCHMARK(BM_HashGridRebuild)->Apply(sizes);
BENCHMARK(BM_CollisionForceApplyRegularGrid)->Apply(sizes);
BENCHMARK(BM_CollisionForceApplyHashGrid)->Apply(sizes);
BENCHMARK(BM_PeerUniformGridRebuild)->Apply(sizes);
BENCHMARK(BM_PeerUniformGridSearch)->Apply(sizes);

}  // namespace
