// The direct block-pivoting solver of the Eigen coupler and the sub-problem builders it uses.
#include <ZyFoundation/ZyLog.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

#include "QelCheck.h"
#include "QeldsLCPHash.h"
#include "QeldsLCPInternal.h"
#include "SchurComplementCouplingEigen.h"

namespace {

// Magnitudes at or below this never enter a free sub-matrix.
constexpr double kDropTolerance = 1e-14;
// Iterations of single-row pivoting after a repeated index set.
constexpr int kSinglePivotIterations = 4;
constexpr int kVisitedCapacity = 1024;

// The hashes of the index sets one solve has visited. Once full it says so once and records no
// more; lookups go on over what it holds.
class VisitedSets {
 public:
  bool contains(uint32_t key) const {
    for (int i = 0; i < mCount; ++i)
      if (mKeys[i] == key) return true;
    return false;
  }
  void add(uint32_t key) {
    if (mCount == kVisitedCapacity) return;
    mKeys[mCount++] = key;
    if (mCount == kVisitedCapacity && !mReported) {
      mReported = true;
      Zy::LogError("lcp_simple_hash_table: error in size: current item: %d size = %d\n", kVisitedCapacity - 1,
                   kVisitedCapacity);
    }
  }
  void clear() { mCount = 0; }
  void restart() {
    mCount = 0;
    mReported = false;
  }

 private:
  std::array<uint32_t, kVisitedCapacity> mKeys;
  int mCount = 0;
  bool mReported = false;
};

// Per-thread scratch of the solver: grown to the largest problem seen, never shrunk.
struct DirectScratch {
  std::vector<int> flips;
  std::vector<int> bestStates;
  std::vector<double> bestX;
  std::vector<double> bestW;
  Eigen::VectorXd y;
  VisitedSets visited;
};

DirectScratch& scratch() {
  thread_local DirectScratch s;
  return s;
}

// The free and tight sets of data from the index states, the free sub-matrix of a and its factor.
void refactorFromStates(PartitionDataEigen& data, const Eigen::MatrixXd& a, int n, const int* states) {
  data.freeCount = get_free_variables(n, states, data.freeVariables.data());
  data.tightCount = get_tight_variables(n, states, data.tightVariables.data());
  if (data.freeCount > 0) {
    build_subproblem_matrix(a, data.freeCount, data.freeVariables.data(), data.freeMatrix);
    data.freeFactor.compute(data.freeMatrix);
  }
}

// True when data's sets can seed the first iteration: in range, and with a factor of their size.
bool setsUsable(const PartitionDataEigen& data, int n) {
  if (data.freeCount < 0 || data.tightCount < 0 || data.freeCount + data.tightCount > n) return false;
  if (data.freeVariables.size() < n || data.tightVariables.size() < n) return false;
  return data.freeCount == 0 || data.freeFactor.rows() == data.freeCount;
}

}  // namespace

bool QeldsFreeFactorUsable(const QeldsFreeFactor& factor) {
  return factor.info() == Eigen::Success && !factor.vectorD().hasNaN();
}

// out_ij = a(indices[i], indices[j]): the rows and columns of a subset of the LCP rows.
void build_subproblem_matrix(const Eigen::MatrixXd& a, int m, const int* indices, QeldsSparseColMatrix& out) {
  QEL_REFUSE_IF(m < 0 || m > a.rows() || a.rows() != a.cols(), , "%d rows do not fit the %ld x %ld matrix.\n", m,
                static_cast<long>(a.rows()), static_cast<long>(a.cols()));
  QEL_REFUSE_IF(m > 0 && !indices, , "The indices are null.\n");
  out.resize(m, m);
  out.reserve(static_cast<Eigen::Index>(m) * m);
  for (int j = 0; j < m; ++j) {
    out.startVec(j);
    const double* column = a.data() + static_cast<Eigen::Index>(indices[j]) * a.rows();
    for (int i = 0; i < m; ++i) {
      const double v = column[indices[i]];
      if (!(std::fabs(v) <= kDropTolerance)) out.insertBack(i, j) = v;
    }
  }
  out.finalize();
}

void build_subproblem_matrix(const Eigen::MatrixXd& a, int m, const int* indices, Eigen::MatrixXd& out) {
  QEL_REFUSE_IF(m < 0 || m > a.rows() || a.rows() != a.cols(), , "%d rows do not fit the %ld x %ld matrix.\n", m,
                static_cast<long>(a.rows()), static_cast<long>(a.cols()));
  QEL_REFUSE_IF(m > 0 && !indices, , "The indices are null.\n");
  out.resize(m, m);
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < m; ++i) out(i, j) = a(indices[i], indices[j]);
}

