// Means, covariances and principal axes of point sets, distances to lines and segments,
// extremal points along a direction.
#include <Zy/ZyGeometryTools>

#include <ZyFoundation/ZyLog.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>

#include "QelCheck.h"
#include "jacobi3x3.h"

namespace Zy {

namespace {

// Computes statistics and distances over point sets without keeping any state between calls.
// Principal component analysis clears the covariance matrix, fills it through
// generateCovarianceMatrix and passes it to computeSortedEigenvectors, which diagonalises it and
// orders the axes by falling eigenvalue. The distance functions project a point on a line or
// segment, and their maximum versions scan the set and return NaN when it is empty. Results come
// back through caller-owned references and arrays, some of which stay unwritten on empty or
// refused input.
constexpr const char* kScope = "ZyGeometryTools";
// Reaching this many sweeps counts as failure to converge in computeSortedEigenvectors.
constexpr int kMaxSweeps = 35;

bool isFinite(const double (*m)[3]) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      if (!std::isfinite(m[r][c])) return false;
  return true;
}

// Exchanges eigenvalues i and j, and their eigenvector columns, when value j is strictly larger.
void orderPair(double (*vectors)[3], double* values, int i, int j) {
  // Written as a negated test so that equal values, and NaN, stay in place. Each exchange flips
  // the sign of the eigenvector determinant, so an odd number of them changes the handedness of
  // the axes.
  if (!(values[j] > values[i])) return;
  std::swap(values[i], values[j]);
  for (int r = 0; r < 3; ++r) std::swap(vectors[r][i], vectors[r][j]);
}

}  // namespace

ZyGeometryTools::Vector3 ZyGeometryTools::computeMean(const Points& points) {
  Vector3 sum;
  for (const Vector3& p : points) sum += p;
  const double n = static_cast<double>(points.size());
  // An empty set divides zero by zero and gives NaN, which is why the principal component analysis
  // refuses empty sets first.
  return Vector3(sum[0] / n, sum[1] / n, sum[2] / n);
}

// m = Σ w p / Σ w.
ZyGeometryTools::Vector3 ZyGeometryTools::computeWeightedMean(const Points& points, const Weights& weights) {
  if (points.size() != weights.size()) {
    LogDebug("ZyGeometryTools::computeWeightedMean: number of points and weights do not match.\n");
    return Vector3();
  }
  Vector3 sum;
  double total = 0.0;
  for (size_t k = 0; k < points.size(); ++k) {
    sum += points[k] * weights[k];
    total += weights[k];
  }
  return sum / total;
}

// C = (1/n) (C_in + Σ (p - m)(p - m)ᵀ),  m = (1/n) Σ p.
void ZyGeometryTools::generateCovarianceMatrix(const Points& points, double (*matrix)[3], Vector3& mean) {
  QEL_REFUSE_IN(kScope, !matrix, , "The matrix is null.\n");
  const Vector3 m = computeMean(points);
  // The sums are added to what the matrix already holds, so a caller who wants the plain
  // covariance must clear it first.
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

// C = (1/W) (C_in + Σ w (p - m)(p - m)ᵀ),  W = Σ w,  m = Σ w p / W.
void ZyGeometryTools::generateCovarianceMatrix(const Points& points, const Weights& weights, double (*matrix)[3],
                                               Vector3& mean) {
  QEL_REFUSE_IN(kScope, !matrix, , "The matrix is null.\n");
  const Vector3 m = computeWeightedMean(points, weights);
  if (points.size() != weights.size()) {
    // A short weight array would be read past its end: no covariance at all.
    std::memset(matrix, 0, 9 * sizeof(double));
    mean = Vector3();
    return;
  }
  double total = 0.0;
  for (size_t k = 0; k < points.size(); ++k) {
    const Vector3 d = points[k] - m;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) matrix[r][c] += weights[k] * d[r] * d[c];
    total += weights[k];
  }
  // Weights that sum to zero make this infinite; the matrix is then not finite and
  // computeSortedEigenvectors refuses it.
  const double scale = 1.0 / total;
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
  // The iteration works on a copy because it overwrites its input with the diagonal form.
  std::memcpy(a, matrix, sizeof(a));
  const int sweeps = jacobi3x3(a, v, kMaxSweeps);
  std::memcpy(eigenvectors, v, sizeof(v));
  for (int k = 0; k < 3; ++k) eigenvalues[k] = a[k][k];
  // The outputs are already written at this point, but unsorted; a false result means they must
  // not be read as ordered axes.
  if (sweeps >= kMaxSweeps) return false;
  // For the values (1, 2, 3) the steps give (1, 3, 2), then (3, 1, 2), then (3, 2, 1).
  orderPair(eigenvectors, eigenvalues, 1, 2);
  orderPair(eigenvectors, eigenvalues, 0, 1);
  orderPair(eigenvectors, eigenvalues, 1, 2);
  return true;
}

bool ZyGeometryTools::performPrincipalComponentAnalysis(const Points& points, double (*eigenvectors)[3],
                                                        double* eigenvalues, double (*covariance)[3], Vector3& mean) {
  QEL_REFUSE_IN(kScope, !eigenvectors || !eigenvalues || !covariance, false,
                "The eigenvectors, eigenvalues and covariance must not be null.\n");
  QEL_REFUSE_IN(kScope, points.empty(), false, "The point set is empty.\n");
  // Needed because generateCovarianceMatrix accumulates; old contents would leak into the result.
  std::memset(covariance, 0, 9 * sizeof(double));
  generateCovarianceMatrix(points, covariance, mean);
  return computeSortedEigenvectors(covariance, eigenvectors, eigenvalues);
}

