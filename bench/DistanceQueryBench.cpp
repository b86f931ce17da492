// Closed-form distance queries of the primitive pairs, box-box and capsule-capsule, through the
// pair dispatcher; reports queries per second (counter queries).
//
// The scene is a plain function of a seed and a count:
//   random numbers: std::mt19937_64 from the seed, uniform reals by std::uniform_real_distribution;
//   each pair: A at the origin, B at a distance uniform in [1.2, 3) along a uniform direction (a
//   normalised vector of three uniforms in [-1, 1), drawn again while shorter than 0.1); both turned
//   by an angle uniform in [0, π) about such a direction; box half extents uniform in [0.2, 0.6),
//   capsule radius in [0.1, 0.3) and half length in [0.2, 0.6). Most pairs are apart, some touch.
// Bullet is not installed here, so no btGjkPairDetector figures stand beside these.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "QelcCore.h"
#include "QelcModel.h"
#include "QelcModelPair.h"
#include "QelcPrimitiveDistance.h"
#include "QelcPrimitives.h"

namespace {

using Random = std::mt19937_64;

lsVec3 unitDirection(Random& rng) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (;;) {
    lsVec3 v = {u(rng), u(rng), u(rng)};
    const double n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (n >= 0.1) return {v.x / n, v.y / n, v.z / n};
  }
}

// Rodrigues: row i = R·e_i with R = cos·I + sin·[k]× + (1 − cos)·k kᵀ.
lsTransform turnedAt(const lsVec3& k, double angle, const lsVec3& c) {
  const double co = std::cos(angle), si = std::sin(angle), t = 1.0 - co;
  const double K[3] = {k.x, k.y, k.z};
  lsTransform T = {};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const double cross = (i == j) ? 0.0 : ((j == (i + 1) % 3) ? 1.0 : -1.0) * K[3 - i - j];
      T.m[i][j] = (i == j ? co : 0.0) + t * K[i] * K[j] + si * cross;
    }
  T.m[3][0] = c.x, T.m[3][1] = c.y, T.m[3][2] = c.z, T.m[3][3] = 1.0;
  return T;
}

struct Model {
  QelcGeometry* geometry;
  lsTransform pose;
  QelcModel* model;
  Model(QelcGeometry* g, const lsTransform& t) : geometry(g), pose(t), model(QelcModelCreate(g)) {
    QelcModelSetTransformPtr(model, &pose.m[0][0]);
  }
  ~Model() {
    QelcModelDestroy(model);
    QelcGeometryDestroy(geometry);
  }
};

struct Query {
  std::unique_ptr<Model> a, b;
  QelcModelPair pair;
  Query(Model* ma, Model* mb) : a(ma), b(mb) { QelcModelPairReset(&pair, a->model, b->model); }
};

using MakeShape = QelcGeometry* (*)(Random&);

QelcGeometry* randomBox(Random& rng) {
  std::uniform_real_distribution<double> h(0.2, 0.6);
  return QelcBoxCreate(2 * h(rng), 2 * h(rng), 2 * h(rng));
}
QelcGeometry* randomCapsule(Random& rng) {
  std::uniform_real_distribution<double> r(0.1, 0.3), h(0.2, 0.6);
  const double radius = r(rng);
  return QelcCapsuleCreate(radius, 2 * h(rng));
}

std::vector<std::unique_ptr<Query>> makeScene(uint64_t seed, int count, MakeShape make) {
  Random rng(seed);
  std::uniform_real_distribution<double> gap(1.2, 3.0), angle(0.0, M_PI);
  std::vector<std::unique_ptr<Query>> scene;
  for (int i = 0; i < count; ++i) {
    const lsVec3 d = unitDirection(rng);
    const double s = gap(rng);
    const lsTransform ta = turnedAt(unitDirection(rng), angle(rng), {0, 0, 0});
    const lsTransform tb = turnedAt(unitDirection(rng), angle(rng), {s * d.x, s * d.y, s * d.z});
    QelcGeometry* ga = make(rng);
    QelcGeometry* gb = make(rng);
    scene.push_back(std::make_unique<Query>(new Model(ga, ta), new Model(gb, tb)));
  }
  return scene;
}

void runQueries(benchmark::State& state, MakeShape make) {
  QelcInit(20, 1024);
  QelcPrimitivesRegisterTypes();
  {
    auto scene = makeScene(58, 1024, make);
    QelcDistanceResult r{};
    int64_t queries = 0;
    double sum = 0.0;
    for (auto _ : state) {
      for (auto& q : scene) {
        QelcPrimitivePrimitiveDistance(&q->pair, nullptr, &r);
        sum += r.distance;
      }
      queries += static_cast<int64_t>(scene.size());
    }
    benchmark::DoNotOptimize(sum);
    state.counters["queries"] = benchmark::Counter(static_cast<double>(queries), benchmark::Counter::kIsRate);
  }
  QelcTerm();
}

void BM_DistanceQuery_BoxBox(benchmark::State& state) { runQueries(state, randomBox); }
void BM_DistanceQuery_CapsuleCapsule(benchmark::State& state) { runQueries(state, randomCapsule); }

}  // namespace

BENCHMARK(BM_DistanceQuery_BoxBox);
BENCHMARK(BM_DistanceQuery_CapsuleCapsule);
