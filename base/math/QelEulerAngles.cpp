/*
 * Converts between three angles and the nine rotation entries. One writer and one reader take the
 * row stride, so packed 3x3 matrices and transforms share the same formulas. Reading back gives
 * the same rotation but not always the same numbers, because e2 comes from asin and stays within
 * ±90 degrees: (0, 120°, 0) returns e2 = 60° with e1 and e3 at 180° in magnitude.
 */
#include "QelEulerAngles.h"

#include <algorithm>
#include <cmath>

namespace {

// Rx(e1)·Ry(e2)·Rz(e3) into rows of the given stride (3 for a 3x3, 4 for a transform).
void writeEulerRotation(double* M, int stride, double e1, double e2, double e3) {
  const double c1 = std::cos(e1), s1 = std::sin(e1);
  const double c2 = std::cos(e2), s2 = std::sin(e2);
  const double c3 = std::cos(e3), s3 = std::sin(e3);
  double* r0 = M;
  double* r1 = M + stride;
  double* r2 = M + 2 * stride;
  r0[0] = c2 * c3;
  r0[1] = -c2 * s3;
  r0[2] = -s2;
  r1[0] = c1 * s3 - s1 * s2 * c3;
  r1[1] = c1 * c3 + s1 * s2 * s3;
  r1[2] = -s1 * c2;
  r2[0] = s1 * s3 + c1 * s2 * c3;
  r2[1] = s1 * c3 - c1 * s2 * s3;
  r2[2] = c1 * c2;
}

void readEulerAngles(const double* M, int stride, double* out) {
  const double* r0 = M;
  const double* r1 = M + stride;
  const double* r2 = M + 2 * stride;
  // Rounding can push |M02| just past 1 for an exact ±90 degrees; asin would give NaN there.
  const double e2 = -std::asin(std::clamp(r0[2], -1.0, 1.0));
  const double c2 = std::cos(e2);
  double e1, e3;
  if (std::fabs(c2) > 0.005) {
    e1 = std::atan2(-r1[2] / c2, r2[2] / c2);
    e3 = std::atan2(-r0[1] / c2, r0[0] / c2);
  } else {
    // With c2 near 0, row 1 holds just the sine and cosine of e3 − e1 (e2 near +90°) or e3 + e1
    // (near −90°), so the two angles cannot be told apart. Angles (20°, 90°, 50°) read back as (0,
    // 90°, 30°).
    e1 = 0.0;
    e3 = std::atan2(r1[0], r1[1]);
  }
  out[0] = e1;
  out[1] = e2;
  out[2] = e3;
}

}  // namespace

extern "C" {

void QelMatrix3FromEulerAngles(double* M, double e1, double e2, double e3) { writeEulerRotation(M, 3, e1, e2, e3); }

void QelMatrix4TMSetRotationFromEulerAngles(double* T, double e1, double e2, double e3) {
  writeEulerRotation(T, 4, e1, e2, e3);
}

void QelMatrix3GetEulerAngles(const double* M, double* out) { readEulerAngles(M, 3, out); }

void QelMatrix4TMGetEulerAngles(const double* T, double* out) { readEulerAngles(T, 4, out); }
}
