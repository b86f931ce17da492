// The space facade: creation, binding models to ids, the model functions of a model in no
// space, batches of pairs in a small container, frozen and parked models, model iteration,
// pairs disabled at creation, what the reader of a closed batch cannot see, and destroying a
// space that still holds models. Balls of radius 1 on the x axis overlap when their centres are
// less than 2 apart.
#include "QelcSpace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/LogCapture.h"
#include "support/QelcSpaceTestSupport.h"

namespace {

using QelcTest::Fetch;
using QelcTest::Fetched;
using QelcTest::ModelPair;
using QelcTest::sortedSet;
using QelcTest::unordered;

class QelcSpaceTest : public QelcTest::SpaceFixture {};

CxSpace* cx(QelcSpace* s) { return reinterpret_cast<CxSpace*>(s); }

// ---- Creation and refusals ----

TEST_F(QelcSpaceTest, CreateRefusesMasksAndCountsWithoutMeaning) {
  struct Case {
    int mask, models, pairs;
    const char* message;
  } cases[] = {
      {0, 8, 8, "QelcSpaceAxisSortCreate: The axis mask 0 is outside 1 to 7.\n"},
      {8, 8, 8, "QelcSpaceAxisSortCreate: The axis mask 8 is outside 1 to 7.\n"},
      {257, 8, 8, "QelcSpaceAxisSortCreate: The axis mask 257 is outside 1 to 7.\n"},
      {7, 0, 8, "QelcSpaceAxisSortCreate: The model count 0 is not positive.\n"},
      {7, -4, 8, "QelcSpaceAxisSortCreate: The model count -4 is not positive.\n"},
      {1, 8, 0, "QelcSpaceAxisSortCreate: The pair count 0 is not positive.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ZyTest::LogCapture log;
    EXPECT_EQ(QelcSpaceAxisSortCreate(c.mask, c.models, c.pairs, 0), nullptr);
    EXPECT_TRUE(log.contains(c.message, Zy::kLogDebug));
    EXPECT_EQ(log.size(), 1u);
  }
  // A new space is open, empty, and opening it again does nothing.
  EXPECT_EQ(QelcSpaceIsChanging(space), 1);
  EXPECT_EQ(QelcSpaceGetModelCount(space), 0);
  EXPECT_EQ(QelcSpaceBeginChanges(space), 0);
  EXPECT_EQ(QelcSpaceIsChanging(space), 1);
}

// Only the low byte of the pairs-disabled flag counts, as for the mask (whose other bits are
// refused): 256 is 0 there, -1 is 255. Two touching balls make one pair, enabled or not.
TEST_F(QelcSpaceTest, PairsAreDisabledAtCreationByTheLowByteOfTheFlag) {
  struct Case {
    int flag;
    int enabledPairs;
  } cases[] = {{0, 1}, {1, 0}, {0x100, 1}, {0x101, 0}, {-1, 0}, {-256, 1}, {0x40000000, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.flag);
    QelcSpace* s = otherSpace(QelcAllAxes, k.flag);
    ASSERT_NE(s, nullptr);
    QelcModel* a = inserted(0.0, 0.0, 0.0, s);
    QelcModel* b = inserted(1.0, 0.0, 0.0, s);
    EXPECT_EQ(QelcSpaceGetPairEnableCount(s), k.enabledPairs);
    EXPECT_EQ(QelcSpacePairIsEnabled(a, b), k.enabledPairs);
    EXPECT_EQ(step(s).hello.size(), size_t(k.enabledPairs));
  }
}

TEST_F(QelcSpaceTest, NullRecordsAndNonFiniteStepsAreRefused) {
  QelcModel* m = inserted(0.0);
  QelcModel* n = inserted(10.0);
  QelcSpacePairIterator it;
  QelcSpaceModelIterator models;
  QelcModelPair* slot[4];
  QelcModelPairContainer c;
  QelcModelPairContainerInit(&c, slot, 4);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* message;
    std::function<int()> call;
  } cases[] = {
      {"QelcSpaceInsertModel: Space is null.\n", [&] { return QelcSpaceInsertModel(nullptr, m); }},
      {"QelcSpaceInsertModel: Model is null.\n", [&] { return QelcSpaceInsertModel(space, nullptr); }},
      {"QelcSpaceRemoveModel: Model is null.\n", [&] { return QelcSpaceRemoveModel(nullptr); }},
      {"QelcSpacePathUpdateAll: The time step nan is not finite.\n", [&] { return QelcSpacePathUpdateAll(space, nan); }},
      {"QelcSpacePathUpdateModel: The time step -inf is not finite.\n",
       [&] { return QelcSpacePathUpdateModel(n, 1, -inf); }},
      {"QelcSpaceGetPairs: Iterator is null.\n", [&] { return QelcSpaceGetPairs(space, nullptr, &c); }},
      {"QelcSpaceGetPairsIncludingFrozen: Container is null.\n",
       [&] { return QelcSpaceGetPairsIncludingFrozen(space, &it, nullptr); }},
      {"QelcSpaceGetModel: Output is null.\n", [&] { return QelcSpaceGetModel(space, &models, nullptr); }},
      {"QelcSpaceEnablePair: Model is null.\n", [&] { return QelcSpaceEnablePair(m, nullptr); }},
      {"QelcSpaceGetModelCount: Space is null.\n", [&] { return QelcSpaceGetModelCount(nullptr); }},
      {"QelcSpaceSetAABBFn: Function is null.\n", [&] {
         QelcSpaceSetAABBFn(space, nullptr);
         return 0;
       }},
  };
  moveTo(n, 1.5);  // a refit would make the pair
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    ZyTest::LogCapture log;
    EXPECT_EQ(k.call(), 0);
    EXPECT_TRUE(log.contains(k.message, Zy::kLogDebug));
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(QelcSpaceGetModelCount(space), 2);
    EXPECT_EQ(QelcSpacePairIsNearby(m, n), 0);
  }
  // The box function is still in place: a good refit finds the pair.
  EXPECT_EQ(sortedSet(step().hello), sortedSet({{m, n}}));
}

