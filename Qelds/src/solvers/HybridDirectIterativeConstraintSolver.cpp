/*
 * Solves a partition's rows by splitting them: joint rows and contact normals go to a direct LCP
 * solve, the remaining contact rows to Gauss-Seidel sweeps. Setup builds a filtered matrix for the
 * direct part and blocks for the friction part, both from the pool. Solve then alternates the two.
 * Each side sees the other through bodyForce, the per-body sum of constraint forces, and through
 * rhsScratch, a working copy of the right-hand side that has to be restored before each use.
 * Multipliers live in the row store throughout.
 */
#include "HybridDirectIterativeConstraintSolver.h"

#include <ZyFoundation/ZyLog.h>
#include <ZyFoundation/ZyTimer.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

#include "QelCheck.h"
#include "QelMemoryPool.h"
#include "QeldConstraintKind.h"
#include "QeldsConstraints.h"
#include "QeldsParameters.h"
#include "QeldsSolverInternal.h"
#include "ZyConstraintSolverRegistry.h"
#include "bvbCholRRT.h"

static Zy::ZyConstraintSolverFactoryImpl<HybridDirectIterativeConstraintSolver> gHybridSolverFactory(
    "HybridDirectIterativeConstraintSolver");

// Does nothing when run. A reference to it from another unit makes a linker take this object file
// out of a static library, and with it the factory object above.
void HybridDirectIterativeCtSolverInit() {}

namespace {

constexpr const char* kScope = "HybridDirectIterativeConstraintSolver";

// Rows of constraint c that the direct solve takes: a contact's normal row, every row otherwise.
inline int directRowsOf(const QeldsConstraints* R, int c) {
  return R->kind[c] == kQeldKindContact ? 1 : R->blockRows[R->constraintFirstBlock[c]];
}

}  // namespace

// The caller's LCP function is ignored: the parameter has no name, and the base class is given
// lcp_solver_hybrid_direct instead.
void HybridDirectIterativeConstraintSolver::setup(int n_, LCPMatrix* matrix_, QeldsConstraints* rows_,
                                                  QeldsParameters* params_, lcp_fn, _QeldsBody** bodies_,
                                                  int nBodies_, void* user_) {
  constraint_solver::setup(n_, matrix_, rows_, params_, lcp_solver_hybrid_direct, bodies_, nBodies_, user_);
  if (!acceptSetup(kScope, false)) return;
  QelMemoryPool* pool = params->memoryPool;
  bodyForceBytes = sizeof(double) * 8 * static_cast<size_t>(nBodies);
  bodyForce = QeldsTakeScratch<double>(pool, 8 * static_cast<size_t>(nBodies), "body force", true);
  rhsScratch = QeldsTakeScratch<double>(pool, static_cast<size_t>(n), "rhs");
  // Evaluation stops at the first part that fails, and cleanup then returns whatever had been
  // taken up to that point.
  ready = bodyForce && rhsScratch && buildDirect(pool) && buildFriction(pool);
  if (!ready) cleanup();
}

