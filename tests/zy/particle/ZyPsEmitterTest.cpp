// How many particles an emitter makes, when, and where they start once frames and velocities
// are inherited.
#include <Zy/ZyParticleSystem>
#include <Zy/ZyPointEmitter>
#include <Zy/ZyPsEmitter>
#include <Zy/ZyPsFloatGaussianPropertyInitializer>
#include <Zy/ZySphereEmitter>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "support/LogCapture.h"

namespace {

using Zy::VectorAccessor;
using Zy::ZyParticleSystem;

constexpr double kDt = 1.0 / 60.0;

class ZyPsEmitterTest : public ::testing::Test {
 protected:
  // A built system of capacity particles that emitter feeds; the system holds the emitter.
  template <class Emitter>
  Emitter* feed(int capacity = 1000) {
    system = std::make_unique<ZyParticleSystem>(capacity, ZyParticleSystem::kMemoryLayoutSeparate);
    system->build();
    auto* emitter = new Emitter;
    emitter->emitInto(system.get());
    return emitter;
  }
  void step(Zy::ZyPsEmitter* emitter, double dt = kDt, int times = 1) {
    for (int i = 0; i < times; ++i) emitter->listen(5, system.get(), dt, 0, nullptr);
  }
  int count() const { return system->particleCount; }
  float* position(int i) const { return VectorAccessor(system.get(), system->positionIndex)[i]; }
  float* velocity(int i) const { return VectorAccessor(system.get(), system->velocityIndex)[i]; }

  std::unique_ptr<ZyParticleSystem> system;
};

TEST_F(ZyPsEmitterTest, DefaultsAndTargetBinding) {
  auto* emitter = feed<Zy::ZyPointEmitter>();
  EXPECT_EQ(emitter->getRateMean(), 100.0);
  EXPECT_EQ(emitter->getMaxToGenerate(), -1);
  EXPECT_EQ(emitter->getInheritScale(), 1.0f);
  EXPECT_TRUE(emitter->listenTo(5));
  EXPECT_FALSE(emitter->listenTo(6));
  EXPECT_FALSE(emitter->listensTo(5));
  EXPECT_EQ(emitter->getTargetSystem(), system.get());
  EXPECT_EQ(emitter->getRefCount(), 1);  // the target's
  // Moving to another system leaves the first one's list.
  ZyParticleSystem other(10, ZyParticleSystem::kMemoryLayoutSeparate);
  emitter->ref();
  emitter->emitInto(&other);
  EXPECT_EQ(system->emitters.size(), 0u);
  EXPECT_EQ(other.emitters.size(), 1u);
  emitter->emitInto(nullptr);
  EXPECT_EQ(emitter->getRefCount(), 1);
  emitter->unref();
}

// 100 per second at 1/60 s: 1.67 owed makes 1 and keeps 0.67, then 2.33 makes 2.
TEST_F(ZyPsEmitterTest, DefaultRateMakesOneThenTwo) {
  auto* emitter = feed<Zy::ZyPointEmitter>();
  step(emitter);
  EXPECT_EQ(count(), 1);
  EXPECT_NEAR(emitter->getPending(), 100.0 / 60.0 - 1.0, 1e-12);
  step(emitter);
  EXPECT_EQ(count(), 3);
}

TEST_F(ZyPsEmitterTest, RateTimesTimeWithinOne) {
  auto* emitter = feed<Zy::ZyPointEmitter>(1000);
  emitter->setRate(100.0f, 0.0f);
  for (int seconds = 1; seconds <= 3; ++seconds) {
    step(emitter, kDt, 60);
    EXPECT_NEAR(count(), 100 * seconds, 1) << "after " << seconds << " s";
  }
}

TEST_F(ZyPsEmitterTest, FixedCountPerEventWhateverTheStep) {
  auto* emitter = feed<Zy::ZyPointEmitter>();
  emitter->setNumToGenerate(5);
  EXPECT_EQ(emitter->getRateMean(), 0.0);
  emitter->setNumToGenerate(0);  // ignored
  EXPECT_EQ(emitter->getNumToGenerate(), 5);
  const double steps[] = {1e-3, 0.5, kDt};
  for (int i = 0; i < 3; ++i) {
    step(emitter, steps[i]);
    EXPECT_EQ(count(), 5 * (i + 1));
  }
}

TEST_F(ZyPsEmitterTest, BudgetStopsTheEmitter) {
  auto* emitter = feed<Zy::ZyPointEmitter>();
  emitter->setMaxToGenerate(10);
  step(emitter, kDt, 30);
  EXPECT_EQ(count(), 10);
  EXPECT_EQ(emitter->getMaxToGenerate(), 0);
  EXPECT_EQ(emitter->getPending(), 0.0);
}

// A full target owes what it could not take; the budget pays for each particle once, so once
// room is made the emitter still makes exactly its budget.
TEST_F(ZyPsEmitterTest, BudgetIsChargedOncePerParticleWhileTheTargetIsFull) {
  auto* emitter = feed<Zy::ZyPointEmitter>(4);
  emitter->setMaxToGenerate(10);
  step(emitter, kDt, 20);
  EXPECT_EQ(count(), 4);
  EXPECT_LE(emitter->getPending(), 4.0);  // the debt does not outgrow the target
  int made = count();
  for (int round = 0; round < 5; ++round) {
    system->particleCount = 0;  // room for four more
    step(emitter, kDt, 20);
    made += count();
  }
  EXPECT_EQ(made, 10);
}

// A NaN or infinite step (with a fixed count, 0 x inf is NaN too) owes nothing and leaves the
// budget alone; the next finite step emits as usual.
TEST_F(ZyPsEmitterTest, NonFiniteStepIsRefused) {
  auto* emitter = feed<Zy::ZyPointEmitter>();
  emitter->setNumToGenerate(5);
  emitter->setMaxToGenerate(10);
  ZyTest::LogCapture log;
  for (double dt : {std::nan(""), std::numeric_limits<double>::infinity()}) step(emitter, dt);
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(emitter->getPending(), 0.0);
  EXPECT_EQ(emitter->getMaxToGenerate(), 10);
  EXPECT_EQ(log.count("ZyPsEmitter::updatePending: the time step must be finite.\n"), 2u);
  step(emitter);
  EXPECT_EQ(count(), 5);
}

TEST_F(ZyPsEmitterTest, HistorySizeAndTries) {
  auto* emitter = feed<Zy::ZyPointEmitter>();
  emitter->setHistorySize(-3, 5);
  EXPECT_EQ(emitter->getHistorySize(), 0);
  emitter->setHistorySize(1, 10);
  emitter->setHistorySize(1, 3);  // same size: tries kept
  EXPECT_EQ(emitter->getHistoryTries(), 10);
}

// With one history entry each particle is the candidate farthest from the one before: on a
// sphere of radius 1 consecutive particles are far apart.
TEST_F(ZyPsEmitterTest, HistorySpreadsConsecutiveParticles) {
  auto* emitter = feed<Zy::ZySphereEmitter>();
  emitter->setHistorySize(1, 20);
  emitter->setNumToGenerate(1);
  step(emitter, kDt, 50);
  ASSERT_EQ(count(), 50);
  for (int i = 1; i < 50; ++i) {
    const float *a = position(i - 1), *b = position(i);
    EXPECT_GT(std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]), 1.2) << "particle " << i;
  }
}

