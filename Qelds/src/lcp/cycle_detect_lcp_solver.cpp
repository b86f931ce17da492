// The block-pivoting active-set LCP functions, cycle_detect_lcp_solver and its sibling
// lcp_solver_hybrid_direct.
//
// With T the rows that are not free (the tight set) and u_j = A^-1 e_j, one iteration solves the
// equality problem of the current index set:
//   x = z + sum_k alpha_k u_{T_k},  z = A^-1 b,
//   (A^-1)_{TT} alpha = target_T - z_T   (target: lo at the lower bound, hi at the upper, else 0),
// so that x_T = target_T and w = A x - b vanishes on the free rows. Then every row's state is
// updated from x and w: a free row outside its box goes to the violated bound, a row at a bound
// whose slack has the wrong sign is freed. The index set is hashed after each update; a repeat
// switches to one state change per iteration, and a repeat in that mode ends the solve.
//
// The same iterate has a second form. A being positive definite, x is fixed by x_T = target_T
// and (A x - b)_F = 0 on the free rows F, that is
//   A_FF x_F = b_F - A_FT x_T,
// (the Schur-complement identity: (A^-1)_TT is the inverse of A's Schur complement on T). When A
// is the build of the row store's blocks, an iteration may take this form instead: A_FF built
// from the blocks of the free rows and factored in the band, for one band factorisation in place
// of a unit solution per tight row and a dense m x m block. Each iteration takes the form whose
// estimated cost is lower; the index update, cycle detection and statistics do not depend on it.
//
// Most iterations change the states of a few rows only. The band factored for the free set F0
// of an earlier iteration then serves the free set F = (F0 \ D) + E of this one: on U = F0 + E,
// ordered [F0; E], with K = A_UU = [[P, Q], [Q^T, R]] and P = A_F0F0 = L0 L0^T,
//   K^-1 g = [y0 - W yE; yE],  y0 = P^-1 g0,  yE = S^-1 (gE - Q^T y0),  W = P^-1 Q,  S = R - Q^T W,
// and x_F is y of K y = r + E_D mu with y_D = 0 (r = b - A_FT x_T on F, zero on D):
//   y = K^-1 r + sum_d mu_d K^-1 e_d,   (K^-1)_DD mu = -(K^-1 r)_D,
// the same iterate for |E| products with A and |E| + |D| forward solves with L0 (and a refinement
// with one more product and solve) instead of a build and factorisation. A factor (S or
// (K^-1)_DD) without positive finite pivots, or an iterate that is not finite, sends the
// iteration to a new factorisation.
//
// The re-solves of one standard solve change bounds only: the factor of a call's first
// factorisation is carried to the next call (QeldsLCPCarriedFactor), whose first iterations
// border it in the same way; rows the next call leaves out count as held at zero.
//
// On the build of the blocks the products with A come from the blocks themselves,
// A x = J (M^-1 J^T x) + E x, and z = A^-1 b is solved only when a tight-block iteration or a
// best iterate reads it: a solve whose iterations all run on the free rows never reads A's own
// factor, which its owner may leave owed (bvbCholRRT::factorizeOnFirstNeed).
#include <ZyFoundation/ZyLog.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "LCPMatrix.h"
#include "QelCheck.h"
#include "QelMemoryPool.h"
#include "QeldsConstraints.h"
#include "QeldsLCP.h"
#include "QeldsLCPHash.h"
#include "QeldsLCPInternal.h"
#include "QeldsParameters.h"
#include "bvbCholRRT.h"

