// The bridge's tables, contact buffers, settings, subscriber counts and user contacts, on the
// bridge a universe makes.
#include <Zy/ZyBox>
#include <Zy/ZyBridge>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyDynamicsContact>
#include <Zy/ZyFrame>
#include <Zy/ZyPart>
#include <Zy/ZyPlane>
#include <Zy/ZyResponseHello>
#include <Zy/ZyResponsePair>
#include <Zy/ZySmartPtr>
#include <Zy/ZyTouchSensorResponseModel>
#include <Zy/ZyTriListMemProvider>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>

#include "QelPool.h"
#include "QelcSpace.h"
#include "QelcTriangleList.h"
#include "support/BridgeScene.h"
#include "support/LogCapture.h"

namespace {

using Zy::ZyBridge;
using Zy::ZyCollisionGeometry;
using Zy::ZyFrame;
using Zy::ZyPart;
using Zy::ZyTransform;
using Zy::ZyUniverse;
using Event = ZyUniverse::eIntersectEventType;

// Only the address of a Silent counts: the test that uses it registers and removes it without
// running a step, so its callbacks are not reached.
struct Silent : ZyUniverse::IntersectSubscriber {
  void notifyDisjoint(Event, Zy::ZyIntersectResult*) override {}
  void notifyIntersect(Event, Zy::ZyIntersectResult*, Zy::ZyDynamicsResponseInput*) override {}
};

// Stands in as a hello that can be told from an empty entry: the table tests ask only whether the
// pointer is null.
struct NoHello : Zy::ZyResponseHello {
  void operator()(ZyBridge*, Zy::ZyCollisionGeometryPair*, const Zy::ZyResponsePair*) const override {}
};

using ZyBridgeTest = ZyTest::BridgeScene;
using ZyTest::at;

// Both tables start with 6 IDs. The growth tests below rest on this: there, asking for 6 again is
// refused and 8 is the first real growth.
TEST_F(ZyBridgeTest, ANewBridgeHasItsBuffersSettingsAndTables) {
  EXPECT_EQ(bridge->getContactBufferSize(), ZyBridge::kDefaultContactBufferSize);
  EXPECT_EQ(bridge->getContactBufferCount(), 2u);
  EXPECT_TRUE(bridge->getMultithreaded());
  EXPECT_TRUE(bridge->getBroadPhaseMultithreaded());
  EXPECT_TRUE(universe->getCollisionBroadPhaseMultithreaded());
  EXPECT_EQ(bridge->getCollisionPairsMaxCount(), 10000u);
  EXPECT_EQ(universe->getCollisionGeometryPairMaxCount(), 10000);
  EXPECT_EQ(bridge->getResponseCount(), 6u);
  EXPECT_EQ(bridge->getCollisionPairRequestCount(), 6u);
  EXPECT_EQ(bridge->getAnimatedCollisionFlags(), 0);
  EXPECT_TRUE(universe->isContactSurfaceNormalizationEnabled());
  EXPECT_TRUE(bridge->getNotifySubscribers());
  EXPECT_FALSE(bridge->getEnablePartContactSimplification());
  EXPECT_TRUE(bridge->getUserDynamicsContacts().empty());
  // One triangle list of 128 triangles per thread slot.
  QelcTriangleList* list = bridge->_getUserTriangleList(0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->capacity, 128u);
  EXPECT_EQ(list->threadIndex, -1);
}

// The defaults of 14 row writes, some overriding others, as one table (contacts / groups).
TEST_F(ZyBridgeTest, TheRequestTableStartsWithItsDefaults) {
  // Indexed [first ID][second ID], each cell being {contacts, groups}. The table must stay
  // symmetric, so a changed default has to be entered twice: [1][3] and [3][1] are both {2, 3}.
  // Row and column 2 ask for 0 contacts throughout.
  const int expected[6][6][2] = {
      {{4, 1}, {4, 4}, {0, 4}, {2, 1}, {2, 1}, {4, 4}}, {{4, 4}, {4, 4}, {0, 4}, {2, 3}, {2, 2}, {4, 4}},
      {{0, 4}, {0, 4}, {0, 4}, {0, 3}, {0, 2}, {0, 4}}, {{2, 1}, {2, 3}, {0, 3}, {2, 1}, {2, 2}, {2, 3}},
      {{2, 1}, {2, 2}, {0, 2}, {2, 2}, {1, 1}, {2, 4}}, {{4, 4}, {4, 4}, {0, 4}, {2, 3}, {2, 4}, {4, 4}},
  };
  for (unsigned i = 0; i < 6; ++i)
    for (unsigned j = 0; j < 6; ++j) {
      SCOPED_TRACE(testing::Message() << "(" << i << ", " << j << ")");
      const Zy::ZyCollisionPairRequest& r = bridge->getCollisionPairRequest(i, j);
      // Compares addresses, not values: both orders of the IDs must reach one record, so that a
      // write through (i, j) is seen through (j, i). Two equal copies would pass a comparison of
      // values.
      EXPECT_EQ(&r, &bridge->getCollisionPairRequest(j, i));
      EXPECT_EQ(r.getContactMaxCount(), expected[i][j][0]);
      EXPECT_EQ(r.getGroupMaxCount(), expected[i][j][1]);
      EXPECT_EQ(r.getGroupAngleCosineTolerance(), 0.5);
    }
}

// New IDs copy (1, 1) and then take the row defaults; bound pairs are bound again to the moved
// records.
TEST_F(ZyBridgeTest, GrowingTheRequestTableCopiesTheMeshEntryAndRebindsThePairs) {
  // The unit box centred at z = 0.49 has its underside at -0.01, a centimetre into the plane, so
  // the step makes a live pair whose request pointer can be followed through the growth.
  add(new Zy::ZyPlane, ZyTransform(), 0.0);
  ZyPart* box = add(new Zy::ZyBox(1.0, 1.0, 1.0), at(0.0, 0.0, 0.49), 1.0);
  step();
  // 7 and 5 differ from the defaults of (1, 1), which are 4 and 4, so a new entry showing them can
  // only have got them by the copy.
  bridge->getCollisionPairRequest(1, 1).setContactMaxCount(7);
  bridge->getCollisionPairRequest(1, 1).setGroupMaxCount(5);
  // The count the table already has is no growth, so the call returns false.
  EXPECT_FALSE(bridge->setCollisionPairRequestCount(6));
  ASSERT_TRUE(bridge->setCollisionPairRequestCount(8));
  EXPECT_EQ(bridge->getCollisionPairRequestCount(), 8u);
  // How the copy and the row defaults combine: (2, 7) starts as the copied 7 / 5, then row 2 sets
  // only its contacts, giving 0 / 5. (3, 6) has both values overridden, giving 2 / 3, while (6, 6)
  // keeps the plain copy. The last two rows check that old entries keep what they held, edited or
  // not.
  const struct {
    unsigned i, j;
    int contacts, groups;
  } rows[] = {{6, 6, 7, 5}, {7, 5, 7, 5}, {6, 1, 7, 5}, {3, 6, 2, 3}, {4, 7, 2, 2},
              {0, 6, 4, 4}, {2, 7, 0, 5}, {1, 1, 7, 5}, {0, 0, 4, 1}};
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "(" << r.i << ", " << r.j << ")");
    EXPECT_EQ(bridge->getCollisionPairRequest(r.i, r.j).getContactMaxCount(), r.contacts);
    EXPECT_EQ(bridge->getCollisionPairRequest(r.i, r.j).getGroupMaxCount(), r.groups);
  }
  // The plane was added first, so the universe's first part is the ground.
  QelcModelPair* pair = QelcSpaceGetModelPair(box->getCollisionGeometries().front()->getQelcModel(),
                                              universe->getParts().front()->getCollisionGeometries().front()->getQelcModel());
  ASSERT_NE(pair, nullptr);
  // The pair holds a bare pointer to its request record. The expected address is read after the
  // growth, so a pair still pointing at the record's old place fails here.
  EXPECT_EQ(QelcModelPairGetRequestPtr(pair), bridge->getCollisionPairRequest(0, 0).getRequest());
}

