// The sparse hash grid: codes, placement, lookups that share a code, range queries, neighbour
// walks, recycling, and refusal of positions past the 32-bit cell range.
#include <Zy/ZyHashGrid3D>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "support/LogCapture.h"

namespace {

using Zy::ZyArray;
using Zy::ZyCoord3D;
using Zy::ZyHashGrid3D;
using Vec3 = ZyHashGrid3D::Vec3;
using MicroCell = ZyHashGrid3D::MicroCell;
using MacroCell = ZyHashGrid3D::MacroCell;

TEST(ZyCoord3D, CodeTakesTenBitsPerAxisAndEqualityIgnoresIt) {
  struct Case {
    ZyCoord3D c;
    int32_t code;
  };
  // x takes the low ten bits, y the next ten and z the ten above: (1, 2, 3) gives 1 + 2048 +
  // 3145728 = 3147777. Each axis keeps its low ten bits, so -1 becomes 1023 and 1024 becomes 0.
  // With 30 bits in use the code is never negative.
  const Case cases[] = {
      {{0, 0, 0}, 0},
      {{1, 2, 3}, 1 | 2 << 10 | 3 << 20},
      {{-1, 0, 0}, 1023},
      {{1023, 0, 0}, 1023},
      {{1024, 0, 0}, 0},
      {{0, -1, 0}, 1023 << 10},
      {{-1, -1, -1}, (1 << 30) - 1},
  };
  for (const Case& k : cases) {
    // The code is worked out on the first getCode and then kept, even in a const coordinate.
    // Reading an unhashed coordinate therefore writes to it, which matters when threads share one.
    EXPECT_FALSE(k.c.isCodeValid());
    EXPECT_EQ(k.c.getCode(), k.code) << k.c.x << " " << k.c.y << " " << k.c.z;
    EXPECT_TRUE(k.c.isCodeValid());
  }
  ZyCoord3D a(-1, 0, 0), b(1023, 0, 0);
  EXPECT_EQ(a.getCode(), b.getCode());
  EXPECT_NE(a, b);
  ZyCoord3D c(5, 6, 7);
  c.getCode();
  // New values must drop the stored code, or a later lookup would search under the code of (5, 6,
  // 7).
  c.set(-1, 0, 0);
  EXPECT_FALSE(c.isCodeValid());
  EXPECT_EQ(c, a);
  // Lexicographic order.
  EXPECT_LT(ZyCoord3D(0, 9, 9), ZyCoord3D(1, 0, 0));
  EXPECT_LT(ZyCoord3D(1, 0, 9), ZyCoord3D(1, 1, 0));
  EXPECT_LT(ZyCoord3D(1, 1, 0), ZyCoord3D(1, 1, 1));
  // A coordinate must not be less than itself, as sorting needs a strict order.
  EXPECT_FALSE(ZyCoord3D(1, 1, 1) < ZyCoord3D(1, 1, 1));
}

// n (4, 4, 4), h 1, origin 0: macro cell (0, 0, 0) spans [-2, 2) on every axis.
class Grid444 : public ::testing::Test {
 protected:
  static constexpr uint32_t kN[3] = {4, 4, 4};
  // The last argument is the pool capacity, and the pool starts full with two blocks.
  ZyHashGrid3D grid{Vec3(0, 0, 0), kN, 1.0, 2};
};

TEST_F(Grid444, PositionsMapToMacroAndMicroCoordinates) {
  struct Case {
    double x;
    int32_t macro;
    int32_t micro;
  };
  // With origin 0 the micro index is floor(x + 2) and the macro index is that divided by 4,
  // rounded down. -2.0001 gives micro -1 and macro -1, where truncating toward zero would give 0.
  // -6.0 gives micro -4, the first cell of macro -1, and 5.5 gives micro 7, the last cell of macro
  // 1.
  const Case cases[] = {
      {-2.0, 0, 0}, {1.999, 0, 3}, {2.0, 1, 4}, {-2.0001, -1, -1}, {-6.0, -1, -4}, {-6.0001, -2, -5}, {5.5, 1, 7},
  };
  for (const Case& k : cases) {
    const Vec3 p(k.x, 0.5, -0.5);
    EXPECT_EQ(grid.computeMacroCellCoord(p), ZyCoord3D(k.macro, 0, 0)) << k.x;
    EXPECT_EQ(grid.computeMicroCellCoordGlobal(p), ZyCoord3D(k.micro, 2, 1)) << k.x;
  }
  MacroCell* zero = grid.getOrCreateMacroCell(ZyCoord3D(0, 0, 0));
  for (int a = 0; a < 3; ++a) {
    // The stored bounds are drawn in by 1e-7 on each side, so a position can belong to a block by
    // its coordinate and still lie outside its stored bounds.
    EXPECT_DOUBLE_EQ(zero->minimum[a], -2.0 + 1e-7);
    EXPECT_DOUBLE_EQ(zero->maximum[a], 2.0 - 1e-7);
  }
  // Global micro (-4, 0, 0) is local 0 of macro -1; global -1 is local n - 1.
  const MicroCell* m = grid.getOrCreateMicroCell(ZyCoord3D(-4, 0, 0));
  EXPECT_EQ(m->macroCell->coordinate, ZyCoord3D(-1, 0, 0));
  EXPECT_EQ(m->i, 0u);
  EXPECT_EQ(grid.getMicroCell(Vec3(-6.0 + 1e-3, -1.5, -1.5)), m);
  // A plain lookup returns null for a block that is not live and does not create it.
  const MicroCell* last = grid.getMicroCell(ZyCoord3D(-1, -1, -1));
  EXPECT_EQ(last, nullptr);  // macro (-1, -1, -1) is not live
  last = grid.getOrCreateMicroCell(ZyCoord3D(-1, 0, 0));
  EXPECT_EQ(last->macroCell, m->macroCell);
  EXPECT_EQ(last->i, 3u);
  // The way back from the local index: -1·4 + 3 = -1.
  EXPECT_EQ(m->macroCell->computeMicroCellCoordGlobal(last), ZyCoord3D(-1, 0, 0));
  const Vec3 o = m->macroCell->getMicroCellOrigin(last);
  // Global cell -1 starts at -2 + 1 - 2 = -3. The tolerance is wider than the 1e-7 margin of the
  // stored bounds.
  EXPECT_NEAR(o[0], -3.0, 1e-6);
  EXPECT_NEAR(o[1], -2.0, 1e-6);
}

// -1 and 1023 have equal low ten bits, so both blocks are filed under code 1023. A lookup has to
// compare the full coordinate and not stop at the first block with that code.
TEST_F(Grid444, CoordinatesSharingACodeKeepTheirOwnMacroCells) {
  MacroCell* a = grid.getOrCreateMacroCell(ZyCoord3D(-1, 0, 0));
  MacroCell* b = grid.getOrCreateMacroCell(ZyCoord3D(1023, 0, 0));
  ASSERT_NE(a, b);
  EXPECT_EQ(a->coordinate.getCode(), 1023);
  EXPECT_EQ(b->coordinate.getCode(), 1023);
  EXPECT_EQ(grid.getMacroCell(ZyCoord3D(-1, 0, 0)), a);
  EXPECT_EQ(grid.getMacroCell(ZyCoord3D(1023, 0, 0)), b);
  // 2047 also has code 1023 but is not live. The lookup must return null rather than one of the
  // two blocks that share the code.
  EXPECT_EQ(grid.getMacroCell(ZyCoord3D(2047, 0, 0)), nullptr);
  EXPECT_EQ(grid.getLiveCount(), 2u);
  // Erasing the head or the second of the chain leaves the other reachable.
  for (const ZyCoord3D& first : {ZyCoord3D(1023, 0, 0), ZyCoord3D(-1, 0, 0)}) {
    // Makes both blocks live again, since the round before erased one of them.
    grid.getOrCreateMacroCell(ZyCoord3D(-1, 0, 0));
    grid.getOrCreateMacroCell(ZyCoord3D(1023, 0, 0));
    const ZyCoord3D other = first == ZyCoord3D(-1, 0, 0) ? ZyCoord3D(1023, 0, 0) : ZyCoord3D(-1, 0, 0);
    EXPECT_TRUE(grid.eraseMacroCell(first));
    // Erasing a block that is no longer live returns false and must not remove the other block
    // with the same code.
    EXPECT_FALSE(grid.eraseMacroCell(first));
    EXPECT_EQ(grid.getMacroCell(first), nullptr);
    ASSERT_NE(grid.getMacroCell(other), nullptr);
    EXPECT_EQ(grid.getMacroCell(other)->coordinate, other);
    EXPECT_EQ(grid.getMacroCells().size(), 1u);
  }
}

TEST_F(Grid444, BoxInOneMacroCellVisitsOnlyItEvenOverTheNeighboursMargin) {
  MacroCell* zero = grid.getOrCreateMacroCell(ZyCoord3D(0, 0, 0));
  grid.getOrCreateMacroCell(ZyCoord3D(1, 0, 0));
  grid.getOrCreateMacroCell(ZyCoord3D(-1, 0, 0));
  // Both corners in macro 0, past its stored bounds (within 1e-7 of the neighbours).
  const Vec3 lo(-2.0 + 0.5e-7, -1, -1), hi(2.0 - 0.5e-7, 1, 1);
  ZyArray<MacroCell*> cells;
  // The lower x of -1.99999995 lies below the block's stored minimum of -1.9999999, yet its macro
  // coordinate is 0. The range has to follow the coordinates, not the stored bounds.
  grid.getMacroCells(lo, hi, cells);
  ASSERT_EQ(cells.size(), 1u);
  EXPECT_EQ(cells[0], zero);

  // Across the +x face: both blocks, in x order; micro cells i outer, k inner.
  cells.clear();
  // The queries append to the array they are given, hence the clear before reusing it.
  grid.getMacroCells(Vec3(1.5, -0.5, -0.5), Vec3(2.5, 0.5, 0.5), cells);
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(cells[0], zero);
  EXPECT_EQ(cells[1]->coordinate, ZyCoord3D(1, 0, 0));
  ZyArray<MicroCell*> micro;
  grid.getMicroCells(Vec3(1.5, -0.5, -0.5), Vec3(2.5, 0.5, 0.5), micro);
  // x from 1.5 to 2.5 covers cells 3 and 4, y and z cover 1 and 2 each, so 2·2·2 = 8. Global cell
  // 4 is local 0 of the next block, which is why the second four entries belong to it.
  ASSERT_EQ(micro.size(), 8u);
  EXPECT_EQ(grid.getMicroCellCount(Vec3(1.5, -0.5, -0.5), Vec3(2.5, 0.5, 0.5)), 8u);
  EXPECT_EQ(micro[0]->macroCell, zero);
  EXPECT_EQ(micro[0]->i, 3u);
  EXPECT_EQ(micro[0]->j, 1u);
  EXPECT_EQ(micro[0]->k, 1u);
  EXPECT_EQ(micro[1]->k, 2u);
  EXPECT_EQ(micro[2]->j, 2u);
  EXPECT_EQ(micro[4]->macroCell->coordinate, ZyCoord3D(1, 0, 0));
  EXPECT_EQ(micro[4]->i, 0u);

  // A box over no live block appends nothing.
  micro.clear();
  grid.getMicroCells(Vec3(10, 10, 10), Vec3(20, 20, 20), micro);
  EXPECT_TRUE(micro.empty());
  EXPECT_EQ(grid.getMicroCellCount(Vec3(10, 10, 10), Vec3(20, 20, 20)), 0u);
  // Reversed on x: nothing.
  EXPECT_EQ(grid.getMicroCellCount(Vec3(2.5, 0, 0), Vec3(-2.5, 0, 0)), 0u);
}

TEST_F(Grid444, HugeBoxFindsTheLiveBlocksInCoordinateOrder) {
  // Far larger than the live set: the same blocks, in (x, y, z) order, without walking 1e15 coordinates.
  const ZyCoord3D live[] = {{5, -3, 2}, {-7, 1, 1}, {5, -3, -9}, {0, 0, 0}, {-7, 0, 4}};
  // Created out of order on purpose for the check: a result in order of creation would fail the
  // comparison below.
  for (const ZyCoord3D& c : live) grid.getOrCreateMacroCell(c);
  ZyArray<MacroCell*> cells;
  grid.getMacroCells(Vec3(-4e8, -4e8, -4e8), Vec3(4e8, 4e8, 4e8), cells);
  ASSERT_EQ(cells.size(), 5u);
  for (size_t i = 1; i < cells.size(); ++i) EXPECT_LT(cells[i - 1]->coordinate, cells[i]->coordinate);
  // The five blocks lie wholly inside the box, so all 4·4·4 = 64 cells of each are counted, 320 in
  // total.
  EXPECT_EQ(grid.getMicroCellCount(Vec3(-4e8, -4e8, -4e8), Vec3(4e8, 4e8, 4e8)), 5u * 64u);
}

TEST(ZyHashGrid3DRange, HugeBoxOverManyLiveBlocksVisitsEachOnceInOrder) {
  // 20000 live blocks scattered in a huge box: each is visited once, in (x, y, z) order, in
  // time proportional to the live set (not to its square).
  const uint32_t n[3] = {2, 2, 2};
  ZyHashGrid3D g(Vec3(0, 0, 0), n, 1.0, 0);
  // x runs from -2000 to 2000, y from 0 to 96 and z from -12 to 0. The pattern repeats only after
  // 4001·97·13 steps, so all 20000 coordinates differ. The largest product, 19999·7919, still fits
  // an int.
  for (int i = 0; i < 20000; ++i) g.getOrCreateMacroCell(ZyCoord3D((i * 7919) % 4001 - 2000, i % 97, -(i % 13)));
  ZyArray<MacroCell*> cells;
  g.getMacroCells(Vec3(-1e6, -1e6, -1e6), Vec3(1e6, 1e6, 1e6), cells);
  ASSERT_EQ(cells.size(), g.getLiveCount());
  for (size_t i = 1; i < cells.size(); ++i) ASSERT_LT(cells[i - 1]->coordinate, cells[i]->coordinate);
  // A box up to z = -11 (macro z -5) keeps only the blocks at z <= -5.
  size_t below = 0;
  // Counted from the full result, so it must happen before the array is cleared for the second
  // query.
  for (const MacroCell* c : cells) below += c->coordinate.z <= -5;
  cells.clear();
  // With two cells per axis, block z covers 2z - 1 up to 2z + 1. The limit -11 is the lower edge
  // of block -5, and that block is still part of the range.
  g.getMacroCells(Vec3(-1e6, -1e6, -1e6), Vec3(1e6, 1e6, -11.0), cells);
  EXPECT_EQ(cells.size(), below);
  for (const MacroCell* c : cells) EXPECT_LE(c->coordinate.z, -5);
}

TEST_F(Grid444, IteratorRefusesFarOffsetsAndAnEmptyIterator) {
  MacroCell* zero = grid.getOrCreateMacroCell(ZyCoord3D(0, 0, 0));
  struct Case {
    const ZyHashGrid3D::MicroCell* cell;
    int d[3];
    const char* message;
  };
  // An offset may be -1, 0 or 1 on each axis. INT32_MIN has no positive counterpart in 32 bits, so
  // a range check that takes the absolute value first would overflow on it.
  const Case cases[] = {
      {zero->microCellAt(2, 2, 2), {2, 0, 0}, "offset (2, 0, 0) is not a neighbour.\n"},
      {zero->microCellAt(1, 1, 1), {0, 0, -5}, "offset (0, 0, -5) is not a neighbour.\n"},
      {zero->microCellAt(3, 0, 1), {0, INT32_MIN, 1}, "offset (0, -2147483648, 1) is not a neighbour.\n"},
      {nullptr, {1, 0, 0}, "the iterator has no micro cell.\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    // Building an iterator on null is allowed; the refusal comes with the first use.
    ZyHashGrid3D::MicroCellIterator it(k.cell);
    ZyTest::LogCapture log;
    EXPECT_EQ(it.get(k.d[0], k.d[1], k.d[2]), nullptr);
    EXPECT_FALSE(it.step(k.d[0], k.d[1], k.d[2]));
    // A refused step must leave the iterator where it was.
    EXPECT_EQ(it.getMicroCell(), k.cell);
    EXPECT_TRUE(log.contains(std::string("ZyHashGrid3D::MicroCellIterator::get: ") + k.message, Zy::kLogDebug));
    // One entry from get and one from step. The capture starts after the iterator is built, so
    // nothing logged earlier is counted.
    EXPECT_EQ(log.size(), 2u);
  }
}

TEST_F(Grid444, IteratorCrossesIntoTheNeighbourBlockOrStops) {
  MacroCell* zero = grid.getOrCreateMacroCell(ZyCoord3D(0, 0, 0));
  // The last cell on x, so a step of +1 leaves the block while y and z still have room both ways.
  const MicroCell* edge = zero->microCellAt(3, 1, 2);
  ZyHashGrid3D::MicroCellIterator it(edge);
  EXPECT_EQ(it.get(1, 0, 0), nullptr);
  EXPECT_FALSE(it.step(1, 0, 0));
  EXPECT_EQ(it.getMicroCell(), edge);
  EXPECT_EQ(it.get(-1, 0, 0), zero->microCellAt(2, 1, 2));
  EXPECT_EQ(it.get(0, 0, 0), edge);

  MacroCell* east = grid.getOrCreateMacroCell(ZyCoord3D(1, 0, 0));
  // The iterator was made before this block existed and finds it now, so an earlier miss must not
  // be remembered. Cell 3 + 1 becomes cell 0 of the block to the east.
  EXPECT_EQ(it.get(1, 0, 0), east->microCellAt(0, 1, 2));
  // get does not move the iterator: this offset still counts from (3, 1, 2) and gives (4, 0, 3),
  // which is (0, 0, 3) in the east block.
  EXPECT_EQ(it.get(1, -1, 1), east->microCellAt(0, 0, 3));
  EXPECT_TRUE(it.step(1, 0, 0));
  EXPECT_EQ(it.getMicroCell(), east->microCellAt(0, 1, 2));

  // Interior cells by index; a corner cell diagonally into (1, 1, 1).
  ZyHashGrid3D::MicroCellIterator inner(zero->microCellAt(1, 1, 1));
  EXPECT_EQ(inner.get(1, 1, 1), zero->microCellAt(2, 2, 2));
  EXPECT_EQ(inner.get(-1, 1, 0), zero->microCellAt(0, 2, 1));
  ZyHashGrid3D::MicroCellIterator corner(zero->microCellAt(3, 3, 3));
  EXPECT_EQ(corner.get(1, 1, 1), nullptr);
  MacroCell* diagonal = grid.getOrCreateMacroCell(ZyCoord3D(1, 1, 1));
  EXPECT_EQ(corner.get(1, 1, 1), diagonal->microCellAt(0, 0, 0));

  const MicroCell* adjacent[26];
  uint32_t count = 0;
  grid.getAdjacentMicroCells(zero->microCellAt(1, 1, 1), adjacent, count);
  // The 3·3·3 cells around (1, 1, 1) all lie in the one block; without the centre that makes 26.
  EXPECT_EQ(count, 26u);
  grid.getAdjacentMicroCells(zero->microCellAt(0, 0, 0), adjacent, count);
  EXPECT_EQ(count, 7u);  // the neighbours in (-1, 0, 0) and beyond are not live
}

TEST_F(Grid444, MicroCellByPositionClampsTheFarMargin) {
  MacroCell* zero = grid.getOrCreateMacroCell(ZyCoord3D(0, 0, 0));
  struct Case {
    double x;
    uint32_t i;
  };
  // The index is floor(x + 2), held between 0 and 3: -2.5 would give -1 and becomes 0, 2.0 would
  // give 4 and becomes 3. The block does not refuse a position outside it but returns its nearest
  // cell, so the caller has to pick the right block first.
  const Case cases[] = {{-2.0, 0}, {-2.5, 0}, {-0.5, 1}, {1.9999999999, 3}, {2.0, 3}, {2.5, 3}};
  for (const Case& k : cases) {
    const MicroCell* m = zero->getMicroCell(Vec3(k.x, 0.5, 0.5));
    EXPECT_EQ(m->i, k.i) << k.x;
    EXPECT_EQ(m->j, 2u);
  }
}

TEST_F(Grid444, PositionsPastTheCellRangeAreRefused) {
  grid.getOrCreateMacroCell(ZyCoord3D(0, 0, 0));
  const double inf = std::numeric_limits<double>::infinity();
  // 3e9 is beyond the largest 32-bit integer, 2147483647. Converting such a value, an infinity or
  // a NaN to int32_t is undefined in C++, so the range check has to come before the conversion. A
  // NaN compares false with everything, so it must be refused explicitly or by a test that needs a
  // true result.
  const Vec3 bad[] = {Vec3(3e9, 0, 0), Vec3(0, -3e9, 0), Vec3(0, 0, inf), Vec3(std::nan(""), 0, 0)};
  for (const Vec3& p : bad) {
    EXPECT_FALSE(grid.isWithinCellRange(p));
    ZyTest::LogCapture log;
    EXPECT_EQ(grid.getMacroCell(p), nullptr);
    EXPECT_EQ(grid.getMicroCell(p), nullptr);
    EXPECT_TRUE(log.contains("ZyHashGrid3D::getMacroCell: position lies outside the 32-bit cell range.\n",
                             Zy::kLogDebug));
    EXPECT_EQ(log.size(), 2u);
  }
  // A plane's box.
  ZyTest::LogCapture log;
  ZyArray<MicroCell*> out;
  // The box contains the live block, but its corners have no cell coordinates. The whole query is
  // refused rather than cut down to the valid range.
  grid.getMicroCells(Vec3(-DBL_MAX, -DBL_MAX, -DBL_MAX), Vec3(DBL_MAX, DBL_MAX, 0), out);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(grid.getMicroCellCount(Vec3(-DBL_MAX, -DBL_MAX, -DBL_MAX), Vec3(DBL_MAX, DBL_MAX, 0)), 0u);
  EXPECT_TRUE(log.contains("ZyHashGrid3D::_macroRange: box lies outside the 32-bit cell range.\n", Zy::kLogDebug));
  // None of the refused lookups may have created a block.
  EXPECT_EQ(grid.getLiveCount(), 1u);
  // 2e9 is still below 2147483647, so large positions are accepted as long as their cells can be
  // numbered.
  EXPECT_TRUE(grid.isWithinCellRange(Vec3(2e9, -2e9, 0)));
}

TEST_F(Grid444, ErasedBlocksWaitInThePoolUpToItsCapacity) {
  EXPECT_EQ(grid.getPooledCount(), 2u);
  MacroCell* a = grid.getOrCreateMacroCell(ZyCoord3D(0, 0, 0));
  MacroCell* b = grid.getOrCreateMacroCell(ZyCoord3D(1, 0, 0));
  MacroCell* c = grid.getOrCreateMacroCell(ZyCoord3D(2, 0, 0));  // made new: the pool is empty
  EXPECT_EQ(grid.getPooledCount(), 0u);
  // 5 sets bits 1 and 4. The query for 4 therefore finds this block, and the query for 2 finds
  // none.
  a->flags = 5;
  EXPECT_EQ(grid.getMacroCells(4).size(), 1u);
  EXPECT_EQ(grid.getMacroCells(2).size(), 0u);
  // The order matters: the first two blocks fill the pool of two, so the third no longer fits and
  // c must not be used afterwards.
  EXPECT_TRUE(grid.eraseMacroCell(ZyCoord3D(0, 0, 0)));
  EXPECT_TRUE(grid.eraseMacroCell(ZyCoord3D(1, 0, 0)));
  EXPECT_TRUE(grid.eraseMacroCell(ZyCoord3D(2, 0, 0)));  // pool full: deleted
  EXPECT_EQ(grid.getPooledCount(), 2u);
  MacroCell* again = grid.getOrCreateMacroCell(ZyCoord3D(-3, 0, 0));
  EXPECT_EQ(again, b);  // the last one pooled
  EXPECT_EQ(again->flags, 0u);
  // Block -3 starts at -2 - 3·4 = -14, plus the margin. A reused block must get the bounds of its
  // new place.
  EXPECT_NEAR(again->minimum[0], -14.0 + 1e-7, 1e-12);
  // The micro cells of a reused block must point at it as well.
  EXPECT_EQ(again->microCells[5].macroCell, again);
  EXPECT_TRUE(again->coordinate.isCodeValid());
  // Placed from a coordinate never hashed: the block still holds its code, so concurrent
  // lookups through it only read.
  EXPECT_TRUE(grid._createMacroCell(ZyCoord3D(9, 0, 0))->coordinate.isCodeValid());
  (void)c;
}

TEST(ZyHashGrid3DCounts, FewerThanTwoCellsOnAnAxisIsReported) {
  // Declared before the grid, because the message is logged while the grid is being built. The
  // pool of one makes the constructor set up a block, so no lookup is needed.
  ZyTest::LogCapture log;
  const uint32_t n[3] = {1, 4, 4};
  ZyHashGrid3D grid(Vec3(0, 0, 0), n, 1.0, 1);
  bool reported = false;
  for (const ZyTest::LogEntry& e : log.entries())
    reported |= e.text.find("MacroCell::_init: at least two cells per axis required.") != std::string::npos;
  EXPECT_TRUE(reported);
}

TEST(ZyHashGrid3DCounts, ZeroCountsAndABadEdgeFallBackToAUsableGrid) {
  ZyTest::LogCapture log;
  const uint32_t n[3] = {0, 4, 4};
  ZyHashGrid3D grid(Vec3(0, 0, 0), n, std::nan(""), 0);
  EXPECT_TRUE(log.contains(
      "ZyHashGrid3D::ZyHashGrid3D: counts must be positive with 32-bit vertex indices; 2 per axis are used.\n",
      Zy::kLogDebug));
  EXPECT_TRUE(log.contains("ZyHashGrid3D::ZyHashGrid3D: h must be positive and finite; 1 is used.\n", Zy::kLogDebug));
  // The zero on one axis is replaced by 2, and the NaN edge by 1, so the grid can divide by both.
  EXPECT_EQ(grid.getN()[0], 2u);
  EXPECT_EQ(grid.getH(), 1.0);
  // With two cells per axis, global cell -1 is the second cell of block -1, so the fallback grid
  // still places negative cells correctly.
  EXPECT_EQ(grid.getOrCreateMicroCell(ZyCoord3D(-1, 0, 0))->macroCell->coordinate, ZyCoord3D(-1, 0, 0));

  struct Case {
    uint32_t n[3];
    bool valid;
  };
  // Each axis needs at least 2 cells, and the number of vertices must fit 32 bits. 1001 cubed is
  // 1003003001, which fits; 2001 cubed is 8012006001, above the 4294967296 values of a 32-bit
  // index.
  const Case cases[] = {{{2, 2, 2}, true},         {{1, 4, 4}, false},       {{4, 0, 4}, false},
                        {{1000, 1000, 1000}, true}, {{2000, 2000, 2000}, false}};
  for (const Case& k : cases) EXPECT_EQ(ZyHashGrid3D::areCountsValid(k.n), k.valid) << k.n[0];
  EXPECT_FALSE(ZyHashGrid3D::areCountsValid(nullptr));
}

TEST_F(Grid444, ConcurrentLookupsAndRangeQueriesOnlyRead) {
  // All blocks are created before the threads start. The threads share the grid without a lock, so
  // they may do nothing that changes it.
  for (int x = -1; x <= 1; ++x)
    for (int y = -1; y <= 1; ++y) grid.getOrCreateMacroCell(ZyCoord3D(x, y, 0));
  std::vector<std::thread> threads;
  // Each thread writes its own element, so the counts need no lock.
  std::vector<uint32_t> counts(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([this, t, &counts] {
      // The output array belongs to the thread, because the query appends to it.
      ZyArray<MicroCell*> cells;
      uint32_t n = 0;
      for (int r = 0; r < 50; ++r) {
        cells.clear();
        grid.getMicroCells(Vec3(-5, -5, -1), Vec3(5, 5, 1), cells);
        for (MicroCell* m : cells) {
          ZyHashGrid3D::MicroCellIterator it(m);
          // Cells with global index 7 on x or y look for index 8, in block 2, which is not live.
          // The threads thus run both hits and misses.
          n += it.get(1, 1, 0) != nullptr;
        }
      }
      counts[t] = n;
    });
  // The counts may be read only after the join, which orders the threads' writes before the reads
  // below.
  for (std::thread& th : threads) th.join();
  for (uint32_t n : counts) EXPECT_EQ(n, counts[0]);
  // Without this, four threads that all found nothing would pass the comparison.
  EXPECT_GT(counts[0], 0u);
}

}  // namespace