bool ZyGeometryTools::performPrincipalComponentAnalysis(const Points& points, const Weights& weights,
                                                        double (*eigenvectors)[3], double* eigenvalues,
                                                        double (*covariance)[3], Vector3& mean) {
  QEL_REFUSE_IN(kScope, !eigenvectors || !eigenvalues || !covariance, false,
                "The eigenvectors, eigenvalues and covariance must not be null.\n");
  QEL_REFUSE_IN(kScope, points.empty(), false, "The point set is empty.\n");
  std::memset(covariance, 0, 9 * sizeof(double));
  generateCovarianceMatrix(points, weights, covariance, mean);
  // On a size mismatch the covariance and mean have been zeroed, and the eigenvectors and
  // eigenvalues are left untouched.
  if (points.size() != weights.size()) return false;
  return computeSortedEigenvectors(covariance, eigenvectors, eigenvalues);
}

double ZyGeometryTools::computeMaxDistanceToOrigin(const Points& points, const Vector3& origin, Vector3& farthest) {
  // Lower than any distance, so even a point at distance zero is taken as the first candidate.
  // Later ties keep the earlier point.
  double best = -1.0;
  for (const Vector3& p : points) {
    const double d = (p - origin).length();
    if (d > best) {
      best = d;
      farthest = p;
    }
  }
  return points.empty() ? NAN : best;
}

// foot = a + ((p - a)·d) d.
double ZyGeometryTools::computeDistanceToLine(const Vector3& point, const Vector3& linePoint,
                                              const Vector3& direction, Vector3& foot) {
  // The direction must have unit length. For the point (3, 4, 0) and the x axis the foot is (3, 0,
  // 0) and the distance 4; with the direction (2, 0, 0) the foot would land at (12, 0, 0).
  foot = linePoint + direction * (point - linePoint).dot(direction);
  return (point - foot).length();
}

double ZyGeometryTools::computeMaxDistanceToLine(const Points& points, const Vector3& linePoint,
                                                 const Vector3& direction, Vector3& farthest, Vector3& foot) {
  double best = -1.0;
  for (const Vector3& p : points) {
    Vector3 g;
    const double d = computeDistanceToLine(p, linePoint, direction, g);
    if (d > best) {
      best = d;
      farthest = p;
      foot = g;
    }
  }
  return points.empty() ? NAN : best;
}

namespace {

// The closest point of a + s e (s in [0, 1]) to p, with 1/(e·e) given.
ZyGeometryTools::Vector3 closestOnSegment(const ZyGeometryTools::Vector3& p, const ZyGeometryTools::Vector3& a,
                                          const ZyGeometryTools::Vector3& e, double ee, double invEE) {
  // t is the segment parameter times e·e, so the end tests need no division. With a = (0, 0, 0), e
  // = (4, 0, 0) and p = (1, 3, 0), t is 4 of 16 and the result is (1, 0, 0).
  const double t = (p - a).dot(e);
  if (t <= 0.0) return a;
  if (t >= ee) return a + e;
  return a + e * (t * invEE);
}

}  // namespace

double ZyGeometryTools::computeDistanceToLineSegment(const Vector3& point, const Vector3& start, const Vector3& end,
                                                     Vector3& closest) {
  const Vector3 e = end - start;
  const double ee = e.dot(e);
  // When start equals end the reciprocal is infinite but never used: t is then 0, and
  // closestOnSegment returns the start point first.
  closest = closestOnSegment(point, start, e, ee, 1.0 / ee);
  return (point - closest).length();
}

double ZyGeometryTools::computeMaxDistanceToLineSegment(const Points& points, const Vector3& start,
                                                        const Vector3& end, Vector3& farthest, Vector3& closest) {
  const Vector3 e = end - start;
  const double ee = e.dot(e);
  // Computed once, as the segment is the same for the whole scan.
  const double invEE = 1.0 / ee;
  double best = -1.0;
  for (const Vector3& p : points) {
    const Vector3 c = closestOnSegment(p, start, e, ee, invEE);
    const double d = (p - c).length();
    if (d > best) {
      best = d;
      farthest = p;
      closest = c;
    }
  }
  return points.empty() ? NAN : best;
}

// Strict comparisons: of equal projections the first point stays.
void ZyGeometryTools::computeExtremalVertices(const Points& points, const Vector3& direction, Vector3& maxVertex,
                                              Vector3& minVertex, double& maxProjection, double& minProjection) {
  // Start values that a finite projection replaces. For an empty set they are what the caller
  // gets, and the two vertices are not written.
  maxProjection = -DBL_MAX;
  minProjection = DBL_MAX;
  for (const Vector3& p : points) {
    const double q = p.dot(direction);
    if (q < minProjection) {
      minProjection = q;
      minVertex = p;
    }
    if (q > maxProjection) {
      maxProjection = q;
      maxVertex = p;
    }
  }
}

}  // namespace Zy