namespace {

std::atomic<int> gRoute{static_cast<int>(QeldsActiveSetRoute::kByCost)};

enum class Variant { kCycleDetect, kHybridDirect };

// A table never needs more than one key per iteration (plus the start); the cap bounds the
// storage a huge iteration limit would ask for. A full table counts as a repeat.
constexpr int kMaxTableKeys = 1 << 16;

// Multiply-adds the dense tight blocks of one solve may take (m^3 / 6 each; a few tenths of a
// second). Many redundant contacts, as of parts created inside each other, keep a large tight
// set through every iteration; past this work the solve ends as at the iteration limit, with
// the best iterate.
constexpr double kMaxTightBlockWork = 2.5e8;
// The same for the estimated builds and factorisations of the free rows' bands (about a second):
// an iteration costs about one factorisation of A, which the solver accepted for the partition.
constexpr double kMaxFreeRowWork = 5e9;
// Rows that may change state (|D| + |E|) while the kept factor of the free rows still serves:
// their forward solves take |F0| (|D| + |E|) doubles of scratch.
constexpr int kMaxKeptChanges = 96;

void logIterationLimit(Variant v, int maxIt) {
  if (v == Variant::kCycleDetect)
    Zy::LogTrace("cycle_detect_lcp_solver: Maximum number of iterations [%d] reached. Stopping.\n", maxIt);
  else
    Zy::LogTrace("lcp_solver_hybrid_direct: Maximum number of iterations [%d] reached. Stopping.\n", maxIt);
}

void logCycle(Variant v) {
  if (v == Variant::kCycleDetect)
    Zy::LogTrace("cycle_detect_lcp_solver Failed. code 2\n");
  else
    Zy::LogTrace("lcp_solver_hybrid_direct: Failed. code 2\n");
}

void logBestResult(Variant v) {
  if (v == Variant::kCycleDetect)
    Zy::LogTrace("cycle_detect_lcp_solver: Not able to find a solution, returning best result\n");
  else
    Zy::LogTrace("lcp_solver_hybrid_direct: Not able to find a solution, returning best result\n");
}

// Column k of A^-1 from the matrix's cache, solved on its first use on this factorisation; every
// request is counted in the cache mark. Null when the matrix refuses the solve.
const double* unitSolution(LCPMatrix* A, int k) {
  double* u = A->inverse + static_cast<size_t>(k) * A->inverse_stride;
  if (A->column_solved[k] == 0 && !A->solveUnit(u, k)) return nullptr;
  ++A->column_solved[k];
  return u;
}

// A warm-start state at a side that is now unbounded cannot be held (its target would be
// -DBL_MAX or DBL_MAX): such a row starts free of that side.
void dropUnboundedTargets(int n, const double* lo, const double* hi, int* state) {
  for (int i = 0; i < n; ++i) {
    if (state[i] & kLCPStateExcluded) continue;
    if ((state[i] & kLCPStateLower) && lo[i] == -DBL_MAX) state[i] &= ~kLCPStateLower;
    if ((state[i] & kLCPStateUpper) && hi[i] == DBL_MAX) state[i] &= ~kLCPStateUpper;
  }
}

// The pool scratch of one call on n rows: the two hash tables, then the iterate (padded like
// the matrix's vectors), then the free rows' arrays: a filter over the storeRows rows of the
// row store, the free rows, and two more padded vectors, then the problem row of each store row
// and six doubles per body of the call's row store for the products from the blocks.
struct CallScratch {
  static int tableCapacity(int maxIt) {
    return maxIt < 0 ? 0 : static_cast<int>(std::min<long long>(maxIt + 2LL, kMaxTableKeys));
  }
  template <class T>
  static T* take(QelMemoryPool* pool, int count, const char* name) {
    return static_cast<T*>(pool->create_aligned(sizeof(T) * QeldsLCPPadded(count), QeldsLCPAlignment(), name));
  }
  CallScratch(QelMemoryPool* pool, int n, int maxIt, int storeRows, int bodies)
      : tableA(tableCapacity(maxIt), pool),
        tableB(tableCapacity(maxIt), pool),
        x(take<double>(pool, n, "x")),
        filter(take<int>(pool, std::max(n, storeRows), "free filter")),
        freeRows(take<int>(pool, n, "free rows")),
        v(take<double>(pool, n, "tight x")),
        xf(take<double>(pool, n, "free x")),
        keptPosition(take<int>(pool, n, "kept positions")),
        keptRows(take<int>(pool, std::max(n, storeRows), "kept rows")),
        position(take<int>(pool, std::max(n, storeRows), "problem rows")),
        bodyVector(take<double>(pool, 6 * bodies, "body vectors")),
        bodies(bodies) {}
  lcp_simple_hash_tbl tableA, tableB;
  double* x;
  int* filter;
  int* freeRows;
  double* v;
  double* xf;
  int* keptPosition;
  int* keptRows;
  int* position;
  double* bodyVector;
  int bodies;  // bodyVector's capacity, in bodies
};

// The free rows' form of an iteration where A is the build of the rows' blocks, with the
// estimates that choose between the two forms (multiply-adds).
struct FreeRowRoute {
  const QeldsConstraints* blocks = nullptr;  // null: only the tight block
  const int* storeRow = nullptr;             // null: the identity
  int storeRows = 0;
  int* filter = nullptr;    // store row -> position among the free rows, or -1
  int* freeRows = nullptr;  // position -> row of the problem
  double* v = nullptr;      // x_T with zeros on F, then A v
  double* xf = nullptr;     // b_F - A_FT x_T, then x_F
  int* keptPosition = nullptr;  // row of the problem -> position in the kept factor, or -1
  int* keptRows = nullptr;      // position in the kept factor -> row of the problem, or -1 (a
                                // carried factor's row that this call leaves out)
  int* position = nullptr;      // store row -> row of the problem, or -1
  double* bodyVector = nullptr;  // six doubles per body of the store, or null: the band's product
  double unitSolve = 0.0;   // one unit solution: forward and backward through L's tiles
  double bandPass = 0.0;    // one multiply or solve over A's band
  double buildAndFactor = 0.0;  // A's build and band factorisation

  // A restricted to f of its n rows keeps about f/n of its block rows and of its reach.
  double freeCost(int f, int n) const {
    const double share = n > 0 ? static_cast<double>(f) / n : 0.0;
    return buildAndFactor * share * share * share + bandPass * (1.0 + share);
  }
};

struct Solve {
  Variant variant;
  QeldsConstraints* rows;
  LCPMatrix* A;
  const double* b;
  const double* lo;
  const double* hi;
  int* state;
  const QeldsLCPSolverParameters* p;
  problem_data* pd;
  QelMemoryPool* pool;
  int n;
  double* xs;  // the iterate, padded like the matrix's vectors
  FreeRowRoute route;

  double tightBlockWork = 0.0;  // multiply-adds of the dense tight blocks so far
  double freeRowWork = 0.0;     // estimated multiply-adds of the free rows' bands so far
  bool freeForm = false;  // this iteration solves on the free rows' band

