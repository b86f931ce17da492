#include <QeldsConstraints.h>
#include <QeldsLCP.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "support/LcpProblemSupport.h"
#include "support/LogCapture.h"

using LcpTest::BoxedProblem;
using LcpTest::Dense;
using LcpTest::Outcome;
using LcpTest::scaleOf;

namespace {

// One call of an LCP function on A (loaded with P) with fresh scratch from its own pool; x and
// the states start from the given warm start (zeros by default).
Outcome solveWith(lcp_fn fn, const BoxedProblem& P, LCPMatrix& A, QeldsLCPSolverParameters p,
        std::vector<double> x0 = {}, std::vector<int> s0 = {}) {
  const int n = P.n();
  Outcome r;
  r.x = x0.empty() ? std::vector<double>(n, 0.0) : x0;
  r.state = s0.empty() ? std::vector<int>(n, 0) : s0;
  std::vector<double> b = P.b, lo = P.lo, hi = P.hi;
  LcpTest::Pool scratch;
  problem_data pd;
  reset_problem_data(&pd);
  EXPECT_TRUE(allocate_temp(&pd, n, &scratch.pool));
  r.result = fn(&r.stats, &A, r.x.data(), b.data(), lo.data(), hi.data(), r.state.data(), &p, &scratch.pool, &pd);
  destroy_temp(&pd, &scratch.pool);
  return r;
}

struct Solver {
  const char* name;
  lcp_fn fn;
};
const Solver kSolvers[] = {{"cycle_detect_lcp_solver", cycle_detect_lcp_solver},
                           {"lcp_solver_hybrid_direct", lcp_solver_hybrid_direct}};

}  // namespace

// A table of random problems: SPD A = B B^T + eps I, random b and every kind of bound (unbounded,
// one-sided, boxes, lo = hi). Up to 6 rows the answer is the one index set of the 3^n that meets
// the conditions; up to 16 rows the conditions are checked directly. Both LCP functions, on the
// band matrix, and the cycle-detecting one also on a block matrix.
TEST(CycleDetectLcpSolver, RandomBoxedTableAgreesWithBruteForceEnumeration) {
  std::mt19937 rng(1404);
  QeldsLCPSolverParameters tight = LcpTest::defaultLcpParameters();
  tight.tolerance = 1e-9;
  int enumerated = 0;
  for (int n = 1; n <= 16; ++n) {
    for (int trial = 0; trial < 12; ++trial) {
      SCOPED_TRACE("n = " + std::to_string(n) + ", trial " + std::to_string(trial));
      const BoxedProblem P = LcpTest::randomBoxedProblem(n, rng);
      std::vector<double> ref;
      if (n <= 6) {
        const auto all = LcpTest::enumerateSolutions(P);
        ASSERT_EQ(all.size(), 1u) << "an SPD problem has exactly one solution";
        ref = all[0];
        ++enumerated;
      }
      LcpTest::Band band(P.A);
      LcpTest::Block block(P.A);
      for (const Solver& s : kSolvers) {
        SCOPED_TRACE(s.name);
        for (LCPMatrix* A : {static_cast<LCPMatrix*>(&band.m), static_cast<LCPMatrix*>(&block.m)}) {
          if (A == &block.m && s.fn != cycle_detect_lcp_solver) continue;
          SCOPED_TRACE(A->get_name());
          const Outcome r = solveWith(s.fn, P, *A, tight);
          EXPECT_EQ(r.result, kLCPSolved);
          EXPECT_LE(LcpTest::complementarityError(P, r.x), 1e-8 * scaleOf(P.b));
          if (!ref.empty()) {
            EXPECT_LE(LcpTest::maxDiff(r.x, ref, n), 1e-8 * scaleOf(ref));
          }
        }
      }
      // With the default tolerance the conditions hold to that tolerance.
      const Outcome loose = solveWith(cycle_detect_lcp_solver, P, band.m, LcpTest::defaultLcpParameters());
      EXPECT_EQ(loose.result, kLCPSolved);
      EXPECT_LE(LcpTest::complementarityError(P, loose.x), 1.01e-3);
    }
  }
  EXPECT_EQ(enumerated, 72);
}

