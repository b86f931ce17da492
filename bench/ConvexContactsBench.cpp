// Convex contacts per second, and pairs per second, of two 24-point hulls resting into each other
// through the convex driver: warm (one record over 100 calls, the second hull moving 1 mm between
// calls) and cold (a fresh record every call).
//
// The poses are a plain function of a seed and a count, so that another library's convex-convex
// contacts (for instance a btConvexConvexAlgorithm's manifold points) can be run on the same pairs:
//   random numbers: std::mt19937_64 from seed 52 + pair index; a uniform real in [lo, hi) is
//     lo + (hi - lo) * (next() >> 11) * 2^-53;
//   a hull: 24 points uniform in a box whose half extents are uniform in [0.3, 0.7) per axis
//     (x, y, z drawn first), its hull built by qhull;
//   a pose: the unit quaternion (w, x, y, z) of four uniforms in [-1, 1), drawn again while its
//     squared length is below 0.01, normalised;
//   a pair: hull A, hull B, pose of A at the origin, pose of B, B's direction (a unit vector of
//     three uniforms in [-1, 1), drawn again outside lengths (0.1, 1]), then the depth, uniform in
//     [0, 0.02); B's centre lies along the direction where the signed distance of the cores is
//     minus the depth, found by bisection outside the timing.
//
// The box-, sphere-, capsule- and cylinder-hull lines run the primitive against convex mesh pair
// functions on the same draws: hull B (the pair's second hull) as a convex mesh at B's pose, the
// primitive at A's pose (a 1 m box, a sphere r 0.5, a capsule r 0.25 of length 1, a cylinder
// r 0.5 of height 1), B's centre placed along the direction where the deepest contact the pair
// reports lies at minus the depth.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "ConvexHullPairs.h"
#include "../tests/support/QelcPairTestSupport.h"
#include "CnvConvexConvex.h"
#include "QelPool.h"
#include "QelcContact.h"
#include "QelcConvexMesh.h"
#include "QelcCore.h"
#include "QelcModelPair.h"
#include "QelcPrimitiveConvexMesh.h"
#include "QelcPrimitives.h"
#include "QelcRequest.h"

namespace {

using namespace CnvGjkTest;

constexpr int kPairs = 64;
constexpr int kCalls = 100;

std::vector<Pair>& restingPairs() {
  static std::vector<Pair> pairs;
  if (!pairs.empty()) return pairs;
  for (int i = 0; i < kPairs; ++i) {
    std::mt19937_64 rng(52 + i);
    Pair p;
    p.a = std::make_unique<Hull>(randomPoints(rng, 24));
    p.b = std::make_unique<Hull>(randomPoints(rng, 24));
    p.ta = randomPose(rng, {0, 0, 0});
    p.tb = randomPose(rng, {0, 0, 0});
    const lsVec3 dir = randomUnit(rng);
    const double target = -uniform(rng, 0.0, 0.02);
    double lo = 0.0, hi = 4.0;
    for (int it = 0; it < 60; ++it) {
      const double mid = 0.5 * (lo + hi);
      p.tb.m[3][0] = mid * dir.x, p.tb.m[3][1] = mid * dir.y, p.tb.m[3][2] = mid * dir.z;
      (signedDistance(p) < target ? lo : hi) = mid;
    }
    p.tb.m[3][0] = lo * dir.x, p.tb.m[3][1] = lo * dir.y, p.tb.m[3][2] = lo * dir.z;
    pairs.push_back(std::move(p));
  }
  return pairs;
}

// The collision layer, a contact pool and a result of 16 contacts for the driver.
struct Context {
  QelPool pool;
  QelcRequest request;
  QelcModelPair pair;
  QelcContact contacts[16];
  QelcIntersectResult result;
  Context() {
    QelcInit(20, 20);
    QelPoolInit(&pool, 2, 64 * int(sizeof(QelcContact)), 8);
    QelcRequestInit(&request);
    QelcModelPairReset(&pair, nullptr, nullptr);
    QelcModelPairSetRequestPtr(&pair, &request);
    QelcIntersectResultInit(&result);
    result.contacts = contacts;
    result.capacity = 16;
    result.contactPool = &pool;
    result.pair = &pair;
  }
  ~Context() {
    QelPoolTerm(&pool);
    QelcTerm();
  }
};

void BM_ConvexContactsHullHull(benchmark::State& state) {
  const bool warm = state.range(0) != 0;
  std::vector<Pair>& pairs = restingPairs();
  Context c;
  int64_t calls = 0, contacts = 0, overlaps = 0;
  for (auto _ : state) {
    for (Pair& p : pairs) {
      lsTransform tb = p.tb;
      Convex ca{p.a->p, &p.ta, 0.0}, cb{p.b->p, &tb, 0.0};
      GjkCoherence record = {};
      for (int call = 0; call < kCalls; ++call) {
        tb.m[3][0] += (call & 1) ? -1e-3 : 1e-3;
        if (!warm) record = GjkCoherence{};
        overlaps += ConvexConvexFn1(&c.result, &ca, &cb, 0.0, &record, false) ? 1 : 0;
        contacts += c.result.contactCount;
      }
      calls += kCalls;
    }
  }
  state.counters["pairs"] = benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsRate);
  state.counters["contacts"] = benchmark::Counter(static_cast<double>(contacts), benchmark::Counter::kIsRate);
  state.counters["contactsPerPair"] = static_cast<double>(contacts) / static_cast<double>(calls ? calls : 1);
  state.counters["overlapShare"] = static_cast<double>(overlaps) / static_cast<double>(calls ? calls : 1);
}