// ---- Binding models ----

TEST_F(QelcSpaceTest, InsertBindsTheModelOnceAndRemoveUnbindsIt) {
  QelcModel* a = inserted(0.0);
  QelcModel* b = inserted(10.0);
  EXPECT_EQ(QelcModelGetSpace(a), space);
  EXPECT_EQ(a->spaceIndex, 0);
  EXPECT_EQ(b->spaceIndex, 1);

  // Its own space again: 1 and no change; another space: 0 and no change.
  QelcSpace* other = otherSpace();
  EXPECT_EQ(QelcSpaceInsertModel(space, a), 1);
  EXPECT_EQ(QelcSpaceInsertModel(other, a), 0);
  EXPECT_EQ(QelcSpaceGetModelCount(space), 2);
  EXPECT_EQ(QelcSpaceGetModelCount(other), 0);
  EXPECT_EQ(a->space, space);
  EXPECT_EQ(a->spaceIndex, 0);

  EXPECT_EQ(QelcSpaceRemoveModel(a), 1);
  EXPECT_EQ(a->space, nullptr);
  EXPECT_EQ(a->spaceIndex, -1);
  EXPECT_EQ(QelcSpaceRemoveModel(a), 0);
  EXPECT_EQ(QelcSpaceGetModelCount(space), 1);

  // The update callback runs once, with the model not yet in the space; the freed id is reused.
  static QelcModel* sCalledWith;
  static QelcSpace* sSpaceAtCall;
  sCalledWith = nullptr;
  sSpaceAtCall = reinterpret_cast<QelcSpace*>(1);
  QelcModel* c = ball(20.0);
  QelcModelSetUpdateCallback(c, [](QelcModel* model) {
    sCalledWith = model;
    sSpaceAtCall = model->space;
    return 1;
  });
  EXPECT_EQ(QelcSpaceInsertModel(space, c), 1);
  EXPECT_EQ(sCalledWith, c);
  EXPECT_EQ(sSpaceAtCall, nullptr);
  EXPECT_EQ(c->spaceIndex, 0);
  sCalledWith = nullptr;
  EXPECT_EQ(QelcSpaceInsertModel(space, c), 1);
  EXPECT_EQ(sCalledWith, nullptr);
}