// A row with lo = hi = 0 is excluded and forced to zero before the first iteration (state 48),
// whatever its warm start, and keeps that state; the other rows are solved around it.
TEST(CycleDetectLcpSolver, ZeroBoxGivesState48AndZeroMultiplier) {
  BoxedProblem P{Dense(3), {1.0, 2.0, 3.0}, {-DBL_MAX, 0.0, 0.0}, {DBL_MAX, 0.0, DBL_MAX}};
  P.A(0, 0) = 2.0, P.A(1, 1) = 3.0, P.A(2, 2) = 4.0;
  P.A(0, 1) = P.A(1, 0) = 0.5, P.A(1, 2) = P.A(2, 1) = 0.25;
  LcpTest::Band band(P.A);
  for (const Solver& s : kSolvers) {
    SCOPED_TRACE(s.name);
    const Outcome r = solveWith(s.fn, P, band.m, LcpTest::defaultLcpParameters(), {7.0, 7.0, 7.0}, {0, 2, 0});
    EXPECT_EQ(r.result, kLCPSolved);
    EXPECT_EQ(r.state[1], 48);
    EXPECT_EQ(r.x[1], 0.0);
    // Rows 0 and 2 alone: [2 0; 0 4] x = [1 3] gives 0.5 and 0.75, inside their boxes.
    EXPECT_NEAR(r.x[0], 0.5, 1e-12);
    EXPECT_NEAR(r.x[2], 0.75, 1e-12);
    EXPECT_EQ(r.state[0], 0);
    EXPECT_EQ(r.state[2], 0);
  }
}

// Maximum iterations 0: no iteration, x = A^-1 b however far outside its box, result 3 with the
// iteration-limit message, one failure and no iteration counted.
TEST(CycleDetectLcpSolver, ZeroIterationLimitReturns3WithTheUnconstrainedSolution) {
  std::mt19937 rng(3);
  BoxedProblem P = LcpTest::randomBoxedProblem(7, rng);
  for (int i = 0; i < 7; ++i) P.lo[i] = 0.0, P.hi[i] = 1e-3;  // A^-1 b leaves these boxes
  const std::vector<double> z = LcpTest::solve(P.A, P.b);
  LcpTest::Band band(P.A);
  QeldsLCPSolverParameters p = LcpTest::defaultLcpParameters();
  p.maxIterations = 0;
  ZyTest::LogCapture log;
  const Outcome r = solveWith(cycle_detect_lcp_solver, P, band.m, p);
  EXPECT_EQ(r.result, kLCPIterationLimit);
  EXPECT_LE(LcpTest::maxDiff(r.x, z, 7), 1e-10 * scaleOf(z));
  EXPECT_TRUE(log.contains("cycle_detect_lcp_solver: Maximum number of iterations [0] reached. Stopping.\n",
                           Zy::kLogTrace));
  EXPECT_FALSE(log.contains("cycle_detect_lcp_solver: Not able to find a solution, returning best result\n"));
  EXPECT_EQ(r.stats.lcpFailures, 1);
  EXPECT_EQ(r.stats.lcpIterations, 0);

  // A negative limit is refused: nothing solved, x and the states left alone.
  p.maxIterations = -1;
  for (const Solver& s : kSolvers) {
    SCOPED_TRACE(s.name);
    ZyTest::LogCapture refusal;
    const Outcome none = solveWith(s.fn, P, band.m, p, std::vector<double>(7, 9.0), std::vector<int>(7, 2));
    EXPECT_EQ(none.result, kLCPRefused);
    EXPECT_EQ(none.x, std::vector<double>(7, 9.0));
    EXPECT_EQ(none.state, std::vector<int>(7, 2));
    EXPECT_EQ(none.stats.lcpIterations, 0);
    EXPECT_TRUE(refusal.contains(std::string(s.name) + ": The iteration limit must not be negative.\n", Zy::kLogDebug));
  }
}

