#pragma once
// Small scalar and 3-vector rules shared by the low layer: finiteness, stiffness as compliance,
// normalising with a fallback. Plain inline functions; no state, no logging.
//
// Stiffness k is stored as compliance c = 1/k with the largest double standing for infinity:
// k = DBL_MAX is rigid (c = 0) and c = 0 reads back as k = DBL_MAX. Callers differ in what
// they accept before converting, and each keeps its own rule: the world's row softness and
// kinetic gains refuse k <= 0 (a softness of 0 or below means nothing there), a limit's stop
// takes |k| and a lock spring takes 0 as the softest (compliance DBL_MAX).
#include <cfloat>
#include <cmath>

inline bool QelIsFinite3(const double* v) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}
inline bool QelAllFinite(const double* v, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}
// std::fmin and std::fmax as the compiler inlines them (without -ffast-math they are calls into
// libm): a NaN operand gives the other one, two NaNs a NaN. Which zero of +0 and -0 comes back
// may differ from the library's; use them where the sign of a zero does not matter.
inline double QelMinNumber(double a, double b) { return (a < b || std::isnan(b)) ? a : b; }
inline double QelMaxNumber(double a, double b) { return (a > b || std::isnan(b)) ? a : b; }

// The largest |v[i]|; NaN entries are passed over (fmax), so check finiteness first.
inline double QelLargestMagnitude(const double* v, int n) {
  double m = 0.0;
  for (int i = 0; i < n; ++i) m = std::fmax(m, std::fabs(v[i]));
  return m;
}

// c = 1/k, 0 for k = DBL_MAX. k must be finite and not 0; a subnormal k would give an
// infinite c, which QelComplianceIsFinite tells.
inline double QelComplianceFromStiffness(double k) { return k == DBL_MAX ? 0.0 : 1.0 / k; }
// k = 1/c, DBL_MAX for c = 0.
inline double QelStiffnessFromCompliance(double c) { return c == 0.0 ? DBL_MAX : 1.0 / c; }
// True when 1/k is a finite number (k = DBL_MAX counts: it is stored as 0).
inline bool QelComplianceIsFinite(double k) { return std::isfinite(QelComplianceFromStiffness(k)); }

// Normalises v in place. The vector is scaled by its largest component first, so components up
// to DBL_MAX neither overflow nor underflow. A zero or non-finite v becomes fallback (a unit
// vector) and the answer is false.
inline bool QelVector3NormalizeOr(double* v, const double* fallback) {
  const double m = std::fmax(std::fabs(v[0]), std::fmax(std::fabs(v[1]), std::fabs(v[2])));
  if (!(m > 0.0) || !QelIsFinite3(v)) {
    v[0] = fallback[0], v[1] = fallback[1], v[2] = fallback[2];
    return false;
  }
  const double x = v[0] / m, y = v[1] / m, z = v[2] / m;
  const double n = std::sqrt(x * x + y * y + z * z);
  v[0] = x / n, v[1] = y / n, v[2] = z / n;
  return true;
}

// The x axis, the fallback of most axes.
inline const double* QelVector3UnitX() {
  static const double kUnitX[3] = {1.0, 0.0, 0.0};
  return kUnitX;
}