TEST_F(ZyPsEmitterTest, FollowedTranslationMovesPositionsNotVelocities) {
  auto* emitter = feed<Zy::ZyPointEmitter>();
  emitter->setVelocity(0.0f, 0.0f, 1.0f);
  double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}};
  emitter->followTransform(m);
  emitter->setNumToGenerate(2);
  step(emitter);
  ASSERT_EQ(count(), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(position(i)[0], 1.0f);
    EXPECT_EQ(position(i)[1], 2.0f);
    EXPECT_EQ(position(i)[2], 3.0f);
    EXPECT_EQ(velocity(i)[2], 1.0f);
    EXPECT_EQ(velocity(i)[0], 0.0f);
  }
}

TEST_F(ZyPsEmitterTest, FollowedRotationTurnsVelocities) {
  auto* emitter = feed<Zy::ZyPointEmitter>();
  emitter->setPosition(1.0f, 0.0f, 0.0f);
  emitter->setVelocity(1.0f, 0.0f, 0.0f);
  // A quarter turn about z: x goes to y.
  double m[4][4] = {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  emitter->followTransform(m);
  emitter->setNumToGenerate(1);
  step(emitter);
  EXPECT_NEAR(position(0)[1], 1.0f, 1e-7f);
  EXPECT_NEAR(velocity(0)[0], 0.0f, 1e-7f);
  EXPECT_NEAR(velocity(0)[1], 1.0f, 1e-7f);
}

// The frame spins at w = (0, 0, 2) about its origin (1, 0, 0): a particle at p moves with
// w x (p - origin), each particle with its own lever arm.
TEST_F(ZyPsEmitterTest, AngularVelocityIsInheritedWithAFrameOnly) {
  auto* emitter = feed<Zy::ZySphereEmitter>();
  double w[3] = {0.0, 0.0, 2.0};
  emitter->setNumToGenerate(4);
  emitter->inheritVelocities(nullptr, w, 1.0f);
  step(emitter);
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(velocity(i)[k], 0.0f) << "no frame, no spin";

  double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 1}};
  emitter->followTransform(m);
  step(emitter);
  ASSERT_EQ(count(), 8);
  for (int i = 4; i < 8; ++i) {
    const float* p = position(i);
    const double r[3] = {p[0] - 1.0, p[1], p[2]};
    EXPECT_NEAR(velocity(i)[0], -2.0 * r[1], 1e-6);
    EXPECT_NEAR(velocity(i)[1], 2.0 * r[0], 1e-6);
    EXPECT_NEAR(velocity(i)[2], 0.0, 1e-6);
  }
}