namespace {

// The bound a tight row sits at: lo in state 2, hi in state 4.
inline double tightValue(int state, double lo, double hi) { return state == 2 ? lo : hi; }

bool acceptSubproblemVector(const char* function, long rows, long cols, int n, const double* b, const double* hi,
                            const double* lo, const int* states, int m, const int* freeIndices, int t,
                            const int* tightIndices) {
  if (n < 0 || rows != n || cols != n) return QelRefuse(function, "The matrix is not %d x %d.\n", n, n);
  if (m < 0 || t < 0 || m + t > n) return QelRefuse(function, "%d free and %d tight rows do not fit %d.\n", m, t, n);
  if (m > 0 && (!b || !freeIndices)) return QelRefuse(function, "A vector is null.\n");
  if (t > 0 && (!hi || !lo || !states || !tightIndices)) return QelRefuse(function, "A vector is null.\n");
  return true;
}

}  // namespace

// out_i = b_F(i) − (A_FT x_T)(i), x_T the tight rows at their bounds; a is symmetric, so the
// tight columns are read.
void build_subproblem_vector(const Eigen::MatrixXd& a, int n, const double* b, const double* hi, const double* lo,
                             const int* states, int m, const int* freeIndices, int t, const int* tightIndices,
                             Eigen::VectorXd& out) {
  if (!acceptSubproblemVector(__func__, static_cast<long>(a.rows()), static_cast<long>(a.cols()), n, b, hi, lo,
                              states, m, freeIndices, t, tightIndices))
    return;
  out.resize(m);
  for (int i = 0; i < m; ++i) out[i] = b[freeIndices[i]];
  for (int k = 0; k < t; ++k) {
    const int r = tightIndices[k];
    const double xt = tightValue(states[r], lo[r], hi[r]);
    if (xt == 0.0) continue;
    const double* column = a.data() + static_cast<Eigen::Index>(r) * a.rows();
    for (int i = 0; i < m; ++i) out[i] -= column[freeIndices[i]] * xt;
  }
}

void build_subproblem_vector(const QeldsSparseColMatrix& a, int n, const double* b, const double* hi,
                             const double* lo, const int* states, int m, const int* freeIndices, int t,
                             const int* tightIndices, Eigen::VectorXd& out) {
  if (!acceptSubproblemVector(__func__, static_cast<long>(a.rows()), static_cast<long>(a.cols()), n, b, hi, lo,
                              states, m, freeIndices, t, tightIndices))
    return;
  Eigen::VectorXd xt = Eigen::VectorXd::Zero(n);
  for (int k = 0; k < t; ++k) {
    const int r = tightIndices[k];
    xt[r] = tightValue(states[r], lo[r], hi[r]);
  }
  const Eigen::VectorXd v = a * xt;
  out.resize(m);
  for (int i = 0; i < m; ++i) out[i] = b[freeIndices[i]] - v[freeIndices[i]];
}

// Per row, with d = a(i, i) turning a distance to a bound into a residual of w:
//   both sides unbounded: r = w
//   only hi:  r = min(−w, (hi − x) d)
//   only lo:  r = min(w, (x − lo) d)
//   both:     r = |min(max(w, 0), (x − lo) d)| + |min(max(−w, 0), (hi − x) d)|
// The error is sqrt(Σ r²).
double lcp_solution_error(int n, const Eigen::MatrixXd& a, const double* x, const double* w, const double* lo,
                          const double* hi) {
  if (n < 1) return 0.0;
  QEL_REFUSE_IF(!x || !w || !lo || !hi, 0.0, "A vector is null.\n");
  QEL_REFUSE_IF(a.rows() < n || a.cols() < n, 0.0, "The matrix is smaller than %d x %d.\n", n, n);
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    const double d = a(i, i);
    const bool loFinite = lo[i] > -DBL_MAX, hiFinite = hi[i] < DBL_MAX;
    double r;
    if (!loFinite && !hiFinite)
      r = w[i];
    else if (!loFinite)
      r = std::fmin(-w[i], (hi[i] - x[i]) * d);
    else if (!hiFinite)
      r = std::fmin(w[i], (x[i] - lo[i]) * d);
    else
      r = std::fabs(std::fmin(std::fmax(w[i], 0.0), (x[i] - lo[i]) * d)) +
          std::fabs(std::fmin(std::fmax(-w[i], 0.0), (hi[i] - x[i]) * d));
    sum += r * r;
  }
  return std::sqrt(sum);
}