// Two copies of one contact row, A = [1 1; 1 1]: singular, so the block matrix's factor has a
// zero pivot and the guarded solve gives z = (1, 0), A^-1 e0 = (1, 0), A^-1 e1 = 0. With both rows
// warm-started at their lower bound the tight block [1 0; 0 0] has no solution: result 2 on the
// first iteration, and x is the best iterate so far, z, with no NaN reaching the states.
TEST(CycleDetectLcpSolver, SingularTightBlockEndsWithTheBestIterate) {
  BoxedProblem P{Dense(2), {1.0, 1.0}, {0.0, 0.0}, {DBL_MAX, DBL_MAX}};
  P.A(0, 0) = P.A(1, 1) = P.A(0, 1) = P.A(1, 0) = 1.0;
  LcpTest::Block block(P.A);
  for (const Solver& s : kSolvers) {
    SCOPED_TRACE(s.name);
    ZyTest::LogCapture log;
    const Outcome r = solveWith(s.fn, P, block.m, LcpTest::defaultLcpParameters(), {}, {2, 2});
    EXPECT_EQ(r.result, kLCPCycling);
    EXPECT_EQ(r.x, (std::vector<double>{1.0, 0.0}));
    EXPECT_EQ(r.state, (std::vector<int>{2, 2}));
    EXPECT_EQ(r.stats.lcpFailures, 1);
    EXPECT_EQ(r.stats.lcpIterations, 1);
    EXPECT_TRUE(log.contains(std::string(s.name) + ": Not able to find a solution, returning best result\n",
                             Zy::kLogTrace));
  }
}

// All rows free: one iteration, x = A^-1 b, residual 0.
TEST(CycleDetectLcpSolver, AllFreeRowsConvergeInOneIteration) {
  std::mt19937 rng(11);
  BoxedProblem P = LcpTest::randomBoxedProblem(9, rng);
  std::fill(P.lo.begin(), P.lo.end(), -DBL_MAX);
  std::fill(P.hi.begin(), P.hi.end(), DBL_MAX);
  LcpTest::Band band(P.A);
  const Outcome r = solveWith(cycle_detect_lcp_solver, P, band.m, LcpTest::defaultLcpParameters());
  EXPECT_EQ(r.result, kLCPSolved);
  EXPECT_EQ(r.stats.lcpIterations, 1);
  EXPECT_EQ(r.stats.lcpIterationMax, 1);
  EXPECT_LE(LcpTest::maxDiff(r.x, LcpTest::solve(P.A, P.b), 9), 1e-10 * scaleOf(P.b));
  EXPECT_LE(r.stats.lastLcpError, 1e-10);
}

// One contact row of a 2 kg body (A = 1/m = 0.5): pushing in (b = -g) leaves it at lo = 0 with
// w = 9.80665; pulling out (b = 9.80665) gives lambda = m g = 19.6133. Two iterations, one pivot.
TEST(CycleDetectLcpSolver, OneContactRowOfA2kgBody) {
  const double g = 9.80665;
  for (const Solver& s : kSolvers) {
    SCOPED_TRACE(s.name);
    BoxedProblem P{Dense(1), {g}, {0.0}, {DBL_MAX}};
    P.A(0, 0) = 0.5;
    LcpTest::Band band(P.A);
    Outcome r = solveWith(s.fn, P, band.m, LcpTest::defaultLcpParameters());
    EXPECT_EQ(r.result, kLCPSolved);
    EXPECT_NEAR(r.x[0], 19.6133, 1e-12);
    EXPECT_EQ(r.state[0], 0);
    P.b[0] = -g;
    r = solveWith(s.fn, P, band.m, LcpTest::defaultLcpParameters());
    EXPECT_EQ(r.result, kLCPSolved);
    EXPECT_EQ(r.x[0], 0.0);
    EXPECT_EQ(r.state[0], 2);
    EXPECT_EQ(r.stats.lcpIterations, 2);
  }
}

