// The pair laws of the collision force models, on two particles held in plain arrays: the simple
// model's spring-damper normal force and its regularised friction, the generic model's callback
// ownership; and the split of the occupied cells into runs balanced by particle count.
#include <gtest/gtest.h>

#include <Zy/ZyFrame>
#include <Zy/ZyPsCollisionForce>

#include <cmath>
#include <vector>

#include "support/LogCapture.h"
#include "support/RefusalTable.h"

namespace {

using Zy::ZyPsGenericCollisionForceModel;
using Zy::ZyPsGrid;
using Zy::ZyPsSimpleCollisionForceModel;

// Particles 0 and 1 with their velocities and forces, seen by the model through its views.
struct TwoParticles {
  // All three arrays start at zero, so a test sets only the components it needs; with x left alone
  // the two centres coincide at the origin.
  float x[2][3] = {};
  float v[2][3] = {};
  float f[2][3] = {};
  // Its views hold the raw addresses of v and f, so the model is usable only while this object
  // stays alive and in place.
  ZyPsSimpleCollisionForceModel model;

  TwoParticles() {
    bind(model.velocities, v);
    bind(model.forces, f);
  }
  static void bind(Zy::VectorAccessor& view, float (*values)[3]) {
    view.data = reinterpret_cast<unsigned char*>(values);
    // The triples are packed without gaps: stride and size are both 12 bytes with 4-byte floats.
    view.stride = view.size = 3 * sizeof(float);
    view.count = 2;
  }
  // Contact of two particles of radius r along x, as the search hands it over.
  void touch(float r, bool both) {
    // Points from particle 1 to particle 0 and is not normalised; its length goes to the model
    // separately as distance.
    float d[3] = {x[0][0] - x[1][0], x[0][1] - x[1][1], x[0][2] - x[1][2]};
    const float distance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // Overlap of the two spheres: r = 0.1 at distance 0.15 gives 0.05, and coincident centres give
    // the full 0.2.
    const float p = 2.0f * r - distance;
    if (both)
      model.applyForceBidirectional(p, distance, d, 0, 1, x[0], x[1], 1.0 / 60.0);
    else
      model.applyForceUnidirectional(p, distance, d, 0, 1, x[0], x[1], 1.0 / 60.0);
  }
};

// Radius 0.1 at distance 0.15 along x (p = 0.05), k 1200, c 25: fn = 60 - 25 vn; particle 0 lies
// on the +x side, so a positive fn pushes it along +x.
struct NormalCase {
  const char* name;
  float distance;
  float closingSpeed;  // particle 0 moves towards particle 1 at this speed
  // Force on particle 0 along x, 1200 p + 25 closingSpeed: closing at 1 gives 60 + 25 = 85,
  // separating at 3 gives 60 - 75 = -15. At distance 0.2 the overlap vanishes up to rounding and
  // the damper's 25 is left.
  float expectedFn;
};

TEST(ZyPsSimpleCollisionForceModelTest, NormalForceIsSpringPlusDamperAlongTheLine) {
  const NormalCase cases[] = {
      {"at rest", 0.15f, 0.0f, 60.0f},
      {"approaching at 1", 0.15f, 1.0f, 85.0f},
      {"separating at 3 pulls together", 0.15f, -3.0f, -15.0f},
      {"just touching, approaching at 1", 0.2f, 1.0f, 25.0f},
  };
  for (const NormalCase& c : cases) {
    SCOPED_TRACE(c.name);
    TwoParticles pair;
    pair.x[0][0] = c.distance;
    // Particle 1 rests at the origin, so particle 0 closes in by moving along -x, which makes vn
    // negative and the damper add to the spring.
    pair.v[0][0] = -c.closingSpeed;
    pair.touch(0.1f, true);
    EXPECT_NEAR(pair.f[0][0], c.expectedFn, 1e-3f);
    EXPECT_NEAR(pair.f[1][0], -c.expectedFn, 1e-3f);
    // Centres and velocities both lie on the x axis, so there is no sliding and the other
    // components must be exactly zero.
    for (int a = 1; a < 3; ++a) {
      EXPECT_EQ(pair.f[0][a], 0.0f);
      EXPECT_EQ(pair.f[1][a], 0.0f);
    }
  }
}

TEST(ZyPsSimpleCollisionForceModelTest, UnidirectionalPairChangesOnlyTheOwnParticle) {
  TwoParticles pair;
  pair.x[0][0] = 0.15f;
  pair.v[1][1] = 0.5f;  // sliding, so friction acts too
  pair.touch(0.1f, false);
  EXPECT_NEAR(pair.f[0][0], 60.0f, 1e-3f);
  EXPECT_NE(pair.f[0][1], 0.0f);
  // The forces started at zero, so any write to particle 1, normal or friction, would show here.
  for (int a = 0; a < 3; ++a) EXPECT_EQ(pair.f[1][a], 0.0f);
}

// Sliding at |vt| along y under fn = 60: μ fn min(1, |vt|) against the sliding direction.
TEST(ZyPsSimpleCollisionForceModelTest, FrictionIsCoulombAboveUnitSlidingSpeedAndLinearBelow) {
  struct Case {
    float slide;
    float expected;
  };
  // Under fn = 60 these come to -6, -12 and 0. The row without sliding also catches a division by
  // |vt| = 0, since a NaN fails EXPECT_NEAR.
  const Case cases[] = {{0.5f, -0.2f * 60.0f * 0.5f}, {2.0f, -0.2f * 60.0f}, {0.0f, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slide);
    TwoParticles pair;
    pair.x[0][0] = 0.15f;
    pair.v[0][1] = c.slide;
    pair.touch(0.1f, true);
    EXPECT_NEAR(pair.f[0][0], 60.0f, 1e-3f);
    EXPECT_NEAR(pair.f[0][1], c.expected, 1e-3f);
    EXPECT_NEAR(pair.f[1][1], -c.expected, 1e-3f);
  }
}

TEST(ZyPsSimpleCollisionForceModelTest, PullingPairHasNoFriction) {
  TwoParticles pair;
  pair.x[0][0] = 0.15f;
  pair.v[0][0] = 3.0f;  // separating: fn = -15
  // Sliding at 1 under fn = -15 would turn the friction formula into -0.2 · -15 · 1 = +3, speeding
  // the slide up, so friction has to be cut off for a negative fn.
  pair.v[0][1] = 1.0f;
  pair.touch(0.1f, true);
  EXPECT_NEAR(pair.f[0][0], -15.0f, 1e-3f);
  EXPECT_EQ(pair.f[0][1], 0.0f);
}

TEST(ZyPsSimpleCollisionForceModelTest, CoincidentCentresGetNoForceAndNoNaN) {
  TwoParticles pair;
  // Overlap is 0.2 and the relative velocity is not zero, so spring and damper both have something
  // to act on, but d is zero and gives no direction. The exact comparison below fails on NaN too.
  pair.v[0][0] = 1.0f;
  pair.touch(0.1f, true);
  for (int p = 0; p < 2; ++p)
    for (int a = 0; a < 3; ++a) EXPECT_EQ(pair.f[p][a], 0.0f);
}

TEST(ZyPsSimpleCollisionForceModelTest, DefaultCoefficients) {
  // The expected forces in the tests above rest on these defaults: 60 is 1200 · 0.05.
  const ZyPsSimpleCollisionForceModel model;
  EXPECT_EQ(model.stiffness, 1200.0f);
  EXPECT_EQ(model.damping, 25.0f);
  EXPECT_EQ(model.friction, 0.2f);
}

// A callback that counts its calls and its live instances.
struct CountingCallback : ZyPsGenericCollisionForceModel::CollisionCallback {
  static int live;
  int calls = 0;
  CountingCallback() { ++live; }
  // A copy counts as one more live instance and takes over the call count, so a clone made before
  // any call starts at 0.
  CountingCallback(const CountingCallback& other) : CollisionCallback(other), calls(other.calls) { ++live; }
  ~CountingCallback() override { --live; }
  CollisionCallback* clone() const override { return new CountingCallback(*this); }
  void applyForceBidirectional(float, float, float*, int, int, float*, float*, double) override { ++calls; }
};
int CountingCallback::live = 0;

TEST(ZyPsGenericCollisionForceModelTest, EachModelOwnsItsOwnCallback) {
  {
    // The inner block destroys both models before the last check, which then finds any callback
    // that leaked.
    ZyPsGenericCollisionForceModel a;
    // Never deleted here: the model takes ownership when the callback is set.
    auto* cb = new CountingCallback();
    a.setCollisionCallback(cb);
    a.setCollisionCallback(cb);       // the one installed: nothing
    a.setCollisionCallback(nullptr);  // null: nothing
    EXPECT_EQ(a.getCollisionCallback(), cb);
    ZyPsGenericCollisionForceModel b(a);
    EXPECT_NE(b.getCollisionCallback(), cb);
    EXPECT_EQ(CountingCallback::live, 2);
    float d[3] = {0.1f, 0, 0};
    b.applyForceBidirectional(0.1f, 0.1f, d, 0, 1, d, d, 0.0);
    EXPECT_EQ(static_cast<CountingCallback*>(b.getCollisionCallback())->calls, 1);
    EXPECT_EQ(cb->calls, 0);
    // Still two afterwards: a leaked callback would make it 3, one shared by both models 1. cb is
    // not used from here on, as the assignment may have destroyed it.
    a = b;
    EXPECT_EQ(CountingCallback::live, 2);
  }
  EXPECT_EQ(CountingCallback::live, 0);
}

TEST(ZyPsGenericCollisionForceModelTest, WithoutCallbackEveryPairLogsOnce) {
  ZyTest::LogCapture log(Zy::kLogDebug);
  ZyPsGenericCollisionForceModel model;
  model.init(nullptr);
  float d[3] = {0.1f, 0, 0};
  model.applyForceBidirectional(0.1f, 0.1f, d, 0, 1, d, d, 0.0);
  // The message comes once per call, not once per model, and from both variants, hence the count
  // of 2.
  model.applyForceUnidirectional(0.1f, 0.1f, d, 0, 1, d, d, 0.0);
  EXPECT_EQ(log.count("ZyPsGenericCollisionForceModel::CollisionCallback: no collision callback implementation given. "
                      "Call ZyPsGenericCollisionForceModel::setCollisionCallback.\n"),
            2u);
}

using GenericForce = Zy::ZyPsCollisionForce<ZyPsGenericCollisionForceModel>;

TEST(ZyPsCollisionForceSetupTest, OneModelAndUnitPerPoolThread) {
  Zy::ZyFrame::instance()->setMaxThreadCount(3);
  GenericForce force;
  EXPECT_EQ(force.getForceModelCount(), 3u);
  // Two null callbacks would compare equal and fail, so this also shows that a callback is
  // installed without setCollisionCallback.
  EXPECT_NE(force.getForceModel(0)->getCollisionCallback(), force.getForceModel(2)->getCollisionCallback());
  EXPECT_STREQ(force.getClassName(), "ZyPsCollisionForce");
  EXPECT_EQ(force.getForceKind(), 2);
  EXPECT_TRUE(force.isOfClassType(332));
  EXPECT_FALSE(force.isOfClassType(334));
  EXPECT_EQ(force.getMaxParticleRadius(), 0.1f);
  EXPECT_EQ(force.getPotentialCollisionEnvelopeScale(), 0.0f);
  // The frame is shared by the whole process; releasing it keeps the three threads out of later
  // tests.
  Zy::ZyFrame::release();
}

TEST(ZyPsCollisionForceSetupTest, WithoutFrameOneUnit) {
  Zy::ZyFrame::release();
  ASSERT_EQ(Zy::ZyFrame::currentInstance(), nullptr);
  const GenericForce force(0.05f);
  EXPECT_EQ(force.getForceModelCount(), 1u);
  EXPECT_EQ(force.getMaxParticleRadius(), 0.05f);
  // Building the force and reading from it must not create a frame as a side effect.
  EXPECT_EQ(Zy::ZyFrame::currentInstance(), nullptr);
}

TEST(ZyPsCollisionForceSetupTest, BadInputIsRefused) {
  Zy::ZyFrame::release();
  GenericForce force(0.05f);
  // Differs from the default of 0, so a refused call that reset the scale would be noticed.
  force.setPotentialCollisionEnvelopeScale(0.5f);
  const float nan = std::nanf("");
  const float inf = INFINITY;
  // Captures force by reference, so each call reads the current value.
  auto radius = [&] { return double(force.getMaxParticleRadius()); };
  auto scale = [&] { return double(force.getPotentialCollisionEnvelopeScale()); };
  const ZyTest::Refusal cases[] = {
      {"ZyPsCollisionForce::setMaxParticleRadius: radius nan is not finite and >= 0.\n",
       [&] { force.setMaxParticleRadius(nan); }, radius},
      {"ZyPsCollisionForce::setMaxParticleRadius: radius -0.1 is not finite and >= 0.\n",
       [&] { force.setMaxParticleRadius(-0.1f); }, radius},
      {"ZyPsCollisionForce::setMaxParticleRadius: radius inf is not finite and >= 0.\n",
       [&] { force.setMaxParticleRadius(inf); }, radius},
      {"ZyPsCollisionForce::setPotentialCollisionEnvelopeScale: scale -1 is not finite and > -1.\n",
       [&] { force.setPotentialCollisionEnvelopeScale(-1.0f); }, scale},
      {"ZyPsCollisionForce::setPotentialCollisionEnvelopeScale: scale -inf is not finite and > -1.\n",
       [&] { force.setPotentialCollisionEnvelopeScale(-inf); }, scale},
      {"ZyPsCollisionForce::getForceModel: model 1 of 1 does not exist.\n",
       [&] { EXPECT_EQ(force.getForceModel(1), nullptr); }, radius},
      {"ZyPsCollisionForce::apply: particle system is null.\n", [&] { force.apply(nullptr); }, radius},
  };
  ZyTest::expectRefused(cases, &force, sizeof(force));
}

// Cells with the given particle counts, split over units; the runs' cell counts.
std::vector<uint64_t> split(const std::vector<int>& counts, uint64_t units) {
  // Sized once and never grown, because list keeps pointers into it.
  std::vector<ZyPsGrid::Cell> cells(counts.size());
  std::vector<const ZyPsGrid::Cell*> list;
  int total = 0;
  for (size_t c = 0; c < counts.size(); ++c) {
    cells[c] = ZyPsGrid::Cell{};
    cells[c].count = counts[c];
    // Running sum of the counts before this cell: 30 30 30 10 start at 0, 30, 60 and 90.
    cells[c].start = total;
    total += counts[c];
    list.push_back(&cells[c]);
  }
  std::vector<uint64_t> first(units), runs(units);
  Zy::ZyPsSplitCollisionCells(list.data(), list.size(), total, units, first.data(), runs.data());
  uint64_t next = 0;
  for (uint64_t u = 0; u < units; ++u) {
    // Together with the total below, this proves that each cell lands in exactly one run: runs 3 2
    // 3 2 must start at 0, 3, 5 and 8.
    EXPECT_EQ(first[u], next) << "run " << u << " does not follow the previous one";
    next += runs[u];
  }
  EXPECT_EQ(next, counts.size());
  return runs;
}

TEST(ZyPsSplitCollisionCellsTest, RunsAreBalancedByParticleCount) {
  struct Case {
    const char* name;
    std::vector<int> counts;
    uint64_t units;
    std::vector<uint64_t> runs;
  };
  // Ten cells of 10 over 4 units aim at 25 each: the runs end at 30, 50, 80 and 100 particles, so
  // what one run takes too much the next takes less. With 97 1 1 1 the first cell alone passes
  // every target, yet each later unit still gets a cell.
  const Case cases[] = {
      {"30 30 30 10: T = 25, one cell each", {30, 30, 30, 10}, 4, {1, 1, 1, 1}},
      {"ten cells of 10: excess carried over", std::vector<int>(10, 10), 4, {3, 2, 3, 2}},
      {"one heavy cell first still leaves a cell for each", {97, 1, 1, 1}, 4, {1, 1, 1, 1}},
      {"heavy cells at the end go to the last run", {1, 1, 1, 1, 1, 1, 90}, 2, {6, 1}},
      {"one unit takes everything", {5, 5, 5}, 1, {3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(split(c.counts, c.units), c.runs);
  }
}

}  // namespace