// Block pivoting on the box LCP  w = a x − b,  lo <= x <= hi,  with x_i = lo_i and w_i >= 0
// (state 2), x_i = hi_i and w_i <= 0 (state 4), or w_i = 0 (state 0, free). Each iteration
// solves a_FF x_F = b_F − a_FT x_T on one LDLᵀ factor of the free rows, puts the tight rows at
// their bounds and moves every row that breaks its condition (by more than the tolerance) at
// once. A repeated index set switches to moving one row per iteration for a few iterations.
int lcp_direct_Eigen(PartitionDataEigen& data, const Eigen::MatrixXd& a, const double* b, double* x, double* w,
                     const double* lo, const double* hi, int* states, double tolerance, int maxIterations,
                     int maxFlips) {
  QEL_REFUSE_IF(a.rows() != a.cols(), 0, "The matrix is %ld x %ld, not square.\n", static_cast<long>(a.rows()),
                static_cast<long>(a.cols()));
  QEL_REFUSE_IF(!(tolerance >= 0.0) || !std::isfinite(tolerance), 0, "The tolerance %g is not finite and 0 or more.\n",
                tolerance);
  QEL_REFUSE_IF(maxFlips < 0, 0, "The flip limit %d is negative.\n", maxFlips);
  if (maxIterations < 1) return 0;
  const int n = static_cast<int>(a.rows());
  if (!QeldsLCPAcceptProblem(__func__, n, x, b, lo, hi)) return 0;
  QEL_REFUSE_IF(n > 0 && (!w || !states), 0, "A problem array is null.\n");

  DirectScratch& s = scratch();
  s.flips.assign(static_cast<size_t>(n), 0);
  s.bestStates.resize(static_cast<size_t>(n));
  s.bestX.resize(static_cast<size_t>(n));
  s.bestW.resize(static_cast<size_t>(n));
  s.visited.restart();
  s.visited.add(jenkins_hash(states, n));

  bool setsChanged = !setsUsable(data, n);
  if (data.freeVariables.size() < n) data.freeVariables.conservativeResize(n);
  if (data.tightVariables.size() < n) data.tightVariables.conservativeResize(n);
  double bestError = DBL_MAX;
  bool haveBest = false;
  bool singlePivot = false;
  int singlePivotDone = 0;
  Eigen::Map<const Eigen::VectorXd> xv(x, n), bv(b, n);
  Eigen::Map<Eigen::VectorXd> wv(w, n);

  for (int it = 0; it < maxIterations; ++it) {
    if (setsChanged) {
      refactorFromStates(data, a, n, states);
      setsChanged = false;
    }
    if (data.freeCount > 0) {
      if (!QeldsFreeFactorUsable(data.freeFactor)) {
        Zy::LogDebug("%s: the factorisation of %d free rows failed; the best iterate is kept.\n", __func__,
                     data.freeCount);
        break;
      }
      build_subproblem_vector(a, n, b, hi, lo, states, data.freeCount, data.freeVariables.data(), data.tightCount,
                              data.tightVariables.data(), data.subproblemRhs);
      s.y = data.freeFactor.solve(data.subproblemRhs);
      for (int i = 0; i < data.freeCount; ++i) x[data.freeVariables[i]] = s.y[i];
    }
    for (int k = 0; k < data.tightCount; ++k) {
      const int r = data.tightVariables[k];
      x[r] = tightValue(states[r], lo[r], hi[r]);
    }
    wv.noalias() = a * xv;
    wv -= bv;

    const double error = lcp_solution_error(n, a, x, w, lo, hi);
    if (error < bestError) {
      bestError = error;
      haveBest = true;
      std::copy(states, states + n, s.bestStates.begin());
      std::copy(x, x + n, s.bestX.begin());
      std::copy(w, w + n, s.bestW.begin());
    }

    int changes = 0;
    for (int i = 0; i < n; ++i) {
      const int state = states[i];
      if (state & 16) continue;
      int next = state;
      if (state == 0) {
        if (x[i] <= lo[i] + tolerance)
          next = 2;
        else if (x[i] >= hi[i] - tolerance)
          next = 4;
      } else if (state == 2) {
        if (w[i] < -tolerance) next = 0;
      } else if (state == 4) {
        if (w[i] > tolerance) next = 0;
      } else {
        next = 0;
      }
      if (next == state || s.flips[i] >= maxFlips) continue;
      states[i] = next;
      ++s.flips[i];
      ++changes;
      if (singlePivot) break;
    }
    if (changes == 0) return it + 1;
    setsChanged = true;

    const uint32_t key = jenkins_hash(states, n);
    if (!s.visited.contains(key)) {
      s.visited.add(key);
    } else if (!singlePivot) {
      s.visited.clear();
      singlePivot = true;
      singlePivotDone = 0;
      continue;
    }
    if (singlePivot && ++singlePivotDone == kSinglePivotIterations) {
      singlePivot = false;
      s.visited.clear();
    }
  }

  if (haveBest) {
    std::copy(s.bestStates.begin(), s.bestStates.end(), states);
    std::copy(s.bestX.begin(), s.bestX.end(), x);
    std::copy(s.bestW.begin(), s.bestW.end(), w);
    // The free sub-matrix of the best states is the one that iteration used.
    refactorFromStates(data, a, n, states);
  } else if (setsChanged) {
    // No finite iterate: the last one stays, with sets that match its states.
    refactorFromStates(data, a, n, states);
  }
  return -maxIterations;
}