// Statistics add up over calls: iterations, their maximum, failures; pivot counts count each
// state change of a row; the hybrid never writes the last error.
TEST(CycleDetectLcpSolver, StatisticsAccumulateInTheRowStore) {
  const double g = 9.80665;
  BoxedProblem P{Dense(2), {-g, g}, {0.0, 0.0}, {DBL_MAX, DBL_MAX}};
  P.A(0, 0) = P.A(1, 1) = 1.0;
  LcpTest::Band band(P.A);
  LcpTest::Pool scratch;
  problem_data pd;
  reset_problem_data(&pd);
  ASSERT_TRUE(allocate_temp(&pd, 2, &scratch.pool));
  QeldsConstraints rows{};
  int pivots[2] = {0, 0};
  rows.pivotCounts = pivots;
  rows.rowCapacity = 12;
  rows.lastLcpError = -1.0;
  QeldsLCPSolverParameters p = LcpTest::defaultLcpParameters();
  double x[2] = {0, 0};
  int state[2] = {0, 0};
  EXPECT_EQ(lcp_solver_hybrid_direct(&rows, &band.m, x, P.b.data(), P.lo.data(), P.hi.data(), state, &p,
                                     &scratch.pool, &pd),
            kLCPSolved);
  EXPECT_EQ(rows.lastLcpError, -1.0);
  EXPECT_EQ(rows.lcpIterations, 2);  // row 0 goes to its bound, then nothing changes
  EXPECT_EQ(pivots[0], 1);
  EXPECT_EQ(pivots[1], 0);
  // Warm-started from that solution the next solve needs one iteration.
  EXPECT_EQ(cycle_detect_lcp_solver(&rows, &band.m, x, P.b.data(), P.lo.data(), P.hi.data(), state, &p,
                                    &scratch.pool, &pd),
            kLCPSolved);
  EXPECT_EQ(rows.lcpIterations, 3);
  EXPECT_EQ(rows.lcpIterationMax, 2);
  EXPECT_EQ(rows.lcpFailures, 0);
  EXPECT_LE(rows.lastLcpError, 1e-12);
  EXPECT_EQ(pivots[0], 1);
  EXPECT_EQ(x[0], 0.0);
  EXPECT_NEAR(x[1], g, 1e-12);
  destroy_temp(&pd, &scratch.pool);
}

// A problem that is a part of the row store names the store's row of each of its rows in the
// scratch: pivot counts land there (row 0 of the problem, which goes to its bound once, is row 5
// of the store). Without a map the problem's rows are the store's.
TEST(CycleDetectLcpSolver, PivotCountsLandOnTheStoreRowsOfTheMap) {
  const double g = 9.80665;
  BoxedProblem P{Dense(2), {-g, g}, {0.0, 0.0}, {DBL_MAX, DBL_MAX}};
  P.A(0, 0) = P.A(1, 1) = 1.0;
  LcpTest::Band band(P.A);
  const int map[2] = {5, 9};
  for (const Solver& s : kSolvers) {
    for (const int* storeRow : {static_cast<const int*>(nullptr), map}) {
      SCOPED_TRACE(std::string(s.name) + (storeRow ? " with a map" : " without a map"));
      LcpTest::Pool scratch;
      problem_data pd;
      reset_problem_data(&pd);
      ASSERT_TRUE(allocate_temp(&pd, 2, &scratch.pool));
      EXPECT_EQ(pd.storeRow, nullptr);
      pd.storeRow = storeRow;
      QeldsConstraints rows{};
      std::vector<int> pivots(12, 0);
      rows.pivotCounts = pivots.data();
      rows.rowCapacity = 12;
      QeldsLCPSolverParameters p = LcpTest::defaultLcpParameters();
      double x[2] = {0, 0};
      int state[2] = {0, 0};
      EXPECT_EQ(s.fn(&rows, &band.m, x, P.b.data(), P.lo.data(), P.hi.data(), state, &p, &scratch.pool, &pd),
                kLCPSolved);
      std::vector<int> expected(12, 0);
      expected[storeRow ? 5 : 0] = 1;
      EXPECT_EQ(pivots, expected);
      destroy_temp(&pd, &scratch.pool);
      EXPECT_EQ(pd.storeRow, nullptr);
    }
  }
}