  // The tight set of the current states and the form of this iteration; false when the
  // iteration would take the solve past the budget of its form (the first iteration always
  // runs).
  bool gatherTight(int k) {
    int m = 0, uncached = 0;
    for (int i = 0; i < n; ++i)
      if (state[i] != kLCPStateFree) {
        pd->tight[m++] = i;
        uncached += A->column_solved && A->column_solved[i] == 0 ? 1 : 0;
      }
    pd->tightCount = m;
    // Without unit cache or room for the dense block only the free rows' form is possible.
    const bool tightPossible = A->inverse && A->column_solved && static_cast<size_t>(m) * m <= pd->denseCapacity;
    const double dense = static_cast<double>(m) * m * m / 6.0;
    const double tightCost = dense + uncached * route.unitSolve + static_cast<double>(m) * n;
    const double freeCost = route.freeCost(n - m, n);
    const auto chosen = static_cast<QeldsActiveSetRoute>(gRoute.load(std::memory_order_relaxed));
    freeForm = route.blocks && m > 0 &&
               (!tightPossible || chosen == QeldsActiveSetRoute::kFreeRows ||
                chosen == QeldsActiveSetRoute::kKeptFreeRows ||
                (chosen == QeldsActiveSetRoute::kByCost && freeCost < tightCost));
    double& spent = freeForm ? freeRowWork : tightBlockWork;
    const double cost = freeForm ? freeCost : dense;
    if (k > 1 && spent + cost > (freeForm ? kMaxFreeRowWork : kMaxTightBlockWork)) return false;
    spent += cost;
    return true;
  }

  // y = A x over the problem's rows (x and y padded, not overlapping). A being the build of the
  // blocks, A = J M^-1 J^T + E, the product runs over the blocks' rows instead of A's band:
  //   u_k = sum over the blocks j on body k and their rows c of J_j[c] x_p(j,c),
  //   y_p = E_p x_p + sum over the blocks b holding row p of G_b[r] . u_body(b),
  // p(b, r) the problem row of block b's row r (rows left out of the problem are passed over);
  // the padding rows keep x, as A's unit diagonal there does.
  bool product(const double* x, double* y) {
    const QeldsConstraints* R = route.blocks;
    if (!R || !route.bodyVector) return A->multiply(x, y);
    const int* position = route.position;
    double* u = route.bodyVector;
    std::fill(u, u + 6 * static_cast<size_t>(R->bodyCount), 0.0);
    for (int k = 0; k < R->blockCount; ++k) {
      const double* J = R->blockJ[k];
      double* ub = u + 6 * static_cast<size_t>(R->blockBodyIndex[k]);
      for (int r = 0, first = R->blockFirstRow[k]; r < R->blockRows[k]; ++r) {
        const int p = position[first + r];
        if (p < 0) continue;
        for (int c = 0; c < 6; ++c) ub[c] += J[6 * r + c] * x[p];
      }
    }
    const int N = QeldsLCPPadded(n);
    std::copy(x + n, x + N, y + n);
    for (int i = 0; i < route.storeRows; ++i)
      if (position[i] >= 0) y[position[i]] = R->epsilon[i] * x[position[i]];
    for (int k = 0; k < R->blockCount; ++k) {
      const double* G = R->blockG[k];
      const double* ub = u + 6 * static_cast<size_t>(R->blockBodyIndex[k]);
      for (int r = 0, first = R->blockFirstRow[k]; r < R->blockRows[k]; ++r) {
        const int p = position[first + r];
        if (p >= 0)
          y[p] += G[6 * r] * ub[0] + G[6 * r + 1] * ub[1] + G[6 * r + 2] * ub[2] + G[6 * r + 3] * ub[3] +
                  G[6 * r + 4] * ub[4] + G[6 * r + 5] * ub[5];
      }
    }
    return true;
  }

  // z = A^-1 b (pd->z0), solved on its first use: the iterations on the free rows never read it,
  // so that A's own factor may stay owed.
  bool zSolved = false;
  bool bestMeasured = false;  // zbest holds z or an iterate
  const double* z() {
    if (zSolved) return pd->z0;
    double* z0 = pd->z0;
    std::memcpy(z0, b, sizeof(double) * n);
    std::fill(z0 + n, z0 + QeldsLCPPadded(n), 0.0);
    if (!A->solve(z0)) return nullptr;
    zSolved = true;
    return z0;
  }

  // Target of tight row i for its state: lo at the lower bound, hi at the upper, else 0.
  double target(int i) const {
    const int s = state[i];
    return (s & kLCPStateLower) ? lo[i] : (s & kLCPStateUpper) ? hi[i] : 0.0;
  }

  // Tight rows exactly at their bounds (or 0).
  void setTightExactly() {
    for (int r = 0; r < pd->tightCount; ++r) {
      const int i = pd->tight[r], s = state[i];
      if (s & kLCPStateLower) xs[i] = lo[i];
      if (s & kLCPStateUpper) xs[i] = hi[i];
      if (s & kLCPStateForcedZero) xs[i] = 0.0;
    }
  }

  // x of the tight set gathered last, tight rows set exactly. kRefused when the matrix refuses a
  // solve, kSingular when the iterate cannot be had (the tight block (A^-1)_TT with a zero or
  // non-finite pivot of its factor, a correction factor or a free row's x that is not finite).
  enum class Step { kDone, kRefused, kSingular };
  Step iterate() {
    if (freeForm) return iterateOnFreeRows();
    // The tight block overwrites the scratch a call's own kept factor lives in.
    if (!keptInCarry) releaseKept();
    return iterateOnTightBlock();
  }

  // The factor of A_F0F0 for the free set F0 of the iteration that last factored: the carried
  // one where the caller lends one (keptInCarry), else the call's own in the dense block's
  // scratch (unused by the free rows' form) and a pool level of its own.
  bvbCholRRT kept{};
  QeldsLCPLentRegion keptRegion{nullptr, 0, nullptr};
  QeldsLCPCarriedFactor* carry = nullptr;
  int keptCount = 0;
  bool keptValid = false;
  bool keptPushed = false;
  bool keptInCarry = false;
  int freeIterations = 0;  // of this call

  bvbCholRRT& keptFactor() { return keptInCarry ? carry->factor : kept; }

  // A carried factor's storage stays for the next build.
  void releaseKept() {
    if (keptInCarry) {
      keptValid = keptInCarry = false;
      return;
    }
    if (keptValid) kept.destroy();
    keptValid = false;
    if (keptPushed) pool->pop();
    keptPushed = false;
  }

