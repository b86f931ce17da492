// The body forces of a particle system: what each adds to a particle's force, checked by hand,
// in both memory layouts; the force list's limit; free fall through a universe.
#include <Zy/ZyFrame>
#include <Zy/ZyKextVpsForce>
#include <Zy/ZyKpsVextForce>
#include <Zy/ZyParticleSystem>
#include <Zy/ZyPsGravityForce>
#include <Zy/ZyPsWindForce>
#include <Zy/ZySmartPtr>
#include <Zy/ZyStructuredArrays>
#include <Zy/ZyUniverse>
#include <Zy/ZyVelocityDampingForce>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "support/CountingNew.h"
#include "support/LogCapture.h"

namespace {

using Zy::ZyParticleSystem;
using Vec = std::array<float, 3>;
using Layout = ZyParticleSystem::MemoryLayoutEnum;

// A built system whose particles are given velocities; apply() runs one force on zeroed forces.
class ZyPsForceTest : public ::testing::TestWithParam<Layout> {
 protected:
  // A case that never calls make() leaves ps null, and deleting null does nothing.
  void TearDown() override {
    delete ps;
    Zy::ZyFrame::release();
  }
  // Mass fixed at mass (0: one variable mass per particle, masses[i]).
  void make(const std::vector<Vec>& velocities, float mass, const std::vector<float>& masses = {}) {
    // Room for 8 particles; GetParam() supplies the memory layout, so a case needs no code of its
    // own to cover both.
    ps = new ZyParticleSystem(8, GetParam());
    // A mass of 0 or less turns on the variable-mass flag. The 1.0 passed along with it is then
    // only a starting value, which the masses list overwrites below.
    ps->setParticleMass(mass > 0.0f ? mass : 1.0f, 0.0f, mass <= 0.0f);
    ps->build();
    const double zero[3] = {0.0, 0.0, 0.0};
    for (const Vec& v : velocities) {
      const double vd[3] = {v[0], v[1], v[2]};
      ps->addParticle(zero, vd);
    }
    // addParticle only queues a particle; it counts in the system after this call. The masses are
    // written afterwards because their slots belong to initialised particles.
    ps->initAddedParticles();
    Zy::FloatAccessor m(ps, ps->massIndex);
    for (size_t i = 0; i < masses.size(); ++i) m[static_cast<int>(i)] = masses[i];
  }
  // The forces are zeroed first, so the result holds this force's share alone. One run covers the
  // whole system, which is why cases call apply() once and then read particle 1 with forceOf(1).
  Vec apply(Zy::ZyPsForce* force, int i = 0) {
    ps->resetForces();
    force->apply(ps);
    return forceOf(i);
  }
  Vec forceOf(int i) const {
    const Zy::VectorAccessor f(ps, ps->forceIndex);
    return {f[i][0], f[i][1], f[i][2]};
  }

