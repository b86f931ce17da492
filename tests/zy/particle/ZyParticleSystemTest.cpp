// The particle system on its own: where its properties live, how particles are born, removed
// and compacted, what one phase of a step raises, and the refusals at its boundary.
#include <Zy/ZyFrame>
#include <Zy/ZyParticleSystem>
#include <Zy/ZyPsFloatGaussianPropertyInitializer>
#include <Zy/ZyPsUpperBound>
#include <Zy/ZySmartPtr>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/LogCapture.h"
#include "support/ParticleRecorder.h"

using Zy::ZyParticleSystem;
using ZyTest::RecordingListener;

namespace {

// Each test starts with a fresh 1/60 s time step and ends by releasing the frame, so the 0.5 s
// step one test sets can't reach the next. The systems are mostly locals of the test body and are
// gone before TearDown runs.
class ParticleSystemTest : public ::testing::Test {
 protected:
  void SetUp() override { Zy::ZyFrame::instance()->setTimeStep(1.0 / 60.0); }
  void TearDown() override { Zy::ZyFrame::release(); }

  // A built system with n live particles: particle i at (i, 0, 0) moving with (0, i, 0).
  static void addLive(ZyParticleSystem& ps, int n) {
    // Position and velocity both carry i, so after a compaction a slot still tells which particle
    // it holds.
    for (int i = 0; i < n; ++i) {
      const double x[3] = {double(i), 0.0, 0.0}, v[3] = {0.0, double(i), 0.0};
      ps.addParticle(x, v);
    }
    // addParticle only queues a particle. This call makes the queued ones live and counts them in
    // particleCount; the deletion tests need live particles, because an index at or past the count
    // is not queued for removal.
    ps.initAddedParticles();
  }
  // A listener of the death event (4) and of the deletion event (10).
  static Zy::ZySmartPtr<RecordingListener> hearRemovals(ZyParticleSystem& ps) {
    // The returned smart pointer keeps the listener readable for the test after it has been
    // registered for both events.
    Zy::ZySmartPtr<RecordingListener> heard = new RecordingListener();
    ps.addEventListener(ZyParticleSystem::kEventParticleDeath, heard);
    ps.addEventListener(ZyParticleSystem::kEventParticlesDeleted, heard);
    return heard;
  }
  // For particles made by addLive the x coordinate equals the index at birth, which makes it a
  // label for the particle in slot i.
  static float xOf(ZyParticleSystem& ps, int i) { return Zy::VectorAccessor(&ps, ps.positionIndex)[i][0]; }
  static int id(ZyParticleSystem& ps, int i) {
    return Zy::ZyStructuredArrays::SingleDataAccessor<int>(&ps, ps.idIndex)[i];
  }
};

TEST_F(ParticleSystemTest, SeparateLayoutGivesEachBuiltInPropertyAContiguousBlock) {
  ZyParticleSystem ps(16, ZyParticleSystem::kMemoryLayoutSeparate);
  ps.build();
  // Three floats take 12 bytes and one int takes 4. In the separate layout each property has a
  // block of its own, so block numbers follow the order position, velocity, force, id.
  const int expected[4][2] = {{0, 12}, {1, 12}, {2, 12}, {3, 4}};  // block, size
  for (int p = 0; p < 4; ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(ps.singleData[p].structIndex, expected[p][0]);
    EXPECT_EQ(ps.singleData[p].size, expected[p][1]);
    EXPECT_TRUE(ps.singleData[p].isContiguous());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ps.singleData[p].data) % 16, 0u);  // the SSE kernels' alignment
  }
  EXPECT_EQ(ps.positionIndex, 0);
  EXPECT_EQ(ps.velocityIndex, 1);
  EXPECT_EQ(ps.forceIndex, 2);
  EXPECT_EQ(ps.idIndex, 3);
}

TEST_F(ParticleSystemTest, InterleavedLayoutSharesOneBlockForVelocityForceAndId) {
  ZyParticleSystem ps(16, ZyParticleSystem::kMemoryLayoutInterleaved);
  ps.build();
  EXPECT_EQ(ps.singleData[ps.positionIndex].structIndex, 0);
  // Velocity takes bytes 0 to 11, force 12 to 23 and the id 24 to 27, which gives a record of 12 +
  // 12 + 4 = 28 bytes. Position stays alone in block 0.
  const int offsets[3] = {0, 12, 24};
  const int shared[3] = {ps.velocityIndex, ps.forceIndex, ps.idIndex};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(ps.singleData[shared[k]].structIndex, 1);
    EXPECT_EQ(ps.singleData[shared[k]].stride, 28);
    EXPECT_EQ(ps.singleData[shared[k]].offset, offsets[k]);
  }
}