// Numbers the direct rows consecutively and keeps the map in both directions. With a 3-row joint
// (rows 0 to 2) and two 3-row contacts (rows 3 to 5 and 6 to 8), nDirect is 5, dctToFull is {0, 1,
// 2, 3, 6}, and fullToDct holds -1 for rows 4, 5, 7 and 8.
bool HybridDirectIterativeConstraintSolver::buildDirect(QelMemoryPool* pool) {
  const QeldsConstraints* R = rows;
  nDirect = 0;
  for (int c = 0; c < R->constraintCount; ++c) nDirect += directRowsOf(R, c);
  // dctM and the direct arrays are not built in this case; solveDirect returns before it would use
  // them.
  if (nDirect == 0) return true;
  int* fullToDct = QeldsTakeScratch<int>(pool, static_cast<size_t>(n), "full_to_dct");
  dctToFull = QeldsTakeScratch<int>(pool, static_cast<size_t>(nDirect), "dct_to_full");
  if (!fullToDct || !dctToFull) {
    QeldsGiveScratch(pool, fullToDct);
    return false;
  }
  // -1 stays on the rows that the direct solve does not take, which is how the matrix build can
  // tell them apart.
  for (int r = 0; r < n; ++r) fullToDct[r] = -1;
  int d = 0;
  for (int c = 0; c < R->constraintCount; ++c) {
    const int f = R->blockFirstRow[R->constraintFirstBlock[c]];
    for (int k = 0; k < directRowsOf(R, c); ++k) {
      fullToDct[f + k] = d;
      dctToFull[d++] = f + k;
    }
  }

  void* place = QeldsTakeScratch<bvbCholRRT>(pool, 1, "dct_M");
  bool ok = place != nullptr;
  if (ok) {
    // Constructed in pool memory, so delete must not be used on it: cleanup calls the destructor
    // itself and then gives the storage back. The member is set before allocate can fail, so
    // cleanup finds a half-built matrix too.
    dctM = new (place) bvbCholRRT();
    dctM->memory = pool;
    // Factorised on first need: iterations on the free rows' band never read the factor.
    ok = dctM->allocate(nDirect) && dctM->calcJinvMJT_withVariableFilter(rows, fullToDct) &&
         dctM->factorizeOnFirstNeed();
  }
  // Only the matrix build needs this map, so it is given back on success and failure alike.
  QeldsGiveScratch(pool, fullToDct);
  if (!ok) return false;

  // Padded to whole tiles, zero in the padding: the band matrix reads them whole.
  const size_t padded = static_cast<size_t>(QeldsLCPPadded(nDirect));
  indexDct = QeldsTakeScratch<int>(pool, padded, "index_dct", true);
  zDct = QeldsTakeScratch<double>(pool, padded, "z_dct", true);
  lowerDct = QeldsTakeScratch<double>(pool, padded, "lower_dct", true);
  upperDct = QeldsTakeScratch<double>(pool, padded, "upper_dct", true);
  rhsDct = QeldsTakeScratch<double>(pool, padded, "rhs_dct", true);
  reset_problem_data(&mScratch);
  return indexDct && zDct && lowerDct && upperDct && rhsDct && allocate_temp(&mScratch, nDirect, pool);
}

// Collects contacts with more than one row; a contact with a normal row alone is fully covered by
// the direct solve. The counting loop and the filling loop must use the same condition, or
// contactIdx would be overrun.
bool HybridDirectIterativeConstraintSolver::buildFriction(QelMemoryPool* pool) {
  const QeldsConstraints* R = rows;
  contactCount = 0;
  for (int c = 0; c < R->constraintCount; ++c)
    contactCount += R->kind[c] == kQeldKindContact && R->blockRows[R->constraintFirstBlock[c]] > 1;
  if (contactCount == 0) return true;
  contactIdx = QeldsTakeScratch<int>(pool, static_cast<size_t>(contactCount), "contact_idx");
  if (!contactIdx) return false;
  int i = 0;
  for (int c = 0; c < R->constraintCount; ++c)
    if (R->kind[c] == kQeldKindContact && R->blockRows[R->constraintFirstBlock[c]] > 1) contactIdx[i++] = c;
  return frictionBlocks.setup(rows, contactIdx, contactCount, pool, "itr_M", kScope);
}

// Also runs after a setup that failed halfway, so it has to cope with parts that were never built.
// The matrix is destroyed before its storage returns to the pool.
void HybridDirectIterativeConstraintSolver::cleanup() {
  QelMemoryPool* pool = params ? params->memoryPool : nullptr;
  frictionBlocks.cleanup();
  if (dctM) {
    dctM->destroy();
    dctM->~bvbCholRRT();
    QeldsGiveScratch(pool, dctM);
  }
  if (pool) destroy_temp(&mScratch, pool);
  reset_problem_data(&mScratch);
  QeldsGiveScratch(pool, dctToFull);
  QeldsGiveScratch(pool, indexDct);
  QeldsGiveScratch(pool, zDct);
  QeldsGiveScratch(pool, lowerDct);
  QeldsGiveScratch(pool, upperDct);
  QeldsGiveScratch(pool, rhsDct);
  QeldsGiveScratch(pool, contactIdx);
  QeldsGiveScratch(pool, bodyForce);
  QeldsGiveScratch(pool, rhsScratch);
  nDirect = contactCount = 0;
  bodyForceBytes = 0;
  ready = false;
}

