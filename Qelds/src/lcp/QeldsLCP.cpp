#include "QeldsLCP.h"

#include <ZyFoundation/ZyLog.h>
#include <ZyFoundation/ZyTimer.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "LCPMatrix.h"
#include "QelCheck.h"
#include "QelMemoryHandler.h"
#include "QelMemoryPool.h"
#include "QeldsConstraints.h"
#include "QeldsLCPInternal.h"
#include "QeldsParameters.h"
#include "QeldsUsesAVX.h"
#include "QeldsVectorKernels.h"
#include "bvbCholRRT.h"

namespace {

// Largest problem whose padded square (the dense tight block) still has a byte size in size_t.
constexpr int kMaxRows = 1 << 28;

// x * s clamped to the unbounded sides.
inline double clampedProduct(double x, double s) {
  const double v = x * s;
  if (v > DBL_MAX) return DBL_MAX;
  if (v < -DBL_MAX) return -DBL_MAX;
  return v;
}

// Calls treat(i, N) for every friction row i (reference not -1, leading to a row in 0 .. n-1)
// with its normal multiplier N; treat answers whether it treated the row. Returns the count.
template <class Treat>
int forEachFrictionRow(int n, const double* x, const int* ref, Treat treat) {
  int treated = 0;
  for (int i = 0; i < n; ++i) {
    const int k = i - ref[i];
    if (ref[i] == -1 || k < 0 || k >= n) continue;
    treated += treat(i, x[k]) ? 1 : 0;
  }
  return treated;
}

enum class ProblemFault { kNone, kNullArray, kRhs, kBound, kOrder };

// The first fault of a problem's arrays, with its row.
ProblemFault firstProblemFault(int n, const double* x, const double* b, const double* lo, const double* hi,
                               int& row) {
  if (n > 0 && (!x || !b || !lo || !hi)) return ProblemFault::kNullArray;
  for (row = 0; row < n; ++row) {
    if (!std::isfinite(b[row])) return ProblemFault::kRhs;
    if (!std::isfinite(lo[row]) || !std::isfinite(hi[row])) return ProblemFault::kBound;
    if (lo[row] > hi[row]) return ProblemFault::kOrder;
  }
  return ProblemFault::kNone;
}

}  // namespace

size_t QeldsLCPAlignment() { return QeldsUsesAVX() ? 32 : 16; }

bool QeldsLCPAcceptProblem(const char* function, int n, const double* x, const double* b, const double* lo,
                           const double* hi) {
  int row = 0;
  switch (firstProblemFault(n, x, b, lo, hi, row)) {
    case ProblemFault::kNone: return true;
    case ProblemFault::kNullArray: return QelRefuse(function, "A problem array is null.\n");
    case ProblemFault::kRhs: return QelRefuse(function, "The right-hand side of row %d is not finite.\n", row);
    case ProblemFault::kBound:
      return QelRefuse(function, "A bound of row %d is not a number or infinite (use -DBL_MAX, DBL_MAX).\n", row);
    case ProblemFault::kOrder: return QelRefuse(function, "The lower bound of row %d is above its upper bound.\n", row);
  }
  return false;
}

void reset_problem_data(problem_data* pd) {
  QEL_REFUSE_NULL(pd, , "Problem data");
  std::memset(pd, 0, sizeof(*pd));
  pd->orderCount = -1;
  pd->bestError = DBL_MAX;
}

bool allocate_temp(problem_data* pd, int n, QelMemoryPool* pool) {
  QEL_REFUSE_NULL(pd, false, "Problem data");
  QEL_REFUSE_NULL(pool, false, "Pool");
  QEL_REFUSE_IF(n < 0 || n > kMaxRows, false, "The size %d is outside 0 .. %d.\n", n, kMaxRows);
  return QeldsLCPAllocateScratch(pd, n, n, pool, __func__);
}