// Scratch allocated for more rows than the matrix has serves the smaller problem: its order list
// runs past the problem's rows, which are all the function reads and writes.
TEST(CycleDetectLcpSolver, ScratchOfALargerProblemServesASmallerOne) {
  std::mt19937 rng(5);
  const BoxedProblem P = LcpTest::randomBoxedProblem(5, rng);
  LcpTest::Band band(P.A);
  for (const Solver& s : kSolvers) {
    SCOPED_TRACE(s.name);
    const Outcome fitted = solveWith(s.fn, P, band.m, LcpTest::defaultLcpParameters());
    LcpTest::Pool scratch;
    problem_data pd;
    reset_problem_data(&pd);
    ASSERT_TRUE(allocate_temp(&pd, 40, &scratch.pool));
    // Exactly n long, so that a read or write past the problem is caught by the sanitizer.
    std::vector<double> x(5, 0.0), b = P.b, lo = P.lo, hi = P.hi;
    std::vector<int> state(5, 0);
    QeldsConstraints stats{};
    QeldsLCPSolverParameters p = LcpTest::defaultLcpParameters();
    EXPECT_EQ(s.fn(&stats, &band.m, x.data(), b.data(), lo.data(), hi.data(), state.data(), &p, &scratch.pool, &pd),
              fitted.result);
    EXPECT_EQ(x, fitted.x);
    EXPECT_EQ(state, fitted.state);
    EXPECT_EQ(stats.lcpIterations, fitted.stats.lcpIterations);
    destroy_temp(&pd, &scratch.pool);
  }
}

// A warm-start state at a side that has become unbounded would aim the row at -DBL_MAX or
// DBL_MAX; the row starts free instead and the solve ends at the true solution.
TEST(CycleDetectLcpSolver, WarmStartAtAnUnboundedSideStartsFree) {
  BoxedProblem P{Dense(2), {1.0, -1.0}, {-DBL_MAX, -DBL_MAX}, {DBL_MAX, DBL_MAX}};
  P.A(0, 0) = P.A(1, 1) = 2.0;
  LcpTest::Band band(P.A);
  for (const Solver& s : kSolvers) {
    SCOPED_TRACE(s.name);
    const Outcome r = solveWith(s.fn, P, band.m, LcpTest::defaultLcpParameters(), {}, {2, 4});
    EXPECT_EQ(r.result, kLCPSolved);
    EXPECT_NEAR(r.x[0], 0.5, 1e-12);
    EXPECT_NEAR(r.x[1], -0.5, 1e-12);
    EXPECT_EQ(r.state[0], 0);
    EXPECT_EQ(r.state[1], 0);
  }
}