// bodyForce_i = sum over the friction contacts' blocks on body i of J_b^T lambda (rows 1 on);
// then for every direct row r of block b: rhsScratch[r] -= G_b[r] . bodyForce_body(b).
void HybridDirectIterativeConstraintSolver::accumulate_friction_rhs() {
  // Callers must first zero bodyForce and copy rhs into rhsScratch, since both are changed in
  // place. As G is J M^-1, the subtraction moves the coupling with the friction multipliers to the
  // right-hand side, so the direct solve treats them as fixed.
  QEL_REFUSE_IN(kScope, !ready, , "the solver is not set up.\n");
  QeldsConstraints* R = rows;
  for (int i = 0; i < contactCount; ++i) {
    const int c = contactIdx[i];
    const int b0 = R->constraintFirstBlock[c];
    for (int b = b0; b < b0 + R->constraintBlockCount[c]; ++b) {
      double force[8];
      QeldsBlockForce(R, b, R->lambda, 1, force);
      QeldsAddBodyVector(bodyForce + 8 * R->blockBodyIndex[b], force, 1.0);
    }
  }
  // Starts only after all friction forces are summed, because one body can be shared by several
  // contacts and joints.
  for (int c = 0; c < R->constraintCount; ++c) {
    const int b0 = R->constraintFirstBlock[c];
    const int f = R->blockFirstRow[b0];
    const int k = directRowsOf(R, c);
    for (int b = b0; b < b0 + R->constraintBlockCount[c]; ++b) {
      const double* F = bodyForce + 8 * R->blockBodyIndex[b];
      for (int row = 0; row < k; ++row) rhsScratch[f + row] -= QeldsRowDotBodyVector(R->blockG[b] + 6 * row, F);
    }
  }
}

// Gathers the direct rows into dense arrays, solves, and scatters the multipliers back. The
// present lambda and index states serve as the starting point. With keepStates false the new
// multipliers are stored but the store's index states remain as they were.
int HybridDirectIterativeConstraintSolver::solveDirect(bool keepStates) {
  if (nDirect == 0) return kLCPSolved;
  QeldsConstraints* R = rows;
  for (int d = 0; d < nDirect; ++d) {
    const int r = dctToFull[d];
    zDct[d] = R->lambda[r];
    rhsDct[d] = rhsScratch[r];
    indexDct[d] = R->indexState[r];
    lowerDct[d] = R->lower[r];
    upperDct[d] = R->upper[r];
  }
  mScratch.storeRow = dctToFull;  // pivot counts on the store's rows
  // The direct matrix is the build of the store's blocks filtered to the direct rows, so an
  // iteration with a large tight set may rebuild and factor the free rows' band instead.
  mScratch.blocks = R;
  const int result = lcp_solver_hybrid_direct(R, dctM, zDct, rhsDct, lowerDct, upperDct, indexDct, &params->lcp,
                                              params->memoryPool, &mScratch);
  for (int d = 0; d < nDirect; ++d) {
    R->lambda[dctToFull[d]] = zDct[d];
    if (keepStates) R->indexState[dctToFull[d]] = indexDct[d];
  }
  return result;
}


// The rule of scale_box_lcp_data, box = [-|mu N|, |mu N|] from the normal multiplier N, without
// touching the index state; a non-finite N or mu counts as 0 and is reported.
void HybridDirectIterativeConstraintSolver::scaleFrictionBoxes() {
  QeldsConstraints* R = rows;
  for (int i = 0; i < contactCount; ++i) {
    const int c = contactIdx[i];
    const int f = R->blockFirstRow[R->constraintFirstBlock[c]];
    const int k = R->blockRows[R->constraintFirstBlock[c]];
    for (int r = f + 1; r < f + k; ++r) {
      const int ref = R->frictionReference[r];
      // The reference is a distance back to the normal row: row 5 with reference 2 reads the
      // multiplier of row 3. With N = 10 and mu = 0.5 its box becomes [-5, 5]. Rows without a
      // reference, or with one that leads outside the rows, keep their bounds.
      if (ref == -1 || r - ref < 0 || r - ref >= n) continue;
      double N = R->lambda[r - ref];
      double mu = R->frictionCoefficient[r];
      if (!std::isfinite(N)) {
        Zy::LogWarn("Overriding a normal force that was infinite.\n");
        N = 0.0;
      }
      if (!std::isfinite(mu)) {
        Zy::LogWarn("Overriding a friction coefficient that was infinite\n");
        mu = 0.0;
      }
      const double box = std::fabs(mu) * std::fabs(N);
      // Two finite factors can still overflow, as 1e200 * 1e200 does. DBL_MAX is the store's mark
      // for an unbounded side, so infinity is not written.
      R->upper[r] = std::isfinite(box) ? box : DBL_MAX;
      R->lower[r] = -R->upper[r];
    }
  }
}

