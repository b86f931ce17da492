// Contact generation of the pairs every resting stack runs, box on box and box on a plane, and of
// the cylinder pairs: cylinder on cylinder and cylinder on capsule.
// Each case calls the pair's intersect function over a fixed set of touching poses, one after
// the other, and reports the contacts made per second (counter contacts) and the pairs tested per
// second (counter pairs).
//
// The poses are a plain function of a seed and a count:
//   random numbers: std::mt19937_64 from the seed; a uniform real in [lo, hi) is
//     lo + (hi - lo) * (next() >> 11) * 2^-53;
//   an orientation is the unit quaternion of four uniforms in [-1, 1) (drawn again while its
//     length is below 0.1), normalised;
//   box-box: A at the origin, turned, half extents uniform in [0.3, 0.7); B likewise, its centre
//     along a random unit direction (a normalised orientation's vector part) at the distance
//     where the separating-axis test gives a separation of -depth, depth uniform in [0, 0.02)
//     (found by bisection, outside the timing);
//   box-plane: the plane is the world plane z = 0 (no transform), the box turned as above with
//     its lowest corner depth below it;
//   cylinder-cylinder: A at the origin, turned, radius and half height uniform in [0.3, 0.7);
//     B likewise along a random unit direction at the distance where the cylinder-pair test
//     gives a separation of -depth (bisection, outside the timing);
//   cylinder-capsule: the cylinder as A above, the capsule turned, radius in [0.1, 0.3), half
//     length in [0.3, 0.7), along a random direction at the distance where the overlap test
//     starts to find candidates, less depth.
// Every pair has a request of default values (four contacts) and a result of 16 contacts.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "QelcContact.h"
#include "QelcCore.h"
#include "QelcModel.h"
#include "QelcModelPair.h"
#include "QelcPairQueries.h"
#include "QelcPrimitivePairs.h"
#include "QelcPrimitives.h"
#include "QelcRequest.h"

namespace {

using Random = std::mt19937_64;

double pairsUniform(Random& state, double lo, double hi) {
  return lo + (hi - lo) * static_cast<double>(state() >> 11) * 0x1.0p-53;
}

// A random rotation as a transform at c; also returns the quaternion's vector part as a direction.
lsTransform randomPose(Random& state, lsVec3 c, lsVec3* direction = nullptr) {
  double q[4], n;
  do {
    for (double& v : q) v = pairsUniform(state, -1.0, 1.0);
    n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  } while (n < 0.1);
  const double w = q[0] / n, x = q[1] / n, y = q[2] / n, z = q[3] / n;
  if (direction) {
    const double v = std::sqrt(x * x + y * y + z * z);
    *direction = v > 0.0 ? lsVec3{x / v, y / v, z / v} : lsVec3{0, 0, 1};
  }
  lsTransform t = {{{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y), 0},
                    {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x), 0},
                    {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y), 0},
                    {c.x, c.y, c.z, 1}}};
  return t;
}

lsVec3 randomHalfExtents(Random& state) {
  return {pairsUniform(state, 0.3, 0.7), pairsUniform(state, 0.3, 0.7), pairsUniform(state, 0.3, 0.7)};
}

// One model of a pose, owning its geometry and its transform.
struct PoseModel {
  QelcGeometry* geometry;
  lsTransform transform;
  QelcModel* model;
  PoseModel(QelcGeometry* g, const lsTransform* t) : geometry(g), transform(t ? *t : lsTransform{}) {
    model = QelcModelCreate(geometry);
    QelcModelSetTransformPtr(model, t ? &transform.m[0][0] : nullptr);
  }
  ~PoseModel() {
    QelcModelDestroy(model);
    QelcGeometryDestroy(geometry);
  }
};

struct PosePair {
  std::unique_ptr<PoseModel> a, b;
  QelcRequest request;
  QelcModelPair pair;
  QelcContact contacts[16];
  QelcIntersectResult result;
  PosePair(PoseModel* ma, PoseModel* mb) : a(ma), b(mb) {
    QelcRequestInit(&request);
    QelcModelPairReset(&pair, a->model, b->model);
    QelcModelPairSetRequestPtr(&pair, &request);
    result.contacts = contacts;
    result.capacity = 16;
    result.pair = &pair;
  }
};

QelcGeometry* boxOf(lsVec3 h) { return QelcBoxCreate(2 * h.x, 2 * h.y, 2 * h.z); }

