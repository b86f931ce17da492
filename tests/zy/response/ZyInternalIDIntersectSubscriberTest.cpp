// Subscribers keyed by the internal IDs of collision geometries: the lists of single IDs and of
// unordered ID pairs, the order of one event's calls, lists that stay once emptied, a side
// without a geometry, negative IDs, and the subscriber registered with a universe.
#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyFrame>
#include <Zy/ZyInternalIDIntersectSubscriber>
#include <Zy/ZyIntersectResult>
#include <Zy/ZyIntersectSubscriberList>
#include <Zy/ZyPlane>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QelcContact.h"
#include "QelcModel.h"
#include "QelcModelPair.h"
#include "support/BridgeScene.h"
#include "support/LogCapture.h"

namespace {

using Zy::ZyCollisionGeometry;
using Zy::ZyInternalIDIntersectSubscriber;
using Zy::ZyUniverse;

// The values matter to the expected logs: kStill prints as 0, kFirst as 2 and kDisjoint as 3.
constexpr auto kStill = ZyUniverse::kStillIntersecting;
constexpr auto kFirst = ZyUniverse::kFirstIntersection;
constexpr auto kDisjoint = ZyUniverse::kDisjoint;

// Writes "<name><d|i><event>" to the shared log.
class Recorder : public ZyUniverse::IntersectSubscriber {
 public:
  // The log is held by reference, so it must outlive the recorder. Recorders sharing one vector
  // make the order of calls between subscribers visible, not just their number.
  Recorder(std::string name, std::vector<std::string>& log) : mName(std::move(name)), mLog(log) {}
  void notifyDisjoint(ZyUniverse::eIntersectEventType type, Zy::ZyIntersectResult*) override {
    // For example, a recorder "s" told of kDisjoint writes "sd3"; the same recorder told of kFirst
    // through notifyIntersect writes "si2".
    mLog.push_back(mName + "d" + std::to_string(type));
  }
  void notifyIntersect(ZyUniverse::eIntersectEventType type, Zy::ZyIntersectResult*,
                       Zy::ZyDynamicsResponseInput*) override {
    mLog.push_back(mName + "i" + std::to_string(type));
  }

 private:
  std::string mName;
  std::vector<std::string>& mLog;
};

// Two free geometries whose models form a pair, seen through a result of that pair.
class ZyInternalIDDispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The frame instance is taken before the geometries are made and released in TearDown after
    // they are deleted; keep that nesting.
    Zy::ZyFrame::instance();
    a = new ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0));
    b = new ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0));
    // The pair borrows the models, which stay with their geometries. No collision step runs in
    // this fixture: the tests feed events to sub by hand.
    pair.modelA = a->getQelcModel();
    pair.modelB = b->getQelcModel();
    QelcIntersectResultInit(&record);
    // The record points at the fixture's pair rather than holding a copy, so a test that swaps
    // pair.modelA or pair.modelB changes what the next notify() reports.
    record.pair = &pair;
  }
  void TearDown() override {
    delete a;
    delete b;
    Zy::ZyFrame::release();
  }
  // Plays the caller's part for one event. The result view lives on the stack for this call alone,
  // so a subscriber must not keep the pointer, and the response input is null, which Recorder
  // ignores.
  void notify(ZyUniverse::eIntersectEventType type) {
    Zy::ZyIntersectResult view(&record, 0, 0);
    if (type == kDisjoint)
      sub.notifyDisjoint(type, &view);
    else
      sub.notifyIntersect(type, &view, nullptr);
  }

  ZyCollisionGeometry* a = nullptr;
  ZyCollisionGeometry* b = nullptr;
  QelcModelPair pair = {};
  QelcIntersectResult record;
  // Outlives the recorders, which are locals of the test bodies and may still be in its lists when
  // they are destroyed.
  ZyInternalIDIntersectSubscriber sub;
  std::vector<std::string> log;
};