// Gauss-Seidel over the friction contacts until no multiplier moves by more than tol.
void HybridDirectIterativeConstraintSolver::sweepFriction(double tol, int sweepMax) {
  for (int s = 0; s < sweepMax; ++s) {
    double largest = 0.0;
    for (int i = 0; i < contactCount; ++i) {
      double change = 0.0;
      frictionBlocks.relax(i, rhsScratch, bodyForce, &params->lcp, false, &change);
      if (change > largest) largest = change;
    }
    // largest covers a single sweep. With a tolerance of 0 the loop ends early only when no
    // multiplier moved at all.
    if (largest <= tol) break;
  }
}

int HybridDirectIterativeConstraintSolver::solve() {
  if (!acceptSolve(kScope)) return kLCPIterationLimit;
  Zy::ZyTimer timer;
  timer.start();
  QeldsConstraints* R = rows;
  const size_t rowBytes = sizeof(double) * static_cast<size_t>(n);
  // Without a warm start all multipliers begin at 0 and all rows in state 0, free.
  if (!params->warmStarting) {
    std::memset(R->lambda, 0, rowBytes);
    std::memset(R->indexState, 0, sizeof(int) * static_cast<size_t>(n));
  }
  QeldsStartOpenContactsAtBound(R);
  const double tol = params->lcp.tolerance;
  const int sweepMax = params->iterativeMaxIterations;
  // Without scaled boxes one pass is made. If the count is 0, only the direct solve after the loop
  // runs.
  const int passes = params->scaledBox ? params->lcp.scaledBoxMaxIterations : 1;
  const bool scaledRows = R->scaledBoxCount != 0 || R->scaledBoxFastCount != 0;

  double previous = 1.0;
  for (int pass = 0; pass < passes; ++pass) {
    std::memcpy(rhsScratch, R->rhs, rowBytes);
    std::memset(bodyForce, 0, bodyForceBytes);
    accumulate_friction_rhs();
    solveDirect(true);
    // Has to follow the direct solve, which has just written the normal multipliers that the boxes
    // depend on.
    if (scaledRows) scaleFrictionBoxes();
    QeldsSumBodyForces(R, bodyForce);
    // accumulate_friction_rhs reduced the direct rows of this copy, while the sweeps work with the
    // full right-hand side.
    std::memcpy(rhsScratch, R->rhs, rowBytes);
    if (contactCount > 0 && sweepMax > 0 && tol < DBL_MAX) sweepFriction(tol, sweepMax);
    // A tolerance of 0 or less turns the convergence test off: all passes are made and
    // lastLcpError is not updated.
    if (tol <= 0.0) continue;
    // the scratch is free until the next pass
    const double error = QeldsResidualFromBodyForces(R, n, bodyForce, rhsScratch);
    R->lastLcpError = error;
    // Stops on a small error or on a stalled one: with tol = 0.001, going from 0.0100 to 0.010005
    // is a relative change of 0.0005 and ends the loop. The first pass is compared with 1.0. The
    // divisor cannot be zero, since an error below a positive tol has already left the loop.
    if (error < tol || std::fabs(error - previous) / previous < tol) break;
    previous = error;
  }

  // The friction forces as they ended, known to the last direct solve; the states of the direct
  // rows stay those of the last pass.
  std::memcpy(rhsScratch, R->rhs, rowBytes);
  std::memset(bodyForce, 0, bodyForceBytes);
  accumulate_friction_rhs();
  // This result is the one returned; those of the solves inside the loop are dropped.
  const int result = solveDirect(false);

  QeldsClearNonFinite(n, R->lambda);
  R->solveTime += timer.getTime();
  return result;
}