bool QeldsLCPAllocateScratch(problem_data* pd, int n, int denseRows, QelMemoryPool* pool, const char* function) {
  reset_problem_data(pd);
  const size_t N = static_cast<size_t>(QeldsLCPPadded(n)), D = static_cast<size_t>(QeldsLCPPadded(denseRows));
  const size_t align = QeldsLCPAlignment();
  const size_t d = sizeof(double);
  problem_data got{};
  got.mjj = static_cast<double*>(pool->create_aligned(d * D * D, align, "mjj"));
  got.denseCapacity = D * D;
  got.z0 = static_cast<double*>(pool->create_aligned(d * N, align, "z0"));
  got.zbest = static_cast<double*>(pool->create_aligned(d * N, align, "zbest"));
  got.w = static_cast<double*>(pool->create_aligned_zeroed(d * N, align, "w"));
  got.qjj = static_cast<double*>(pool->create_aligned(d * N, align, "qjj"));
  got.tight = static_cast<int*>(pool->create_aligned(sizeof(int) * N, align, "tight"));
  got.P = static_cast<int*>(pool->create_aligned(sizeof(int) * N, align, "P"));
  if (!got.mjj || !got.z0 || !got.zbest || !got.w || !got.qjj || !got.tight || !got.P) {
    Zy::LogError("%s: out of memory for the scratch of %d rows.\n", function, n);
    destroy_temp(&got, pool);
    return false;
  }
  got.n = n;
  for (int i = 0; i < n; ++i) got.P[i] = i;
  got.orderCount = n;
  got.bestError = DBL_MAX;
  *pd = got;
  return true;
}

void destroy_temp(problem_data* pd, QelMemoryPool* pool) {
  QEL_REFUSE_NULL(pd, , "Problem data");
  QEL_REFUSE_NULL(pool, , "Pool");
  void* arrays[] = {pd->mjj, pd->z0, pd->zbest, pd->w, pd->qjj, pd->tight, pd->P};
  for (void* a : arrays)
    if (a) pool->destroy_aligned(a);
  reset_problem_data(pd);
}

// The Euclidean norm of the rows' complementarity errors (QeldsLCPRowError).
double get_residual_error(int n, const double* x, const double* lo, const double* hi, const int*, const double* w,
                          double) {
  QEL_REFUSE_IF(n > 0 && (!x || !lo || !hi || !w), 0.0, "A vector is null.\n");
  double s = 0.0;
  for (int i = 0; i < n; ++i) {
    const double e = QeldsLCPRowError(x[i], lo[i], hi[i], w[i]);
    s += e * e;
  }
  return std::sqrt(s);
}

// Friction row i with normal multiplier N and coefficient mu gets the box [-|mu N|, |mu N|] and
// starts free.
int scale_box_lcp_data(int n, const double* x, double* lo, double* hi, const int* ref, const double* mu,
                       int* state) {
  QEL_REFUSE_IF(n > 0 && (!x || !lo || !hi || !ref || !mu || !state), 0, "A vector is null.\n");
  return forEachFrictionRow(n, x, ref, [=](int i, double N) {
    if (!std::isfinite(N)) {
      Zy::LogTrace("Overriding a normal force that was infinite.\n");
      N = 0.0;
    }
    state[i] = kLCPStateFree;
    if (!std::isfinite(mu[i])) {
      Zy::LogTrace("Overriding an friction coefficient that was infinite\n");
      lo[i] = hi[i] = 0.0;
    } else if (N == 0.0 || mu[i] == 0.0) {
      lo[i] = hi[i] = 0.0;
    } else {
      hi[i] = clampedProduct(std::fabs(mu[i]), std::fabs(N));
      lo[i] = -hi[i];
    }
    return true;
  });
}

// The last resort of a failing friction solve: a friction row under a clear normal force loses its
// box, one without a normal force or friction gets none.
int desperate_box_lcp_data(int n, const double* x, double* lo, double* hi, const int* ref, const double* mu,
                           int* state) {
  QEL_REFUSE_IF(n > 0 && (!x || !lo || !hi || !ref || !mu || !state), 0, "A vector is null.\n");
  return forEachFrictionRow(n, x, ref, [=](int i, double N) {
    state[i] = kLCPStateFree;
    if (std::fabs(N) > 0.1) {
      lo[i] = -DBL_MAX;
      hi[i] = DBL_MAX;
    } else if (N == 0.0 || mu[i] == 0.0) {
      lo[i] = hi[i] = 0.0;
    }
    return true;
  });
}

