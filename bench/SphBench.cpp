// The SPH force on settled-spacing blocks of 10³, 20³ and 40³ particles (r 0.05, h = 4r = 0.2,
// ρ0 1000, spacing 0.1 = 2r), beside a peer that runs the same SPH loop (the same tables and
// arithmetic) over a plain uniform grid as common SPH codes do: a counting sort into cells of h
// and a 27-cell gather per particle. Reported: time per apply (both passes) and particle
// updates per second, on 1 and 8 threads; and a whole universe step of the block in an open
// static box (the SPH force, the grid rebuild, the particle-box contacts and the stepper).
//
// The scene is a plain function of a seed and a side: particle (i, j, k) of the side³ block sits
// at (0.1 i, 0.1 j, 0.06 + 0.1 k) moved by a uniform jitter in [-0.005, 0.005) per axis
// (std::mt19937_64 from the seed; a uniform real in [lo, hi) is lo + (hi - lo)(next() >> 11) 2⁻⁵³),
// at rest. The library's grid has cells of 0.2 over the block plus one cell on each side.
#include <benchmark/benchmark.h>

#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyFrame>
#include <Zy/ZyPart>
#include <Zy/ZyPs3dGrid>
#include <Zy/ZyPsSphForce>
#include <Zy/ZySphParticleSystem>
#include <Zy/ZyUniverse>
#include <ZyPlatform/ThreadPool.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

using Vec = std::array<double, 3>;
constexpr float kR = 0.05f;
constexpr float kH = 0.2f;
constexpr float kRho0 = 1000.0f;

double uniform(std::mt19937_64& g, double lo, double hi) { return lo + (hi - lo) * double(g() >> 11) * 0x1.0p-53; }

std::vector<Vec> block(uint64_t seed, int side) {
  std::mt19937_64 g(seed);
  std::vector<Vec> x;
  for (int i = 0; i < side; ++i)
    for (int j = 0; j < side; ++j)
      for (int k = 0; k < side; ++k)
        x.push_back({0.1 * i + uniform(g, -0.005, 0.005), 0.1 * j + uniform(g, -0.005, 0.005),
                     0.06 + 0.1 * k + uniform(g, -0.005, 0.005)});
  return x;
}

// An SPH system holding the block, with a grid of cells of h one cell beyond it.
Zy::ZySphParticleSystem* fluid(const std::vector<Vec>& x, int side, int threads) {
  auto* ps = new Zy::ZySphParticleSystem(int(x.size()), kR, kH, kRho0, threads,
                                         Zy::ZyParticleSystem::kMemoryLayoutSeparate);
  ps->build();
  const double v[3] = {0.0, 0.0, 0.0};
  for (const Vec& p : x) ps->addParticle(p.data(), v);
  ps->initAddedParticles();
  const unsigned cells = unsigned(std::ceil(side * 0.1 / kH)) + 4;
  const unsigned dims[3] = {cells, cells, cells};
  const double c = 0.05 * (side - 1);
  ps->setGrid(new Zy::ZyPs3dGrid(ZyMath::Vector3T<double>(c, c, c), dims, kH));
  ps->updateGrid(true);
  return ps;
}

int threadsOf(const benchmark::State& state) { return int(state.range(1)); }

void BM_SphForceApply(benchmark::State& state) {
  const int side = int(state.range(0));
  Zy::ZyFrame::instance()->setMaxThreadCount(threadsOf(state));
  const std::vector<Vec> x = block(7, side);
  std::unique_ptr<Zy::ZySphParticleSystem> ps(fluid(x, side, threadsOf(state)));
  Zy::ZyPsSphForce* force = ps->getSphForce();
  for (auto _ : state) {
    ps->resetForces();
    force->apply(ps.get());
  }
  state.counters["particles"] = double(x.size());
  state.counters["updates/s"] = benchmark::Counter(double(x.size()), benchmark::Counter::kIsIterationInvariantRate);
}

// ---- The peer: counting sort into cells of h, 27-cell gather ----

struct UniformGridSph {
  const Zy::ZyPsSphForce& force;  // its tables and constants
  std::vector<Vec> input;
  std::vector<float> x, v, f, rho;
  std::vector<double> pressure;
  std::vector<int> cellOf, cellStart, order;
  int dims[3] = {0, 0, 0};
  float origin[3] = {0, 0, 0};
  float inv = 1.0f / kH;
  double m;

