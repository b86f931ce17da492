#pragma once
// The iterative constraint solver (registry id 1, "itr_constraint_solver"): block Gauss-Seidel
// over the constraints, each constraint solved exactly on its own diagonal block while every
// other constraint acts through the per-body sums of J^T lambda. It never builds the partition
// matrix, so a sweep costs time linear in the block rows.
#include "QeldsConstraintBlocks.h"
#include "constraint_solver.h"

class itr_constraint_solver : public constraint_solver {
 public:
  // Stores the arguments, whatever LCP function is passed the block solves use the boxed Keller
  // solver (the band solve for a constraint of more than 16 rows); takes from the pool the body
  // force (nBodies x 8 doubles, zeroed), the residual (n doubles) and one block per constraint,
  // built unfactorised from the constraint's diagonal block of A.
  void setup(int n, LCPMatrix* matrix, QeldsConstraints* rows, QeldsParameters* params, lcp_fn lcp,
             _QeldsBody** bodies, int nBodies, void* user) override;
  // Sweeps until the residual error is below the iterative tolerance, stops changing by more
  // than that share, or maximum iterations + 1 sweeps are done; returns the last block result.
  int solve() override;
  void cleanup() override;

  QeldsConstraintBlocks blocks;  // "block matrices", one per constraint
  double* bodyForce = nullptr;   // 8 per body: the summed J^T lambda acting on it
  double* w = nullptr;           // residual A lambda - rhs
  int constraintCount = 0;

 private:
  void startSweeps();
};
