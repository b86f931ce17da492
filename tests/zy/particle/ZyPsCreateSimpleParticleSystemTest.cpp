// A simple particle system in a stepping universe: a disc emitter at 100 per second, particles
// living 1 s under gravity, optionally carried by a part.
#include <Zy/ZyFrame>
#include <Zy/ZyPart>
#include <Zy/ZyParticleSystem>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <cmath>

#include "support/LogCapture.h"

namespace {

using Zy::VectorAccessor;
using Zy::ZyFrame;
using Zy::ZyParticleSystem;
using Vec3 = ZyMath::Vector3T<double>;

class ZyPsCreateSimpleParticleSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    universe = new Zy::ZyUniverse(100, 1000, nullptr);
    ZyFrame::instance()->addUniverse(universe);
  }
  void TearDown() override { ZyFrame::release(); }
  static void step(int n = 1) {
    for (int i = 0; i < n; ++i) ZyFrame::instance()->step();
  }
  ZyParticleSystem* create(Zy::ZyPart* part = nullptr, Vec3 position = Vec3(0.0, 0.0, 0.0)) {
    float velocity[3] = {0.0f, 0.0f, 5.0f};
    return Zy::ZyPsCreateSimpleParticleSystem(1000, 1, 1.0f, 0.01f, velocity, 0.1f, 0.1f, 100.0f, position, part,
                                              universe);
  }

  Zy::ZyUniverse* universe = nullptr;
};

// Born at 100 per second, dying at 1 s: about 100 alive once the first ones die.
TEST_F(ZyPsCreateSimpleParticleSystemTest, EmissionAndDeathBalance) {
  ZyParticleSystem* ps = create();
  ASSERT_NE(ps, nullptr);
  EXPECT_EQ(ps->getUniverse(), universe);
  EXPECT_EQ(ps->getParticleMassValue(0), 1.0f);
  EXPECT_EQ(ps->getParticleRadiusValue(0), 0.01f);
  step();
  EXPECT_EQ(ps->particleCount, 1);
  step();
  EXPECT_EQ(ps->particleCount, 3);
  step(118);  // 2 s
  for (int i = 0; i < 120; ++i) {
    step();
    EXPECT_GE(ps->particleCount, 98) << "step " << 120 + i;
    EXPECT_LE(ps->particleCount, 102) << "step " << 120 + i;
  }
}

// Without spread the particles leave straight up at 5 m/s from the disc of radius 0.1, and
// gravity takes 9.8 m/s per second off: the first one has flown about half a second after 30 steps.
TEST_F(ZyPsCreateSimpleParticleSystemTest, ParticlesRiseFromTheDiscAndSlowDown) {
  float velocity[3] = {0.0f, 0.0f, 5.0f};
  ZyParticleSystem* ps = Zy::ZyPsCreateSimpleParticleSystem(1000, 1, 1.0f, 0.01f, velocity, 0.1f, 0.0f, 100.0f,
                                                            Vec3(0.0, 0.0, 1.0), nullptr, universe);
  step(30);
  ASSERT_GE(ps->particleCount, 49);
  VectorAccessor v(ps, ps->velocityIndex);
  VectorAccessor p(ps, ps->positionIndex);
  for (int i = 0; i < ps->particleCount; ++i) {
    EXPECT_LE(std::hypot(p[i][0], p[i][1]), 0.1 + 1e-6) << i;
    EXPECT_EQ(v[i][0], 0.0f) << i;
    EXPECT_EQ(v[i][1], 0.0f) << i;
    EXPECT_LE(v[i][2], 5.0f) << i;
  }
  EXPECT_NEAR(v[0][2], 5.0 - 9.8 * 29.0 / 60.0, 0.2);
  const double t = 29.5 / 60.0;
  EXPECT_NEAR(p[0][2], 1.0 + 5.0 * t - 4.9 * t * t, 0.15);
}

TEST_F(ZyPsCreateSimpleParticleSystemTest, BadArgumentsAreRefused) {
  ZyTest::LogCapture log;
  float velocity[3] = {0.0f, 0.0f, 5.0f};
  EXPECT_EQ(Zy::ZyPsCreateSimpleParticleSystem(-1, 1, 1.0f, 0.01f, velocity, 0.1f, 0.1f, 100.0f, Vec3(), nullptr,
                                               nullptr),
            nullptr);
  EXPECT_TRUE(log.contains("ZyPsCreateSimpleParticleSystem: capacity must not be negative.\n"));
  EXPECT_EQ(Zy::ZyPsCreateSimpleParticleSystem(10, 1, 1.0f, 0.01f, nullptr, 0.1f, 0.1f, 100.0f, Vec3(), nullptr,
                                               nullptr),
            nullptr);
  EXPECT_TRUE(log.contains("ZyPsCreateSimpleParticleSystem: velocity is null.\n"));
  EXPECT_EQ(Zy::ZyPsCreateSimpleParticleSystem(10, 1, NAN, 0.01f, velocity, 0.1f, 0.1f, 100.0f, Vec3(), nullptr,
                                               nullptr),
            nullptr);
}

// The emitter rides a dynamic part at x = 3; once the part is destroyed it emits unmoved at its
// own position instead of reading the freed part.
TEST_F(ZyPsCreateSimpleParticleSystemTest, PartFollowingEmitterOutlivesItsPart) {
  auto* part = new Zy::ZyPart(1.0);
  ASSERT_TRUE(universe->addPart(part));
  part->setPosition(3.0, 0.0, 0.0);
  ZyParticleSystem* ps = create(part);
  step();
  ASSERT_EQ(ps->particleCount, 1);
  VectorAccessor p(ps, ps->positionIndex);
  EXPECT_NEAR(p[0][0], 3.0, 0.2);
  EXPECT_TRUE(universe->destroyPart(part));
  step(3);
  const int last = ps->particleCount - 1;
  ASSERT_GT(last, 0);
  EXPECT_NEAR(p[last][0], 0.0, 0.2);
}

}  // namespace
