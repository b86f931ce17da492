#pragma once
// The standard constraint solver (registry id 0, "std_constraint_solver"): builds the whole
// partition matrix A = J M^-1 J^T + E, factorises it, and runs the standard LCP solve with the
// partition's LCP function and the scaled-box re-solves.
#include "constraint_solver.h"

class std_constraint_solver : public constraint_solver {
 public:
  // Stores the arguments; then on the matrix, in this order: allocate(row count),
  // calcJinvMJT(rows), calcStatistics(rows), factorize(). A matrix without a memory handler
  // takes the parameters' pool.
  void setup(int n, LCPMatrix* matrix, QeldsConstraints* rows, QeldsParameters* params, lcp_fn lcp,
             _QeldsBody** bodies, int nBodies, void* user) override;
  // solve_lcp_system(matrix, rows, params, lcp) on the stored fields.
  int solve() override;
  void cleanup() override {}
};