// The separation the separating-axis test gives for B at distance d along u from A; a large
// value once the boxes are apart by more than the pair tolerance.
double boxBoxSeparation(lsVec3 hA, const lsTransform& tA, lsVec3 hB, lsTransform tB, lsVec3 u, double d) {
  tB.m[3][0] = d * u.x, tB.m[3][1] = d * u.y, tB.m[3][2] = d * u.z;
  lsTransform bInA;
  bInA.thisIsFirstThenInverseSecond(tB, tA);
  double separation = 0.0, offset;
  lsVec3 normal;
  short word;
  unsigned char code;
  const double tolerance = 0.002;
  if (!overlapOBBs(separation, normal, offset, word, tolerance, hA, hB, bInA, tolerance, code)) return 1.0;
  return separation;
}

std::vector<std::unique_ptr<PosePair>> makeBoxBoxPoses(uint64_t seed, int count) {
  std::vector<std::unique_ptr<PosePair>> poses;
  Random state(seed);
  for (int i = 0; i < count; ++i) {
    const lsVec3 hA = randomHalfExtents(state);
    const lsTransform tA = randomPose(state, {0, 0, 0});
    const lsVec3 hB = randomHalfExtents(state);
    lsVec3 u;
    lsTransform tB = randomPose(state, {0, 0, 0}, &u);
    const double depth = pairsUniform(state, 0.0, 0.02);
    // The separation grows with the distance along u: bisect for -depth.
    double lo = 0.0, hi = 2.0 * std::sqrt(3.0) * 0.7;  // beyond the two bounding spheres
    for (int k = 0; k < 60; ++k) {
      const double mid = 0.5 * (lo + hi);
      (boxBoxSeparation(hA, tA, hB, tB, u, mid) < -depth ? lo : hi) = mid;
    }
    tB.m[3][0] = lo * u.x, tB.m[3][1] = lo * u.y, tB.m[3][2] = lo * u.z;
    poses.push_back(std::make_unique<PosePair>(new PoseModel(boxOf(hA), &tA), new PoseModel(boxOf(hB), &tB)));
  }
  return poses;
}

std::vector<std::unique_ptr<PosePair>> makeBoxPlanePoses(uint64_t seed, int count) {
  std::vector<std::unique_ptr<PosePair>> poses;
  Random state(seed);
  for (int i = 0; i < count; ++i) {
    const lsVec3 h = randomHalfExtents(state);
    lsTransform t = randomPose(state, {0, 0, 0});
    const double depth = pairsUniform(state, 0.0, 0.02);
    t.m[3][2] = h.x * std::fabs(t.m[0][2]) + h.y * std::fabs(t.m[1][2]) + h.z * std::fabs(t.m[2][2]) - depth;
    poses.push_back(std::make_unique<PosePair>(new PoseModel(boxOf(h), &t), new PoseModel(QelcPlaneCreate(), nullptr)));
  }
  return poses;
}

// B placed at distance d along u.
lsTransform placed(lsTransform t, lsVec3 u, double d) {
  t.m[3][0] = d * u.x, t.m[3][1] = d * u.y, t.m[3][2] = d * u.z;
  return t;
}

// The largest distance along u at which inside(d) holds, by bisection over [0, hi].
template <class Inside>
double bisectDistance(double hi, Inside inside) {
  double lo = 0.0;
  for (int k = 0; k < 60; ++k) {
    const double mid = 0.5 * (lo + hi);
    (inside(mid) ? lo : hi) = mid;
  }
  return lo;
}

// A shape of random size.
using MakeShape = QelcGeometry* (*)(Random&);
QelcGeometry* randomBox(Random& s) { return boxOf(randomHalfExtents(s)); }
QelcGeometry* randomSphere(Random& s) { return QelcSphereCreate(pairsUniform(s, 0.2, 0.5)); }
QelcGeometry* randomCapsule(Random& s) {
  const double r = pairsUniform(s, 0.1, 0.3);
  return QelcCapsuleCreate(r, 2 * pairsUniform(s, 0.2, 0.6));
}
QelcGeometry* randomCylinder(Random& s) {
  const double r = pairsUniform(s, 0.2, 0.5);
  return QelcCylinderCreate(r, 2 * pairsUniform(s, 0.2, 0.6));
}

