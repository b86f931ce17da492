/*
 * Solves the rows by sweeping over the constraints one block at a time, never touching the matrix.
 * The blocks influence each other through bodyForce, which must agree with the multipliers before
 * the first sweep; startSweeps sees to that. After each sweep the residual decides whether to go
 * on.
 */
#include "itr_constraint_solver.h"

#include <ZyFoundation/ZyTimer.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "QelMemoryPool.h"
#include "QeldsConstraints.h"
#include "QeldsParameters.h"
#include "QeldsSolverInternal.h"
#include "ZyConstraintSolverRegistry.h"
#include "smv_boxed_keller.h"

static Zy::ZyConstraintSolverFactoryImpl<itr_constraint_solver> gIterativeSolverFactory("itr_constraint_solver");

void IterativeCtSolverInit() {}

void itr_constraint_solver::setup(int n_, LCPMatrix* matrix_, QeldsConstraints* rows_, QeldsParameters* params_,
                                  lcp_fn, _QeldsBody** bodies_, int nBodies_, void* user_) {
  constraint_solver::setup(n_, matrix_, rows_, params_, smv_boxed_keller, bodies_, nBodies_, user_);
  // No matrix is demanded, so a null one passes.
  if (!acceptSetup("itr_constraint_solver", false)) return;
  QelMemoryPool* pool = params->memoryPool;
  constraintCount = rows->constraintCount;
  bodyForce = QeldsTakeScratch<double>(pool, 8 * static_cast<size_t>(nBodies), "body force", true);
  w = QeldsTakeScratch<double>(pool, static_cast<size_t>(n), "w");
  // Evaluated left to right: the blocks are built only when both arrays were obtained. On failure
  // cleanup gives back whatever was taken.
  ready = bodyForce && w &&
          blocks.setup(rows, nullptr, constraintCount, pool, "block matrices", "itr_constraint_solver");
  if (!ready) cleanup();
}

void itr_constraint_solver::cleanup() {
  // params is still null if setup never ran.
  QelMemoryPool* pool = params ? params->memoryPool : nullptr;
  blocks.cleanup();
  QeldsGiveScratch(pool, bodyForce);
  QeldsGiveScratch(pool, w);
  constraintCount = 0;
  ready = false;
}

// Cold: lambda = 0 and no force anywhere. Warm: the forces of the multipliers in the store,
// and the friction boxes from their normal multipliers.
void itr_constraint_solver::startSweeps() {
  QeldsConstraints* R = rows;
  // Multipliers, block forces and body forces are cleared together, since a sweep that found them
  // out of step would start from forces no multiplier accounts for.
  if (!params->warmStarting) {
    std::memset(R->lambda, 0, sizeof(double) * static_cast<size_t>(n));
    std::memset(R->blockForce, 0, sizeof(double) * 8 * static_cast<size_t>(R->blockCount));
    std::memset(bodyForce, 0, sizeof(double) * 8 * static_cast<size_t>(nBodies));
    return;
  }
  std::memset(bodyForce, 0, sizeof(double) * 8 * static_cast<size_t>(nBodies));
  QeldsSumBodyForces(R, bodyForce);
  if (R->scaledBoxCount == 0) return;
  for (int c = 0; c < constraintCount; ++c) {
    const int b0 = R->constraintFirstBlock[c];
    const int f = R->blockFirstRow[b0], k = R->blockRows[b0];
    // k > 1 is tested first because a block of one row has no entry f + 1 of its own.
    if (k > 1 && R->frictionReference[f + 1] != -1)
      scale_box_lcp_data(k, R->lambda + f, R->lower + f, R->upper + f, R->frictionReference + f,
                         R->frictionCoefficient + f, R->indexState + f);
  }
}

int itr_constraint_solver::solve() {
  if (!acceptSolve("itr_constraint_solver")) return kLCPIterationLimit;
  Zy::ZyTimer timer;
  timer.start();
  QeldsConstraints* R = rows;
  startSweeps();

  const int maxIt = params->iterativeMaxIterations;
  const double tol = params->iterativeTolerance;
  const bool scaleBox = R->scaledBoxCount != 0;
  int result = kLCPSolved;
  // maxIt + 1 sweeps, counted wide so that maxIt = INT_MAX cannot overflow the counter.
  const long long sweepMax = static_cast<long long>(std::max(maxIt, 0)) + 1;
  long long sweeps = 0;
  double previous = 1.0;
  while (sweeps < sweepMax) {
    // result is overwritten by each block, so the value returned is that of the last block in the
    // last sweep.
    for (int i = 0; i < blocks.count; ++i) result = blocks.relax(i, R->rhs, bodyForce, &params->lcp, scaleBox, nullptr);
    ++sweeps;
    const double error = QeldsResidualFromBodyForces(R, n, bodyForce, w);
    R->lastLcpError = error;
    // Stops on a small error or a small relative change: with tol 0.001, going from 0.5 to 0.4999
    // is a change of 0.0002 and ends the loop. The first sweep is compared with 1.0. With a
    // positive tol, previous is never 0 in the division, as an error below tol has already left
    // the loop.
    if (error < tol || std::fabs(error - previous) / previous < tol) break;
    previous = error;
  }

  QeldsClearNonFinite(n, R->lambda);
  const int counted = static_cast<int>(std::min<long long>(sweeps, INT_MAX));
  // Added in 64 bits and capped, so the running total stays at INT_MAX instead of overflowing.
  R->lcpIterations = static_cast<int>(std::min<long long>(static_cast<long long>(R->lcpIterations) + counted, INT_MAX));
  R->lcpIterationMax = std::max(R->lcpIterationMax, counted);
  R->solveTime += timer.getTime();
  return result;
}
