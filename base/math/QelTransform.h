#pragma once
// Rigid transforms (TM) of the low layer: sixteen doubles, four rows of four, row-major.
// Rows 0 to 2 (columns 0 to 2) are the local axes in the parent frame (the rotation R), row 3
// (elements 12, 13, 14) the origin of the local frame (the translation t); column 3 is
// (0, 0, 0, 1). Points are row vectors, p' = p·R + t, so transforms compose left to right:
// a point of frame A through A-in-B and then B-in-world is p·(A·B).
// Plain functions over caller-owned arrays; no allocation, no state, no logging.

extern "C" {

inline void QelMatrix4SetIdentity(double* T) {
  for (int k = 0; k < 16; ++k) T[k] = (k % 5 == 0) ? 1.0 : 0.0;
}

// 1 when every one of the sixteen entries equals the identity's by the equality test.
int QelMatrix4IsIdentity(const double* M, double tol);
// 1 when element 15 equals 1, elements 3, 7 and 11 are within tol of 0 and the rotation part
// is a proper rotation within tol (QelMatrix3IsValidOrientationMatrix).
int QelMatrix4IsTM(const double* T, double tol);

// In place: R becomes Rᵀ and t becomes −t·Rᵀ. Column 3 is not touched; R is trusted to be
// orthonormal.
void QelMatrix4TMInvert(double* T);

// The compound functions need out distinct from a and b.
// out = a·b: out.R = a.R·b.R, out.t = a.t·b.R + b.t, column 3 = (0, 0, 0, 1).
void QelMatrix4TMCompound(double* out, const double* a, const double* b);
// out.R = a.R·b.R, column 3 = (0, 0, 0, 1); out.t is not written.
void QelMatrix4TMCompoundRotation(double* out, const double* a, const double* b);
// out = a·b⁻¹ (a relative to b): out.R = a.R·b.Rᵀ, out.t = (a.t − b.t)·b.Rᵀ. Column 3 not written.
void QelMatrix4TMCompoundInverseSecond(double* out, const double* a, const double* b);
// out.R = a.R·b.Rᵀ, column 3 = (0, 0, 0, 1); out.t is not written.
void QelMatrix4TMCompoundRotationInverseSecond(double* out, const double* a, const double* b);
// The point p in the frame T (rows 0-2 its axes, row 3 its origin): out_k = (p − t)·R_k. out may be p.
void QelMatrix4TMInverseTransformPoint(double* out, const double* T, const double* p);
}
