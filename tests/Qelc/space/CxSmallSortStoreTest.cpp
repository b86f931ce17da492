// The store's records: construction and its refusals, id hand-out and recycling, the growth of the
// id table and of the pair capacity (with their log lines, keeping every status and pair), the
// bucket count, and what a memory table that gives nothing does to each growth.
#include <gtest/gtest.h>

#include <string>

#include "QelcError.h"
#include "support/CountingMemoryAPI.h"
#include "support/CxSmallSortTestSupport.h"
#include "support/LogCapture.h"

using CxTest::BoxSpace;
using CxTest::cube;
using CxTest::PairIds;

namespace {

const std::string kOutOfPairs =
    "Qelc: Out of memory for QelcModelPairs in QelcSpace. Resizing not implemented. Please use a larger number "
    "of pairs in QelcAxisSortCreate.\n";

}  // namespace

TEST(CxSmallSortStore, NewRefusesMeaninglessArguments) {
  struct Case {
    int mask, models, pairs;
    const char* message;
  } cases[] = {
      {0, 4, 4, "CxSmallSort::New: The axis mask 0 is outside 1 to 7.\n"},
      {8, 4, 4, "CxSmallSort::New: The axis mask 8 is outside 1 to 7.\n"},
      {7, 0, 4, "CxSmallSort::New: The model count 0 is not positive.\n"},
      {7, -3, 4, "CxSmallSort::New: The model count -3 is not positive.\n"},
      {7, 4, 0, "CxSmallSort::New: The pair count 0 is not positive.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ZyTest::LogCapture log;
    EXPECT_EQ(CxSmallSort::New(static_cast<unsigned char>(c.mask), c.models, c.pairs, false), nullptr);
    EXPECT_TRUE(log.contains(c.message, Zy::kLogDebug));
  }
}

TEST(CxSmallSortStore, NewSpaceIsOpenEmptyAndSortsTheMaskedAxes) {
  for (int mask = 1; mask <= 7; ++mask) {
    BoxSpace sp(static_cast<unsigned char>(mask), 10, 5);
    ASSERT_NE(sp.s, nullptr);
    EXPECT_EQ(sp->GetSortedAxisCount(), __builtin_popcount(mask));
    EXPECT_EQ(sp->GetSize(), 10);
    EXPECT_EQ(sp->GetFree(), 10);
    EXPECT_EQ(sp->GetMaxPairCount(), 5);
    EXPECT_EQ(sp->GetNodeCount(), 5);
    EXPECT_EQ(sp->GetBucketCount(), 8);
    EXPECT_TRUE(sp->IsChanging());
    EXPECT_FALSE(sp->UpdateBegin());  // already open
    EXPECT_FALSE(sp->multithreading);
    for (int axis = 0; axis < 3; ++axis) EXPECT_EQ(sp->GetAxisLow(axis)->next, sp->GetAxisHigh(axis));
  }
}

TEST(CxSmallSortStore, BucketCountIsAPowerOfTwoOfAtLeastTwo) {
  const int cases[][2] = {{1, 2}, {2, 2}, {3, 4}, {16, 16}, {17, 32}, {100, 128}};
  for (const auto& c : cases) {
    BoxSpace sp(7, 4, c[0]);
    EXPECT_EQ(sp->GetBucketCount(), c[1]) << "max pairs " << c[0];
  }
}

// A single pair capacity still files pairs: buckets 2, modulus 1.
TEST(CxSmallSortStore, OnePairCapacityGrowsAndKeepsEveryPair) {
  BoxSpace sp(7, 8, 1);
  for (int k = 0; k < 4; ++k) sp.add(cube(0.1 * k, 0, 0));
  EXPECT_EQ(sp.fresh().size(), 6u);
  EXPECT_EQ(sp->GetMaxPairCount(), 8);
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) EXPECT_NE(sp->GetPair(i, j), nullptr) << i << ", " << j;
}