  // The carried factor of this store as the kept one, its rows mapped to this call's problem.
  void adoptCarried() {
    if (!pd->carry || pd->carry->blocks != route.blocks || !route.blocks || !route.keptRows) return;
    carry = pd->carry;
    if (!carry->valid || !carry->usable) return;
    std::fill(route.filter, route.filter + route.storeRows, -1);
    for (int q = 0; q < carry->count; ++q) {
      route.filter[carry->storeRows[q]] = q;
      route.keptRows[q] = -1;
    }
    for (int i = 0; i < n; ++i) {
      const int q = route.filter[route.storeRow ? route.storeRow[i] : i];
      route.keptPosition[i] = q;
      if (q >= 0) route.keptRows[q] = i;
    }
    keptCount = carry->count;
    keptValid = keptInCarry = true;
  }

  // At the end of the call: a carried factor stays for the next call unless part of it lives in
  // this call's pool level; the call's own is given back.
  void finishKept() {
    if (keptInCarry) {
      if (carry->region.spilled()) carry->valid = carry->usable = false;
      keptValid = keptInCarry = false;
      return;
    }
    releaseKept();
  }

  // A_FF x_F = b_F - A_FT x_T on the free rows: with the kept factor where few rows changed state
  // since it was made and that costs less, else with A_FF built from the free rows' blocks and
  // factored anew (then kept).
  Step iterateOnFreeRows() {
    ++freeIterations;
    const int N = QeldsLCPPadded(n);
    std::fill(xs, xs + N, 0.0);
    setTightExactly();
    double* v = route.v;
    std::memcpy(v, xs, sizeof(double) * N);
    if (!product(v, xs)) return Step::kRefused;  // xs = A v: (A v)_F = A_FT x_T
    int f = 0;
    for (int i = 0; i < n; ++i) {
      if (state[i] != kLCPStateFree) continue;
      route.freeRows[f] = i;
      route.xf[f++] = b[i] - xs[i];
    }
    Step step = Step::kDone;
    if (keptValid && solveWithKept(f, step)) return step;
    return factorFreeRows(f);
  }

  Step factorFreeRows(int f) {
    const int N = QeldsLCPPadded(n);
    releaseKept();
    std::fill(route.filter, route.filter + route.storeRows, -1);
    std::fill(route.keptPosition, route.keptPosition + n, -1);
    for (int k = 0; k < f; ++k) {
      const int i = route.freeRows[k];
      route.filter[route.storeRow ? route.storeRow[i] : i] = k;
      route.keptPosition[i] = k;
      route.keptRows[k] = i;
    }
    std::fill(route.xf + f, route.xf + QeldsLCPPadded(f), 0.0);
    if (carry && carry->usable && f <= carry->capacity && freeIterations == 1) {
      carry->factor.destroy();
      carry->region.rewind();
      carry->valid = false;
      carry->factor.memory = &carry->region;
      keptInCarry = true;
    } else {
      pool->push();
      keptPushed = true;
      keptRegion = QeldsLCPLentRegion(pd->mjj, sizeof(double) * pd->denseCapacity, pool);
      kept.memory = &keptRegion;
    }
    bvbCholRRT& factor = keptFactor();
    keptValid = factor.allocateWithoutUnitCache(f);
    auto* blocks = const_cast<QeldsConstraints*>(route.blocks);
    const bool solved = keptValid && factor.calcJinvMJT_withVariableFilter(blocks, route.filter) &&
                        factor.factorize() && factor.solve(route.xf);
    if (!solved) {
      releaseKept();
      return Step::kRefused;
    }
    keptCount = f;
    if (keptInCarry) {
      for (int k = 0; k < f; ++k) carry->storeRows[k] = route.storeRow ? route.storeRow[route.freeRows[k]] : route.freeRows[k];
      carry->count = f;
      carry->valid = true;
      // Storage that spilled into this call's level serves this call only.
      if (carry->region.spilled()) carry->usable = false;
    }
    std::memcpy(xs, route.v, sizeof(double) * N);
    for (int k = 0; k < f; ++k) {
      if (!std::isfinite(route.xf[k])) return Step::kSingular;
      xs[route.freeRows[k]] = route.xf[k];
    }
    return Step::kDone;
  }

  // The iterate on the free rows from the kept factor, bordered with the rows E that are free
  // now and were not then, with the rows D that were free then and are not now held at zero
  // (see the top of the file). False when a new factorisation costs less or the bordered
  // systems have no positive finite pivots: nothing then depends on what this wrote.
  bool solveWithKept(int f, Step& step) {
    const int* pos = route.keptPosition;
    const int* keptRows = route.keptRows;
    int e = 0, d = 0;
    for (int k = 0; k < f; ++k) e += pos[route.freeRows[k]] < 0 ? 1 : 0;
    for (int q = 0; q < keptCount; ++q) d += keptRows[q] < 0 || state[keptRows[q]] != kLCPStateFree ? 1 : 0;
    const auto chosen = static_cast<QeldsActiveSetRoute>(gRoute.load(std::memory_order_relaxed));
    if (chosen == QeldsActiveSetRoute::kFreeRows || e + d > kMaxKeptChanges) return false;
    // One product with A per row of E, a forward solve with L0 per row of E and D (half a pass,
    // taken together so that they run from the cache: about a quarter), two products and two
    // solves for the iterate and its refinement, the dense products.
    const double keptPass = route.bandPass * keptCount / std::max(n, 1);
    const double c = d + e;
    const double cost = route.bandPass * (e + 2.0) + keptPass * (0.25 * c + 2.0) +
                        keptCount * c * (c + 4.0) + (c * c * c) / 3.0;
    if (chosen != QeldsActiveSetRoute::kKeptFreeRows && cost >= route.freeCost(f, n)) return false;

    const int N = QeldsLCPPadded(n), N0 = keptFactor().padded_dimension;
    pool->push();
    const bool done = borderedSolve(f, e, d, N, N0, step);
    pool->pop();
    return done;
  }

