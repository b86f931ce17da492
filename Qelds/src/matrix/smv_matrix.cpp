/*
 * Fills, factors and solves a small dense symmetric system kept in the object's own arrays. After
 * allocate has set the size, a calcJinvMJT overload or the element setters fill matrix; factorize
 * then copies it into factor, which the solves read, so matrix itself stays available to multiply.
 * A later change to matrix does not reach the solves until factorize runs again. Element reads go
 * to the upper triangle, which therefore wins wherever the two halves differ.
 */
#include "smv_matrix.h"

#include <ZyFoundation/ZyLog.h>

#include <algorithm>
#include <cstring>

#include "QelCheck.h"
#include "QeldsConstraints.h"

// The large arrays are left to allocate, which clears the part in use.
smv_matrix::smv_matrix() {}

smv_matrix::~smv_matrix() = default;

bool smv_matrix::allocate(int n) {
  // Cleared before the range check and set again only at the end, so a refused size leaves the
  // matrix unallocated even if it was allocated before.
  flags = 0;
  if (n < 0 || n > kCapacity) {
    dimension = 0;
    leading_dimension = 0;
    return QelRefuseIn("smv_matrix", __func__, "dimension %d is outside 0 .. %d.\n", n, kCapacity);
  }
  dimension = n;
  leading_dimension = static_cast<unsigned long>(n);
  inverse = inverse_store;
  inverse_stride = n;
  column_solved = column_marks;
  // Rows are packed with stride n, not kCapacity: n = 5 uses the first 25 doubles. The factor
  // array is not cleared, so it holds nothing meaningful until factorize.
  std::memset(matrix, 0, sizeof(double) * n * n);
  std::memset(column_marks, 0, sizeof(int) * n);
  flags = kLCPMatrixAllocated;
  return true;
}

// The arrays are members, so dropping the flag is enough; dimension and the old contents stay
// until the next allocate.
void smv_matrix::destroy() { flags = 0; }

void smv_matrix::reset_sparse_maps() {
  if (isAllocated()) std::memset(column_marks, 0, sizeof(int) * dimension);
}

void smv_matrix::setElement(int i, int j, double v) {
  ZY_DEBUG_ASSERT(isAllocated() && i >= 0 && j >= 0 && i < dimension && j < dimension,
                  "smv_matrix::setElement: (%d, %d) is outside the matrix.\n", i, j);
  at(i, j) = v;
  at(j, i) = v;
}

double smv_matrix::getElement(int i, int j) {
  ZY_DEBUG_ASSERT(isAllocated() && i >= 0 && j >= 0 && i < dimension && j < dimension,
                  "smv_matrix::getElement: (%d, %d) is outside the matrix.\n", i, j);
  return at(std::min(i, j), std::max(i, j));
}

double& smv_matrix::getElementRef(int i, int j) {
  ZY_DEBUG_ASSERT(isAllocated() && i >= 0 && j >= 0 && i < dimension && j < dimension,
                  "smv_matrix::getElementRef: (%d, %d) is outside the matrix.\n", i, j);
  // Only the upper entry is handed out: with dimension 3, (2, 0) gives matrix[2], and a write
  // through it leaves its mirror matrix[6] stale until factorize copies it down.
  return at(std::min(i, j), std::max(i, j));
}

double smv_matrix::getElementFactor(int i, int j) {
  ZY_DEBUG_ASSERT(isAllocated() && i >= 0 && j >= 0 && i < dimension && j < dimension,
                  "smv_matrix::getElementFactor: (%d, %d) is outside the matrix.\n", i, j);
  // The factor lies in the lower triangle, so the larger index picks the row: with dimension 4,
  // (1, 3) reads factor[13].
  return factor[std::max(i, j) * dimension + std::min(i, j)];
}

double smv_matrix::getDiagInv(int i) {
  ZY_DEBUG_ASSERT(isAllocated() && i >= 0 && i < dimension, "smv_matrix::getDiagInv: row %d is outside the matrix.\n", i);
  return factor[i * dimension + i];
}

void smv_matrix::mirrorLowerToUpper() {
  for (int i = 1; i < dimension; ++i)
    for (int j = 0; j < i; ++j) at(j, i) = at(i, j);
}

// A = J M^-1 J^T + E over the whole store: A[i][i] = epsilon[i], then for every block b and
// every earlier-or-equal block j of b's body, A[p_b + r][p_j + c] += G_b[r] . J_j[c]; the lower
// triangle is then mirrored, so the result is exactly symmetric.
bool smv_matrix::calcJinvMJT(void* rows) {
  const QeldsConstraints* R = storeOfDimension(rows, "smv_matrix", __func__);
  if (!R) return false;
  reset_sparse_maps();
  // Cleared here, not only by allocate, so that a second build does not add onto the first.
  std::memset(matrix, 0, sizeof(double) * dimension * dimension);
  for (int i = 0; i < dimension; ++i) at(i, i) = R->epsilon[i];
  for (int b = 0; b < R->blockCount; ++b) {
    const int fb = R->blockFirstRow[b], nb = R->blockRows[b];
    const double* Gb = R->blockG[b];
    // The walk stops at the first block above b, so it relies on each body's chain being in
    // ascending order; each pair of blocks is then added once, from its later member.
    for (int j = R->bodyFirstBlock[R->blockBodyIndex[b]]; j != -1 && j <= b; j = R->blockNext[j]) {
      const int fj = R->blockFirstRow[j], nj = R->blockRows[j];
      const double* Jj = R->blockJ[j];
      for (int r = 0; r < nb; ++r)
        for (int c = 0; c < nj; ++c) at(fb + r, fj + c) += dot6(Gb + 6 * r, Jj + 6 * c);
    }
  }
  mirrorLowerToUpper();
  return true;
}

