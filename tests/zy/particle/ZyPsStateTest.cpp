// Snapshots of a particle system: the count, positions, velocities and ages come back; particles
// beyond the captured count die through event 4, missing ones are born again; emitter settings
// come back; a system or emitter deleted before the restore is skipped.
#include <Zy/ZyFrame>
#include <Zy/ZyParticleSystem>
#include <Zy/ZyPointer>
#include <Zy/ZyPsEmitter>
#include <Zy/ZyPsEventListener>
#include <Zy/ZyPsState>
#include <Zy/ZySmartPtr>
#include <Zy/ZyStructuredArrays>
#include <gtest/gtest.h>

#include <vector>

namespace {

using Zy::ZyParticleSystem;

// Deaths hold the indices of the latest death event alone, while births add up over the birth
// events until a test sets them back to 0.
class Recorder : public Zy::ZyPsEventListener {
 public:
  void listen(int event, ZyParticleSystem*, int* indices, int count, int, void*) override {
    if (event == ZyParticleSystem::kEventParticleDeath) deaths.assign(indices, indices + count);
    if (event == ZyParticleSystem::kEventParticleBirth) births += count;
  }
  std::vector<int> deaths;
  int births = 0;
};

// Emits nothing of its own; only its settings matter here.
class StillEmitter : public Zy::ZyPsEmitter {
 public:
  void randomPositionAndVelocity(float* position, float* velocity) override {
    for (int k = 0; k < 3; ++k) position[k] = velocity[k] = 0.0f;
  }
};

// grow writes values that follow from the particle index, scramble spoils them, and expectCaptured
// recognises them again after a restore.
class ZyPsStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ps = new ZyParticleSystem(200, ZyParticleSystem::kMemoryLayoutSeparate);
    ps->addParticleAgeProperty();
    ps->build();
    ps->addEventListener(ZyParticleSystem::kEventParticleDeath, recorder.get());
    ps->addEventListener(ZyParticleSystem::kEventParticleBirth, recorder.get());
  }
  // A test that deletes the system itself sets ps to null, which makes this delete a no-op.
  void TearDown() override {
    delete ps;
    Zy::ZyFrame::release();
  }
  // Particle i at (i, 0, 0) moving (0, i, 0) with age i / 10.
  void grow(int count) {
    // Starts at the present count, so grow(120) after grow(100) adds only particles 100 to 119.
    for (int i = ps->particleCount; i < count; ++i) {
      const double p[3] = {double(i), 0.0, 0.0};
      const double v[3] = {0.0, double(i), 0.0};
      ps->addParticle(p, v);
    }
    ps->initAddedParticles();
    Zy::FloatAccessor age(ps, ps->ageIndex);
    // Written after the added particles are initialised, so these values stand; the older
    // particles get their ages rewritten too.
    for (int i = 0; i < count; ++i) age[i] = float(i) / 10.0f;
  }
  // Moves every particle away from what grow wrote.
  void scramble() {
    Zy::VectorAccessor p(ps, ps->positionIndex);
    Zy::VectorAccessor v(ps, ps->velocityIndex);
    Zy::FloatAccessor age(ps, ps->ageIndex);
    for (int i = 0; i < ps->particleCount; ++i) {
      // x still names the particle. z was 0 for all of them, so a 7 found later means that
      // particle was not restored.
      p[i][2] = v[i][2] = 7.0f;
      age[i] = 99.0f;
    }
  }
  void expectCaptured(int count) {
    // A wrong count leaves this function here, before the loop can read past the particles
    // present.
    ASSERT_EQ(ps->particleCount, count);
    const Zy::VectorAccessor p(ps, ps->positionIndex);
    const Zy::VectorAccessor v(ps, ps->velocityIndex);
    const Zy::FloatAccessor age(ps, ps->ageIndex);
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(p[i][0], float(i)) << i;
      EXPECT_EQ(p[i][2], 0.0f) << i;
      EXPECT_EQ(v[i][1], float(i)) << i;
      EXPECT_EQ(v[i][2], 0.0f) << i;
      EXPECT_EQ(age[i], float(i) / 10.0f) << i;
    }
  }

  ZyParticleSystem* ps = nullptr;
  Zy::ZySmartPtr<Recorder> recorder = new Recorder;
};

TEST_F(ZyPsStateTest, ParticlesBeyondTheCapturedCountDie) {
  grow(100);
  Zy::ZyPsState state;
  state.loadState(ps);
  grow(120);
  scramble();
  recorder->deaths.clear();
  state.restoreState();
  std::vector<int> expected;
  for (int i = 100; i < 120; ++i) expected.push_back(i);
  // Each death event replaces the list, so this holds only if the last one carried all twenty
  // indices, in ascending order.
  EXPECT_EQ(recorder->deaths, expected);
  expectCaptured(100);
}

