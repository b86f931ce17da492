#pragma once
// The standard constraint solver (registry id 0, "std_constraint_solver"): builds the whole
// partition matrix A = J M^-1 J^T + E, factorises it, and runs the standard LCP solve with the
// partition's LCP function and the scaled-box re-solves.
//
// The direct solve costs rows x band squared to factorise. With the cache of unit solutions and
// the dense tight block it also takes the square of the rows in memory, so a partition of more
// than kMaxUnitCacheRows rows gets a matrix without them (every pivoting iteration then factors
// the free rows' band instead). A partition of more than kMaxDirectRows rows, one whose band
// factorisation would take more than about a second, or one whose matrix the pool cannot serve
// (logged at error level), is handed to the frame's iterative solver for the step instead, so
// that every partition gets a solution in bounded time and memory. A pivoting that ends without
// a solution on the matrix setup built is followed by the iterative solve of the same rows.
#include "constraint_solver.h"

class std_constraint_solver : public constraint_solver {
 public:
  // Stores the arguments; then on the matrix, in this order: allocate(row count),
  // calcJinvMJT(rows), calcStatistics(rows), factorize() (for a band matrix
  // factorizeOnFirstNeed(): the same factor, made when first read). A matrix without a memory
  // handler takes the parameters' pool.
  void setup(int n, LCPMatrix* matrix, QeldsConstraints* rows, QeldsParameters* params, lcp_fn lcp,
             _QeldsBody** bodies, int nBodies, void* user) override;
  // solve_lcp_system(matrix, rows, params, lcp) on the stored fields, or the iterative solve of a
  // partition handed over at setup.
  int solve() override;
  void cleanup() override;

  static constexpr int kMaxUnitCacheRows = 4000;
  static constexpr int kMaxDirectRows = 20000;

  // The solver that took this step's partition, or null.
  constraint_solver* delegate = nullptr;
  // The matrix this step's setup built and factorised from the rows, or null.
  LCPMatrix* builtMatrix = nullptr;

 private:
  void handOver(int n, _QeldsBody** bodies, int nBodies, void* user);
};
