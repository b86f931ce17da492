// Touching boxes: however a model reaches exact touch with another (its insertion, a one-model
// refit sliding in the axis arrays or walking the lists, the refit of every model, on the
// calling thread or on the frame's pool), the pair is live, and one ulp apart it is not. Over
// seeded moves on a coarse grid (many equal ends) the live pairs and the listed ones equal a
// brute-force test of closed intervals.
#include <Zy/ZyFrame>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "support/CxSmallSortTestSupport.h"

using CxTest::Box;
using CxTest::BoxSpace;
using CxTest::closedOverlap;
using CxTest::Lcg;
using CxTest::cube;
using CxTest::PairIds;

namespace {

// How a move reaches the store.
enum class Path {
  kSlide,  // a one-model refit while the axis arrays are valid
  kWalk,   // a one-model refit along the lists (a park invalidated the arrays)
  kSweep,  // UpdateAll on the calling thread
  kPool,   // UpdateAll on the frame's pool
};

const char* pathName(Path p) {
  switch (p) {
    case Path::kSlide: return "slide";
    case Path::kWalk: return "walk";
    case Path::kSweep: return "sweep";
    case Path::kPool: return "pool";
  }
  return "?";
}

constexpr Path kPaths[] = {Path::kSlide, Path::kWalk, Path::kSweep, Path::kPool};

// Enough models for the pool refit (129 and more).
constexpr int kPoolModels = 140;

// Sets up the path before the moves: the pool on, or the arrays given up for the lists by
// parking (and keeping parked) the model park.
void prepare(BoxSpace& sp, Path path, int park) {
  if (path == Path::kPool) {
    Zy::ZyFrame::instance()->setMaxThreadCount(8);
    sp->multithreading = true;
  }
  if (path == Path::kWalk) sp->Park(park, 1);
}

// Moves the models of ids to their boxes in one refit (or one after another).
void moveAll(BoxSpace& sp, Path path, const int* ids, const Box* to, int n) {
  for (int k = 0; k < n; ++k) {
    if (path == Path::kSlide || path == Path::kWalk)
      sp.move(ids[k], to[k]);
    else
      sp.box(ids[k]) = to[k];
  }
  if (path == Path::kSweep || path == Path::kPool) {
    ASSERT_TRUE(sp->UpdateAll(0.0));
  }
}

// Far apart from one another and from everything near the origin.
Box filler(int k) { return cube(100.0 + 3.0 * k, 0, 0); }

PairIds listed(BoxSpace& sp) {
  sp.reopen();
  PairIds out = sp.current();
  std::sort(out.begin(), out.end());
  return out;
}

// The still box is the unit cube [0, 1]^3; the mover, a unit cube too, comes along one axis
// from far on one side (or from overlapping) to touch it, then moves one ulp apart and back.
struct TouchCase {
  const char* name;
  double from[2];   // the mover's interval on the axis before the move
  double touch[2];  // touching
  double apart[2];  // one ulp apart
};

TEST(CxSmallSortTies, EveryPathCountsTouchingAsOverlapping) {
  const double up = std::nextafter(1.0, 2.0);
  const double down = -std::nextafter(0.0, 1.0);
  const TouchCase cases[] = {
      {"from above", {4, 5}, {1, 2}, {up, up + 1}},
      {"from below", {-5, -4}, {-1, 0}, {-1, down}},
      {"out of overlap, above", {0.5, 1.5}, {1, 2}, {up, up + 1}},
      {"out of overlap, below", {-0.5, 0.5}, {-1, 0}, {-1, down}},
  };
  for (Path path : kPaths) {
    for (int axis = 0; axis < 3; ++axis) {
      for (const TouchCase& c : cases) {
        for (bool moverFirst : {false, true}) {
          SCOPED_TRACE(std::string(pathName(path)) + ", axis " + std::to_string(axis) + ", " + c.name +
                       (moverFirst ? ", mover inserted first" : ", mover inserted second"));
          BoxSpace sp(7, 16, 16);
          const Box still = {{0, 0, 0, 1, 1, 1}};
          auto at = [&](const double* interval) {
            Box b = still;
            b.b[axis] = interval[0];
            b.b[3 + axis] = interval[1];
            return b;
          };
          const int first = sp.add(moverFirst ? at(c.from) : still);
          const int second = sp.add(moverFirst ? still : at(c.from));
          const int mover = moverFirst ? first : second;
          for (int k = 0; k < (path == Path::kPool ? kPoolModels : 2); ++k) sp.add(filler(k));
          prepare(sp, path, 2);
          const bool overlapping = c.from[1] > 0.0 && c.from[0] < 1.0;
          ASSERT_EQ(sp->GetPairOverlapStatus(first, second), overlapping);
          const PairIds pair = {{first, second}};
          const Box touching = at(c.touch);
          const Box apart = at(c.apart);
          moveAll(sp, path, &mover, &touching, 1);
          EXPECT_TRUE(sp->GetPairOverlapStatus(first, second));
          EXPECT_EQ(listed(sp), pair);
          moveAll(sp, path, &mover, &apart, 1);
          EXPECT_FALSE(sp->GetPairOverlapStatus(first, second));
          EXPECT_EQ(listed(sp), PairIds{});
          moveAll(sp, path, &mover, &touching, 1);
          EXPECT_TRUE(sp->GetPairOverlapStatus(first, second));
          EXPECT_EQ(listed(sp), pair);
          if (path == Path::kPool) {
            EXPECT_GT(sp->GetWorkUnitCount(), 0);
          }
        }
      }
    }
  }
  Zy::ZyFrame::release();
}

// On the half-unit grid in [0, 4]^3, half sizes 0 (a point), 0.5 or 1: many ends coincide.
Box gridBox(Lcg& r) {
  Box b;
  for (int k = 0; k < 3; ++k) {
    const double c = 0.5 * r.below(9);
    const double h = 0.5 * r.below(3);
    b.b[k] = c - h;
    b.b[3 + k] = c + h;
  }
  return b;
}

// Rounds of moves (a jump anywhere on the grid, or a half-unit step on one axis, for a random
// few of the models), each round one refit (or one slide per move), now and then after a model
// was replaced; after every round the store reports exactly the pairs whose closed boxes overlap
// on the sorted axes.
TEST(CxSmallSortTies, PairsOnACoarseGridMatchClosedIntervals) {
  for (Path path : kPaths) {
    for (unsigned char mask : {7, 5, 2}) {
      SCOPED_TRACE(std::string(pathName(path)) + ", mask " + std::to_string(mask));
      const int models = path == Path::kPool ? kPoolModels : 40;
      const int rounds = path == Path::kPool ? 50 : 200;
      BoxSpace sp(mask, models + 1, 64);
      Lcg r{0x5eedu + mask};
      for (int k = 0; k < models; ++k) sp.add(gridBox(r));
      const int parked = sp.add(cube(50, 50, 50));  // parked for the walk, outside the grid else
      prepare(sp, path, parked);
      int ids[kPoolModels];
      Box to[kPoolModels];
      int moves = 0;
      bool agree = true;
      for (int round = 0; round < rounds && agree; ++round) {
        // Now and then a model leaves and one enters onto the grid, placed by the insertion.
        if (r.below(3) == 0) {
          const int id = r.below(models);
          sp->Remove(id);
          ASSERT_EQ(sp.add(gridBox(r)), id);
          // The insertion made the arrays whole again: the walk gives them up once more.
          if (path == Path::kWalk) {
            sp->Park(parked, 0);
            sp->Park(parked, 1);
          }
        }
        int n = 0;
        for (int id = 0; id < models; ++id) {
          if (r.below(3) != 0) continue;
          Box b = sp.box(id);
          if (r.below(4) == 0) {
            b = gridBox(r);
          } else {
            const int axis = r.below(3);
            const double d = 0.5 * (2 * r.below(2) - 1);
            b.b[axis] += d;
            b.b[3 + axis] += d;
          }
          ids[n] = id;
          to[n++] = b;
        }
        moveAll(sp, path, ids, to, n);
        moves += n;
        PairIds expected;
        for (int i = 0; i < models && agree; ++i)
          for (int j = i + 1; j < models && agree; ++j) {
            const bool live = closedOverlap(sp.box(i), sp.box(j), mask);
            EXPECT_EQ(sp->GetPairOverlapStatus(i, j), live) << "round " << round << ": " << i << ", " << j;
            agree = sp->GetPairOverlapStatus(i, j) == live;
            if (live) expected.emplace_back(i, j);
          }
        if (!agree) break;
        const PairIds got = listed(sp);
        EXPECT_EQ(got, expected) << "round " << round;
        agree = got == expected;
      }
      if (agree) {
        EXPECT_GT(moves, 2000);
      }
    }
  }
  Zy::ZyFrame::release();
}

}  // namespace
