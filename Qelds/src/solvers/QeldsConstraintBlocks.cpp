#include "QeldsConstraintBlocks.h"

#include <ZyFoundation/ZyLog.h>

#include <cmath>
#include <new>

#include "QelMemoryPool.h"
#include "QeldsConstraints.h"
#include "QeldsParameters.h"
#include "QeldsSolverInternal.h"
#include "bvbCholRRT.h"
#include "smv_boxed_keller.h"

bool QeldsConstraintBlocks::setup(QeldsConstraints* rows, const int* list_, int count_, bool factorize,
                                  QelMemoryPool* pool, const char* tag, const char* owner) {
  mRows = rows;
  mPool = pool;
  list = list_;
  count = 0;
  bandCount = 0;
  if (count_ < 1) return true;
  dense = QeldsTakeScratch<smv_matrix>(pool, count_, tag);
  bandIndex = QeldsTakeScratch<int>(pool, count_, "band blocks");
  if (!dense || !bandIndex) {
    cleanup();
    return false;
  }
  for (int i = 0; i < count_; ++i) {
    new (dense + i) smv_matrix();
    dense[i].memory = pool;
    ++count;  // constructed: cleanup destroys it
  }

  int nBand = 0;
  for (int i = 0; i < count; ++i) {
    const int c = constraintOf(i);
    nBand += rows->blockRows[rows->constraintFirstBlock[c]] > smv_matrix::kCapacity;
  }
  int* filter = nullptr;
  if (nBand > 0) {
    band = QeldsTakeScratch<BandBlock>(pool, nBand, "band block");
    mStoreRows = QeldsTakeScratch<int>(pool, rows->rowCount, "band store rows");
    filter = QeldsTakeScratch<int>(pool, rows->rowCount, "band filter");
    if (!band || !mStoreRows || !filter) {
      QeldsGiveScratch(pool, filter);
      cleanup();
      return false;
    }
    for (int r = 0; r < rows->rowCount; ++r) filter[r] = -1, mStoreRows[r] = r;
  }

  bool ok = true;
  for (int i = 0; i < count && ok; ++i) {
    const int c = constraintOf(i);
    const int k = rows->blockRows[rows->constraintFirstBlock[c]];
    if (k > smv_matrix::kCapacity) {
      if (!mReportedBand) {
        Zy::LogError("%s::setup: constraint %d has %d rows, more than the %d of a dense block; it is solved on a "
                     "band Cholesky block with cycle_detect_lcp_solver.\n",
                     owner, c, k, smv_matrix::kCapacity);
        mReportedBand = true;
      }
      bandIndex[i] = bandCount;
      ok = setupBand(c, filter);
      continue;
    }
    bandIndex[i] = -1;
    ok = dense[i].allocate(k) && dense[i].calcJinvMJT(rows, c) && (!factorize || dense[i].factorize());
  }
  QeldsGiveScratch(pool, filter);
  if (!ok) cleanup();
  return ok;
}

// The band block of constraint c: A restricted to c's rows, at positions 0 .. k-1.
bool QeldsConstraintBlocks::setupBand(int c, int* filter) {
  const QeldsConstraints* R = mRows;
  const int f = R->blockFirstRow[R->constraintFirstBlock[c]];
  const int k = R->blockRows[R->constraintFirstBlock[c]];
  BandBlock& bb = band[bandCount];
  bb.matrix = nullptr;
  bb.x = bb.b = nullptr;
  reset_problem_data(&bb.scratch);
  ++bandCount;  // cleanup releases whatever of it was taken

  void* place = QeldsTakeScratch<bvbCholRRT>(mPool, 1, "band block matrix");
  if (!place) return false;
  bb.matrix = new (place) bvbCholRRT();
  bb.matrix->memory = mPool;
  for (int r = 0; r < k; ++r) filter[f + r] = r;
  const bool built = bb.matrix->allocate(k) && bb.matrix->calcJinvMJT_withVariableFilter(mRows, filter) &&
                     bb.matrix->factorize();
  for (int r = 0; r < k; ++r) filter[f + r] = -1;
  if (!built || !allocate_temp(&bb.scratch, k, mPool)) return false;
  bb.scratch.storeRow = mStoreRows + f;  // the block's row r is the store's row f + r
  bb.x = QeldsTakeScratch<double>(mPool, QeldsLCPPadded(k), "band block x", true);
  bb.b = QeldsTakeScratch<double>(mPool, QeldsLCPPadded(k), "band block rhs", true);
  return bb.x && bb.b;
}

void QeldsConstraintBlocks::cleanup() {
  for (int i = 0; i < count; ++i) {
    dense[i].destroy();
    dense[i].~smv_matrix();
  }
  for (int j = 0; j < bandCount; ++j) {
    BandBlock& bb = band[j];
    if (bb.matrix) {
      bb.matrix->destroy();
      bb.matrix->~bvbCholRRT();
      QeldsGiveScratch(mPool, bb.matrix);
    }
    destroy_temp(&bb.scratch, mPool);
    QeldsGiveScratch(mPool, bb.x);
    QeldsGiveScratch(mPool, bb.b);
  }
  QeldsGiveScratch(mPool, dense);
  QeldsGiveScratch(mPool, bandIndex);
  QeldsGiveScratch(mPool, band);
  QeldsGiveScratch(mPool, mStoreRows);
  count = bandCount = 0;
  list = nullptr;
}

