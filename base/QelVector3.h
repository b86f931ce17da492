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
}