  template <class T>
  T* scratch(size_t count, const char* name) {
    return static_cast<T*>(pool->create_aligned(sizeof(T) * std::max<size_t>(count, 4), QeldsLCPAlignment(), name));
  }

  // With L0's forward solves Zq = L0^-1 Q and Zd = L0^-1 E_D (each from its own block), and
  // h = L0^-1 r0 for a right-hand side [r0; rE]:
  //   S = R - Zq^T Zq,  Gq = Zq^T Zd,  V = S^-1 Gq,  (K^-1)_DD = Zd^T Zd + Gq^T V,
  //   yE_r = S^-1 (rE - Zq^T h),  (K^-1 r)_D = Zd^T h - Gq^T yE_r,
  //   yE = yE_r - V mu,  y0 = L0^-T (h + Zd mu - Zq yE):
  // one forward solve per row of E and D, and one forward and one backward solve per right-hand
  // side.
  bool borderedSolve(int f, int e, int d, int N, int N0, Step& step) {
    const int* pos = route.keptPosition;
    const int* keptRows = route.keptRows;
    bvbCholRRT& L0 = keptFactor();
    const size_t n0 = static_cast<size_t>(N0);
    int* E = scratch<int>(e, "bordered rows");
    int* Dp = scratch<int>(static_cast<size_t>(d) + e, "held positions");  // then zeros for Zq's start
    double* Zq = scratch<double>(n0 * e, "border Zq");
    double* Zd = scratch<double>(n0 * d, "held Zd");
    double* S = scratch<double>(static_cast<size_t>(e) * e, "border S");
    double* V = scratch<double>(static_cast<size_t>(e) * d, "border V");  // column j at V + e j
    double* Gq = scratch<double>(static_cast<size_t>(e) * d, "border Gq");
    double* Mdd = scratch<double>(static_cast<size_t>(d) * d, "held block");
    double* h = scratch<double>(n0, "forward r");
    double* yE = scratch<double>(e, "bordered yE");
    double* mu = scratch<double>(d, "held mu");
    double* a = scratch<double>(N, "column of A");
    double* unit = scratch<double>(N, "unit");
    if (!E || !Dp || !Zq || !Zd || !S || !V || !Gq || !Mdd || !h || !yE || !mu || !a || !unit) return false;
    for (int k = 0, j = 0; k < f; ++k)
      if (pos[route.freeRows[k]] < 0) E[j++] = route.freeRows[k];
    for (int q = 0, j = 0; q < keptCount; ++q)
      if (keptRows[q] < 0 || state[keptRows[q]] != kLCPStateFree) Dp[j++] = q;
    auto dot = [&](const double* u, const double* w) {
      double sum = 0.0;
      for (int q = 0; q < keptCount; ++q) sum += u[q] * w[q];
      return sum;
    };

    // Zq and R = A_EE (into S) from A's columns of E, then S = R - Zq^T Zq.
    std::fill(unit, unit + N, 0.0);
    for (int j = 0; j < e; ++j) {
      unit[E[j]] = 1.0;
      const bool multiplied = product(unit, a);
      unit[E[j]] = 0.0;
      if (!multiplied) return false;
      double* Zj = Zq + n0 * j;
      // A row the call leaves out is held at zero: its entries of Q enter no equation that counts.
      for (int q = 0; q < keptCount; ++q) Zj[q] = keptRows[q] >= 0 ? a[keptRows[q]] : 0.0;
      std::fill(Zj + keptCount, Zj + N0, 0.0);
      for (int l = 0; l < e; ++l) S[static_cast<size_t>(j) * e + l] = a[E[l]];
    }
    std::fill(Dp + d, Dp + d + e, 0);  // every column of Zq from the first row
    if (!L0.solveForwardColumns(Zq, n0, e, Dp + d)) return false;
    for (int j = 0; j < e; ++j)
      for (int l = 0; l <= j; ++l) {
        const double v = dot(Zq + n0 * j, Zq + n0 * l);
        S[static_cast<size_t>(j) * e + l] -= v;
        if (l != j) S[static_cast<size_t>(l) * e + j] -= v;
      }
    if (!factorHasPositivePivots(S, e)) return false;
    // Zd, Gq, V and (K^-1)_DD.
    std::fill(Zd, Zd + n0 * d, 0.0);
    for (int j = 0; j < d; ++j) Zd[n0 * j + Dp[j]] = 1.0;
    if (!L0.solveForwardColumns(Zd, n0, d, Dp)) return false;
    for (int j = 0; j < d; ++j) {
      const double* Zj = Zd + n0 * j;
      for (int l = 0; l < e; ++l)
        V[static_cast<size_t>(e) * j + l] = Gq[static_cast<size_t>(e) * j + l] = dot(Zq + n0 * l, Zj);
      if (e > 0) A->solve_dense(S, V + static_cast<size_t>(e) * j, e);
    }
    for (int j = 0; j < d; ++j)
      for (int l = 0; l <= j; ++l) {
        double v = dot(Zd + n0 * l, Zd + n0 * j);
        for (int c = 0; c < e; ++c) v += Gq[static_cast<size_t>(e) * l + c] * V[static_cast<size_t>(e) * j + c];
        Mdd[static_cast<size_t>(l) * d + j] = Mdd[static_cast<size_t>(j) * d + l] = v;
      }
    if (!factorHasPositivePivots(Mdd, d)) return false;

    // x_F for the right-hand side h (on the kept positions, zero on the held ones) and yE; h
    // ends as y0.
    auto solveBordered = [&]() {
      if (!L0.solveForward(h, 0)) return false;
      for (int j = 0; j < e; ++j) yE[j] -= dot(Zq + n0 * j, h);
      if (e > 0) A->solve_dense(S, yE, e);
      if (d > 0) {
        for (int j = 0; j < d; ++j) {
          double t = dot(Zd + n0 * j, h);
          for (int c = 0; c < e; ++c) t -= Gq[static_cast<size_t>(e) * j + c] * yE[c];
          mu[j] = -t;
        }
        A->solve_dense(Mdd, mu, d);
        for (int j = 0; j < d; ++j) {
          const double* Zj = Zd + n0 * j;
          const double* Vj = V + static_cast<size_t>(e) * j;
          for (int q = 0; q < keptCount; ++q) h[q] += mu[j] * Zj[q];
          for (int c = 0; c < e; ++c) yE[c] -= mu[j] * Vj[c];
        }
      }
      for (int j = 0; j < e; ++j) {
        const double* Zj = Zq + n0 * j;
        for (int q = 0; q < keptCount; ++q) h[q] -= yE[j] * Zj[q];
      }
      if (!L0.solveBackward(h)) return false;
      for (int q = 0; q < keptCount; ++q)
        if (!std::isfinite(h[q])) return false;
      for (int j = 0; j < e; ++j)
        if (!std::isfinite(yE[j])) return false;
      return true;
    };
    // Right-hand side value of free row k, the k-th of them, into h or yE.
    auto place = [&](int k, double value, int& j) {
      const int i = route.freeRows[k];
      if (pos[i] >= 0)
        h[pos[i]] = value;
      else
        yE[j++] = value;
    };
    std::fill(h, h + N0, 0.0);
    for (int k = 0, j = 0; k < f; ++k) place(k, route.xf[k], j);
    if (!solveBordered()) return false;
    std::memcpy(xs, route.v, sizeof(double) * N);
    for (int k = 0, j = 0; k < f; ++k) {
      const int i = route.freeRows[k];
      xs[i] = pos[i] >= 0 ? h[pos[i]] : yE[j++];
    }
    // One refinement with the residual r_F - A_FF x_F = (b - A x)_F takes the rounding of the
    // bordered systems down to that of a factorisation of A_FF.
    if (!product(xs, a)) return false;
    std::fill(h, h + N0, 0.0);
    for (int k = 0, j = 0; k < f; ++k) place(k, b[route.freeRows[k]] - a[route.freeRows[k]], j);
    if (!solveBordered()) return false;
    for (int k = 0, j = 0; k < f; ++k) {
      const int i = route.freeRows[k];
      xs[i] += pos[i] >= 0 ? h[pos[i]] : yE[j++];
    }
    step = Step::kDone;
    return true;
  }

