// Intersect subscribers in calling order: the keys of their lists, priorities, and subscribers
// that are removed or destroyed while a list is calling them.
#include <Zy/ResponseEventKey>
#include <Zy/ZyAcceptNotificationBase>
#include <Zy/ZyIntersectSubscriberList>
#include <Zy/ZySubscriberListResponse>
#include <Zy/ZySubscriberListResponseHandler>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/LogCapture.h"

namespace {

using Zy::ResponseEventKey;
using Zy::ZyIntersectResult;
using Zy::ZyIntersectSubscriberList;
using Zy::ZySubscriberListResponse;
using Zy::ZySubscriberListResponseHandler;
using Zy::ZyUniverse;
using Subscriber = ZyUniverse::IntersectSubscriber;

constexpr auto kStill = ZyUniverse::kStillIntersecting;
constexpr auto kFirst = ZyUniverse::kFirstIntersection;
constexpr auto kDisjoint = ZyUniverse::kDisjoint;

// Writes "<name><event>" to the shared log for each call and then runs its action, if any.
class Recorder : public Subscriber {
 public:
  Recorder(std::string name, std::vector<std::string>& log) : mName(std::move(name)), mLog(log) {}
  void notifyDisjoint(ZyUniverse::eIntersectEventType type, ZyIntersectResult*) override { called("d", type); }
  void notifyIntersect(ZyUniverse::eIntersectEventType type, ZyIntersectResult*, Zy::ZyDynamicsResponseInput*) override {
    called("i", type);
  }
  std::function<void()> action;

 private:
  void called(const char* how, int type) {
    mLog.push_back(mName + how + std::to_string(type));
    if (action) action();
  }
  std::string mName;
  std::vector<std::string>& mLog;
};

TEST(ResponseEventKeyTest, OrderFreeInTheIDsAndHashedFieldByField) {
  const ResponseEventKey a(5, 1, 2), b(1, 5, 2), c(1, 5, 0);
  const Zy::ResponseEventKeyComparer equal;
  const Zy::ResponseEventKeyHasher hash;
  EXPECT_EQ(a.responseID1, 1);
  EXPECT_EQ(a.responseID2, 5);
  EXPECT_TRUE(equal(a, b));
  EXPECT_EQ(hash(a), hash(b));
  EXPECT_FALSE(equal(a, c));
  EXPECT_NE(hash(a), hash(c));
  // h = h ^ (x + 0x9e3779b9 + (h << 6) + (h >> 2)) over the fields, each sign-extended.
  const struct {
    ResponseEventKey key;
    uint64_t hash;
  } table[] = {
      {{1, 5, 2}, 0xa16fb58d016ULL},
      {{1, 5, 0}, 0xa16fb58d1e8ULL},
      {{0, 0, 0}, 0xa16fb581eeeULL},
      {{3, -1, 1}, 0xa16fb58318cULL},
  };
  for (const auto& row : table)
    EXPECT_EQ(hash(row.key), row.hash) << row.key.responseID1 << ", " << row.key.responseID2 << ", " << row.key.eventType;
}

// A keyed list that counts its deletions, so that a deletion too early shows without ASan.
class CountedList : public ZySubscriberListResponse {
 public:
  CountedList(int id1, int id2, int type, int& deleted) : ZySubscriberListResponse(id1, id2, type, nullptr), mDeleted(deleted) {}
  ~CountedList() override { ++mDeleted; }

 private:
  int& mDeleted;
};

class CountingHandler : public ZySubscriberListResponseHandler {
 public:
  explicit CountingHandler(int& deleted) : mDeleted(deleted) {}
  ~CountingHandler() override { clear(); }  // while mDeleted is still ours to count
  ZyIntersectSubscriberList* createList(int id1, int id2, int type) override {
    return new CountedList(id1, id2, type, mDeleted);
  }

 private:
  int& mDeleted;
};

class ZyIntersectSubscriberListTest : public ::testing::Test {
 protected:
  std::vector<std::string> log;
  Recorder a{"a", log}, b{"b", log}, c{"c", log};
  int listsDeleted = 0;
  CountingHandler handler{listsDeleted};

