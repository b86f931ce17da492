// Partitions the direct solve cannot take in bounded time or memory go to the iterative solver of
// the same frame: every box's contact still carries its weight. A pivoting that reaches its
// iteration limit keeps its best iterate instead.
#include <QeldConstraintKind.h>
#include <QeldsFrame.h>
#include <StdMemoryAllocator.h>
#include <gtest/gtest.h>
#include <std_constraint_solver.h>

#include <string>

#include "support/LogCapture.h"
#include "support/SolverTestSupport.h"

using SolverTest::Problem;
using SolverTest::TestRow;

namespace {

// Refuses the band matrix's tile grid, as a pool out of memory would.
class NoGrid : public StdMemoryAllocator {
 public:
  void* create_aligned(size_t size, size_t alignment, const char* name) override {
    if (name && std::string(name).rfind("G", 0) == 0) return nullptr;
    return StdMemoryAllocator::create_aligned(size, alignment, name);
  }
};

// count boxes of mass 1 + i % 3, each resting on one frictionless ground contact.
void restingBoxes(Problem& p, int count) {
  for (int i = 0; i < count; ++i) {
    const int b = p.addBox(1.0 + i % 3, 1, 1, 1);
    TestRow n;
    n.J = {{0, 0, 1, 0, 0, 0}};
    n.lo = 0.0;
    n.eps = 1e-9;
    p.add({kQeldKindContact, {b}, {n}});
  }
  p.pack();
}

// Setup, solve and cleanup of the standard solver of a frame on matrix; returns the multipliers.
std::vector<double> solveInFrame(Problem& p, bvbCholRRT& matrix) {
  QeldsFrameCreate(&p.params);
  constraint_solver* standard = p.params.frame->solver(0);
  EXPECT_NE(dynamic_cast<std_constraint_solver*>(standard), nullptr);
  QelMemoryPool* own = p.params.memoryPool;  // the frame's, given back with it
  p.pool.reset();
  p.params.memoryPool = &p.pool.pool;
  standard->setup(p.rows->rowCount, &matrix, p.rows, &p.params, cycle_detect_lcp_solver, p.pointers.data(),
                  static_cast<int>(p.pointers.size()), nullptr);
  standard->solve();
  standard->cleanup();
  std::vector<double> lambda = p.lambda();
  p.params.memoryPool = own;
  QeldsFrameDestroy(&p.params);
  return lambda;
}

void expectWeights(const Problem& p, const std::vector<double>& lambda) {
  ASSERT_EQ(lambda.size(), p.bodies.size());
  for (size_t i = 0; i < lambda.size(); ++i)
    EXPECT_NEAR(lambda[i], (1.0 + i % 3) * SolverTest::kGravity, 1e-2) << "contact " << i;
}

// A unit box of 1 kg on two frictionless contacts under its edges x = -0.5 and x = 0.5, turned
// about y by a torque of 10 N m: held by both, the contacts would carry
//   lambda_0 + lambda_1 = m g,   lambda_0 - lambda_1 = -2 tau   (-5.1 N and 14.9 N),
// the iterate of a first iteration with both rows free; the solution lifts the box off contact 0.
void tippedBox(Problem& p) {
  const int b = p.addBox(1.0, 1, 1, 1);
  p.bodies[b].torque[1] = 10.0;
  for (const double x : {-0.5, 0.5}) {
    TestRow n;
    n.J = {{0, 0, 1, 0, -x, 0}};
    n.lo = 0.0;
    n.eps = 1e-9;
    p.add({kQeldKindContact, {b}, {n}});
  }
  p.pack();
}

}  // namespace

TEST(StdSolverHandOver, MatrixThePoolCannotServeIsSolvedIterativelyWithAnError) {
  Problem p;
  restingBoxes(p, 5);
  NoGrid refusing;
  bvbCholRRT matrix;
  matrix.memory = &refusing;
  ZyTest::LogCapture log(Zy::kLogError);
  const std::vector<double> lambda = solveInFrame(p, matrix);
  EXPECT_EQ(log.count("std_constraint_solver::setup: no memory for the matrix of 5 rows; the partition is solved "
                      "iteratively.\n"),
            1u);
  expectWeights(p, lambda);
}

TEST(StdSolverHandOver, PartitionBeyondTheDirectRowsIsSolvedIterativelyWithoutMessage) {
  Problem p;
  restingBoxes(p, std_constraint_solver::kMaxDirectRows + 4);
  StdMemoryAllocator heap;
  bvbCholRRT matrix;
  matrix.memory = &heap;
  ZyTest::LogCapture log(Zy::kLogError);
  const std::vector<double> lambda = solveInFrame(p, matrix);
  EXPECT_TRUE(log.entries().empty());
  EXPECT_FALSE(matrix.isAllocated()) << "no direct matrix is built";
  expectWeights(p, lambda);
  matrix.destroy();
}

TEST(StdSolverHandOver, PivotingAtItsIterationLimitKeepsItsBestIterate) {
  Problem p;
  tippedBox(p);
  p.params.lcp.maxIterations = 1;
  StdMemoryAllocator heap;
  bvbCholRRT matrix;
  matrix.memory = &heap;
  ZyTest::LogCapture log(Zy::kLogDebug);
  const std::vector<double> lambda = solveInFrame(p, matrix);
  EXPECT_EQ(p.rows->lcpFailures, 1);
  EXPECT_EQ(p.rows->lcpWorkStops, 0);
  for (const auto& e : log.entries())
    EXPECT_EQ(e.text.find("solved iteratively"), std::string::npos) << e.text;
  const double tau = 10.0, mg = SolverTest::kGravity;
  ASSERT_EQ(lambda.size(), 2u);
  EXPECT_NEAR(lambda[0], (mg - 2 * tau) / 2, 1e-6) << "the iterate of both rows held, not a solution";
  EXPECT_NEAR(lambda[1], (mg + 2 * tau) / 2, 1e-6);
  matrix.destroy();
}