TEST_F(ZyBridgeTest, ChangingAGeometrysRequestIDRebindsItsPairs) {
  add(new Zy::ZyPlane, ZyTransform(), 0.0);
  ZyPart* box = add(new Zy::ZyBox(1.0, 1.0, 1.0), at(0.0, 0.0, 0.49), 1.0);
  step();
  ZyCollisionGeometry* g = box->getCollisionGeometries().front();
  QelcModelPair* pair = QelcSpaceGetModelPair(g->getQelcModel(),
                                              universe->getParts().front()->getCollisionGeometries().front()->getQelcModel());
  ASSERT_NE(pair, nullptr);
  // With false the geometry takes ID 3 but its live pair is left alone, still on the (0, 0) record
  // it was bound to when it was made.
  ASSERT_TRUE(g->setRequestID(3, false));
  EXPECT_EQ(QelcModelPairGetRequestPtr(pair), bridge->getCollisionPairRequest(0, 0).getRequest());
  // With true the existing pairs are bound again at once, without a step. The plane keeps ID 0, so
  // the record is now (4, 0).
  ASSERT_TRUE(g->setRequestID(4, true));
  EXPECT_EQ(QelcModelPairGetRequestPtr(pair), bridge->getCollisionPairRequest(4, 0).getRequest());
}