TEST_F(ParticleSystemTest, BuildZeroesOrdinaryPropertiesAndGivesEveryParticleMassOne) {
  for (auto layout : {ZyParticleSystem::kMemoryLayoutSeparate, ZyParticleSystem::kMemoryLayoutInterleaved}) {
    SCOPED_TRACE(layout);
    ZyParticleSystem ps(8, layout);
    // With no mass set there is no mass property yet; build adds one, and its index then becomes
    // valid.
    EXPECT_EQ(ps.massIndex, -1);
    ps.build();
    ASSERT_TRUE(ps.built);
    ASSERT_GE(ps.massIndex, 0);
    // The default mass is a fixed property: one element shared by the whole system, not one per
    // particle. getParticleMassValue must therefore answer 1 for every index below, not only for
    // 0.
    EXPECT_EQ(ps.singleData[ps.massIndex].count, 1);
    for (int p : {ps.positionIndex, ps.velocityIndex, ps.forceIndex}) {
      // No particle is live here. The loop reads all 8 slots of the capacity, since build has to
      // zero the storage itself and not just the part in use.
      const Zy::VectorAccessor v(&ps, p);
      for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(v[i][k], 0.0f);
    }
    for (int i = 0; i < 8; ++i) EXPECT_EQ(id(ps, i), 0);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(ps.getParticleMassValue(i), 1.0f);
  }
}

// 100 steps of 50 particles under a constant acceleration, integrated by the default Euler
// stepper: the interleaved store must give the same floats, bit for bit, as the separate one.
TEST_F(ParticleSystemTest, BothLayoutsStepToBitIdenticalStates) {
  // Runs the same scenario in the given layout and returns a flat copy of the state. The copy is
  // taken before the system is deleted, so the two runs share nothing but the frame's time step.
  auto run = [](ZyParticleSystem::MemoryLayoutEnum layout) {
    auto* ps = new ZyParticleSystem(64, layout);
    ps->setParticleMass(2.0f, 0.0f, false);
    ps->build();
    for (int i = 0; i < 50; ++i) {
      // Each particle gets its own start values, so a wrong stride or offset in one layout would
      // mix up neighbours and show in the comparison.
      const double x[3] = {0.1 * i, -0.3 * i, 1.0}, v[3] = {0.7 - 0.02 * i, 0.01 * i * i, 3.0 + 0.1 * i};
      ps->addParticle(x, v);
    }
    ps->addForce(new ZyTest::ConstantAccelerationForce(0.5f, 0.0f, -9.8f));
    for (int s = 0; s < 100; ++s) {
      // The first preCollision turns the 50 queued particles into live ones; until then
      // particleCount is 0 and a step would have nothing to move.
      ps->preCollision();
      ps->step();
    }
    // All positions come first, then all velocities, three floats per particle. Element 2 is
    // therefore the z position of particle 0.
    std::vector<float> state;
    for (int p : {ps->positionIndex, ps->velocityIndex}) {
      const Zy::VectorAccessor v(ps, p);
      for (int i = 0; i < ps->particleCount; ++i) state.insert(state.end(), v[i], v[i] + 3);
    }
    delete ps;
    return state;
  };
  const std::vector<float> separate = run(ZyParticleSystem::kMemoryLayoutSeparate);
  const std::vector<float> interleaved = run(ZyParticleSystem::kMemoryLayoutInterleaved);
  // 2 properties x 50 particles x 3 floats = 300. The size check also guards against two empty
  // states comparing as equal.
  ASSERT_EQ(separate.size(), 300u);
  ASSERT_EQ(interleaved.size(), separate.size());
  // Comparing bytes is stricter than comparing floats: 0.0 and -0.0 would count as different here.
  EXPECT_EQ(std::memcmp(separate.data(), interleaved.data(), separate.size() * sizeof(float)), 0);
  // And the particles did move: z of particle 0 after 100 steps is well below its start.
  EXPECT_LT(separate[2], 1.0f);
}

// Seven live particles; 2 and 5 die. The holes are filled from the largest down: old 6 moves
// into 5, then the new last (old 6, now at 5) into 2, leaving old 0, 1, 6, 3, 4.
TEST_F(ParticleSystemTest, DeletionFillsHolesWithTheLastParticleAndReportsTheSortedList) {
  ZyParticleSystem ps(16, ZyParticleSystem::kMemoryLayoutSeparate);
  ps.build();
  addLive(ps, 7);
  Zy::ZySmartPtr<RecordingListener> deleted = new RecordingListener();
  // Only the deletion event is heard, so the death events raised by the two removeParticle calls
  // below don't appear in the record.
  ps.addEventListener(ZyParticleSystem::kEventParticlesDeleted, deleted);
  ps.removeParticle(2);
  ps.removeParticle(5);
  EXPECT_EQ(ps.particleCount, 7);  // deferred
  // Working from the largest hole down matters. With holes 2 and 6 filled upward, the last
  // particle, 6, would be copied into 2 although it is dead itself.
  ps.deleteParticles();
  ASSERT_EQ(ps.particleCount, 5);
  const int oldIndex[5] = {0, 1, 6, 3, 4};
  for (int i = 0; i < 5; ++i) {
    // Position and id are checked together because a move must carry the whole particle, not a
    // single property.
    EXPECT_EQ(xOf(ps, i), float(oldIndex[i])) << i;
    EXPECT_EQ(id(ps, i), oldIndex[i]) << i;
  }
  ASSERT_EQ(deleted->heard().size(), 1u);
  EXPECT_EQ(deleted->heard()[0].indices, (std::vector<int>{2, 5}));
  EXPECT_TRUE(ps.removalList.empty());
}