TEST_F(ZyPsEmitterTest, LinearVelocityIsInheritedScaled) {
  auto* emitter = feed<Zy::ZyPointEmitter>();
  double v[3] = {2.0, 0.0, -4.0};
  emitter->inheritVelocities(v, nullptr, 0.5f);
  emitter->setNumToGenerate(1);
  step(emitter);
  EXPECT_EQ(velocity(0)[0], 1.0f);
  EXPECT_EQ(velocity(0)[2], -2.0f);
}

TEST_F(ZyPsEmitterTest, DisabledOrUnboundEmitterMakesNothing) {
  auto* emitter = feed<Zy::ZyPointEmitter>();
  emitter->setEnabled(false);
  step(emitter, kDt, 10);
  EXPECT_EQ(count(), 0);
  Zy::ZyPointEmitter loose;
  loose.listen(5, system.get(), 1.0, 0, nullptr);
  EXPECT_EQ(count(), 0);
}

// The emitter's own initializer wins over the system's; empty slots fall back to the system's
// (ids here).
TEST_F(ZyPsEmitterTest, EmitterInitializersComeFirst) {
  system = std::make_unique<ZyParticleSystem>(100, ZyParticleSystem::kMemoryLayoutSeparate);
  const int charge = system->addVariableProperty(4, true);
  system->build();
  auto* emitter = new Zy::ZyPointEmitter;
  emitter->emitInto(system.get());
  emitter->setPropertyInitializer(new Zy::ZyPsFloatGaussianPropertyInitializer(2.5f, 0.0f), charge);
  emitter->setNumToGenerate(3);
  step(emitter);
  ASSERT_EQ(count(), 3);
  Zy::ZyStructuredArrays::SingleDataAccessor<float> charges(system.get(), charge);
  Zy::ZyStructuredArrays::SingleDataAccessor<int> ids(system.get(), system->idIndex);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(charges[i], 2.5f);
    EXPECT_EQ(ids[i], i);
  }
}

class ZyPsEmitterIndexTest : public ZyPsEmitterTest {
 protected:
  // Three source particles at x = 1, 2, 3 moving at (0, x, 0).
  void SetUp() override {
    source = std::make_unique<ZyParticleSystem>(10, ZyParticleSystem::kMemoryLayoutSeparate);
    source->build();
    for (int i = 1; i <= 3; ++i) {
      const double p[3] = {double(i), 0.0, 0.0}, v[3] = {0.0, double(i), 0.0};
      source->addParticle(p, v);
    }
    source->initAddedParticles();
    ASSERT_EQ(source->particleCount, 3);
  }
  std::unique_ptr<ZyParticleSystem> source;
  int indices[3] = {0, 1, 2};
};

// Two per source with room for four gives one per source, at the source and with its velocity.
TEST_F(ZyPsEmitterIndexTest, ParticlesStartAtTheirSource) {
  auto* emitter = feed<Zy::ZyPointEmitter>(4);
  emitter->setNumToGenerate(2);
  emitter->listen(7, source.get(), indices, 3, 0, nullptr);
  ASSERT_EQ(count(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(position(i)[0], float(i + 1));
    EXPECT_EQ(velocity(i)[1], float(i + 1));
  }
}

TEST_F(ZyPsEmitterIndexTest, NoListOrAnEmptyOneMakesNothing) {
  auto* emitter = feed<Zy::ZyPointEmitter>();
  emitter->setNumToGenerate(2);
  emitter->listen(3, source.get(), nullptr, 3, 0, nullptr);
  emitter->listen(7, source.get(), indices, 0, 0, nullptr);
  emitter->listen(7, source.get(), indices, -2, 0, nullptr);
  EXPECT_EQ(count(), 0);
  // An index past the live particles names no source.
  int past[2] = {1, 7};
  emitter->listen(4, source.get(), past, 2, 0, nullptr);
  EXPECT_EQ(count(), 2);
}

}  // namespace