TEST_F(ZyPsStateTest, MissingParticlesAreBornAgain) {
  grow(100);
  Zy::ZyPsState state;
  state.loadState(ps);
  std::vector<int> last;
  for (int i = 80; i < 100; ++i) last.push_back(i);
  // Taking the tail leaves particles 0 to 79 in place. The removal is only queued here;
  // deleteParticles carries it out and brings the count to 80.
  ps->removeParticle(last.data(), 20);
  ps->deleteParticles();
  ASSERT_EQ(ps->particleCount, 80);
  recorder->births = 0;
  state.restoreState();
  EXPECT_EQ(recorder->births, 20);
  expectCaptured(100);
}

TEST_F(ZyPsStateTest, RestoreDropsRemovalsQueuedSinceTheCapture) {
  grow(10);
  Zy::ZyPsState state;
  state.loadState(ps);
  ps->removeParticle(3);
  state.restoreState();
  // Had the queued removal of particle 3 outlived the restore, this call would leave 9 particles
  // and the count check would fail.
  ps->deleteParticles();
  expectCaptured(10);
}

// A capture without ages (here the system hides its age property) leaves the ages of an
// earlier capture unused: they belong to another count.
TEST_F(ZyPsStateTest, AgesComeBackOnlyFromTheCaptureThatTookThem) {
  grow(10);
  Zy::ZyPsState state;
  state.loadState(ps);
  grow(20);
  const int age = ps->ageIndex;
  // With the index at -1 the second capture takes 20 particles but no ages, while the first took
  // ages for 10. The index must be back before scramble, which writes ages through it.
  ps->ageIndex = -1;
  state.loadState(ps);
  ps->ageIndex = age;
  scramble();
  state.restoreState();
  ASSERT_EQ(ps->particleCount, 20);
  const Zy::VectorAccessor p(ps, ps->positionIndex);
  const Zy::FloatAccessor a(ps, age);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(p[i][0], float(i)) << i;
    EXPECT_EQ(p[i][2], 0.0f) << i;
    // 99 is what scramble wrote; ages reused from the first capture would show i / 10 for the
    // first ten particles.
    EXPECT_EQ(a[i], 99.0f) << i;
  }
}

TEST_F(ZyPsStateTest, EmitterSettingsComeBackInForce) {
  Zy::ZySmartPtr<StillEmitter> emitter = new StillEmitter;
  ps->addEmitter(emitter);
  emitter->setNumToGenerate(5);
  emitter->setMaxToGenerate(40);
  emitter->setPosition(1.0f, 2.0f, 3.0f);
  Zy::ZyPsState state;
  state.loadState(ps);
  // The capture was taken with a count of 5 and a rate mean of 0, so the restore has to undo this
  // rate as well as bring the count back.
  emitter->setRate(50.0f, 2.0f);
  emitter->setMaxToGenerate(-1);
  emitter->setPosition(0.0f, 0.0f, 0.0f);
  state.restoreState();
  EXPECT_EQ(emitter->getNumToGenerate(), 5);
  EXPECT_EQ(emitter->getRateMean(), 0.0);
  EXPECT_EQ(emitter->getMaxToGenerate(), 40);
  float position[3];
  emitter->getPosition(position);
  EXPECT_EQ(position[2], 3.0f);
  ps->removeEmitter(emitter);
}

TEST_F(ZyPsStateTest, GoneEmitterIsSkipped) {
  grow(10);
  Zy::ZyPsState state;
  // Observes the emitter without owning it and turns null on its deletion. The null check below
  // thus also proves that the snapshot keeps no reference that would hold the emitter alive.
  Zy::ZyPointer<Zy::ZyBase> watch;
  {
    Zy::ZySmartPtr<StillEmitter> emitter = new StillEmitter;
    watch = static_cast<Zy::ZyBase*>(emitter.get());
    ps->addEmitter(emitter);
    state.loadState(ps);
    ps->removeEmitter(emitter);
  }  // the last reference goes: the emitter is deleted
  ASSERT_EQ(watch.get(), nullptr);
  scramble();
  state.restoreState();
  expectCaptured(10);
}

TEST_F(ZyPsStateTest, GoneSystemMakesTheRestoreDoNothing) {
  grow(10);
  Zy::ZyPsState state;
  state.loadState(ps);
  EXPECT_EQ(state.getParticleSystem(), ps);
  delete ps;
  ps = nullptr;
  EXPECT_EQ(state.getParticleSystem(), nullptr);
  // Passing means returning without touching the deleted system; no state is left to compare.
  state.restoreState();
}

TEST_F(ZyPsStateTest, EmptySnapshotRestoresNothing) {
  grow(10);
  Zy::ZyPsState fresh;
  fresh.restoreState();
  EXPECT_EQ(ps->particleCount, 10);
  Zy::ZyPsState state;
  state.loadState(ps);
  // Loading null discards the capture of 10 particles. Were it kept, the restore below would cut
  // the 12 particles back to 10.
  state.loadState(nullptr);
  EXPECT_EQ(state.getParticleSystem(), nullptr);
  EXPECT_EQ(state.getParticleCount(), 0);
  grow(12);
  state.restoreState();
  EXPECT_EQ(ps->particleCount, 12);
}

}  // namespace