TEST_F(QelcSpaceTest, ModelFunctionsOfAModelInNoSpaceAnswerZeroSilently) {
  QelcModel* loose = ball(0.0);
  QelcModel* in = inserted(0.5);
  QelcModel* elsewhere = ball(1.0);
  ASSERT_EQ(QelcSpaceInsertModel(otherSpace(), elsewhere), 1);
  struct Case {
    const char* name;
    std::function<int()> call;
  } cases[] = {
      {"remove", [&] { return QelcSpaceRemoveModel(loose); }},
      {"update", [&] { return QelcSpaceUpdateModel(loose); }},
      {"path update", [&] { return QelcSpacePathUpdateModel(loose, 1, 0.1); }},
      {"freeze", [&] { return QelcSpaceFreezeModel(loose); }},
      {"unfreeze", [&] { return QelcSpaceUnfreezeModel(loose); }},
      {"is frozen", [&] { return int(QelcSpaceModelIsFrozen(loose)); }},
      {"is frozen unchecked", [&] { return QelcSpaceModelIsFrozenNoCheck(loose); }},
      {"enable with all", [&] { return QelcSpaceSetPairEnableWith(loose, 0); }},
      {"enable pair", [&] { return QelcSpaceEnablePair(loose, in); }},
      {"disable pair", [&] { return QelcSpaceDisablePair(in, loose); }},
      {"pair enabled", [&] { return QelcSpacePairIsEnabled(in, loose); }},
      {"pair nearby", [&] { return QelcSpacePairIsNearby(loose, in); }},
      {"model pair", [&] { return int(QelcSpaceGetModelPair(in, loose) != nullptr); }},
      {"park", [&] {
         QelcSpaceParkModel(loose, 1);
         return 0;
       }},
      // Models of two spaces are no pair.
      {"disable across spaces", [&] { return QelcSpaceDisablePair(in, elsewhere); }},
      {"enabled across spaces", [&] { return QelcSpacePairIsEnabled(elsewhere, in); }},
      {"nearby across spaces", [&] { return QelcSpacePairIsNearby(in, elsewhere); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ZyTest::LogCapture log;
    EXPECT_EQ(k.call(), 0);
    EXPECT_EQ(log.size(), 0u);
  }
  EXPECT_EQ(loose->space, nullptr);
  EXPECT_EQ(QelcSpaceGetPairEnableCount(space), 0);  // one model: no pair
  EXPECT_EQ(QelcSpaceGetModelCount(space), 1);
}

TEST_F(QelcSpaceTest, UserDataBoxFunctionAndRefitCounterReachTheSpace) {
  int data = 0;
  QelcSpaceSetUserData(space, &data);
  EXPECT_EQ(QelcSpaceGetUserData(space), &data);

  QelcModel* a = inserted(0.0);
  QelcModel* b = inserted(10.0);
  const uint64_t before = Qel_cxspacei_;
  EXPECT_EQ(QelcSpaceUpdateAll(space), 1);
  EXPECT_EQ(QelcSpacePathUpdateAll(space, 0.1), 1);
  EXPECT_EQ(Qel_cxspacei_, before + 1);  // only the plain refit counts
  EXPECT_EQ(QelcSpacePairIsNearby(a, b), 0);

  // A box function of the caller's: every model a box around the origin.
  QelcSpaceSetAABBFn(space, [](void* model, double* min, double* max, double) {
    const double shift = 0.1 * static_cast<QelcModel*>(model)->spaceIndex;
    for (int k = 0; k < 3; ++k) min[k] = -1.0 + shift, max[k] = 1.0 + shift + k;
  });
  EXPECT_EQ(sortedSet(step().hello), sortedSet({{a, b}}));
  EXPECT_EQ(QelcSpacePairIsNearby(a, b), 1);

  QelcSpaceLockForReadOnly(space);
  EXPECT_EQ(QelcSpaceIsChanging(space), 0);
  QelcSpaceUnlockForReadOnly(space);
  EXPECT_EQ(QelcSpaceIsChanging(space), 1);
}

// Worlds on several threads refit their own spaces at the same time: no refit goes uncounted.
TEST_F(QelcSpaceTest, TheRefitCounterCountsRefitsMadeOnSeveralThreadsAtOnce) {
  constexpr int kThreads = 4;
  constexpr int kRefits = 200000;
  std::vector<QelcSpace*> own;
  for (int t = 0; t < kThreads; ++t) own.push_back(otherSpace());
  const uint64_t before = Qel_cxspacei_;
  std::atomic<bool> go{false};
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, s = own[t]] {
      while (!go.load()) std::this_thread::yield();
      for (int n = 0; n < kRefits; ++n)
        if (QelcSpaceUpdateAll(s) != 1) ++failed;
    });
  }
  go = true;
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(Qel_cxspacei_ - before, uint64_t(kThreads) * kRefits);
}

// ---- Batches in a container ----