BENCHMARK(BM_ConvexContactsHullHull)->ArgNames({"warm"})->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// One primitive over one hull: the pair, its own warm-start record, the draws' poses and the
// direction B is moved along.
struct PrimitivePair {
  std::unique_ptr<QelcPairTest::ShapePair> shapes;
  GjkCoherence record;
  lsVec3 dir;
};

using MakePrimitive = QelcGeometry* (*)();
QelcGeometry* makeBox() { return QelcBoxCreate(1.0, 1.0, 1.0); }
QelcGeometry* makeSphere() { return QelcSphereCreate(0.5); }
QelcGeometry* makeCapsule() { return QelcCapsuleCreate(0.25, 1.0); }
QelcGeometry* makeCylinder() { return QelcCylinderCreate(0.5, 1.0); }

// The deepest contact's separation, +1 when the pair does not overlap.
double deepest(PrimitivePair& p, QelcIntersectFn intersect) {
  p.record = GjkCoherence{};
  if (!intersect(&p.shapes->pair, &p.shapes->result) || p.shapes->result.contactCount == 0) return 1.0;
  double s = 0.0;
  for (int i = 0; i < p.shapes->result.contactCount; ++i) s = std::min(s, p.shapes->contacts[i].separation);
  return s;
}

void placeB(PrimitivePair& p, double at) {
  lsTransform& tb = p.shapes->b.transform;
  tb.m[3][0] = at * p.dir.x, tb.m[3][1] = at * p.dir.y, tb.m[3][2] = at * p.dir.z;
}

std::vector<PrimitivePair> primitivePairs(MakePrimitive make, QelcIntersectFn intersect, QelPool* pool) {
  std::vector<PrimitivePair> pairs(kPairs);
  for (int i = 0; i < kPairs; ++i) {
    std::mt19937_64 rng(52 + i);
    randomPoints(rng, 24);  // hull A's draws, not used here
    const std::vector<lsVec3> b = randomPoints(rng, 24);
    std::vector<double> points;
    for (const lsVec3& q : b) points.insert(points.end(), {q.x, q.y, q.z});
    const lsTransform ta = randomPose(rng, {0, 0, 0});
    const lsTransform tb = randomPose(rng, {0, 0, 0});
    PrimitivePair& p = pairs[i];
    p.dir = randomUnit(rng);
    const double target = -uniform(rng, 0.0, 0.02);
    QelcGeometry* hull = QelcConvexMeshCreateHullWithOptions(
        reinterpret_cast<const double (*)[3]>(points.data()), static_cast<unsigned>(b.size()), nullptr, 0.0);
    p.shapes = std::make_unique<QelcPairTest::ShapePair>(make(), &ta, hull, &tb);
    p.shapes->result.contactPool = pool;
    p.shapes->pair.interactionData = &p.record;
    double lo = 0.0, hi = 4.0;
    for (int it = 0; it < 60; ++it) {
      const double mid = 0.5 * (lo + hi);
      placeB(p, mid);
      (deepest(p, intersect) < target ? lo : hi) = mid;
    }
    placeB(p, lo);
    p.record = GjkCoherence{};
  }
  return pairs;
}

template <MakePrimitive make, QelcIntersectFn intersect>
void BM_ConvexContactsPrimitiveHull(benchmark::State& state) {
  const bool warm = state.range(0) != 0;
  Context c;
  std::vector<PrimitivePair> pairs = primitivePairs(make, intersect, &c.pool);
  int64_t calls = 0, contacts = 0, overlaps = 0;
  for (auto _ : state) {
    for (PrimitivePair& p : pairs) {
      lsTransform& tb = p.shapes->b.transform;
      const double x0 = tb.m[3][0];
      p.record = GjkCoherence{};
      for (int call = 0; call < kCalls; ++call) {
        tb.m[3][0] += (call & 1) ? -1e-3 : 1e-3;
        if (!warm) p.record = GjkCoherence{};
        overlaps += intersect(&p.shapes->pair, &p.shapes->result) ? 1 : 0;
        contacts += p.shapes->result.contactCount;
      }
      tb.m[3][0] = x0;
      calls += kCalls;
    }
  }
  state.counters["pairs"] = benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsRate);
  state.counters["contacts"] = benchmark::Counter(static_cast<double>(contacts), benchmark::Counter::kIsRate);
  state.counters["contactsPerPair"] = static_cast<double>(contacts) / static_cast<double>(calls ? calls : 1);
  state.counters["overlapShare"] = static_cast<double>(overlaps) / static_cast<double>(calls ? calls : 1);
}

BENCHMARK(BM_ConvexContactsPrimitiveHull<makeBox, QelcBoxConvexMeshIntersect>)
    ->Name("BM_ConvexContactsBoxHull")->ArgNames({"warm"})->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvexContactsPrimitiveHull<makeSphere, QelcSphereConvexMeshIntersect>)
    ->Name("BM_ConvexContactsSphereHull")->ArgNames({"warm"})->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvexContactsPrimitiveHull<makeCapsule, QelcCapsuleConvexMeshIntersect>)
    ->Name("BM_ConvexContactsCapsuleHull")->ArgNames({"warm"})->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvexContactsPrimitiveHull<makeCylinder, QelcCylinderConvexMeshIntersect>)
    ->Name("BM_ConvexContactsCylinderHull")->ArgNames({"warm"})->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