TEST_F(ZyInternalIDDispatchTest, AnEventCallsTheFirstIDThenTheSecondThenThePair) {
  Recorder s1("s1", log), s2("s2", log), other("o", log), pairSub("p", log);
  struct Case {
    int idA, idB;
    std::vector<std::string> calls;
  };
  ASSERT_TRUE(sub.addIntersectSubscriber(7, kFirst, &s1));
  ASSERT_TRUE(sub.addIntersectSubscriber(7, kFirst, &s2));  // added last, called first
  ASSERT_TRUE(sub.addIntersectSubscriber(7, kFirst, &s2));  // once only
  ASSERT_TRUE(sub.addIntersectSubscriber(4, kFirst, &other));
  ASSERT_TRUE(sub.addIntersectSubscriber(3, kFirst, &s1));
  ASSERT_TRUE(sub.addIntersectSubscriber(3, 3, kFirst, &pairSub));
  ASSERT_TRUE(sub.addIntersectSubscriber(7, 4, kFirst, &pairSub));
  // Added to the pair list after pairSub and so called before it. s1 is now in both the ID-7 list
  // and the (7, 4) list, and an event on 7 and 4 calls it twice: duplicates are dropped within a
  // list, not across lists.
  ASSERT_TRUE(sub.addIntersectSubscriber(7, 4, kFirst, &s1));
  const Case cases[] = {
      {7, 7, {"s2i2", "s1i2"}},  // no (7, 7) list
      {3, 3, {"s1i2", "pi2"}},   // the ID-3 list once, then the (3, 3) list
      {7, 4, {"s2i2", "s1i2", "oi2", "s1i2", "pi2"}},
      {4, 7, {"oi2", "s2i2", "s1i2", "s1i2", "pi2"}},
      {5, 6, {}},
  };
  // Swapping the sides swaps the two single-ID lists but not the pair's calls: (7, 4) gives s2,
  // s1, then o, while (4, 7) gives o, then s2, s1; both end with s1, p. The IDs are set after
  // subscribing, so they must be read when the event comes.
  for (const Case& c : cases) {
    ASSERT_TRUE(a->setInternalID(c.idA));
    ASSERT_TRUE(b->setInternalID(c.idB));
    log.clear();
    notify(kFirst);
    EXPECT_EQ(log, c.calls) << "IDs " << c.idA << ", " << c.idB;
    log.clear();
    // Lists are kept per event type: everything above was added for kFirst, so the same IDs find
    // nobody here.
    notify(kStill);
    EXPECT_TRUE(log.empty()) << "nobody for event 0, IDs " << c.idA << ", " << c.idB;
  }
}

// The IDs of the event are those the geometries had when it came: a subscriber that changes one
// changes the lists of the next event only.
TEST_F(ZyInternalIDDispatchTest, AnIDChangedDuringTheCallsCountsFromTheNextEvent) {
  // Logs first, then gives its geometry ID 4 in the middle of the event, while the lists of the
  // second ID and of the pair are still to be called.
  struct Renamer : Recorder {
    Renamer(std::vector<std::string>& log, ZyCollisionGeometry* g) : Recorder("r", log), geometry(g) {}
    void notifyIntersect(ZyUniverse::eIntersectEventType type, Zy::ZyIntersectResult* r,
                         Zy::ZyDynamicsResponseInput* input) override {
      Recorder::notifyIntersect(type, r, input);
      geometry->setInternalID(4);
    }
    ZyCollisionGeometry* geometry;
  };
  Renamer renamer(log, a);
  Recorder four("f", log), pair34("p", log), pair44("q", log);
  sub.addIntersectSubscriber(3, kFirst, &renamer);
  sub.addIntersectSubscriber(4, kFirst, &four);
  sub.addIntersectSubscriber(3, 4, kFirst, &pair34);
  sub.addIntersectSubscriber(4, 4, kFirst, &pair44);
  a->setInternalID(3);
  b->setInternalID(4);
  notify(kFirst);
  // The event came with IDs 3 and 4, so after r the ID-4 list and the (3, 4) list follow. Reading
  // the IDs again after r would give (4, 4) and end in q instead of p.
  EXPECT_EQ(log, (std::vector<std::string>{"ri2", "fi2", "pi2"}));
  log.clear();
  notify(kFirst);
  // Now both sides are 4: the ID-4 list is called once, then (4, 4). No side has 3 any more, so r
  // is silent.
  EXPECT_EQ(log, (std::vector<std::string>{"fi2", "qi2"}));
}