  // L D L^T of the m x m block a in place; true when every pivot D is positive and finite.
  bool factorHasPositivePivots(double* a, int m) {
    if (m == 0) return true;
    A->factor_dense(a, m);
    for (int r = 0; r < m; ++r) {
      const double p = a[static_cast<size_t>(r) * m + r];
      if (!(p > 0.0) || !std::isfinite(p)) return false;
    }
    return true;
  }

  Step iterateOnTightBlock() {
    const int m = pd->tightCount;
    const int* T = pd->tight;
    const double* z = this->z();
    if (!z) return Step::kRefused;
    for (int r = 0; r < m; ++r) {
      const double* u = unitSolution(A, T[r]);
      if (!u) return Step::kRefused;
      double* row = pd->mjj + static_cast<size_t>(r) * m;
      for (int c = 0; c < m; ++c) row[c] = u[T[c]];
      pd->qjj[r] = target(T[r]) - z[T[r]];
    }
    A->factor_dense(pd->mjj, m);
    // The factor's pivots D sit on the diagonal: a zero one (which the dense solve would pass
    // over, leaving x_T off its targets) or one that is not finite means no alpha exists.
    for (int r = 0; r < m; ++r) {
      const double d = pd->mjj[static_cast<size_t>(r) * m + r];
      if (d == 0.0 || !std::isfinite(d)) return Step::kSingular;
    }
    A->solve_dense(pd->mjj, pd->qjj, m);  // qjj: the correction factors alpha
    for (int r = 0; r < m; ++r)
      if (!std::isfinite(pd->qjj[r])) return Step::kSingular;
    std::memcpy(xs, z, sizeof(double) * QeldsLCPPadded(n));
    for (int r = 0; r < m; ++r) {
      const double alpha = pd->qjj[r];
      const double* u = A->inverse + static_cast<size_t>(T[r]) * A->inverse_stride;
      for (int i = 0; i < n; ++i) xs[i] += alpha * u[i];
    }
    setTightExactly();
    return Step::kDone;
  }

  // w = A x - b; excluded rows have none, and the hybrid keeps it only at a bound.
  bool slack() {
    double* w = pd->w;
    if (!product(xs, w)) return false;
    for (int i = 0; i < n; ++i) {
      const int s = state[i];
      const bool kept = variant == Variant::kCycleDetect ? !(s & kLCPStateExcluded)
                                                          : !(s & kLCPStateExcluded) &&
                                                                (s & (kLCPStateLower | kLCPStateUpper));
      w[i] = kept ? w[i] - b[i] : 0.0;
    }
    return true;
  }

