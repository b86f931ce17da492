// Property steppers: one step of each integrator checked by hand, the slots they ignore, and a
// particle falling for one second in a universe.
#include <Zy/ZyFrame>
#include <Zy/ZyParticleSystem>
#include <Zy/ZyPsEulerStepper>
#include <Zy/ZyPsGravityForce>
#include <Zy/ZyPsLeapFrogStepper>
#include <Zy/ZyPsTimeStepper>
#include <Zy/ZyPsVerletStepper>
#include <Zy/ZySmartPtr>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "support/LogCapture.h"

using Zy::VectorAccessor;
using Zy::ZyParticleSystem;

namespace {

// One built particle of mass m (shared, or per particle when variable) at the origin moving
// with (1, 0, 0), under the force (0, 0, -10 m); an extra zeroed three-float property h.
struct OneParticle {
  explicit OneParticle(float mass, bool variable = false) : ps(4, ZyParticleSystem::kMemoryLayoutSeparate) {
    ps.setParticleMass(mass, 0.0f, variable);
    h = ps.addVariableProperty(12, true);
    ps.build();
    const double x[3] = {0, 0, 0}, v[3] = {1, 0, 0};
    ps.addParticle(x, v);
    ps.initAddedParticles();
    VectorAccessor(&ps, ps.forceIndex)[0][2] = -10.0f * mass;
  }
  float* x() { return VectorAccessor(&ps, ps.positionIndex)[0]; }
  float* v() { return VectorAccessor(&ps, ps.velocityIndex)[0]; }
  float* f() { return VectorAccessor(&ps, ps.forceIndex)[0]; }
  float* half() { return VectorAccessor(&ps, h)[0]; }
  ZyParticleSystem ps;
  int h;
};

TEST(PsPropertySteppersTest, ClassTypesFollowTheirTable) {
  Zy::ZyPsTimeStepper t;
  Zy::ZyPsEulerStepper e;
  Zy::ZyPsVerletStepper v(0);
  Zy::ZyPsLeapFrogStepper l(0);
  EXPECT_EQ(t.getExactClassType(), 343);
  EXPECT_EQ(e.getExactClassType(), 344);
  EXPECT_EQ(v.getExactClassType(), 345);
  EXPECT_EQ(l.getExactClassType(), 346);
  EXPECT_TRUE(l.isOfClassType(342));
  EXPECT_FALSE(l.isOfClassType(344));
}

// Semi-implicit Euler, m = 2, f = (0, 0, -20), from x = 0, v = (1, 0, 0): a = (0, 0, -10);
// at dt = 0.1, v = (1, 0, -1) and x = (0.1, 0, -0.1); a zero speed limit holds the particle; dt 0
// only turns the force into the acceleration.
TEST(PsPropertySteppersTest, EulerMovesWithTheNewVelocity) {
  struct Case {
    const char* what;
    double dt;
    bool limit;
    float vx, vz, xx, xz;
  };
  const Case cases[] = {
      {"plain step", 0.1, false, 1.0f, -1.0f, 0.1f, -0.1f},
      {"zero speed limit", 0.1, true, 0.0f, 0.0f, 0.0f, 0.0f},
      {"dt 0", 0.0, false, 1.0f, 0.0f, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OneParticle p(2.0f);
    Zy::ZyPsEulerStepper euler(c.limit, 0.0);
    euler.stepProperty(&p.ps, 0, c.dt);
    EXPECT_FLOAT_EQ(p.f()[2], -10.0f);
    EXPECT_FLOAT_EQ(p.v()[0], c.vx);
    EXPECT_FLOAT_EQ(p.v()[2], c.vz);
    EXPECT_FLOAT_EQ(p.x()[0], c.xx);
    EXPECT_FLOAT_EQ(p.x()[2], c.xz);
  }
}

// Limit 0.5 m/s: v = (1, 0, -1) is scaled to length 0.5.
TEST(PsPropertySteppersTest, EulerCapsTheSpeed) {
  OneParticle p(1.0f);
  Zy::ZyPsEulerStepper euler(true, 0.25);
  euler.stepProperty(&p.ps, 0, 0.1);
  EXPECT_NEAR(std::hypot(p.v()[0], p.v()[2]), 0.5, 1e-6);
  EXPECT_NEAR(p.x()[0], 0.1 * 0.5 / std::sqrt(2.0), 1e-7);
}

// A negative or NaN squared limit would turn every velocity into NaN; a non-finite time scale
// every age. Both are refused: the speed stays unlimited, the age runs with the clock.
TEST(PsPropertySteppersTest, AMeaninglessLimitOrTimeScaleIsRefused) {
  ZyTest::LogCapture log(Zy::kLogDebug);
  for (double bad : {-1.0, std::nan("")}) {
    SCOPED_TRACE(bad);
    OneParticle p(1.0f);
    Zy::ZyPsEulerStepper euler(true, bad);
    EXPECT_FALSE(euler.limitVelocity);
    euler.stepProperty(&p.ps, 0, 0.1);
    EXPECT_FLOAT_EQ(p.v()[0], 1.0f);
    EXPECT_FLOAT_EQ(p.v()[2], -1.0f);
  }
  EXPECT_TRUE(log.contains(
      "ZyPsEulerStepper::ZyPsEulerStepper: the squared speed limit -1 is negative or NaN; the speed is not limited.\n"));
  Zy::ZyPsTimeStepper clock(std::numeric_limits<double>::infinity());
  EXPECT_EQ(clock.timeScale, 1.0);
  EXPECT_TRUE(log.contains("ZyPsTimeStepper::ZyPsTimeStepper: the time scale inf is not finite.\n"));
  EXPECT_EQ(log.size(), 3u);
}

// Leap-frog with a per-particle mass of 2, dt = 0.1: a = -10; H = -1; x_z = -0.1;
// v = H + dt/2 a = (1, 0, -1.5) after H started at (1, 0, 0); the force holds a.
TEST(PsPropertySteppersTest, LeapFrogMovesWithTheHalfStepVelocity) {
  OneParticle p(2.0f, true);
  p.half()[0] = 1.0f;
  Zy::ZyPsLeapFrogStepper leapFrog(p.h);
  leapFrog.stepProperty(&p.ps, 0, 0.1);
  EXPECT_FLOAT_EQ(p.half()[2], -1.0f);
  EXPECT_FLOAT_EQ(p.x()[0], 0.1f);
  EXPECT_FLOAT_EQ(p.x()[2], -0.1f);
  EXPECT_FLOAT_EQ(p.v()[2], -1.5f);
  EXPECT_FLOAT_EQ(p.f()[2], -10.0f);
}

TEST(PsPropertySteppersTest, LeapFrogWithOneSharedMassLeavesTheForce) {
  OneParticle p(2.0f);
  Zy::ZyPsLeapFrogStepper leapFrog(p.h);
  leapFrog.stepProperty(&p.ps, 0, 0.1);
  EXPECT_FLOAT_EQ(p.half()[2], -1.0f);
  EXPECT_FLOAT_EQ(p.v()[2], -1.5f);
  EXPECT_FLOAT_EQ(p.f()[2], -20.0f);
  EXPECT_EQ(p.x()[0], 0.0f);  // H carries the motion, and H started at rest in x
}

// Verlet from a fresh particle (A = 0), shared mass 2, dt = 0.1: x = dt v = (0.1, 0, 0);
// A = dt/(2m) f = (0, 0, -0.5); v = (1, 0, -0.5); the force is left as it was.
TEST(PsPropertySteppersTest, VerletFirstStepMovesByTheVelocityThenAddsHalfTheAcceleration) {
  OneParticle p(2.0f);
  Zy::ZyPsVerletStepper verlet(p.h);
  verlet.stepProperty(&p.ps, 0, 0.1);
  EXPECT_FLOAT_EQ(p.x()[0], 0.1f);
  EXPECT_EQ(p.x()[2], 0.0f);
  EXPECT_FLOAT_EQ(p.half()[2], -0.5f);
  EXPECT_FLOAT_EQ(p.v()[2], -0.5f);
  EXPECT_FLOAT_EQ(p.f()[2], -20.0f);
  // Second step: x_z += dt v_z + dt A_z = -0.05 - 0.05; v_z = -0.5 - 0.5 - 0.5.
  verlet.stepProperty(&p.ps, 0, 0.1);
  EXPECT_FLOAT_EQ(p.x()[2], -0.1f);
  EXPECT_FLOAT_EQ(p.v()[2], -1.5f);
}

TEST(PsPropertySteppersTest, VerletWithPerParticleMassesLeavesAccelerations) {
  OneParticle p(2.0f, true);
  Zy::ZyPsVerletStepper verlet(p.h);
  verlet.stepProperty(&p.ps, 0, 0.1);
  EXPECT_FLOAT_EQ(p.f()[2], -10.0f);
  EXPECT_FLOAT_EQ(p.v()[2], -0.5f);
}

TEST(PsPropertySteppersTest, IntegratorsInAnotherSlotDoNothing) {
  OneParticle p(2.0f);
  Zy::ZyPsEulerStepper euler;
  Zy::ZyPsLeapFrogStepper leapFrog(p.h);
  Zy::ZyPsVerletStepper verlet(p.h);
  for (Zy::ZyPsPropertyStepper* s : {static_cast<Zy::ZyPsPropertyStepper*>(&euler),
                                     static_cast<Zy::ZyPsPropertyStepper*>(&leapFrog),
                                     static_cast<Zy::ZyPsPropertyStepper*>(&verlet)})
    for (int slot : {p.ps.velocityIndex, p.ps.forceIndex, p.h}) s->stepProperty(&p.ps, slot, 0.1);
  EXPECT_EQ(p.x()[0], 0.0f);
  EXPECT_EQ(p.v()[0], 1.0f);
  EXPECT_EQ(p.v()[2], 0.0f);
  EXPECT_EQ(p.f()[2], -20.0f);
}

// Without a mass property the force (0, 0, -20) is the acceleration, dt = 0.1: Euler v_z = -2;
// leap-frog H_z = -2, v_z = H_z + dt/2 a = -3; Verlet A_z = dt/2 a = -1 = v_z.
TEST(PsPropertySteppersTest, WithoutAMassPropertyEveryParticleWeighsOne) {
  struct Case {
    const char* name;
    float vz;
  };
  const Case cases[] = {{"ZyPsEulerStepper", -2.0f}, {"ZyPsLeapFrogStepper", -3.0f}, {"ZyPsVerletStepper", -1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OneParticle p(2.0f);
    p.ps.massIndex = -1;
    Zy::ZyPsEulerStepper euler;
    Zy::ZyPsLeapFrogStepper leapFrog(p.h);
    Zy::ZyPsVerletStepper verlet(p.h);
    Zy::ZyPsPropertyStepper* steppers[] = {&euler, &leapFrog, &verlet};
    ZyTest::LogCapture log(Zy::kLogDebug);
    steppers[&c - cases]->stepProperty(&p.ps, 0, 0.1);
    EXPECT_FLOAT_EQ(p.v()[2], c.vz);
    EXPECT_TRUE(log.contains(std::string(c.name) +
                             "::stepProperty: the system has no mass property; every particle weighs 1.\n"));
  }
}

// The time stepper advances the age property from any slot; timeScale 2 ages twice as fast.
TEST(PsPropertySteppersTest, TimeStepperAgesFromAnySlot) {
  ZyParticleSystem ps(4, ZyParticleSystem::kMemoryLayoutSeparate);
  ps.addParticleAgeProperty();
  ps.build();
  ps.addNewParticles(2);
  Zy::ZyPsTimeStepper twice(2.0);
  twice.stepProperty(&ps, ps.velocityIndex, 0.25);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(Zy::FloatAccessor(&ps, ps.ageIndex)[i], 0.5f);
  EXPECT_EQ(Zy::FloatAccessor(&ps, ps.ageIndex)[2], 0.0f);  // not live
}

// One particle at rest falls for 60 frame steps of 1/60 s under the gravity force, g = 9.8 m/s²,
// integrated by the default Euler stepper inside a universe: v_z = -9.8 · 60/60 and
// z = -9.8/3600 · (1 + ... + 60) = -4.98167 (float arithmetic: the figures below).
TEST(PsPropertySteppersTest, AParticleFallsForOneSecondInAUniverse) {
  Zy::ZyFrame* frame = Zy::ZyFrame::instance();
  frame->setTimeStep(1.0 / 60.0);
  auto* universe = new Zy::ZyUniverse(100, 100, nullptr);
  frame->addUniverse(universe);
  auto* ps = new ZyParticleSystem(1, ZyParticleSystem::kMemoryLayoutSeparate);
  ps->build();
  const double zero[3] = {0, 0, 0};
  ps->addParticle(zero, zero);
  ps->addForce(new Zy::ZyPsGravityForce(ZyMath::Vector3T<double>(0.0, 0.0, -9.8)));
  ASSERT_TRUE(universe->addExtension(ps));
  for (int s = 0; s < 60; ++s) frame->step();
  ASSERT_EQ(ps->particleCount, 1);
  EXPECT_NEAR(VectorAccessor(ps, ps->positionIndex)[0][2], -4.98166752, 1e-6);
  EXPECT_NEAR(VectorAccessor(ps, ps->velocityIndex)[0][2], -9.79999828, 1e-6);
  EXPECT_EQ(VectorAccessor(ps, ps->positionIndex)[0][0], 0.0f);
  Zy::ZyFrame::release();  // the universe takes the system with it
}

}  // namespace
