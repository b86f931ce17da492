// Keller's method for the boxed LCP w = A x + q of one constraint block.
//
// Free rows F carry x (w_F = 0), bounded rows B carry w (x_B at a bound). With y = A x + q taken
// at x_F = 0, the unknowns u (x on F, w on B) solve C u = y, where column j of C is -A e_j for a
// free row and e_j for a bounded one. The solver keeps M = C^-1 ("the inverse"); moving row r
// between F and B replaces one column of C, so M changes by the rank-one exchange
//   M' = M - (v - e_r) M_r / v_r,   v = M times the new column of C,
// which is -M a_r for a row that becomes free and M e_r for one that becomes bounded.
//
// One driving phase moves the multiplier of a bounded row with a violated slack (w < 0 at the
// lower bound, w > 0 at the upper) away from its bound along d = +1 or -1. z changes along the
// step t by t M a_d; the step ends at the first of: the slack reaches 0 (the row becomes free),
// the multiplier reaches its other bound, a free row reaches a bound (it becomes bounded, and the
// driving row goes on moving from where it stopped in the next iteration).
#include "smv_boxed_keller.h"

#include <ZyFoundation/ZyLog.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "QelCheck.h"
#include "QelScalar.h"
#include "QeldsConstraints.h"
#include "QeldsLCPInternal.h"
#include "QeldsParameters.h"
#include "smv_matrix.h"

namespace {

// Pivots of one solve: the block is small and an unfinished solve returns its iterate.
constexpr int kMaxPivots = 15;

// A step length kept inside the unbounded sides.
inline double clampStep(double t) { return std::fmax(-DBL_MAX, std::fmin(DBL_MAX, t)); }

}  // namespace

smv_mlcp::smv_mlcp(int n_, const double* A_, const double* q_, const double* lo_, const double* hi_, double* x_,
                   double* w_, int* index_) {
  reset(n_, A_, q_, lo_, hi_, x_, w_, index_);
}

void smv_mlcp::reset(int n_, const double* A_, const double* q_, const double* lo_, const double* hi_, double* x_,
                     double* w_, int* index_) {
  QEL_REFUSE_IN("smv_mlcp", n_ < 0 || n_ > kCapacity, , "The size %d is outside 0 .. %d.\n", n_, kCapacity);
  n = n_;
  A = A_;
  q = q_;
  lo = lo_;
  hi = hi_;
  x = x_;
  w = w_;
  reset(index_);
}

void smv_mlcp::reset(int* index_) {
  std::memset(own_index, 0, sizeof(int) * n);
  index = index_ ? index_ : own_index;
}

void smv_mlcp::reset_indices() {
  QEL_REFUSE_IN("smv_mlcp", n > 0 && (!lo || !hi || !index), , "The bounds or the index array are null.\n");
  for (int i = 0; i < n; ++i) {
    if (lo[i] <= -10000.0)
      index[i] = hi[i] >= 10000.0 ? kLCPStateFree : kLCPStateUpper;
    else
      index[i] = kLCPStateLower;
  }
}

// The steps of solve() below are defined inline: in a position-independent library an exported
// member function may be replaced at load time, so the compiler calls it out of line unless it
// is inline, and on a block of three rows the calls cost more than the arithmetic.
smv_boxed_keller_solver::smv_boxed_keller_solver(QeldsConstraints* rows_, smv_mlcp* problem_, double tol_)
    : rows(rows_), n(problem_ ? problem_->n : 0), tol(tol_), problem(problem_) {}

void smv_boxed_keller_solver::reset(QeldsConstraints* rows_, smv_mlcp* problem_, double tol_) {
  rows = rows_;
  n = problem_ ? problem_->n : 0;
  tol = tol_;
  problem = problem_;
}

inline double smv_boxed_keller_solver::a(int i, int j) const {
  return problem->A[std::min(i, j) * n + std::max(i, j)];
}

// Unbounded rows are free, rows with only an upper bound start there, all others at the lower.
inline void smv_boxed_keller_solver::startIndex() {
  int* index = problem->index;
  for (int i = 0; i < n; ++i) {
    if (problem->lo[i] == -DBL_MAX) {
      index[i] = problem->hi[i] == DBL_MAX ? kLCPStateFree : kLCPStateUpper;
      x[i] = problem->hi[i] == DBL_MAX ? 0.0 : problem->hi[i];
    } else {
      index[i] = kLCPStateLower;
      x[i] = problem->lo[i];
    }
  }
}