// Hash tables without room: every insert answers "full", which the solver takes as a repeated
// index set. Two rows that need two rounds of state changes: rows 0 and 1 leave A^-1 b = (-4.2,
// 5.79) for their bounds (0 and 1), then row 0 is freed again: x = (0.1, 1), three iterations.
// With full tables the first round switches to single-pivot mode and the second change is a
// repeat in that mode: result 2 and the best iterate (0, 1).
TEST(CycleDetectLcpSolver, FullHashTableCountsAsARepeat) {
  BoxedProblem P{Dense(2), {1.0, 2.0}, {0.0, 0.0}, {DBL_MAX, 1.0}};
  P.A(0, 0) = P.A(1, 1) = 1.0;
  P.A(0, 1) = P.A(1, 0) = 0.9;
  LcpTest::Band band(P.A);
  const Outcome ok = solveWith(cycle_detect_lcp_solver, P, band.m, LcpTest::defaultLcpParameters());
  EXPECT_EQ(ok.result, kLCPSolved);
  EXPECT_NEAR(ok.x[0], 0.1, 1e-12);
  EXPECT_EQ(ok.x[1], 1.0);
  EXPECT_EQ(ok.stats.lcpIterations, 3);

  // A pool that cannot give the tables their keys.
  struct NoKeys : QelMemoryPool {
    void* create_aligned(size_t size, size_t alignment, const char* name) override {
      return std::string(name) == "hash keys" ? nullptr : QelMemoryPool::create_aligned(size, alignment, name);
    }
  };
  std::vector<char> buffer(1 << 16);
  NoKeys pool;
  pool.init(buffer.data(), buffer.size());
  problem_data pd;
  reset_problem_data(&pd);
  ASSERT_TRUE(allocate_temp(&pd, 2, &pool));
  QeldsConstraints rows{};
  QeldsLCPSolverParameters p = LcpTest::defaultLcpParameters();
  double x[2] = {0, 0};
  int state[2] = {0, 0};
  ZyTest::LogCapture log;
  EXPECT_EQ(cycle_detect_lcp_solver(&rows, &band.m, x, P.b.data(), P.lo.data(), P.hi.data(), state, &p, &pool, &pd),
            kLCPCycling);
  EXPECT_TRUE(log.contains("lcp_simple_hash_table: error in size: new size: 1 max size = 0\n", Zy::kLogError));
  EXPECT_TRUE(log.contains("cycle_detect_lcp_solver Failed. code 2\n", Zy::kLogTrace));
  EXPECT_TRUE(log.contains("cycle_detect_lcp_solver: Not able to find a solution, returning best result\n"));
  EXPECT_EQ(x[0], 0.0);
  EXPECT_EQ(x[1], 1.0);
  EXPECT_EQ(rows.lcpIterations, 2);
  EXPECT_EQ(rows.lcpFailures, 1);
  EXPECT_NEAR(rows.lastLcpError, 0.1, 1e-12);
}

// A problem on which plain block pivoting cycles (found by search: seven rows, eps = 0.01).
// Without cycle detection and without the single-pivot fallback only the iteration limit ends
// it; with the detection the repeated index set switches to single pivots, which converge.
TEST(CycleDetectLcpSolver, RepeatedIndexSetSwitchesToSinglePivots) {
  std::mt19937 rng(1468);
  const BoxedProblem P = LcpTest::randomBoxedProblem(7, rng, 0.01);
  LcpTest::Band band(P.A);
  QeldsLCPSolverParameters p = LcpTest::defaultLcpParameters();
  p.blockPivotIterations = 1000;
  p.cycleDetection = 0;
  {
    ZyTest::LogCapture log;
    const Outcome r = solveWith(cycle_detect_lcp_solver, P, band.m, p);
    EXPECT_EQ(r.result, kLCPIterationLimit);
    EXPECT_EQ(r.stats.lcpIterations, 35);
    EXPECT_TRUE(log.contains("cycle_detect_lcp_solver: Maximum number of iterations [35] reached. Stopping.\n"));
    EXPECT_TRUE(log.contains("cycle_detect_lcp_solver: Not able to find a solution, returning best result\n"));
    // The last error is that of the best iterate, the one returned.
    const std::vector<double> w = LcpTest::slack(P, r.x);
    const double best = get_residual_error(7, r.x.data(), P.lo.data(), P.hi.data(), nullptr, w.data(), 0.0);
    EXPECT_NEAR(r.stats.lastLcpError, best, 1e-9 * scaleOf(P.b));
    EXPECT_GT(r.stats.lastLcpError, 1e-3);
  }
  p.cycleDetection = 1;
  const Outcome r = solveWith(cycle_detect_lcp_solver, P, band.m, p);
  EXPECT_EQ(r.result, kLCPSolved);
  EXPECT_LT(r.stats.lcpIterations, 35);
  EXPECT_LE(LcpTest::complementarityError(P, r.x), 1.01e-3);
  // The default fallback (single pivots from iteration 22) ends it too, without detection.
  p = LcpTest::defaultLcpParameters();
  p.cycleDetection = 0;
  EXPECT_EQ(solveWith(cycle_detect_lcp_solver, P, band.m, p).result, kLCPSolved);
}

