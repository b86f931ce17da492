#include <Zy/Catenary>

#include "QelCheck.h"

#include <cmath>
#include <cstdint>

namespace Zy {

using Vector3 = ZyMath::Vector3T<double>;
using Vector2 = ZyMath::Vector2T<double>;

double CatenaryFunction(double x, double a) { return a * (std::cosh(x / a) - 1.0); }

double CatenaryLengthFunction(double x, double a) { return a * std::sinh(x / a); }

// a ln(s/a + sqrt((s/a)^2 + 1)), written as asinh: the same function without the cancellation
// of the logarithm's argument for negative s.
double CatenaryInverseLengthFunction(double s, double a) { return a * std::asinh(s / a); }

namespace {

// Newton's method on a for f(a) = 2a sinh(span/(2a)) - target, the length condition of a
// catenary spanning span horizontally:  f' = 2 sinh(span/(2a)) - span cosh(span/(2a)) / a.
bool solveParameter(double span, double target, double a0, unsigned long maxIterations, double tolerance,
                    double& a) {
  a = a0;
  for (unsigned long iteration = 0; iteration < maxIterations; ++iteration) {
    const double x = span / (2.0 * a);
    const double f = 2.0 * a * std::sinh(x) - target;
    if (std::fabs(f) < tolerance) {
      a = std::fabs(a);
      return true;
    }
    const double derivative = 2.0 * std::sinh(x) - span * std::cosh(x) / a;
    if (derivative == 0.0) break;
    a -= f / derivative;
  }
  a = 0.0;
  return false;
}

}  // namespace

bool FindCatenaryMinimum(const Vector3& p0, const Vector3& p1, Vector3 g, double length, double a0,
                         unsigned long maxIterations, double tolerance, double& a, Vector2& offset) {
  // d runs from the lower point to the higher one.
  Vector3 d = p0 - p1;
  const bool p0Lower = d.dot(g) >= 0.0;
  if (p0Lower) d = p1 - p0;
  Vector3 vertical, horizontal;
  d.project(g, vertical, horizontal);
  if (horizontal[0] == 0.0 && horizontal[1] == 0.0 && horizontal[2] == 0.0) return false;
  const double h = horizontal.length();
  const double v = vertical.length();

  if (v > 1e-7) {
    // 2a sinh(h/(2a)) = sqrt(L^2 - v^2) = v / sinh(atanh(v/L)); the lowest point lies
    // a atanh(v/L) from the middle of the span, towards the lower point.
    const double r = v / length;
    const double q = 0.5 * std::log((1.0 + r) / (1.0 - r));
    const double target = v / std::sinh(q);
    if (!solveParameter(h, target, a0, maxIterations, tolerance, a)) return false;
    const double m = (h - 2.0 * a * q) / 2.0;
    offset.x() = p0Lower ? -m : -(h - m);
  } else {
    const double span = d.length();
    if (!solveParameter(span, length, a0, maxIterations, tolerance, a)) return false;
    offset.x() = -span / 2.0;
  }
  offset.y() = CatenaryFunction(offset.x(), a);
  return true;
}

void MakeCatenaryTransform(const Vector3& p0, const Vector3& p1, const Vector3& g, const Vector2& offset,
                           ZyTransform& transform) {
  Vector3 u = p1 - p0;
  u.normalize();
  Vector3 side = u.cross(g);
  side.normalize();
  const Vector3 X = (-g).cross(-side);  // horizontal, from p0 towards p1
  ZyTransform rotation, shift;
  rotation.setRotation(X, -g, -side);
  shift.setTranslation(-offset.x(), -offset.y(), 0.0);
  transform.compound(shift, rotation);
  transform.setTranslation(transform.getTranslation() + p0);
}

namespace {

// Room for count more points. A count that does not fit in memory fails here (logged by the
// array), before a single point is written, instead of exhausting memory point by point. The
// array grows at least as an insertion would grow it, so ropes appended one after the other
// still cost amortised constant time per point.
bool reserveRoom(ZyArray<Vector3>& points, unsigned long count) {
  const size_t size = points.size();
  if (count > SIZE_MAX - size) return false;
  const size_t needed = size + count;
  if (needed <= points.capacity()) return true;
  const size_t grown = size + size / 2 + 1;
  points.reserve(needed > grown ? needed : grown);
  return points.capacity() >= needed;
}

}  // namespace

// Every check comes before the first point, and points that turn out not finite are taken
// back, so a refused call leaves points as they were.
void FillCatenaryPoints(double a, double length, unsigned long count, ZyArray<Vector3>& points, const Vector2& offset,
                        const ZyTransform& transform) {
  QEL_REFUSE_IN("Zy", !(a > 0.0) || !std::isfinite(a), , "the parameter a [%g] must be positive and finite.\n", a);
  QEL_REFUSE_IN("Zy", !(length >= 0.0) || !std::isfinite(length), ,
                "the length [%g] must be finite and not negative.\n", length);
  QEL_REFUSE_IN("Zy", !reserveRoom(points, count), , "no memory for %lu more points.\n", count);
  const size_t first = points.size();
  const double s0 = CatenaryLengthFunction(offset.x(), a);
  const double step = length / static_cast<double>(count);
  bool finite = true;
  for (unsigned long i = 0; i < count; ++i) {
    const double x = CatenaryInverseLengthFunction(s0 + static_cast<double>(i) * step, a);
    const double y = CatenaryFunction(x, a);
    points.push_back(transform.transformPoint(Vector3(x, y, 0.0)));
    finite = finite && points.back().isFinite();
  }
  if (!finite) points.resize(first);
  QEL_REFUSE_IN("Zy", !finite, , "the points of this rope are not finite.\n");
}

namespace {

// Shared by the full and the half rope: solve between p0 and far for solveLength, then sample
// fillCount points over fillLength from p0; total is every point the caller will append.
bool createRope(const Vector3& p0, const Vector3& far, const Vector3& g, double solveLength, double fillLength,
                unsigned long fillCount, unsigned long total, ZyArray<Vector3>& points, double* a, Vector3* lowest,
                unsigned long maxIterations, double tolerance) {
  double solved = 0.0;
  Vector2 offset(0.0, 0.0);
  if (!FindCatenaryMinimum(p0, far, g, solveLength, a ? *a : 1.0, maxIterations, tolerance, solved, offset))
    return false;
  if (!reserveRoom(points, total)) return false;
  ZyTransform transform;
  MakeCatenaryTransform(p0, far, g, offset, transform);
  const size_t first = points.size();
  FillCatenaryPoints(solved, fillLength, fillCount, points, offset, transform);
  if (points.size() != first + fillCount) return false;  // refused (logged): points as they were
  points[first] = p0;  // the first sample is p0; keep it exact
  if (a) *a = solved;
  if (lowest) *lowest = transform.getTranslation();
  return true;
}

bool unitGravity(const Vector3& gravity, Vector3& g) {
  g = gravity;
  return g.normalize(0.0) && g.isFinite();
}

}  // namespace

bool CreateCatenary(const Vector3& p0, const Vector3& p1, const Vector3& gravity, double length, unsigned long count,
                    ZyArray<Vector3>& points, double* a, Vector3* lowest, unsigned long maxIterations,
                    double tolerance) {
  Vector3 g;
  if (count <= 1 || !unitGravity(gravity, g)) return false;
  if (!createRope(p0, p1, g, length, length, count - 1, count, points, a, lowest, maxIterations, tolerance))
    return false;
  points.push_back(p1);
  return true;
}

bool CreateHalfCatenary(const Vector3& p0, const Vector3& p1, const Vector3& gravity, double length,
                        unsigned long count, ZyArray<Vector3>& points, double* a, Vector3* lowest,
                        unsigned long maxIterations, double tolerance) {
  Vector3 g;
  if (count <= 1 || !unitGravity(gravity, g)) return false;
  // p0 mirrored about the vertical line through p1: the full rope of twice the length is
  // symmetric about that line.
  const Vector3 d = p1 - p0;
  const Vector3 mirrored = p0 + (d - g * d.dot(g)) * 2.0;
  return createRope(p0, mirrored, g, 2.0 * length, length, count, count, points, a, lowest, maxIterations,
                    tolerance);
}

}  // namespace Zy