// Three departures, one continuing pair and two arrivals through a container of two slots (one
// below the middle, one above), then through the transitions-only fetch with four.
TEST_F(QelcSpaceTest, SmallContainerGetsEveryPairOnceDeparturesFirst) {
  QelcModel* a = inserted(0.0);
  QelcModel* b = inserted(1.5);  // continuing with a
  QelcModel* c = ball(20.0, 0.0, 0.0, 3.0);
  ASSERT_EQ(QelcSpaceInsertModel(space, c), 1);
  QelcModel* d = inserted(22.5);  // d, e and f touch c but not each other
  QelcModel* e = inserted(17.5);
  QelcModel* f = inserted(20.0, 3.5);
  QelcModel* g = inserted(50.0);
  QelcModel* h = inserted(60.0);
  QelcModel* i = inserted(40.0);
  EXPECT_EQ(sortedSet(step().hello), sortedSet({{a, b}, {c, d}, {c, e}, {c, f}}));

  moveTo(c, 100.0);
  moveTo(h, 51.5);  // h and i arrive at g, 3 apart from each other
  moveTo(i, 48.5);
  ASSERT_EQ(QelcSpacePathUpdateAll(space, 1.0 / 60.0), 1);
  ASSERT_EQ(QelcSpaceEndChanges(space), 1);
  const Fetched two = QelcTest::fetchPairs(space, 2, Fetch::kPairs);
  EXPECT_EQ(two.results, (std::vector<int>{1, 1, 1, 1, 0}));
  // goodbye, staying, frozen, hello per call: the departures go first, arrivals wait for room.
  EXPECT_EQ(two.perCall, (std::vector<std::array<int, 4>>{
                             {1, 1, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 1}}));
  EXPECT_EQ(sortedSet(two.goodbye), sortedSet({{c, d}, {c, e}, {c, f}}));
  EXPECT_EQ(sortedSet(two.staying), sortedSet({{a, b}}));
  EXPECT_EQ(sortedSet(two.hello), sortedSet({{g, h}, {g, i}}));

  // The lists stand until the space opens: transitions alone, one departure per call.
  const Fetched moves = QelcTest::fetchPairs(space, 4, Fetch::kTransitions);
  EXPECT_EQ(moves.results, (std::vector<int>{1, 1, 0}));
  EXPECT_EQ(moves.perCall,
            (std::vector<std::array<int, 4>>{{1, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 0, 0}}));
  EXPECT_EQ(moves.goodbye, two.goodbye);
  EXPECT_EQ(sortedSet(moves.hello), sortedSet(two.hello));
  ASSERT_EQ(QelcSpaceBeginChanges(space), 1);

  // Next step: the arrivals continue, nothing else.
  const Fetched next = step(nullptr, Fetch::kPairs, 2);
  EXPECT_TRUE(next.goodbye.empty() && next.hello.empty());
  EXPECT_EQ(sortedSet(next.staying), sortedSet({{a, b}, {g, h}, {g, i}}));
}

