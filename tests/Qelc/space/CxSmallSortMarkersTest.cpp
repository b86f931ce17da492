// Markers and overlap transitions: which axes count, ties between touching boxes, the placement
// of a new model (from scratch, by copy), pairs that come and go within a batch, parking,
// removal and what a recycled id inherits; insertions between refits against the list walks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "support/CountingMemoryAPI.h"
#include "support/CxSmallSortTestSupport.h"
#include "support/LogCapture.h"

using CxTest::Box;
using CxTest::BoxSpace;
using CxTest::cube;
using CxTest::PairIds;

// Two boxes that overlap on exactly the axes of a pattern: the pair is live when the pattern
// covers every sorted axis, whatever the unsorted axes do.
TEST(CxSmallSortMarkers, OnlySortedAxesCount) {
  for (int mask = 1; mask <= 7; ++mask) {
    for (int overlapping = 0; overlapping <= 7; ++overlapping) {
      SCOPED_TRACE(testing::Message() << "mask " << mask << ", overlapping axes " << overlapping);
      BoxSpace sp(static_cast<unsigned char>(mask), 4, 4);
      sp.add(cube(0, 0, 0));
      const double at[3] = {overlapping & 1 ? 0.5 : 3.0, overlapping & 2 ? 0.5 : 3.0, overlapping & 4 ? 0.5 : 3.0};
      sp.add(cube(at[0], at[1], at[2]));
      const bool live = (overlapping & mask) == mask;
      EXPECT_EQ(sp->GetPairOverlapStatus(0, 1), live);
      EXPECT_EQ(sp->GetPairStatus(0, 1) & kCxPairCountMask, __builtin_popcount(overlapping & mask) & 3);
      EXPECT_EQ(sp.fresh(), (live ? PairIds{{0, 1}} : PairIds{}));
      // Moving apart on an unsorted axis changes nothing; on a sorted one it parts them.
      for (int axis = 0; axis < 3; ++axis) {
        Box far = sp.box(1);
        far.b[axis] += 10.0;
        far.b[3 + axis] += 10.0;
        const Box back = sp.box(1);
        sp.move(1, far);
        EXPECT_EQ(sp->GetPairOverlapStatus(0, 1), live && !(mask & (1 << axis))) << "axis " << axis;
        sp.move(1, back);
        EXPECT_EQ(sp->GetPairOverlapStatus(0, 1), live);
      }
    }
  }
}

// Boxes touching at one value overlap, whichever arrives or moves last: at equal values a min
// end sits before a max end.
TEST(CxSmallSortMarkers, TouchingBoxesOverlapWhateverTheArrivalOrder) {
  const Box left = {{0, 0, 0, 1, 1, 1}};
  const Box right = {{1, 0, 0, 2, 1, 1}};
  const Box farRight = {{3, 0, 0, 4, 1, 1}};
  struct Case {
    const char* name;
    Box first, second, secondMovedTo;
  } cases[] = {
      {"right after left", left, right, right},
      {"left after right", right, left, left},
      {"right moved down to touch", left, farRight, right},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoxSpace sp(7, 4, 4);
    sp.add(c.first);
    sp.add(c.second);
    sp.move(1, c.secondMovedTo);
    EXPECT_TRUE(sp->GetPairOverlapStatus(0, 1));
  }
}

// The first model takes the empty-axis path and leaves no model to copy; the second is placed
// from scratch and becomes the one the third copies.
TEST(CxSmallSortMarkers, ModelsAtOnePlaceBecomeLiveAtOnce) {
  BoxSpace sp(7, 8, 8);
  EXPECT_EQ(sp.add(cube(0, 0, 0)), 0);
  for (int axis = 0; axis < 3; ++axis) {
    const CxSmallSortMarker* m = sp->GetAxisLow(axis)->next;
    EXPECT_EQ(m->value, -0.5);
    EXPECT_EQ(m->next->value, 0.5);
    EXPECT_EQ(m->next->next, sp->GetAxisHigh(axis));
  }
  sp.add(cube(0, 0, 0));
  EXPECT_EQ(sp.fresh(), (PairIds{{0, 1}}));
  sp.add(cube(0, 0, 0));
  EXPECT_EQ(sp.fresh(), (PairIds{{0, 1}, {0, 2}, {1, 2}}));
  // A copy that slides away keeps only the pairs its box has.
  sp.add(cube(0.8, 0, 0));
  sp.add(cube(5, 5, 5));
  EXPECT_EQ(sp.fresh(), (PairIds{{0, 1}, {0, 2}, {1, 2}, {0, 3}, {1, 3}, {2, 3}}));
  for (int k = 0; k < 4; ++k) EXPECT_EQ(sp->GetPairStatus(k, 4) & kCxPairCountMask, 0) << k;
}