int clip_box_lcp_data(int n, double* x, const double*, const double*, const int* ref, const double* mu) {
  QEL_REFUSE_IF(n > 0 && (!x || !ref || !mu), 0, "A vector is null.\n");
  return forEachFrictionRow(n, x, ref, [=](int i, double N) {
    if (mu[i] == DBL_MAX) return false;
    const double box = std::fabs(mu[i] * N);
    if (x[i] < -box)
      x[i] = -box;
    else if (x[i] > box)
      x[i] = box;
    return true;
  });
}

void scale_bounds(int n, double* lo, double* hi, double s) {
  QEL_REFUSE_IF(n > 0 && (!lo || !hi), , "A bound array is null.\n");
  QEL_REFUSE_IF(!std::isfinite(s) || s < 0.0, , "The scale %g must be finite and not negative.\n", s);
  for (int i = 0; i < n; ++i) {
    if (lo[i] != -DBL_MAX) lo[i] = clampedProduct(lo[i], s);
    if (hi[i] != DBL_MAX) hi[i] = clampedProduct(hi[i], s);
  }
}

void scale_position_bounds(int n, const double* lo, const double* hi, double* outLo, double* outHi) {
  QEL_REFUSE_IF(n > 0 && (!lo || !hi || !outLo || !outHi), , "A bound array is null.\n");
  for (int i = 0; i < n; ++i) {
    if (lo[i] == -DBL_MAX || hi[i] == DBL_MAX) {
      outLo[i] = lo[i];
      outHi[i] = hi[i];
    } else {
      outLo[i] = -DBL_MAX;
      outHi[i] = DBL_MAX;
    }
  }
}