// A fetch needs a slot on each side of the middle that it fills: goodbye and hello share the
// slots below it, staying and frozen those above. A container of one slot has none below and
// would answer 1 for ever without delivering; it is refused, and the cursors and the container
// stay as they were.
TEST_F(QelcSpaceTest, FetchesRefuseAContainerWithoutASlotOnASideTheyFill) {
  QelcModel* a = inserted(0.0);
  QelcModel* b = inserted(1.0);
  QelcModel* c = inserted(1.5, 1.5);
  EXPECT_EQ(step().hello.size(), 3u);
  moveTo(c, 10.0);  // (a, c) and (b, c) depart, (a, b) continues
  ASSERT_EQ(QelcSpacePathUpdateAll(space, 1.0 / 60.0), 1);
  ASSERT_EQ(QelcSpaceEndChanges(space), 1);
  struct Case {
    Fetch how;
    int capacity;
    const char* message;
  } cases[] = {
      {Fetch::kPairs, 1,
       "QelcSpaceGetPairs: The container of capacity 1 cannot hold a pair on each side of its middle.\n"},
      {Fetch::kPairs, 0,
       "QelcSpaceGetPairs: The container of capacity 0 cannot hold a pair on each side of its middle.\n"},
      {Fetch::kPairsIncludingFrozen, 1,
       "QelcSpaceGetPairsIncludingFrozen: The container of capacity 1 cannot hold a pair on each side of its "
       "middle.\n"},
      {Fetch::kTransitions, 1,
       "QelcSpaceGetTransitions: The container of capacity 1 cannot hold a pair below its middle.\n"},
      {Fetch::kTransitions, 0,
       "QelcSpaceGetTransitions: The container of capacity 0 cannot hold a pair below its middle.\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    QelcModelPair* slot[1] = {nullptr};
    QelcModelPairContainer container;
    QelcModelPairContainerInit(&container, slot, k.capacity);
    const QelcModelPairContainer before = container;
    QelcSpacePairIterator it;
    QelcSpacePairIteratorBegin(space, &it);
    const QelcSpacePairIterator start = it;
    ZyTest::LogCapture log;
    for (int call = 0; call < 2; ++call) {
      QelcModelPairContainer* c = &container;
      const int more = k.how == Fetch::kPairs                  ? QelcSpaceGetPairs(space, &it, c)
                       : k.how == Fetch::kPairsIncludingFrozen ? QelcSpaceGetPairsIncludingFrozen(space, &it, c)
                                                               : QelcSpaceGetTransitions(space, &it, c);
      EXPECT_EQ(more, 0) << call;
    }
    EXPECT_TRUE(log.contains(k.message, Zy::kLogDebug));
    EXPECT_EQ(log.size(), 2u);
    EXPECT_EQ(it.newCursor, start.newCursor);
    EXPECT_EQ(it.currentCursor, start.currentCursor);
    EXPECT_EQ(it.oldCursor, start.oldCursor);
    EXPECT_EQ(std::memcmp(&container, &before, sizeof container), 0);
    EXPECT_EQ(slot[0], nullptr);
  }
  // Two slots, one on each side, carry the whole batch.
  const Fetched two = QelcTest::fetchPairs(space, 2, Fetch::kPairs);
  EXPECT_EQ(sortedSet(two.goodbye), sortedSet({{a, c}, {b, c}}));
  EXPECT_EQ(sortedSet(two.staying), sortedSet({{a, b}}));
  EXPECT_EQ(QelcTest::fetchPairs(space, 2, Fetch::kTransitions).goodbye.size(), 2u);
  ASSERT_EQ(QelcSpaceBeginChanges(space), 1);
}

// Where a continuing pair goes by the frozen state and the status of its models.
TEST_F(QelcSpaceTest, PairsOfFrozenModelsGoByFetchAndStatus) {
  enum Section { kNone, kStaying, kFrozen };
  struct Case {
    bool freezeA, freezeB;
    int statusA;
    Fetch how;
    Section expected;
  } cases[] = {
      {true, true, 0, Fetch::kPairsIncludingFrozen, kFrozen},
      {true, true, 0, Fetch::kPairs, kNone},
      {true, true, 1, Fetch::kPairs, kStaying},  // status 1: reported although both rest
      {true, true, 1, Fetch::kPairsIncludingFrozen, kFrozen},
      {true, false, 0, Fetch::kPairs, kStaying},
      {false, true, 0, Fetch::kPairsIncludingFrozen, kStaying},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.freezeA << k.freezeB << " status " << k.statusA << " fetch "
                                    << int(k.how));
    QelcSpace* s = otherSpace();
    QelcModel* a = inserted(0.0, 0.0, 0.0, s);
    QelcModel* b = inserted(1.0, 0.0, 0.0, s);
    EXPECT_EQ(step(s).hello.size(), 1u);
    if (k.freezeA) {
      EXPECT_EQ(QelcSpaceFreezeModel(a), 1);
    }
    if (k.freezeB) {
      EXPECT_EQ(QelcSpaceFreezeModel(b), 1);
    }
    EXPECT_EQ(QelcSpaceModelIsFrozen(a), k.freezeA);
    EXPECT_EQ(QelcSpaceModelIsFrozenNoCheck(b), int(k.freezeB));
    QelcModelSetTemporaryDisabledStatus(a, k.statusA);
    const Fetched f = step(s, k.how);
    EXPECT_TRUE(f.goodbye.empty() && f.hello.empty());
    EXPECT_EQ(f.staying.size(), k.expected == kStaying ? 1u : 0u);
    EXPECT_EQ(f.frozen.size(), k.expected == kFrozen ? 1u : 0u);
    EXPECT_EQ(QelcSpaceUnfreezeModel(a), 1);
    EXPECT_FALSE(QelcSpaceModelIsFrozen(a));
  }
}

