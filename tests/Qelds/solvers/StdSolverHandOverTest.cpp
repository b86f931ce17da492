// Partitions the direct solve cannot take in bounded time or memory go to the iterative solver of
// the same frame: every box's contact still carries its weight.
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