TEST_F(ZyBridgeTest, GrowingTheResponseTableKeepsItsPairs) {
  // Written as (5, 2) and read back below as (2, 5), so the check also covers the symmetry of the
  // table after it has grown.
  bridge->getResponse(5, 2).hello = new NoHello;
  EXPECT_FALSE(bridge->setResponseCount(6));
  ASSERT_TRUE(bridge->setResponseCount(8));
  EXPECT_NE(bridge->getResponse(2, 5).hello, nullptr);
  EXPECT_NE(bridge->getResponse(0, 0).active, nullptr);  // the rigid-body functors
  // Every pair with a new ID, including 6 with 7, has no functors at all. This differs from the
  // request table, where new IDs begin as copies of (1, 1).
  for (int k = 0; k < 8; ++k)
    for (int id : {6, 7}) {
      const Zy::ZyResponsePair& p = bridge->getResponse(id, k);
      EXPECT_TRUE(!p.hello && !p.active && !p.goodbye && !p.notify) << id << ", " << k;
    }
  ZyTest::LogCapture log(Zy::kLogError);
  // An index outside the table still gives a usable reference, so the assignment does no harm, but
  // nothing is kept: the next read of (8, 0) finds the hello null again.
  bridge->getResponse(8, 0).hello = new NoHello;  // a scratch entry
  EXPECT_TRUE(log.contains("ZySymmetricTable2::getEntry: invalid index (8,0).\n"));
  EXPECT_EQ(bridge->getResponse(8, 0).hello, nullptr);
}

TEST_F(ZyBridgeTest, ContactBuffersAreSetOutsideTheStepWithPositiveSizes) {
  universe->setContactBufferSize(16, 3);
  // Starting from 0 shows that the getter really writes both results through its pointers.
  unsigned size = 0, count = 0;
  universe->getContactBufferSize(&size, &count);
  EXPECT_EQ(size, 16u);
  EXPECT_EQ(count, 3u);
}