TEST(CxSmallSortStore, IdsComeInOrderAndTheLastFreedFirst) {
  BoxSpace sp(7, 16, 16);
  for (int k = 0; k < 10; ++k) EXPECT_EQ(sp.add(cube(3.0 * k, 0, 0)), k);
  EXPECT_EQ(sp->GetHighestID(), 9);
  EXPECT_TRUE(sp->Remove(3));
  EXPECT_TRUE(sp->Remove(7));
  EXPECT_EQ(sp->GetFree(), 8);
  EXPECT_FALSE(sp->ValidID(3));
  EXPECT_EQ(sp.add(cube(0, 5, 0)), 7);
  EXPECT_EQ(sp.add(cube(0, 9, 0)), 3);
  // reset sorts the free ids: the lowest comes next.
  EXPECT_TRUE(sp->Remove(8));
  EXPECT_TRUE(sp->Remove(2));
  EXPECT_TRUE(sp->Remove(5));
  sp->reset();
  EXPECT_EQ(sp.add(cube(0, 20, 0)), 2);
  EXPECT_EQ(sp.add(cube(0, 30, 0)), 5);
  // Removing the top ids lowers the highest id in use past the freed ones.
  EXPECT_TRUE(sp->Remove(9));
  EXPECT_EQ(sp->GetHighestID(), 7);
}

// The id table doubles at the 65th model, then at the 129th and 257th; every status (disabled
// bits, overlap counts) and every pair survives.
TEST(CxSmallSortStore, IdTableDoublesLoggingAndKeepingStatuses) {
  BoxSpace sp(7, 64, 4096);
  ZyTest::LogCapture log;
  // Models in a row along x, each overlapping its neighbour; every third pair disabled.
  auto place = [&](int k) { return sp.add(cube(0.8 * k, 0, 0)); };
  for (int k = 0; k < 64; ++k) ASSERT_EQ(place(k), k);
  for (int k = 0; k + 1 < 64; k += 3) ASSERT_TRUE(sp->SetPairOverlapEnabled(k, k + 1, false));
  EXPECT_EQ(log.size(), 0u);
  std::vector<uint8_t> before;
  for (int i = 0; i < 64; ++i)
    for (int j = i + 1; j < 64; ++j) before.push_back(sp->GetPairStatus(i, j));

  const struct {
    int count, size;
    const char* message;
  } growth[] = {{65, 128, "Resizing geometry table size to 128 geometries\n"},
                {129, 256, "Resizing geometry table size to 256 geometries\n"},
                {257, 512, "Resizing geometry table size to 512 geometries\n"}};
  int k = 64;
  for (const auto& g : growth) {
    for (; k < g.count; ++k) ASSERT_EQ(place(k), k);
    EXPECT_EQ(sp->GetSize(), g.size);
    EXPECT_TRUE(log.contains(g.message, Zy::kLogInfo));
    EXPECT_EQ(log.count(g.message), 1u);
  }
  EXPECT_EQ(log.size(), 3u);

  size_t n = 0;
  for (int i = 0; i < 64; ++i)
    for (int j = i + 1; j < 64; ++j) ASSERT_EQ(sp->GetPairStatus(i, j), before[n++]) << i << ", " << j;
  // Neighbours overlap: 256 pairs, less the 21 disabled ones.
  for (int i = 0; i + 1 < 257; ++i) {
    const bool disabled = i < 63 && i % 3 == 0;
    EXPECT_EQ(sp->GetPair(i, i + 1) != nullptr, !disabled) << i;
  }
  EXPECT_EQ(sp.fresh().size(), 256u - 21u);
  EXPECT_EQ(sp->GetPairOverlapEnabledCount(), 257 * 256 / 2 - 21);
}

// The pair capacity doubles when the 17th node is needed; every pair keeps its node and record.
// Each model is placed from scratch (reset forgets the model to copy), so that no copy holds a
// passing node.
TEST(CxSmallSortStore, PairCapacityDoublesLoggingAndLosingNoPair) {
  BoxSpace sp(7, 64, 16);
  ZyTest::LogCapture log;
  auto place = [&](int k) {
    sp->reset();
    sp.add(cube(0.8 * k, 0, 0));
  };
  for (int k = 0; k < 17; ++k) place(k);
  EXPECT_EQ(log.size(), 0u);
  place(17);  // the 17th pair
  EXPECT_TRUE(log.contains("Resizing geometry pair table size to 32 pairs.\n", Zy::kLogDebug));
  EXPECT_EQ(log.size(), 1u);
  EXPECT_EQ(sp->GetMaxPairCount(), 32);
  EXPECT_EQ(sp->GetNodeCount(), 32);
  EXPECT_EQ(sp->GetBucketCount(), 32);
  PairIds expected;
  for (int k = 0; k < 17; ++k) expected.emplace_back(k, k + 1);
  EXPECT_EQ(sp.fresh(), expected);
  for (int k = 0; k < 17; ++k) {
    QelcModelPair* pair = sp->GetPair(k, k + 1);
    ASSERT_NE(pair, nullptr) << k;
    EXPECT_EQ(pair->modelA, sp->GetRepData(k));
    EXPECT_EQ(pair->modelB, sp->GetRepData(k + 1));
  }
}