TEST_F(ZyInternalIDDispatchTest, APairListIsOrderFreeAndAnEmptiedListStaysAndCallsNobody) {
  Recorder s("s", log);
  ASSERT_TRUE(sub.addIntersectSubscriber(9, 2, kDisjoint, &s));
  Zy::ZyIntersectSubscriberList* list = sub.getSubscriberList(2, 9, kDisjoint);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list, sub.getSubscriberList(9, 2, kDisjoint));
  // A lookup creates nothing: another event type, a single ID that occurs just in a pair, and an
  // unknown pair each give null.
  EXPECT_EQ(sub.getSubscriberList(9, 2, kFirst), nullptr);
  EXPECT_EQ(sub.getSubscriberList(2, kDisjoint), nullptr);
  EXPECT_EQ(sub.getSubscriberList(2, 100, kDisjoint), nullptr);
  a->setInternalID(2);
  b->setInternalID(9);
  notify(kDisjoint);
  EXPECT_EQ(log, std::vector<std::string>{"sd3"});
  EXPECT_TRUE(sub.removeIntersectSubscriber(2, 9, kDisjoint, &s));
  // The first removal, with the IDs swapped, already took s out, so this one finds the list but
  // not s; the next finds no list at all. Both report false.
  EXPECT_FALSE(sub.removeIntersectSubscriber(9, 2, kDisjoint, &s));
  EXPECT_FALSE(sub.removeIntersectSubscriber(5, kDisjoint, &s));
  // The same list object remains after its last subscriber has gone, so a pointer fetched earlier
  // still holds.
  EXPECT_EQ(sub.getSubscriberList(9, 2, kDisjoint), list);
  EXPECT_TRUE(list->empty());
  log.clear();
  notify(kDisjoint);
  EXPECT_TRUE(log.empty());
}

TEST_F(ZyInternalIDDispatchTest, ADestroyedSubscriberLeavesItsLists) {
  Recorder keep("k", log);
  {
    // Dies at the end of this block while in two lists, the single-ID one and the pair one. If
    // either kept it, the event below would call a destroyed object.
    Recorder gone("g", log);
    sub.addIntersectSubscriber(1, kFirst, &keep);
    sub.addIntersectSubscriber(1, kFirst, &gone);
    sub.addIntersectSubscriber(1, 1, kFirst, &gone);
  }
  a->setInternalID(1);
  b->setInternalID(1);
  notify(kFirst);
  EXPECT_EQ(log, std::vector<std::string>{"ki2"});
}

// A particle's model has no collision geometry: its side has no ID, and the pair no pair list.
TEST_F(ZyInternalIDDispatchTest, ASideWithoutAGeometryIsSkipped) {
  // Listens on ID 0, which is also the ID a geometry has before one is set: a side without a
  // geometry must not be taken for ID 0.
  Recorder zero("z", log), three("t", log), both("p", log);
  sub.addIntersectSubscriber(0, kFirst, &zero);
  sub.addIntersectSubscriber(3, kFirst, &three);
  sub.addIntersectSubscriber(0, 3, kFirst, &both);
  // With the (0, 3) list above, this catches a missing side counted as 0 or given the other side's
  // ID.
  sub.addIntersectSubscriber(3, 3, kFirst, &both);
  QelcModel* bare = QelcModelCreate(b->getGeometry()->getQelcGeometry());
  ASSERT_NE(bare, nullptr);
  ASSERT_EQ(QelcModelGetCollisionGeometry(bare), nullptr);
  a->setInternalID(3);
  // Tried on both sides, as the missing geometry may be the first or the second of the pair.
  for (bool bareFirst : {false, true}) {
    pair.modelA = bareFirst ? bare : a->getQelcModel();
    pair.modelB = bareFirst ? a->getQelcModel() : bare;
    log.clear();
    notify(kFirst);
    EXPECT_EQ(log, std::vector<std::string>{"ti2"}) << "bare model first: " << bareFirst;
  }
  // The pair still points at this model after the loop, so no event may be sent once it is
  // destroyed.
  QelcModelDestroy(bare);
}

