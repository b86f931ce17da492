#pragma once
// A particle system for the collision force's tests: seeded particles with per-particle radii in
// a grid of the caller's, the brute-force pair search that the force must reproduce, and a
// generic callback that records the pairs each model saw.
#include <gtest/gtest.h>

#include <Zy/ZyFrame>
#include <Zy/ZyParticleSystem>
#include <Zy/ZyPsCollisionForce>
#include <Zy/ZyPsGrid>
#include <Zy/ZyStructuredArrays>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace ZyTest {

using Zy::ZyParticleSystem;
using Zy::ZyPsCollisionForce;
using Zy::ZyPsGenericCollisionForceModel;
using Pair = std::pair<int, int>;

// Makes the grid for a built system (the hash grid binds only once the system is built).
using GridFactory = std::function<Zy::ZyPsGrid*()>;

// The calls one model's callback received, as ordered pairs (a bidirectional call stands for
// both orders).
struct RecordingCallback : ZyPsGenericCollisionForceModel::CollisionCallback {
  std::vector<Pair> pairs;
  std::vector<float> penetrations;
  int calls = 0;
  CollisionCallback* clone() const override { return new RecordingCallback(); }
  void init(ZyParticleSystem*) override {
    pairs.clear();
    penetrations.clear();
    calls = 0;
  }
  void applyForceUnidirectional(float p, float, float*, int i, int j, float*, float*, double) override {
    ++calls;
    pairs.emplace_back(i, j);
    penetrations.push_back(p);
  }
  void applyForceBidirectional(float p, float, float*, int i, int j, float*, float*, double) override {
    ++calls;
    pairs.emplace_back(i, j);
    pairs.emplace_back(j, i);
    penetrations.push_back(p);
  }
};

inline void useThreads(int threads) { Zy::ZyFrame::instance()->setMaxThreadCount(threads); }

// A built system holding the given particles (radius r, or per-particle radii when given) with
// its grid rebuilt.
struct Cloud {
  std::unique_ptr<ZyParticleSystem> ps;

  Cloud(const std::vector<std::array<double, 3>>& x, const std::vector<std::array<double, 3>>& v, float r,
        const std::vector<float>& radii, const GridFactory& makeGrid, bool reorder = true) {
    const int n = static_cast<int>(x.size());
    ps = std::make_unique<ZyParticleSystem>(n, ZyParticleSystem::kMemoryLayoutSeparate);
    ps->setParticleRadius(r, 0.0f, !radii.empty());
    ps->build();
    const double rest[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < n; ++i) ps->addParticle(x[i].data(), v.empty() ? rest : v[i].data());
    ps->initAddedParticles();
    if (!radii.empty()) {
      Zy::FloatAccessor view(ps.get(), ps->radiusIndex);
      for (int i = 0; i < n; ++i) view[i] = radii[i];
    }
    ps->setGrid(makeGrid());
    ps->grid->setReorderParticles(reorder);
    ps->updateGrid(true);
  }

  float* x(int i) const { return Zy::VectorAccessor(ps.get(), ps->positionIndex)[i]; }
  float* f(int i) const { return Zy::VectorAccessor(ps.get(), ps->forceIndex)[i]; }
  // Reordered data keeps the out-of-grid particles in the last range; otherwise the grid says.
  bool inGrid(int i) const {
    const Zy::ZyPsGrid& grid = *ps->grid;
    if (grid.getReorderParticles() || grid.isUnbounded())
      return i < ps->particleCount - grid.getOutOfGridCell()->count;
    return grid.computeCellIndex(x(i)) != grid.outOfGridIndex;
  }
  int outOfGridCount() const {
    int out = 0;
    for (int i = 0; i < ps->particleCount; ++i) out += !inGrid(i);
    return out;
  }

  // Every ordered pair of distinct in-grid particles with |d| <= (r_i + r_j)(1 + s), in the
  // force's own arithmetic (single precision, compared in double).
  std::set<Pair> bruteForcePairs(float s) const {
    std::set<Pair> out;
    const int n = ps->particleCount;
    for (int i = 0; i < n; ++i) {
      if (!inGrid(i)) continue;
      for (int j = 0; j < n; ++j) {
        if (j == i || !inGrid(j)) continue;
        const float* a = x(i);
        const float* b = x(j);
        const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
        const float d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        const float reach = (ps->getParticleRadiusValue(i) + ps->getParticleRadiusValue(j)) * (1.0f + s);
        if (!(static_cast<double>(reach) * reach < static_cast<double>(d2))) out.emplace(i, j);
      }
    }
    return out;
  }
};

// n seeded particles in [-0.05, 1.05]³ (about 1 in 6 outside the unit cube on some axis) with
// radii in [0.02, 0.05].
inline Cloud seededCloud(int n, unsigned seed, const GridFactory& makeGrid, bool reorder = true,
                         double offset = 0.0) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-0.05, 1.05);
  std::uniform_real_distribution<double> speed(-1.0, 1.0);
  std::uniform_real_distribution<float> radius(0.02f, 0.05f);
  std::vector<std::array<double, 3>> x(n), v(n);
  std::vector<float> r(n);
  for (int i = 0; i < n; ++i) {
    x[i] = {offset + u(rng), offset + u(rng), offset + u(rng)};
    v[i] = {speed(rng), speed(rng), speed(rng)};
    r[i] = radius(rng);
  }
  return Cloud(x, v, 0.05f, r, makeGrid, reorder);
}

inline RecordingCallback& recorder(ZyPsCollisionForce<ZyPsGenericCollisionForceModel>& force, size_t t) {
  return *static_cast<RecordingCallback*>(force.getForceModel(t)->getCollisionCallback());
}

// A generic force with a recorder in every model.
inline std::unique_ptr<ZyPsCollisionForce<ZyPsGenericCollisionForceModel>> recordingForce(float R, float s) {
  auto force = std::make_unique<ZyPsCollisionForce<ZyPsGenericCollisionForceModel>>(R);
  force->setPotentialCollisionEnvelopeScale(s);
  for (size_t t = 0; t < force->getForceModelCount(); ++t)
    force->getForceModel(t)->setCollisionCallback(new RecordingCallback());
  return force;
}

// The ordered pairs all models recorded; each must come exactly once.
inline std::set<Pair> recordedPairs(ZyPsCollisionForce<ZyPsGenericCollisionForceModel>& force) {
  std::map<Pair, int> seen;
  for (size_t t = 0; t < force.getForceModelCount(); ++t)
    for (const Pair& p : recorder(force, t).pairs) ++seen[p];
  std::set<Pair> out;
  for (const auto& [pair, times] : seen) {
    EXPECT_EQ(times, 1) << "pair (" << pair.first << ", " << pair.second << ") reported " << times << " times";
    out.insert(pair);
  }
  return out;
}

inline int modelsUsed(ZyPsCollisionForce<ZyPsGenericCollisionForceModel>& force) {
  int used = 0;
  for (size_t t = 0; t < force.getForceModelCount(); ++t) used += recorder(force, t).calls > 0;
  return used;
}

}  // namespace ZyTest