  ZyIntersectSubscriberList* list(ZyUniverse::eIntersectEventType type = kFirst) const {
    return handler.getIntersectSubscriberList(0, 1, type);
  }
  std::vector<std::string> notify(ZyIntersectSubscriberList* l, ZyUniverse::eIntersectEventType type = kFirst) {
    log.clear();
    if (type == kDisjoint)
      l->notifyDisjoint(type, nullptr);
    else
      l->notifyIntersect(type, nullptr, nullptr);
    return log;
  }
};

// Priority is the place in the calling order: a, b, c at 0, 0, 5 are called b, a, c; a negative
// priority puts a subscriber first.
TEST_F(ZyIntersectSubscriberListTest, PriorityIsThePlaceInTheCallingOrder) {
  handler.addIntersectSubscriber(0, 1, kFirst, &a, 0);
  handler.addIntersectSubscriber(1, 0, kFirst, &b, 0);
  handler.addIntersectSubscriber(0, 1, kFirst, &c, 5);
  EXPECT_EQ(notify(list()), (std::vector<std::string>{"bi2", "ai2", "ci2"}));
  EXPECT_EQ(handler.getIntersectSubscriberPriority(0, 1, kFirst, &a), 1);
  EXPECT_EQ(handler.getIntersectSubscriberPriority(1, 0, kFirst, &c), 2);
  EXPECT_EQ(handler.getIntersectSubscriberPriority(0, 1, kStill, &c), -1);  // no list for the key

  // Already in the list: stays where it is, no second call.
  handler.addIntersectSubscriber(0, 1, kFirst, &c, 0);
  Recorder d{"d", log};
  handler.addIntersectSubscriber(0, 1, kFirst, &d, -3);
  EXPECT_EQ(notify(list()), (std::vector<std::string>{"di2", "bi2", "ai2", "ci2"}));
  EXPECT_EQ(notify(list(), kDisjoint), (std::vector<std::string>{"dd3", "bd3", "ad3", "cd3"}));
}

// Each refused addition logs why and makes no list: the handler stays without subscribers.
TEST_F(ZyIntersectSubscriberListTest, BadArgumentsAreRefused) {
  const struct {
    int id1, id2;
    ZyUniverse::eIntersectEventType type;
    Subscriber* s;
    const char* message;
  } table[] = {
      {0, 1, kFirst, nullptr, "subscriber is null.\n"},
      {0, 1, static_cast<ZyUniverse::eIntersectEventType>(4), &a, "event type 4 is not 0, 1, 2 or 3.\n"},
      {-1, 1, kFirst, &a, "response ID -1 is negative.\n"},
      {0, -7, kStill, &a, "response ID -7 is negative.\n"},
  };
  for (const auto& row : table) {
    ZyTest::LogCapture logs(Zy::kLogDebug);
    handler.addIntersectSubscriber(row.id1, row.id2, row.type, row.s, 0);
    EXPECT_TRUE(logs.contains(std::string("ZySubscriberListResponseHandler::addIntersectSubscriber: ") + row.message))
        << row.message;
    EXPECT_EQ(handler.getIntersectSubscriberList(row.id1, row.id2, row.type), nullptr) << row.message;
    EXPECT_FALSE(handler.mayHaveSubscribers()) << row.message;
  }
  EXPECT_FALSE(handler.removeIntersectSubscriber(0, 1, kFirst, &a));
}

// The list goes with its last subscriber; other keys keep theirs.
TEST_F(ZyIntersectSubscriberListTest, RemovingTheLastSubscriberDeletesItsList) {
  handler.addIntersectSubscriber(0, 0, kFirst, &a, 0);
  EXPECT_TRUE(handler.mayHaveSubscribers());
  EXPECT_FALSE(handler.removeIntersectSubscriber(0, 0, kFirst, &b));
  EXPECT_NE(handler.getIntersectSubscriberList(0, 0, kFirst), nullptr);
  EXPECT_TRUE(handler.removeIntersectSubscriber(0, 0, kFirst, &a));
  EXPECT_EQ(handler.getIntersectSubscriberList(0, 0, kFirst), nullptr);
  EXPECT_FALSE(handler.mayHaveSubscribers());

  handler.addIntersectSubscriber(0, 0, kFirst, &a, 0);
  handler.addIntersectSubscriber(0, 0, kStill, &a, 0);
  EXPECT_TRUE(handler.removeIntersectSubscriber(0, 0, kFirst, &a));
  EXPECT_TRUE(handler.mayHaveSubscribers());
  EXPECT_NE(handler.getIntersectSubscriberList(0, 0, kStill), nullptr);
}

// A destroyed subscriber leaves every list it was in; a list that ends first takes its
// callbacks back, so the subscriber's later end reaches nothing.
TEST_F(ZyIntersectSubscriberListTest, DestructionCallbacksKeepListsAndSubscribersApart) {
  auto gone = std::make_unique<Recorder>("g", log);
  handler.addIntersectSubscriber(0, 1, kFirst, &a, 0);
  handler.addIntersectSubscriber(0, 1, kFirst, gone.get(), 1);
  handler.addIntersectSubscriber(0, 1, kStill, gone.get(), 0);
  gone.reset();
  EXPECT_EQ(notify(list()), (std::vector<std::string>{"ai2"}));
  EXPECT_EQ(list(kStill)->size(), 0u);

  auto survivor = std::make_unique<Recorder>("s", log);
  {
    ZyIntersectSubscriberList own;
    own.insert(survivor.get(), 0);
    EXPECT_TRUE(own.contain(survivor.get()));
  }
  survivor.reset();  // would call into the ended list otherwise (ASan)
}

// Fault: removing a subscriber during a notification shifted the array and skipped the next
// one; the walk is over the subscribers as they stood, less those gone meanwhile.
TEST_F(ZyIntersectSubscriberListTest, RemovalOrDestructionDuringANotificationSkipsOnlyTheGone) {
  auto doomed = std::make_unique<Recorder>("x", log);
  handler.addIntersectSubscriber(0, 1, kFirst, &a, 0);
  handler.addIntersectSubscriber(0, 1, kFirst, &b, 1);
  handler.addIntersectSubscriber(0, 1, kFirst, doomed.get(), 2);
  handler.addIntersectSubscriber(0, 1, kFirst, &c, 3);
  // a removes itself, b destroys the one after it: b and c are still called, x is not.
  a.action = [&] { handler.removeIntersectSubscriber(0, 1, kFirst, &a); };
  b.action = [&] { doomed.reset(); };
  EXPECT_EQ(notify(list()), (std::vector<std::string>{"ai2", "bi2", "ci2"}));
  b.action = nullptr;
  EXPECT_EQ(notify(list()), (std::vector<std::string>{"bi2", "ci2"}));
}

// Fault: the handler deleted a list emptied during its own notification while the list was
// still walking. It is deleted when the walk ends (ASan sees a use after free otherwise).
TEST_F(ZyIntersectSubscriberListTest, AListEmptiedDuringItsNotificationEndsAfterIt) {
  handler.addIntersectSubscriber(0, 1, kFirst, &a, 0);
  handler.addIntersectSubscriber(0, 1, kFirst, &b, 1);
  a.action = [&] {
    handler.removeIntersectSubscriber(0, 1, kFirst, &a);
    handler.removeIntersectSubscriber(0, 1, kFirst, &b);
    EXPECT_EQ(listsDeleted, 0);  // checked here: the walk may not survive an early deletion
  };
  EXPECT_EQ(notify(list()), (std::vector<std::string>{"ai2"}));
  EXPECT_EQ(listsDeleted, 1);
  EXPECT_EQ(list(), nullptr);
  EXPECT_FALSE(handler.mayHaveSubscribers());
}

// Fault: deleting every list during a notification left the walking list its subscribers, so
// the rest of its snapshot was still called. The list is emptied at once and deleted after
// the walk; its subscribers owe it nothing afterwards.
TEST_F(ZyIntersectSubscriberListTest, DeletingEveryListDuringANotificationCallsNobodyMore) {
  const struct {
    const char* name;
    std::function<void(ZySubscriberListResponseHandler&)> deleteAll;
  } table[] = {
      {"removeAllIntersectSubscriber", [](ZySubscriberListResponseHandler& h) { h.removeAllIntersectSubscriber(); }},
      {"clear", [](ZySubscriberListResponseHandler& h) { h.clear(); }},
      {"deleteContent", [](ZySubscriberListResponseHandler& h) { h.deleteContent(); }},
  };
  for (const auto& row : table) {
    listsDeleted = 0;
    auto late = std::make_unique<Recorder>("l", log);
    handler.addIntersectSubscriber(0, 0, kFirst, &a, 0);
    handler.addIntersectSubscriber(0, 0, kFirst, &b, 1);
    handler.addIntersectSubscriber(0, 0, kFirst, late.get(), 2);
    handler.addIntersectSubscriber(0, 0, kStill, &c, 0);
    a.action = [&] {
      row.deleteAll(handler);
      EXPECT_EQ(listsDeleted, 1) << row.name;  // the idle list at once, the walking one later
    };
    EXPECT_EQ(notify(handler.getIntersectSubscriberList(0, 0, kFirst)), (std::vector<std::string>{"ai2"})) << row.name;
    EXPECT_EQ(listsDeleted, 2) << row.name;
    EXPECT_FALSE(handler.mayHaveSubscribers()) << row.name;
    a.action = nullptr;
    late.reset();  // its callback is gone with the list (ASan)
  }
}

// A list registered in a list is called like any subscriber; a subscriber that re-enters its
// own list is called again in the inner walk.
TEST_F(ZyIntersectSubscriberListTest, NestedNotificationsWalkTheirOwnSnapshots) {
  ZyIntersectSubscriberList inner;
  inner.insert(&b, 0);
  ZyIntersectSubscriberList outer;
  outer.insert(&a, 0);
  outer.insert(&inner, 1);
  outer.insert(&c, 2);
  int depth = 0;
  a.action = [&] {
    if (depth++ == 0) outer.notifyIntersect(kStill, nullptr, nullptr);
  };
  EXPECT_EQ(notify(&outer), (std::vector<std::string>{"ai2", "ai0", "bi0", "ci0", "bi2", "ci2"}));
}

// Forgetting a list does not delete it: a keyed list by its key, any other by every entry.
TEST_F(ZyIntersectSubscriberListTest, ForgettingAListLeavesItAlive) {
  handler.addIntersectSubscriber(2, 3, kFirst, &a, 0);
  // Fault: a stranger with the same key took the handler's own list out of the map (leaked).
  ZySubscriberListResponse stranger(3, 2, kFirst, nullptr);
  EXPECT_FALSE(handler.remove(&stranger));
  ASSERT_NE(handler.getIntersectSubscriberList(2, 3, kFirst), nullptr);
  std::unique_ptr<ZyIntersectSubscriberList> keyed(handler.getIntersectSubscriberList(3, 2, kFirst));
  EXPECT_TRUE(handler.remove(keyed.get()));
  EXPECT_FALSE(handler.remove(keyed.get()));
  EXPECT_EQ(handler.getIntersectSubscriberList(2, 3, kFirst), nullptr);
  EXPECT_EQ(notify(keyed.get()), (std::vector<std::string>{"ai2"}));
  ZyIntersectSubscriberList plain;
  EXPECT_FALSE(handler.remove(&plain));
}

// The filter's copy decides for the keyed list; the original may go.
TEST_F(ZyIntersectSubscriberListTest, AKeyedListCallsNobodyForARefusedResult) {
  struct Gate : Zy::ZyAcceptNotificationBase {
    explicit Gate(bool* open) : open(open) {}
    bool accept(ZyIntersectResult*) override { return *open; }
    ZyAcceptNotificationBase* clone() const override { return new Gate(open); }
    bool* open;
  };
  bool open = false;
  auto gate = std::make_unique<Gate>(&open);
  ZySubscriberListResponse keyed(4, 1, kFirst, gate.get());
  gate.reset();
  EXPECT_EQ(keyed.getKey().responseID1, 1);
  keyed.insert(&a, 0);
  EXPECT_TRUE(notify(&keyed).empty());
  EXPECT_TRUE(notify(&keyed, kDisjoint).empty());
  open = true;
  EXPECT_EQ(notify(&keyed), (std::vector<std::string>{"ai2"}));
  EXPECT_EQ(notify(&keyed, kDisjoint), (std::vector<std::string>{"ad3"}));
}

}  // namespace
