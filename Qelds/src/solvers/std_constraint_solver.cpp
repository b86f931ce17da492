#include "std_constraint_solver.h"

#include <ZyFoundation/ZyLog.h>

#include "LCPMatrix.h"
#include "QelCheck.h"
#include "QelMemoryPool.h"
#include "QeldsConstraints.h"
#include "QeldsFrame.h"
#include "QeldsParameters.h"
#include "QeldsSolverInternal.h"
#include "ZyConstraintSolverRegistry.h"
#include "bvbCholRRT.h"

static Zy::ZyConstraintSolverFactoryImpl<std_constraint_solver> gStandardSolverFactory("std_constraint_solver");

namespace {

// Registry id of the iterative solver, which takes the partitions the direct solve cannot.
constexpr int kIterativeSolverId = 1;

// Multiply-adds of the band factorisation that a step may spend on one partition (about a
// second): a partition whose every row meets every other, as of parts created inside each
// other, is dense.
constexpr double kMaxFactorWork = 2e9;

// Whether the direct solve stays bounded: its band takes nb (2B+1) tiles (kMaxDirectRows), its
// factorisation 32 (r+1)^2 multiply-adds per block row reaching r tiles (kMaxFactorWork); the
// pivoting has a budget of its own (cycle_detect_lcp_solver). The inverse cache and tight block
// take 16 N^2 bytes: above kMaxUnitCacheRows rows the matrix has none and every pivoting
// iteration runs on the free rows' band. The envelope's scratch comes from the pool.
bool directFits(const QeldsConstraints* rows, QelMemoryPool* pool) {
  if (rows->rowCount > std_constraint_solver::kMaxDirectRows) return false;
  pool->push();
  int* minCol = static_cast<int*>(pool->create_aligned(sizeof(int) * ((rows->rowCount + 3) / 4 + 1), 16, "min_col"));
  const bool fits = minCol && bvbCholRRT::factorWorkOf(rows, minCol) <= kMaxFactorWork;
  pool->pop();
  return fits;
}

bool allocateFor(LCPMatrix* matrix, const QeldsConstraints* rows) {
  const int n = rows->rowCount;
  auto* band = dynamic_cast<bvbCholRRT*>(matrix);
  if (n > std_constraint_solver::kMaxUnitCacheRows) return band && band->allocateWithoutUnitCache(n);
  return matrix->allocate(n);
}

}  // namespace

void StandardCtSolverInit() {}

void std_constraint_solver::setup(int n_, LCPMatrix* matrix_, QeldsConstraints* rows_, QeldsParameters* params_,
                                  lcp_fn lcp_, _QeldsBody** bodies_, int nBodies_, void* user_) {
  constraint_solver::setup(n_, matrix_, rows_, params_, lcp_, bodies_, nBodies_, user_);
  delegate = nullptr;
  builtMatrix = nullptr;
  if (!acceptSetup("std_constraint_solver", true)) return;
  if (!lcp) {
    QelRefuseIn("std_constraint_solver", __func__, "LCP function is null.\n");
    return;
  }
  if (!matrix->memory) matrix->memory = params->memoryPool;
  if (!directFits(rows, params->memoryPool)) {
    handOver(n_, bodies_, nBodies_, user_);
    return;
  }
  ready = allocateFor(matrix, rows) && matrix->calcJinvMJT(rows);
  if (!ready) {
    Zy::LogError("std_constraint_solver::setup: no memory for the matrix of %d rows; the partition is solved "
                 "iteratively.\n",
                 rows->rowCount);
    handOver(n_, bodies_, nBodies_, user_);
    return;
  }
  matrix->calcStatistics(rows);
  // The pivoting may leave the rows fixed at zero out and factor the others' band only: the
  // whole matrix is then factorised when something first reads its factor, if ever.
  auto* band = dynamic_cast<bvbCholRRT*>(matrix);
  ready = band ? band->factorizeOnFirstNeed() : matrix->factorize();
  if (ready) builtMatrix = matrix;
}

// The block Gauss-Seidel solver of the same frame needs memory linear in the rows and time linear
// in the rows per sweep, whatever the overlap.
void std_constraint_solver::handOver(int n_, _QeldsBody** bodies_, int nBodies_, void* user_) {
  constraint_solver* iterative = params->frame ? params->frame->solver(kIterativeSolverId) : nullptr;
  if (!iterative || iterative == this) {
    Zy::LogError("std_constraint_solver::setup: the partition of %d rows has no iterative solver to take it.\n",
                 rows->rowCount);
    return;
  }
  iterative->setup(n_, matrix, rows, params, lcp, bodies_, nBodies_, user_);
  delegate = iterative;
  ready = true;
}

void std_constraint_solver::cleanup() {
  if (delegate) delegate->cleanup();
  delegate = nullptr;
  builtMatrix = nullptr;
}

int std_constraint_solver::solve() {
  if (delegate) return delegate->solve();
  QEL_REFUSE_IN("std_constraint_solver", !rows || !params || !params->memoryPool || !matrix || !lcp,
                kLCPIterationLimit, "the solver has no row store, parameters, memory pool, matrix or LCP function.\n");
  QEL_REFUSE_IN("std_constraint_solver", !matrix->isAllocated(), kLCPIterationLimit, "the matrix is not allocated.\n");
  QeldsStartOpenContactsAtBound(rows);
  const int result = solve_lcp_system(matrix, rows, params, lcp);
  // solve_lcp_system clears them too; every solver ends so, whatever its LCP function did.
  QeldsClearNonFinite(rows->rowCount, rows->lambda);
  // A pivoting that did not converge on the partition's own matrix (many contacts more than the
  // bodies' freedoms, as for parts created inside each other) leaves a best iterate that can be
  // far from any solution: the iterative solve of the same rows takes its place.
  if (result != kLCPSolved && result != kLCPRefused && builtMatrix == matrix) {
    Zy::LogDebug("std_constraint_solver::solve: the pivoting of %d rows ended without a solution; the partition is "
                 "solved iteratively.\n",
                 rows->rowCount);
    handOver(n, bodies, nBodies, user);
    if (delegate) return delegate->solve();
  }
  return result;
}
