// The particle system's event table: default and user events, subscription by index and by
// name, delivery order and safety, and the refusals.
#include <Zy/ZyFrame>
#include <Zy/ZyParticleSystem>
#include <Zy/ZySmartPtr>
#include <gtest/gtest.h>

#include <vector>

#include "support/CountingNew.h"
#include "support/LogCapture.h"
#include "support/ParticleRecorder.h"

using Zy::ZyParticleSystem;
using ZyTest::RecordingListener;

namespace {

TEST(ParticleEventsTest, DefaultEventsAreAddressedByIndexOnly) {
  ZyParticleSystem ps(4, ZyParticleSystem::kMemoryLayoutSeparate);
  EXPECT_EQ(ps.eventCount, 11);
  EXPECT_EQ(ps.events[4]->name, "ParticleDeath");
  EXPECT_EQ(ps.events[9]->name, "PostGridUpdate");
  EXPECT_EQ(ps.events[10]->name, "");
  EXPECT_EQ(ps.events[11], nullptr);
  EXPECT_EQ(ps.findEvent("ParticleDeath"), nullptr);
  EXPECT_EQ(ps.findEvent(nullptr), nullptr);  // event 10 has an empty name, but is a default
}

TEST(ParticleEventsTest, AUserEventIsFoundAndSubscribedByName) {
  ZyParticleSystem ps(4, ZyParticleSystem::kMemoryLayoutSeparate);
  EXPECT_EQ(ps.createNewEvent("splash"), 11);
  ASSERT_NE(ps.findEvent("splash"), nullptr);
  EXPECT_EQ(ps.findEvent("splash"), ps.events[11]);
  Zy::ZySmartPtr<RecordingListener> heard = new RecordingListener();
  ps.addEventListener("splash", heard);
  ps.addEventListener("no such event", heard);
  ps.notifyEventListeners(11, 0.25, 0, nullptr);
  ASSERT_EQ(heard->heard().size(), 1u);
  EXPECT_EQ(heard->heard()[0].event, 11);
  EXPECT_EQ(heard->heard()[0].dt, 0.25);
  EXPECT_EQ(ps.createNewEvent(nullptr), 12);
  EXPECT_EQ(ps.findEvent(nullptr), ps.events[12]);
  ps.removeEventListener("splash", heard);
  EXPECT_EQ(heard->getRefCount(), 1);
}

TEST(ParticleEventsTest, ATwiceAddedListenerIsHeldAndCalledOnce) {
  ZyParticleSystem ps(4, ZyParticleSystem::kMemoryLayoutSeparate);
  Zy::ZySmartPtr<RecordingListener> heard = new RecordingListener();
  ps.addEventListener(5, heard);
  ps.addEventListener(5, heard);
  EXPECT_EQ(heard->getRefCount(), 2);
  ps.notifyEventListeners(5, 0.1, 0, nullptr);
  EXPECT_EQ(heard->heard().size(), 1u);
}

TEST(ParticleEventsTest, RemovingTheLastReferenceDeletesTheListener) {
  ZyParticleSystem ps(4, ZyParticleSystem::kMemoryLayoutSeparate);
  bool deleted = false;
  auto* listener = new RecordingListener(nullptr, &deleted);
  ps.addEventListener(6, listener);
  ps.removeEventListener(6, listener);
  EXPECT_TRUE(deleted);
}

TEST(ParticleEventsTest, TheSystemReleasesItsListenersWhenItGoes) {
  bool deleted = false;
  {
    ZyParticleSystem ps(4, ZyParticleSystem::kMemoryLayoutSeparate);
    auto* listener = new RecordingListener(nullptr, &deleted);
    ps.addEventListener(3, listener);
    ps.addEventListener(4, listener);
  }
  EXPECT_TRUE(deleted);
}

// A listener that unsubscribes itself when it goes, released by the system's destructor: the
// system must not be walking the very set the listener erases itself from.
TEST(ParticleEventsTest, AListenerLeavingInItsDestructorIsSafeWhenTheSystemGoes) {
  struct Leaving : RecordingListener {
    Leaving(ZyParticleSystem* ps, bool* deleted) : RecordingListener(nullptr, deleted), ps(ps) {}
    ~Leaving() override {
      ps->removeEventListener(3, this);
      ps->removeEventListener(4, this);
    }
    ZyParticleSystem* ps;
  };
  bool deletedA = false, deletedB = false;
  {
    ZyParticleSystem ps(4, ZyParticleSystem::kMemoryLayoutSeparate);
    auto* a = new Leaving(&ps, &deletedA);
    auto* b = new Leaving(&ps, &deletedB);
    for (auto* l : {a, b}) {
      ps.addEventListener(3, l);
      ps.addEventListener(4, l);
    }
  }
  EXPECT_TRUE(deletedA);
  EXPECT_TRUE(deletedB);
}

// Two listeners held only by the event; whichever is called first removes both. The other one
// is not called, and neither is deleted while the raise still walks its snapshot.
TEST(ParticleEventsTest, AListenerMayRemoveItselfAndAnotherWhileBeingCalled) {
  ZyParticleSystem ps(4, ZyParticleSystem::kMemoryLayoutSeparate);
  std::vector<ZyTest::HeardEvent> log;
  bool deletedA = false, deletedB = false;
  auto* a = new RecordingListener(&log, &deletedA);
  auto* b = new RecordingListener(&log, &deletedB);
  auto removeBoth = [&](ZyParticleSystem* system) {
    system->removeEventListener(5, a);
    system->removeEventListener(5, b);
    // Both are still alive here: the raise holds them.
    EXPECT_FALSE(deletedA);
    EXPECT_FALSE(deletedB);
  };
  a->onHear = removeBoth;
  b->onHear = removeBoth;
  ps.addEventListener(5, a);
  ps.addEventListener(5, b);
  ps.notifyEventListeners(5, 0.1, 0, nullptr);
  EXPECT_EQ(log.size(), 1u);
  EXPECT_TRUE(deletedA);
  EXPECT_TRUE(deletedB);
  EXPECT_TRUE(ps.events[5]->listeners.empty());
}

TEST(ParticleEventsTest, AnEventPastTheTableIsIgnored) {
  ZyParticleSystem ps(4, ZyParticleSystem::kMemoryLayoutSeparate);
  Zy::ZySmartPtr<RecordingListener> heard = new RecordingListener();
  ZyTest::LogCapture log(Zy::kLogDebug);
  ps.addEventListener(25, heard);
  ps.removeEventListener(-1, heard);
  int index = 0;
  ps.notifyEventListeners(11, &index, 1, 0, nullptr);
  ps.notifyEventListeners(20, 0.1, 0, nullptr);
  EXPECT_EQ(heard->getRefCount(), 1);
  EXPECT_EQ(log.size(), 4u);
  EXPECT_TRUE(log.contains("ZyParticleSystem::addEventListener: event 25 is outside 0..10.\n"));
}

TEST(ParticleEventsTest, TheTwentyFirstEventIsRefused) {
  ZyParticleSystem ps(4, ZyParticleSystem::kMemoryLayoutSeparate);
  for (int e = 11; e < 20; ++e) EXPECT_EQ(ps.createNewEvent("user"), e);
  ZyTest::LogCapture log(Zy::kLogDebug);
  EXPECT_EQ(ps.createNewEvent("one too many"), -1);
  EXPECT_EQ(ps.eventCount, 20);
  EXPECT_TRUE(log.contains("ZyParticleSystem::createNewEvent: the system already has 20 events.\n"));
}

// A listener of the deletion event that removes more particles: its indices wait for the next
// pass, and the list it was handed stays intact while it runs.
TEST(ParticleEventsTest, RemovalsQueuedDuringTheDeletionEventWaitForTheNextPass) {
  ZyParticleSystem ps(16, ZyParticleSystem::kMemoryLayoutSeparate);
  ps.build();
  ps.addNewParticles(6);
  Zy::ZySmartPtr<RecordingListener> heard = new RecordingListener();
  int calls = 0;
  heard->onHear = [&](ZyParticleSystem* system) {
    if (calls++ == 0) system->removeParticle(0);
    system->deleteParticles();  // nested: does nothing now
  };
  ps.addEventListener(ZyParticleSystem::kEventParticlesDeleted, heard);
  ps.removeParticle(4);
  ps.deleteParticles();
  EXPECT_EQ(ps.particleCount, 5);
  EXPECT_EQ(ps.removalList.size(), 1u);
  ps.deleteParticles();
  EXPECT_EQ(ps.particleCount, 4);
  ASSERT_EQ(heard->heard().size(), 2u);
  EXPECT_EQ(heard->heard()[0].indices, (std::vector<int>{4}));
  EXPECT_EQ(heard->heard()[1].indices, (std::vector<int>{0}));
}

// Warm steps with a listener on every event, particles born every step and dying of age through
// the lifetime bound allocate nothing: the raises, the removal queue and the deletion pass all
// reuse what they had.
TEST(ParticleEventsTest, WarmStepsWithListenersBirthsAndDeathsAllocateNothing) {
  struct Counting : Zy::ZyPsEventListener {
    void listen(int, ZyParticleSystem*, int*, int count, int, void*) override { heard += count; }
    void listen(int, ZyParticleSystem*, double, int, void*) override { ++heard; }
    long heard = 0;
  };
  Zy::ZyFrame::instance()->setTimeStep(1.0 / 60.0);
  auto* ps = new ZyParticleSystem(64, ZyParticleSystem::kMemoryLayoutSeparate);
  ps->setParticleLifeTime(0.5f, 0.0f);
  ps->build();
  Zy::ZySmartPtr<Counting> heard = new Counting();
  for (int e = 0; e < ps->eventCount; ++e) ps->addEventListener(e, heard);
  auto run = [&](int steps) {
    const double zero[3] = {0.0, 0.0, 0.0};
    for (int s = 0; s < steps; ++s) {
      ps->addParticle(zero, zero);
      ps->addParticle(zero, zero);
      ps->preCollision();
      ps->step();
    }
  };
  run(90);
  ASSERT_GT(ps->particleCount, 50);  // born and dying at the same rate, below the capacity
  ASSERT_LT(ps->particleCount, 64);
  gNews = 0;
  gCounting = true;
  run(60);
  gCounting = false;
  EXPECT_EQ(gNews.load(), 0);
  EXPECT_LT(ps->particleCount, 64);
  delete ps;
  Zy::ZyFrame::release();
}

}  // namespace
