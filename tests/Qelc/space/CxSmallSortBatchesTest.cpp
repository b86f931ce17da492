// Change batches and pair enabling: what the new, current and old lists hold after UpdateEnd,
// when nodes come back, changes made while the space is closed, and a seeded run against a
// brute-force count of the overlapping pairs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <deque>
#include <map>
#include <random>
#include <set>
#include <string>

#include "support/CxSmallSortTestSupport.h"
#include "support/LogCapture.h"

using CxTest::Box;
using CxTest::BoxSpace;
using CxTest::cube;
using CxTest::PairIds;

namespace {

// Three models overlapping pairwise, the batch closed and reopened, so that their pairs are
// current ones.
struct ThreeCurrent : testing::Test {
  BoxSpace sp{7, 8, 8};
  void SetUp() override {
    for (int k = 0; k < 3; ++k) sp.add(cube(0.1 * k, 0.1 * k, 0.1 * k));
    sp->UpdateEnd();
    sp->UpdateBegin();
    ASSERT_EQ(sp.current(), (PairIds{{0, 1}, {0, 2}, {1, 2}}));
  }
};

}  // namespace

TEST_F(ThreeCurrent, DisabledWhileOpenDepartsAndLosesItsNode) {
  const int freeNodes = sp->GetFreeNodeCount();
  EXPECT_TRUE(sp->SetPairOverlapEnabled(0, 2, false));
  EXPECT_TRUE(sp->UpdateEnd());
  EXPECT_EQ(sp.old(), (PairIds{{0, 2}}));
  EXPECT_EQ(sp.current(), (PairIds{{0, 1}, {1, 2}}));
  EXPECT_TRUE(sp->UpdateBegin());
  EXPECT_TRUE(sp.old().empty());
  EXPECT_EQ(sp->GetPair(0, 2), nullptr);
  EXPECT_EQ(sp->GetFreeNodeCount(), freeNodes + 1);
  EXPECT_TRUE(sp->GetPairOverlapStatus(0, 2));  // still overlapping, only not reported
}

TEST_F(ThreeCurrent, DisabledAndEnabledInOneBatchIsNeitherDepartedNorNew) {
  QelcModelPair* pair = sp->GetPair(0, 2);
  EXPECT_TRUE(sp->SetPairOverlapEnabled(0, 2, false));
  EXPECT_TRUE(sp->SetPairOverlapEnabled(0, 2, true));
  EXPECT_EQ(sp->GetPair(0, 2), pair);
  sp->UpdateEnd();
  EXPECT_TRUE(sp.old().empty());
  EXPECT_TRUE(sp.fresh().empty());
  EXPECT_EQ(sp.current(), (PairIds{{0, 1}, {1, 2}, {0, 2}}));
}

TEST_F(ThreeCurrent, EnabledWhileClosedIsNewWithTheNextBatch) {
  sp->SetPairOverlapEnabled(0, 2, false);
  sp->UpdateEnd();
  sp->UpdateBegin();
  sp->UpdateEnd();
  EXPECT_TRUE(sp->SetPairOverlapEnabled(0, 2, true));
  EXPECT_FALSE(sp->SetPairOverlapEnabled(0, 2, false));  // one change per pair while closed
  EXPECT_TRUE(sp->GetPairOverlapEnabled(0, 2));
  EXPECT_TRUE(sp.fresh().empty());
  sp->UpdateBegin();
  EXPECT_EQ(sp.fresh(), (PairIds{{0, 2}}));
  sp->UpdateEnd();
  EXPECT_EQ(sp.fresh(), (PairIds{{0, 2}}));
  EXPECT_TRUE(sp.old().empty());
}

TEST_F(ThreeCurrent, DisabledWhileClosedDepartsWithTheNextBatch) {
  sp->UpdateEnd();
  EXPECT_TRUE(sp->SetPairOverlapEnabled(1, 2, false));
  EXPECT_TRUE(sp.old().empty());
  sp->UpdateBegin();
  sp->UpdateEnd();
  EXPECT_EQ(sp.old(), (PairIds{{1, 2}}));
  EXPECT_EQ(sp.current(), (PairIds{{0, 1}, {0, 2}}));
}