  // New states from x and w, in the order list; in single-pivot mode only the first
  // change is made. Returns whether a state changed. Scratch allocated for a larger problem
  // has entries beyond this one in its order list: they are not rows here.
  bool updateStates(double tol, bool singlePivot) {
    bool changed = false;
    const double* w = pd->w;
    for (int o = 0; o < pd->orderCount; ++o) {
      const int i = pd->P[o];
      if (i < 0 || i >= n) continue;
      const int old = state[i];
      if (old & kLCPStateExcluded) continue;
      int now = 0;
      if (xs[i] > hi[i] + tol) now = kLCPStateUpper;
      if (xs[i] < lo[i] - tol) now += kLCPStateLower;
      if (old == kLCPStateLower && w[i] > -tol) now += kLCPStateLower;
      if (old == kLCPStateUpper && w[i] < tol) now += kLCPStateUpper;
      if (now == old) continue;
      changed = true;
      if (rows && rows->pivotCounts) {
        const int r = pd->storeRow ? pd->storeRow[i] : i;
        if (r >= 0 && r < rows->rowCapacity) ++rows->pivotCounts[r];
      }
      state[i] = now;
      if (singlePivot) break;
    }
    return changed;
  }

  // The iterations k = 1 .. maxIt (maxIt >= 1) from the states as they are, with cycle
  // detection in two tables (A for block pivots, B for single pivots). Leaves the answer in x
  // (the best iterate when not solved) and the iteration count in k.
  int pivot(int maxIt, lcp_simple_hash_tbl& tableA, lcp_simple_hash_tbl& tableB, double* x, int& k) {
    const double tol = p->tolerance;
    lcp_simple_hash_tbl* current = &tableA;
    bool singlePivot = false, cycleMode = false;
    int cycleCount = 0, result = kLCPSolved;
    for (k = 1;; ++k) {
      if (!gatherTight(k)) {
        --k;
        logIterationLimit(variant, k);
        result = kLCPIterationLimit;
        break;
      }
      const Step step = iterate();
      if (step == Step::kRefused) return kLCPRefused;
      // No index set reachable from here can be solved: the best iterate so far is the answer.
      if (step == Step::kSingular) {
        logCycle(variant);
        result = kLCPCycling;
        break;
      }
      if (!slack()) return kLCPRefused;
      const double error = get_residual_error(n, xs, lo, hi, state, pd->w, tol);
      if (variant == Variant::kCycleDetect && rows) rows->lastLcpError = error;
      if (error < pd->bestError) {
        bestMeasured = true;
        pd->bestError = error;
        std::memcpy(pd->zbest, xs, sizeof(double) * n);
      }
      if (!updateStates(tol, singlePivot)) {
        std::memcpy(x, xs, sizeof(double) * n);
        return kLCPSolved;
      }
      // A table without room cannot tell a repeat from a new set: taken as a repeat.
      if (p->cycleDetection && current->insert_key(jenkins_hash(state, n)) != lcp_simple_hash_tbl::Insert::kStored) {
        if (singlePivot) {
          logCycle(variant);
          result = kLCPCycling;
          break;
        }
        singlePivot = cycleMode = true;
        tableB.clear();
        current = &tableB;
      }
      if (cycleMode && ++cycleCount > 5) {
        cycleMode = singlePivot = false;
        cycleCount = 0;
        current = &tableA;
      }
      if (k - 1 > p->blockPivotIterations) {
        singlePivot = true;
        current = &tableB;
      }
      if (k == maxIt) {
        logIterationLimit(variant, maxIt);
        result = kLCPIterationLimit;
        break;
      }
    }
    logBestResult(variant);
    if (!bestMeasured) {
      const double* z0 = z();
      if (!z0) return kLCPRefused;
      std::memcpy(pd->zbest, z0, sizeof(double) * n);
    }
    std::memcpy(x, pd->zbest, sizeof(double) * n);
    if (variant == Variant::kCycleDetect && rows) rows->lastLcpError = pd->bestError;
    return result;
  }
};

// The refusals every LCP function of this family makes; true when the call can go on.
bool acceptCall(const char* function, LCPMatrix* A, double* x, double* b, double* lo, double* hi, int* state,
                QeldsLCPSolverParameters* p, QelMemoryPool* pool, problem_data* pd) {
  if (!A) return QelRefuse(function, "Matrix is null.\n");
  if (!p) return QelRefuse(function, "Parameters is null.\n");
  if (!pool) return QelRefuse(function, "Pool is null.\n");
  if (!pd) return QelRefuse(function, "Problem data is null.\n");
  const int n = A->dimension;
  // A band build of the row store may come without unit cache: its iterations all run on the
  // free rows.
  const bool bandOnly = pd->blocks && dynamic_cast<bvbCholRRT*>(A);
  if (!A->isAllocated() || (n > 0 && !bandOnly && (!A->inverse || !A->column_solved)))
    return QelRefuse(function, "The matrix is not allocated.\n");
  if (pd->n < n || !pd->mjj || !pd->z0 || !pd->zbest || !pd->w || !pd->qjj || !pd->tight || !pd->P)
    return QelRefuse(function, "The problem data is not allocated for %d rows.\n", n);
  if (!std::isfinite(p->tolerance) || p->tolerance < 0.0)
    return QelRefuse(function, "The tolerance must be finite and not negative.\n");
  if (p->maxIterations < 0) return QelRefuse(function, "The iteration limit must not be negative.\n");
  if (n > 0 && !state) return QelRefuse(function, "State is null.\n");
  return QeldsLCPAcceptProblem(function, n, x, b, lo, hi);
}

// The free rows' form where A is the factorised band build of pd's row store and the scratch is
// there; else none (every iteration takes the tight block).
FreeRowRoute freeRowRoute(LCPMatrix* A, const problem_data* pd, const CallScratch& scratch) {
  FreeRowRoute route;
  auto* band = dynamic_cast<bvbCholRRT*>(A);
  if (!pd->blocks || !band || !(A->flags & kLCPMatrixFactorized) || !scratch.filter || !scratch.freeRows ||
      !scratch.v || !scratch.xf)
    return route;
  route.blocks = pd->blocks;
  route.storeRow = pd->storeRow;
  route.storeRows = pd->blocks->rowCount;
  route.filter = scratch.filter;
  route.freeRows = scratch.freeRows;
  route.v = scratch.v;
  route.xf = scratch.xf;
  if (!scratch.keptPosition || !scratch.keptRows) return FreeRowRoute{};
  route.keptPosition = scratch.keptPosition;
  route.keptRows = scratch.keptRows;
  if (scratch.position && scratch.bodyVector && pd->blocks->bodyCount <= scratch.bodies) {
    route.position = scratch.position;
    route.bodyVector = scratch.bodyVector;
    std::fill(route.position, route.position + route.storeRows, -1);
    for (int i = 0; i < A->dimension; ++i) route.position[pd->storeRow ? pd->storeRow[i] : i] = i;
  }
  const double tiles = static_cast<double>(band->envelopeTiles());
  route.bandPass = 32.0 * tiles;
  route.unitSolve = route.bandPass;
  route.buildAndFactor = band->factorWork() + 6.0 * 16.0 * tiles;
  return route;
}

int activeSetSolve(Variant variant, const char* function, QeldsConstraints* rows, LCPMatrix* A, double* x,
                   double* b, double* lo, double* hi, int* state, QeldsLCPSolverParameters* p, QelMemoryPool* pool,
                   problem_data* pd) {
  if (!acceptCall(function, A, x, b, lo, hi, state, p, pool, pd)) return kLCPRefused;
  const int n = A->dimension, maxIt = p->maxIterations;
  const double tol = p->tolerance;
  pd->bestError = DBL_MAX;
  pool->push();
  int result = kLCPSolved, k = 0;
  {
    // The same scratch whether or not the products run from the blocks: the pool's high mark
    // does not depend on the route.
    const int storeRows = pd->blocks ? pd->blocks->rowCount : 0, bodies = rows ? rows->bodyCount : 0;
    CallScratch scratch(pool, n, maxIt, storeRows, bodies);
    lcp_simple_hash_tbl& tableA = scratch.tableA;
    lcp_simple_hash_tbl& tableB = scratch.tableB;
    Solve s{variant, rows, A, b, lo, hi, state, p, pd, pool, n, scratch.x, freeRowRoute(A, pd, scratch)};
    s.adoptCarried();
    if (!s.xs) Zy::LogError("%s: out of memory for the iterate of %d rows.\n", function, n);
    // z = A^-1 b, with zeros in the padding rows, the best iterate until one is measured; with
    // the free rows' form at hand it waits for its first use (A's factor may then stay owed).
    const double* z = !s.xs || (s.route.blocks && maxIt > 0) ? nullptr : s.z();
    if (!s.xs || (!z && !s.route.blocks)) {
      result = kLCPRefused;
    } else {
      for (int i = 0; i < n; ++i)
        if (std::fabs(lo[i]) < tol && std::fabs(hi[i]) < tol) state[i] = kLCPStateExcluded | kLCPStateForcedZero;
      dropUnboundedTargets(n, lo, hi, state);
      if (z) {
        std::memcpy(pd->zbest, z, sizeof(double) * n);
        s.bestMeasured = true;
      }
      if (p->cycleDetection) tableA.insert_key(jenkins_hash(state, n));
      if (maxIt == 0) {
        logIterationLimit(variant, 0);
        std::memcpy(x, z, sizeof(double) * n);
        result = kLCPIterationLimit;
      } else {
        result = s.pivot(maxIt, tableA, tableB, x, k);
        s.finishKept();
      }
    }
  }
  pool->pop();
  if (rows) {
    rows->lcpIterations += k;
    rows->lcpIterationMax = std::max(rows->lcpIterationMax, k);
    if (result != kLCPSolved) ++rows->lcpFailures;
  }
  return result;
}

}  // namespace

