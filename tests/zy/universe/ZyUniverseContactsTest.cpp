// The universe's view of what a step leaves in the world: the walk over the enabled contacts and
// the contacts of one pair for a box resting on a plane, the awake-part and enabled-constraint
// walks when what they stand on leaves its list, user contacts and the contact refresh.
#include <Zy/ZyBox>
#include <Zy/ZyDynamicsContact>
#include <Zy/ZyDynamicsContactInput>
#include <Zy/ZyHinge>
#include <Zy/ZyPlane>
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "QeldBaseConstraint.h"
#include "support/BridgeScene.h"
#include "support/LogCapture.h"

namespace {

using Zy::ZyDynamicsContact;
using Zy::ZyFrame;
using Zy::ZyPart;
using Zy::ZyUniverse;
using ZyTest::at;
using Event = ZyUniverse::eIntersectEventType;

// One step of free fall gives a speed of kG * kDt, about 0.163, the value the user contact test
// expects.
constexpr double kG = 9.80665;
constexpr double kDt = 1.0 / 60.0;

// Counts every event it hears.
struct Events : ZyUniverse::IntersectSubscriber {
  int heard = 0;
  // Indexed by the event type itself, so the subscribed types must have values from 0 to 3.
  int byType[4] = {0, 0, 0, 0};
  void notifyDisjoint(Event type, Zy::ZyIntersectResult*) override {
    ++heard;
    ++byType[type];
  }
  void notifyIntersect(Event type, Zy::ZyIntersectResult*, Zy::ZyDynamicsResponseInput*) override {
    ++heard;
    ++byType[type];
  }
};

class ZyUniverseContactsTest : public ZyTest::BridgeScene {
 protected:
  void SetUp() override {
    BridgeScene::SetUp();
    // Set after the base has set up the scene, so that this step length is the one in force when a
    // test starts.
    ZyFrame::instance()->setTimeStep(kDt);
  }
  // Mass 0 makes the plane a part that does not count as dynamic; the refusal test for user
  // contacts relies on this.
  ZyPart* plane() { return add(new Zy::ZyPlane, Zy::ZyTransform(), 0.0); }
  // The box has edge 1, so z = 0.5 places its underside exactly on the plane at height 0.
  ZyPart* box(double x, double y, double z) { return add(new Zy::ZyBox(1.0, 1.0, 1.0), at(x, y, z), 1.0); }
  // The universe is handed the bare pointer, so the subscriber has to outlive every step or
  // refresh that may call it.
  void hearAll(Events* s) {
    for (Event type : {ZyUniverse::kStillIntersecting, ZyUniverse::kFrozenStillTouching,
                       ZyUniverse::kFirstIntersection, ZyUniverse::kDisjoint})
      universe->addIntersectSubscriber(ZyUniverse::kResponseRigidBody, ZyUniverse::kResponseRigidBody, type, s, 0);
  }
  // A set, because the tests compare which contacts are met and not in what order.
  std::set<ZyDynamicsContact*> walkedContacts() {
    std::set<ZyDynamicsContact*> seen;
    for (auto it = universe->dynamicsContactBegin(); it != universe->dynamicsContactEnd(); ++it) seen.insert(*it);
    return seen;
  }
  std::set<ZyDynamicsContact*> pairContacts(ZyPart* a, ZyPart* b) {
    std::set<ZyDynamicsContact*> seen;
    Zy::ZyDynamicsContactInput input = universe->getDynamicsContactInputOnPair(geometryOf(a), geometryOf(b));
    for (auto it = input.dynamicsContactBegin(); it != input.dynamicsContactEnd(); ++it) seen.insert(*it);
    return seen;
  }
  // A vector, because the sleeping test needs to know which part follows which in the walk.
  std::vector<ZyPart*> walkedParts() {
    std::vector<ZyPart*> seen;
    for (auto it = universe->dynamicPartBegin(); it != universe->dynamicPartEnd(); ++it) seen.push_back(*it);
    return seen;
  }
};

TEST_F(ZyUniverseContactsTest, TheContactWalkAndThePairInputGiveARestingBoxsContacts) {
  ZyPart* ground = plane();
  ZyPart* resting = box(0.0, 0.0, 0.5);
  ZyPart* far = box(10.0, 0.0, 5.0);
  // Contacts come from a step, so a box placed in touch with the plane has none yet.
  EXPECT_EQ(universe->dynamicsContactBegin(), universe->dynamicsContactEnd());
  step(3);
  const std::set<ZyDynamicsContact*> walked = walkedContacts();
  ASSERT_FALSE(walked.empty());
  // The far box falls less than 2 cm in three steps and touches nothing, so the whole walk must
  // equal the contacts of this one pair, whichever way round the pair is given.
  EXPECT_EQ(pairContacts(resting, ground), walked);
  EXPECT_EQ(pairContacts(ground, resting), walked);
  EXPECT_TRUE(pairContacts(far, ground).empty());
  for (ZyDynamicsContact* c : walked) {
    ZyPart *p1 = nullptr, *p2 = nullptr;
    c->getPartPair(&p1, &p2);
    EXPECT_TRUE(p1 == resting || p2 == resting);
    EXPECT_TRUE(c->isEnabled());
  }
  // A disabled contact leaves the walk.
  ZyDynamicsContact* first = *universe->dynamicsContactBegin();
  // Disabling takes just this contact out of the walk; the others are still met, hence the size
  // less one.
  first->enableContact(false);
  EXPECT_EQ(walkedContacts().count(first), 0u);
  EXPECT_EQ(walkedContacts().size(), walked.size() - 1);
}

TEST_F(ZyUniverseContactsTest, ThePartWalkMovesOnFromAPartPutToSleepAndAbortsWhenItsSuccessorSleepsToo) {
  // High up and 5 apart, the boxes touch nothing, so their sleep changes only by the calls made
  // here.
  box(0.0, 0.0, 10.0);
  box(5.0, 0.0, 10.0);
  box(10.0, 0.0, 10.0);
  const std::vector<ZyPart*> order = walkedParts();
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(std::set<ZyPart*>(order.begin(), order.end()).size(), 3u);

  ZyUniverse::DynamicPartIterator it = universe->dynamicPartBegin();
  // The part under the iterator leaves the awake list, and the increment must still reach the part
  // that followed it.
  order[0]->wakeDynamics(false);
  ++it;
  EXPECT_EQ(*it, order[1]);

  // An iterator can start at a given part. It is made while both parts are awake; then the part
  // and its successor go to sleep, so the increment finds nowhere to go on and ends the walk with
  // a message.
  it = ZyUniverse::DynamicPartIterator(order[1]);
  order[1]->wakeDynamics(false);
  order[2]->wakeDynamics(false);
  ZyTest::LogCapture log;
  ++it;
  EXPECT_EQ(it, universe->dynamicPartEnd());
  EXPECT_TRUE(log.contains(
      "ZyUniverse::DynamicPartIterator: part should not be disabled or removed from the universe while iterating "
      "them. Visit is aborted\n"));
  // All three parts sleep by now, so a new walk is empty from the start.
  EXPECT_EQ(universe->dynamicPartBegin(), universe->dynamicPartEnd());
  EXPECT_EQ(ZyUniverse::DynamicPartIterator(nullptr), universe->dynamicPartEnd());
}

TEST_F(ZyUniverseContactsTest, TheConstraintWalkSkipsContactsAndMovesOnFromADisabledConstraint) {
  ZyPart* ground = plane();
  ZyPart* resting = box(0.0, 0.0, 0.5);
  ZyPart* hanging = box(5.0, 0.0, 3.0);
  const double origin[3] = {5.0, 0.0, 4.0}, axis[3] = {0.0, 1.0, 0.0};
  std::vector<Zy::ZyHinge*> hinges;
  for (ZyPart* part : {resting, hanging}) {
    hinges.push_back(new Zy::ZyHinge(ground, part, origin, axis));
    universe->addConstraint(hinges.back());
  }
  step(1);
  // Makes sure that contacts exist; without them the walk below would find two hinges even if it
  // did not skip contacts.
  ASSERT_NE(universe->dynamicsContactBegin(), universe->dynamicsContactEnd());
  std::vector<Zy::ZyConstraint*> order;
  for (auto it = universe->enabledConstraintsBegin(); it != universe->enabledConstraintsEnd(); ++it)
    order.push_back(*it);
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(std::set<Zy::ZyConstraint*>(order.begin(), order.end()),
            std::set<Zy::ZyConstraint*>(hinges.begin(), hinges.end()));

  // The iterator must be made before its constraint is disabled: one made from a disabled
  // constraint is already at the end, as checked further down.
  ZyUniverse::EnabledConstraintsIterator it(order[0]);
  order[0]->enable(false);
  ++it;
  EXPECT_EQ(*it, order[1]);
  it = ZyUniverse::EnabledConstraintsIterator(order[1]);
  ++it;
  EXPECT_EQ(it, universe->enabledConstraintsEnd());  // only contacts follow

  // Enabled again, the two hinges follow each other in the world's list.
  order[1]->enable(false);
  order[0]->enable(true);
  order[1]->enable(true);
  // The order is read anew, since enabling a constraint again may put it at another place in the
  // list.
  order.clear();
  for (auto walk = universe->enabledConstraintsBegin(); walk != universe->enabledConstraintsEnd(); ++walk)
    order.push_back(*walk);
  ASSERT_EQ(order.size(), 2u);
  // The aborted walk needs order[1] directly behind order[0] in the solver's own list. With a
  // contact between them, the successor would still be enabled and the case would not arise.
  ASSERT_EQ(QeldConstraintGetNext(order[0]->getQeldConstraint()), order[1]->getQeldConstraint());
  // Made while both hinges are enabled, so that it loses its own constraint and its successor
  // afterwards, like the part walk above.
  it = ZyUniverse::EnabledConstraintsIterator(order[0]);
  ZyTest::LogCapture log;
  order[0]->enable(false);
  order[1]->enable(false);
  EXPECT_EQ(ZyUniverse::EnabledConstraintsIterator(order[1]), universe->enabledConstraintsEnd());
  ++it;
  EXPECT_EQ(it, universe->enabledConstraintsEnd());
  EXPECT_TRUE(log.contains(
      "ZyUniverse::EnabledConstraintsIterator: constraint should not be disabled or removed from the universe while "
      "iterating them. Visit is aborted\n"));
}

// A user contact under a free part stops its fall for the one step after its creation: the part
// ends it at rest, then falls freely one step, v_z = -g dt.
TEST_F(ZyUniverseContactsTest, AUserContactHoldsAFreePartForOneStep) {
  // The part has no geometry, so no collision can hold it: whatever stops the fall comes from the
  // user contact.
  auto* part = new ZyPart(1.0);
  ASSERT_TRUE(universe->addPart(part));
  ZyDynamicsContact* contact =
      universe->createUserDynamicsContact(part, nullptr, nullptr, {0.0, 0.0, 0.0}, {0.0, 0.0, 1.0}, 0.0);
  ASSERT_NE(contact, nullptr);
  EXPECT_EQ(contact->getSurface(), 1.0);
  ASSERT_EQ(universe->getUserDynamicsContacts().size(), 1u);
  EXPECT_EQ(universe->getUserDynamicsContacts()[0], contact);
  ZyTest::LogCapture log;
  step(1);
  EXPECT_LT(part->getLinearVelocity().length(), 1e-6);
  // The contact is used up by one step and ends disabled, but it remains for the caller to delete.
  EXPECT_FALSE(contact->isEnabled());
  step(1);
  // One step's worth of speed, about -0.163, shows that the first step left none behind; two free
  // steps would give twice that.
  EXPECT_NEAR(part->getLinearVelocity()[2], -kG * kDt, 1e-6);
  for (const ZyTest::LogEntry& e : log.entries()) EXPECT_EQ(e.text.find("invalid contact surface"), std::string::npos);
  universe->deleteUserDynamicsContact(contact);
  EXPECT_TRUE(universe->getUserDynamicsContacts().empty());
}

TEST_F(ZyUniverseContactsTest, AUserContactNeedsADynamicPartOfThisUniverse) {
  ZyPart* wall = plane();
  ZyPart* floor = plane();
  auto* elsewhere = new ZyPart(1.0);
  // Makes elsewhere a dynamic part that belongs to a universe, though not to the one asked for the
  // contact.
  ZyUniverse other(100, 1000, nullptr);
  ASSERT_TRUE(other.addPart(elsewhere));
  auto* loose = new ZyPart(1.0);
  struct Case {
    ZyPart* first;
    ZyPart* second;
    const char* message;
  };
  // A part of another universe does not count as the dynamic one, so elsewhere alone gets the
  // first message. Paired with a dynamic box of this universe it gets past that check and is
  // refused as a stranger, as is a part in no universe.
  const Case cases[] = {
      {wall, floor,
       "ZyUniverse::createUserDynamicsContact: need at least one dynamic, non-frozen part for the contact to be "
       "valid.\n"},
      {elsewhere, nullptr,
       "ZyUniverse::createUserDynamicsContact: need at least one dynamic, non-frozen part for the contact to be "
       "valid.\n"},
      {box(0.0, 0.0, 3.0), elsewhere, "ZyUniverse::createUserDynamicsContact: a part is not in this universe.\n"},
      {box(3.0, 0.0, 3.0), loose, "ZyUniverse::createUserDynamicsContact: a part is not in this universe.\n"},
  };
  for (const Case& c : cases) {
    // A new capture for each case, so that a message from an earlier case cannot satisfy this one.
    ZyTest::LogCapture log;
    EXPECT_EQ(universe->createUserDynamicsContact(c.first, c.second, nullptr, {0.0, 0.0, 0.0}, {0.0, 0.0, 1.0}, 0.0),
              nullptr);
    EXPECT_TRUE(log.contains(c.message)) << c.message;
  }
  EXPECT_TRUE(universe->getUserDynamicsContacts().empty());
  // It joined no universe, so the test has to free it.
  delete loose;
}

TEST_F(ZyUniverseContactsTest, ResetContactsWithoutNotificationFindsAMovedBoxsContactsSilently) {
  ZyPart* ground = plane();
  ZyPart* moved = box(0.0, 0.0, 5.0);
  step(1);
  EXPECT_TRUE(pairContacts(moved, ground).empty());
  Events events;
  // Subscribed after the step, so that the count covers the refresh and nothing before it.
  hearAll(&events);
  // Puts the underside at z = -0.01, 1 cm into the plane, so that the refresh is sure to find
  // contacts.
  moved->setTransform(at(0.0, 0.0, 0.49));
  universe->resetContacts(false);
  EXPECT_FALSE(pairContacts(moved, ground).empty());
  EXPECT_FALSE(walkedContacts().empty());
  EXPECT_EQ(events.heard, 0);
  step(1);
  EXPECT_GT(events.heard, 0);  // notification is on again
}

// The first part to turn the bridge's contact simplification on regenerates the contacts at once.
TEST_F(ZyUniverseContactsTest, TurningContactSimplificationOnRefreshesTheContactsSilently) {
  ZyPart* ground = plane();
  ZyPart* moved = box(0.0, 0.0, 5.0);
  step(1);
  Events events;
  hearAll(&events);
  moved->setTransform(at(0.0, 0.0, 0.49));
  // Moving the box alone makes no contacts, so those found after the next call come from the
  // refresh it sets off.
  ASSERT_TRUE(pairContacts(moved, ground).empty());
  moved->setEnableContactSimplification(true);
  EXPECT_TRUE(bridge->getEnablePartContactSimplification());
  EXPECT_FALSE(pairContacts(moved, ground).empty());
  EXPECT_EQ(events.heard, 0);
}

// The awake-part walk does not see a sleeper: the refresh wakes it from the content list, gives
// its pair its events and puts it back to sleep.
TEST_F(ZyUniverseContactsTest, ResetContactsRefreshesASleepingBoxAndLeavesItAsleep) {
  ZyPart* ground = plane();
  ZyPart* resting = box(0.0, 0.0, 0.5);
  // Gives the pair its contacts and its first-touch event before anyone listens, so that the
  // refresh reports it as still touching.
  step(5);
  resting->wakeDynamics(false);
  ASSERT_FALSE(resting->isDynamicsAwake());
  Events events;
  hearAll(&events);
  universe->resetContacts(true);
  // Awake for the refresh, the pair touches as a moving one; left asleep it would only be frozen.
  EXPECT_EQ(events.byType[ZyUniverse::kStillIntersecting], 1);
  EXPECT_EQ(events.byType[ZyUniverse::kFrozenStillTouching], 0);
  EXPECT_FALSE(pairContacts(resting, ground).empty());
  // The refresh woke the box to do its work and has to restore the sleep it found.
  EXPECT_FALSE(resting->isDynamicsAwake());
}

// A subscriber that asks for a refresh from inside the step's contact update is refused; the
// step's own contacts stay and the box keeps resting.
TEST_F(ZyUniverseContactsTest, ResetContactsFromInsideAStepIsRefused) {
  struct Resetting : ZyUniverse::IntersectSubscriber {
    ZyUniverse* universe = nullptr;
    void notifyDisjoint(Event, Zy::ZyIntersectResult*) override {}
    void notifyIntersect(Event, Zy::ZyIntersectResult*, Zy::ZyDynamicsResponseInput*) override {
      // Runs inside the step's own contact update, where a reset would replace the contacts that
      // are being reported.
      universe->resetContacts(true);
    }
  } resetting;
  // Set before subscribing, because the callback uses the pointer as soon as the first touch is
  // reported.
  resetting.universe = universe;
  ZyPart* ground = plane();
  ZyPart* resting = box(0.0, 0.0, 0.5);
  universe->addIntersectSubscriber(ZyUniverse::kResponseRigidBody, ZyUniverse::kResponseRigidBody,
                                   ZyUniverse::kFirstIntersection, &resetting, 0);
  ZyTest::LogCapture log;
  step(1);
  EXPECT_TRUE(log.contains("ZyUniverse::resetContacts: contacts can't be reset during an update step.\n"));
  EXPECT_FALSE(pairContacts(resting, ground).empty());
  // Had the step lost its contacts, the box would have gained about 0.163 of downward speed, far
  // above this limit.
  EXPECT_LT(std::fabs(resting->getLinearVelocity()[2]), 1e-3);
}

}  // namespace