// Disabled while open and enabled again once closed: the pair gets a second node; lookups find
// the new one; the first is recycled by the next opening and the second stays.
TEST_F(ThreeCurrent, ReEnabledAfterClosingGetsASecondNode) {
  QelcModelPair* first = sp->GetPair(0, 1);
  sp->SetPairOverlapEnabled(0, 1, false);
  sp->UpdateEnd();
  EXPECT_TRUE(sp->SetPairOverlapEnabled(0, 1, true));
  QelcModelPair* second = sp->GetPair(0, 1);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(sp.old(), (PairIds{{0, 1}}));
  sp->UpdateBegin();
  EXPECT_EQ(sp->GetPair(0, 1), second);
  sp->UpdateEnd();
  EXPECT_EQ(sp.fresh(), (PairIds{{0, 1}}));
  EXPECT_TRUE(sp.old().empty());
}

// A model removed while open: its live pairs lead the old list after UpdateEnd with smaller id
// -1, ahead of the pairs that departed by moving, and their nodes are handed out again only
// after the next opening.
TEST_F(ThreeCurrent, RemovedModelsPairsLeadTheOldListUntilTheNextOpening) {
  sp.move(0, cube(-9, 0, 0));  // (0, 1) and (0, 2) depart by moving
  QelcModelPair* retired = sp->GetPair(1, 2);
  ASSERT_TRUE(sp->Remove(1));
  EXPECT_EQ(sp.removed(), (PairIds{{1, 2}}));
  sp->reset();
  EXPECT_EQ(sp.add(cube(0.2, 0.2, 0.2)), 1);  // the id again, with a pair of its own
  EXPECT_NE(sp->GetPair(1, 2), retired);
  EXPECT_EQ(sp->GetPair(0, 1), nullptr);
  sp->UpdateEnd();
  EXPECT_EQ(sp.old(), (PairIds{{-1, 2}, {0, 2}, {0, 1}}));
  EXPECT_EQ(sp.fresh(), (PairIds{{1, 2}}));
  std::set<QelcModelPair*> departed;
  for (CxPairListLink* l = sp->GetOldPairOverlapList()->next; l != sp->GetOldPairOverlapList(); l = l->next)
    departed.insert(&CxPairLinkOf(l)->pair);
  const int freeNodes = sp->GetFreeNodeCount();
  sp->UpdateBegin();
  EXPECT_EQ(sp->GetFreeNodeCount(), freeNodes + 3);
  // They are the next three handed out: a model overlapping all three takes them.
  const int m = sp.add({{-10, -1, -1, 1, 1, 1}});
  std::set<QelcModelPair*> taken;
  for (int j = 0; j < 3; ++j) taken.insert(sp->GetPair(j, m));
  EXPECT_EQ(taken, departed);
}

// Removed while closed: the retired pairs wait on the removed list past the next opening, lead
// the old list of the batch after it, and only then give their nodes back.
TEST_F(ThreeCurrent, RemovedWhileClosedDepartsWithTheNextBatch) {
  sp->UpdateEnd();
  const int freeNodes = sp->GetFreeNodeCount();
  sp->Remove(0);
  EXPECT_EQ(sp.removed(), (PairIds{{0, 1}, {0, 2}}));
  EXPECT_TRUE(sp.old().empty());
  sp->UpdateBegin();
  EXPECT_EQ(sp->GetFreeNodeCount(), freeNodes);
  sp->UpdateEnd();
  EXPECT_EQ(sp.old(), (PairIds{{-1, 1}, {-1, 2}}));
  EXPECT_EQ(sp.current(), (PairIds{{1, 2}}));
  sp->UpdateBegin();
  EXPECT_EQ(sp->GetFreeNodeCount(), freeNodes + 2);
}

// A departure being read stays where the reader finds it when one of its models is removed while
// closed, and is not reported again with the next batch.
TEST_F(ThreeCurrent, DepartedPairStaysPutWhenItsModelIsRemovedWhileClosed) {
  sp->SetPairOverlapEnabled(0, 1, false);
  sp->UpdateEnd();
  EXPECT_EQ(sp.old(), (PairIds{{0, 1}}));
  sp->Remove(0);
  EXPECT_EQ(sp.old(), (PairIds{{0, 1}}));
  EXPECT_EQ(sp.removed(), (PairIds{{0, 2}}));
  sp->UpdateBegin();
  sp->UpdateEnd();
  EXPECT_EQ(sp.old(), (PairIds{{-1, 2}}));
}