// Values without a meaning are refused with the function's message and change nothing.
TEST_F(ZyBridgeTest, BadValuesAreRefusedAndTheStateStays) {
  // Neither 16 / 3 nor the flag is a default, so a refused call that fell back to the defaults
  // would be noticed as well as one that took the bad value.
  universe->setContactBufferSize(16, 3);
  universe->setAnimatedCollisionEnabledFlags(ZyUniverse::kAnimatedCollisionAnimatedDynamic);
  // The universe checks size and count together and has one message for either being zero; the
  // bridge, called directly below, has its own message that names both values.
  const char* stepping = "ZyUniverse::setContactBufferSize: this should not be called during an update step with "
                         "positive values.\n";
  // Each row pairs a call with the message it must log. 4294967295 is 0xFFFFFFFF, the largest
  // 32-bit unsigned value. NaN has its own row because a plain test for a negative step would let
  // it through: comparisons with NaN are false.
  const struct {
    const char* message;
    std::function<void()> call;
  } rows[] = {
      {stepping, [&] { universe->setContactBufferSize(0, 4); }},
      {stepping, [&] { universe->setContactBufferSize(4, 0); }},
      {"ZyBridge::setContactBufferSize: a buffer size of 0 and a count of 2 must both be positive.\n",
       [&] { bridge->setContactBufferSize(0, 2); }},
      {"ZyBridge::setContactBufferSize: 4294967295 contacts are more than one buffer can hold.\n",
       [&] { bridge->setContactBufferSize(0xFFFFFFFFu, 2); }},
      {"ZyBridge::setCollisionPairsMaxCount: 4294967295 pairs are more than a batch can hold.\n",
       [&] { bridge->setCollisionPairsMaxCount(0xFFFFFFFFu); }},
      {"ZyUniverse::setAnimatedCollisionEnabledFlags: flags 4 hold bits other than 1 and 2.\n",
       [&] { universe->setAnimatedCollisionEnabledFlags(static_cast<ZyUniverse::eAnimatedCollisionFlags>(4)); }},
      {"ZyBridge::updateContacts: the time step nan is not finite and >= 0.\n",
       [&] { bridge->updateContacts(std::nan("")); }},
      {"ZyBridge::updateContacts: the time step -0.1 is not finite and >= 0.\n", [&] { bridge->updateContacts(-0.1); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message);
    // A new capture for each row, so a message logged by an earlier row cannot satisfy this one.
    ZyTest::LogCapture log(Zy::kLogDebug);
    row.call();
    EXPECT_TRUE(log.contains(row.message, Zy::kLogDebug));
    EXPECT_EQ(bridge->getContactBufferSize(), 16u);
    EXPECT_EQ(bridge->getContactBufferCount(), 3u);
    EXPECT_EQ(bridge->getCollisionPairsMaxCount(), 10000u);
    EXPECT_EQ(universe->getAnimatedCollisionEnabledFlags(), ZyUniverse::kAnimatedCollisionAnimatedDynamic);
    // Still zero after the two refused updateContacts calls, so neither bad time step was taken
    // over.
    EXPECT_EQ(bridge->getCollisionSafeTime(), 0.0);
  }
}

// Buffers of 4 contacts: a box resting on the plane fills one (4 >= 4 - 1), so the buffers
// double once and the pair is tested again with all its contacts.
TEST_F(ZyBridgeTest, ABufferTooSmallForAPairDoublesOnceWithItsMessage) {
  add(new Zy::ZyPlane, ZyTransform(), 0.0);
  add(new Zy::ZyBox(1.0, 1.0, 1.0), at(0.0, 0.0, 0.49), 1.0);
  // Set before the first step, so the first test of the pair already meets the small buffers.
  universe->setContactBufferSize(4, 2);
  const char* grown = "ZyBridge::handleCollisions: ContactBuffer size has been increased to 8, the initial buffer "
                      "size can be set using ZyUniverse::setContactBufferSize.\n";
  ZyTest::LogCapture log(Zy::kLogDebug);
  step(3);
  // One message over three steps: with room for 8, the pair's 4 contacts stay below 8 - 1, so
  // neither the repeated test nor the later steps grow the buffers again.
  EXPECT_EQ(log.count(grown), 1u);
  EXPECT_EQ(bridge->getContactBufferSize(), 8u);
  EXPECT_EQ(bridge->getContactBufferCount(), 2u);
  // The growth happens in the middle of handling a pair, so this also covers the buffers in use at
  // that moment. A buffer not handed back would still be counted as used.
  EXPECT_EQ(QelPoolGetUsed(bridge->_getContactPool(0)), 0);  // every buffer went back
}

// Registrations for type 1, for two sensor IDs and for one sensor ID and another are counted;
// a subscriber added twice or removed without being there changes no count.
TEST_F(ZyBridgeTest, SubscribersAreCountedByFrozenPairsAndSensors) {
  Silent a, b;
  struct Counts {
    int frozen, sensorPairs, sensorOther;
  };
  // Reads all three counts together, so that each check below covers the counts that should not
  // have moved too.
  auto counts = [&] {
    return Counts{bridge->getFrozenPairSubscriberCount(), bridge->getSensorPairSubscriberCount(),
                  bridge->getSensorOtherSubscriberCount()};
  };
  auto expect = [&](Counts c) {
    const Counts now = counts();
    EXPECT_EQ(now.frozen, c.frozen);
    EXPECT_EQ(now.sensorPairs, c.sensorPairs);
    EXPECT_EQ(now.sensorOther, c.sensorOther);
    EXPECT_EQ(bridge->hasFrozenPairSubscribers(), c.frozen > 0);
    EXPECT_EQ(bridge->hasSensorPairSubscribers(), c.sensorPairs > 0);
    EXPECT_EQ(bridge->hasSensorOtherSubscribers(), c.sensorOther > 0);
  };
  // In this test IDs 1 and 5 belong to sensors and 0 does not, so (1, 5) counts as a sensor pair
  // and (0, 1) as a sensor with another.
  universe->addIntersectSubscriber(1, 5, ZyUniverse::kFirstIntersection, &a, 0);
  expect({0, 1, 0});
  universe->addIntersectSubscriber(0, 1, ZyUniverse::kFirstIntersection, &a, 0);
  universe->addIntersectSubscriber(0, 1, ZyUniverse::kFirstIntersection, &a, 3);  // already there
  expect({0, 1, 1});
  universe->addIntersectSubscriber(0, 0, ZyUniverse::kFrozenStillTouching, &a, 0);
  // One registration can raise two counts: a frozen event between sensor 5 and 0 adds to both
  // frozen and sensorOther, taking {1, 1, 1} to {2, 1, 2}.
  universe->addIntersectSubscriber(5, 0, ZyUniverse::kFrozenStillTouching, &b, -4);  // negative: first
  expect({2, 1, 2});
  // The IDs are swapped against the registration, and the priority read back is the place in the
  // list, 0, not the -4 passed in.
  EXPECT_EQ(universe->getIntersectSubscriberPriority(0, 5, ZyUniverse::kFrozenStillTouching, &b), 0);
  // Two near misses: the right subscriber under the wrong event, then the right event with the
  // wrong subscriber. Both return false and leave the counts alone.
  EXPECT_FALSE(universe->removeIntersectSubscriber(1, 5, ZyUniverse::kDisjoint, &a));
  EXPECT_FALSE(universe->removeIntersectSubscriber(1, 5, ZyUniverse::kFirstIntersection, &b));
  expect({2, 1, 2});
  // Removal accepts the IDs in either order and undoes both counts this registration had raised:
  // {2, 1, 2} becomes {1, 1, 1}.
  EXPECT_TRUE(universe->removeIntersectSubscriber(0, 5, ZyUniverse::kFrozenStillTouching, &b));
  expect({1, 1, 1});
  EXPECT_TRUE(universe->removeIntersectSubscriber(5, 1, ZyUniverse::kFirstIntersection, &a));
  expect({1, 0, 1});
  // Clears the two registrations left, a on (0, 1) and a on the frozen (0, 0). Both subscribers
  // are locals that die with this test, before the fixture's universe does.
  bridge->removeAllIntersectSubscriber();
  expect({0, 0, 0});
  EXPECT_FALSE(bridge->mayHaveSubscribers());
}

// A user contact takes part in the step after its creation and is disabled at its end; it
// stays listed until deleted.
TEST_F(ZyBridgeTest, AUserContactActsForOneStep) {
  ZyPart* box = add(new Zy::ZyBox(1.0, 1.0, 1.0), at(0.0, 0.0, 5.0), 1.0);
  // The box spans z = 4.5 to 5.5, so the point is the centre of its underside. Nothing else is in
  // the scene, so the only contact is the one made by hand.
  Zy::ZyDynamicsContact* contact =
      universe->createUserDynamicsContact(box, nullptr, nullptr, {0.0, 0.0, 4.5}, {0.0, 0.0, 1.0}, 0.0);
  ASSERT_NE(contact, nullptr);
  EXPECT_TRUE(contact->isEnabled());
  EXPECT_EQ(contact->getGroupIndex(), 0);
  EXPECT_EQ(contact->getSurface(), 1.0);  // 0 would be refused for a compliant material
  ASSERT_EQ(bridge->getUserDynamicsContacts().size(), 1u);
  step();
  // Disabled is not deleted: the contact is still in the list after the step and the pointer can
  // still be used, until the explicit delete below.
  EXPECT_FALSE(contact->isEnabled());
  EXPECT_EQ(bridge->getUserDynamicsContacts().size(), 1u);
  universe->deleteUserDynamicsContact(contact);
  EXPECT_TRUE(bridge->getUserDynamicsContacts().empty());
}

TEST_F(ZyBridgeTest, AUserContactNeedsADynamicPartOfTheUniverse) {
  ZyPart* ground = add(new Zy::ZyPlane, ZyTransform(), 0.0);
  // Not added to the universe, so it cannot supply the dynamic part the ground lacks. It also
  // stays the test's own to delete at the end.
  auto* outside = new ZyPart(1.0);
  {
    ZyTest::LogCapture log(Zy::kLogDebug);
    EXPECT_EQ(universe->createUserDynamicsContact(ground, outside, nullptr, {0.0, 0.0, 0.0}, {0.0, 0.0, 1.0}, 0.0),
              nullptr);
    EXPECT_TRUE(log.contains("ZyUniverse::createUserDynamicsContact: need at least one dynamic, non-frozen part for "
                             "the contact to be valid.\n"));
  }
  {
    // Two null parts are reported differently from two unsuitable ones: as an error, whose entry
    // is searched for the text instead of being compared whole.
    ZyTest::LogCapture log(Zy::kLogError);
    EXPECT_EQ(universe->createUserDynamicsContact(nullptr, nullptr, nullptr, {0.0, 0.0, 0.0}, {0.0, 0.0, 1.0}, 0.0),
              nullptr);
    bool asserted = false;
    for (const auto& e : log.entries())
      asserted |= e.text.find("ZyUniverse::createUserDynamicsContact: at least one input parts must be added") !=
                  std::string::npos;
    EXPECT_TRUE(asserted);
  }
  ZyPart* box = add(new Zy::ZyBox(1.0, 1.0, 1.0), at(0.0, 0.0, 5.0), 1.0);
  // Only the depth is bad, once as NaN and once as infinity, so the refusal must come from it. The
  // temporary transform and array live until the end of the full expression, so the pointers
  // passed stay valid for the whole call.
  for (double bad : {std::nan(""), HUGE_VAL}) {
    ZyTest::LogCapture log(Zy::kLogDebug);
    EXPECT_EQ(bridge->createUserDynamicsContact(box, nullptr, nullptr, Zy::ZyTransform().data(),
                                                std::array<double, 3>{0.0, 0.0, 1.0}.data(), bad),
              nullptr);
    EXPECT_TRUE(log.contains("ZyBridge::createUserDynamicsContact: the position, the normal and the depth must be "
                             "finite.\n"));
  }
  // None of the refused calls above left a contact behind in the list.
  EXPECT_TRUE(bridge->getUserDynamicsContacts().empty());
  delete outside;
}

}  // namespace

