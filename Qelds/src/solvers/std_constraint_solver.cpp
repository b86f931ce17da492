#include "std_constraint_solver.h"

#include "LCPMatrix.h"
#include "QelCheck.h"
#include "QelMemoryPool.h"
#include "QeldsConstraints.h"
#include "QeldsParameters.h"
#include "QeldsSolverInternal.h"
#include "ZyConstraintSolverRegistry.h"

static Zy::ZyConstraintSolverFactoryImpl<std_constraint_solver> gStandardSolverFactory("std_constraint_solver");

void StandardCtSolverInit() {}

void std_constraint_solver::setup(int n_, LCPMatrix* matrix_, QeldsConstraints* rows_, QeldsParameters* params_,
                                  lcp_fn lcp_, _QeldsBody** bodies_, int nBodies_, void* user_) {
  constraint_solver::setup(n_, matrix_, rows_, params_, lcp_, bodies_, nBodies_, user_);
  if (!acceptSetup("std_constraint_solver", true)) return;
  if (!lcp) {
    QelRefuseIn("std_constraint_solver", __func__, "LCP function is null.\n");
    return;
  }
  if (!matrix->memory) matrix->memory = params->memoryPool;
  ready = matrix->allocate(rows->rowCount) && matrix->calcJinvMJT(rows);
  if (!ready) return;
  matrix->calcStatistics(rows);
  ready = matrix->factorize();
}

int std_constraint_solver::solve() {
  QEL_REFUSE_IN("std_constraint_solver", !rows || !params || !params->memoryPool || !matrix || !lcp,
                kLCPIterationLimit, "the solver has no row store, parameters, memory pool, matrix or LCP function.\n");
  QEL_REFUSE_IN("std_constraint_solver", !matrix->isAllocated(), kLCPIterationLimit, "the matrix is not allocated.\n");
  const int result = solve_lcp_system(matrix, rows, params, lcp);
  // solve_lcp_system clears them too; every solver ends so, whatever its LCP function did.
  QeldsClearNonFinite(rows->rowCount, rows->lambda);
  return result;
}