namespace {

bool finiteRows(const double* v, int k) {
  for (int row = 0; row < k; ++row)
    if (!std::isfinite(v[row])) return false;
  return true;
}

}  // namespace

// The LCP of entry i alone, A_cc x = r within the store's boxes, into x, started from its last index.
int QeldsConstraintBlocks::solveOwn(int i, double* x, const double* r, QeldsLCPSolverParameters* p) {
  QeldsConstraints* R = mRows;
  const int c = constraintOf(i);
  const int f = R->blockFirstRow[R->constraintFirstBlock[c]];
  const int k = R->blockRows[R->constraintFirstBlock[c]];
  if (bandIndex[i] >= 0) {
    BandBlock& bb = band[bandIndex[i]];
    return cycle_detect_lcp_solver(R, bb.matrix, x, bb.b, R->lower + f, R->upper + f, R->indexState + f, p, mPool,
                                   &bb.scratch);
  }
  if (!finiteRows(r, k) && !QeldsLCPAcceptProblem("smv_boxed_keller", k, x, r, R->lower + f, R->upper + f))
    return kLCPRefused;  // refused as the checked entry refuses it: the multipliers stay
  return smv_boxed_block_from_state(mKeller, R, dense[i], x, r, R->lower + f, R->upper + f, R->indexState + f,
                                    p->tolerance);
}

// The friction boxes of entry i follow the normal multiplier of this solve, not the one of the
// last sweep: mu N_new replaces mu N_old, and the block is solved again while a friction row
// ended on a box that moved by more than the scaled-box tolerance, or lies outside its new box
// (a sticking row inside both boxes keeps its answer). At most kBoxResolves solves more.
int QeldsConstraintBlocks::rescaleBoxes(int i, double* x, const double* r, QeldsLCPSolverParameters* p, int result) {
  constexpr int kBoxResolves = 2;
  QeldsConstraints* R = mRows;
  const int c = constraintOf(i);
  const int f = R->blockFirstRow[R->constraintFirstBlock[c]];
  const int k = R->blockRows[R->constraintFirstBlock[c]];
  const int* ref = R->frictionReference + f;
  double* lo = R->lower + f;
  double* hi = R->upper + f;
  int* state = R->indexState + f;
  for (int pass = 0;; ++pass) {
    double before[smv_matrix::kCapacity];
    bool bounded[smv_matrix::kCapacity];
    for (int row = 0; row < k; ++row) before[row] = hi[row], bounded[row] = state[row] != kLCPStateFree;
    scale_box_lcp_data(k, x, lo, hi, ref, R->frictionCoefficient + f, state);
    bool again = false;
    for (int row = 0; row < k && !again; ++row) {
      if (ref[row] == -1) continue;
      const bool moved = std::fabs(hi[row] - before[row]) > p->scaledBoxTolerance * std::fabs(hi[row]);
      again = (bounded[row] && moved) || x[row] > hi[row] || x[row] < lo[row];
    }
    if (!again || pass == kBoxResolves) return result;
    result = solveOwn(i, x, r, p);
  }
}

// With F_body the sum of J^T lambda over every block of the body:
//   r = rhs_c - sum_b G_b (F_b - J_b^T lambda_c),  solve A_cc lambda_c = r within the boxes,
//   then F_b += J_b^T (lambda_c new - lambda_c old) through the recomputed block forces.
int QeldsConstraintBlocks::relax(int i, const double* rhs, double* bodyForce, QeldsLCPSolverParameters* p,
                                 bool scaleBox, double* change) {
  QeldsConstraints* R = mRows;
  const int c = constraintOf(i);
  const int b0 = R->constraintFirstBlock[c];
  const int nb = R->constraintBlockCount[c];
  const int f = R->blockFirstRow[b0];
  const int k = R->blockRows[b0];
  BandBlock* bb = bandIndex[i] >= 0 ? band + bandIndex[i] : nullptr;  // its own padded x and rhs
  double rLocal[smv_matrix::kCapacity], xLocal[smv_matrix::kCapacity];
  double* r = bb ? bb->b : rLocal;
  double* x = bb ? bb->x : xLocal;

  for (int row = 0; row < k; ++row) r[row] = rhs[f + row];
  for (int b = b0; b < b0 + nb; ++b) {
    double* F = bodyForce + 8 * R->blockBodyIndex[b];
    QeldsAddBodyVector(F, R->blockForce + 8 * b, -1.0);
    const double* G = R->blockG[b];
    for (int row = 0; row < k; ++row) r[row] -= QeldsRowDotBodyVector(G + 6 * row, F);
  }

  double* lambda = R->lambda + f;
  for (int row = 0; row < k; ++row) x[row] = lambda[row];
  int result = solveOwn(i, x, r, p);
  if (scaleBox && k > 1 && R->frictionReference[f + 1] != -1) result = rescaleBoxes(i, x, r, p, result);
  double largest = 0.0;
  for (int row = 0; row < k; ++row) {
    const double d = std::fabs(x[row] - lambda[row]);
    if (d > largest) largest = d;
    lambda[row] = x[row];
  }
  if (change) *change = largest;

  for (int b = b0; b < b0 + nb; ++b) {
    double* force = R->blockForce + 8 * b;
    QeldsBlockForce(R, b, R->lambda, 0, force);
    QeldsAddBodyVector(bodyForce + 8 * R->blockBodyIndex[b], force, 1.0);
  }
  return result;
}
