// A warmed-up step of each solver takes everything from the partition's pool: no operator new,
// no request to the memory table, nothing the pool had to fetch from the heap. (This program
// replaces the global operator new to count.)
#include <QeldConstraintKind.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>

#include "support/CountingMemoryAPI.h"
#include "support/LogCapture.h"
#include "support/SolverTestSupport.h"

#include "support/CountingNew.h"

using SolverTest::Problem;
using SolverTest::TestRow;

namespace {

// Five boxes on the ground, each on a contact with two Scaled Box friction rows, tied in a chain
// by bilateral rows, and one constraint of 20 rows (a band block in the iterative solvers).
void mixedPartition(Problem& p) {
  for (int i = 0; i < 5; ++i) p.addBox(1.0 + i, 1, 1, 1);
  for (int i = 0; i < 5; ++i) {
    TestRow n, t1, t2;
    n.J = {{0, 0, 1, 0.1, -0.1, 0}};
    n.lo = 0.0;
    t1.J = {{1, 0, 0, 0, -0.5, 0}};
    t2.J = {{0, 1, 0, 0.5, 0, 0}};
    t1.lo = t1.hi = t2.lo = t2.hi = 0.0;
    t1.ref = 1, t2.ref = 2, t1.mu = t2.mu = 0.4;
    p.add({kQeldKindContact, {i}, {n, t1, t2}});
  }
  for (int i = 0; i + 1 < 5; ++i) {
    TestRow tie;
    tie.J = {{0, 1, 0, 0, 0, 0.5}, {0, -1, 0, 0, 0, 0.5}};
    tie.eps = 1e-3;
    p.add({kQeldKindDistance, {i, i + 1}, {tie}});
  }
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<TestRow> big;
  for (int k = 0; k < 20; ++k) {
    TestRow r;
    r.J = {{u(rng), u(rng), u(rng), u(rng), u(rng), u(rng)}};
    r.lo = -1.0, r.hi = 1.0, r.eps = 0.1;
    big.push_back(r);
  }
  p.add({kQeldKindGenericConstraint, {2}, big});
  p.pack();
}

class EverySolver : public ::testing::TestWithParam<std::string> {};

INSTANTIATE_TEST_SUITE_P(Solvers, EverySolver, ::testing::ValuesIn(SolverTest::builtInSolverNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace

TEST_P(EverySolver, AWarmedUpStepAllocatesNothingOutsideThePool) {
  Problem p;
  mixedPartition(p);
  auto solver = SolverTest::makeSolver(GetParam());
  ZyTest::LogCapture quiet(Zy::kLogFatal);
  bvbCholRRT matrix;
  matrix.memory = &p.pool.pool;
  p.params.memoryPool = &p.pool.pool;
  ZyTest::CountingMemoryAPI table;
  for (int step = 0; step < 2; ++step) {
    p.pool.reset();
    gNews = 0;
    gCounting = step == 1;
    table.requests.clear();
    solver->setup(p.rows->rowCount, &matrix, p.rows, &p.params, cycle_detect_lcp_solver, p.pointers.data(), 5,
                  nullptr);
    solver->solve();
    solver->solve();  // a second coupling iteration
    solver->cleanup();
    gCounting = false;
    EXPECT_EQ(p.pool.pool.extra_bytes_needed(), 0u) << "step " << step;
    p.pool.pool.cleanup();
  }
  EXPECT_EQ(gNews.load(), 0);
  EXPECT_TRUE(table.requests.empty());
  for (int r = 0; r < p.rows->rowCount; ++r) EXPECT_TRUE(std::isfinite(p.rows->lambda[r]));
}