// The copied pair with the last model gets the changed bit only with a node: in a space whose
// pairs start disabled, three models at one place, then every pair enabled while open, are
// three new pairs.
TEST(CxSmallSortMarkers, CopiedDisabledPairsCanBeEnabledWhileOpen) {
  BoxSpace sp(7, 8, 8, true);
  for (int k = 0; k < 3; ++k) sp.add(cube(0, 0, 0));
  for (int i = 0; i < 3; ++i)
    for (int j = i + 1; j < 3; ++j) EXPECT_EQ(sp->GetPairStatus(i, j), kCxPairDisabled | 3) << i << ", " << j;
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(sp->SetPairOverlapEnabled(k, true));
  EXPECT_EQ(sp.fresh(), (PairIds{{0, 1}, {0, 2}, {1, 2}}));
  for (int i = 0; i < 3; ++i)
    for (int j = i + 1; j < 3; ++j) EXPECT_NE(sp->GetPair(i, j), nullptr) << i << ", " << j;
}

TEST(CxSmallSortMarkers, LiveAndGoneInOneBatchLeavesNoTrace) {
  BoxSpace sp(7, 8, 8);
  sp.add(cube(0, 0, 0));
  sp.add(cube(5, 0, 0));
  sp->UpdateEnd();
  sp->UpdateBegin();
  const int freeNodes = sp->GetFreeNodeCount();
  sp.move(1, cube(0.5, 0, 0));
  EXPECT_EQ(sp.fresh(), (PairIds{{0, 1}}));
  EXPECT_EQ(sp->GetFreeNodeCount(), freeNodes - 1);
  sp.move(1, cube(5, 0, 0));
  EXPECT_EQ(sp->GetFreeNodeCount(), freeNodes);
  EXPECT_EQ(sp->GetPairStatus(0, 1), 2);
  sp->UpdateEnd();
  EXPECT_TRUE(sp.fresh().empty());
  EXPECT_TRUE(sp.current().empty());
  EXPECT_TRUE(sp.old().empty());
}

TEST(CxSmallSortMarkers, GoneAndBackInOneBatchIsNeitherNewNorDeparted) {
  BoxSpace sp(7, 8, 8);
  sp.add(cube(0, 0, 0));
  sp.add(cube(0.5, 0, 0));
  sp->UpdateEnd();
  sp->UpdateBegin();
  QelcModelPair* pair = sp->GetPair(0, 1);
  sp.move(1, cube(5, 0, 0));
  EXPECT_EQ(sp.old(), (PairIds{{0, 1}}));
  EXPECT_TRUE(sp.current().empty());
  sp.move(1, cube(0.5, 0, 0));
  EXPECT_EQ(sp.current(), (PairIds{{0, 1}}));
  EXPECT_EQ(sp->GetPair(0, 1), pair);
  sp->UpdateEnd();
  EXPECT_TRUE(sp.fresh().empty());
  EXPECT_TRUE(sp.old().empty());
  EXPECT_EQ(sp->GetPairStatus(0, 1), 3);
}

// Parking retires the live pairs through the removed pair list, keeps the disabled bits and
// zeroes the counts; unparking counts again.
TEST(CxSmallSortMarkers, ParkingRetiresPairsAndKeepsDisabledBits) {
  BoxSpace sp(7, 8, 8);
  for (int k = 0; k < 4; ++k) sp.add(cube(0.1 * k, 0.1 * k, 0.1 * k));
  sp->SetPairOverlapEnabled(1, 3, false);
  sp->UpdateEnd();
  sp->UpdateBegin();
  sp->Park(1, 1);
  EXPECT_EQ(sp.removed(), (PairIds{{0, 1}, {1, 2}}));
  for (int j : {0, 2, 3}) EXPECT_EQ(sp->GetPairStatus(1, j), j == 3 ? kCxPairDisabled : 0) << j;
  EXPECT_EQ(sp.current(), (PairIds{{0, 2}, {0, 3}, {2, 3}}));
  sp.move(3, cube(9, 0.3, 0.3));  // moving others past a parked model counts nothing with it
  EXPECT_EQ(sp->GetPairStatus(1, 3), kCxPairDisabled);
  sp->Park(1, 0);
  EXPECT_EQ(sp->GetPairStatus(1, 3), kCxPairDisabled | 2);
  EXPECT_EQ(sp.fresh(), (PairIds{{0, 1}, {1, 2}}));
  sp->UpdateEnd();
  EXPECT_EQ(sp.old(), (PairIds{{-1, 1}, {-1, 2}, {0, 3}, {2, 3}}));
}

