#pragma once
// Exact solver of a boxed LCP of at most 16 rows (the diagonal block of one constraint) on the
// dense array of an smv_matrix: Keller's bounded-variable pivoting with the explicit inverse of
// the principal-pivoted matrix kept up to date by rank-one updates. Allocates nothing.
//
// The problem: A symmetric positive definite (n <= 16), q, lo <= hi; find x and w = A x + q with,
// per row, lo < x < hi and w = 0, or x = lo and w >= 0, or x = hi and w <= 0.
#include "QeldsLCP.h"

// An lcp_fn: A must be an smv_matrix (read unfactorised, its upper triangle); q = -b; pool and pd
// are not used. Returns 0 (kLCPRefused for bad input).
int smv_boxed_keller(QeldsConstraints* rows, LCPMatrix* A, double* x, double* b, double* lo, double* hi,
                     int* state, QeldsLCPSolverParameters* p, QelMemoryPool* pool, problem_data* pd);

class smv_boxed_keller_solver;
class smv_matrix;

// The same solve on a block whose type and problem are known good (the iterative solvers' own
// blocks, checked when they were built): no type test, no construction, nothing cleared beyond
// the block's n x n. solver is the caller's, reused from call to call.
int smv_boxed_keller_block(smv_boxed_keller_solver& solver, QeldsConstraints* rows, const smv_matrix& A, double* x,
                           const double* b, const double* lo, const double* hi, int* state, double tol);
int smv_boxed_keller_block(smv_boxed_keller_solver& solver, QeldsConstraints* rows, int n, const double* A, double* x,
                           const double* b, const double* lo, const double* hi, int* state, double tol);

// The same problem started from the caller's index (the last solve of the block): the free rows'
// multipliers solved directly on A_FF x_F = b_F - A_FB x_B with the bounded rows at their bounds,
// kept when every free row lies inside its box and every bounded row's slack has its sign up to
// rounding (within tol, the pivoting solve's stop rule, and within 1e-10 of the largest |b|);
// otherwise the index follows the signs (a free row
// past a bound is bounded there, a bounded row whose slack pulls it inward is free) and the
// direct solve is tried again, at most three times in all, before the pivoting solve from its
// own start. Between rescaled boxes a contact's index rarely changes, so one direct solve of
// three rows usually ends it. Each retried index counts one LCP iteration.
int smv_boxed_block_from_state(smv_boxed_keller_solver& solver, QeldsConstraints* rows, const smv_matrix& A,
                               double* x, const double* b, const double* lo, const double* hi, int* state,
                               double tol);
// The same on a block of n rows held as a plain row-major n x n array A (upper triangle read).
int smv_boxed_block_from_state(smv_boxed_keller_solver& solver, QeldsConstraints* rows, int n, const double* A,
                               double* x, const double* b, const double* lo, const double* hi, int* state,
                               double tol);

// A boxed problem over caller-owned arrays. Index values: 0 free, 2 at the lower bound, 4 at the
// upper bound.
struct smv_mlcp {
  static constexpr int kCapacity = 16;

  smv_mlcp() = default;
  smv_mlcp(int n, const double* A, const double* q, const double* lo, const double* hi, double* x, double* w,
           int* index);
  // Stores the arguments and then reset(index). n outside 0 .. 16 is refused: the problem is
  // left empty (n = 0).
  void reset(int n, const double* A, const double* q, const double* lo, const double* hi, double* x, double* w,
             int* index);
  // Clears the own index array for n rows; uses index when given, else the own array.
  void reset(int* index);
  // A starting guess: a row with lo <= -10000 is free when hi >= 10000 and at the upper bound
  // otherwise; every other row is at the lower bound.
  void reset_indices();

  int n = 0;
  const double* A = nullptr;  // n x n, row-major, leading dimension n; symmetric (upper triangle read)
  const double* q = nullptr;
  const double* lo = nullptr;
  const double* hi = nullptr;
  double* x = nullptr;  // output
  double* w = nullptr;  // output
  int own_index[kCapacity] = {};
  int* index = nullptr;
};

class smv_boxed_keller_solver {
 public:
  static constexpr int kCapacity = smv_mlcp::kCapacity;

  // Kinds of pivot step, in the order the ratio test compares them.
  enum Step : int {
    kNoStep = 0,
    kDrivingFree = 1,      // the driving row's slack reaches 0: it becomes free
    kDrivingSwitch = 2,    // the driving row reaches its other bound
    kBlockingLower = 3,    // a free row reaches its lower bound
    kBlockingUpper = 4,    // a free row reaches its upper bound
  };

  smv_boxed_keller_solver() = default;
  // rows only takes the statistics and may be null.
  smv_boxed_keller_solver(QeldsConstraints* rows, smv_mlcp* problem, double tol);
  // Takes another problem as the constructor does, without clearing the work storage: solve()
  // sets everything it reads.
  void reset(QeldsConstraints* rows, smv_mlcp* problem, double tol);
  // Solves the problem; returns 0 (kLCPRefused for a problem without arrays).
  int solve();

  QeldsConstraints* rows = nullptr;
  int n = 0;
  double tol = 0.0;
  int free_rows[kCapacity] = {};
  int free_count = 0;
  int bounded_rows[kCapacity] = {};
  int bounded_count = 0;
  int lower_rows[kCapacity] = {};
  int lower_count = 0;
  int upper_rows[kCapacity] = {};
  int upper_count = 0;
  double x[kCapacity] = {};    // x on the bounded rows (and the driving row in motion), 0 elsewhere
  double y[kCapacity] = {};    // A x + q
  double col[kCapacity] = {};  // the inverse times the column of the row being pivoted
  double inverse[kCapacity * kCapacity] = {};
  struct Pivot {
    int kind = kNoStep;
    int driving = -1;    // row whose multiplier moves off its bound; -1 between driving phases
    int blocking = -1;   // free row that stopped the last step
    double step[4] = {};  // candidate step lengths, kinds 1 .. 4
    double chosen = 0.0;
    double element = 0.0;  // the driving row's entry of its column through the inverse
  } pivot;
  bool converged = false;
  smv_mlcp* problem = nullptr;
  double z[kCapacity] = {};  // x on the free rows, w on the bounded rows

 private:
  double a(int i, int j) const;  // A(i, j) from the upper triangle
  void startIndex();
  void rebuildLists();
  // inverse = inverse - (v - e_r) inverse_r / v_r: row r changes between free and bounded, v is
  // the inverse times the new column of the pivoted system for row r. False (nothing changed)
  // for a singular pivot: v_r = 0 or 1 / v_r not finite.
  bool exchange(int r, const double* v);
  void columnThroughInverse(int j, double* out) const;  // inverse times column j of A
  void updateIterate();
  double violation() const;
  bool chooseDriving();
  bool ratioTest();
  bool applyPivot();  // false on a singular pivot, before any state changes
  void finish(int k);
};