// Shape A turned at the origin, shape B turned at distance d along u, where d is the farthest at
// which the pair test finds them touching (bisected) less depth.
std::vector<std::unique_ptr<PosePair>> makeShapePoses(uint64_t seed, int count, MakeShape makeA, MakeShape makeB,
                                                      QelcIntersectFn intersect) {
  std::vector<std::unique_ptr<PosePair>> poses;
  Random state(seed);
  for (int i = 0; i < count; ++i) {
    QelcGeometry* first = makeA(state);
    const lsTransform tA = randomPose(state, {0, 0, 0});
    QelcGeometry* second = makeB(state);
    lsVec3 u;
    lsTransform tB = randomPose(state, {0, 0, 0}, &u);
    const double depth = pairsUniform(state, 0.0, 0.02);
    auto pose = std::make_unique<PosePair>(new PoseModel(first, &tA), new PoseModel(second, &tB));
    auto place = [&](double d) { pose->b->transform = placed(pose->b->transform, u, d); };
    place(bisectDistance(4.0, [&](double d) {
            place(d);
            return intersect(&pose->pair, &pose->result) && pose->result.contactCount > 0;
          }) -
          depth);
    poses.push_back(std::move(pose));
  }
  return poses;
}
std::vector<std::unique_ptr<PosePair>> makeCylinderCylinderPoses(uint64_t seed, int count) {
  return makeShapePoses(seed, count, randomCylinder, randomCylinder, QelcCylinderCylinderIntersect);
}
std::vector<std::unique_ptr<PosePair>> makeCylinderCapsulePoses(uint64_t seed, int count) {
  return makeShapePoses(seed, count, randomCylinder, randomCapsule, QelcCylinderCapsuleIntersect);
}
std::vector<std::unique_ptr<PosePair>> makeBoxSpherePoses(uint64_t seed, int count) {
  return makeShapePoses(seed, count, randomBox, randomSphere, QelcBoxSphereIntersect);
}
std::vector<std::unique_ptr<PosePair>> makeBoxCapsulePoses(uint64_t seed, int count) {
  return makeShapePoses(seed, count, randomBox, randomCapsule, QelcBoxCapsuleIntersect);
}
std::vector<std::unique_ptr<PosePair>> makeBoxCylinderPoses(uint64_t seed, int count) {
  return makeShapePoses(seed, count, randomBox, randomCylinder, QelcBoxCylinderIntersect);
}

void runPoses(benchmark::State& state, std::vector<std::unique_ptr<PosePair>> (*make)(uint64_t, int),
              QelcIntersectFn intersect) {
  QelcTerm();
  QelcInit(20, 1024);
  {
    auto poses = make(0x5eed, 256);
    int64_t contacts = 0, pairs = 0;
    for (auto _ : state) {
      for (auto& p : poses) {
        intersect(&p->pair, &p->result);
        contacts += p->result.contactCount;
      }
      pairs += static_cast<int64_t>(poses.size());
    }
    state.counters["contacts"] = benchmark::Counter(static_cast<double>(contacts), benchmark::Counter::kIsRate);
    state.counters["pairs"] = benchmark::Counter(static_cast<double>(pairs), benchmark::Counter::kIsRate);
    state.counters["contacts_per_pair"] = static_cast<double>(contacts) / static_cast<double>(pairs ? pairs : 1);
  }
  QelcTerm();
}

void BM_PrimitivePairs_BoxBox(benchmark::State& state) { runPoses(state, makeBoxBoxPoses, QelcBoxBoxIntersect); }
void BM_PrimitivePairs_BoxPlane(benchmark::State& state) { runPoses(state, makeBoxPlanePoses, QelcBoxPlaneIntersect); }

void BM_PrimitivePairs_CylinderCylinder(benchmark::State& state) {
  runPoses(state, makeCylinderCylinderPoses, QelcCylinderCylinderIntersect);
}
void BM_PrimitivePairs_CylinderCapsule(benchmark::State& state) {
  runPoses(state, makeCylinderCapsulePoses, QelcCylinderCapsuleIntersect);
}

void BM_PrimitivePairs_BoxSphere(benchmark::State& state) {
  runPoses(state, makeBoxSpherePoses, QelcBoxSphereIntersect);
}
void BM_PrimitivePairs_BoxCapsule(benchmark::State& state) {
  runPoses(state, makeBoxCapsulePoses, QelcBoxCapsuleIntersect);
}
void BM_PrimitivePairs_BoxCylinder(benchmark::State& state) {
  runPoses(state, makeBoxCylinderPoses, QelcBoxCylinderIntersect);
}