// The diagonal block of constraint c: A[r][s] = epsilon[f + r] delta_rs + sum over the
// constraint's blocks of G[r] . J[s].
bool smv_matrix::calcJinvMJT(void* rows, int c) {
  if (!checkAllocated("smv_matrix", __func__)) return false;
  const QeldsConstraints* R = static_cast<const QeldsConstraints*>(rows);
  QEL_REFUSE_IN("smv_matrix",
                !R || c < 0 || c >= R->constraintCount || R->blockRows[R->constraintFirstBlock[c]] != dimension, false,
                "constraint %d does not exist or does not have %d rows.\n", c, dimension);
  reset_sparse_maps();
  std::memset(matrix, 0, sizeof(double) * dimension * dimension);
  const int b0 = R->constraintFirstBlock[c];
  const int f = R->blockFirstRow[b0];
  // Rows here count from the constraint's first row f: with f = 12 and dimension 3, epsilon[12] to
  // epsilon[14] land on the diagonal before the block products are added.
  for (int i = 0; i < dimension; ++i) at(i, i) = R->epsilon[f + i];
  for (int b = b0; b < b0 + R->constraintBlockCount[c]; ++b) {
    const double* Gb = R->blockG[b];
    const double* Jb = R->blockJ[b];
    for (int r = 0; r < dimension; ++r)
      for (int s = 0; s < dimension; ++s) at(r, s) += dot6(Gb + 6 * r, Jb + 6 * s);
  }
  mirrorLowerToUpper();
  return true;
}

bool smv_matrix::factorize() {
  if (!checkAllocated("smv_matrix", __func__)) return false;
  const int n = dimension;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j) {
      const double v = at(j, i);  // the upper entry is the stored one
      at(i, j) = v;
      // Only the lower triangle of factor is refreshed; entries above its diagonal keep whatever
      // they held.
      factor[i * n + j] = v;
    }
  factor_dense(factor, n);
  return true;
}

bool smv_matrix::multiply(const double* x, double* y) {
  if (!checkAllocated("smv_matrix", __func__) || !checkVector(x, "smv_matrix", __func__) ||
      !checkVector(y, "smv_matrix", __func__))
    return false;
  for (int i = 0; i < dimension; ++i) {
    double s = 0.0;
    for (int j = 0; j < dimension; ++j) s += at(std::min(i, j), std::max(i, j)) * x[j];
    // y[i] is written while later rows still read x, so the two vectors must not overlap.
    y[i] = s;
  }
  return true;
}

bool smv_matrix::solve(double* x) {
  if (!checkAllocated("smv_matrix", __func__) || !checkVector(x, "smv_matrix", __func__)) return false;
  // Overwrites the right-hand side with the solution, and needs a factorize since the last change
  // to matrix, which is not checked here.
  solve_dense(factor, x, dimension);
  return true;
}

// The starting row is ignored and the full solve runs, so leading zeros in x save no work.
bool smv_matrix::solveFromStartingRow(double* x, int) { return solve(x); }

// Gives column k of the inverse by solving for a unit vector; a refused k leaves x untouched.
bool smv_matrix::solveUnit(double* x, int k) {
  if (!checkAllocated("smv_matrix", __func__) || !checkVector(x, "smv_matrix", __func__)) return false;
  QEL_REFUSE_IN("smv_matrix", k < 0 || k >= dimension, false, "column %d is outside the matrix.\n", k);
  std::memset(x, 0, sizeof(double) * dimension);
  x[k] = 1.0;
  return solve(x);
}

// Works in place on the caller's array, not on the object's own, and a refusal shows only as a
// message because nothing is returned.
void smv_matrix::factor_dense(double* a, int m) {
  QEL_REFUSE_IN("smv_matrix", m > kCapacity, , "%d rows are above %d.\n", m, kCapacity);
  QEL_REFUSE_IN("smv_matrix", m > 0 && !a, , "null array.\n");
  ldltFactor(a, m);
}

void smv_matrix::solve_dense(double* a, double* b, int m) {
  QEL_REFUSE_IN("smv_matrix", m > kCapacity, , "%d rows are above %d.\n", m, kCapacity);
  QEL_REFUSE_IN("smv_matrix", m > 0 && (!a || !b), , "null array.\n");
  // Scratch of fixed size, which is why m is checked against kCapacity first.
  double y[kCapacity];
  ldltSolve(a, b, m, y);
}

const char* smv_matrix::get_name() { return "dense, small matrix using home grown lapack"; }

