// What a universe holds and who hears of it: the add, remove and destroy family on extensions
// (sorted by creation, moved between universes, strangers left alone), and observers (replay of
// the content on registration, removal on unregistration, self-unregistration, death, and an
// observer taken over from another universe).
#include <Zy/ZyDynamicsExtension>
#include <Zy/ZyFrame>
#include <Zy/ZySolverParameters>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "support/UniverseRecording.h"

namespace {

using Zy::ZyDynamicsExtension;
using Zy::ZyUniverse;
using ZyTest::Log;
using ZyTest::LogCapture;
using ZyTest::RecordingExtension;
using ZyTest::RecordingObserver;
using Extensions = std::vector<ZyDynamicsExtension*>;

// Two universes, each with an observer. The universes go first (declared last), then the log
// their extensions write to.
class ZyUniverseContentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    a = std::make_unique<ZyUniverse>(2000, 10000, nullptr);
    b = std::make_unique<ZyUniverse>(2000, 10000, nullptr);
    a->registerObserver(&oa, false);
    b->registerObserver(&ob, false);
    // Every universe starts with its fluid updater, the first extension.
    ua = a->fluidInteractionStepper();
    ub = b->fluidInteractionStepper();
  }
  void TearDown() override {
    a.reset();
    b.reset();
    Zy::ZyFrame::release();
  }
  RecordingExtension* extension(const char* name) { return new RecordingExtension(name, &log); }

  Log log;
  RecordingObserver oa{"A", &log};
  RecordingObserver ob{"B", &log};
  std::unique_ptr<ZyUniverse> a;
  std::unique_ptr<ZyUniverse> b;
  ZyDynamicsExtension* ua = nullptr;
  ZyDynamicsExtension* ub = nullptr;
};

TEST_F(ZyUniverseContentTest, AddingTwiceAddsOnceAndTellsOnce) {
  RecordingExtension* e = extension("e");
  EXPECT_TRUE(a->addExtension(e));
  EXPECT_FALSE(a->addExtension(e));
  EXPECT_EQ(log, (Log{"A extensionAdded e"}));
  EXPECT_EQ(e->getUniverse(), a.get());
  EXPECT_EQ(a->getExtensions(), (Extensions{ua, e}));
}

// Creation order, not the order of the calls.
TEST_F(ZyUniverseContentTest, ListIsInCreationOrder) {
  RecordingExtension* first = extension("first");
  RecordingExtension* second = extension("second");
  RecordingExtension* third = extension("third");
  for (RecordingExtension* e : {third, first, second}) a->addExtension(e);
  EXPECT_EQ(a->getExtensions(), (Extensions{ua, first, second, third}));
  EXPECT_EQ(a->removeExtension(second), second);  // given back to the caller
  EXPECT_EQ(a->getExtensions(), (Extensions{ua, first, third}));
  delete second;
}

TEST_F(ZyUniverseContentTest, MovingToAnotherUniverseLeavesTheFirstOneFirst) {
  RecordingExtension* e = extension("e");
  a->addExtension(e);
  log.clear();
  EXPECT_TRUE(b->addExtension(e));
  EXPECT_EQ(log, (Log{"A extensionRemoved e", "B extensionAdded e"}));
  EXPECT_EQ(a->getExtensions(), Extensions{ua});
  EXPECT_EQ(b->getExtensions(), (Extensions{ub, e}));
  EXPECT_EQ(e->getUniverse(), b.get());
}