  UniformGridSph(const Zy::ZyPsSphForce& sph, const std::vector<Vec>& points, double mass)
      : force(sph), input(points), m(mass) {
    const size_t n = points.size();
    x.resize(3 * n);
    v.assign(3 * n, 0.0f);
    f.resize(3 * n);
    rho.resize(n);
    pressure.resize(n);
    cellOf.resize(n);
    order.resize(n);
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    for (size_t i = 0; i < n; ++i)
      for (int a = 0; a < 3; ++a) {
        x[3 * i + a] = float(points[i][a]);
        lo[a] = std::min(lo[a], x[3 * i + a]);
        hi[a] = std::max(hi[a], x[3 * i + a]);
      }
    for (int a = 0; a < 3; ++a) {
      origin[a] = lo[a] - kH;
      dims[a] = int((hi[a] - origin[a]) * inv) + 2;
    }
    cellStart.resize(size_t(dims[0]) * dims[1] * dims[2] + 1);
  }

  int cell(int i, int j, int k) const { return (k * dims[1] + j) * dims[0] + i; }

  // Counting sort of the particles by cell: cellStart[c] .. cellStart[c + 1] - 1 in order.
  void sort() {
    std::fill(cellStart.begin(), cellStart.end(), 0);
    const int n = int(rho.size());
    for (int p = 0; p < n; ++p) {
      const float* q = &x[3 * p];
      cellOf[p] = cell(int((q[0] - origin[0]) * inv), int((q[1] - origin[1]) * inv), int((q[2] - origin[2]) * inv));
      ++cellStart[cellOf[p] + 1];
    }
    for (size_t c = 1; c < cellStart.size(); ++c) cellStart[c] += cellStart[c - 1];
    std::vector<int>& cursor = cellOfScratch;
    cursor.assign(cellStart.begin(), cellStart.end() - 1);
    for (int p = 0; p < n; ++p) order[cursor[cellOf[p]]++] = p;
  }
  std::vector<int> cellOfScratch;

  template <class Visit>
  void gather(int i, Visit visit) const {
    const float* q = &x[3 * i];
    const int ci = int((q[0] - origin[0]) * inv), cj = int((q[1] - origin[1]) * inv), ck = int((q[2] - origin[2]) * inv);
    for (int k = ck - 1; k <= ck + 1; ++k)
      for (int j = cj - 1; j <= cj + 1; ++j)
        for (int a = ci - 1; a <= ci + 1; ++a) {
          const int c = cell(a, j, k);
          for (int s = cellStart[c]; s < cellStart[c + 1]; ++s)
            if (order[s] != i) visit(order[s]);
        }
  }

  void density(int first, int last) {
    const double h2 = double(kH) * kH;
    const double self = force.densityKernelTable.getSamples()[0];
    for (int i = first; i < last; ++i) {
      const float* xi = &x[3 * i];
      float sum = float(self);
      gather(i, [&](int j) {
        const float* xj = &x[3 * j];
        const float d[3] = {xi[0] - xj[0], xi[1] - xj[1], xi[2] - xj[2]};
        const float r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        if (double(r2) < h2) sum += float(force.densityKernelTable.lookup(r2));
      });
      rho[i] = float(sum * m);
      pressure[i] = m * force.stiffness * (std::pow(rho[i] / force.restDensity, force.gamma) - 1.0);
    }
  }

  void forces(int first, int last) {
    const double cutoff = std::max(force.viscosityRadius, force.pressureRadius), cutoff2 = cutoff * cutoff;
    const double mu = m * force.viscosity;
    for (int i = first; i < last; ++i) {
      const float* xi = &x[3 * i];
      const float* vi = &v[3 * i];
      double fi[3] = {rho[i] * force.gravity[0], rho[i] * force.gravity[1], rho[i] * force.gravity[2]};
      gather(i, [&](int j) {
        const float* xj = &x[3 * j];
        const float d[3] = {xi[0] - xj[0], xi[1] - xj[1], xi[2] - xj[2]};
        const float r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        if (double(r2) >= cutoff2) return;
        const double r = std::sqrt(double(r2));
        double s = (pressure[i] + pressure[j]) * force.pressureKernelTable.lookup(r);
        if (s > 0.0) s *= force.negativePressureScale;
        const double w = mu * force.viscosityKernelTable.lookup(r);
        for (int a = 0; a < 3; ++a) fi[a] += -s / (rho[j] * r) * d[a] - w / rho[j] * (vi[a] - v[3 * j + a]);
      });
      for (int a = 0; a < 3; ++a) f[3 * i + a] = float(fi[a]);
    }
  }
};

