// The bridge's update in a real universe: the events of one pair as it starts, goes on and
// stops touching or leaves, filter boxes, pairs with a disabled model, the pair filter, frozen
// pairs, the single-geometry test and the safe time over several batches.
#include <Zy/ZyBox>
#include <Zy/ZyBridge>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyFrame>
#include <Zy/ZyIntersectResult>
#include <Zy/ZyPart>
#include <Zy/ZyPlane>
#include <Zy/ZyCollisionGeometryPair>
#include <Zy/ZyResponseGoodbye>
#include <Zy/ZyResponseHello>
#include <Zy/ZyResponsePair>
#include <Zy/ZySmartPtr>
#include <Zy/ZySphere>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "QelPool.h"
#include "QelcModel.h"
#include "QelcSpace.h"
#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldWorld.h"
#include "support/BridgeScene.h"
#include "support/CountingGoodbye.h"

namespace {

using Zy::ZyBridge;
using Zy::ZyCollisionGeometry;
using Zy::ZyFrame;
using Zy::ZyPart;
using Zy::ZySmartPtr;
using Zy::ZyTransform;
using Zy::ZyUniverse;
using Event = ZyUniverse::eIntersectEventType;

constexpr double kH = 1.0 / 60.0;

// Every event with the contact count of its result.
struct Recorder : ZyUniverse::IntersectSubscriber {
  std::vector<int> events;
  std::vector<int> contactCounts;
  void notifyDisjoint(Event type, Zy::ZyIntersectResult* result) override { record(type, result); }
  void notifyIntersect(Event type, Zy::ZyIntersectResult* result, Zy::ZyDynamicsResponseInput*) override {
    record(type, result);
  }
  void record(Event type, const Zy::ZyIntersectResult* result) {
    events.push_back(type);
    contactCounts.push_back(result->getContactCount());
  }
};

using ZyTest::CountingGoodbye;

using ZyTest::at;

class ZyBridgeUpdateTest : public ZyTest::BridgeScene {
 protected:
  ZyPart* addGround() { return add(new Zy::ZyPlane, ZyTransform(), 0.0); }
  // A unit box sunk 1 cm into the ground.
  ZyPart* addRestingBox(double x = 0.0) { return add(new Zy::ZyBox(1.0, 1.0, 1.0), at(x, 0.0, 0.49), 1.0); }
  void subscribe(ZyUniverse::IntersectSubscriber& subscriber, std::initializer_list<Event> types, int id1 = 0,
                 int id2 = 0) {
    for (Event type : types) universe->addIntersectSubscriber(id1, id2, type, &subscriber, 0);
  }
  // A box resting on the ground, its pair with the ground heard for events 0, 2 and 3.
  ZyPart* restOnGround(Recorder& recorder) {
    addGround();
    ZyPart* box = addRestingBox();
    subscribe(recorder, {ZyUniverse::kStillIntersecting, ZyUniverse::kFirstIntersection, ZyUniverse::kDisjoint});
    return box;
  }
  // Wraps the goodbye of the rigid-body pair (0, 0).
  CountingGoodbye* countGoodbyes() {
    Zy::ZyResponsePair& pair = bridge->getResponse(0, 0);
    auto* counting = new CountingGoodbye(pair.goodbye.get());
    pair.goodbye = counting;
    return counting;
  }
  int enabledContacts() const {
    int n = 0;
    for (QeldBaseConstraint* c = universe->getQeldWorld()->firstEnabledConstraint; c; c = c->next) ++n;
    return n;
  }
};

TEST_F(ZyBridgeUpdateTest, APairReportsFirstTouchOnceThenStillTouchingThenDisjointOnce) {
  Recorder recorder;
  ZyPart* box = restOnGround(recorder);
  step(3);
  EXPECT_EQ(recorder.events, (std::vector<int>{2, 0, 0}));
  for (int count : recorder.contactCounts) EXPECT_EQ(count, 4);
  box->setTransform(at(0.0, 0.0, 0.6));  // 10 cm above: apart, boxes still near
  step(2);
  EXPECT_EQ(recorder.events, (std::vector<int>{2, 0, 0, 3}));
  EXPECT_EQ(recorder.contactCounts.back(), 0);
  EXPECT_EQ(enabledContacts(), 0);
}

// A subscriber that throws out of the first update: the bridge is not left updating, its space is
// open to changes again, its contact buffer is back in the pool and the subscriber list's walk is
// over, so the next update runs and is heard (and the list goes with the universe). That update
// finds the buffers too small for the box's four contacts and doubles them, which it can only do
// with every buffer back.
TEST_F(ZyBridgeUpdateTest, AnUpdateThatAThrowingSubscriberLeftEndsAndTheNextOneRuns) {
  struct Thrower : Recorder {
    bool armed = true;
    void notifyIntersect(Event type, Zy::ZyIntersectResult* result, Zy::ZyDynamicsResponseInput* input) override {
      Recorder::notifyIntersect(type, result, input);
      if (armed) {
        armed = false;
        throw 7;
      }
    }
  } thrower;
  addGround();
  ZyPart* box = addRestingBox();
  subscribe(thrower, {ZyUniverse::kStillIntersecting, ZyUniverse::kFirstIntersection});
  QelcSpaceUpdateAll(universe->getQelcSpace());
  EXPECT_THROW(bridge->updateContacts(kH), int);
  EXPECT_FALSE(bridge->isUpdating());
  EXPECT_EQ(thrower.events, (std::vector<int>{2}));
  EXPECT_EQ(QelPoolGetUsed(bridge->_getContactPool(0)), 0);
  universe->setContactBufferSize(4, 2);
  // The space takes changes again: a part leaves, and the next update hears nothing of it.
  bridge->updateContacts(kH);
  EXPECT_EQ(thrower.events, (std::vector<int>{2, 0}));
  EXPECT_EQ(thrower.contactCounts.back(), 4);
  EXPECT_EQ(bridge->getContactBufferSize(), 8u);
  EXPECT_EQ(QelPoolGetUsed(bridge->_getContactPool(0)), 0);
  EXPECT_EQ(universe->removePart(box), box);
  delete box;
  bridge->updateContacts(kH);
  EXPECT_EQ(thrower.events, (std::vector<int>{2, 0}));
}

// A pair that vanishes from the space while touching ends through the goodbye section: one
// goodbye, one disjoint event, and its low-level contacts are gone.
TEST_F(ZyBridgeUpdateTest, APartLeavingTheUniverseEndsItsTouchingPairOnce) {
  Recorder recorder;
  ZyPart* box = restOnGround(recorder);
  CountingGoodbye* goodbyes = countGoodbyes();
  step(2);
  ASSERT_GT(enabledContacts(), 0);
  universe->removePart(box);
  EXPECT_EQ(recorder.events, (std::vector<int>{2, 0, 3}));
  EXPECT_EQ(goodbyes->calls, 1);
  EXPECT_EQ(enabledContacts(), 0);
  step(2);
  EXPECT_EQ(recorder.events.size(), 3u);
  EXPECT_EQ(goodbyes->calls, 1);
  delete box;
}

// Contacts strictly inside a filter box of either geometry are dropped; one on the box's face
// stays. A pair left without contacts is not touching.
TEST_F(ZyBridgeUpdateTest, FilterBoxesDropTheContactsStrictlyInside) {
  struct Case {
    const char* name;
    double width;    // along x
    double centreX;  // relative to the box geometry
    int contacts;
  };
  const Case cases[] = {
      {"face on the corners", 1.0, 1.0, 4},
      {"half the corners", 1.0, 0.5, 2},
      {"every corner", 2.0, 0.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Recorder recorder;
    geometryOf(restOnGround(recorder))->addFilterBox(Zy::ZyOBB(c.width, 2.0, 0.2, at(c.centreX, 0.0, -0.5)));
    step();
    if (c.contacts == 0) {
      EXPECT_TRUE(recorder.events.empty());
      EXPECT_EQ(enabledContacts(), 0);
    } else {
      EXPECT_EQ(recorder.events, std::vector<int>{2});
      EXPECT_EQ(recorder.contactCounts, std::vector<int>{c.contacts});
    }
  }
}

TEST_F(ZyBridgeUpdateTest, AFilterBoxCoveringEveryContactEndsATouchingPair) {
  Recorder recorder;
  restOnGround(recorder);
  step();
  // On the ground's side this time: the ground's box covers the box's footprint.
  geometryOf(universe->getParts().front())->addFilterBox(Zy::ZyOBB(2.0, 2.0, 0.2, at(0.0, 0.0, 0.0)));
  step(2);
  EXPECT_EQ(recorder.events, (std::vector<int>{2, 3}));
}

// A model disabled while its pair touches: the goodbye functor runs and the subscribers hear
// the end of the pair, once; enabled again, the pair starts anew.
TEST_F(ZyBridgeUpdateTest, ATouchingPairWithADisabledModelGetsItsGoodbyeAndADisjointEvent) {
  Recorder recorder;
  ZyPart* box = restOnGround(recorder);
  CountingGoodbye* goodbyes = countGoodbyes();
  step(2);
  geometryOf(box)->setTemporaryDisabledStatus(ZyCollisionGeometry::kTemporaryDisabledNoContacts);
  step(3);
  EXPECT_EQ(recorder.events, (std::vector<int>{2, 0, 3}));
  EXPECT_EQ(goodbyes->calls, 1);
  EXPECT_EQ(enabledContacts(), 0);
  geometryOf(box)->setTemporaryDisabledStatus(ZyCollisionGeometry::kTemporaryDisabledNone);
  step();
  EXPECT_EQ(recorder.events, (std::vector<int>{2, 0, 3, 2}));
}

// The pair filter on real models: sensors by the two subscription flags, one body never with
// itself, two sleeping bodies by the animated-collision bits unless one may merge by itself.
TEST_F(ZyBridgeUpdateTest, ThePairFilterDecidesBySensorsBodiesAndSleep) {
  ZyPart* ground = addGround();
  ZyPart* a = addRestingBox(0.0);
  ZyPart* b = addRestingBox(3.0);
  ZyPart* sensor = addRestingBox(6.0);
  ZyPart* otherSensor = addRestingBox(9.0);
  ZyPart* animated = addRestingBox(12.0);
  animated->setControl(ZyPart::kControlAnimated);
  for (ZyPart* s : {sensor, otherSensor}) ASSERT_TRUE(geometryOf(s)->replaceAllResponseIDs(ZyUniverse::kResponseSensorTouch));
  auto* second = new ZyCollisionGeometry(new Zy::ZyBox(0.5, 0.5, 0.5));
  ASSERT_TRUE(a->addCollisionGeometry(second));
  step();
  auto model = [](ZyPart* p) { return geometryOf(p)->getQelcModel(); };
  auto accept = [](QelcModel* x, QelcModel* y, bool sensorPairs, bool sensorOther, int flags) {
    return ZyBridge::AcceptPair(x, y, sensorPairs, sensorOther, flags);
  };
  EXPECT_TRUE(ZyBridge::IsSensorOnlyModel(model(sensor)));
  EXPECT_FALSE(ZyBridge::IsSensorOnlyModel(model(a)));
  EXPECT_TRUE(accept(model(a), model(b), false, false, 0));
  for (bool flag : {false, true}) {
    EXPECT_EQ(accept(model(a), model(sensor), !flag, flag, 3), flag);
    EXPECT_EQ(accept(model(sensor), model(otherSensor), flag, !flag, 3), flag);
  }
  EXPECT_FALSE(accept(model(a), second->getQelcModel(), true, true, 3));  // one body
  EXPECT_EQ(ZyBridge::GetRootBody(second->getQelcModel()), a->getQeldBody());

  for (ZyPart* p : {a, b}) p->wakeDynamics(false);
  ASSERT_FALSE(a->isDynamicsAwake());
  const struct {
    ZyPart* other;
    int flags;
    bool accepted;
  } sleeping[] = {{b, 1, true}, {b, 2, false}, {ground, 1, true}, {ground, 2, false},
                  {animated, 2, true}, {animated, 1, false}};
  for (const auto& c : sleeping) {
    SCOPED_TRACE(c.flags);
    ASSERT_EQ(QeldBodyIsEnabled(ZyBridge::GetRootBody(model(c.other))), 0);
    EXPECT_EQ(accept(model(a), model(c.other), false, false, c.flags), c.accepted);
  }
  // A dynamic part that may merge by itself keeps its pairs asleep; an animated one does not.
  animated->enableAutoMerge(true);
  EXPECT_FALSE(accept(model(animated), model(b), false, false, 0));
  a->enableAutoMerge(true);
  for (ZyPart* other : {b, ground, animated}) EXPECT_TRUE(accept(model(other), model(a), false, false, 0));
}

// Two geometries of one part whose space pair is switched on anyway: the pair is live, but the
// filter refuses it, so nothing is reported and no contact made.
TEST_F(ZyBridgeUpdateTest, GeometriesOfOneBodyNeverCollide) {
  ZyPart* part = add(new Zy::ZyBox(1.0, 1.0, 1.0), at(0.0, 0.0, 5.0), 1.0);
  auto* second = new ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0));
  ASSERT_TRUE(part->addCollisionGeometry(second));
  QelcSpaceEnablePair(geometryOf(part)->getQelcModel(), second->getQelcModel());
  Recorder recorder;
  subscribe(recorder, {ZyUniverse::kStillIntersecting, ZyUniverse::kFirstIntersection, ZyUniverse::kDisjoint});
  step(2);
  EXPECT_NE(QelcSpaceGetModelPair(geometryOf(part)->getQelcModel(), second->getQelcModel()), nullptr);
  EXPECT_TRUE(recorder.events.empty());
  EXPECT_EQ(enabledContacts(), 0);
}

