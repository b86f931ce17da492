#pragma once
// 3-vector helpers of the low layer: a vector is three consecutive doubles (x, y, z).
// Plain functions over caller-owned arrays; no allocation, no state, no logging.

extern "C" {

// Area of the triangle spanned by the edge vectors e1 and e2:
// 0.5·sqrt(|e1|²|e2|² − (e1·e2)²). A rounding residue below 0 counts as 0, so a degenerate
// triangle gives 0 and never NaN.
double QelVector3AreaOfTriangle(const double* e1, const double* e2);

// Exchanges the contents of two 3-vectors.
void QelVector3Swap(double* a, double* b);

inline double QelVector3Dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// out = a × b; out may be a or b.
inline void QelVector3Cross(const double* a, const double* b, double* out) {
  const double x = a[1] * b[2] - a[2] * b[1];
  const double y = a[2] * b[0] - a[0] * b[2];
  const double z = a[0] * b[1] - a[1] * b[0];
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

// True when every component of a and b differs by strictly less than eps (never for NaN).
bool QelVector3Equals(const double* a, const double* b, double eps);

inline void QelVector3Copy(const double* src, double* dst) {
  dst[0] = src[0];
  dst[1] = src[1];
  dst[2] = src[2];
}
}