  // Owned by the fixture and freed in TearDown. make() overwrites it without deleting, so call
  // make() at most once per case.
  ZyParticleSystem* ps = nullptr;
};

// Exact comparison works here: doubling a float loses nothing, so 2 · -9.8f is the same float as
// -19.6f.
TEST_P(ZyPsForceTest, GravityOnMassTwoAddsMassTimesG) {
  make({{0, 0, 0}, {0, 0, 0}}, 2.0f);
  Zy::ZySmartPtr<Zy::ZyPsGravityForce> g = new Zy::ZyPsGravityForce(ZyMath::Vector3T<double>(0, 0, -9.8));
  EXPECT_EQ(apply(g), (Vec{0.0f, 0.0f, -19.6f}));
  EXPECT_EQ(forceOf(1), (Vec{0.0f, 0.0f, -19.6f}));
}

// Mass 0 asks make() for variable masses. The two particles differ only in mass, so a force that
// read one mass for both would fail on one of the two checks.
TEST_P(ZyPsForceTest, GravityReadsEachParticlesMass) {
  make({{0, 0, 0}, {0, 0, 0}}, 0.0f, {1.0f, 2.0f});
  Zy::ZySmartPtr<Zy::ZyPsGravityForce> g = new Zy::ZyPsGravityForce(ZyMath::Vector3T<double>(0, 0, -9.8));
  EXPECT_EQ(apply(g, 0), (Vec{0.0f, 0.0f, -9.8f}));
  EXPECT_EQ(forceOf(1), (Vec{0.0f, 0.0f, -19.6f}));
}

TEST_P(ZyPsForceTest, GravityWithoutMassPropertyWeighsOne) {
  make({{0, 0, 0}}, 2.0f);
  // Cleared only after the build, so the mass of 2 is still stored but can't be found. A result of
  // -19.6 instead of -9.8 would mean it had been read anyway.
  ps->massIndex = -1;  // a system that defines no mass
  Zy::ZySmartPtr<Zy::ZyPsGravityForce> g = new Zy::ZyPsGravityForce(ZyMath::Vector3T<double>(0, 0, -9.8));
  ZyTest::LogCapture log;
  EXPECT_EQ(apply(g), (Vec{0.0f, 0.0f, -9.8f}));
  EXPECT_TRUE(log.contains("ZyPsGravityForce::apply: particle system has no mass property; mass 1 is used.\n"));
}

// The coefficient carries the sign: the force is k · v = -0.5 · 2 = -1. A positive one would push
// along the motion.
TEST_P(ZyPsForceTest, DampingOfMinusHalfOnTwoAddsMinusOne) {
  make({{2, 0, 0}}, 1.0f);
  Zy::ZySmartPtr<Zy::ZyVelocityDampingForce> d = new Zy::ZyVelocityDampingForce(-0.5f);
  EXPECT_EQ(apply(d), (Vec{-1.0f, 0.0f, 0.0f}));
}

TEST_P(ZyPsForceTest, WindPullsTowardsTheWindVelocity) {
  // Particle 1 already moves at the wind velocity set further down, so its relative velocity, and
  // with it its force, becomes zero there.
  make({{0, 0, 0}, {1, 2, 0}}, 1.0f);
  Zy::ZySmartPtr<Zy::ZyPsWindForce> wind = new Zy::ZyPsWindForce(2.0f);
  EXPECT_EQ(apply(wind), (Vec{0.0f, 0.0f, 0.0f}));  // no wind velocity yet
  EXPECT_EQ(forceOf(1), (Vec{0.0f, 0.0f, 0.0f}));    // not even a drag on the moving one
  wind->setWindVelocity(1.0, 2.0, 0.0);
  EXPECT_EQ(apply(wind, 0), (Vec{2.0f, 4.0f, 0.0f}));  // k (w - 0)
  EXPECT_EQ(forceOf(1), (Vec{0.0f, 0.0f, 0.0f}));      // moving with the wind
  Zy::ZySmartPtr<Zy::ZyPsWindForce> calm = new Zy::ZyPsWindForce(0.0f);
  calm->setWindVelocity(5.0, 0.0, 0.0);
  EXPECT_EQ(apply(calm), (Vec{0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(forceOf(1), (Vec{0.0f, 0.0f, 0.0f}));
  wind->setWindVelocity(0.0, 0.0, 1.0);
  EXPECT_EQ(apply(wind, 1), (Vec{-2.0f, -4.0f, 2.0f}));  // k (w - v) = 2 ((0, 0, 1) - (1, 2, 0))
}

// Each force gets the index of the property it multiplies. The first scales a fixed vector by a
// scalar property, 3 · 1.5 = 4.5; the second scales a vector property by a fixed factor, 4 · 2 =
// 8. The z of 0 in the second result shows that apply() cleared the first.
TEST_P(ZyPsForceTest, CouplingForcesUseTheirOwnProperties) {
  make({{2, 0, 0}}, 3.0f);
  const float up[3] = {0.0f, 0.0f, 1.5f};
  Zy::ZySmartPtr<Zy::ZyKpsVextForce> kps = new Zy::ZyKpsVextForce(up, ps->massIndex);
  EXPECT_EQ(apply(kps), (Vec{0.0f, 0.0f, 4.5f}));
  Zy::ZySmartPtr<Zy::ZyKextVpsForce> kext = new Zy::ZyKextVpsForce(4.0f, ps->velocityIndex);
  EXPECT_EQ(apply(kext), (Vec{8.0f, 0.0f, 0.0f}));
}

TEST_P(ZyPsForceTest, ForcesAddedToASystemAddUp) {
  make({{2, 0, 0}}, 2.0f);
  ps->addForce(new Zy::ZyPsGravityForce(ZyMath::Vector3T<double>(0, 0, -9.8)));
  ps->addForce(new Zy::ZyVelocityDampingForce(-0.5f));
  // apply() runs a single force, so the list is run by hand. applyForces adds to what is there,
  // hence the reset: damping gives x = -0.5 · 2 and gravity z = 2 · -9.8.
  ps->resetForces();
  ps->applyForces();
  EXPECT_EQ(forceOf(0), (Vec{-1.0f, 0.0f, -19.6f}));
}

INSTANTIATE_TEST_SUITE_P(Layouts, ZyPsForceTest,
                         ::testing::Values(ZyParticleSystem::kMemoryLayoutSeparate,
                                           ZyParticleSystem::kMemoryLayoutInterleaved));

// Gravity goes in as double but is kept as float, so 0.1 comes back as double(0.1f), which differs
// from the double 0.1. Compare against the widened float.
TEST(ZyPsForce, GravityComesBackAsTheStoredFloats) {
  Zy::ZyPsGravityForce g(ZyMath::Vector3T<double>(0.1, 0, -9.8));
  double out[3];
  g.getGravity(out);
  EXPECT_EQ(out[0], double(0.1f));
  EXPECT_EQ(out[2], double(-9.8f));
  Zy::ZyPsGravityForce none;
  none.getGravity(out);
  EXPECT_EQ(out[2], 0.0);
}

TEST(ZyPsForce, ClassTypesFollowTheHierarchy) {
  struct Case {
    Zy::ZyPsForce* force;
    int exact;
    std::vector<int> accepted;
    const char* name;
  };
  // The smart pointers keep the forces alive; the table below holds plain pointers into this array
  // and must not outlive it.
  Zy::ZySmartPtr<Zy::ZyPsForce> held[] = {new Zy::ZyPsWindForce, new Zy::ZyVelocityDampingForce,
                                          new Zy::ZyPsGravityForce, new Zy::ZyKextVpsForce, new Zy::ZyKpsVextForce};
  const Case cases[] = {{held[0], 334, {334, 332}, "ZyPsWindForce"},
                        {held[1], 335, {335, 337, 332}, "ZyVelocityDampingForce"},
                        {held[2], 336, {336, 338, 332}, "ZyPsGravityForce"},
                        {held[3], 337, {337, 332}, "ZyKextVpsForce"},
                        {held[4], 338, {338, 332}, "ZyKpsVextForce"}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.force->getExactClassType(), c.exact);
    EXPECT_STREQ(c.force->getClassName(), c.name);
    EXPECT_EQ(c.force->getForceKind(), Zy::ZyPsForce::kBodyForce);
    // The range covers refusals too: 333 is accepted by none of the five, and 337 by the damping
    // force but not by gravity, which derives from 338 instead.
    for (int id = 332; id <= 338; ++id) {
      const bool accepted = std::find(c.accepted.begin(), c.accepted.end(), id) != c.accepted.end();
      EXPECT_EQ(c.force->isOfClassType(id), accepted) << c.name << " id " << id;
    }
  }
}

TEST(ZyPsForce, EleventhForceIsRefusedAndTheTenStay) {
  ZyParticleSystem ps(4, ZyParticleSystem::kMemoryLayoutSeparate);
  Zy::ZySmartPtr<Zy::ZyPsGravityForce> g = new Zy::ZyPsGravityForce;
  for (int i = 0; i < ZyParticleSystem::kMaxForces; ++i) EXPECT_TRUE(ps.addForce(g));
  Zy::ZySmartPtr<Zy::ZyPsWindForce> wind = new Zy::ZyPsWindForce;
  EXPECT_FALSE(ps.addForce(wind));
  EXPECT_EQ(ps.forceCount, ZyParticleSystem::kMaxForces);
  // One reference for g itself and one for each list entry: the same force may be added repeatedly
  // and is counted every time. A refused force gains no reference, so wind stays at 1.
  EXPECT_EQ(g->getRefCount(), 1 + ZyParticleSystem::kMaxForces);
  EXPECT_EQ(wind->getRefCount(), 1);
}

TEST(ZyPsForce, SettersRefuseValuesThatAreNotFinite) {
  ZyTest::LogCapture log;
  Zy::ZyPsGravityForce g(ZyMath::Vector3T<double>(0, 0, -9.8));
  // One bad component refuses the whole vector, so z keeps its earlier value.
  g.setGravity(ZyMath::Vector3T<double>(0, NAN, 0));
  double out[3];
  g.getGravity(out);
  EXPECT_EQ(out[2], double(-9.8f));
  EXPECT_TRUE(log.contains("ZyPsGravityForce::setGravity: gravity must be finite.\n"));
  Zy::ZyPsWindForce wind(1.0f);
  wind.setWindVelocity(INFINITY, 0, 0);
  // The getter returns null until a velocity has been accepted, and the refused call doesn't
  // change that.
  EXPECT_EQ(wind.getWindVelocity(), nullptr);
  Zy::ZyVelocityDampingForce d(-0.5f);
  d.setKext(NAN);
  EXPECT_EQ(d.getKext(), -0.5f);
}

// Warm steps with all three kinds of body force and a bound that removes particles allocate
// nothing: the forces work in place and the bound borrows the system's scratch array.
TEST(ZyPsForce, WarmStepsWithForcesAndABoundAllocateNothing) {
  // With two births a step and lives of about 28 steps, some 56 particles are alive at once, which
  // fits in 64. A smaller capacity would turn births away and spoil the removal count below.
  auto* ps = new ZyParticleSystem(64, ZyParticleSystem::kMemoryLayoutSeparate);
  ps->setParticleMass(2.0f, 0.0f, false);
  ps->build();
  Zy::ZySmartPtr<Zy::ZyPsWindForce> wind = new Zy::ZyPsWindForce(0.5f);
  wind->setWindVelocity(1.0, 0.0, 0.0);
  ps->addForce(new Zy::ZyPsGravityForce(ZyMath::Vector3T<double>(0, 0, -9.8)));
  ps->addForce(new Zy::ZyVelocityDampingForce(-0.1f));
  ps->addForce(wind);
  ASSERT_GE(ps->addParticleVectorComponentBound(ps->positionIndex, ZyParticleSystem::kBoundLower, -1.0f, 2,
                                                ZyParticleSystem::kEventParticleDeath),
            0);
  // Two new particles a step; each falls below z = -1 after about 28 steps and is removed.
  int removed = 0;
  auto run = [&](int steps) {
    const double zero[3] = {0.0, 0.0, 0.0};
    for (int s = 0; s < steps; ++s) {
      ps->addParticle(zero, zero);
      ps->addParticle(zero, zero);
      // Taken while the two new particles are still queued, so it excludes them. preCollision
      // admits them and applies the bound; with 56 before and 56 after, 56 + 2 - 56 = 2 were
      // removed.
      const int before = ps->particleCount;
      ps->preCollision();
      removed += before + 2 - ps->particleCount;
      ps->step();
    }
  };
  // Long enough for the first removals, so whatever the removal path allocates on first use exists
  // before counting starts.
  run(120);
  ASSERT_GT(removed, 0);
  gNews = 0;
  gCounting = true;
  run(60);
  // Counting stops before the expectations, so allocations made by the test framework can't be
  // counted.
  gCounting = false;
  EXPECT_EQ(gNews.load(), 0);
  EXPECT_GT(ps->particleCount, 40);
  delete ps;
  Zy::ZyFrame::release();
}

// One particle at rest, gravity and the default Euler stepper, 60 frame steps of 1/60 s:
// v_n = -9.8 n/60, z_n = -9.8 (1 + ... + n)/3600, so z_60 = -9.8 * 1830 / 3600 in float.
TEST(ZyPsForce, FreeFallThroughAUniverse) {
  auto* universe = new Zy::ZyUniverse(100, 1000, nullptr);
  Zy::ZyFrame::instance()->addUniverse(universe);
  auto* ps = new ZyParticleSystem(4, ZyParticleSystem::kMemoryLayoutSeparate);
  ps->build();
  ps->addForce(new Zy::ZyPsGravityForce(ZyMath::Vector3T<double>(0, 0, -9.8)));
  const double zero[3] = {0.0, 0.0, 0.0};
  ps->addParticle(zero, zero);
  ASSERT_TRUE(universe->addExtension(ps));
  for (int i = 0; i < 60; ++i) Zy::ZyFrame::instance()->step();
  ASSERT_EQ(ps->particleCount, 1);
  const Zy::VectorAccessor p(ps, ps->positionIndex);
  const Zy::VectorAccessor v(ps, ps->velocityIndex);
  // The sum runs from 1 to 60 because each step moves the particle with its already updated
  // velocity; using the old velocity would sum to 1770 and give about -4.818. The expected values
  // include float rounding: an exact -9.8 for the velocity would miss this tolerance.
  EXPECT_NEAR(p[0][2], -4.98166752, 1e-6);
  EXPECT_NEAR(v[0][2], -9.79999828, 1e-6);
  EXPECT_EQ(p[0][0], 0.0f);
  Zy::ZyFrame::release();
}

}  // namespace
