#include <Zy/BSpline>

#include "QelCheck.h"

namespace Zy {

namespace {

using Vector3 = ZyMath::Vector3T<double>;

struct SegmentPlan {
  unsigned int segments;  // m
  unsigned int samples;   // q, samples per segment before the extras
  bool skip;              // first control point written first; t = 0 left out of every segment
  unsigned int remainder; // extra samples, one each for segments taken from both ends in turn
};

// The first rule whose total matches count; the last rule takes any count and spreads the
// remainder as extra samples.
SegmentPlan planSegments(unsigned int n, unsigned int count) {
  const unsigned int S = n + 1;
  const unsigned int p = count / S;
  const struct {
    unsigned int total, segments, samples;
    bool skip;
  } rules[] = {
      {S * p + 1, S, p, false},
      {n * p + 1, n, p, false},
      {(n - 1) * p + 1, n - 1, p, false},
      {S * (p + 1) + 1, S, p + 1, false},
      {n * (p + 1) + 1, n, p + 1, false},
      {(n - 1) * (p + 1) + 1, n - 1, p + 1, false},
      {S * p + 2, S, p + 1, true},
      {n * p + 2, n, p + 1, true},
      {(n - 1) * p + 2, n - 1, p + 1, true},
  };
  for (const auto& rule : rules)
    if (rule.total == count) return {rule.segments, rule.samples, rule.skip, 0u};
  const unsigned int q = (count - 1) / n;
  return {n, q, false, (count - 1) - q * n};
}

// Extra samples of segment s (1-based) when r extras are placed alternately from the front
// and the back: first, last, second, second to last, ...
unsigned int extraSamples(unsigned int s, unsigned int m, unsigned int r) {
  const unsigned int fromFront = s - 1, fromBack = m - s;
  const unsigned int order = fromFront <= fromBack ? 2 * fromFront : 2 * fromBack + 1;
  return order < r ? 1u : 0u;
}

// Control indices of segment s: clamped to the polygon, with the own tables of three controls
// spread over two or three segments.
void segmentIndices(unsigned int s, unsigned int m, unsigned int n, unsigned int out[4]) {
  static const unsigned int kThreeOverThree[3][4] = {{0, 0, 0, 1}, {0, 1, 1, 2}, {1, 2, 2, 2}};
  static const unsigned int kThreeOverTwo[2][4] = {{0, 0, 1, 1}, {0, 1, 2, 2}};
  if (n == 3 && (m == 3 || m == 2)) {
    const unsigned int* row = m == 3 ? kThreeOverThree[s - 1] : kThreeOverTwo[s - 1];
    for (int j = 0; j < 4; ++j) out[j] = row[j];
    return;
  }
  if (n == 0) ZyAssertImplementation("zy/src/BSpline", 51, "n != 0", "%s", "");
  for (int j = 0; j < 4; ++j) {
    const long i = static_cast<long>(s) - 3 + j;
    out[j] = i < 0 ? 0u : (i > static_cast<long>(n) - 1 ? n - 1 : static_cast<unsigned int>(i));
  }
}

// Uniform cubic B-spline: B0 = (1-t)^3/6, B1 = (3t^3 - 6t^2 + 4)/6,
// B2 = (-3t^3 + 3t^2 + 3t + 1)/6, B3 = t^3/6.
Vector3 sample(const Vector3* c, const unsigned int idx[4], double t) {
  // At t = 0 the point is (c0 + 4 c1 + c2)/6: exactly c0 when the three are one control.
  if (t == 0.0 && idx[0] == idx[1] && idx[1] == idx[2]) return c[idx[0]];
  const double t2 = t * t, t3 = t2 * t, u = 1.0 - t;
  const double b0 = u * u * u / 6.0;
  const double b1 = (3.0 * t3 - 6.0 * t2 + 4.0) / 6.0;
  const double b2 = (-3.0 * t3 + 3.0 * t2 + 3.0 * t + 1.0) / 6.0;
  const double b3 = t3 / 6.0;
  return c[idx[0]] * b0 + c[idx[1]] * b1 + c[idx[2]] * b2 + c[idx[3]] * b3;
}

void fillSegments(const ZyArray<Vector3>& controls, unsigned int count, ZyArray<Vector3>& points) {
  const unsigned int n = static_cast<unsigned int>(controls.size());
  const Vector3* c = controls.begin();
  if (n == 2) {
    points.push_back(c[0]);
    const double step = 1.0 / static_cast<double>(count - 1);
    for (unsigned int i = 1; i + 1 < count; ++i) points.push_back(c[0] + (c[1] - c[0]) * (i * step));
    points.push_back(c[1]);
    return;
  }
  const SegmentPlan plan = planSegments(n, count);
  const unsigned int m = plan.segments;
  if (plan.skip) points.push_back(c[0]);
  for (unsigned int s = 1; s <= m; ++s) {
    const unsigned int k = plan.samples + extraSamples(s, m, plan.remainder);
    unsigned int idx[4];
    segmentIndices(s, m, n, idx);
    for (unsigned int j = plan.skip ? 1u : 0u; j < k; ++j)
      points.push_back(sample(c, idx, static_cast<double>(j) / static_cast<double>(k)));
  }
  points.push_back(c[n - 1]);
}

}  // namespace

void CreateBSpline(const ZyArray<Vector3>& controls, unsigned int count, ZyArray<Vector3>& points) {
  const size_t n = controls.size();
  QEL_REFUSE_IN("Zy", n < 2, , "The number of control points [%d] must be greater or equal to 2.\n",
                static_cast<int>(n));
  QEL_REFUSE_IN("Zy", count < n, ,
                "The number of requested points in the spline [%d] must be greater or equal to the number of "
                "control points [%d].\n",
                static_cast<int>(count), static_cast<int>(n));
  for (size_t i = 0; i < n; ++i)
    QEL_REFUSE_IN("Zy", !controls[i].isFinite(), , "control point %zu is not finite.\n", i);
  if (count == n) {
    if (&points != &controls) points = controls;
    return;
  }
  // Built aside and swapped in: controls and points may be one array, and a spline that
  // overflows must leave points as they were. A count that does not fit in memory is logged by
  // the array.
  ZyArray<Vector3> out;
  out.reserve(count);
  if (out.capacity() < count) return;
  fillSegments(controls, count, out);
  for (const Vector3& p : out)
    QEL_REFUSE_IN("Zy", !p.isFinite(), , "the spline of these control points is not finite.\n");
  points.swap(out);
}

}  // namespace Zy