TEST_F(ZyInternalIDDispatchTest, NegativeIDsAreRefused) {
  Recorder s("s", log);
  // The refusals are logged at debug level, so the capture is opened at that level.
  ZyTest::LogCapture capture(Zy::kLogDebug);
  EXPECT_FALSE(a->setInternalID(-1));
  EXPECT_EQ(a->getInternalID(), 0);
  EXPECT_TRUE(capture.contains("ZyCollisionGeometry::setInternalID: the internal id -1 is negative.\n", Zy::kLogDebug));
  EXPECT_FALSE(sub.addIntersectSubscriber(-3, kFirst, &s));
  EXPECT_TRUE(capture.contains(
      "ZyInternalIDIntersectSubscriber::addIntersectSubscriber: the internal id -3 is negative.\n", Zy::kLogDebug));
  EXPECT_FALSE(sub.addIntersectSubscriber(2, -1, kFirst, &s));
  // 4 lies just past kDisjoint (3) and is refused as an event type, even though the ID is valid.
  EXPECT_FALSE(sub.addIntersectSubscriber(2, static_cast<ZyUniverse::eIntersectEventType>(4), &s));
  EXPECT_FALSE(sub.addIntersectSubscriber(2, kFirst, nullptr));
  EXPECT_EQ(sub.getSubscriberList(-1, kFirst), nullptr);
  EXPECT_EQ(sub.getSubscriberList(-1, 2, kFirst), nullptr);
  EXPECT_FALSE(sub.removeIntersectSubscriber(-1, kFirst, &s));
  EXPECT_FALSE(sub.removeIntersectSubscriber(1, -2, kFirst, &s));
  // A refused negative ID must not end up as 0 either.
  EXPECT_EQ(sub.getSubscriberList(0, kFirst), nullptr) << "nothing was made";
}

// Registered with a universe, it hears a box landing on a plane: 2 once, then 0 every step.
class ZyInternalIDSceneTest : public ZyTest::BridgeScene {};

TEST_F(ZyInternalIDSceneTest, ABoxOnAPlaneIsHeardThroughItsIDs) {
  std::vector<std::string> log;
  Recorder onBox("b", log), onPair("p", log);
  ZyInternalIDIntersectSubscriber sub;
  Zy::ZyPart* ground = add(new Zy::ZyPlane, ZyTest::at(0.0, 0.0, 0.0), 0.0);
  // At this height the box already overlaps the plane, so the first step reports the contact
  // without a fall.
  Zy::ZyPart* box = add(new Zy::ZyBox(1.0, 1.0, 1.0), ZyTest::at(0.0, 0.0, 0.49), 1.0);
  geometryOf(box)->setInternalID(12);
  geometryOf(ground)->setInternalID(1);
  // An event has to pass two registrations: the universe's, which brings it to sub, and the list
  // inside sub for the same event type. Both are therefore made for each type.
  for (auto type : {kFirst, kStill}) {
    sub.addIntersectSubscriber(12, type, &onBox);
    sub.addIntersectSubscriber(1, 12, type, &onPair);
    universe->addIntersectSubscriber(ZyUniverse::kResponseRigidBody, ZyUniverse::kResponseRigidBody, type, &sub, 0);
  }
  step(3);
  // Three steps, two calls each: the box's ID list, then the pair's. The ground's ID 1 has no list
  // of its own and adds nothing.
  EXPECT_EQ(log, (std::vector<std::string>{"bi2", "pi2", "bi0", "pi0", "bi0", "pi0"}));
  // sub is a local, while the universe belongs to the fixture and lives on, so sub is taken out
  // for both event types before it goes.
  for (auto type : {kFirst, kStill})
    universe->removeIntersectSubscriber(ZyUniverse::kResponseRigidBody, ZyUniverse::kResponseRigidBody, type, &sub);
}

}  // namespace