namespace {

// Changes a geometry's request ID, with rebinding, from inside the update, and tries to change
// the batch there too.
struct Rebinder : ZyUniverse::IntersectSubscriber {
  ZyCollisionGeometry* geometry = nullptr;
  ZyBridge* bridge = nullptr;
  bool spaceOpen = false;
  // Limits the changes to the first notification; later ones return at once.
  bool done = false;
  void notifyDisjoint(Event, Zy::ZyIntersectResult*) override {}
  void notifyIntersect(Event, Zy::ZyIntersectResult*, Zy::ZyDynamicsResponseInput*) override {
    if (done) return;
    done = true;
    geometry->setRequestID(3, true);
    bridge->setCollisionPairsMaxCount(20000);
    // Recorded inside the callback, while the update is still running; asked after the step, it
    // would say nothing about the time of the rebind.
    spaceOpen = QelcSpaceIsChanging(bridge->getSpace()) != 0;
  }
};

// Counts the hellos of a response pair, then hands them on.
struct CountingHello : Zy::ZyResponseHello {
  explicit CountingHello(Zy::ZyResponseHello* inner) : inner(inner) {}
  void operator()(ZyBridge* b, Zy::ZyCollisionGeometryPair* p, const Zy::ZyResponsePair* r) const override {
    ++calls;
    // A response pair may have no hello; then the call is only counted.
    if (inner) (*inner)(b, p, r);
  }
  // Shares ownership of the wrapped functor, which would otherwise lose its holder when the
  // response pair's hello is replaced by this one.
  Zy::ZySmartPtr<Zy::ZyResponseHello> inner;
  // Mutable because the call operator it is counted in is const.
  mutable int calls = 0;
};

}  // namespace