void QeldsLCPTouchCallScratch(QelMemoryPool* pool, int n, int bodies, const QeldsLCPSolverParameters* p) {
  if (!pool || !p) return;
  pool->push();
  { CallScratch scratch(pool, n, p->maxIterations, n, bodies); }
  pool->pop();
}

void QeldsLCPSetActiveSetRoute(QeldsActiveSetRoute route) {
  gRoute.store(static_cast<int>(route), std::memory_order_relaxed);
}

QeldsActiveSetRoute QeldsLCPGetActiveSetRoute() {
  return static_cast<QeldsActiveSetRoute>(gRoute.load(std::memory_order_relaxed));
}

int cycle_detect_lcp_solver(QeldsConstraints* rows, LCPMatrix* A, double* x, double* b, double* lo, double* hi,
                            int* state, QeldsLCPSolverParameters* p, QelMemoryPool* pool, problem_data* pd) {
  return activeSetSolve(Variant::kCycleDetect, __func__, rows, A, x, b, lo, hi, state, p, pool, pd);
}

int lcp_solver_hybrid_direct(QeldsConstraints* rows, LCPMatrix* A, double* x, double* b, double* lo, double* hi,
                             int* state, QeldsLCPSolverParameters* p, QelMemoryPool* pool, problem_data* pd) {
  return activeSetSolve(Variant::kHybridDirect, __func__, rows, A, x, b, lo, hi, state, p, pool, pd);
}
