// Means, covariances and principal axes of point sets.
#include <Zy/ZyGeometryTools>

#include <cmath>
#include <cstring>
#include <utility>

#include "QelCheck.h"
#include "jacobi3x3.h"

namespace Zy {

namespace {

constexpr const char* kScope = "ZyGeometryTools";
constexpr int kMaxSweeps = 35;

bool isFinite(const double (*m)[3]) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      if (!std::isfinite(m[r][c])) return false;
  return true;
}

// Exchanges eigenvalues i and j, and their eigenvector columns, when value j is strictly larger.
void orderPair(double (*vectors)[3], double* values, int i, int j) {
  if (!(values[j] > values[i])) return;
  std::swap(values[i], values[j]);
  for (int r = 0; r < 3; ++r) std::swap(vectors[r][i], vectors[r][j]);
}

}  // namespace

ZyGeometryTools::Vector3 ZyGeometryTools::computeMean(const Points& points) {
  Vector3 sum;
  for (const Vector3& p : points) sum += p;
  const double n = static_cast<double>(points.size());
  return Vector3(sum[0] / n, sum[1] / n, sum[2] / n);
}

// C = (1/n) (C_in + Σ (p - m)(p - m)ᵀ),  m = (1/n) Σ p.
void ZyGeometryTools::generateCovarianceMatrix(const Points& points, double (*matrix)[3], Vector3& mean) {
  QEL_REFUSE_IN(kScope, !matrix, , "The matrix is null.\n");
  const Vector3 m = computeMean(points);
  for (const Vector3& p : points) {
    const Vector3 d = p - m;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) matrix[r][c] += d[r] * d[c];
  }
  const double scale = 1.0 / static_cast<double>(points.size());
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) matrix[r][c] *= scale;
  mean = m;
}

// Vᵀ·A·V = diag(λ) with V from the identity; then three compare-and-swap steps, on the pairs
// (1, 2), (0, 1), (1, 2), sort λ into descending order.
bool ZyGeometryTools::computeSortedEigenvectors(const double (*matrix)[3], double (*eigenvectors)[3],
                                                double* eigenvalues) {
  QEL_REFUSE_IN(kScope, !matrix || !eigenvectors || !eigenvalues, false,
                "The matrix, eigenvectors and eigenvalues must not be null.\n");
  QEL_REFUSE_IN(kScope, !isFinite(matrix), false, "The matrix is not finite.\n");
  double a[3][3];
  double v[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  std::memcpy(a, matrix, sizeof(a));
  const int sweeps = jacobi3x3(a, v, kMaxSweeps);
  std::memcpy(eigenvectors, v, sizeof(v));
  for (int k = 0; k < 3; ++k) eigenvalues[k] = a[k][k];
  if (sweeps >= kMaxSweeps) return false;
  orderPair(eigenvectors, eigenvalues, 1, 2);
  orderPair(eigenvectors, eigenvalues, 0, 1);
  orderPair(eigenvectors, eigenvalues, 1, 2);
  return true;
}

bool ZyGeometryTools::performPrincipalComponentAnalysis(const Points& points, double (*eigenvectors)[3],
                                                        double* eigenvalues, double (*covariance)[3], Vector3& mean) {
  QEL_REFUSE_IN(kScope, !eigenvectors || !eigenvalues || !covariance, false,
                "The eigenvectors, eigenvalues and covariance must not be null.\n");
  std::memset(covariance, 0, 9 * sizeof(double));
  generateCovarianceMatrix(points, covariance, mean);
  return computeSortedEigenvectors(covariance, eigenvectors, eigenvalues);
}

}  // namespace Zy