inline void smv_boxed_keller_solver::rebuildLists() {
  free_count = bounded_count = lower_count = upper_count = 0;
  for (int i = 0; i < n; ++i) {
    const int s = problem->index[i];
    if (s == kLCPStateFree) {
      free_rows[free_count++] = i;
      continue;
    }
    bounded_rows[bounded_count++] = i;
    if (s == kLCPStateLower)
      lower_rows[lower_count++] = i;
    else
      upper_rows[upper_count++] = i;
  }
}

inline void smv_boxed_keller_solver::columnThroughInverse(int j, double* out) const {
  for (int i = 0; i < n; ++i) {
    double s = 0.0;
    for (int k = 0; k < n; ++k) s += inverse[i * kCapacity + k] * a(k, j);
    out[i] = s;
  }
}

// A pivot element of 0, or one whose reciprocal overflows, would fill the inverse with inf / NaN:
// it is not taken (false, inverse unchanged).
inline bool smv_boxed_keller_solver::exchange(int r, const double* v) {
  double* Mr = inverse + r * kCapacity;
  const double scale = 1.0 / v[r];
  if (v[r] == 0.0 || !std::isfinite(scale)) return false;
  for (int i = 0; i < n; ++i) {
    if (i == r || v[i] == 0.0) continue;
    double* Mi = inverse + i * kCapacity;
    const double f = v[i] * scale;
    for (int k = 0; k < n; ++k) Mi[k] -= f * Mr[k];
  }
  for (int k = 0; k < n; ++k) Mr[k] *= scale;
  return true;
}

// y = A x + q with x on the bounded rows (free rows count 0), then z = M y.
inline void smv_boxed_keller_solver::updateIterate() {
  for (int i = 0; i < n; ++i) {
    double s = problem->q[i];
    for (int j = 0; j < n; ++j)
      if (problem->index[j] != kLCPStateFree) s += a(i, j) * x[j];
    y[i] = s;
  }
  for (int i = 0; i < n; ++i) {
    double s = 0.0;
    for (int k = 0; k < n; ++k) s += inverse[i * kCapacity + k] * y[k];
    z[i] = s;
  }
}

inline double smv_boxed_keller_solver::violation() const {
  double s = 0.0;
  for (int k = 0; k < lower_count; ++k)
    if (z[lower_rows[k]] < 0.0) s += z[lower_rows[k]] * z[lower_rows[k]];
  for (int k = 0; k < upper_count; ++k)
    if (z[upper_rows[k]] > 0.0) s += z[upper_rows[k]] * z[upper_rows[k]];
  return std::sqrt(s);
}

// The most violated slack drives: the most negative w at a lower bound or the most positive at
// an upper bound, the first in list order on equal values, the lower row on a tie.
inline bool smv_boxed_keller_solver::chooseDriving() {
  int lower = -1, upper = -1;
  for (int k = 0; k < lower_count; ++k) {
    const int i = lower_rows[k];
    if (z[i] < 0.0 && (lower < 0 || z[i] < z[lower])) lower = i;
  }
  for (int k = 0; k < upper_count; ++k) {
    const int i = upper_rows[k];
    if (z[i] > 0.0 && (upper < 0 || z[i] > z[upper])) upper = i;
  }
  if (lower < 0 && upper < 0) return false;
  pivot.driving = (upper < 0 || (lower >= 0 && -z[lower] >= z[upper])) ? lower : upper;
  return true;
}