namespace {

// Fewer fixed rows cost less in the tight blocks than a second build and factorisation.
constexpr int kMinFixedRowsLeftOut = 16;

// A row that the LCP functions fix at zero (state 48: x = 0, w taken as 0, never pivoted) and
// whose complementarity error is then 0, so that it adds nothing to the residual either.
inline bool fixedAtZero(double lo, double hi, double tol) {
  return std::fabs(lo) < tol && std::fabs(hi) < tol && lo <= 0.0 && hi >= 0.0;
}

// Whether lcp is one of the two active-set functions, which know how to treat fixed rows and may
// rebuild parts of A from the rows, and A the factorised build of the rows' blocks (a band
// matrix of their dimension: a matrix that is not their build is another class).
bool knowsBuild(lcp_fn lcp, LCPMatrix* A, const QeldsConstraints* rows) {
  if (lcp != cycle_detect_lcp_solver && lcp != lcp_solver_hybrid_direct) return false;
  if (!dynamic_cast<bvbCholRRT*>(A) || !(A->flags & kLCPMatrixFactorized)) return false;
  return rows->rowCount == A->dimension && rows->blockCount >= 1;
}

// With F the rows fixed at zero and R the others: x_F = 0 and w_F = 0 in every iteration, so
//   (A x - b)_R = A_RR x_R - b_R,
// and the iterations on A are those on A_RR with b_R, lo_R, hi_R, in the same row order (the
// same first change in single-pivot mode, the same repeats of the index set). A_RR is rebuilt
// from the rows, with the entries of A's build. The reduced problem lives in the whole
// problem's dense block (its own dense block is a part of it), and the call then takes from the
// pool what a call on the whole matrix takes: so the pool's high mark does not depend on which
// rows a call leaves out, and a warmed-up pool still serves every step. Returns false, having
// written nothing, when the call must run on the whole matrix.
bool solveWithoutFixedRows(lcp_fn lcp, LCPMatrix* A, QeldsConstraints* rows, QeldsLCPSolverParameters* p,
                           QelMemoryPool* pool, problem_data* pd, int& result) {
  if (!knowsBuild(lcp, A, rows) || !rows->indexState || !pd->mjj || pd->n < A->dimension) return false;
  const int n = A->dimension;
  // Without iterations the answer is A^-1 b over every row; bad input is refused on the whole
  // problem, with its own row numbers.
  const double tol = p->tolerance;
  int badRow = 0;
  if (p->maxIterations < 1 || !std::isfinite(tol) || tol < 0.0 ||
      firstProblemFault(n, rows->lambda, rows->rhs, rows->lower, rows->upper, badRow) != ProblemFault::kNone)
    return false;
  int fixed = 0;
  for (int i = 0; i < n; ++i) fixed += fixedAtZero(rows->lower[i], rows->upper[i], tol) ? 1 : 0;
  if (fixed < kMinFixedRowsLeftOut) return false;

  const int m = n - fixed;
  // Without a unit cache every iteration runs on the free rows' band: no dense block either.
  const bool unitCache = A->inverse != nullptr;
  const size_t M = static_cast<size_t>(QeldsLCPPadded(m)), D = static_cast<size_t>(QeldsLCPPadded(unitCache ? m : 0));
  pool->push();
  QeldsLCPLentRegion region(pd->mjj, sizeof(double) * pd->denseCapacity, pool);
  problem_data sub = *pd;
  sub.mjj = region.take<double>(D * D, "mjj");
  sub.denseCapacity = D * D;
  int* filter = region.take<int>(static_cast<size_t>(n), "reduced filter");
  int* toStore = region.take<int>(M, "reduced rows");
  int* state = region.take<int>(M, "reduced state");
  double* x = region.take<double>(M, "reduced x");
  double* b = region.take<double>(M, "reduced rhs");
  double* lo = region.take<double>(M, "reduced lower");
  double* hi = region.take<double>(M, "reduced upper");
  void* place = region.take<bvbCholRRT>(1, "reduced M");
  bvbCholRRT* reduced = nullptr;
  bool built = sub.mjj && filter && toStore && state && x && b && lo && hi && place;
  if (built) {
    for (int i = 0, k = 0; i < n; ++i) {
      if (fixedAtZero(rows->lower[i], rows->upper[i], tol)) {
        filter[i] = -1;
        continue;
      }
      filter[i] = k;
      toStore[k] = i;
      x[k] = rows->lambda[i];
      b[k] = rows->rhs[i];
      lo[k] = rows->lower[i];
      hi[k] = rows->upper[i];
      state[k] = rows->indexState[i];
      ++k;
    }
    reduced = new (place) bvbCholRRT();
    reduced->memory = &region;
    built = (unitCache ? reduced->allocate(m) : reduced->allocateWithoutUnitCache(m)) &&
            reduced->calcJinvMJT_withVariableFilter(rows, filter) && reduced->factorizeOnFirstNeed();
  }
  if (built) {
    sub.storeRow = toStore;
    sub.blocks = rows;
    result = lcp(rows, reduced, x, b, lo, hi, state, p, pool, &sub);
    pd->tightCount = sub.tightCount;
    pd->bestError = sub.bestError;
    if (result != kLCPRefused) {
      for (int i = 0; i < n; ++i) {
        if (filter[i] >= 0) continue;
        rows->lambda[i] = 0.0;
        rows->indexState[i] = kLCPStateExcluded | kLCPStateForcedZero;
      }
      for (int k = 0; k < m; ++k) {
        rows->lambda[toStore[k]] = x[k];
        rows->indexState[toStore[k]] = state[k];
      }
    }
    QeldsLCPTouchCallScratch(pool, n, rows->bodyCount, p);
  }
  if (reduced) {
    reduced->destroy();
    reduced->~bvbCholRRT();
  }
  pool->pop();
  return built;
}

// The factor the re-solves of one standard solve carry from call to call, in a region of the
// solve's pool level: room for a factor of every row of the store in A's band widened by one tile
// (a build on fewer rows of the store reaches at most one tile farther, in its own tiles, than
// the store's), the diagonal grid its allocation starts with, and its arrays.
class CarriedFactor {
 public:
  CarriedFactor(const bvbCholRRT* A, const QeldsConstraints* rows, QelMemoryPool* pool) {
    if (!A || A->dimension <= 0) return;
    const int n = A->dimension, nb = A->block_rows, N = A->padded_dimension;
    const size_t tiles = bvbCholRRT::bandTiles(nb, 0) + bvbCholRRT::bandTiles(nb, A->band + 1);
    const size_t bytes = sizeof(double) * (16 * tiles + 2 * static_cast<size_t>(N)) + 2 * sizeof(int) * nb + 8 * 64;
    void* region = pool->create_aligned(bytes, 64, "carried factor");
    mCarry.storeRows = static_cast<int*>(pool->create_aligned(sizeof(int) * QeldsLCPPadded(n), 16, "carried rows"));
    if (!region || !mCarry.storeRows) return;
    mCarry.region = QeldsLCPLentRegion(region, bytes, pool);
    mCarry.blocks = rows;
    mCarry.capacity = n;
    mCarry.usable = true;
  }
  QeldsLCPCarriedFactor* get() { return mCarry.usable ? &mCarry : nullptr; }
  // The pool's level goes with the solve's; the factor's fields are reset.
  void release() {
    mCarry.factor.destroy();
    mCarry.valid = mCarry.usable = false;
  }