TEST_F(ParticleSystemTest, AParticleRemovedTwiceIsDeletedOnceAndReportedTwice) {
  ZyParticleSystem ps(16, ZyParticleSystem::kMemoryLayoutSeparate);
  ps.build();
  addLive(ps, 10);
  Zy::ZySmartPtr<RecordingListener> heard = hearRemovals(ps);
  // One duplicate and one index far past the 10 live particles, in a single call.
  int indices[3] = {3, 3, 99};
  ps.removeParticle(indices, 3);
  ps.deleteParticles();
  EXPECT_EQ(ps.particleCount, 9);
  // The last particle, 9, fills hole 3. Had the duplicate been processed as a second hole, the
  // count would be 8.
  EXPECT_EQ(xOf(ps, 3), 9.0f);
  ASSERT_EQ(heard->heard().size(), 2u);
  // The death event passes on the caller's list as given. The deletion event reports what was
  // queued: 99 was dropped on entry, while the duplicate 3 stays in the list and is skipped only
  // when particles are moved.
  EXPECT_EQ(heard->heard()[0].indices, (std::vector<int>{3, 3, 99}));
  EXPECT_EQ(heard->heard()[1].indices, (std::vector<int>{3, 3}));
}

TEST_F(ParticleSystemTest, RemovingAnIndexPastTheLiveParticlesTellsTheListenersAndQueuesNothing) {
  ZyParticleSystem ps(16, ZyParticleSystem::kMemoryLayoutSeparate);
  ps.build();
  addLive(ps, 7);
  Zy::ZySmartPtr<RecordingListener> heard = hearRemovals(ps);
  // With 7 live particles, 7 is the first index that is out of range. The death event is still
  // raised, but with nothing queued deleteParticles raises no deletion event.
  ps.removeParticle(7);
  EXPECT_TRUE(ps.removalList.empty());
  ps.deleteParticles();
  EXPECT_EQ(ps.particleCount, 7);
  EXPECT_EQ(heard->eventOrder(), (std::vector<int>{ZyParticleSystem::kEventParticleDeath}));
  EXPECT_EQ(heard->heard()[0].indices, (std::vector<int>{7}));
}

// One phase of a step with a pending particle and a queued removal: births, deletions, then the
// pre-step event; the step runs the steppers and the bounds before its post-step event.
TEST_F(ParticleSystemTest, AStepRaisesBirthDeletionPreStepThenBoundsThenPostStep) {
  ZyParticleSystem ps(16, ZyParticleSystem::kMemoryLayoutSeparate);
  ps.build();
  addLive(ps, 3);
  std::vector<ZyTest::HeardEvent> log;
  // The listener and the counting bound write to the same log, which is what makes their relative
  // order visible.
  Zy::ZySmartPtr<RecordingListener> heard = new RecordingListener(&log);
  // Registered after addLive, so the births of the first three particles are not recorded.
  for (int e = 0; e < ps.eventCount; ++e) ps.addEventListener(e, heard);
  // The bound is put straight into the table; its entry appears in the log as event -1.
  ps.bounds[ps.boundCount++] = new ZyTest::CountingBound(&log);
  const double x[3] = {0.0, 0.0, 0.0}, v[3] = {6.0, 0.0, 0.0};
  ps.addParticle(x, v);
  ps.removeParticle(0);  // raises 4 now
  // Drops the death event, which removeParticle raises at once. What remains is only what
  // preCollision and step raise.
  log.clear();

  // Births come before deletions: the count goes from 3 to 4, then back to 3 when particle 0 is
  // deleted. The newcomer, last in slot 3, fills slot 0.
  ps.preCollision();
  EXPECT_EQ(ps.particleCount, 3);
  ps.step();
  std::vector<int> order;
  for (const auto& e : log) order.push_back(e.event);
  // Birth 3, deletion 10 and pre-step 5 come from preCollision; the bound's -1 and post-step 6
  // come from step.
  EXPECT_EQ(order, (std::vector<int>{3, 10, 5, -1, 6}));
  EXPECT_EQ(log[0].count, 1);
  EXPECT_EQ(log[1].indices, (std::vector<int>{0}));
  EXPECT_DOUBLE_EQ(log[2].dt, 1.0 / 60.0);
  EXPECT_DOUBLE_EQ(log[4].dt, 1.0 / 60.0);
  // The newcomer, moved into slot 0 by the deletion, was moved by the Euler stepper: 6 m/s for 1/60 s.
  EXPECT_FLOAT_EQ(xOf(ps, 0), 0.1f);
}