// The safe time over the poses of make, B moving at up to 50 m/s (and both turning at up to
// spin rad/s); calls per second.
void runSafeTimes(benchmark::State& state, std::vector<std::unique_ptr<PosePair>> (*make)(uint64_t, int),
                  QelcSafeTimeFn safeTime, double spin) {
  QelcTerm();
  QelcInit(20, 1024);
  {
    auto poses = make(0x5eed, 256);
    Random random(0xfa57);
    std::vector<std::array<double, 12>> motion(poses.size());
    for (size_t i = 0; i < poses.size(); ++i) {
      lsVec3 u;
      randomPose(random, {0, 0, 0}, &u);
      const double v = pairsUniform(random, 0.0, 50.0);
      motion[i] = {0, 0, 0, 0, 0, 0, v * u.x, v * u.y, v * u.z, 0, 0, 0};
      for (int k : {3, 4, 5, 9, 10, 11}) motion[i][k] = pairsUniform(random, -spin, spin) / std::sqrt(3.0);
      QelcModelSetLinearVelocityPtr(poses[i]->a->model, &motion[i][0]);
      QelcModelSetAngularVelocityPtr(poses[i]->a->model, &motion[i][3]);
      QelcModelSetLinearVelocityPtr(poses[i]->b->model, &motion[i][6]);
      QelcModelSetAngularVelocityPtr(poses[i]->b->model, &motion[i][9]);
    }
    int64_t calls = 0;
    double sum = 0.0;
    for (auto _ : state) {
      for (auto& p : poses) {
        QelcSafeTimeResult r = {nullptr, 0.0};
        safeTime(&p->pair, 1.0 / 60.0, &r);
        sum += r.time;
      }
      calls += static_cast<int64_t>(poses.size());
    }
    benchmark::DoNotOptimize(sum);
    state.counters["calls"] = benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsRate);
  }
  QelcTerm();
}

void BM_SafeTime_BoxBox(benchmark::State& state) { runSafeTimes(state, makeBoxBoxPoses, QelcBoxBoxSafeTime, 0.0); }
void BM_SafeTime_BoxBoxSpinning(benchmark::State& state) {
  runSafeTimes(state, makeBoxBoxPoses, QelcBoxBoxSafeTime, 30.0);
}
void BM_SafeTime_BoxSphere(benchmark::State& state) {
  runSafeTimes(state, makeBoxSpherePoses, QelcBoxSphereSafeTime, 0.0);
}
void BM_SafeTime_BoxCylinder(benchmark::State& state) {
  runSafeTimes(state, makeBoxCylinderPoses, QelcBoxCylinderSafeTime, 0.0);
}
void BM_SafeTime_BoxPlane(benchmark::State& state) {
  runSafeTimes(state, makeBoxPlanePoses, QelcBoxPlaneSafeTime, 0.0);
}

void BM_SafeTime_CylinderCylinder(benchmark::State& state) {
  runSafeTimes(state, makeCylinderCylinderPoses, QelcCylinderCylinderSafeTime, 0.0);
}
void BM_SafeTime_CylinderCapsule(benchmark::State& state) {
  runSafeTimes(state, makeCylinderCapsulePoses, QelcCylinderCapsuleSafeTime, 0.0);
}

BENCHMARK(BM_PrimitivePairs_BoxBox);
BENCHMARK(BM_PrimitivePairs_BoxPlane);
BENCHMARK(BM_PrimitivePairs_BoxSphere);
BENCHMARK(BM_PrimitivePairs_BoxCapsule);
BENCHMARK(BM_PrimitivePairs_BoxCylinder);
BENCHMARK(BM_SafeTime_BoxBox);
BENCHMARK(BM_SafeTime_BoxBoxSpinning);
BENCHMARK(BM_SafeTime_BoxSphere);
BENCHMARK(BM_SafeTime_BoxCylinder);
BENCHMARK(BM_SafeTime_BoxPlane);
BENCHMARK(BM_PrimitivePairs_CylinderCylinder);
BENCHMARK(BM_PrimitivePairs_CylinderCapsule);
BENCHMARK(BM_SafeTime_CylinderCylinder);
BENCHMARK(BM_SafeTime_CylinderCapsule);

}  // namespace