TEST(CxSmallSortStore, PairsDisabledSpaceStartsEveryStatusDisabled) {
  BoxSpace sp(7, 8, 8, true);
  for (int k = 0; k < 4; ++k) sp.add(cube(0, 0, 0));
  EXPECT_EQ(sp->GetPairOverlapEnabledCount(), 0);
  for (int i = 0; i < 8; ++i)
    for (int j = i + 1; j < 8; ++j) EXPECT_EQ(sp->GetPairStatus(i, j) & kCxPairDisabled, kCxPairDisabled);
  // Overlapping on all axes but reported by nobody.
  EXPECT_TRUE(sp->GetPairOverlapStatus(0, 3));
  EXPECT_TRUE(sp.fresh().empty());
  EXPECT_EQ(sp->GetPair(0, 3), nullptr);
}

TEST(CxSmallSortStore, EnabledCountCountsPairsOfIdsInUse) {
  BoxSpace sp(7, 8, 8);
  for (int k = 0; k < 3; ++k) sp.add(cube(5.0 * k, 0, 0));
  EXPECT_EQ(sp->GetPairOverlapEnabledCount(), 3);
  EXPECT_TRUE(sp->SetPairOverlapEnabled(0, 2, false));
  EXPECT_EQ(sp->GetPairOverlapEnabledCount(), 2);
  sp->Remove(1);
  EXPECT_EQ(sp->GetPairOverlapEnabledCount(), 0);
}

// ---- A memory table that gives nothing ----

TEST(CxSmallSortStore, NewWithoutMemoryIsNullAndLeaksNothing) {
  size_t allocations = 0;
  {
    ZyTest::CountingMemoryAPI memory;
    CxSmallSort* s = CxSmallSort::New(7, 8, 4, false);
    ASSERT_NE(s, nullptr);
    allocations = ZyTest::CountingMemoryAPI::requests.size();
    s->Delete();
  }
  ASSERT_EQ(allocations, 13u);  // the twelve records and the rank lines
  // Every allocation of the construction in turn is the one that fails.
  for (int fail = 0; fail < static_cast<int>(allocations); ++fail) {
    SCOPED_TRACE(fail);
    ZyTest::CountingMemoryAPI memory;
    ZyTest::LogCapture log;
    memory.failAfter = fail;
    CxSmallSort* s = CxSmallSort::New(7, 8, 4, false);
    EXPECT_EQ(s, nullptr);
    if (s) s->Delete();
    EXPECT_TRUE(log.contains("CxSmallSort::New: Out of memory for a space of 8 models.\n", Zy::kLogError));
    EXPECT_EQ(ZyTest::CountingMemoryAPI::live.load(), 0);
  }
}

// A full table that cannot grow refuses the model (-1) and keeps every id, status and pair.
TEST(CxSmallSortStore, InsertIntoAFullTableWithoutMemoryFails) {
  ZyTest::CountingMemoryAPI memory;
  {
    BoxSpace sp(7, 4, 16);
    for (int k = 0; k < 4; ++k) sp.add(cube(0.8 * k, 0, 0));
    sp->SetPairOverlapEnabled(0, 1, false);
    const PairIds fresh = sp.fresh();
    ZyTest::LogCapture log;
    memory.failAfter = 2;  // some of the grown records, not all
    EXPECT_EQ(sp.add(cube(10, 0, 0)), -1);
    EXPECT_TRUE(log.contains("CxSmallSort::SetSize: Out of memory for 8 geometries.\n", Zy::kLogError));
    EXPECT_FALSE(log.contains("Resizing geometry table size to 8 geometries\n"));
    EXPECT_EQ(sp->GetSize(), 4);
    EXPECT_EQ(sp->GetFree(), 0);
    EXPECT_FALSE(sp->GetPairOverlapEnabled(0, 1));
    EXPECT_EQ(sp.fresh(), fresh);
    // With memory back the table grows as usual.
    memory.failAfter = -1;
    EXPECT_EQ(sp.add(cube(10, 0, 0)), 4);
    EXPECT_EQ(sp->GetSize(), 8);
  }
  EXPECT_EQ(ZyTest::CountingMemoryAPI::live.load(), 0);
}