TEST(CxSmallSortMarkers, ParkedModelGetsNoPairsUntilUnparked) {
  BoxSpace sp(7, 8, 8);
  sp.add(cube(0, 0, 0));
  const int parked = sp.add(cube(0, 0, 0), 1);
  EXPECT_TRUE(sp->ValidID(parked));
  EXPECT_TRUE(sp.fresh().empty());
  EXPECT_FALSE(sp->GetPairOverlapStatus(0, parked));
  sp->Park(parked, 0);
  sp->Park(parked, 0);  // linked already: nothing
  EXPECT_EQ(sp.fresh(), (PairIds{{0, 1}}));
}

// Whatever state the pairs of an id were in, parked or not, live or not, disabled or counting,
// its next model starts from the default status with every other id.
TEST(CxSmallSortMarkers, RecycledIdInheritsNothing) {
  for (bool disabledSpace : {false, true}) {
    SCOPED_TRACE(disabledSpace ? "pairs start disabled" : "pairs start enabled");
    const uint8_t start = disabledSpace ? kCxPairDisabled : 0;
    struct Case {
      const char* name;
      bool park;
    } cases[] = {{"linked", false}, {"parked", true}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      BoxSpace sp(7, 8, 8, disabledSpace);
      sp.add(cube(0, 0, 0));
      sp.add(cube(0.5, 0, 0));  // overlapping 1 on all axes
      sp.add(cube(0.5, 3, 0));  // overlapping 1 on two axes
      const int victim = sp.add(cube(0.5, 0.2, 0));
      sp->SetPairOverlapEnabled(victim, 0, disabledSpace);  // flipped from the start
      if (c.park) sp->Park(victim, 1);
      ASSERT_TRUE(sp->Remove(victim));
      for (int j = 0; j < sp->GetSize(); ++j) {
        if (j == victim) continue;
        EXPECT_EQ(sp->GetPairStatus(victim, j), start) << j;
      }
      EXPECT_EQ(sp.add(cube(50, 50, 50)), victim);
      for (int j = 0; j < 3; ++j) EXPECT_EQ(sp->GetPairStatus(victim, j), start) << j;
      EXPECT_EQ(sp->GetPairOverlapEnabled(victim, 0), !disabledSpace);
    }
  }
}

TEST(CxSmallSortMarkers, InvalidIdsAreRefused) {
  BoxSpace sp(7, 4, 4);
  sp.add(cube(0, 0, 0));
  sp.add(cube(5, 0, 0));
  sp->Remove(1);
  for (int id : {-1, 1, 4, 99}) {
    SCOPED_TRACE(id);
    const std::string holds = "The id " + std::to_string(id) + " holds no model.\n";
    ZyTest::LogCapture log;
    EXPECT_FALSE(sp->Remove(id));
    EXPECT_TRUE(log.contains("CxSmallSort::Remove: " + holds, Zy::kLogDebug));
    EXPECT_FALSE(sp->SetDynamic(id, false));
    EXPECT_TRUE(log.contains("CxSmallSort::SetDynamic: " + holds, Zy::kLogDebug));
    EXPECT_FALSE(sp->GetDynamic(id));
    sp->Park(id, 1);
    EXPECT_TRUE(log.contains("CxSmallSort::Park: " + holds, Zy::kLogDebug));
  }
  EXPECT_EQ(sp->GetFree(), 3);
  EXPECT_TRUE(sp->GetDynamic(0));
  ZyTest::LogCapture log;
  EXPECT_EQ(sp->Insert(nullptr, 0), -1);
  EXPECT_TRUE(log.contains("CxSmallSort::Insert: Model is null.\n", Zy::kLogDebug));
  EXPECT_EQ(sp->GetFree(), 3);
}

// A model without a box has the empty box (min above max). It overlaps nothing, also when two
// axes are sorted, where a crossed-over pair of ends would make the count (-1 per axis) read as
// 2, live.
TEST(CxSmallSortMarkers, EmptyBoxOverlapsNothing) {
  const double big = std::numeric_limits<double>::max();
  const Box empty = {{big, big, big, -big, -big, -big}};
  for (int mask : {1, 3, 6, 7}) {
    SCOPED_TRACE(mask);
    BoxSpace sp(static_cast<unsigned char>(mask), 8, 8);
    sp.add(cube(0, 0, 0));
    sp.add(cube(0.4, 0, 0));
    const int e = sp.add(empty);  // copied from the last model, then moved
    const int f = sp.add(cube(0.2, 0, 0));
    sp.move(f, empty);
    sp.add(empty);
    sp.move(e, cube(0.1, 0, 0));
    sp.move(e, empty);
    for (int i = 0; i < 5; ++i)
      for (int j = i + 1; j < 5; ++j) EXPECT_EQ(sp->GetPairOverlapStatus(i, j), i == 0 && j == 1) << i << ", " << j;
  }
}