// Once the box is frozen, its pair with the ground is one of two frozen models: only a
// subscriber of type 1 makes the update fetch it, and it hears it every step with an empty
// result.
TEST_F(ZyBridgeUpdateTest, AFrozenTouchingPairIsReportedEveryStepToTypeOneSubscribers) {
  addGround();
  ZyPart* box = addRestingBox();
  Recorder live, frozen;
  subscribe(live, {ZyUniverse::kStillIntersecting, ZyUniverse::kFirstIntersection, ZyUniverse::kDisjoint});
  step(2);
  box->freeze(true);
  ASSERT_TRUE(QelcSpaceModelIsFrozen(geometryOf(box)->getQelcModel()));
  step(2);
  EXPECT_EQ(live.events, (std::vector<int>{2, 0}));
  subscribe(frozen, {ZyUniverse::kFrozenStillTouching});
  EXPECT_TRUE(bridge->hasFrozenPairSubscribers());
  step(3);
  EXPECT_EQ(frozen.events, (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(frozen.contactCounts, (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(live.events, (std::vector<int>{2, 0}));
  ASSERT_TRUE(universe->removeIntersectSubscriber(0, 0, ZyUniverse::kFrozenStillTouching, &frozen));
  EXPECT_FALSE(bridge->hasFrozenPairSubscribers());
  step();
  EXPECT_EQ(frozen.events.size(), 3u);
}

// The single-geometry test over the pairs of the last update.
struct Probe : ZyBridge::DetectSubscriber {
  int filter = 0;
  bool goOn = true;
  std::vector<ZyCollisionGeometry*> touched;
  int contacts = -1;
  int collisionFilter(ZyCollisionGeometry*) override { return filter; }
  bool onIntersection(ZyCollisionGeometry* other) override {
    touched.push_back(other);
    contacts = result ? result->getContactCount() : -1;
    return goOn;
  }
};

TEST_F(ZyBridgeUpdateTest, DetectCollisionsReportsTheTouchingPairsOfOneGeometry) {
  ZyPart* ground = addGround();
  ZyPart* box = addRestingBox();
  step();
  const struct {
    const char* name;
    int filter;
    bool goOn;
    int status;
    size_t touched;
  } cases[] = {{"ran to the end", 0, true, 2, 1}, {"ended by the subscriber", 0, false, 1, 1},
               {"tested regardless", 1, true, 2, 1}, {"skipped", 2, true, 0, 0}, {"ended by the filter", 3, true, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Probe probe;
    probe.filter = c.filter;
    probe.goOn = c.goOn;
    EXPECT_EQ(bridge->detectCollisions(geometryOf(box), kH, &probe), c.status);
    ASSERT_EQ(probe.touched.size(), c.touched);
    if (c.touched) {
      EXPECT_EQ(probe.touched.front(), geometryOf(ground));
      EXPECT_EQ(probe.contacts, 4);
    }
  }
  EXPECT_EQ(bridge->detectCollisions(geometryOf(box), kH, nullptr), 1);
  geometryOf(box)->setTemporaryDisabledStatus(ZyCollisionGeometry::kTemporaryDisabledNoContacts);
  Probe probe;
  EXPECT_EQ(bridge->detectCollisions(geometryOf(box), kH, &probe), 0);
  EXPECT_TRUE(probe.touched.empty());
}

// Fast spheres falling onto the ground within the step lower the safe time to their path hit
// times. With a batch of two pairs each sphere's pair comes in a batch of its own: the safe
// time of the update is the smallest over both batches, whichever comes first.
TEST_F(ZyBridgeUpdateTest, TheSafeTimeIsTheSmallestHitTimeOverAllBatches) {
  // One universe with the given pair batch and spheres falling at 60 m/s from the heights
  // above contact; the bridge's safe time after one update.
  auto safeTime = [](unsigned int pairs, std::vector<double> heights, unsigned int* batch) {
    ZyUniverse u(2000, int(pairs), nullptr);
    auto* ground = new ZyPart();
    u.addPart(ground);
    ground->setControl(ZyPart::kControlStatic);
    ground->addCollisionGeometry(new ZyCollisionGeometry(new Zy::ZyPlane));
    for (size_t i = 0; i < heights.size(); ++i) {
      auto* sphere = new ZyPart(1.0);
      sphere->setTransform(at(10.0 * double(i), 0.0, 0.5 + heights[i]));
      u.addPart(sphere);
      auto* g = new ZyCollisionGeometry(new Zy::ZySphere(0.5));
      g->enableFastMoving(true);
      sphere->addCollisionGeometry(g);
      sphere->setLinearVelocity({0.0, 0.0, -60.0});
    }
    QelcSpacePathUpdateAll(u.getQelcSpace(), kH);
    u.getBridge()->updateContacts(kH);
    if (batch) *batch = u.getBridge()->getCollisionPairsMaxCount();
    return u.getBridge()->getCollisionSafeTime();
  };
  const double early = safeTime(10000, {0.3}, nullptr);
  const double late = safeTime(10000, {0.6}, nullptr);
  ASSERT_GT(early, 0.0);
  ASSERT_LT(early, late);
  ASSERT_LT(late, kH);
  for (const auto& heights : {std::vector<double>{0.3, 0.6}, std::vector<double>{0.6, 0.3}}) {
    SCOPED_TRACE(heights.front());
    unsigned int batch = 0;
    EXPECT_EQ(safeTime(2, heights, &batch), early);
    EXPECT_GT(batch, 2u);  // the pairs came in more than one batch
  }
  EXPECT_EQ(safeTime(10000, {}, nullptr), kH);  // nothing hit: the step
}

// A subscriber that takes a box out of the universe when it first touches: that pair ends at
// once, within the update, and the rest of the update leaves it alone; the other box's pair
// goes on as before.
TEST_F(ZyBridgeUpdateTest, APartRemovedByASubscriberEndsItsPairWithinTheUpdate) {
  // Events of the pairs with `part`, and of the others.
  struct Remover : ZyUniverse::IntersectSubscriber {
    ZyUniverse* universe = nullptr;
    ZyPart* part = nullptr;
    bool removed = false;
    std::vector<int> events, others;
    void notifyDisjoint(Event type, Zy::ZyIntersectResult* result) override { record(type, result); }
    void notifyIntersect(Event type, Zy::ZyIntersectResult* result, Zy::ZyDynamicsResponseInput*) override {
      if (record(type, result) && !removed) {
        removed = true;
        universe->removePart(part);
      }
    }
    bool record(Event type, Zy::ZyIntersectResult* result) {
      ZyPart *a = nullptr, *b = nullptr;
      result->getPartPair(&a, &b);
      const bool mine = a == part || b == part;
      (mine ? events : others).push_back(type);
      return mine;
    }
  };
  Remover remover;
  remover.universe = universe;
  addGround();
  remover.part = addRestingBox(0.0);
  addRestingBox(3.0);
  for (Event type : {ZyUniverse::kStillIntersecting, ZyUniverse::kFirstIntersection, ZyUniverse::kDisjoint})
    universe->addIntersectSubscriber(0, 0, type, &remover, 0);
  CountingGoodbye* goodbyes = countGoodbyes();
  step();
  EXPECT_EQ(remover.events, (std::vector<int>{2, 3}));
  EXPECT_EQ(remover.others, std::vector<int>{2});
  EXPECT_EQ(goodbyes->calls, 1);
  step();
  EXPECT_EQ(remover.events, (std::vector<int>{2, 3}));
  EXPECT_EQ(remover.others, (std::vector<int>{2, 0}));
  EXPECT_EQ(goodbyes->calls, 1);
  delete remover.part;
  step();
  EXPECT_EQ(remover.others, (std::vector<int>{2, 0, 0}));
}


// The parts of a result's pair.
std::pair<ZyPart*, ZyPart*> partsOf(Zy::ZyIntersectResult* result) {
  ZyPart *a = nullptr, *b = nullptr;
  result->getPartPair(&a, &b);
  return {a, b};
}

bool has(const std::pair<ZyPart*, ZyPart*>& parts, const ZyPart* part) {
  return parts.first == part || parts.second == part;
}

// A hello functor that takes the part of a later hello pair of the same batch out of the
// universe: that pair ended before its hello and is neither greeted nor tested.
TEST_F(ZyBridgeUpdateTest, AHelloRemovingALaterPairsPartLeavesThatPairEnded) {
  struct Hello : Zy::ZyResponseHello {
    explicit Hello(Zy::ZyResponseHello* inner) : inner(inner) {}
    void operator()(ZyBridge* b, Zy::ZyCollisionGeometryPair* p, const Zy::ZyResponsePair* r) const override {
      ++calls;
      if (onCall) onCall(p);
      if (inner) (*inner)(b, p, r);
    }
    ZySmartPtr<Zy::ZyResponseHello> inner;
    mutable int calls = 0;
    std::function<void(Zy::ZyCollisionGeometryPair*)> onCall;
  };
  struct Heard : ZyUniverse::IntersectSubscriber {
    ZyPart* removed = nullptr;
    int events = 0;
    void notifyDisjoint(Event, Zy::ZyIntersectResult* r) override { count(r); }
    void notifyIntersect(Event, Zy::ZyIntersectResult* r, Zy::ZyDynamicsResponseInput*) override { count(r); }
    void count(Zy::ZyIntersectResult* r) {
      if (removed && has(partsOf(r), removed)) ++events;
    }
  } heard;
  addGround();
  ZyPart* first = addRestingBox(0.0);
  ZyPart* second = addRestingBox(3.0);
  Zy::ZyResponsePair& response = bridge->getResponse(0, 0);
  ZySmartPtr<Hello> hello(new Hello(response.hello.get()));
  response.hello = hello.get();
  QelcModel* firstModel = geometryOf(first)->getQelcModel();
  QelcModel* groundModel = geometryOf(universe->getParts().front())->getQelcModel();
  QelcModelPair* later = nullptr;  // the removed box's pair; the space keeps its record this step
  hello->onCall = [&](Zy::ZyCollisionGeometryPair* p) {
    if (heard.removed) return;
    const QelcModelPair* pair = p->getQelcModelPair();
    heard.removed = pair->modelA == firstModel || pair->modelB == firstModel ? second : first;
    later = QelcSpaceGetModelPair(geometryOf(heard.removed)->getQelcModel(), groundModel);
    universe->removePart(heard.removed);
  };
  subscribe(heard, {ZyUniverse::kStillIntersecting, ZyUniverse::kFirstIntersection, ZyUniverse::kDisjoint});
  CountingGoodbye* goodbyes = countGoodbyes();
  step();
  ASSERT_NE(heard.removed, nullptr);
  ASSERT_NE(later, nullptr);
  EXPECT_NE(later->flags & kQelcPairGoodbyeDone, 0u);  // still ended, not greeted again
  EXPECT_EQ(hello->calls, 1);
  EXPECT_EQ(heard.events, 0);
  EXPECT_EQ(enabledContacts(), 4);  // the staying box's only
  const int ended = goodbyes->calls;
  hello->onCall = nullptr;
  delete heard.removed;
  step(2);
  EXPECT_EQ(heard.events, 0);
  EXPECT_EQ(goodbyes->calls, ended);  // a revived pair would end again as it departs
}

// A touching pair of a disabled model waits in the goodbye batch; another pair's subscriber then
// removes that model. The pair ends once, with its goodbye and its event 3, whichever pair the
// update meets first.
TEST_F(ZyBridgeUpdateTest, ADisabledPairWhoseModelIsRemovedMeanwhileEndsOnce) {
  for (int order = 0; order < 2; ++order) {
    SCOPED_TRACE(order);
    TearDown();
    SetUp();
    struct Remover : ZyUniverse::IntersectSubscriber {
      ZyUniverse* universe = nullptr;
      ZyPart *disabled = nullptr, *other = nullptr;
      bool removed = false;
      int disabledEnds = 0;
      void notifyDisjoint(Event, Zy::ZyIntersectResult* r) override {
        if (has(partsOf(r), disabled)) ++disabledEnds;
      }
      void notifyIntersect(Event, Zy::ZyIntersectResult* r, Zy::ZyDynamicsResponseInput*) override {
        if (removed || !has(partsOf(r), other)) return;
        removed = true;
        universe->removePart(disabled);
      }
    } remover;
    addGround();
    ZyPart* first = addRestingBox(0.0);
    ZyPart* second = addRestingBox(3.0);
    remover.universe = universe;
    remover.disabled = order ? second : first;
    remover.other = order ? first : second;
    CountingGoodbye* goodbyes = countGoodbyes();
    step(2);
    subscribe(remover, {ZyUniverse::kStillIntersecting, ZyUniverse::kDisjoint});
    geometryOf(remover.disabled)->setTemporaryDisabledStatus(ZyCollisionGeometry::kTemporaryDisabledNoContacts);
    step();
    ASSERT_TRUE(remover.removed);
    EXPECT_EQ(goodbyes->calls, 1);
    EXPECT_EQ(remover.disabledEnds, 1);
    delete remover.disabled;
    step();
    EXPECT_EQ(goodbyes->calls, 1);
  }
}

// Boxes with two response IDs {0, contact sensor}: each pair with the ground has the
// combinations (0, 0) and (sensor, 0). The first (0, 0) call of a step removes a box; the
// (sensor, 0) combination of the running pair is still served unless that pair just ended.
TEST_F(ZyBridgeUpdateTest, EndingAPairFromItsFirstCombinationKeepsTheOtherCombinationsRight) {
  const int sensor = ZyUniverse::kResponseSensorContact;
  for (bool removeOwn : {false, true}) {
    SCOPED_TRACE(removeOwn);
    TearDown();
    SetUp();
    struct Remover : ZyUniverse::IntersectSubscriber {
      ZyUniverse* universe = nullptr;
      ZyPart *a = nullptr, *b = nullptr;
      bool removeOwn = false;
      ZyPart* running = nullptr;  // the box of the pair heard first
      ZyPart* removed = nullptr;
      void notifyDisjoint(Event, Zy::ZyIntersectResult*) override {}
      void notifyIntersect(Event, Zy::ZyIntersectResult* r, Zy::ZyDynamicsResponseInput*) override {
        if (removed) return;
        running = has(partsOf(r), a) ? a : b;
        removed = removeOwn ? running : running == a ? b : a;
        universe->removePart(removed);
      }
    } remover;
    // (box, event) of the (sensor, 0) combination.
    struct SensorLog : ZyUniverse::IntersectSubscriber {
      ZyPart *a = nullptr, *b = nullptr;
      std::vector<std::pair<ZyPart*, int>> events;
      void notifyDisjoint(Event type, Zy::ZyIntersectResult* r) override { record(type, r); }
      void notifyIntersect(Event type, Zy::ZyIntersectResult* r, Zy::ZyDynamicsResponseInput*) override {
        record(type, r);
      }
      void record(Event type, Zy::ZyIntersectResult* r) { events.push_back({has(partsOf(r), a) ? a : b, type}); }
    } sensorLog;
    addGround();
    remover.universe = universe;
    remover.removeOwn = removeOwn;
    remover.a = addRestingBox(0.0);
    remover.b = addRestingBox(3.0);
    for (ZyPart* box : {remover.a, remover.b}) ASSERT_TRUE(geometryOf(box)->assignResponseID(sensor));
    step();
    universe->addIntersectSubscriber(0, 0, ZyUniverse::kStillIntersecting, &remover, 0);
    sensorLog.a = remover.a;
    sensorLog.b = remover.b;
    for (Event type : {ZyUniverse::kStillIntersecting, ZyUniverse::kDisjoint})
      universe->addIntersectSubscriber(sensor, 0, type, &sensorLog, 0);
    step();
    ASSERT_NE(remover.removed, nullptr);
    ZyPart* staying = remover.removed == remover.a ? remover.b : remover.a;
    // The removed box's pair ends in both combinations, nothing after; the staying one's goes on.
    const std::vector<std::pair<ZyPart*, int>> expected = {{remover.removed, ZyUniverse::kDisjoint},
                                                           {staying, ZyUniverse::kStillIntersecting}};
    EXPECT_EQ(sensorLog.events, expected);
    bridge->removeAllIntersectSubscriber();
    delete remover.removed;
  }
}

// With a batch of two pairs every pair comes in a batch of its own. The first pair's subscriber
// takes the other box out, whose pair the update's cursor is about to deliver: removed from the
// universe, or parked (out of the broad phase, its pairs retired under the running update). The
// update steps past that pair, which ends at most once, and the staying pair goes on as before.
class ZyBridgeSmallBatchTest : public ZyBridgeUpdateTest {
 protected:
  ZyBridgeSmallBatchTest() { pairBatch = 2; }

  struct TakeOut : ZyUniverse::IntersectSubscriber {
    ZyUniverse* universe = nullptr;
    bool park = false;
    ZyPart *a = nullptr, *b = nullptr;
    ZyPart* out = nullptr;
    std::vector<int> staying, gone;
    void notifyDisjoint(Event type, Zy::ZyIntersectResult* r) override { record(type, r); }
    void notifyIntersect(Event type, Zy::ZyIntersectResult* r, Zy::ZyDynamicsResponseInput*) override {
      record(type, r);
      if (out) return;
      out = has(partsOf(r), a) ? b : a;
      if (park)
        out->getCollisionGeometries().front()->setTemporaryDisabledStatus(
            ZyCollisionGeometry::kTemporaryDisabledParked);
      else
        universe->removePart(out);
    }
    void record(Event type, Zy::ZyIntersectResult* r) { (out && has(partsOf(r), out) ? gone : staying).push_back(type); }
  };

  void takeOutTheNextBatchsBox(TakeOut& takeOut) {
    addGround();
    takeOut.universe = universe;
    takeOut.a = addRestingBox(0.0);
    takeOut.b = addRestingBox(3.0);
    subscribe(takeOut, {ZyUniverse::kStillIntersecting, ZyUniverse::kFirstIntersection, ZyUniverse::kDisjoint});
    step(3);
    ASSERT_NE(takeOut.out, nullptr);
    EXPECT_EQ(takeOut.staying, (std::vector<int>{2, 0, 0}));
    EXPECT_LE(takeOut.gone.size(), 1u);
    for (int type : takeOut.gone) EXPECT_EQ(type, ZyUniverse::kDisjoint);
    EXPECT_EQ(enabledContacts(), 4);
  }
};

TEST_F(ZyBridgeSmallBatchTest, RemovingThePartOfTheNextBatchsPairDuringTheUpdate) {
  TakeOut remover;
  takeOutTheNextBatchsBox(remover);
  EXPECT_TRUE(remover.gone.empty());
  delete remover.out;
  step();
  EXPECT_EQ(remover.staying, (std::vector<int>{2, 0, 0, 0}));
}

TEST_F(ZyBridgeSmallBatchTest, ParkingTheNextBatchsBoxDuringTheUpdate) {
  TakeOut parker;
  parker.park = true;
  takeOutTheNextBatchsBox(parker);
}

}  // namespace