// The signed step along the driving direction, the shortest of the four candidates compared in
// their order with strict comparison. False when nothing stops the step (a ray).
inline bool smv_boxed_keller_solver::ratioTest() {
  const int d = pivot.driving;
  const double dir = problem->index[d] == kLCPStateLower ? 1.0 : -1.0;
  const double none = dir * DBL_MAX;
  // A step against the direction is a bound already reached: the pivot happens in place.
  auto forward = [dir](double t) { return dir * t < 0.0 ? 0.0 : clampStep(t); };
  columnThroughInverse(d, col);
  pivot.element = col[d];
  for (double& t : pivot.step) t = none;
  pivot.blocking = -1;
  int blockingLower = -1, blockingUpper = -1;
  if (pivot.element > 0.0) pivot.step[0] = forward(-z[d] / pivot.element);
  const double other = dir > 0.0 ? problem->hi[d] : problem->lo[d];
  if (other != none) pivot.step[1] = forward(other - x[d]);
  for (int k = 0; k < free_count; ++k) {
    const int j = free_rows[k];
    const double c = col[j];
    if (dir * c < 0.0 && problem->lo[j] != -DBL_MAX) {
      const double t = forward((problem->lo[j] - z[j]) / c);
      if (dir * t < dir * pivot.step[2]) pivot.step[2] = t, blockingLower = j;
    } else if (dir * c > 0.0 && problem->hi[j] != DBL_MAX) {
      const double t = forward((problem->hi[j] - z[j]) / c);
      if (dir * t < dir * pivot.step[3]) pivot.step[3] = t, blockingUpper = j;
    }
  }
  pivot.kind = kDrivingFree;
  pivot.chosen = pivot.step[0];
  for (int c = 1; c < 4; ++c)
    if (dir * pivot.step[c] < dir * pivot.chosen) pivot.kind = c + 1, pivot.chosen = pivot.step[c];
  if (pivot.kind == kBlockingLower) pivot.blocking = blockingLower;
  if (pivot.kind == kBlockingUpper) pivot.blocking = blockingUpper;
  return dir * pivot.chosen < DBL_MAX;
}

inline bool smv_boxed_keller_solver::applyPivot() {
  const int d = pivot.driving;
  int* index = problem->index;
  switch (pivot.kind) {
    case kDrivingFree: {
      double v[kCapacity];
      for (int i = 0; i < n; ++i) v[i] = -col[i];
      if (!exchange(d, v)) return false;
      index[d] = kLCPStateFree;
      x[d] = 0.0;
      pivot.driving = -1;
      break;
    }
    case kDrivingSwitch:
      index[d] = index[d] == kLCPStateLower ? kLCPStateUpper : kLCPStateLower;
      x[d] = index[d] == kLCPStateLower ? problem->lo[d] : problem->hi[d];
      pivot.driving = -1;
      break;
    default: {  // a free row blocks: it becomes bounded and the driving row moves on next time
      const int j = pivot.blocking;
      double v[kCapacity];
      for (int i = 0; i < n; ++i) v[i] = inverse[i * kCapacity + j];
      if (!exchange(j, v)) return false;
      index[j] = pivot.kind == kBlockingLower ? kLCPStateLower : kLCPStateUpper;
      x[j] = pivot.kind == kBlockingLower ? problem->lo[j] : problem->hi[j];
      x[d] += pivot.chosen;
      break;
    }
  }
  return true;
}

// A solve that stops while the driving row is between its bounds (after a blocking step) reports
// that row free at the x it reached, with its slack as computed: states 2 and 4 always mean x at
// that bound.
inline void smv_boxed_keller_solver::finish(int k) {
  for (int i = 0; i < n; ++i) {
    const bool isFree = problem->index[i] == kLCPStateFree;
    problem->x[i] = isFree ? z[i] : x[i];
    problem->w[i] = isFree ? 0.0 : z[i];
  }
  const int d = pivot.driving;
  if (d >= 0 && problem->index[d] != kLCPStateFree)
    problem->index[d] = x[d] == problem->lo[d]   ? kLCPStateLower
                        : x[d] == problem->hi[d] ? kLCPStateUpper
                                                 : kLCPStateFree;
  if (rows) {
    rows->lcpIterations += k;
    rows->lcpIterationMax = std::max(rows->lcpIterationMax, k);
  }
}

