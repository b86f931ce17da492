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

namespace {

inline double dot6(const double* a, const double* b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3] + a[4] * b[4] + a[5] * b[5];
}

bool hasScaledFriction(const QeldsConstraints* R, int c) {
  const int b0 = R->constraintFirstBlock[c];
  return R->blockRows[b0] > 1 && R->frictionReference[R->blockFirstRow[b0] + 1] != -1;
}

}  // namespace

bool QeldsConstraintBlocks::setup(QeldsConstraints* rows, const int* list_, int count_, QelMemoryPool* pool,
                                  const char* tag, const char* owner) {
  mRows = rows;
  mPool = pool;
  list = list_;
  count = 0;
  bandCount = 0;
  if (count_ < 1) return true;
  entries = QeldsTakeScratch<Entry>(pool, count_, "block entries");
  if (!entries) return false;

  // The entries, in list order; the dense ones take their place in denseA one after the other.
  int nBand = 0;
  size_t denseSize = 0;
  for (int j = 0; j < count_; ++j) {
    const int c = constraintOf(j);
    const int b0 = rows->constraintFirstBlock[c];
    const int k = rows->blockRows[b0];
    Entry& e = entries[count++];
    e = Entry{c, rows->constraintBlockCount[c], b0, rows->blockFirstRow[b0], k, -1, -1, hasScaledFriction(rows, c)};
    if (k > kDenseRows)
      e.band = nBand++;
    else
      denseSize += static_cast<size_t>(k) * k;
  }
  denseA = QeldsTakeScratch<double>(pool, denseSize, tag);
  int* filter = nullptr;
  if (nBand > 0) {
    band = QeldsTakeScratch<BandBlock>(pool, nBand, "band block");
    mStoreRows = QeldsTakeScratch<int>(pool, rows->rowCount, "band store rows");
    filter = QeldsTakeScratch<int>(pool, rows->rowCount, "band filter");
    if (band && mStoreRows && filter)
      for (int r = 0; r < rows->rowCount; ++r) filter[r] = -1, mStoreRows[r] = r;
  }
  bool ok = denseA && (nBand == 0 || (band && mStoreRows && filter));
  size_t offset = 0;
  for (int i = 0; i < count && ok; ++i) {
    Entry& e = entries[i];
    if (e.band < 0) {
      e.dense = static_cast<int>(offset);
      offset += static_cast<size_t>(e.rows) * e.rows;
      buildDense(e);
      continue;
    }
    const int c = e.constraint;
    if (!mReportedBand) {
      Zy::LogError("%s::setup: constraint %d has %d rows, more than the %d of a dense block; it is solved on a "
                   "band Cholesky block with cycle_detect_lcp_solver.\n",
                   owner, c, e.rows, kDenseRows);
      mReportedBand = true;
    }
    ok = setupBand(c, filter);
  }
  QeldsGiveScratch(pool, filter);
  if (!ok) cleanup();
  return ok;
}