// Rebinding inside the update keeps the space closed and the update's batch: the pair is
// greeted once, not again each step as a pair of a reopened space would be. The batch itself
// does not change under the update.
TEST_F(ZyBridgeTest, RebindingDuringTheUpdateLeavesTheSpaceClosedAndTheBatchAlone) {
  add(new Zy::ZyPlane, ZyTransform(), 0.0);
  ZyPart* box = add(new Zy::ZyBox(1.0, 1.0, 1.0), at(0.0, 0.0, 0.49), 1.0);
  Zy::ZyResponsePair& response = bridge->getResponse(0, 0);
  // The old hello is wrapped before the entry is overwritten. The test keeps a smart pointer of
  // its own so that it can read the count at the end.
  Zy::ZySmartPtr<CountingHello> hello(new CountingHello(response.hello.get()));
  response.hello = hello.get();
  Rebinder rebinder;
  rebinder.geometry = box->getCollisionGeometries().front();
  rebinder.bridge = bridge;
  universe->addIntersectSubscriber(0, 0, ZyUniverse::kFirstIntersection, &rebinder, 0);
  ZyTest::LogCapture log(Zy::kLogDebug);
  step();
  // Without this the next check could pass for nothing, since spaceOpen starts as false and stays
  // so if the callback never ran.
  ASSERT_TRUE(rebinder.done);
  EXPECT_FALSE(rebinder.spaceOpen);
  EXPECT_TRUE(log.contains("ZyBridge::setCollisionPairsMaxCount: the batch cannot change during an update.\n",
                           Zy::kLogDebug));
  EXPECT_EQ(bridge->getCollisionPairsMaxCount(), 10000u);
  step(3);
  // One hello over four steps in all, counting the step in which the rebind took place.
  EXPECT_EQ(hello->calls, 1);
  universe->removeIntersectSubscriber(0, 0, ZyUniverse::kFirstIntersection, &rebinder);
}