int smv_boxed_keller_solver::solve() {
  QEL_REFUSE_IN("smv_boxed_keller_solver", !problem, kLCPRefused, "Problem is null.\n");
  QEL_REFUSE_IN("smv_boxed_keller_solver", n < 0 || n > kCapacity || n != problem->n, kLCPRefused,
                "The size %d is outside 0 .. %d.\n", n, kCapacity);
  QEL_REFUSE_IN("smv_boxed_keller_solver",
                n > 0 && (!problem->A || !problem->q || !problem->lo || !problem->hi || !problem->x || !problem->w ||
                          !problem->index),
                kLCPRefused, "A problem array is null.\n");
  // Only the n x n corner of the inverse is ever read.
  for (int i = 0; i < n; ++i) {
    double* Mi = inverse + i * kCapacity;
    for (int k = 0; k < n; ++k) Mi[k] = 0.0;
    Mi[i] = 1.0;
  }
  converged = false;
  pivot = Pivot{};
  startIndex();
  rebuildLists();
  int pivotedIn = 0;
  for (; pivotedIn < free_count; ++pivotedIn) {
    const int f = free_rows[pivotedIn];
    double v[kCapacity];
    columnThroughInverse(f, v);
    for (int i = 0; i < n; ++i) v[i] = -v[i];
    if (!exchange(f, v)) break;
  }
  updateIterate();
  if (pivotedIn < free_count) {
    // The free rows not pivoted in still carry x = 0 in the inverse's system; their z is a slack.
    Zy::LogError("Internal solver error: smv_boxed_keller: terminating on a singular pivot\n");
    converged = true;
    finish(0);
    for (int k = pivotedIn; k < free_count; ++k) {
      const int f = free_rows[k];
      problem->x[f] = 0.0;
      problem->w[f] = z[f];
    }
    return kLCPSolved;
  }
  int k = 0;
  for (; !converged && k < kMaxPivots; ++k) {
    if (pivot.driving < 0 && !chooseDriving()) {
      converged = true;
      break;
    }
    if (!ratioTest()) {
      Zy::LogError("Internal solver error: smv_boxed_keller: terminating on a ray\n");
      converged = true;
      break;
    }
    if (!applyPivot()) {
      Zy::LogError("Internal solver error: smv_boxed_keller: terminating on a singular pivot\n");
      converged = true;
      break;
    }
    rebuildLists();
    updateIterate();
    converged = violation() < tol;
  }
  finish(k);
  return kLCPSolved;
}

int smv_boxed_keller(QeldsConstraints* rows, LCPMatrix* A, double* x, double* b, double* lo, double* hi, int* state,
                     QeldsLCPSolverParameters* p, QelMemoryPool*, problem_data*) {
  QEL_REFUSE_NULL(A, kLCPRefused, "Matrix");
  QEL_REFUSE_NULL(p, kLCPRefused, "Parameters");
  smv_matrix* M = dynamic_cast<smv_matrix*>(A);
  QEL_REFUSE_IF(!M, kLCPRefused, "The matrix is not an smv_matrix.\n");
  QEL_REFUSE_IF(!M->isAllocated(), kLCPRefused, "The matrix is not allocated.\n");
  QEL_REFUSE_IF(!std::isfinite(p->tolerance) || p->tolerance < 0.0, kLCPRefused,
                "The tolerance must be finite and not negative.\n");
  const int n = M->dimension;
  if (!QeldsLCPAcceptProblem(__func__, n, x, b, lo, hi)) return kLCPRefused;
  smv_boxed_keller_solver solver;
  return smv_boxed_keller_block(solver, rows, *M, x, b, lo, hi, state, p->tolerance);
}

int smv_boxed_keller_block(smv_boxed_keller_solver& solver, QeldsConstraints* rows, const smv_matrix& A, double* x,
                           const double* b, const double* lo, const double* hi, int* state, double tol) {
  return smv_boxed_keller_block(solver, rows, A.dimension, A.matrix, x, b, lo, hi, state, tol);
}

int smv_boxed_keller_block(smv_boxed_keller_solver& solver, QeldsConstraints* rows, int n, const double* A, double* x,
                           const double* b, const double* lo, const double* hi, int* state, double tol) {
  double q[smv_mlcp::kCapacity], w[smv_mlcp::kCapacity];
  for (int i = 0; i < n; ++i) q[i] = -b[i];
  smv_mlcp problem;
  problem.n = n;
  problem.A = A;
  problem.q = q;
  problem.lo = lo;
  problem.hi = hi;
  problem.x = x;
  problem.w = w;
  problem.index = state;
  solver.reset(rows, &problem, tol);
  return solver.solve();
}