TEST_F(ParticleSystemTest, TheAgeGrowsByTheTimeStepAndRelativeAgeIsAgeOverLifetime) {
  ZyParticleSystem ps(4, ZyParticleSystem::kMemoryLayoutSeparate);
  // Setting a lifetime before build also creates the age property, since a lifetime means nothing
  // without an age to compare it with.
  ps.setParticleLifeTime(3.0f, 0.0f);
  ASSERT_GE(ps.ageIndex, 0);
  ASSERT_GE(ps.lifeTimeIndex, 0);
  EXPECT_TRUE(ps.lifeTimeFixed);
  ps.build();
  addLive(ps, 1);
  // Six steps of 0.5 s give an age of 3.0, exactly the lifetime, so the relative age is 3 / 3 = 1.
  // The step length is read anew and isn't fixed at build.
  Zy::ZyFrame::instance()->setTimeStep(0.5);
  // preCollision is left out on purpose: deletions are carried out there, so slot 0 keeps its
  // particle even at the end of its life.
  for (int s = 0; s < 6; ++s) ps.step();
  EXPECT_FLOAT_EQ(Zy::FloatAccessor(&ps, ps.ageIndex)[0], 3.0f);
  EXPECT_FLOAT_EQ(ps.getParticleRelativeAge(0), 1.0f);
}

// A fixed lifetime set again after build moves both the property and its bound's limit.
TEST_F(ParticleSystemTest, ResettingAFixedLifetimeMovesItsBound) {
  ZyParticleSystem ps(4, ZyParticleSystem::kMemoryLayoutSeparate);
  ps.setParticleLifeTime(3.0f, 0.0f);
  ps.build();
  // The bound index is used below to fetch the bound, so the test has to stop here if there is
  // none.
  ASSERT_GE(ps.lifeTimeBound, 0);
  ps.setParticleLifeTime(5.0f, 0.0f);
  EXPECT_EQ(Zy::FloatAccessor(&ps, ps.lifeTimeIndex)[0], 5.0f);
  // The cast relies on the lifetime bound being an upper bound on a float. Property and bound hold
  // the limit separately, and both must follow the second call.
  EXPECT_EQ(static_cast<Zy::ZyPsUpperBound<float>*>(ps.getParticleBound(ps.lifeTimeBound))->getValue(), 5.0f);
  EXPECT_EQ(ps.boundCount, 1);
}

// Set after build on a system that already ages its particles, a fixed lifetime lives in its bound
// alone; setting it again moves that bound instead of adding a second one that still holds 3.
TEST_F(ParticleSystemTest, ALifetimeSetAfterBuildIsMovedNotDoubled) {
  ZyParticleSystem ps(4, ZyParticleSystem::kMemoryLayoutSeparate);
  // The age property has to be added now, since no property can be added after build. That is also
  // why the later lifetime gets no property of its own and lifeTimeIndex stays -1.
  ps.addParticleAgeProperty();
  ps.build();
  ps.setParticleLifeTime(3.0f, 0.0f);
  ASSERT_EQ(ps.lifeTimeBound, 0);
  EXPECT_EQ(ps.lifeTimeIndex, -1);
  ps.setParticleLifeTime(5.0f, 0.0f);
  EXPECT_EQ(ps.boundCount, 1);
  EXPECT_EQ(static_cast<Zy::ZyPsUpperBound<float>*>(ps.getParticleBound(0))->getValue(), 5.0f);
}

TEST_F(ParticleSystemTest, AVariableLifetimeIsDrawnPerParticleAndBoundsTheAge) {
  ZyParticleSystem ps(4, ZyParticleSystem::kMemoryLayoutSeparate);
  ps.setParticleLifeTime(3.0f, 1.0f);
  EXPECT_FALSE(ps.lifeTimeFixed);
  // A lifetime with a deviation needs one element per particle, here 4 for a capacity of 4, where
  // a fixed one needs a single element.
  EXPECT_EQ(ps.singleData[ps.lifeTimeIndex].count, 4);
  EXPECT_GE(ps.lifeTimeBound, 0);
  ZyTest::LogCapture log(Zy::kLogDebug);
  ps.setParticleLifeTime(4.0f, 0.0f);
  EXPECT_TRUE(log.contains(
      "ZyParticleSystem::setParticleLifeTime: can't modify lifetime with a deviation after particle system has been built.\n"));
}

