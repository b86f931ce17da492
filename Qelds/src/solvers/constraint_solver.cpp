/*
 * Holds what the solvers share: storing the setup arguments, checking them, and unlisting on
 * destruction. A derived setup calls the base setup first, because acceptSetup judges the stored
 * fields and not its own arguments.
 */
#include "constraint_solver.h"

#include "QelCheck.h"
#include "QelMemoryPool.h"
#include "QeldsConstraints.h"
#include "QeldsParameters.h"
#include "ZyConstraintSolverRegistry.h"

constraint_solver::~constraint_solver() {
  Zy::ZyConstraintSolverFactory::unlistDestroyed(this);
  // The slot is emptied only if it still points here, so another solver placed in it stays.
  if (frameSlot && *frameSlot == this) *frameSlot = nullptr;
}

void constraint_solver::setup(int n_, LCPMatrix* matrix_, QeldsConstraints* rows_, QeldsParameters* params_,
                              lcp_fn lcp_, _QeldsBody** bodies_, int nBodies_, void* user_) {
  n = n_;
  matrix = matrix_;
  rows = rows_;
  params = params_;
  lcp = lcp_;
  bodies = bodies_;
  nBodies = nBodies_;
  user = user_;
}

bool constraint_solver::acceptSetup(const char* scope, bool needsMatrix) {
  // Cleared before any check, so a refused setup cannot leave the previous step's true behind.
  ready = false;
  const char* fault = nullptr;
  if (!rows)
    fault = "Row store is null.\n";
  else if (!params)
    fault = "Parameters are null.\n";
  else if (!params->memoryPool)
    fault = "the parameters have no memory pool.\n";
  else if (needsMatrix && !matrix)
    fault = "Matrix is null.\n";
  if (fault) return QelRefuseIn(scope, "setup", "%s", fault);
  if (n != rows->rowCount)
    return QelRefuseIn(scope, "setup", "%d rows given for a row store of %d.\n", n, rows->rowCount);
  // More bodies than the store uses are accepted; the row count must match exactly.
  if (nBodies < rows->bodyCount)
    return QelRefuseIn(scope, "setup", "%d bodies given for a row store of %d.\n", nBodies, rows->bodyCount);
  return true;
}

bool constraint_solver::acceptSolve(const char* scope) const {
  return ready || QelRefuseIn(scope, "solve", "the solver is not set up.\n");
}
