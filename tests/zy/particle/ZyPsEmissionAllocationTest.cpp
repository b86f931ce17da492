// Once warm, emitting allocates nothing: a disc emitter with a history and a spread, fed through
// the system's pre-step event, and a spawning emitter with a counter.
#include <Zy/ZyDiscEmitter>
#include <Zy/ZyParticleSystem>
#include <Zy/ZySpawningEmitter>
#include <gtest/gtest.h>

#include "support/CountingNew.h"

namespace {

using Zy::ZyParticleSystem;

TEST(ZyPsEmissionAllocationTest, WarmEmittersAllocateNothing) {
  // The capacity of 100,000 leaves ample room for the few hundred particles made here, so a full
  // target never cuts the emission short.
  ZyParticleSystem target(100000, ZyParticleSystem::kMemoryLayoutSeparate);
  target.build();
  // Neither emitter is deleted in this test: emitInto gives the target a reference to each.
  auto* disc = new Zy::ZyDiscEmitter;
  disc->emitInto(&target);
  disc->setHistorySize(4, 3);
  disc->setVelocityAngularSpread(0.3);
  disc->setSpeed(1.0f);
  target.addEventListener(ZyParticleSystem::kEventParticlePreStep, disc);

  ZyParticleSystem source(50, ZyParticleSystem::kMemoryLayoutSeparate);
  // The index of this 4-byte property is kept because setSpawningCounter needs it to find the
  // counter in the source's particles.
  const int counter = source.addVariableProperty(4, true);
  source.build();
  for (int i = 0; i < 50; ++i) {
    const double p[3] = {double(i), 0.0, 0.0}, v[3] = {0.0, 0.0, 0.0};
    source.addParticle(p, v);
  }
  source.initAddedParticles();
  auto* spawner = new Zy::ZySpawningEmitter;
  spawner->emitInto(&target);
  spawner->setSpawningCounter(counter, 0, 1000);
  spawner->setSpawnRate(6.0);

  auto round = [&] {
    // The disc is reached through the target's listener list; the spawner is registered nowhere,
    // so it is called directly, with the source as the sending system.
    target.notifyEventListeners(ZyParticleSystem::kEventParticlePreStep, 1.0 / 60.0, 0, nullptr);
    spawner->listen(ZyParticleSystem::kEventParticlePreStep, &source, 1.0 / 60.0, 0, nullptr);
  };
  // One round goes uncounted, so that whatever is allocated on first use falls before the
  // measurement.
  round();
  const int warm = target.particleCount;
  gCounting = true;
  for (int i = 0; i < 50; ++i) round();
  // Counting stops before the assertions, which may allocate themselves.
  gCounting = false;
  // More than 250 new particles in 50 rounds: a count of zero news must not come from emitters
  // that stood idle.
  EXPECT_GT(target.particleCount, warm + 50 * 5);
  EXPECT_EQ(gNews.load(), 0);
}

}  // namespace