namespace {

// An index that the direct solve can take: 0, 2 or 4, and a bounded row only at a finite bound.
inline int usableState(int s, double lo, double hi) {
  if (s == kLCPStateLower && lo != -DBL_MAX) return kLCPStateLower;
  if (s == kLCPStateUpper && hi != DBL_MAX) return kLCPStateUpper;
  return kLCPStateFree;
}

// The free rows' multipliers of one index, with x_B at the bounds of the bounded rows B and F the
// free rows: A_FF x_F = r_F = b_F - A_FB x_B. Blocks of three rows or fewer (every contact) take
// Cramer's rule on the full 3 x 3 copy of A, larger ones a Cholesky factor A_FF = L L^T:
//   L_pq = (a_pq - sum_k<q L_pk L_qk) / L_qq,   L_pp = sqrt(a_pp - sum_k<p L_pk^2).
// False when A_FF is not numerically positive definite (a pivot, or a determinant against the
// product of its diagonal, below 1e-12): the pivoting solve handles a singular block.
bool solveFree(int n, const double* a, const int* F, int m, double* r) {
  constexpr int kCap = smv_mlcp::kCapacity;
  constexpr double kSingular = 1e-12;
  auto A = [a](int i, int j) { return a[i * kCap + j]; };
  switch (m) {
    case 0: return true;
    case 1: {
      const double d = A(F[0], F[0]);
      if (!(d > 0.0)) return false;
      r[0] /= d;
      return true;
    }
    case 2: {
      const double a00 = A(F[0], F[0]), a01 = A(F[0], F[1]), a11 = A(F[1], F[1]);
      const double det = a00 * a11 - a01 * a01;
      if (!(det > kSingular * a00 * a11) || !(a00 > 0.0)) return false;
      const double x0 = (a11 * r[0] - a01 * r[1]) / det, x1 = (a00 * r[1] - a01 * r[0]) / det;
      r[0] = x0, r[1] = x1;
      return true;
    }
    case 3:
      if (n == 3) {
        const double a00 = A(0, 0), a01 = A(0, 1), a02 = A(0, 2), a11 = A(1, 1), a12 = A(1, 2), a22 = A(2, 2);
        const double c00 = a11 * a22 - a12 * a12, c01 = a02 * a12 - a01 * a22, c02 = a01 * a12 - a02 * a11;
        const double det = a00 * c00 + a01 * c01 + a02 * c02;
        if (!(det > kSingular * a00 * a11 * a22) || !(a00 > 0.0) || !(a11 > 0.0)) return false;
        const double c11 = a00 * a22 - a02 * a02, c12 = a01 * a02 - a00 * a12, c22 = a00 * a11 - a01 * a01;
        const double x0 = (c00 * r[0] + c01 * r[1] + c02 * r[2]) / det;
        const double x1 = (c01 * r[0] + c11 * r[1] + c12 * r[2]) / det;
        const double x2 = (c02 * r[0] + c12 * r[1] + c22 * r[2]) / det;
        r[0] = x0, r[1] = x1, r[2] = x2;
        return true;
      }
      break;
    default: break;
  }
  double L[kCap * kCap];
  for (int p = 0; p < m; ++p) {
    for (int q = 0; q <= p; ++q) {
      double s = A(F[p], F[q]);
      for (int k = 0; k < q; ++k) s -= L[p * kCap + k] * L[q * kCap + k];
      if (q < p) {
        L[p * kCap + q] = s / L[q * kCap + q];
      } else {
        if (!(s > kSingular * A(F[p], F[p]))) return false;
        L[p * kCap + p] = std::sqrt(s);
      }
    }
  }
  for (int p = 0; p < m; ++p) {  // L y = r
    double s = r[p];
    for (int k = 0; k < p; ++k) s -= L[p * kCap + k] * r[k];
    r[p] = s / L[p * kCap + p];
  }
  for (int p = m - 1; p >= 0; --p) {  // L^T x_F = y
    double s = r[p];
    for (int k = p + 1; k < m; ++k) s -= L[k * kCap + p] * r[k];
    r[p] = s / L[p * kCap + p];
  }
  return true;
}

// One index tried directly (a: A in full, row stride 16): x_F from solveFree, x_B at the bounds,
// w = A x - b on B. Returns false when A_FF is singular; *holds tells whether the answer is the
// block's solution: every free row inside its box, every bounded row's slack of its sign up to
// rounding. N is the block size when the caller knows it (3 for every contact, so that the loops
// unroll), 0 for a size given in n; the sums run in the same order either way.
template <int N>
bool solveIndex(int n, const double* a, const double* b, const double* lo, const double* hi, const int* state,
                double tol, double* x, double* w, bool* holds) {
  constexpr int kCap = smv_mlcp::kCapacity;
  if (N > 0) n = N;
  int F[kCap], m = 0;
  for (int i = 0; i < n; ++i) {
    if (state[i] == kLCPStateFree) {
      F[m++] = i;
      x[i] = 0.0;
    } else {
      x[i] = state[i] == kLCPStateLower ? lo[i] : hi[i];
    }
  }
  double r[kCap];
  for (int p = 0; p < m; ++p) {
    const double* ai = a + F[p] * kCap;
    double s = b[F[p]];
    for (int j = 0; j < n; ++j) s -= ai[j] * x[j];  // x_F = 0 here
    r[p] = s;
  }
  if (!solveFree(n, a, F, m, r)) return false;
  for (int p = 0; p < m; ++p) x[F[p]] = r[p];

  bool inside = true;
  double violation = 0.0, scale = 1.0;
  for (int i = 0; i < n; ++i) {
    scale = QelMaxNumber(scale, std::fabs(b[i]));
    if (state[i] == kLCPStateFree) {
      w[i] = 0.0;
      inside = inside && x[i] >= lo[i] && x[i] <= hi[i];
      continue;
    }
    const double* ai = a + i * kCap;
    double s = -b[i];
    for (int j = 0; j < n; ++j) s += ai[j] * x[j];
    w[i] = s;
    if ((state[i] == kLCPStateLower && s < 0.0) || (state[i] == kLCPStateUpper && s > 0.0)) violation += s * s;
  }
  // The slacks must have their signs up to rounding, not merely to the stop tolerance: a guess
  // that kept a row bounded against a small pull would stop where the pivoting moves on, and
  // sweep after sweep those small pulls add up (a stack creeps).
  *holds = inside && std::isfinite(violation) && std::sqrt(violation) < QelMinNumber(tol, 1e-10 * scale);
  return true;
}

// The block solve from the given index (see smv_boxed_block_from_state), N as for solveIndex.
template <int N>
int blockFromState(smv_boxed_keller_solver& solver, QeldsConstraints* rows, int n, const double* A, double* x,
                   const double* b, const double* lo, const double* hi, int* state, double tol) {
  constexpr int kTries = 3;
  constexpr int kCap = smv_mlcp::kCapacity;
  const int size = N > 0 ? N : n;
  int guess[kCap];
  double xg[kCap], w[kCap], a[kCap * kCap];
  for (int i = 0; i < size; ++i) {
    guess[i] = usableState(state[i], lo[i], hi[i]);
    for (int j = i; j < size; ++j) a[i * kCap + j] = a[j * kCap + i] = A[i * size + j];  // the upper triangle
  }
  for (int t = 0; t < kTries; ++t) {
    bool holds = false;
    if (!solveIndex<N>(size, a, b, lo, hi, guess, tol, xg, w, &holds)) break;
    if (holds) {
      for (int i = 0; i < size; ++i) x[i] = xg[i], state[i] = guess[i];
      if (rows && t > 0) {
        rows->lcpIterations += t;
        rows->lcpIterationMax = std::max(rows->lcpIterationMax, t);
      }
      return kLCPSolved;
    }
    bool changed = false;
    for (int i = 0; i < size; ++i) {
      int s = guess[i];
      if (s == kLCPStateFree)
        s = xg[i] < lo[i] ? kLCPStateLower : xg[i] > hi[i] ? kLCPStateUpper : s;
      else if ((s == kLCPStateLower && w[i] < 0.0) || (s == kLCPStateUpper && w[i] > 0.0))
        s = kLCPStateFree;
      changed = changed || s != guess[i];
      guess[i] = s;
    }
    if (!changed) break;
  }
  return smv_boxed_keller_block(solver, rows, size, A, x, b, lo, hi, state, tol);
}

}  // namespace

int smv_boxed_block_from_state(smv_boxed_keller_solver& solver, QeldsConstraints* rows, const smv_matrix& A,
                               double* x, const double* b, const double* lo, const double* hi, int* state,
                               double tol) {
  return smv_boxed_block_from_state(solver, rows, A.dimension, A.matrix, x, b, lo, hi, state, tol);
}

int smv_boxed_block_from_state(smv_boxed_keller_solver& solver, QeldsConstraints* rows, int n, const double* A,
                               double* x, const double* b, const double* lo, const double* hi, int* state,
                               double tol) {
  if (n == 3) return blockFromState<3>(solver, rows, n, A, x, b, lo, hi, state, tol);
  return blockFromState<0>(solver, rows, n, A, x, b, lo, hi, state, tol);
}
