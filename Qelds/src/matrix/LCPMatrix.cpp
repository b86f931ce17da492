/*
 * Holds what the matrix classes share: empty defaults, the refusal checks, and a small dense L D
 * L^T factorisation with its solve. The checks report and return false or null, so an operation
 * can stop before it touches missing storage. ldltFactor leaves L and D in the caller's array and
 * ldltSolve reads them from there; the matrix object keeps nothing between the two.
 */
#include "LCPMatrix.h"

#include "QelCheck.h"
#include "QeldsConstraints.h"

LCPMatrix::~LCPMatrix() = default;

void LCPMatrix::setElement(int, int, double) {}

void LCPMatrix::calcStatistics(void*) {}

bool LCPMatrix::checkAllocated(const char* scope, const char* function) const {
  return isAllocated() || QelRefuseIn(scope, function, "the matrix is not allocated.\n");
}

bool LCPMatrix::checkVector(const void* v, const char* scope, const char* function) const {
  return v || dimension == 0 || QelRefuseIn(scope, function, "null vector.\n");
}

const QeldsConstraints* LCPMatrix::storeOfDimension(void* rows, const char* scope, const char* function) const {
  if (!checkAllocated(scope, function)) return nullptr;
  const auto* R = static_cast<const QeldsConstraints*>(rows);
  // The store may have fewer rows than the matrix, but its capacity has to cover the dimension.
  if (R && R->rowCount <= dimension && (dimension == 0 || dimension <= R->rowCapacity)) return R;
  QelRefuseIn(scope, function, "the row store does not match the matrix dimension %d.\n", dimension);
  return nullptr;
}

// Left-looking L D L^T, column j-1 finished before the pivot of row j:
//   L(r,j-1) = (a(r,j-1) - sum_{k<j-1} L(j-1,k) L(r,k) D(k)) / D(j-1),  r >= j,
//   D(j)     =  a(j,j)   - sum_{k<j}   L(j,k)^2 D(k).
void LCPMatrix::ldltFactor(double* a, int m) {
  // D(0) is a(0,0) itself, so the loop starts at 1. With a(0,0) = 4, a(1,0) = 2, a(1,1) = 5:
  // L(1,0) = 2 / 4 = 0.5 and D(1) = 5 - 0.25 * 4 = 4.
  for (int j = 1; j < m; ++j) {
    const int p = j - 1;
    const double* rowP = a + p * m;
    const double dp = rowP[p];
    for (int r = j; r < m; ++r) {
      double* rowR = a + r * m;
      if (dp == 0.0) {
        rowR[p] = 0.0;  // singular direction: it takes no part in later rows
        continue;
      }
      double v = rowR[p];
      for (int k = 0; k < p; ++k) v -= rowP[k] * rowR[k] * a[k * m + k];
      rowR[p] = v / dp;
    }
    double* rowJ = a + j * m;
    double d = rowJ[j];
    for (int k = 0; k < j; ++k) d -= rowJ[k] * rowJ[k] * a[k * m + k];
    rowJ[j] = d;
  }
}

// L y = b, y := D^-1 y, L^T x = y.
void LCPMatrix::ldltSolve(const double* a, double* b, int m, double* y) {
  for (int i = 0; i < m; ++i) {
    double v = b[i];
    for (int k = 0; k < i; ++k) v -= a[i * m + k] * y[k];
    y[i] = v;
  }
  for (int i = 0; i < m; ++i) {
    const double d = a[i * m + i];
    y[i] = d == 0.0 ? 0.0 : y[i] / d;
  }
  // Runs upwards because b already holds x for the rows after i.
  for (int i = m - 1; i >= 0; --i) {
    double v = y[i];
    for (int k = i + 1; k < m; ++k) v -= a[k * m + i] * b[k];
    b[i] = v;
  }
}

void LCPMatrix::getDenseRep(double* out) {
  if (!checkAllocated("LCPMatrix", __func__) || !checkVector(out, "LCPMatrix", __func__)) return;
  for (int i = 0; i < dimension; ++i)
    for (int j = 0; j < dimension; ++j) out[i * dimension + j] = getElement(i, j);
}