// Strangers, null and the proper ways out.
TEST_F(ZyUniverseContentTest, RemoveAndDestroyActOnlyOnTheirOwn) {
  RecordingExtension* mine = extension("mine");
  RecordingExtension* theirs = extension("theirs");
  a->addExtension(mine);
  b->addExtension(theirs);
  log.clear();
  EXPECT_EQ(a->removeExtension(theirs), nullptr);
  EXPECT_FALSE(a->destroyExtension(theirs));
  EXPECT_TRUE(log.empty());  // not deleted, nobody told
  EXPECT_EQ(theirs->getUniverse(), b.get());
  {
    LogCapture capture(Zy::kLogDebug);
    EXPECT_FALSE(a->addExtension(nullptr));
    EXPECT_EQ(a->removeExtension(nullptr), nullptr);
    EXPECT_FALSE(a->destroyExtension(nullptr));
    EXPECT_TRUE(capture.contains("ZyUniverse::addExtension: extension is null.\n"));
    EXPECT_TRUE(capture.contains("ZyUniverse::removeExtension: extension is null.\n"));
    EXPECT_TRUE(capture.contains("ZyUniverse::destroyExtension: extension is null.\n"));
  }
  EXPECT_EQ(a->removeExtension(mine), mine);
  EXPECT_EQ(mine->getUniverse(), nullptr);
  EXPECT_EQ(a->removeExtension(mine), nullptr);
  a->addExtension(mine);
  log.clear();
  EXPECT_TRUE(a->destroyExtension(mine));
  EXPECT_EQ(log, (Log{"A extensionRemoved mine", "mine destroyed"}));
  log.clear();
  delete theirs;  // a dying extension leaves its universe by itself
  EXPECT_EQ(log, (Log{"theirs destroyed", "B extensionRemoved theirs"}));
  EXPECT_EQ(b->getExtensions(), Extensions{ub});
}

// An extension whose end deletes others of the list (as an assembly's does): each goes once.
TEST_F(ZyUniverseContentTest, DestroyingAllCopesWithExtensionsDeletingOthers) {
  struct Owning : RecordingExtension {
    using RecordingExtension::RecordingExtension;
    ~Owning() override { delete owned; }
    ZyDynamicsExtension* owned = nullptr;
  };
  auto* owner = new Owning("owner", &log);
  RecordingExtension* owned = extension("owned");
  RecordingExtension* last = extension("last");
  owner->owned = owned;
  for (ZyDynamicsExtension* e : {static_cast<ZyDynamicsExtension*>(owner), static_cast<ZyDynamicsExtension*>(owned),
                                 static_cast<ZyDynamicsExtension*>(last)})
    a->addExtension(e);
  a->unregisterObserver(&oa, false);
  log.clear();
  a->destroyExtensions();
  EXPECT_EQ(log, (Log{"owned destroyed", "owner destroyed", "last destroyed"}));
  EXPECT_TRUE(a->getExtensions().empty());
}