 private:
  QeldsLCPCarriedFactor mCarry;
};

// One call of the LCP function on the row store's problem.
int solveStore(lcp_fn lcp, LCPMatrix* A, QeldsConstraints* rows, QeldsLCPSolverParameters* p, QelMemoryPool* pool,
               problem_data* pd) {
  int result = kLCPRefused;
  if (solveWithoutFixedRows(lcp, A, rows, p, pool, pd, result)) return result;
  pd->blocks = knowsBuild(lcp, A, rows) ? rows : nullptr;
  return lcp(rows, A, rows->lambda, rows->rhs, rows->lower, rows->upper, rows->indexState, p, pool, pd);
}

// Re-solves that the scaled-box loop may add beyond its iteration limit while some friction box
// does not yet follow its normal force: a push that tips weight onto some contacts settles in two
// or three, and a loop that does not settle within this many stops anyway.
constexpr int kScaledBoxSettlingPasses = 8;

// How far the friction boxes of the last solve are from those its own normal multipliers give,
// relative (Euclidean): with B_i = |mu_i N_i| the box that row i would get from x,
//   e_i = B_i - hi_i            for a row held by its box (at a bound, or fixed at zero),
//   e_i = max(0, |x_i| - B_i)   for a free row (its box may move as long as it still holds x_i),
//   |e| / (|B| + 1e-14).
// When this is within the scaled-box tolerance, x also solves the problem whose boxes come from
// x's own normal forces: each contact's friction is bounded by mu times its normal force of this
// solve.
double frictionBoxMismatch(int n, const double* x, const double* hi, const int* state, const int* ref,
                           const double* mu) {
  constexpr int kHeld = kLCPStateLower | kLCPStateUpper | kLCPStateForcedZero;
  double mismatch = 0.0, size = 0.0;
  forEachFrictionRow(n, x, ref, [&](int i, double N) {
    const double box = std::isfinite(N) && std::isfinite(mu[i]) ? clampedProduct(std::fabs(mu[i]), std::fabs(N)) : 0.0;
    const double e = (state[i] & kHeld) ? box - hi[i] : std::fmax(0.0, std::fabs(x[i]) - box);
    mismatch += e * e;
    size += box * box;
    return true;
  });
  return std::sqrt(mismatch) / (std::sqrt(size) + 1e-14);
}

}  // namespace