// Inputs without a meaning are refused with one debug message; nothing is written.
TEST(CycleDetectLcpSolver, BadInputIsRefused) {
  BoxedProblem P{Dense(2), {1.0, 1.0}, {0.0, 0.0}, {1.0, 1.0}};
  P.A(0, 0) = P.A(1, 1) = 1.0;
  LcpTest::Band band(P.A);
  struct Case {
    const char* message;
    void (*spoil)(BoxedProblem&, QeldsLCPSolverParameters&, bool& noPool, bool& noPd, bool& smallPd);
  };
  const Case cases[] = {
      {"cycle_detect_lcp_solver: The right-hand side of row 1 is not finite.\n",
       [](BoxedProblem& Q, QeldsLCPSolverParameters&, bool&, bool&, bool&) { Q.b[1] = NAN; }},
      {"cycle_detect_lcp_solver: A bound of row 0 is not a number or infinite (use -DBL_MAX, DBL_MAX).\n",
       [](BoxedProblem& Q, QeldsLCPSolverParameters&, bool&, bool&, bool&) { Q.hi[0] = INFINITY; }},
      {"cycle_detect_lcp_solver: A bound of row 1 is not a number or infinite (use -DBL_MAX, DBL_MAX).\n",
       [](BoxedProblem& Q, QeldsLCPSolverParameters&, bool&, bool&, bool&) { Q.lo[1] = NAN; }},
      {"cycle_detect_lcp_solver: The lower bound of row 0 is above its upper bound.\n",
       [](BoxedProblem& Q, QeldsLCPSolverParameters&, bool&, bool&, bool&) { Q.lo[0] = 2.0; }},
      {"cycle_detect_lcp_solver: The tolerance must be finite and not negative.\n",
       [](BoxedProblem&, QeldsLCPSolverParameters& p, bool&, bool&, bool&) { p.tolerance = -1e-3; }},
      {"cycle_detect_lcp_solver: Pool is null.\n",
       [](BoxedProblem&, QeldsLCPSolverParameters&, bool& noPool, bool&, bool&) { noPool = true; }},
      {"cycle_detect_lcp_solver: Problem data is null.\n",
       [](BoxedProblem&, QeldsLCPSolverParameters&, bool&, bool& noPd, bool&) { noPd = true; }},
      {"cycle_detect_lcp_solver: The problem data is not allocated for 2 rows.\n",
       [](BoxedProblem&, QeldsLCPSolverParameters&, bool&, bool&, bool& smallPd) { smallPd = true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    BoxedProblem Q = P;
    QeldsLCPSolverParameters p = LcpTest::defaultLcpParameters();
    bool noPool = false, noPd = false, smallPd = false;
    c.spoil(Q, p, noPool, noPd, smallPd);
    LcpTest::Pool scratch;
    problem_data pd;
    reset_problem_data(&pd);
    ASSERT_TRUE(allocate_temp(&pd, smallPd ? 1 : 2, &scratch.pool));
    QeldsConstraints rows{};
    double x[2] = {5.0, 6.0};
    int state[2] = {2, 4};
    ZyTest::LogCapture log;
    EXPECT_EQ(cycle_detect_lcp_solver(&rows, &band.m, x, Q.b.data(), Q.lo.data(), Q.hi.data(), state, &p,
                                      noPool ? nullptr : &scratch.pool, noPd ? nullptr : &pd),
              kLCPRefused);
    EXPECT_TRUE(log.contains(c.message, Zy::kLogDebug));
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(x[0], 5.0);
    EXPECT_EQ(x[1], 6.0);
    EXPECT_EQ(state[0], 2);
    EXPECT_EQ(state[1], 4);
    EXPECT_EQ(rows.lcpIterations, 0);
    EXPECT_EQ(rows.lcpFailures, 0);
  }
}