// Sound behaviour where a plain reading would go wrong: stale or impossible requests.
TEST_F(ParticleSystemTest, RelativeAgeWithoutAgeOrLifetimeIsZero) {
  ZyParticleSystem ps(4, ZyParticleSystem::kMemoryLayoutSeparate);
  // The system ages its particles but has no lifetime to divide by; the relative age is then
  // defined as 0 and not as a division by a missing value.
  ps.addParticleAgeProperty();
  ps.build();
  addLive(ps, 1);
  ps.step();
  EXPECT_EQ(ps.getParticleRelativeAge(0), 0.0f);
}

// Per-particle masses, radii, ages and lifetimes have no elements before build: reading them is
// refused, not a read through a null array.
TEST_F(ParticleSystemTest, PerParticleValuesReadBeforeBuildAreRefused) {
  ZyParticleSystem ps(4, ZyParticleSystem::kMemoryLayoutSeparate);
  // Each of the three setters gets a deviation above 0, which is what selects per-particle storage
  // over a single shared element.
  ps.setParticleMass(2.0f, 0.5f, false);
  ps.setParticleRadius(0.1f, 0.02f, false);
  ps.setParticleLifeTime(3.0f, 1.0f);
  ZyTest::LogCapture log(Zy::kLogDebug);
  EXPECT_EQ(ps.getParticleMassValue(1), 0.0f);
  EXPECT_EQ(ps.getParticleRadiusValue(1), 0.0f);
  EXPECT_EQ(ps.getParticleRelativeAge(1), 0.0f);
  EXPECT_TRUE(log.contains("ZyParticleSystem::getParticleMassValue: the particle system has not been built.\n"));
  EXPECT_TRUE(log.contains("ZyParticleSystem::getParticleRelativeAge: the particle system has not been built.\n"));
  // Three refused reads, one log line each.
  EXPECT_EQ(log.size(), 3u);
}

TEST_F(ParticleSystemTest, AddNewParticlesClampsToTheFreeRoom) {
  ZyParticleSystem ps(10, ZyParticleSystem::kMemoryLayoutSeparate);
  ps.build();
  Zy::ZySmartPtr<RecordingListener> births = new RecordingListener();
  ps.addEventListener(ZyParticleSystem::kEventParticleBirth, births);
  // 8 of 10 slots are taken, so the second call for 5 gets only the 2 that are left. The birth
  // event reports the number really added, not the number asked for.
  ps.addNewParticles(8);
  ps.addNewParticles(5);
  EXPECT_EQ(ps.particleCount, 10);
  ASSERT_EQ(births->heard().size(), 2u);
  EXPECT_EQ(births->heard()[1].count, 2);
}

TEST_F(ParticleSystemTest, AddParticleBeforeBuildIsRefusedAndBeyondCapacityIgnored) {
  ZyParticleSystem ps(2, ZyParticleSystem::kMemoryLayoutSeparate);
  const double x[3] = {1.0, 2.0, 3.0}, v[3] = {0.0, 0.0, 0.0};
  {
    ZyTest::LogCapture log(Zy::kLogDebug);
    ps.addParticle(x, v);
    EXPECT_TRUE(log.contains("ZyParticleSystem::addParticle: the particle system has not been built.\n"));
  }
  EXPECT_EQ(ps.addedCount, 0);
  ps.build();
  // Queued particles count against the capacity too: two fit in the system of 2, and the third is
  // dropped although none is live yet.
  for (int i = 0; i < 3; ++i) ps.addParticle(x, v);
  EXPECT_EQ(ps.addedCount, 2);
}

TEST_F(ParticleSystemTest, ResetDropsQueuedRemovalsAndPendingParticles) {
  ZyParticleSystem ps(16, ZyParticleSystem::kMemoryLayoutSeparate);
  ps.build();
  addLive(ps, 8);
  ps.removeParticle(5);
  const double x[3] = {0.0, 0.0, 0.0};
  // One array serves as position and velocity; only the queueing matters here.
  ps.addParticle(x, x);
  ps.reset(nullptr);
  EXPECT_EQ(ps.particleCount, 0);
  EXPECT_EQ(ps.addedCount, 0);
  EXPECT_TRUE(ps.removalList.empty());
  Zy::ZySmartPtr<RecordingListener> deleted = new RecordingListener();
  ps.addEventListener(ZyParticleSystem::kEventParticlesDeleted, deleted);
  // Six new particles make index 5 valid again. Had the old removal survived the reset, the next
  // preCollision would delete one of them, leaving 5 and raising a deletion event.
  ps.addNewParticles(6);
  ps.preCollision();
  EXPECT_EQ(ps.particleCount, 6);
  EXPECT_TRUE(deleted->heard().empty());
}