// The entry's diagonal block of A = J M^-1 J^T + E: A[r][s] = epsilon[row + r] delta_rs plus, over
// the constraint's blocks, G[r] . J[s]; the lower triangle mirrored, as smv_matrix::calcJinvMJT
// does for one constraint (the same sums in the same order).
void QeldsConstraintBlocks::buildDense(const Entry& e) {
  const QeldsConstraints* R = mRows;
  const int K = e.rows;
  double* A = denseA + e.dense;
  for (int q = 0; q < K * K; ++q) A[q] = 0.0;
  for (int r = 0; r < K; ++r) A[r * K + r] = R->epsilon[e.row + r];
  for (int b = e.firstBlock; b < e.firstBlock + e.blocks; ++b) {
    const double* G = R->blockG[b];
    const double* J = R->blockJ[b];
    for (int r = 0; r < K; ++r)
      for (int c = 0; c < K; ++c) A[r * K + c] += dot6(G + 6 * r, J + 6 * c);
  }
  for (int r = 1; r < K; ++r)
    for (int c = 0; c < r; ++c) A[c * K + r] = A[r * K + c];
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
  QeldsGiveScratch(mPool, mStoreRows);
  QeldsGiveScratch(mPool, band);
  QeldsGiveScratch(mPool, denseA);
  QeldsGiveScratch(mPool, entries);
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

// The LCP of entry e alone, A_ee x = r within the store's boxes, into x, started from its last index.
int QeldsConstraintBlocks::solveOwn(const Entry& e, double* x, const double* r, QeldsLCPSolverParameters* p) {
  QeldsConstraints* R = mRows;
  const int f = e.row, k = e.rows;
  if (e.band >= 0) {
    BandBlock& bb = band[e.band];
    return cycle_detect_lcp_solver(R, bb.matrix, x, bb.b, R->lower + f, R->upper + f, R->indexState + f, p, mPool,
                                   &bb.scratch);
  }
  if (!finiteRows(r, k) && !QeldsLCPAcceptProblem("smv_boxed_keller", k, x, r, R->lower + f, R->upper + f))
    return kLCPRefused;  // refused as the checked entry refuses it: the multipliers stay
  return smv_boxed_block_from_state(mKeller, R, k, denseA + e.dense, x, r, R->lower + f, R->upper + f,
                                    R->indexState + f, p->tolerance);
}

// The friction boxes of entry e follow the normal multipliers of this solve, not those of the
// last sweep: mu N_new replaces mu N_old, and the block is solved again while a friction row
// ended on a box that moved by more than the scaled-box tolerance, or lies outside its new box
// (a sticking row inside both boxes keeps its answer). At most kBoxResolves solves more.
int QeldsConstraintBlocks::rescaleBoxes(const Entry& e, double* x, const double* r, QeldsLCPSolverParameters* p,
                                        int result) {
  constexpr int kBoxResolves = 2;
  QeldsConstraints* R = mRows;
  const int f = e.row, k = e.rows;
  const int* ref = R->frictionReference + f;
  double* lo = R->lower + f;
  double* hi = R->upper + f;
  int* state = R->indexState + f;
  for (int pass = 0;; ++pass) {
    double before[kDenseRows];
    int solved[kDenseRows];
    for (int row = 0; row < k; ++row) before[row] = hi[row], solved[row] = state[row];
    scale_box_lcp_data(k, x, lo, hi, ref, R->frictionCoefficient + f, state);
    bool again = false;
    for (int row = 0; row < k && !again; ++row) {
      if (ref[row] == -1) continue;
      const bool moved = std::fabs(hi[row] - before[row]) > p->scaledBoxTolerance * std::fabs(hi[row]);
      again = (solved[row] != kLCPStateFree && moved) || x[row] > hi[row] || x[row] < lo[row];
    }
    if (!again || pass == kBoxResolves) return result;
    // A dense solve starts from the index it ended on (a sliding row at its moved box): the
    // index is only where the direct solve looks first, the answer is the block's solution.
    if (e.band < 0)
      for (int row = 0; row < k; ++row) state[row] = solved[row];
    result = solveOwn(e, x, r, p);
  }
}

// With F_body the sum of J^T lambda over every block of the body:
//   r = rhs_c - sum_b G_b (F_b - J_b^T lambda_c),  solve A_cc lambda_c = r within the boxes,
//   then F_b += J_b^T (lambda_c new - lambda_c old) through the recomputed block forces.
int QeldsConstraintBlocks::relax(int i, const double* rhs, double* bodyForce, QeldsLCPSolverParameters* p,
                                 bool scaleBox, double* change) {
  QeldsConstraints* R = mRows;
  const Entry& e = entries[i];
  const int f = e.row, k = e.rows;
  BandBlock* bb = e.band >= 0 ? band + e.band : nullptr;  // its own padded x and rhs
  double rLocal[kDenseRows], xLocal[kDenseRows];
  double* r = bb ? bb->b : rLocal;
  double* x = bb ? bb->x : xLocal;

  for (int row = 0; row < k; ++row) r[row] = rhs[f + row];
  for (int b = e.firstBlock; b < e.firstBlock + e.blocks; ++b) {
    double* F = bodyForce + 8 * R->blockBodyIndex[b];
    QeldsAddBodyVector(F, R->blockForce + 8 * b, -1.0);
    // The rows read a copy: r might alias F, which would be read again after every row.
    const double other[8] = {F[0], F[1], F[2], F[3], F[4], F[5], F[6], F[7]};
    const double* G = R->blockG[b];
    for (int row = 0; row < k; ++row) r[row] -= QeldsRowDotBodyVector(G + 6 * row, other);
  }

  double* lambda = R->lambda + f;
  for (int row = 0; row < k; ++row) x[row] = lambda[row];
  int result = solveOwn(e, x, r, p);
  if (scaleBox && e.friction) result = rescaleBoxes(e, x, r, p, result);
  double largest = 0.0;
  for (int row = 0; row < k; ++row) {
    const double d = std::fabs(x[row] - lambda[row]);
    if (d > largest) largest = d;
    lambda[row] = x[row];
  }
  if (change) *change = largest;

  for (int b = e.firstBlock; b < e.firstBlock + e.blocks; ++b) {
    double* force = R->blockForce + 8 * b;
    QeldsBlockForce(R, b, R->lambda, 0, force);
    QeldsAddBodyVector(bodyForce + 8 * R->blockBodyIndex[b], force, 1.0);
  }
  return result;
}