struct PeerUnit : ZyPlatform::ThreadPool::WorkUnit {
  UniformGridSph* sph = nullptr;
  int first = 0, last = 0;
  bool densityPass = true;
  void process() override { densityPass ? sph->density(first, last) : sph->forces(first, last); }
};

void BM_SphUniformGridPeer(benchmark::State& state) {
  const int side = int(state.range(0));
  const int threads = threadsOf(state);
  Zy::ZyFrame::instance()->setMaxThreadCount(threads);
  const std::vector<Vec> x = block(7, side);
  std::unique_ptr<Zy::ZySphParticleSystem> ps(fluid(x, side, 1));
  UniformGridSph sph(*ps->getSphForce(), x, ps->getParticleMassValue(0));
  const int n = int(x.size());
  std::vector<PeerUnit> units(static_cast<size_t>(threads));
  std::vector<ZyPlatform::ThreadPool::WorkUnit*> list;
  for (int t = 0; t < threads; ++t) {
    units[size_t(t)].sph = &sph;
    units[size_t(t)].first = int(int64_t(n) * t / threads);
    units[size_t(t)].last = int(int64_t(n) * (t + 1) / threads);
    list.push_back(&units[size_t(t)]);
  }
  ZyPlatform::ThreadPool* pool = threads > 1 ? Zy::ZyFrame::instance()->getThreadPool() : nullptr;
  auto run = [&](bool densityPass) {
    for (PeerUnit& u : units) u.densityPass = densityPass;
    if (pool)
      pool->execute(list);
    else
      for (PeerUnit& u : units) u.process();
  };
  for (auto _ : state) {
    sph.sort();
    run(true);
    run(false);
  }
  state.counters["particles"] = double(n);
  state.counters["updates/s"] = benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate);
}

// ---- A whole step in an open static box ----

Zy::ZyPart* staticBox(Zy::ZyUniverse* universe, double dx, double dy, double dz, double x, double y, double z) {
  auto* part = new Zy::ZyPart();
  Zy::ZyTransform t;
  t.setTranslation(x, y, z);
  part->setTransform(t);
  universe->addPart(part);
  part->setControl(Zy::ZyPart::kControlStatic);
  part->addCollisionGeometry(new Zy::ZyCollisionGeometry(new Zy::ZyBox(dx, dy, dz)));
  return part;
}

void BM_SphBoxStep(benchmark::State& state) {
  const int side = int(state.range(0));
  Zy::ZyFrame* frame = Zy::ZyFrame::instance();
  frame->setMaxThreadCount(threadsOf(state));
  frame->setTimeStep(1.0 / 600.0);
  auto* universe = new Zy::ZyUniverse(2000, 10000, nullptr);
  frame->addUniverse(universe);
  // Inner width w around the block's centre c on x and y, floor at z = 0, walls 0.2 thick.
  const double w = 0.1 * side + 0.1, c = 0.05 * (side - 1), h = 0.1 * side + 0.4;
  staticBox(universe, w + 1.0, w + 1.0, 0.2, c, c, -0.1);
  for (int s : {-1, 1}) {
    staticBox(universe, 0.2, w + 0.4, h, c + s * (w / 2 + 0.1), c, h / 2);
    staticBox(universe, w + 0.4, 0.2, h, c, c + s * (w / 2 + 0.1), h / 2);
  }
  const std::vector<Vec> x = block(7, side);
  Zy::ZySphParticleSystem* ps = fluid(x, side, threadsOf(state));
  universe->addExtension(ps);
  for (int s = 0; s < 5; ++s) frame->step();
  for (auto _ : state) frame->step();
  state.counters["particles"] = double(x.size());
  state.counters["updates/s"] = benchmark::Counter(double(x.size()), benchmark::Counter::kIsIterationInvariantRate);
  universe->removeExtension(ps);
  delete ps;
  Zy::ZyFrame::release();
}

}  // namespace

// Side (10, 20, 40) × threads (1, 8).
BENCHMARK(BM_SphForceApply)->ArgsProduct({{10, 20, 40}, {1, 8}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SphUniformGridPeer)->ArgsProduct({{10, 20, 40}, {1, 8}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SphBoxStep)->ArgsProduct({{10, 20, 40}, {1, 8}})->Unit(benchmark::kMillisecond)->UseRealTime();