// A population that shrank after the indices were queued (a restored snapshot does this).
TEST_F(ParticleSystemTest, DeletionSkipsQueuedIndicesPastTheCount) {
  ZyParticleSystem ps(16, ZyParticleSystem::kMemoryLayoutSeparate);
  ps.build();
  addLive(ps, 8);
  int indices[2] = {6, 1};
  ps.removeParticle(indices, 2);
  Zy::ZySmartPtr<RecordingListener> deleted = new RecordingListener();
  ps.addEventListener(ZyParticleSystem::kEventParticlesDeleted, deleted);
  // Shrinks the population directly, without touching the queue. Of the queued 6 and 1, only 1 is
  // still below the count of 5.
  ps.particleCount = 5;
  ps.deleteParticles();
  EXPECT_EQ(ps.particleCount, 4);
  // Hole 1 is filled by the last particle of the shrunken population, old 4. The count falls from
  // 5 to 4, and the report leaves out the skipped 6.
  EXPECT_EQ(xOf(ps, 1), 4.0f);
  ASSERT_EQ(deleted->heard().size(), 1u);
  EXPECT_EQ(deleted->heard()[0].indices, (std::vector<int>{1}));
}

TEST_F(ParticleSystemTest, TheTimeStepComesFromAFrameEvenWhenNoneExistedYet) {
  // Undoes the frame made in SetUp, so preCollision must bring one into being to find its time
  // step.
  Zy::ZyFrame::release();
  ZyParticleSystem ps(4, ZyParticleSystem::kMemoryLayoutSeparate);
  ps.build();
  Zy::ZySmartPtr<RecordingListener> heard = new RecordingListener();
  ps.addEventListener(ZyParticleSystem::kEventParticlePreStep, heard);
  ps.preCollision();
  ASSERT_EQ(heard->heard().size(), 1u);
  // instance() returns the frame the system used, so the two values must match exactly, whatever
  // the default step is.
  EXPECT_EQ(heard->heard()[0].dt, Zy::ZyFrame::instance()->getTimeStep());
}

TEST_F(ParticleSystemTest, PropertyAddsAfterBuildAreRefused) {
  ZyParticleSystem ps(4, ZyParticleSystem::kMemoryLayoutSeparate);
  ps.build();
  // Taken after build, because build itself adds the default mass property.
  const int count = ps.singleDataCount;
  float one = 1.0f;
  ZyTest::LogCapture log(Zy::kLogDebug);
  // Both overloads of each call must refuse. A refusal is reported by -1, the same value that
  // marks an absent property elsewhere.
  EXPECT_EQ(ps.addVariableProperty(4, true), -1);
  EXPECT_EQ(ps.addVariableProperty(4, 5, true), -1);
  EXPECT_EQ(ps.addFixedProperty(4, &one), -1);
  EXPECT_EQ(ps.addFixedProperty(4, 5, &one), -1);
  EXPECT_EQ(ps.singleDataCount, count);
  EXPECT_EQ(log.count("ZyParticleSystem::addVariableProperty: the particle system has been built.\n"), 2u);
}

TEST_F(ParticleSystemTest, LifetimeWithDeviationAfterBuildIsRefusedWithItsMessage) {
  ZyParticleSystem ps(4, ZyParticleSystem::kMemoryLayoutSeparate);
  ps.build();
  ZyTest::LogCapture log(Zy::kLogDebug);
  ps.setParticleLifeTime(3.0f, 1.0f);
  EXPECT_TRUE(log.contains(
      "ZyParticleSystem::setParticleLifeTime: can't set lifetime with deviation after particle system has been built.\n"));
  // The refusal comes before any property is added: neither lifetime nor age is left behind half
  // set up.
  EXPECT_EQ(ps.lifeTimeIndex, -1);
  EXPECT_EQ(ps.ageIndex, -1);
}

TEST_F(ParticleSystemTest, AnInvalidLayoutMakesEveryBlockChoiceFail) {
  // The capture must exist before the system, because the constructor already picks blocks for the
  // built-in properties and logs the failure.
  ZyTest::LogCapture log(Zy::kLogDebug);
  ZyParticleSystem ps(4, static_cast<ZyParticleSystem::MemoryLayoutEnum>(7));
  EXPECT_EQ(ps.idIndex, -1);
  EXPECT_TRUE(log.contains("ZyParticleSystem::findStructIndex: selected memory layout 7 is invalid.\n"));
  EXPECT_EQ(ps.findStructIndex(4), -1);
}

