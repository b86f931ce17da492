#include <Zy/Bezier>

#include "QelCheck.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace Zy {
namespace Bezier {

namespace {

// C(n, i) as a product of doubles.
double binomial(unsigned int n, unsigned int i) {
  double c = 1.0;
  for (unsigned int k = 1; k <= i; ++k) c = c * static_cast<double>(n - i + k) / static_cast<double>(k);
  return c;
}

// Entries needed by the lists of 2^i pieces: 2^(i+1) + 1; more than any list can hold (and no
// shift past the width of size_t) for i of 62 and above.
size_t entriesForPieces(unsigned int i) { return i < 62 ? (size_t(1) << (i + 1)) + 1 : SIZE_MAX; }

// The lists after k halvings hold 2^(k+1) + 1 entries: after 20, about a hundred megabytes, and
// the polygon's length then differs from the curve's by about 4^-20 of it, so further halvings
// would only exhaust memory.
constexpr unsigned int kMaxHalvings = 20;

}  // namespace

// Sum of b_i w_i P_i over sum of b_i w_i, b_i = C(n-1, i) t^i (1-t)^(n-1-i): the Bernstein
// polynomials of degree n - 1 for n points.
Vector3 RationalBezier(double t, const std::vector<Vector3>& points, const std::vector<double>& weights,
                       double epsilon) {
  const size_t n = points.size();
  QEL_REFUSE_IN("Zy::Bezier", n == 0 || weights.size() != n, Vector3(),
                "%zu points and %zu weights; need as many weights as points, at least one.\n", n, weights.size());
  if (t < epsilon) return points.front();
  if (t > 1.0 - epsilon) return points.back();
  const unsigned int degree = static_cast<unsigned int>(n - 1);
  Vector3 numerator;
  double denominator = 0.0;
  for (unsigned int i = 0; i <= degree; ++i) {
    const double b = binomial(degree, i) * std::pow(t, i) * std::pow(1.0 - t, degree - i);
    numerator += points[i] * (b * weights[i]);
    denominator += b * weights[i];
  }
  return numerator / denominator;
}

F_k::F_k(unsigned int k, double length, const std::vector<Vector3>& points, const std::vector<double>& weights,
         size_t index)
    : mPoints(points), mWeights(weights), mLength(length), mIndex(index), mK(k) {
  // The object is still made: with too many halvings it answers NaN, with an index outside the
  // weights it leaves them as given.
  if (k > kMaxHalvings)
    QelRefuseIn("Zy::Bezier::F_k", __func__, "%u halvings are more than the %u supported.\n", k, kMaxHalvings);
  if (index >= weights.size())
    QelRefuseIn("Zy::Bezier::F_k", __func__, "weight index %zu is outside the %zu weights.\n", index, weights.size());
}

double F_k::l_k(unsigned int k, double length) const { return length - std::pow(0.25, static_cast<double>(k)); }

double F_k::L_k(const std::vector<Vector3>& points) const {
  double length = 0.0;
  for (size_t i = 1; i < points.size(); ++i) length += (points[i] - points[i - 1]).length();
  return length;
}

std::vector<double> F_k::w_k(unsigned int i, const std::vector<double>& w) const {
  QEL_REFUSE_IN("Zy::Bezier::F_k", w.size() < entriesForPieces(i), {}, "%zu weights cannot describe 2^%u pieces.\n",
                w.size(), i);
  const size_t pieces = size_t(1) << i;
  std::vector<double> out(entriesForPieces(i + 1));
  for (size_t j = 0; j < pieces; ++j) {
    const double a = w[2 * j], b = w[2 * j + 1], c = w[2 * j + 2];
    out[4 * j] = a;
    out[4 * j + 1] = (a + b) / 2.0;
    out[4 * j + 2] = (a + 2.0 * b + c) / 4.0;
    out[4 * j + 3] = (b + c) / 2.0;
    out[4 * j + 4] = c;
  }
  return out;
}

std::vector<Vector3> F_k::P_k(unsigned int i, const std::vector<double>& w, const std::vector<Vector3>& P) const {
  QEL_REFUSE_IN("Zy::Bezier::F_k", w.size() < entriesForPieces(i) || P.size() < entriesForPieces(i), {},
                "%zu weights and %zu points cannot describe 2^%u pieces.\n", w.size(), P.size(), i);
  const size_t pieces = size_t(1) << i;
  std::vector<Vector3> out(entriesForPieces(i + 1));
  for (size_t j = 0; j < pieces; ++j) {
    const double a = w[2 * j], b = w[2 * j + 1], c = w[2 * j + 2];
    const Vector3 &A = P[2 * j], &B = P[2 * j + 1], &C = P[2 * j + 2];
    out[4 * j] = A;
    out[4 * j + 1] = (A * a + B * b) / (a + b);
    out[4 * j + 2] = (A * a + B * (2.0 * b) + C * c) / (a + 2.0 * b + c);
    out[4 * j + 3] = (B * b + C * c) / (b + c);
    out[4 * j + 4] = C;
  }
  return out;
}

double F_k::operator()(double x) const {
  if (mK > kMaxHalvings) return std::numeric_limits<double>::quiet_NaN();  // logged at construction
  std::vector<double> weights = mWeights;
  if (mIndex < weights.size()) weights[mIndex] = x;
  std::vector<Vector3> points = mPoints;
  for (unsigned int i = 0; i < mK; ++i) {
    std::vector<double> nextWeights = w_k(i, weights);
    std::vector<Vector3> nextPoints = P_k(i, weights, points);
    weights.swap(nextWeights);
    points.swap(nextPoints);
  }
  return L_k(points) - l_k(mK, mLength);
}

}  // namespace Bezier
}  // namespace Zy