// The standard solve: the LCP function once; then, for scaled friction boxes, new boxes from the
// normal multipliers and a re-solve while the multipliers still change by more than the
// scaled-box tolerance (relative, Euclidean), as often as the scaled-box iteration limit allows.
// The first solve has no friction (the boxes start closed), so the first boxes come from a
// normal force that friction does not yet tip: a push moves weight to the front contacts, whose
// boxes would then hold less than their share while the rear ones are too soft to take the rest
// (the row builder softens each row by its contact's own normal force), and the box would creep.
// So past the limit the re-solves go on, up to kScaledBoxSettlingPasses more, while the boxes
// of the last re-solve do not follow its own normal forces within the tolerance.
int solve_lcp_system(LCPMatrix* A, QeldsConstraints* rows, QeldsParameters* params, lcp_fn lcp) {
  QEL_REFUSE_NULL(A, kLCPRefused, "Matrix");
  QEL_REFUSE_NULL(rows, kLCPRefused, "Row store");
  QEL_REFUSE_NULL(params, kLCPRefused, "Parameters");
  QEL_REFUSE_NULL(lcp, kLCPRefused, "LCP function");
  QelMemoryPool* pool = params->memoryPool;
  QEL_REFUSE_NULL(pool, kLCPRefused, "Memory pool");
  QEL_REFUSE_IF(A->dimension > rows->rowCapacity, kLCPRefused,
                "The matrix has %d rows, more than the row store holds (%d).\n", A->dimension, rows->rowCapacity);
  Zy::ZyTimer timer;
  timer.start();
  const int n = A->dimension;
  pool->push();
  problem_data pd;
  reset_problem_data(&pd);
  // A matrix without unit cache (a partition too large for one) is solved on the free rows'
  // band only: the scratch needs no dense block.
  if (!(A->inverse || n == 0 ? allocate_temp(&pd, n, pool) : QeldsLCPAllocateScratch(&pd, n, 0, pool, "allocate_temp"))) {
    pool->pop();
    return kLCPRefused;
  }
  QeldsLCPSolverParameters* p = &params->lcp;
  const bool scaled = rows->scaledBoxCount > 0 || rows->scaledBoxFastCount > 0;
  const int iterations = p->scaledBoxMaxIterations - (rows->scaledBoxCount == 0 ? 1 : 0);
  const bool resolves = params->scaledBox && scaled && iterations >= 1;
  // Only a matrix too large for a unit cache carries its factor: there every iteration factors
  // the free rows' band, the cost the carry saves; a smaller one has the tight blocks, and its
  // pool's high mark stays that of one call on the whole matrix.
  const bool carries = resolves && !A->inverse && knowsBuild(lcp, A, rows);
  CarriedFactor carried(carries ? static_cast<bvbCholRRT*>(A) : nullptr, rows, pool);
  pd.carry = carried.get();
  int result = solveStore(lcp, A, rows, p, pool, &pd);

  if (result != kLCPRefused && resolves) {
    double* copy = static_cast<double*>(pool->create_aligned(sizeof(double) * QeldsLCPPadded(n), 16, "z"));
    if (!copy) {
      Zy::LogError("%s: out of memory for the scaled-box copy of %d rows.\n", __func__, n);
    } else {
      double_copy(n, rows->lambda, 1, copy, 1);
      const double tolerance = p->scaledBoxTolerance;
      double error = 1.0 + tolerance;
      bool settled = false;
      int k = 0;
      while (error > tolerance && (k < iterations || (!settled && k < iterations + kScaledBoxSettlingPasses))) {
        scale_box_lcp_data(n, rows->lambda, rows->lower, rows->upper, rows->frictionReference,
                           rows->frictionCoefficient, rows->indexState);
        result = solveStore(lcp, A, rows, p, pool, &pd);
        settled = frictionBoxMismatch(n, rows->lambda, rows->upper, rows->indexState, rows->frictionReference,
                                      rows->frictionCoefficient) <= tolerance;
        const double before = double_nrm2(n, copy, 1);
        double_axpy(n, -1.0, rows->lambda, 1, copy, 1);
        error = double_nrm2(n, copy, 1) / (before + 1e-14);
        double_copy(n, rows->lambda, 1, copy, 1);
        ++k;
      }
      rows->scaledBoxIterations = k;
      rows->scaledBoxError = error;
      pool->destroy_aligned(copy);
    }
  }

  for (int i = 0; i < n; ++i)
    if (!std::isfinite(rows->lambda[i])) rows->lambda[i] = 0.0;
  carried.release();
  destroy_temp(&pd, pool);
  pool->pop();
  rows->solveTime += timer.getTime();
  return result;
}