TEST_F(ParticleSystemTest, IndicesOutsideTheirTablesAreRefused) {
  ZyParticleSystem ps(4, ZyParticleSystem::kMemoryLayoutSeparate);
  Zy::ZySmartPtr<RecordingListener> heard = new RecordingListener();
  ZyTest::LogCapture log(Zy::kLogDebug);
  EXPECT_EQ(ps.getPropertyInitializer(-1), nullptr);
  // singleDataCount is 4 here, so this is the first index past the table 0..3.
  EXPECT_EQ(ps.getPropertyStepper(ps.singleDataCount), nullptr);
  ps.setPropertyStepper(nullptr, 20);
  ps.addEventListener(25, heard);
  // There are 11 events, 0 to 10, which makes 11 the first invalid one.
  ps.notifyEventListeners(11, 0.1, 0, nullptr);
  EXPECT_TRUE(log.contains("ZyParticleSystem::getPropertyInitializer: property -1 is outside 0..3.\n"));
  EXPECT_TRUE(log.contains("ZyParticleSystem::notifyEventListeners: event 11 is outside 0..10.\n"));
  // Five calls, five lines: each refusal reports itself once.
  EXPECT_EQ(log.size(), 5u);
  EXPECT_NE(ps.getPropertyStepper(0), nullptr);  // the Euler stepper stays
}

TEST_F(ParticleSystemTest, ANegativeCapacityANonFiniteParticleOrNullIndicesAreRefused) {
  ZyTest::LogCapture log(Zy::kLogDebug);
  ZyParticleSystem empty(-3, ZyParticleSystem::kMemoryLayoutSeparate);
  // A negative capacity is treated as 0, so no array size is ever derived from -3.
  EXPECT_EQ(empty.capacity, 0);
  EXPECT_TRUE(log.contains("ZyParticleSystem::ZyParticleSystem: the capacity -3 is negative; the system holds no particle.\n"));
  ZyParticleSystem ps(4, ZyParticleSystem::kMemoryLayoutSeparate);
  ps.build();
  // One NaN component is enough to refuse the whole particle; it would otherwise spread through
  // the integration.
  const double bad[3] = {0.0, std::nan(""), 0.0}, good[3] = {0.0, 0.0, 0.0};
  ps.addParticle(bad, good);
  ps.addParticle(good, nullptr);
  EXPECT_EQ(ps.addedCount, 0);
  EXPECT_TRUE(log.contains("ZyParticleSystem::addParticle: position or velocity is not finite.\n"));
  EXPECT_TRUE(log.contains("ZyParticleSystem::addParticle: position or velocity is null.\n"));
  ps.removeParticle(nullptr, 2);
  // The underscore variant can be called directly and has a null check and a message of its own.
  ps._removeParticle(nullptr, 2);
  EXPECT_TRUE(ps.removalList.empty());
  EXPECT_TRUE(log.contains("ZyParticleSystem::removeParticle: indices is null.\n"));
  EXPECT_TRUE(log.contains("ZyParticleSystem::_removeParticle: indices is null.\n"));
}

TEST_F(ParticleSystemTest, InstalledInitializersAndSteppersAreHeldOnce) {
  ZyParticleSystem ps(4, ZyParticleSystem::kMemoryLayoutSeparate);
  Zy::ZySmartPtr<Zy::ZyPsFloatGaussianPropertyInitializer> init = new Zy::ZyPsFloatGaussianPropertyInitializer(1, 0);
  ps.setPropertyInitializer(init, ps.velocityIndex);
  // Installing the same initializer again must leave one reference from the system: the test's
  // pointer plus the slot make 2. Clearing the slot gives that reference back.
  ps.setPropertyInitializer(init, ps.velocityIndex);
  EXPECT_EQ(init->getRefCount(), 2);
  ps.setPropertyInitializer(nullptr, ps.velocityIndex);
  EXPECT_EQ(init->getRefCount(), 1);
}

TEST_F(ParticleSystemTest, AnEleventhForceIsRefused) {
  ZyParticleSystem ps(4, ZyParticleSystem::kMemoryLayoutSeparate);
  Zy::ZySmartPtr<ZyTest::ConstantAccelerationForce> f = new ZyTest::ConstantAccelerationForce(0, 0, -1);
  // The same force may fill several slots, and each slot holds its own reference: 10 slots plus
  // the smart pointer make 11. The refused eleventh call takes none.
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(ps.addForce(f));
  EXPECT_FALSE(ps.addForce(f));
  EXPECT_EQ(ps.forceCount, 10);
  EXPECT_EQ(f->getRefCount(), 11);
  EXPECT_TRUE(ps.removeForce(f));
  // removeForce frees one slot, not every slot that holds the force.
  EXPECT_EQ(ps.forceCount, 9);
}

TEST_F(ParticleSystemTest, TheScratchArrayIsLentOnceAtATime) {
  ZyParticleSystem ps(4, ZyParticleSystem::kMemoryLayoutSeparate);
  int* a = ps.getTmpArray();
  ASSERT_NE(a, nullptr);
  // A null result means that someone else is using the array. Callers have to check for it and
  // call releaseTmpArray when done, or later borrowers get nothing.
  EXPECT_EQ(ps.getTmpArray(), nullptr);
  ps.releaseTmpArray();
  EXPECT_EQ(ps.getTmpArray(), a);
  ZyParticleSystem empty;
  // The default-constructed system has no scratch array, so null here doesn't mean that it is
  // lent.
  EXPECT_EQ(empty.getTmpArray(), nullptr);
}