TEST_F(QelcSpaceTest, AModelInsertedParkedHasNoPairsUntilItsStatusLeavesTwo) {
  QelcModel* n = inserted(0.0);
  QelcModel* m = ball(1.0);
  QelcModelSetTemporaryDisabledStatus(m, 2);  // in no space: only stored
  ASSERT_EQ(QelcSpaceInsertModel(space, m), 1);
  EXPECT_EQ(QelcSpaceGetModelCount(space), 2);
  EXPECT_TRUE(step().empty());
  EXPECT_EQ(QelcSpacePairIsNearby(m, n), 0);

  QelcModelSetTemporaryDisabledStatus(m, 0);
  EXPECT_EQ(sortedSet(step().hello), sortedSet({{n, m}}));
  EXPECT_EQ(QelcSpacePairIsNearby(m, n), 1);

  // Parked again: the pair departs, and nothing comes while parked however the model moves.
  QelcModelSetTemporaryDisabledStatus(m, 2);
  EXPECT_EQ(sortedSet(step().goodbye), sortedSet({{n, m}}));
  moveTo(m, 0.5);
  EXPECT_TRUE(step().empty());
  EXPECT_EQ(QelcSpaceGetModelPair(m, n), nullptr);
}

// ---- Model iteration ----

TEST_F(QelcSpaceTest, GetModelGoesUpTheIdsSkipsFreedOnesAndStopsAtTheCount) {
  std::vector<QelcModel*> m;
  for (int k = 0; k < 6; ++k) m.push_back(inserted(10.0 * k));
  for (int id : {1, 3, 5}) ASSERT_EQ(QelcSpaceRemoveModel(m[id]), 1);
  ASSERT_EQ(QelcSpaceGetModelCount(space), 3);

  QelcSpaceModelIterator it;
  QelcSpaceModelIteratorBegin(space, &it);
  std::vector<QelcModel*> seen;
  QelcModel* out = nullptr;
  while (QelcSpaceGetModel(space, &it, &out)) seen.push_back(out);
  EXPECT_EQ(seen, (std::vector<QelcModel*>{m[0], m[2], m[4]}));
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(it.returned, 3);
  EXPECT_EQ(it.nextId, 5);  // the count ended it: id 5 was never looked at
}

// ---- Pairs disabled at creation ----

TEST_F(QelcSpaceTest, PairsDisabledAtCreationAreReportedOnlyOnceEnabled) {
  QelcSpace* s = otherSpace(QelcAllAxes, 1);
  ASSERT_NE(s, nullptr);
  // Three models at one place: each after the first is placed as a copy of the one before.
  QelcModel* a = inserted(0.0, 0.0, 0.0, s);
  QelcModel* b = inserted(0.0, 0.0, 0.0, s);
  QelcModel* c = inserted(0.0, 0.0, 0.0, s);
  EXPECT_EQ(QelcSpaceGetPairEnableCount(s), 0);
  EXPECT_TRUE(step(s).empty());
  EXPECT_EQ(QelcSpacePairIsEnabled(a, b), 0);
  EXPECT_EQ(QelcSpacePairIsNearby(a, b), 1);
  EXPECT_EQ(QelcSpaceGetModelPair(a, b), nullptr);

  // Enabled while open: three new pairs in this batch.
  EXPECT_EQ(QelcSpaceEnablePair(a, b), 1);
  EXPECT_EQ(QelcSpaceEnablePair(c, a), 1);
  EXPECT_EQ(QelcSpaceEnablePair(b, c), 1);
  EXPECT_EQ(QelcSpaceGetPairEnableCount(s), 3);
  const Fetched f = step(s);
  EXPECT_EQ(sortedSet(f.hello), sortedSet({{a, b}, {a, c}, {b, c}}));
  EXPECT_TRUE(f.goodbye.empty() && f.staying.empty());
  EXPECT_NE(QelcSpaceGetModelPair(a, b), nullptr);

  // Off against every model of the space.
  EXPECT_EQ(QelcSpaceSetPairEnableWith(a, 0), 1);
  EXPECT_EQ(QelcSpaceGetPairEnableCount(s), 1);
  EXPECT_EQ(sortedSet(step(s).goodbye), sortedSet({{a, b}, {a, c}}));
}

// ---- What a reader of the batch cannot see ----

