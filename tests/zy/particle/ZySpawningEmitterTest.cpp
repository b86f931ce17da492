// Particles spawned around the particles of another system.
#include <Zy/ZyParticleSystem>
#include <Zy/ZyPsEventListener>
#include <Zy/ZySpawningEmitter>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "support/LogCapture.h"
#include "support/RefusalTable.h"

namespace {

using Zy::VectorAccessor;
using Zy::ZyParticleSystem;

// Records the spawn events a source raises.
class SpawnRecorder : public Zy::ZyPsEventListener {
 public:
  // The parameters event, extra and data hide the members of the same names, hence this->. The
  // indices are copied, so the tests can read them after the call, and each event replaces the one
  // before.
  void listen(int event, ZyParticleSystem*, int* indices, int count, int extra, void* data) override {
    this->event = event;
    list.assign(indices, indices + count);
    this->extra = extra;
    this->data = data;
  }
  using Zy::ZyPsEventListener::listen;
  int event = -1, extra = 0;
  void* data = nullptr;
  std::vector<int> list;
};

// The tests call the emitter's listen directly with the source and a time step, then read the new
// particles from the target and the raised event from the recorder.
class ZySpawningEmitterTest : public ::testing::Test {
 protected:
  // Five source particles at x = 0..4 moving at (0, 0, x); a target of 100.
  void SetUp() override {
    source = std::make_unique<ZyParticleSystem>(10, ZyParticleSystem::kMemoryLayoutSeparate);
    // A 4-byte property, the size the emitter demands of a spawn counter; its index is what a test
    // passes to setSpawningCounter.
    counter = source->addVariableProperty(4, true);
    source->build();
    for (int i = 0; i < 5; ++i) {
      const double p[3] = {double(i), 0.0, 0.0}, v[3] = {0.0, 0.0, double(i)};
      source->addParticle(p, v);
    }
    source->initAddedParticles();
    target = std::make_unique<ZyParticleSystem>(100, ZyParticleSystem::kMemoryLayoutSeparate);
    target->build();
    emitter = new Zy::ZySpawningEmitter;
    emitter->emitInto(target.get());
    // Radius 0 puts each new particle exactly on its source particle, so positions can be compared
    // without a tolerance.
    emitter->setRadius(0.0);
    recorder = new SpawnRecorder;
    source->addEventListener(ZyParticleSystem::kEventParticleSpawned, recorder);
  }
  void TearDown() override {
    target.reset();
    source.reset();
  }
  // The accessor is a temporary, but the pointer it returns leads into the target's own particle
  // data.
  float* position(int i) const { return VectorAccessor(target.get(), target->positionIndex)[i]; }
  float* velocity(int i) const { return VectorAccessor(target.get(), target->velocityIndex)[i]; }