TEST_F(ParticleSystemTest, EverySystemIsInTheSetWhileItLives) {
  auto* a = new ZyParticleSystem(4, ZyParticleSystem::kMemoryLayoutSeparate);
  // Both constructors must register the system, and each destructor must remove only its own
  // entry.
  auto* b = new ZyParticleSystem();
  EXPECT_TRUE(ZyParticleSystem::instances().contains(a));
  EXPECT_TRUE(ZyParticleSystem::instances().contains(b));
  delete a;
  EXPECT_FALSE(ZyParticleSystem::instances().contains(a));
  EXPECT_TRUE(ZyParticleSystem::instances().contains(b));
  delete b;
}

// An application's static object that still holds a system when the program ends: it is
// destroyed after main, and the system's destructor must still find the set (a sanitizer or
// valgrind run reports it when the set has gone first).
struct HeldUntilExit {
  ZyParticleSystem* ps = nullptr;
  // Static objects are destroyed in reverse order of construction. This one exists before main, so
  // a set created on first use during a test and destroyed normally would go before it. If the
  // test didn't run, ps is null and the delete does nothing.
  ~HeldUntilExit() { delete ps; }
} gHeldUntilExit;

TEST_F(ParticleSystemTest, ASystemHeldUntilTheProgramEndsLeavesALiveSet) {
  gHeldUntilExit.ps = new ZyParticleSystem(4, ZyParticleSystem::kMemoryLayoutSeparate);
  // This only proves registration. The actual check happens after main, when the holder deletes
  // the system and its destructor reaches for the set.
  EXPECT_TRUE(ZyParticleSystem::instances().contains(gHeldUntilExit.ps));
}

TEST_F(ParticleSystemTest, TheEmptySystemHasNoPropertiesAndTheDefaultEvents) {
  ZyParticleSystem ps;
  EXPECT_EQ(ps.singleDataCount, 0);
  // -1 stands for an absent property or bound, so code that uses these indices has to test them
  // first.
  for (int index : {ps.positionIndex, ps.velocityIndex, ps.forceIndex, ps.idIndex, ps.massIndex, ps.radiusIndex,
                    ps.ageIndex, ps.lifeTimeIndex, ps.lifeTimeBound})
    EXPECT_EQ(index, -1);
  EXPECT_EQ(ps.massValue, 0.0f);
  EXPECT_EQ(ps.eventCount, 11);
  EXPECT_EQ(ps.responseId, 2);
  EXPECT_STREQ(ps.getClassName(), "ZyParticleSystem");
  EXPECT_TRUE(ps.isOfClassType(324));
  EXPECT_TRUE(ps.isOfClassType(Zy::ZyBase::getStaticClassType()));
}

TEST_F(ParticleSystemTest, VariableMassIsDrawnPerParticle) {
  ZyParticleSystem ps(8, ZyParticleSystem::kMemoryLayoutSeparate);
  ps.setParticleMass(2.0f, 0.5f, false);
  // With a deviation there is no single mass for the system, and massValue stays 0.
  EXPECT_EQ(ps.massValue, 0.0f);
  ps.build();
  addLive(ps, 8);
  bool differ = false;
  // One value that differs from the first is enough; demanding that all differ would fail on a
  // chance match.
  for (int i = 1; i < 8; ++i) differ |= ps.getParticleMassValue(i) != ps.getParticleMassValue(0);
  EXPECT_TRUE(differ);
  ps.setParticleMass(3.0f, 0.0f, false);  // retunes the Gaussian and redraws: all 3 now
  EXPECT_EQ(ps.massValue, 3.0f);
  // Reads the stored elements, not massValue, so the redraw of the property itself is what gets
  // checked.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Zy::FloatAccessor(&ps, ps.massIndex)[i], 3.0f);
}

TEST_F(ParticleSystemTest, DiagnosticsPrintTheParticlesAboveTheLimit) {
  ZyParticleSystem ps(8, ZyParticleSystem::kMemoryLayoutSeparate);
  ps.build();
  addLive(ps, 4);
  ::testing::internal::CaptureStdout();
  // Of particles 0 to 3 only the last exceeds 2.5. The line holds the label, the particle index
  // and the three components: position (3, 0, 0) here, velocity (0, 3, 0) in the next call.
  ps.testPos(2.5f, "p");
  ps.testSpeed(2.5f, "v");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "maxpos p 3 3 0 0\nmaxspeed v 3 0 3 0\n");
}

}  // namespace