// The single-geometry test reads the last update's batch, which a rebind between steps keeps.
TEST_F(ZyBridgeTest, DetectCollisionsStillSeesTheBatchAfterARebind) {
  add(new Zy::ZyPlane, ZyTransform(), 0.0);
  ZyPart* box = add(new Zy::ZyBox(1.0, 1.0, 1.0), at(0.0, 0.0, 0.49), 1.0);
  // Needed first: the step fills the batch that detectCollisions reads.
  step();
  ZyCollisionGeometry* g = box->getCollisionGeometries().front();
  ASSERT_EQ(bridge->detectCollisions(g, 1.0 / 60.0, nullptr), 1);
  ASSERT_TRUE(g->setRequestID(4, true));
  // The same answer as before the rebind; a batch emptied by setRequestID would have lost the pair
  // with the plane.
  EXPECT_EQ(bridge->detectCollisions(g, 1.0 / 60.0, nullptr), 1);
}

// A touch sensor's hello points its pairs at the sensor's own request. Once the sensor leaves
// the universe the pairs are bound to the table's request again, so its death leaves none
// pointing at freed memory.
TEST_F(ZyBridgeTest, UnregisteringATouchSensorRebindsItsPairsToTheTable) {
  ZyPart* ground = add(new Zy::ZyPlane, ZyTransform(), 0.0);
  ZyPart* box = add(new Zy::ZyBox(1.0, 1.0, 1.0), at(0.0, 0.0, 0.49), 1.0);
  Zy::ZySmartPtr<Zy::ZyTouchSensorResponseModel> touch(new Zy::ZyTouchSensorResponseModel);
  // Registered before its response ID is handed to the geometry, and before the step in which the
  // pair is greeted.
  ASSERT_TRUE(universe->registerResponseModel(touch));
  ZyCollisionGeometry* g = box->getCollisionGeometries().front();
  ASSERT_TRUE(g->assignResponseID(touch->getResponseID()));
  step();
  QelcModelPair* pair = QelcSpaceGetModelPair(g->getQelcModel(), ground->getCollisionGeometries().front()->getQelcModel());
  ASSERT_NE(pair, nullptr);
  // Makes sure the sensor's request is really in place; otherwise the check after unregistering
  // would hold without any rebinding.
  ASSERT_NE(QelcModelPairGetRequestPtr(pair), bridge->getCollisionPairRequest(0, 0).getRequest());  // the sensor's
  ASSERT_TRUE(universe->unregisterResponseModel(touch));
  // Checked while the model is still alive: the pair must be bound back by the unregistering
  // itself, not by the model's destruction.
  EXPECT_EQ(QelcModelPairGetRequestPtr(pair), bridge->getCollisionPairRequest(0, 0).getRequest());
  // Gives up the test's reference, then steps on, so a pair that still used the sensor's request
  // would now read it after the model is gone.
  touch = nullptr;
  step(2);
  EXPECT_EQ(QelcModelPairGetRequestPtr(pair), bridge->getCollisionPairRequest(0, 0).getRequest());
}

// The universe's request count is the bridge's.
TEST_F(ZyBridgeTest, ThePartPartRequestCountIsTheBridgesRequestTable) {
  EXPECT_EQ(universe->getPartPartCollisionRequestCount(), 6u);
  EXPECT_FALSE(universe->setPartPartCollisionRequestCount(6));
  // Grown through the universe and read through both, which shows there is one table and not a
  // second count that could drift from it.
  ASSERT_TRUE(universe->setPartPartCollisionRequestCount(9));
  EXPECT_EQ(bridge->getCollisionPairRequestCount(), 9u);
  EXPECT_EQ(universe->getPartPartCollisionRequestCount(), 9u);
}