// The replay: content in its order, the six response slots (the rigid-body and touch-sensor
// models, the three particle models, the contact-sensor model), then every group in order.
TEST_F(ZyUniverseContentTest, RegisteringWithNotificationReplaysTheContentAndGroups) {
  a->addExtension(extension("e"));
  RecordingObserver o("o", &log);
  log.clear();
  a->registerObserver(&o, true);
  Log expected = {"o extensionAdded ",           "o extensionAdded e",          "o responseModelAdded model",
                  "o responseModelAdded model", "o responseModelAdded model", "o responseModelAdded model",
                  "o responseModelAdded model"};
  expected.push_back("o responseModelAdded model");
  for (int i = 0; i < 10; ++i) expected.push_back("o solverGroupAdded");
  EXPECT_EQ(log, expected);
  ASSERT_EQ(o.groups.size(), 10u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(o.groups[i], a->getSolverParameters(i));
  // New groups are announced as they come, in order, to every observer.
  o.groups.clear();
  ASSERT_NE(a->getSolverParameters(14), nullptr);
  EXPECT_EQ(a->getSolverGroupCount(), 15);
  ASSERT_EQ(o.groups.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(o.groups[i]->getSolverGroup(), 10 + i);
  // Registering again is ignored; unregistering replays removals, groups excepted.
  log.clear();
  a->registerObserver(&o, true);
  EXPECT_TRUE(log.empty());
  a->unregisterObserver(&o, true);
  expected = {"o extensionRemoved ",           "o extensionRemoved e",          "o responseModelRemoved model",
              "o responseModelRemoved model", "o responseModelRemoved model", "o responseModelRemoved model",
              "o responseModelRemoved model"};
  expected.push_back("o responseModelRemoved model");
  EXPECT_EQ(log, expected);
  EXPECT_EQ(o.getUniverse(), nullptr);
}

// Observers are kept by address, each once.
TEST_F(ZyUniverseContentTest, ObserversAreSortedByAddress) {
  RecordingObserver more[3] = {{"x", &log}, {"y", &log}, {"z", &log}};
  for (RecordingObserver* o : {&more[2], &more[0], &more[1], &more[0]}) a->registerObserver(o, false);
  const std::vector<Zy::ZyUniverseObserver*>& list = a->getObservers();
  ASSERT_EQ(list.size(), 4u);
  for (size_t i = 1; i < list.size(); ++i) EXPECT_LT(list[i - 1], list[i]);
  for (RecordingObserver& o : more) a->unregisterObserver(&o, false);
  EXPECT_EQ(a->getObservers().size(), 1u);
}

// The walk goes over a copy: an observer may leave from inside its callback, and one that dies
// leaves without being called again.
TEST_F(ZyUniverseContentTest, ObserversMayLeaveInCallbacksAndByDying) {
  struct Leaving : RecordingObserver {
    using RecordingObserver::RecordingObserver;
    void onExtensionAdded(ZyDynamicsExtension* e) override {
      RecordingObserver::onExtensionAdded(e);
      getUniverse()->unregisterObserver(this, false);
    }
  };
  Leaving leaving("leaving", &log);
  a->registerObserver(&leaving, false);
  a->addExtension(extension("e1"));
  a->addExtension(extension("e2"));
  EXPECT_EQ(ZyTest::countOf(log, "leaving extensionAdded e1"), 1u);
  EXPECT_EQ(ZyTest::countOf(log, "leaving extensionAdded e2"), 0u);
  EXPECT_EQ(ZyTest::countOf(log, "A extensionAdded e2"), 1u);
  {
    RecordingObserver shortLived("short", nullptr);
    a->registerObserver(&shortLived, false);
    EXPECT_EQ(a->getObservers().size(), 2u);
  }
  EXPECT_EQ(a->getObservers().size(), 1u);
  a->addExtension(extension("e3"));  // would reach the dead observer
}

// An observer registered with a second universe leaves the first: the first must not call it
// after it is gone, nor tell it of the first universe's end.
TEST_F(ZyUniverseContentTest, ObserverTakenOverByAnotherUniverseLeavesTheFirst) {
  a->addExtension(extension("e"));
  log.clear();
  b->registerObserver(&oa, true);
  EXPECT_TRUE(a->getObservers().empty());
  EXPECT_EQ(oa.getUniverse(), b.get());
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0], "A extensionRemoved ");  // the first universe's content, as removed
  EXPECT_EQ(log[1], "A extensionRemoved e");
  log.clear();
  a.reset();
  EXPECT_EQ(ZyTest::countOf(log, "A aboutToBeDestroyed"), 0u);
  EXPECT_EQ(ZyTest::countOf(log, "A extensionRemoved e"), 0u);
  EXPECT_EQ(ZyTest::countOf(log, "e destroyed"), 1u);
}

TEST_F(ZyUniverseContentTest, NullObserversAreRefused) {
  LogCapture capture(Zy::kLogDebug);
  a->registerObserver(nullptr, true);
  a->unregisterObserver(nullptr, true);
  EXPECT_TRUE(capture.contains("ZyUniverse::registerObserver: observer is null.\n"));
  EXPECT_TRUE(capture.contains("ZyUniverse::unregisterObserver: observer is null.\n"));
  EXPECT_EQ(a->getObservers().size(), 1u);
}

// Until fluid states join, the fluid calls hold nothing.
TEST_F(ZyUniverseContentTest, FluidCallsHoldNothingYet) {
  a->addFluidState(nullptr);
  EXPECT_FALSE(a->removeFluidState(nullptr));
  EXPECT_EQ(a->getFluidStateCount(), 0);
  EXPECT_EQ(a->getFluidState(0), nullptr);
  EXPECT_EQ(a->fluidInteractionStepper(), ua);
  EXPECT_FALSE(a->getFluidInteractionMultithreaded());
}

}  // namespace