// A model inserted while closed is announced with the next batch, not slipped into the current
// pairs by the opening.
TEST_F(ThreeCurrent, InsertedWhileClosedIsNewWithTheNextBatch) {
  sp->UpdateEnd();
  const int m = sp.add(cube(0.05, 0.05, 0.05));
  EXPECT_TRUE(sp.fresh().empty());
  sp->UpdateBegin();
  sp->UpdateEnd();
  EXPECT_EQ(sp.fresh(), (PairIds{{0, m}, {1, m}, {2, m}}));
}

// readBegin closes without bookkeeping: changes go to the pending lists, and a pair already
// changed in the open batch cannot change again.
TEST_F(ThreeCurrent, ReadLockFilesChangesForTheNextBatch) {
  sp->SetPairOverlapEnabled(0, 1, false);
  sp->readBegin();
  EXPECT_FALSE(sp->IsChanging());
  EXPECT_FALSE(sp->SetPairOverlapEnabled(0, 1, true));  // disabled in this batch already
  EXPECT_TRUE(sp->SetPairOverlapEnabled(1, 2, false));
  sp->readEnd();
  EXPECT_TRUE(sp->IsChanging());
  EXPECT_FALSE(sp->UpdateBegin());
  sp->UpdateEnd();
  EXPECT_EQ(sp.old(), (PairIds{{0, 1}}));
  EXPECT_EQ(sp.current(), (PairIds{{0, 2}}));
  sp->UpdateBegin();
  sp->UpdateEnd();
  EXPECT_EQ(sp.old(), (PairIds{{1, 2}}));
}

