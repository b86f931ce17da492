#pragma once
// The mixed (boxed) LCP of one partition: find x and w = A x - b with, per row, lo < x < hi and
// w = 0, or x = lo and w >= 0, or x = hi and w <= 0. A = J M^-1 J^T + E is an LCPMatrix, already
// factorised; x, b, lo, hi and the index states are the row store's arrays.
//
// Index state of a row: 0 free, 2 at the lower bound, 4 at the upper bound, bit 16 excluded from
// pivoting, bit 32 multiplier forced to 0. Unbounded sides are exactly -DBL_MAX and DBL_MAX.
//
// Bad input (a null array, a bound or right-hand side that is NaN or an infinity other than
// -DBL_MAX / DBL_MAX, lo > hi, a tolerance that is negative or not finite) is refused with a
// debug message "<function>: <what is wrong>.\n": the result is kLCPRefused and nothing is written.

#include <cstddef>

class LCPMatrix;
class QelMemoryPool;
struct QeldsConstraints;
struct QeldsLCPSolverParameters;
struct QeldsParameters;
struct problem_data;
struct QeldsLCPCarriedFactor;

// Results of an LCP function.
enum : int {
  kLCPRefused = -1,        // bad input: nothing was solved, x and the states are as they were
  kLCPSolved = 0,
  kLCPCycling = 2,         // the index set repeated, or its tight block was singular: x holds the best iterate
  kLCPIterationLimit = 3,  // x holds the best iterate
};

// Index state bits.
enum : int {
  kLCPStateFree = 0,
  kLCPStateLower = 2,
  kLCPStateUpper = 4,
  kLCPStateExcluded = 16,
  kLCPStateForcedZero = 32,
};

// An LCP function: (rows, A, x, b, lo, hi, state, lcpParams, pool, pd) -> 0, 2 or 3 (kLCPRefused
// for bad input). x must hold at least A's dimension. rows only takes the statistics and may be
// null; pool and pd may be null for the functions that do not use them.
typedef int (*lcp_fn)(QeldsConstraints* rows, LCPMatrix* A, double* x, double* b, double* lo, double* hi,
                      int* state, QeldsLCPSolverParameters* p, QelMemoryPool* pool, problem_data* pd);

// Block-pivoting active-set methods on the factorised A with cycle detection by hashing the index
// set. pd must be allocated (allocate_temp) for at least A's dimension; the rest of their scratch
// (two hash tables, one iterate) comes from pool between its push() and pop().
// A negative iteration limit is refused; a tight block that cannot be solved (A singular on the
// rows at a bound) ends the solve with kLCPCycling and the best iterate.
int cycle_detect_lcp_solver(QeldsConstraints* rows, LCPMatrix* A, double* x, double* b, double* lo, double* hi,
                            int* state, QeldsLCPSolverParameters* p, QelMemoryPool* pool, problem_data* pd);
// The same, with the slack of free rows taken as 0 and the row store's last LCP error not written.
int lcp_solver_hybrid_direct(QeldsConstraints* rows, LCPMatrix* A, double* x, double* b, double* lo, double* hi,
                             int* state, QeldsLCPSolverParameters* p, QelMemoryPool* pool, problem_data* pd);

// The standard solve of a partition: the LCP function once, then the scaled-box re-solves (as
// many as the parameters' limit, and more while a friction box does not yet follow its own
// normal force of the last re-solve); returns the LCP function's result. The scratch comes from params' memory pool and is given
// back (the pool's top rewound) before it returns.
//
// A is the matrix of rows. When it is a bvbCholRRT built from the store's blocks, the LCP
// function is one of the two above and at least a handful of rows are fixed at zero (both
// bounds within the tolerance of 0, lo <= 0 <= hi: state 48, x = 0 and w = 0 whatever the other
// rows do), a call runs on A restricted to the other rows, rebuilt from the rows (and factorised
// only if an iteration reads its factor): the same iterations without the fixed rows in every
// tight block. The fixed rows get x = 0 and state 48, as the call on the whole matrix gives
// them; the statistics land on the store's rows. The reduced problem lives in the scratch's
// dense block, so that the pool's high mark is that of a call on the whole matrix (unless the
// reduced problem is more than about 0.57 n rows).
int solve_lcp_system(LCPMatrix* A, QeldsConstraints* rows, QeldsParameters* params, lcp_fn lcp);

// Scratch of one LCP solve, from the partition's pool (vectors of n rounded up to a multiple
// of 4; aligned to 32 bytes when QeldsUsesAVX(), else 16).
struct problem_data {
  int n;
  double* mjj;    // the tight-set block of A^-1
  size_t denseCapacity;  // doubles mjj holds: the padded n squared, fewer for a matrix without unit cache
  double* z0;     // A^-1 b
  double* zbest;  // iterate of smallest residual error
  double* w;      // A x - b
  double* qjj;    // tight targets, then their correction factors
  int* tight;     // rows not free, in row order
  int tightCount;
  int* P;         // order of the state updates: 0 .. n-1
  int orderCount;  // n after allocation, -1 after reset
  double bestError;  // DBL_MAX after reset
  // Row of the row store of each row of the problem, for the statistics of a problem that is a
  // part of the store (pivot counts land on the store's rows); null (after allocation and
  // reset) for the identity. Set by the caller for each call.
  const int* storeRow;
  // The row store whose blocks built A (problem row i being the store's row storeRow[i]), so
  // that an iteration may build A on a subset of the rows from them; null (after allocation and
  // reset) when A is not such a build. Set by the caller for each call.
  const QeldsConstraints* blocks;
  // A factor that a call of the active-set functions may take over from the previous call and
  // leave to the next (null after allocation and reset: each call keeps its own). Set by the
  // standard solve for its re-solves.
  QeldsLCPCarriedFactor* carry;
};

// False when the pool cannot serve the scratch (the record is then left reset).
bool allocate_temp(problem_data* pd, int n, QelMemoryPool* pool);
void destroy_temp(problem_data* pd, QelMemoryPool* pool);
void reset_problem_data(problem_data* pd);

// sqrt of the sum over rows of e^2, e the complementarity error of the row for its bounds
// (a bound is infinite only when exactly -DBL_MAX or DBL_MAX). state and tol are not used.
double get_residual_error(int n, const double* x, const double* lo, const double* hi, const int* state,
                          const double* w, double tol);

// Friction boxes from the normal multipliers, over the rows whose reference (distance back to
// the normal row) is not -1; each returns the number of rows it treated. A reference that does
// not lead to a row in 0 .. n-1 is skipped. A friction coefficient is taken as |mu|; a box side
// that would overflow is the unbounded side.
int scale_box_lcp_data(int n, const double* x, double* lo, double* hi, const int* ref, const double* mu,
                       int* state);
int desperate_box_lcp_data(int n, const double* x, double* lo, double* hi, const int* ref, const double* mu,
                           int* state);
// Clamps x into [-|mu N|, |mu N|] for rows whose mu is not DBL_MAX; bounds and states stay.
int clip_box_lcp_data(int n, double* x, const double* lo, const double* hi, const int* ref, const double* mu);
// Multiplies every finite bound by s (s >= 0 and finite; a product that overflows becomes the
// unbounded side).
void scale_bounds(int n, double* lo, double* hi, double s);
// A row with an unbounded side is copied; a row with two finite bounds becomes (-DBL_MAX, DBL_MAX).
void scale_position_bounds(int n, const double* lo, const double* hi, double* outLo, double* outHi);