  std::unique_ptr<ZyParticleSystem> source, target;
  Zy::ZySpawningEmitter* emitter = nullptr;
  SpawnRecorder* recorder = nullptr;
  int counter = -1;
};

// One spawn per source particle per second owed for a second: every source spawns once, the
// first new particle belonging to the last source.
TEST_F(ZySpawningEmitterTest, WithoutCounterEverySourceSpawnsOnce) {
  // The debt is sources × rate × step: 5 × 1.0 × 1.0 = 5 particles.
  emitter->setSpawnRate(1.0);
  emitter->listen(5, source.get(), 1.0, 0, nullptr);
  ASSERT_EQ(target->particleCount, 5);
  for (int k = 0; k < 5; ++k) {
    // New particle 0 comes from source 4 and new particle 4 from source 0. The source's velocity
    // is taken over in full, so z runs 4 to 0 as well.
    EXPECT_EQ(position(k)[0], float(4 - k));
    EXPECT_EQ(velocity(k)[2], float(4 - k));
  }
  EXPECT_EQ(recorder->event, ZyParticleSystem::kEventParticleSpawned);
  EXPECT_EQ(recorder->list, (std::vector<int>{0, 1, 2, 3, 4}));
  // The extra argument names the counter property; -1 means none is set.
  EXPECT_EQ(recorder->extra, -1);
  EXPECT_EQ(recorder->data, target.get());
  EXPECT_EQ(emitter->getSpawnPending(), 0.0);
  // The array can be borrowed only while nobody holds it, so a non-null result shows that the
  // emitter returned it.
  EXPECT_NE(source->getTmpArray(), nullptr);  // given back
}

TEST_F(ZySpawningEmitterTest, TheDefaultRateOwesALittleEachStep) {
  // This is the float 0.1 widened to double, which is why the literal is not 0.1.
  EXPECT_EQ(emitter->getSpawnRate(), 0.10000000149011612);
  // 5 × 0.1 × 1.0 is less than one particle, so nothing spawns and the debt is carried into the
  // next step.
  emitter->listen(5, source.get(), 1.0, 0, nullptr);  // 0.5 owed
  EXPECT_EQ(target->particleCount, 0);
  emitter->listen(5, source.get(), 1.0, 0, nullptr);  // 1.0 owed: one source drawn
  EXPECT_EQ(target->particleCount, 1);
}

// With counters in [0, 1] starting at 0, no source spawns more than twice.
TEST_F(ZySpawningEmitterTest, CounterLimitsSpawnsPerSource) {
  emitter->setSpawningCounter(counter, 0, 1);
  emitter->setSpawnRate(2.0);
  // Each step adds 5 × 2 × 1 = 10 to the debt, 200 in all, while the counters allow at most 5 × 2
  // = 10 spawns. The limit therefore comes from the counters and not from the rate or the target's
  // capacity of 100.
  for (int i = 0; i < 20; ++i) emitter->listen(5, source.get(), 1.0, 0, nullptr);
  Zy::ZyStructuredArrays::SingleDataAccessor<int> counts(source.get(), counter);
  int total = 0;
  for (int i = 0; i < 5; ++i) {
    EXPECT_LE(counts[i], 2);
    total += counts[i];
  }
  // Each spawn must raise exactly one counter by one, or the sum would differ from the number of
  // new particles.
  EXPECT_EQ(target->particleCount, total);
  EXPECT_EQ(recorder->extra, counter);
}

// The 12-byte velocity and a property index the source does not have are refused.
TEST_F(ZySpawningEmitterTest, CounterMustBeAFourByteProperty) {
  emitter->setSpawnRate(1.0);
  // Both indices lie in [0, 20), so setSpawningCounter accepts them; the refusal comes later, when
  // listen looks at the source's properties.
  for (int property : {source->velocityIndex, 15}) {
    ZyTest::LogCapture log;
    emitter->setSpawningCounter(property, 0, 1);
    emitter->listen(5, source.get(), 1.0, 0, nullptr);
    EXPECT_EQ(target->particleCount, 0);
    EXPECT_EQ(log.count("ZySpawningEmitter::findParticleToSpawn: counter property " + std::to_string(property) +
                        " is not a 4-byte property of every source particle.\n"),
              1u);
    // The refused step must give the array back too. This check borrows it, so it is released
    // again before the next round, where listen would otherwise find it lent out.
    EXPECT_NE(source->getTmpArray(), nullptr);
    source->releaseTmpArray();
  }
}

// Each bad argument logs its one debug line and changes no byte of the emitter.
TEST_F(ZySpawningEmitterTest, BadArgumentsAreRefused) {
  const double nan = std::nan("");
  Zy::ZySpawningEmitter& e = *emitter;
  // Each entry holds the expected log line, the refused call and a getter to read around it. For
  // the counter, -1 is a legal value, so -2 is the first index refused below the range.
  const ZyTest::Refusal cases[] = {
      {"ZyPsEmitter::setPropertyInitializer: property 20 is outside [0, 20).\n",
       [&] { e.setPropertyInitializer(nullptr, 20); }, [&] { return e.getRateMean(); }},
      {"ZyPsEmitter::setPropertyInitializer: property -1 is outside [0, 20).\n",
       [&] { e.setPropertyInitializer(nullptr, -1); }, [&] { return e.getRateMean(); }},
      {"ZySpawningEmitter::setSpawningCounter: property 20 is neither -1 nor a property index.\n",
       [&] { e.setSpawningCounter(20, 0, 1); }, [&] { return e.getCounterProperty(); }},
      {"ZySpawningEmitter::setSpawningCounter: property -2 is neither -1 nor a property index.\n",
       [&] { e.setSpawningCounter(-2, 0, 1); }, [&] { return e.getCounterProperty(); }},
      {"ZySpawningEmitter::setSpawnRate: rate must be finite and not negative.\n", [&] { e.setSpawnRate(nan); },
       [&] { return e.getSpawnRate(); }},
      {"ZySpawningEmitter::setSpawnRate: rate must be finite and not negative.\n", [&] { e.setSpawnRate(-1.0); },
       [&] { return e.getSpawnRate(); }},
      {"ZyPsEmitter::setPosition: position must be finite.\n", [&] { e.setPosition(0.0f, NAN, 0.0f); },
       [&] { return e.getPending(); }},
      {"ZyPsEmitter::setRate: rate must be finite.\n", [&] { e.setRate(INFINITY, 0.0f); },
       [&] { return e.getRateMean(); }},
      {"ZyPsEmitter::setVelocityAngularSpread: angle must not be NaN.\n", [&] { e.setVelocityAngularSpread(nan); },
       [&] { return e.getVelocityAngularSpread(); }},
      {"ZySphereEmitter::setRadius: radius must be finite.\n", [&] { e.setRadius(INFINITY); },
       [&] { return e.getRadius(); }},
  };
  ZyTest::expectRefused(cases, emitter, sizeof(Zy::ZySpawningEmitter));
}

// A NaN step owes nothing: no spawn now, and the debt stays finite for the next step.
TEST_F(ZySpawningEmitterTest, NonFiniteStepIsRefused) {
  ZyTest::LogCapture log;
  emitter->setSpawnRate(1.0);
  emitter->listen(5, source.get(), std::nan(""), 0, nullptr);
  EXPECT_EQ(target->particleCount, 0);
  // A NaN added to the debt would stay in it and spoil every later step, so the step has to be
  // refused before it is added.
  EXPECT_EQ(emitter->getSpawnPending(), 0.0);
  EXPECT_TRUE(log.contains("ZySpawningEmitter::listen: the time step must be finite.\n"));
  emitter->listen(5, source.get(), 0.5, 0, nullptr);  // 2.5 owed: two spawns
  EXPECT_EQ(target->particleCount, 2);
}

// A scratch array already lent out: nothing spawns and nothing is given back.
TEST_F(ZySpawningEmitterTest, LentScratchArraySkipsTheStep) {
  ZyTest::LogCapture log;
  emitter->setSpawnRate(1.0);
  // The test itself takes the array here and keeps it during the step.
  ASSERT_NE(source->getTmpArray(), nullptr);
  emitter->listen(5, source.get(), 1.0, 0, nullptr);
  EXPECT_EQ(target->particleCount, 0);
  EXPECT_TRUE(log.contains("ZySpawningEmitter::listen: the source's scratch array is lent out; nothing spawns.\n"));
  // Still null, so the emitter did not release a loan it had not taken; the test then ends its
  // own.
  EXPECT_EQ(source->getTmpArray(), nullptr);
  source->releaseTmpArray();
}

TEST_F(ZySpawningEmitterTest, FollowsNoFrameAndKeepsItsScale) {
  // The last row moves by (5, 5, 5). If the emitter followed it, the first particle would sit at x
  // = 9, y = 5 and not at its source's 4 and 0.
  double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {5, 5, 5, 1}};
  double v[3] = {1.0, 1.0, 1.0};
  emitter->followTransform(m);
  // Passes a scale of 0, yet the scale must still read 1 afterwards.
  emitter->inheritVelocities(v, v, 0.0f);
  EXPECT_EQ(emitter->getInheritScale(), 1.0f);
  emitter->setSpawnRate(1.0);
  emitter->listen(5, source.get(), 1.0, 0, nullptr);
  EXPECT_EQ(position(0)[0], 4.0f);
  EXPECT_EQ(position(0)[1], 0.0f);
}

}  // namespace