TEST(CxSmallSortMarkers, NotANumberBoxIsRefusedAndTheMarkersStay) {
  BoxSpace sp(7, 8, 8);
  sp.add(cube(0, 0, 0));
  const int b = sp.add(cube(0.5, 0, 0));
  Box bad = cube(9, 0, 0);
  bad.b[4] = std::nan("");
  ZyTest::LogCapture log;
  sp.move(b, bad);
  EXPECT_TRUE(log.contains("CxSmallSort::NormaliseBox: The box of id 1 is not a number.\n", Zy::kLogDebug));
  EXPECT_TRUE(sp->GetPairOverlapStatus(0, b));
  // Entering with such a box is refused: the id goes back to the free stack.
  EXPECT_EQ(sp.add(bad), -1);
  EXPECT_EQ(sp->GetFree(), 6);
  EXPECT_EQ(sp.add(cube(0, 0, 0)), 2);
}

namespace {

// Insertions between refits, with the placed markers, their rank gaps and their merges into the
// axis arrays all at work: 240 cubes in a row along x, each overlapping the last (every new end
// lands at the top of its axes, halving one rank gap after another), then 120 steps of a small
// random move of every model and a refit, each followed by one insertion at a random place, by
// a run of six, or by a jump of one model alone and an insertion beside it. One line per batch,
// the new and the departed pairs in list order.
// starve: no memory after the space is made, so that every insertion walks the axis lists.
std::vector<std::string> insertBetweenRefits(bool starve) {
  BoxSpace sp(7, 512, 8192);
  std::optional<ZyTest::CountingMemoryAPI> table;
  if (starve) {
    table.emplace();
    ZyTest::CountingMemoryAPI::failAfter = 0;
  }
  uint64_t state = 12345;
  auto below = [&](int n) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<int>((state >> 33) % static_cast<uint64_t>(n));
  };
  auto text = [](const PairIds& pairs) {
    std::string out;
    for (const auto& p : pairs) out += std::to_string(p.first) + "," + std::to_string(p.second) + " ";
    return out;
  };
  std::vector<std::string> lines;
  auto batch = [&] {
    sp->UpdateEnd();
    lines.push_back(text(sp.fresh()) + "| " + text(sp.old()));
    sp->UpdateBegin();
  };
  std::vector<int> ids;
  for (int k = 0; k < 240; ++k) {
    ids.push_back(sp.add(cube(0.8 * k, 0.1 * (k % 3), 0)));
    if (k % 40 == 39) batch();
  }
  for (int step = 0; step < 120; ++step) {
    for (int id : ids) {
      Box& b = sp.box(id);
      for (int axis = 0; axis < 3; ++axis) {
        const double d = 0.05 * (below(5) - 2);
        b.b[axis] += d;
        b.b[3 + axis] += d;
      }
    }
    EXPECT_TRUE(sp->UpdateAll(0.0));
    if (step % 5 == 2) {
      const double x = 0.1 * below(1920), y = 0.1 * below(10);
      sp.move(ids[static_cast<size_t>(below(static_cast<int>(ids.size())))], cube(x, y, 0));
      ids.push_back(sp.add(cube(x + 0.3, y, 0.2)));
    }
    for (int n = step % 10 == 9 ? 6 : 1; n > 0 && ids.size() < 500; --n)
      ids.push_back(sp.add(cube(0.1 * below(1920), 0.1 * below(10), 0.1 * below(10))));
    batch();
  }
  return lines;
}

}  // namespace

// The placement in the axis arrays reports what the walks along the lists report, in order.
TEST(CxSmallSortMarkers, InsertionsBetweenRefitsReportWhatTheListWalksReport) {
  const std::vector<std::string> indexed = insertBetweenRefits(false);
  const std::vector<std::string> walked = insertBetweenRefits(true);
  ASSERT_EQ(indexed.size(), walked.size());
  size_t reported = 0;
  for (size_t k = 0; k < indexed.size(); ++k) {
    EXPECT_EQ(indexed[k], walked[k]) << "batch " << k;
    reported += indexed[k].size();
  }
  EXPECT_GT(reported, 1000u);  // the scene makes and breaks pairs
}