// An insertion that cannot have a node for a pair it makes is undone: row 24 once, -1, and no
// trace of the model (no id, status, node or retired pair). With memory back it goes in.
TEST(CxSmallSortStore, InsertWithoutAPairNodeIsUndone) {
  struct Case {
    const char* name;
    int pairs;  // the pair capacity: the third model finds one node free, or none
  } cases[] = {{"no node free", 1}, {"one node free, then none", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZyTest::CountingMemoryAPI memory;
    {
      BoxSpace sp(7, 8, c.pairs);
      sp.add(cube(0, 0, 0));
      sp.add(cube(0.5, 0, 0));  // takes a node; the third model is placed as a copy of this one
      const int freeNodes = sp->GetFreeNodeCount();
      ZyTest::LogCapture log;
      memory.failAfter = 0;
      EXPECT_EQ(sp.add(cube(0.2, 0, 0)), -1);  // two more pairs, a node for one at most
      EXPECT_EQ(log.count(kOutOfPairs), 1u);
      EXPECT_EQ(sp->GetFree(), 6);
      EXPECT_FALSE(sp->ValidID(2));
      EXPECT_EQ(sp->GetHighestID(), 1);
      EXPECT_EQ(sp->GetFreeNodeCount(), freeNodes);
      EXPECT_EQ(sp->GetPairStatus(0, 2), 0);
      EXPECT_EQ(sp->GetPairStatus(1, 2), 0);
      EXPECT_EQ(sp.fresh(), (PairIds{{0, 1}}));
      EXPECT_TRUE(sp.removed().empty());
      EXPECT_EQ(sp->GetPairOverlapEnabledCount(), 1);
      sp->UpdateEnd();
      EXPECT_TRUE(sp.old().empty());
      sp->UpdateBegin();
      memory.failAfter = -1;
      EXPECT_EQ(sp.add(cube(0.2, 0, 0)), 2);
      EXPECT_EQ(sp.fresh().size(), 2u);
      EXPECT_NE(sp->GetPair(0, 2), nullptr);
      EXPECT_NE(sp->GetPair(1, 2), nullptr);
    }
    EXPECT_EQ(ZyTest::CountingMemoryAPI::live.load(), 0);
  }
}

// No node for a pair that becomes live by a move: row 24 as an error, the pair live but
// nodeless, and the steps that look its node up take the missing node as nothing to do. With
// memory back, the pair gets a node the next time it becomes live.
TEST(CxSmallSortStore, NoPairNodeReportsRow24AndLeavesThePairNodeless) {
  ZyTest::CountingMemoryAPI memory;
  {
    BoxSpace sp(7, 8, 1);
    sp.add(cube(0, 0, 0));
    sp.add(cube(0.5, 0, 0));  // takes the one node
    sp->reset();              // placed from scratch: no copy passes through nodes on its way
    const int c = sp.add(cube(20, 0, 0));
    ASSERT_EQ(c, 2);
    ZyTest::LogCapture log;
    memory.failAfter = 0;
    sp.move(c, cube(0.2, 0, 0));  // two more pairs, no node for either
    EXPECT_TRUE(log.contains(kOutOfPairs, Zy::kLogError));
    EXPECT_TRUE(sp->GetPairOverlapStatus(0, 2));
    EXPECT_EQ(sp->GetPair(0, 2), nullptr);
    EXPECT_EQ(sp->GetPairStatus(0, 2) & kCxPairChanged, 0);
    EXPECT_EQ(sp.fresh(), (PairIds{{0, 1}}));
    // Disabling the nodeless pair, enabling it (no memory: refused), leaving and coming back.
    EXPECT_TRUE(sp->SetPairOverlapEnabled(0, 2, false));
    EXPECT_FALSE(sp->SetPairOverlapEnabled(0, 2, true));
    EXPECT_FALSE(sp->GetPairOverlapEnabled(0, 2));
    memory.failAfter = -1;
    EXPECT_TRUE(sp->SetPairOverlapEnabled(0, 2, true));
    EXPECT_NE(sp->GetPair(0, 2), nullptr);
    sp.move(c, cube(20, 0, 0));
    sp.move(c, cube(0.2, 0, 0));
    EXPECT_NE(sp->GetPair(1, 2), nullptr);
    EXPECT_EQ(sp.fresh(), (PairIds{{0, 1}, {1, 2}, {0, 2}}));
    EXPECT_TRUE(sp.old().empty());
    sp->Remove(c);
    EXPECT_EQ(sp.removed(), (PairIds{{0, 2}, {1, 2}}));
  }
  EXPECT_EQ(ZyTest::CountingMemoryAPI::live.load(), 0);
}
