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

#include "../tests/support/QelcPairTestSupport.h"
#include "QelcCore.h"
#include "QelcModel.h"
#include "QelcModelPair.h"
#include "QelcPrimitiveDistance.h"
#include "QelcPrimitives.h"

namespace {

using QelcPairTest::ShapeModel;
using QelcPairTest::turned;
using Random = std::mt19937_64;

lsVec3 unitDirection(Random& rng) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (;;) {
    lsVec3 v = {u(rng), u(rng), u(rng)};
    const double n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (n >= 0.1) return {v.x / n, v.y / n, v.z / n};
  }
}

struct Query {
  std::unique_ptr<ShapeModel> a, b;
  QelcModelPair pair;
  Query(ShapeModel* ma, ShapeModel* mb) : a(ma), b(mb) { QelcModelPairReset(&pair, a->model, b->model); }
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
    const lsTransform ta = turned(unitDirection(rng), angle(rng), {0, 0, 0});
    const lsTransform tb = turned(unitDirection(rng), angle(rng), {s * d.x, s * d.y, s * d.z});
    QelcGeometry* ga = make(rng);
    QelcGeometry* gb = make(rng);
    scene.push_back(std::make_unique<Query>(new ShapeModel(ga, &ta, 0.0), new ShapeModel(gb, &tb, 0.0)));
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
