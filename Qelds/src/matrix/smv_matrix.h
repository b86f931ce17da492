#pragma once
// Dense symmetric LCP matrix of at most 16 rows held inside the object and factored as L D L^T
// without pivoting: the diagonal block of one constraint for the iterative solvers. The matrix
// array is row-major n x n with leading dimension n (the small boxed solver reads it directly).
// Nothing is allocated; the owner places the objects in pool memory.
//
// The upper triangle is the stored matrix as getElement and getElementRef see it; factorize
// first mirrors it onto the lower triangle, so writes made through getElementRef are factored.
#include "LCPMatrix.h"

struct QeldsConstraints;

class smv_matrix : public LCPMatrix {
 public:
  static constexpr int kCapacity = 16;

  smv_matrix();
  ~smv_matrix() override;

  // n above 16 is refused (debug message) and leaves the matrix unallocated.
  bool allocate(int n) override;
  void destroy() override;
  void reset_sparse_maps() override;
  void setElement(int i, int j, double v) override;
  double getElement(int i, int j) override;
  double getElementFactor(int i, int j) override;
  double& getElementRef(int i, int j) override;
  bool calcJinvMJT(void* rows) override;
  // The diagonal block of constraint c alone; the matrix is allocated to c's row count.
  bool calcJinvMJT(void* rows, int c);
  bool factorize() override;
  bool multiply(const double* x, double* y) override;
  bool solve(double* x) override;
  bool solveUnit(double* x, int k) override;
  bool solveFromStartingRow(double* x, int k) override;
  void factor_dense(double* a, int m) override;
  void solve_dense(double* a, double* b, int m) override;
  double getDiagInv(int i) override;
  const char* get_name() override;

  void patch_diagonal_elements() {}
  double getEpsilon() const { return 0.0; }

  double matrix[kCapacity * kCapacity];         // A, both triangles
  double factor[kCapacity * kCapacity];         // D on the diagonal, unit L below it
  double inverse_store[kCapacity * kCapacity];  // what the base's inverse points to
  int column_marks[kCapacity];                  // what the base's column_solved points to
  unsigned long leading_dimension = 0;

 private:
  double& at(int i, int j) { return matrix[i * dimension + j]; }
  void mirrorLowerToUpper();
};
