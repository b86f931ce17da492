// A universe as a whole: what construction leaves, the collision layer it holds, the order of
// its teardown, its phases as the frame runs them (hooks, stepping flag, timings), and the
// low-level insertions and removals asked for from inside a world step.
#include <Zy/ZyDynamicsExtension>
#include <Zy/ZyBridge>
#include <Zy/ZyCollisionPairRequest>
#include <Zy/ZyFrame>
#include <Zy/ZyFrameStepperOption>
#include <Zy/ZyPartitionFilter>
#include <Zy/ZyRigidBodyResponseModel>
#include <Zy/ZyUniverse>
#include <ZyPlatform/CPU.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <climits>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "QelPool.h"
#include "QelcCore.h"
#include "QelcModel.h"
#include "QelcRequest.h"
#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldContact.h"
#include "QeldWorld.h"
#include "QeldWorldStepHooks.h"
#include "support/LogCapture.h"
#include "support/UniverseRecording.h"

namespace {

using Zy::ZyFrame;
using Zy::ZyUniverse;
using ZyTest::Log;
using ZyTest::LogCapture;
using ZyTest::RecordingExtension;
using ZyTest::RecordingObserver;

const std::string kInsertWhileStepping =
    "ZyUniverse insert part: cannot be called while stepping (check intersect subscribers).\n";
const std::string kRemoveWhileStepping =
    "ZyUniverse remove part: cannot be called while stepping (check intersect subscribers).\n";

using ZyTest::OnceInsideTheWorldStep;

class ZyUniverseTest : public ::testing::Test {
 protected:
  void TearDown() override {
    ZyFrame::release();
    Zy::ZyFrameStepperOption::sZyFrameStepperOption.resetStepperMode();
  }
  // Added to the frame, which deletes it when released.
  ZyUniverse* addedUniverse() {
    auto* universe = new ZyUniverse(2000, 10000, nullptr);
    ZyFrame::instance()->addUniverse(universe);
    return universe;
  }
  // One frame step with the check subscribed in the checking stepper mode; false when the check
  // could not be subscribed.
  static bool stepWithCheck(Zy::ZyFrameStepperOption::CheckSubscriber* check) {
    auto& option = Zy::ZyFrameStepperOption::sZyFrameStepperOption;
    option.setStepperMode(Zy::ZyFrameStepperOption::kModeFullWithCheck);
    if (!option.subscribeCheck(check)) return false;
    ZyFrame::instance()->step();
    option.unsubscribeCheck(check);
    return true;
  }
  // Outlives the universes the frame deletes in TearDown, whose extensions write to it.
  Log log;
};

TEST_F(ZyUniverseTest, ConstructionLeavesACompleteUniverse) {
  ZyUniverse u(1999, 500, nullptr);
  EXPECT_EQ(u.getCollisionGeometryMaxCount(), 2000);
  EXPECT_EQ(u.getCollisionGeometryPairMaxCount(), 500);
  EXPECT_EQ(ZyUniverse::getStaticClassType(), 262);
  EXPECT_EQ(ZyUniverse::getIDVector(), (std::vector<int>{262, 261, 1}));
  EXPECT_TRUE(u.isOfClassType(261));
  EXPECT_STREQ(u.getClassName(), "ZyUniverse");
  EXPECT_EQ(u.getPriority(), 5);
  EXPECT_NE(ZyFrame::currentInstance(), nullptr);  // made by the universe
  ASSERT_NE(u.getQeldWorld(), nullptr);
  EXPECT_EQ(QeldWorldGetUniverse(u.getQeldWorld()), &u);
  EXPECT_NE(u.getQelcSpace(), nullptr);
  ASSERT_NE(u.getBridge(), nullptr);
  EXPECT_EQ(u.getBridge()->getSpace(), u.getQelcSpace());
  EXPECT_EQ(u.getBridge()->getWorld(), u.getQeldWorld());
  EXPECT_EQ(u.getBridge()->getResponseCount(), 6u);
  // The rigid-body and the two sensor slots hold the universe's models under their IDs; the
  // particle slots are empty.
  ASSERT_NE(u.getRigidBodyResponseModel(), nullptr);
  EXPECT_STREQ(u.getRigidBodyResponseModel()->getName(), "DefaultRigidBodyResponseModel");
  EXPECT_EQ(u.getRigidBodyResponseModel()->getResponseID(), ZyUniverse::kResponseRigidBody);
  EXPECT_EQ(u.getRigidBodyResponseModel()->getUniverse(), &u);
  const struct {
    int id;
    const char* name;
  } sensors[] = {{ZyUniverse::kResponseSensorTouch, "DefaultTouchSensorResponseModel"},
                 {ZyUniverse::kResponseParticle, "DefaultPsStdResponseModel"},
                 {ZyUniverse::kResponseSphParticle, "DefaultPsSphResponseModel"},
                 {ZyUniverse::kResponsePBParticle, "DefaultPsPBResponseModel"},
                 {ZyUniverse::kResponseSensorContact, "DefaultContactSensorResponseModel"}};
  for (const auto& sensor : sensors) {
    ASSERT_NE(u.getResponseModel(sensor.id), nullptr) << sensor.id;
    EXPECT_STREQ(u.getResponseModel(sensor.id)->getName(), sensor.name);
    EXPECT_EQ(u.getResponseModel(sensor.id)->getResponseID(), sensor.id);
  }
  EXPECT_EQ(u.getSolverGroupCount(), 10);
  EXPECT_EQ(u.getGravity(), ZyMath::Vector3T<double>(0.0, 0.0, -9.80665));
  EXPECT_TRUE(u.getAutoSleep());
  EXPECT_EQ(u.getPartitionCouplingMethod(), ZyUniverse::kPartitionCouplingSchurComplement);
  EXPECT_EQ(u.getMaxSimultaneousSolverCount(), ZyPlatform::CPU::getCoreCount());
  EXPECT_EQ(u.getPartitionerCrossGroupingDepth(), 0);
  EXPECT_EQ(u.getPartitionerMaxSecondarySize(), 10);
  EXPECT_TRUE(u.getDynamicsMultithreaded());
  EXPECT_EQ(u.getSolverPartitionSplitting(), ZyUniverse::kSolverPartitionSplittingOnePass);
  EXPECT_EQ(u.getPartitionCouplingMaxIterationCount(), 5u);
  EXPECT_EQ(u.getGlobalCouplingSolverGroup(), -1);
  EXPECT_FALSE(u.isStepping());
  EXPECT_EQ(u.getCollisionSafeTime(), 0.0);  // the bridge's, until its first update
  EXPECT_EQ(ZyUniverse::getDefaultContactTolerance(), 0.001);
  EXPECT_EQ(QelcModelGetDefaultContactTolerance(), 0.001);
}

// ((n + 1) / 2) * 2, and the fallback for the sizes that have no even maximum.
TEST_F(ZyUniverseTest, GeometryMaximumIsRoundedUpToEvenAndBadSizesFallBack) {
  struct Case {
    int geometries, pairs;
    int evenGeometries, keptPairs;
    const char* message;  // null: none
  };
  const Case cases[] = {
      {2000, 10000, 2000, 10000, nullptr},
      {2001, 0, 2002, 0, nullptr},
      {1, 7, 2, 7, nullptr},
      {INT_MAX - 1, 7, INT_MAX - 1, 7, nullptr},
      {2000, INT_MAX, 2000, INT_MAX, nullptr},
      {0, 7, 2000, 7, "ZyUniverse::ZyUniverse: the geometry maximum 0 is not in [1, 2147483646]; 2000 is used.\n"},
      {-4, 7, 2000, 7, "ZyUniverse::ZyUniverse: the geometry maximum -4 is not in [1, 2147483646]; 2000 is used.\n"},
      {INT_MAX, 7, 2000, 7,
       "ZyUniverse::ZyUniverse: the geometry maximum 2147483647 is not in [1, 2147483646]; 2000 is used.\n"},
      {8, -1, 8, 10000, "ZyUniverse::ZyUniverse: the pair maximum -1 is negative; 10000 is used.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.geometries);
    LogCapture log(Zy::kLogDebug);
    ZyUniverse u(c.geometries, c.pairs, nullptr);
    EXPECT_EQ(u.getCollisionGeometryMaxCount(), c.evenGeometries);
    EXPECT_EQ(u.getCollisionGeometryPairMaxCount(), c.keptPairs);
    // The space starts small and grows on demand, so every accepted maximum has one.
    EXPECT_NE(u.getQelcSpace(), nullptr);
    if (c.message) {
      EXPECT_EQ(log.count(c.message), 1u);
    }
  }
}

TEST_F(ZyUniverseTest, CouplingMethodTakesZeroToTwoOnly) {
  ZyUniverse u(2000, 10000, nullptr);
  for (auto method : {ZyUniverse::kPartitionCouplingPointForce, ZyUniverse::kPartitionCouplingSchurComplementEigen}) {
    u.setPartitionCouplingMethod(method);
    EXPECT_EQ(u.getPartitionCouplingMethod(), method);
  }
  for (int bad : {3, -1}) {
    LogCapture log(Zy::kLogDebug);
    u.setPartitionCouplingMethod(static_cast<ZyUniverse::ePartitionCouplingMethod>(bad));
    EXPECT_EQ(u.getPartitionCouplingMethod(), ZyUniverse::kPartitionCouplingSchurComplementEigen);
    EXPECT_TRUE(log.contains("ZyUniverse::setPartitionCouplingMethod: method " + std::to_string(bad) +
                             " is not 0, 1 or 2.\n"));
  }
}

// Each universe holds one reference; the layer stays up until the last one goes, and the next
// universe starts it again.
TEST_F(ZyUniverseTest, CollisionLayerIsHeldOncePerUniverse) {
  for (bool firstGoesFirst : {true, false}) {
    SCOPED_TRACE(firstGoesFirst);
    auto a = std::make_unique<ZyUniverse>(2000, 10000, nullptr);
    auto b = std::make_unique<ZyUniverse>(2000, 10000, nullptr);
    EXPECT_EQ(Zy::ZyCollisionDetection_INCREF(), 3u);
    Zy::ZyCollisionDetection_DECREF();
    (firstGoesFirst ? a : b).reset();
    EXPECT_EQ(Zy::ZyCollisionDetection_INCREF(), 2u);
    Zy::ZyCollisionDetection_DECREF();
    EXPECT_NE(gQelcFramework, nullptr);
    // The geometry types are registered at the start of the layer.
    for (int type : {kQelcGeometrySphere, kQelcGeometryBox, kQelcGeometryCapsule, kQelcGeometryHeightFieldQueryInterface,
                     kQelcGeometryConvex, kQelcGeometryTriangleMesh})
      EXPECT_TRUE(QelcGeometryTypeIdIsValid(type)) << type;
    (firstGoesFirst ? b : a).reset();
    EXPECT_EQ(gQelcFramework, nullptr);  // shut down with the last universe
    EXPECT_EQ(Zy::ZyCollisionDetection_INCREF(), 1u);
    EXPECT_NE(gQelcFramework, nullptr);
    Zy::ZyCollisionDetection_DECREF();
  }
  LogCapture log(Zy::kLogDebug);
  Zy::ZyCollisionDetection_DECREF();  // nothing to release
  EXPECT_TRUE(log.contains("ZyCollisionDetection_DECREF: the collision layer is not registered.\n"));
  EXPECT_EQ(Zy::ZyCollisionDetection_INCREF(), 1u);
  Zy::ZyCollisionDetection_DECREF();
}

// The default pair request lives with the collision layer: the first universe makes it (face
// normals first) and hands it to the layer, new model pairs take it, the last universe deletes
// it and the layer's built-in request is the default again.
TEST_F(ZyUniverseTest, DefaultCollisionPairRequestLivesWithTheCollisionLayer) {
  ASSERT_EQ(ZyUniverse::getDefaultCollisionPairRequest(), nullptr);
  const QelcRequest* builtIn = QelcGetDefaultRequestPtr();
  {
    ZyUniverse universe(2000, 10000, nullptr);
    Zy::ZyCollisionPairRequest* request = ZyUniverse::getDefaultCollisionPairRequest();
    ASSERT_NE(request, nullptr);
    EXPECT_TRUE(request->getFaceNormalsFirst());
    EXPECT_EQ(QelcGetDefaultRequestPtr(), request->getRequest());
    EXPECT_EQ(request->getContactMaxCount(), Zy::ZyCollisionPairRequest().getContactMaxCount());
    ZyUniverse second(2000, 10000, nullptr);
    EXPECT_EQ(ZyUniverse::getDefaultCollisionPairRequest(), request) << "one per process";
  }
  EXPECT_EQ(ZyUniverse::getDefaultCollisionPairRequest(), nullptr);
  EXPECT_EQ(QelcGetDefaultRequestPtr(), builtIn);
}

// The observer hears of the end and of every object's removal before any object is deleted.
TEST_F(ZyUniverseTest, TeardownTellsTheObserversBeforeDeletingTheContent) {
  RecordingObserver observer("o", &log);
  {
    ZyUniverse u(2000, 10000, nullptr);
    u.addExtension(new RecordingExtension("A", &log));
    u.addExtension(new RecordingExtension("B", &log));
    u.registerObserver(&observer, false);
    log.clear();
  }
  // The fluid updater, made first and nameless, leads the extensions.
  Log expected = {"o aboutToBeDestroyed", "o extensionRemoved ", "o extensionRemoved A", "o extensionRemoved B",
                  "o responseModelRemoved model", "o responseModelRemoved model", "o responseModelRemoved model",
                  "o responseModelRemoved model", "o responseModelRemoved model"};
  expected.push_back("o responseModelRemoved model");
  expected.push_back("A destroyed");
  expected.push_back("B destroyed");
  EXPECT_EQ(log, expected);
  EXPECT_EQ(observer.getUniverse(), nullptr);
}

// While the universe tells of its end and deletes its content, the frame's links still know it.
TEST_F(ZyUniverseTest, FrameLinksKnowTheUniverseThroughItsTeardown) {
  struct Observer : Zy::ZyUniverseObserver {
    void onUniverseAboutToBeDestroyed() override { seen = Zy::ZyFrameStepperOfUniverse(universe); }
    ZyUniverse* universe = nullptr;
    Zy::ZyStepperBase* seen = nullptr;
  };
  struct Extension : Zy::ZyDynamicsExtension {
    ~Extension() override { *seen = Zy::ZyFrameStepperOfUniverse(universe); }
    ZyUniverse* universe = nullptr;
    Zy::ZyStepperBase** seen = nullptr;
  };
  Observer observer;
  Zy::ZyStepperBase* seenByExtension = nullptr;
  auto u = std::make_unique<ZyUniverse>(2000, 10000, nullptr);
  ZyUniverse* address = u.get();
  observer.universe = address;
  auto* extension = new Extension;
  extension->universe = address;
  extension->seen = &seenByExtension;
  u->addExtension(extension);
  u->registerObserver(&observer, false);
  u.reset();
  EXPECT_EQ(observer.seen, address);
  EXPECT_EQ(seenByExtension, address);
  EXPECT_EQ(Zy::ZyFrameStepperOfUniverse(address), nullptr);
}

// Pre-step and post-step see a clear flag, pre-collision too (it runs before the space update),
// the extensions' step a set one. insertQeldBody tells: it logs while the flag is set.
TEST_F(ZyUniverseTest, ExtensionHooksRunOncePerStepWithTheSteppingFlag) {
  ZyUniverse* u = addedUniverse();
  auto* e = new RecordingExtension("E", &log);
  u->addExtension(e);
  std::vector<std::string> seen;
  LogCapture capture(Zy::kLogDebug);
  auto probe = [&](const char* hook) {
    return [&, hook] {
      capture.clear();
      u->insertQeldBody(nullptr);
      seen.push_back(std::string(hook) + (capture.contains(kInsertWhileStepping) ? " set" : " clear"));
      EXPECT_EQ(u->isStepping(), capture.contains(kInsertWhileStepping));
    };
  };
  e->onPreStep = probe("preStep");
  e->onPreCollision = probe("preCollision");
  e->onStep = probe("step");
  e->onPostStep = probe("postStep");
  for (int i = 0; i < 2; ++i) ZyFrame::instance()->step();
  const std::vector<std::string> once = {"preStep clear", "preCollision clear", "step set", "postStep clear"};
  std::vector<std::string> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(seen, twice);
  EXPECT_EQ(log, (Log{"E preStep", "E preCollision", "E step", "E postStep", "E preStep", "E preCollision",
                      "E step", "E postStep"}));
  EXPECT_FALSE(u->isStepping());
}

// The pre-step walk goes over a copy: a newcomer waits for the next pre-update but gets this
// step's later hooks; one destroyed meanwhile is not called at all.
TEST_F(ZyUniverseTest, ExtensionsAddedOrDestroyedDuringPreStep) {
  ZyUniverse* u = addedUniverse();
  auto* first = new RecordingExtension("first", &log);
  auto* victim = new RecordingExtension("victim", &log);
  u->addExtension(first);
  u->addExtension(victim);
  RecordingExtension* late = nullptr;
  first->onPreStep = [&] {
    if (late) return;
    late = new RecordingExtension("late", &log);
    u->addExtension(late);
    u->destroyExtension(victim);
  };
  ZyFrame::instance()->step();
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(late->preSteps, 0);
  EXPECT_EQ(late->preCollisions, 1);
  EXPECT_EQ(late->steps, 1);
  EXPECT_EQ(late->postSteps, 1);
  EXPECT_EQ(ZyTest::countOf(log, "victim preStep"), 0u);
  EXPECT_EQ(ZyTest::countOf(log, "victim destroyed"), 1u);
  EXPECT_EQ(u->getExtensions(),
            (std::vector<Zy::ZyDynamicsExtension*>{u->fluidInteractionStepper(), first, late}));
}

// Pre-update clears all 32 timings; only its own three pieces are measured again.
TEST_F(ZyUniverseTest, PreUpdateClearsEveryTimingButItsOwn) {
  ZyUniverse* u = addedUniverse();
  ZyFrame::instance()->step();
  using T = ZyUniverse::UniverseTimings;
  constexpr size_t kCount = sizeof(T) / sizeof(double);
  auto read = [&] {
    std::vector<double> values(kCount);
    std::memcpy(values.data(), &u->getUniverseTimings(), sizeof(T));
    return values;
  };
  EXPECT_GT(u->getUniverseTimings().dynamicsSolve, 0.0);  // so that clearing has something to clear
  u->preUpdate();
  const std::vector<double> values = read();
  const size_t own[] = {offsetof(T, partsPreStep) / sizeof(double), offsetof(T, assembliesPreStep) / sizeof(double),
                        offsetof(T, extensionsPreStep) / sizeof(double)};
  for (size_t i = 0; i < kCount; ++i) {
    if (i == own[0] || i == own[1] || i == own[2]) continue;
    EXPECT_EQ(values[i], 0.0) << "timing " << i;
  }
}

// A world step that finds no awake body returns at once, leaving the times of the step before:
// the universe reads zeros then, not those.
TEST_F(ZyUniverseTest, WorldTimingsOfAStepWithoutAwakeBodiesAreZero) {
  ZyUniverse* u = addedUniverse();
  QeldWorld* world = u->getQeldWorld();
  QeldBody* body = QeldBodyCreate(world);
  QeldBodyEnable(body, true);
  ZyFrame::instance()->step();
  double measured = 0.0;
  for (double t : world->stepTimings) measured += t;
  ASSERT_GT(measured, 0.0);
  u->removeQeldBody(body);
  ZyFrame::instance()->step();
  const ZyUniverse::UniverseTimings& t = u->getUniverseTimings();
  const double read[] = {t.worldParameterUpdate, t.worldPartitioning, t.worldPartitionOrdering,
                         t.worldPacking,         t.worldSolving,      t.worldUnpacking};
  for (double v : read) EXPECT_EQ(v, 0.0);
  for (double v : world->stepTimings) EXPECT_EQ(v, 0.0);
}

// An empty universe in the frame steps without a word at warn level or above.
TEST_F(ZyUniverseTest, EmptyUniverseStepsAHundredFramesQuietly) {
  ZyFrame* frame = ZyFrame::instance();
  LogCapture log(Zy::kLogTrace);
  frame->addUniverse(new ZyUniverse(1999, 500, nullptr));
  for (int i = 0; i < 100; ++i) frame->step();
  EXPECT_EQ(frame->getFrameNumber(), 100u);
  for (const ZyTest::LogEntry& e : log.entries()) EXPECT_GT(e.level, Zy::kLogWarn) << e.text;
}

// Asked for a universe while it has none, the frame makes one of the default sizes, once.
TEST_F(ZyUniverseTest, FrameMakesTheDefaultUniverseOnce) {
  ZyFrame* frame = ZyFrame::instance();
  ZyUniverse* u = frame->getUniverse();
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(frame->getUniverse(), u);
  EXPECT_EQ(frame->getUniverseCount(), 1u);
  EXPECT_EQ(u->getCollisionGeometryMaxCount(), ZyUniverse::kCollisionGeometryDefaultMaxCount);
  EXPECT_EQ(u->getCollisionGeometryPairMaxCount(), ZyUniverse::kCollisionGeometryDefaultPairMaxCount);
}

// The frame's links answer for live universes only; the frame may be handed any address.
TEST_F(ZyUniverseTest, FrameLinksKnowOnlyLiveUniverses) {
  auto u = std::make_unique<ZyUniverse>(2000, 10000, nullptr);
  ZyUniverse* address = u.get();
  EXPECT_EQ(Zy::ZyFrameUniverseOfStepper(u.get()), u.get());
  EXPECT_EQ(Zy::ZyFrameStepperOfUniverse(u.get()), u.get());
  u.reset();
  EXPECT_EQ(Zy::ZyFrameUniverseOfStepper(address), nullptr);
  EXPECT_EQ(Zy::ZyFrameStepperOfUniverse(address), nullptr);
  EXPECT_EQ(Zy::ZyFrameUniverseCollisionSafeTime(address), DBL_MAX);
  int storage = 0;
  EXPECT_FALSE(ZyFrame::instance()->removeUniverse(reinterpret_cast<ZyUniverse*>(&storage)));
}

// The world step asks its universe for the global coupling group through this link; an address
// that is not a live universe (a stale or foreign one) answers -1, as no universe does.
TEST_F(ZyUniverseTest, GlobalCouplingLinkAnswersForLiveUniversesOnly) {
  auto u = std::make_unique<ZyUniverse>(2000, 10000, nullptr);
  u->setGlobalCouplingSolverGroup(3);
  EXPECT_EQ(QeldWorldUniverseGlobalCouplingSolverGroup(u.get()), 3);
  EXPECT_EQ(QeldWorldGlobalCouplingSolverGroup(u.get()), 3);
  alignas(ZyUniverse) unsigned char storage[sizeof(ZyUniverse)] = {};
  EXPECT_EQ(QeldWorldUniverseGlobalCouplingSolverGroup(reinterpret_cast<ZyUniverse*>(storage)), -1);
  const ZyUniverse* address = u.get();
  u.reset();
  EXPECT_EQ(QeldWorldUniverseGlobalCouplingSolverGroup(address), -1);
  EXPECT_EQ(QeldWorldUniverseGlobalCouplingSolverGroup(nullptr), -1);
}

// The stepper option's link that disables a contact refuses a null one and goes on.
TEST_F(ZyUniverseTest, DisablingANullDynamicsContactIsRefused) {
  LogCapture log(Zy::kLogDebug);
  Zy::ZyFrameStepperOptionDisableDynamicsContact(nullptr);
  EXPECT_TRUE(log.contains("ZyFrameStepperOptionDisableDynamicsContact: Contact is null.\n", Zy::kLogDebug));
}

// Universes made and ended on several threads at once: each is known to the frame's links while
// it lives, and the collision layer's count ends where it began.
TEST_F(ZyUniverseTest, UniversesComeAndGoOnSeveralThreadsAtOnce) {
  ZyFrame::instance();                      // made before the threads ask for it
  ZyUniverse holder(2000, 10000, nullptr);  // keeps the layer up: the threads only count
  constexpr int kThreads = 4;
  constexpr int kRounds = 10;
  constexpr int kCounts = 5000;
  std::atomic<int> unknown{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int r = 0; r < kRounds; ++r) {
        ZyUniverse u(64, 64, nullptr);
        if (Zy::ZyFrameStepperOfUniverse(&u) != &u || Zy::ZyFrameUniverseOfStepper(&u) != &u) ++unknown;
        for (int i = 0; i < kCounts; ++i) {
          Zy::ZyCollisionDetection_INCREF();
          Zy::ZyCollisionDetection_DECREF();
        }
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(unknown.load(), 0);
  EXPECT_EQ(Zy::ZyCollisionDetection_INCREF(), 2u);  // the holder's and this one
  Zy::ZyCollisionDetection_DECREF();
  EXPECT_EQ(Zy::ZyFrameStepperOfUniverse(&holder), &holder);
}

// A body removed from the universe leaves the world with its contacts disabled.
TEST_F(ZyUniverseTest, RemovingABodyDisablesItsContacts) {
  ZyUniverse u(2000, 10000, nullptr);
  QeldWorld* world = u.getQeldWorld();
  QeldBody* body = QeldBodyCreate(world);
  QeldBodyEnable(body, true);
  QeldContact* contacts[2];
  for (QeldContact*& c : contacts) {
    c = QeldContactCreate(world);
    QeldContactSetBodies(c, body, nullptr);
    QeldConstraintEnable(c);
  }
  u.removeQeldBody(body);
  EXPECT_EQ(body->world, nullptr);
  EXPECT_EQ(QeldWorldGetTotalBodies(world), 0);
  for (QeldContact* c : contacts) EXPECT_FALSE(QeldConstraintIsEnabled(c));
  u.insertQeldBody(body);
  EXPECT_EQ(body->world, world);
  u.removeQeldBody(nullptr);  // ignored
  LogCapture log(Zy::kLogDebug);
  ZyUniverse other(2000, 10000, nullptr);
  other.removeQeldBody(body);
  EXPECT_TRUE(log.contains("ZyUniverse::removeQeldBody: the body is not in this universe's world.\n"));
  EXPECT_EQ(body->world, world);
}

// A stability check runs inside the world step: what it asks of the world waits for the step to
// end, so the step never walks a list that changed under it. The text is logged all the same.
TEST_F(ZyUniverseTest, BodiesChangedInsideTheWorldStepFollowIt) {
  struct Changing : Zy::ZyFrameStepperOption::CheckSubscriber {
    bool subPreUpdateForceCheck(Zy::ZyPartitionFilter* filter) override {
      if (done) return true;
      done = true;
      filter->getUniverse()->removeQeldBody(leaving);
      filter->getUniverse()->insertQeldBody(coming);
      leavingWorldThen = leaving->world;
      comingWorldThen = coming->world;
      return true;
    }
    QeldBody* leaving = nullptr;
    QeldBody* coming = nullptr;
    QeldWorld* leavingWorldThen = nullptr;
    QeldWorld* comingWorldThen = nullptr;
    bool done = false;
  };
  ZyUniverse* u = addedUniverse();
  QeldWorld* world = u->getQeldWorld();
  auto check = std::make_unique<Changing>();
  check->leaving = QeldBodyCreate(world);
  QeldBodyEnable(check->leaving, true);
  check->coming = QeldBodyCreateInPool(&world->bodyPool);
  LogCapture log(Zy::kLogDebug);
  ASSERT_TRUE(stepWithCheck(check.get()));
  ASSERT_TRUE(check->done);
  EXPECT_EQ(check->leavingWorldThen, world);  // still there while the step runs
  EXPECT_EQ(check->comingWorldThen, nullptr);
  EXPECT_EQ(check->leaving->world, nullptr);
  EXPECT_EQ(check->coming->world, world);
  EXPECT_EQ(QeldWorldGetTotalBodies(world), 1);
  EXPECT_EQ(log.count(kRemoveWhileStepping), 1u);
  EXPECT_EQ(log.count(kInsertWhileStepping), 1u);
}

// A body handed to destroyQeldBody inside the world step stays whole until the integration of
// the step's partitions is over, then leaves the world and goes back to its pool; so does one
// whose removal was asked for first. A body created meanwhile takes another record and stays.
TEST_F(ZyUniverseTest, BodiesDestroyedInsideTheWorldStepAreHandedOver) {
  // The frame's check after the solve, which comes before the integration.
  struct AfterTheSolve : OnceInsideTheWorldStep {
    bool postUpdateForceCheck() override {
      if (watched) watchedWorldThen = watched->world;
      return true;
    }
    QeldBody* watched = nullptr;
    QeldWorld* watchedWorldThen = nullptr;
  };
  ZyUniverse* u = addedUniverse();
  QeldWorld* world = u->getQeldWorld();
  QeldBody* handed = QeldBodyCreate(world);
  QeldBody* removedFirst = QeldBodyCreate(world);
  for (QeldBody* b : {handed, removedFirst}) QeldBodyEnable(b, true);
  QeldBody* created = nullptr;
  QeldWorld* handedWorldThen = nullptr;
  auto check = std::make_unique<AfterTheSolve>();
  check->watched = handed;
  check->action = [&](ZyUniverse* stepping) {
    stepping->destroyQeldBody(handed);
    stepping->removeQeldBody(removedFirst);
    stepping->destroyQeldBody(removedFirst);
    handedWorldThen = handed->world;
    created = QeldBodyCreate(world);
  };
  LogCapture log(Zy::kLogDebug);
  ASSERT_TRUE(stepWithCheck(check.get()));
  ASSERT_TRUE(check->done);
  EXPECT_EQ(handedWorldThen, world);
  EXPECT_EQ(check->watchedWorldThen, world);
  ASSERT_NE(created, nullptr);
  EXPECT_NE(created, handed);
  EXPECT_NE(created, removedFirst);
  EXPECT_EQ(created->world, world);
  EXPECT_EQ(QeldWorldGetTotalBodies(world), 1);
  EXPECT_EQ(QelPoolGetUsed(&world->bodyPool), 1);
  EXPECT_EQ(log.count(kRemoveWhileStepping), 3u);
  EXPECT_EQ(log.size(), 3u);
}

// Outside a step the body goes at once; one of another world is refused and stays.
TEST_F(ZyUniverseTest, DestroyingABodyOutsideAStepActsAtOnce) {
  ZyUniverse u(2000, 10000, nullptr);
  ZyUniverse other(2000, 10000, nullptr);
  QeldBody* body = QeldBodyCreate(u.getQeldWorld());
  QeldBody* stranger = QeldBodyCreate(other.getQeldWorld());
  LogCapture log(Zy::kLogDebug);
  u.destroyQeldBody(stranger);
  EXPECT_TRUE(log.contains("ZyUniverse::destroyQeldBody: the body is not in this universe's world.\n"));
  EXPECT_EQ(stranger->world, other.getQeldWorld());
  u.destroyQeldBody(nullptr);  // ignored
  u.destroyQeldBody(body);
  EXPECT_EQ(QeldWorldGetTotalBodies(u.getQeldWorld()), 0);
  EXPECT_EQ(QelPoolGetUsed(&u.getQeldWorld()->bodyPool), 0);
  EXPECT_EQ(log.size(), 1u);
}

// A body destroyed by its caller after its removal was queued has left the world: the queued
// removal is dropped, not run on the freed record.
TEST_F(ZyUniverseTest, QueuedRemovalOfABodyDestroyedMeanwhileIsDropped) {
  ZyUniverse* u = addedUniverse();
  QeldWorld* world = u->getQeldWorld();
  QeldBody* awake = QeldBodyCreate(world);  // keeps the world step running
  QeldBodyEnable(awake, true);
  QeldBody* asleep = QeldBodyCreate(world);  // in no partition of the step
  auto check = std::make_unique<OnceInsideTheWorldStep>();
  check->action = [&](ZyUniverse* stepping) {
    stepping->removeQeldBody(asleep);
    QeldBodyDestroy(asleep);
  };
  LogCapture log(Zy::kLogDebug);
  ASSERT_TRUE(stepWithCheck(check.get()));
  ASSERT_TRUE(check->done);
  EXPECT_EQ(log.count("ZyUniverse::removeQeldBody: the body left the world before its queued removal; dropped.\n"),
            1u);
  EXPECT_EQ(awake->world, world);
  EXPECT_EQ(QeldWorldGetTotalBodies(world), 1);
}

}  // namespace