TEST_F(QelcSpaceTest, WhatTheReaderCannotSee) {
  struct Row {
    const char* name;
    std::function<void(QelcSpace*)> run;
  } rows[] = {
      {"a pair live and gone within one batch leaves no trace",
       [&](QelcSpace* s) {
         QelcModel* a = inserted(0.0, 0.0, 0.0, s);
         QelcModel* b = inserted(10.0, 0.0, 0.0, s);
         EXPECT_TRUE(step(s).empty());
         moveTo(b, 1.5);
         EXPECT_EQ(QelcSpacePathUpdateAll(s, 0.0), 1);
         EXPECT_EQ(QelcSpacePairIsNearby(a, b), 1);
         moveTo(b, 10.0);
         EXPECT_EQ(QelcSpacePathUpdateAll(s, 0.0), 1);
         EXPECT_TRUE(QelcTest::closeFetchOpen(s).empty());
         EXPECT_TRUE(step(s).empty());
       }},
      {"a pair made and retired by a removal within one batch departs without arriving",
       [&](QelcSpace* s) {
         QelcModel* a = inserted(0.0, 0.0, 0.0, s);
         QelcModel* c = inserted(0.5, 0.0, 0.0, s);
         EXPECT_EQ(QelcSpaceRemoveModel(c), 1);
         const Fetched f = step(s);
         EXPECT_EQ(sortedSet(f.goodbye), sortedSet({{a, c}}));
         EXPECT_TRUE(f.hello.empty());
         EXPECT_TRUE(step(s).empty());
       }},
      {"a pair enabled while closed is new after the next opening",
       [&](QelcSpace* s) {
         QelcModel* a = inserted(0.0, 0.0, 0.0, s);
         QelcModel* b = inserted(1.0, 0.0, 0.0, s);
         EXPECT_EQ(QelcSpaceDisablePair(a, b), 1);  // new in this batch: gone at once
         EXPECT_TRUE(step(s).empty());
         ASSERT_EQ(QelcSpaceEndChanges(s), 1);
         EXPECT_EQ(QelcSpaceEnablePair(a, b), 1);
         EXPECT_EQ(QelcSpaceDisablePair(a, b), 0);  // changed once while closed: refused
         EXPECT_TRUE(QelcTest::fetchPairs(s).empty());
         ASSERT_EQ(QelcSpaceBeginChanges(s), 1);
         ASSERT_EQ(QelcSpaceEndChanges(s), 1);
         EXPECT_EQ(sortedSet(QelcTest::fetchPairs(s).hello), sortedSet({{a, b}}));
         ASSERT_EQ(QelcSpaceBeginChanges(s), 1);
         EXPECT_EQ(step(s).staying.size(), 1u);
       }},
      {"a removed model's pairs lead the old list and their nodes wait for the next opening",
       [&](QelcSpace* s) {
         QelcModel* a = inserted(0.0, 0.0, 0.0, s);
         QelcModel* b = inserted(1.5, 0.0, 0.0, s);
         QelcModel* c = inserted(30.0, 0.0, 0.0, s);
         QelcModel* d = inserted(31.5, 0.0, 0.0, s);
         QelcModel* e = inserted(60.0, 0.0, 0.0, s);
         QelcModel* f = inserted(70.0, 0.0, 0.0, s);
         EXPECT_EQ(step(s).hello.size(), 2u);
         QelcModelPair* removedRecord = QelcSpaceGetModelPair(a, b);
         moveTo(d, 40.0);  // departs by moving, before the removal
         EXPECT_EQ(QelcSpacePathUpdateAll(s, 0.0), 1);
         EXPECT_EQ(QelcSpaceRemoveModel(a), 1);
         moveTo(f, 61.5);  // a pair made in the same batch gets another node
         EXPECT_EQ(QelcSpacePathUpdateAll(s, 0.0), 1);
         ASSERT_EQ(QelcSpaceEndChanges(s), 1);
         CxPairListHead* old = cx(s)->GetOldPairOverlapList();
         ASSERT_NE(old->next, old);
         EXPECT_EQ(CxPairLinkOf(old->next)->smallerId, -1);
         EXPECT_EQ(&CxPairLinkOf(old->next)->pair, removedRecord);
         EXPECT_GE(CxPairLinkOf(old->next->next)->smallerId, 0);
         const Fetched got = QelcTest::fetchPairs(s);
         EXPECT_EQ(sortedSet({got.goodbye[0]}), sortedSet({{a, b}}));  // the record still names its models
         EXPECT_EQ(sortedSet(got.goodbye), sortedSet({{a, b}, {c, d}}));
         ASSERT_EQ(got.helloRecords.size(), 1u);
         EXPECT_NE(got.helloRecords[0], removedRecord);
         ASSERT_EQ(QelcSpaceBeginChanges(s), 1);
         moveTo(d, 31.5);  // the first pair made after the opening takes the freed node
         EXPECT_EQ(QelcSpacePathUpdateAll(s, 0.0), 1);
         EXPECT_EQ(QelcSpaceGetModelPair(c, d), removedRecord);
         EXPECT_EQ(sortedSet(QelcTest::closeFetchOpen(s).hello), sortedSet({{c, d}}));
         (void)e;
       }},
      {"Update opens and closes a batch of its own",
       [&](QelcSpace* s) {
         QelcModel* a = inserted(0.0, 0.0, 0.0, s);
         QelcModel* b = inserted(10.0, 0.0, 0.0, s);
         EXPECT_TRUE(step(s).empty());
         ASSERT_EQ(QelcSpaceEndChanges(s), 1);
         moveTo(b, 1.5);
         EXPECT_TRUE(cx(s)->Update(b->spaceIndex, 0.0));
         EXPECT_EQ(QelcSpaceIsChanging(s), 0);
         EXPECT_EQ(sortedSet(QelcTest::fetchPairs(s).hello), sortedSet({{a, b}}));
         EXPECT_EQ(QelcSpaceBeginChanges(s), 1);
       }},
      {"a moved frozen model keeps its box until it is refit by path",
       [&](QelcSpace* s) {
         QelcModel* a = inserted(0.0, 0.0, 0.0, s);
         QelcModel* b = inserted(10.0, 0.0, 0.0, s);
         EXPECT_TRUE(step(s).empty());
         EXPECT_EQ(QelcSpaceFreezeModel(b), 1);
         moveTo(b, 1.5);
         EXPECT_TRUE(step(s).empty());
         EXPECT_EQ(QelcSpaceUpdateModel(b), 1);
         EXPECT_EQ(QelcSpacePathUpdateModel(b, 0, 0.1), 1);
         EXPECT_EQ(QelcSpacePairIsNearby(a, b), 0);
         EXPECT_EQ(QelcSpacePathUpdateModel(b, 1, 0.1), 1);
         EXPECT_EQ(QelcSpacePairIsNearby(a, b), 1);
         EXPECT_EQ(sortedSet(step(s).hello), sortedSet({{a, b}}));
         EXPECT_TRUE(QelcSpaceModelIsFrozen(b));
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    QelcSpace* s = otherSpace();
    ASSERT_NE(s, nullptr);
    r.run(s);
  }
}

// ---- Destroying a space ----

// The models still in a space when it is destroyed leave it with it: space null, id -1, so that
// removing or destroying them later reads no freed memory (AddressSanitizer would show it) and
// reports nothing. They are free to enter another space.
TEST_F(QelcSpaceTest, DestroyingASpaceUnbindsTheModelsStillInIt) {
  QelcSpace* doomed = QelcSpaceAxisSortCreate(QelcAllAxes, 8, 8, 0);
  ASSERT_NE(doomed, nullptr);
  QelcModel* a = inserted(0.0, 0.0, 0.0, doomed);
  QelcModel* gone = inserted(5.0, 0.0, 0.0, doomed);
  QelcModel* b = inserted(1.0, 0.0, 0.0, doomed);
  auto own = std::make_unique<QelcTest::BallModel>(1.0, 1.5, 0.0, 0.0);
  ASSERT_EQ(QelcSpaceInsertModel(doomed, own->model), 1);
  QelcModel* elsewhere = inserted(20.0);
  ASSERT_EQ(QelcSpaceRemoveModel(gone), 1);  // leaves a freed id below the last one
  EXPECT_EQ(step(doomed).hello.size(), 3u);

  QelcSpaceDestroy(doomed);
  for (QelcModel* m : {a, b, own->model}) {
    EXPECT_EQ(QelcModelGetSpace(m), nullptr);
    EXPECT_EQ(m->spaceIndex, -1);
  }
  EXPECT_EQ(elsewhere->space, space);
  EXPECT_EQ(elsewhere->spaceIndex, 0);
  {
    ZyTest::LogCapture log;
    EXPECT_EQ(QelcSpaceRemoveModel(a), 0);
    own.reset();  // QelcModelDestroy: no longer in a space, so no row 38
    EXPECT_EQ(log.size(), 0u);
  }
  EXPECT_EQ(QelcSpaceInsertModel(space, a), 1);
  EXPECT_EQ(QelcSpaceInsertModel(space, b), 1);
  EXPECT_EQ(sortedSet(step().hello), sortedSet({{a, b}}));
}

}  // namespace
