#pragma once
// The matrix of a partition's mixed LCP, A = J M^-1 J^T + E, as the LCP functions, the
// constraint solvers and the couplers see it: build, factor, solve, and a cache of columns of
// A^-1 (column k from inverse + k * inverse_stride, marked in column_solved[k]).
//
// Operations that need storage refuse (false, with a debug message) a matrix that is not
// allocated (a failed allocate leaves it so) or a null vector; they never run on null arrays.

class QelMemoryHandler;
struct QeldsConstraints;

enum LCPMatrixFlags : int {
  kLCPMatrixAllocated = 1,
  kLCPMatrixFactorized = 2,
  // With kLCPMatrixFactorized: the factorisation is owed, made by the first operation that
  // reads the factor (bvbCholRRT::factorizeOnFirstNeed).
  kLCPMatrixFactorOwed = 4,
};

class LCPMatrix {
 public:
  LCPMatrix() = default;
  LCPMatrix(const LCPMatrix&) = delete;
  LCPMatrix& operator=(const LCPMatrix&) = delete;

  // Virtual operations, in this slot order.
  virtual bool allocate(int n) = 0;
  virtual void destroy() = 0;
  virtual void reset_sparse_maps() = 0;
  virtual ~LCPMatrix();
  virtual void setElement(int i, int j, double v);
  virtual double getElement(int i, int j) = 0;
  virtual double getElementFactor(int i, int j) = 0;
  virtual double& getElementRef(int i, int j) = 0;
  virtual bool calcJinvMJT(void* rows) = 0;
  virtual void calcStatistics(void* rows);
  virtual bool factorize() = 0;
  virtual bool multiply(const double* x, double* y) = 0;
  virtual bool solve(double* x) = 0;
  virtual bool solveUnit(double* x, int k) = 0;
  virtual bool solveFromStartingRow(double* x, int k) = 0;
  virtual void factor_dense(double* a, int m) = 0;
  virtual void solve_dense(double* a, double* b, int m) = 0;
  virtual double getDiagInv(int i) = 0;
  virtual const char* get_name() = 0;

  bool isAllocated() const { return (flags & kLCPMatrixAllocated) != 0; }
  // Row-major copy of the whole n x n matrix into out (n = dimension).
  void getDenseRep(double* out);

  int dimension = 0;
  int* column_solved = nullptr;
  double* inverse = nullptr;
  int inverse_stride = 0;
  QelMemoryHandler* memory = nullptr;  // set by the owner before allocate
  int flags = 0;

 protected:
  // Left-looking L D L^T of the row-major m x m array a (lower triangle, in place): afterwards
  // a[k][k] = D(k,k) and a[r][k] = L(r,k) for r > k. A pivot D that is exactly zero (a singular
  // matrix) gets a zero column of L, so no non-finite value follows.
  static void ldltFactor(double* a, int m);
  // Solves with ldltFactor's factor; b in place, y a scratch of m doubles. A zero D gives 0 in
  // that component of the solution instead of a division by zero.
  static void ldltSolve(const double* a, double* b, int m, double* y);
  // Refuses a matrix that is not allocated: "<scope>::<function>: the matrix is not allocated.\n"
  // at debug level, false. Callers pass their class and __func__.
  bool checkAllocated(const char* scope, const char* function) const;
  // Refuses a null vector when the matrix has rows: "<scope>::<function>: null vector.\n".
  bool checkVector(const void* v, const char* scope, const char* function) const;
  // The row store of a whole-store build, or null (refused as above, "the row store does not
  // match the matrix dimension %d.\n") when the matrix is not allocated or the store's rows do
  // not fit its dimension.
  const QeldsConstraints* storeOfDimension(void* rows, const char* scope, const char* function) const;
  // Dot product of two Jacobian rows (linear x, y, z, angular x, y, z).
  static double dot6(const double* a, const double* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3] + a[4] * b[4] + a[5] * b[5];
  }
};