// Closing an already closed batch: the retired pairs leading the old list (smaller id -1) are
// left alone, and their nodes still come back with the next opening.
TEST(CxSmallSortBatches, ClosingTwiceKeepsTheRetiredPairs) {
  struct Case {
    const char* name;
    bool park;           // retire by parking model 0 instead of removing it
    bool closeByUpdate;  // the first close is Update's, which opens and closes its own batch
  } cases[] = {{"removed, UpdateEnd twice", false, false},
               {"removed, Update then UpdateEnd", false, true},
               {"parked, UpdateEnd twice", true, false},
               {"parked, Update then UpdateEnd", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoxSpace sp(7, 8, 8);
    for (int k = 0; k < 3; ++k) sp.add(cube(0.1 * k, 0.1 * k, 0.1 * k));
    sp.reopen();
    const int freeNodes = sp->GetFreeNodeCount();
    if (c.park)
      sp->Park(0, 1);
    else
      sp->Remove(0);
    if (c.closeByUpdate)
      EXPECT_TRUE(sp->Update(1, 0.0));
    else
      EXPECT_TRUE(sp->UpdateEnd());
    EXPECT_EQ(sp.old(), (PairIds{{-1, 1}, {-1, 2}}));
    EXPECT_TRUE(sp->UpdateEnd());
    EXPECT_EQ(sp.old(), (PairIds{{-1, 1}, {-1, 2}}));
    EXPECT_EQ(sp.current(), (PairIds{{1, 2}}));
    EXPECT_EQ(sp->GetPairStatus(1, 2), 3);
    sp->UpdateBegin();
    EXPECT_TRUE(sp.old().empty());
    EXPECT_EQ(sp->GetFreeNodeCount(), freeNodes + 2);
  }
}

// A pair reported new and parted while closed (a refit between the batches) is not put on the
// old list being read, which the next opening empties, but departs with the next batch: whoever
// saw it arrive sees it go.
TEST(CxSmallSortBatches, PartedWhileClosedDepartsWithTheNextBatch) {
  BoxSpace sp(7, 8, 8);
  sp.add(cube(0, 0, 0));
  sp.add(cube(5, 0, 0));
  sp.reopen();
  sp.box(1) = cube(0.5, 0, 0);
  ASSERT_TRUE(sp->UpdateAll(0.0));
  sp->UpdateEnd();
  ASSERT_EQ(sp.fresh(), (PairIds{{0, 1}}));
  const int freeNodes = sp->GetFreeNodeCount();
  sp.box(1) = cube(5, 0, 0);
  ASSERT_TRUE(sp->UpdateAll(0.0));  // while closed
  EXPECT_TRUE(sp.old().empty());
  sp->UpdateBegin();
  EXPECT_EQ(sp->GetFreeNodeCount(), freeNodes);  // the record stays for the reader
  sp->UpdateEnd();
  EXPECT_EQ(sp.old(), (PairIds{{0, 1}}));
  EXPECT_TRUE(sp.fresh().empty());
  EXPECT_TRUE(sp.current().empty());
  sp->UpdateBegin();
  EXPECT_EQ(sp->GetFreeNodeCount(), freeNodes + 1);
}

// A departure whose model is removed under readBegin, the id going to a new model whose pair
// with the same partner waits on the pending list: closing the batch must not clear the new
// pair's changed bit through the departed node, or a second change while closed is taken and
// reports a goodbye without a hello.
TEST(CxSmallSortBatches, RecycledIdKeepsItsPendingPairChanged) {
  BoxSpace sp(7, 8, 8);
  sp.add(cube(0, 0, 0));
  sp.add(cube(0.5, 0, 0));
  sp.add(cube(9, 9, 9));
  sp.reopen();
  sp.move(1, cube(5, 0, 0));  // (0, 1) departs
  ASSERT_EQ(sp.old(), (PairIds{{0, 1}}));
  sp->readBegin();
  ASSERT_TRUE(sp->Remove(0));
  ASSERT_EQ(sp.add(cube(5.2, 0, 0)), 0);  // the id again, overlapping model 1
  EXPECT_EQ(sp->GetPairStatus(0, 1), 3 | kCxPairChanged);
  sp->readEnd();
  sp->UpdateEnd();
  EXPECT_EQ(sp.old(), (PairIds{{0, 1}}));  // the first model's departure
  EXPECT_EQ(sp->GetPairStatus(0, 1), 3 | kCxPairChanged);
  EXPECT_FALSE(sp->SetPairOverlapEnabled(0, 1, false));
  EXPECT_TRUE(sp->GetPairOverlapEnabled(0, 1));
  sp->UpdateBegin();
  sp->UpdateEnd();
  EXPECT_EQ(sp.fresh(), (PairIds{{0, 1}}));
  EXPECT_TRUE(sp.old().empty());
}

TEST(CxSmallSortBatches, PairQueriesOfAModelWithItselfAndBadIds) {
  BoxSpace sp(7, 4, 4);
  sp.add(cube(0, 0, 0));
  sp.add(cube(0, 0, 0));
  ZyTest::LogCapture log;
  EXPECT_FALSE(sp->SetPairOverlapEnabled(1, 1, false));
  EXPECT_TRUE(log.contains("CxSmallSort::SetPairOverlapEnabled: The id 1 cannot be paired with itself.\n"));
  EXPECT_FALSE(sp->GetPairOverlapEnabled(1, 1));
  EXPECT_FALSE(sp->GetPairOverlapStatus(1, 1));
  EXPECT_EQ(sp->GetPair(1, 1), nullptr);
  // An id without a model would hand its setting to the next model of that id.
  EXPECT_FALSE(sp->SetPairOverlapEnabled(0, 3, false));
  EXPECT_TRUE(log.contains("CxSmallSort::SetPairOverlapEnabled: The pair (0, 3) has an id without a model.\n"));
  EXPECT_TRUE(sp->GetPairOverlapEnabled(0, 3));
  EXPECT_FALSE(sp->GetPairOverlapStatus(0, 9));
  EXPECT_TRUE(log.contains("CxSmallSort::GetPairOverlapStatus: The pair (0, 9) is outside the table of 4 ids.\n"));
}

// ---- Seeded run against brute force ----

namespace {

// A model of the run: its box comes first, so the model pointer is the box function's record.
struct Walker {
  Box box;
  Box refit;  // what the store last sorted by
  int id = -1;
  bool parked = false;
  bool dynamic = true;
};

typedef std::pair<const void*, const void*> Key;

Key keyOf(const void* a, const void* b) { return a < b ? Key{a, b} : Key{b, a}; }
Key keyOf(const QelcModelPair* p) { return keyOf(p->modelA, p->modelB); }

bool overlap(const Box& a, const Box& b, int mask) {
  for (int k = 0; k < 3; ++k) {
    if (a.b[k] > a.b[3 + k] || b.b[k] > b.b[3 + k]) return false;  // a model without a box
    if ((mask & (1 << k)) && !(a.b[k] < b.b[3 + k] && b.b[k] < a.b[3 + k])) return false;
  }
  return true;
}

class SeededRun {
 public:
  SeededRun(int mask, bool startDisabled, unsigned seed)
      : mMask(mask), mStartDisabled(startDisabled), mRng(seed), sp(static_cast<unsigned char>(mask), 64, 16,
                                                                   startDisabled) {}

  void step(int t) {
    SCOPED_TRACE(testing::Message() << "step " << t);
    open();
    refit();
    sp->UpdateEnd();
    check();
    closed();
    sp->UpdateBegin();
  }

 private:
  double real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(mRng); }
  bool chance(double p) { return real(0, 1) < p; }

  std::vector<Walker*> present() {
    std::vector<Walker*> out;
    for (Walker& w : mWalkers)
      if (w.id >= 0) out.push_back(&w);
    return out;
  }

  Box randomBox() {
    if (chance(0.03)) return {{DBL_MAX, DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX, -DBL_MAX}};
    Box b;
    for (int k = 0; k < 3; ++k) {
      b.b[k] = real(-5, 5);
      b.b[3 + k] = b.b[k] + real(0.2, 3.0);
    }
    return b;
  }

  void insert() {
    mWalkers.push_back({});
    Walker& w = mWalkers.back();
    w.box = w.refit = randomBox();
    w.parked = chance(0.1);
    w.id = sp->Insert(&w, w.parked);
    ASSERT_GE(w.id, 0);
  }

  void remove(Walker* w) {
    ASSERT_TRUE(sp->Remove(w->id));
    w->id = -1;
    for (auto it = mFlipped.begin(); it != mFlipped.end();)
      it = (it->first == w || it->second == w) ? mFlipped.erase(it) : std::next(it);
  }

  // Switches a random pair; the oracle follows when the store takes the change.
  void switchPair() {
    std::vector<Walker*> live = present();
    if (live.size() < 2) return;
    Walker* a = live[mRng() % live.size()];
    Walker* b = live[mRng() % live.size()];
    if (a == b) return;
    const bool enabled = mFlipped.count(keyOf(a, b)) ? mStartDisabled : !mStartDisabled;
    if (sp->SetPairOverlapEnabled(a->id, b->id, !enabled)) {
      if (mFlipped.count(keyOf(a, b)))
        mFlipped.erase(keyOf(a, b));
      else
        mFlipped.insert(keyOf(a, b));
    }
  }

  // The model against every other one; while open every pair takes it.
  void switchModel(Walker* w, bool enable) {
    ASSERT_TRUE(sp->SetPairOverlapEnabled(w->id, enable));
    for (Walker* o : present()) {
      if (o == w) continue;
      if (enable == mStartDisabled)
        mFlipped.insert(keyOf(w, o));
      else
        mFlipped.erase(keyOf(w, o));
    }
  }

  void open() {
    for (Walker* w : present()) {
      if (chance(0.03)) {
        remove(w);
      } else if (chance(0.04)) {
        w->parked = !w->parked;
        sp->Park(w->id, w->parked);
        if (!w->parked) w->refit = w->box;  // linking computes the current box
      } else if (chance(0.05)) {
        w->dynamic = !w->dynamic;
        sp->SetDynamic(w->id, w->dynamic);
      } else if (chance(0.03)) {
        switchModel(w, chance(0.7));
      }
    }
    for (int k = mRng() % 8; k > 0 && present().size() < 300; --k) insert();
    for (int k = 0; k < 12; ++k) switchPair();
    walk();
  }

  void walk() {
    for (Walker* w : present()) {
      if (chance(0.02)) {
        w->box = randomBox();
        continue;
      }
      if (w->box.b[0] > w->box.b[3]) continue;
      for (int k = 0; k < 3; ++k) {
        const double d = real(-0.3, 0.3);
        w->box.b[k] += d;
        w->box.b[3 + k] += d;
      }
    }
  }

  void refit() {
    ASSERT_TRUE(sp->UpdateAll(0.0));
    for (Walker* w : present())
      if (w->dynamic) w->refit = w->box;
  }

  // Between the batches: a few switches, removals, insertions and refits, all reported with the
  // next one; now and then the closed batch is closed again, which changes nothing.
  void closed() {
    if (chance(0.1)) sp->UpdateEnd();
    for (int k = 0; k < 3; ++k) switchPair();
    if (chance(0.3) && !present().empty()) remove(present()[mRng() % present().size()]);
    if (chance(0.3)) insert();
    if (chance(0.3)) {
      walk();
      refit();
    }
  }

  std::set<Key> liveNow() {
    std::set<Key> live;
    std::vector<Walker*> in = present();
    for (size_t i = 0; i < in.size(); ++i)
      for (size_t j = i + 1; j < in.size(); ++j) {
        const Walker* a = in[i];
        const Walker* b = in[j];
        const bool enabled = mFlipped.count(keyOf(a, b)) ? mStartDisabled : !mStartDisabled;
        if (!a->parked && !b->parked && enabled && overlap(a->refit, b->refit, mMask)) live.insert(keyOf(a, b));
      }
    return live;
  }

  void check() {
    const std::set<Key> live = liveNow();
    std::multiset<Key> arrived, staying, departed;
    auto collect = [](CxPairListHead* head, std::multiset<Key>& into, std::multiset<Key>* retired) {
      for (CxPairListLink* l = head->next; l != head; l = l->next) {
        const CxPairLink* p = CxPairLinkOf(l);
        (retired && p->smallerId == -1 ? *retired : into).insert(keyOf(&p->pair));
      }
    };
    std::multiset<Key> retired;
    collect(sp->GetNewPairOverlapList(), arrived, nullptr);
    collect(sp->GetPairOverlapList(), staying, nullptr);
    collect(sp->GetOldPairOverlapList(), departed, &retired);
    std::multiset<Key> expectArrived, expectStaying, expectDeparted;
    for (const Key& k : live) (mLastLive.count(k) ? expectStaying : expectArrived).insert(k);
    for (const Key& k : mLastLive)
      if (!live.count(k)) expectDeparted.insert(k);
    EXPECT_EQ(arrived, expectArrived);
    EXPECT_EQ(staying, expectStaying);
    // Pairs retired by a removal or a park depart too; those made and retired within one
    // batch depart without having arrived.
    for (const Key& k : retired) {
      if (mLastLive.count(k)) {
        departed.insert(k);
      } else {
        EXPECT_EQ(live.count(k), 0u);
      }
    }
    EXPECT_EQ(departed, expectDeparted);
    for (const Key& k : live) {
      const Walker* a = static_cast<const Walker*>(k.first);
      const Walker* b = static_cast<const Walker*>(k.second);
      EXPECT_NE(sp->GetPair(a->id, b->id), nullptr);
    }
    mLastLive = live;
  }

  int mMask;
  bool mStartDisabled;
  std::mt19937 mRng;
  std::deque<Walker> mWalkers;
  std::set<Key> mFlipped;  // pairs whose switch differs from the space's start
  std::set<Key> mLastLive;

 public:
  size_t liveCount() const { return mLastLive.size(); }
  BoxSpace sp;
};

}  // namespace

struct RunConfig {
  int mask;
  bool startDisabled;
};

class CxSmallSortSeededRun : public testing::TestWithParam<RunConfig> {};

TEST_P(CxSmallSortSeededRun, MatchesBruteForce) {
  const RunConfig c = GetParam();
  SeededRun run(c.mask, c.startDisabled, 1234u + c.mask);
  ASSERT_NE(run.sp.s, nullptr);
  for (int t = 0; t < 200 && !HasFailure(); ++t) run.step(t);
  EXPECT_GT(run.sp->GetSize(), 64);  // the table grew on the way
  EXPECT_GT(run.sp->GetMaxPairCount(), 16);
  EXPECT_GT(run.liveCount(), 20u);
}

INSTANTIATE_TEST_SUITE_P(Masks, CxSmallSortSeededRun,
                         testing::Values(RunConfig{7, false}, RunConfig{3, false}, RunConfig{5, true},
                                         RunConfig{1, false}, RunConfig{4, true}),
                         [](const testing::TestParamInfo<RunConfig>& info) {
                           return "Mask" + std::to_string(info.param.mask) +
                                  (info.param.startDisabled ? "PairsDisabled" : "");
                         });
