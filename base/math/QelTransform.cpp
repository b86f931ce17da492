/*
 * Tests, inverts and composes rigid transforms stored as rows of four. The compound functions
 * share two rotation kernels, one for a.R·b.R and one for a.R·b.Rᵀ, and differ in whether they
 * also write the translation and column 3. An entry that a function leaves out keeps whatever the
 * caller had there, so a fresh output array must be completed by the caller.
 */
#include "QelTransform.h"

#include "QelMatrix3.h"

#include <ZyFoundation/ZyLog.h>
#include <ZyFoundation/ZyNumeric.h>

#include <cmath>

namespace {

// out.R = a.R·b.R (rows of four).
inline void rotationProduct(double* out, const double* a, const double* b) {
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k)
      out[4 * i + k] = a[4 * i] * b[k] + a[4 * i + 1] * b[4 + k] + a[4 * i + 2] * b[8 + k];
}

// out.R = a.R·b.Rᵀ: entry (i, k) is a's row i dotted with b's row k.
inline void rotationProductTransposed(double* out, const double* a, const double* b) {
  // The kernels write out while still reading a and b, hence the asserts in their callers.
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k)
      out[4 * i + k] = a[4 * i] * b[4 * k] + a[4 * i + 1] * b[4 * k + 1] + a[4 * i + 2] * b[4 * k + 2];
}

inline void setColumn3(double* out) {
  out[3] = 0.0;
  out[7] = 0.0;
  out[11] = 0.0;
  out[15] = 1.0;
}

}  // namespace

extern "C" {

int QelMatrix4IsIdentity(const double* M, double tol) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (!Zy::ZY_ARE_EQUAL(r == c ? 1.0 : 0.0, M[4 * r + c], tol)) return 0;
  return 1;
}

int QelMatrix4IsTM(const double* T, double tol) {
  if (!Zy::ZY_ARE_EQUAL(1.0, T[15], tol)) return 0;
  // The negated comparisons reject NaN as well as values beyond tol.
  if (!(std::fabs(T[3]) <= tol) || !(std::fabs(T[7]) <= tol) || !(std::fabs(T[11]) <= tol)) return 0;
  // The orientation test takes nine packed entries, so column 3 is dropped here.
  const double R[9] = {T[0], T[1], T[2], T[4], T[5], T[6], T[8], T[9], T[10]};
  return QelMatrix3IsValidOrientationMatrix(R, tol);
}

void QelMatrix4TMInvert(double* T) {
  // Saved first, since T[12] is overwritten while the next two lines still need the old
  // translation.
  const double t0 = T[12], t1 = T[13], t2 = T[14];
  // t'_i = −(old row i)·t, read before the transpose overwrites the rows.
  T[12] = -(T[0] * t0 + T[1] * t1 + T[2] * t2);
  T[13] = -(T[4] * t0 + T[5] * t1 + T[6] * t2);
  T[14] = -(T[8] * t0 + T[9] * t1 + T[10] * t2);
  double s;
  s = T[1], T[1] = T[4], T[4] = s;
  s = T[2], T[2] = T[8], T[8] = s;
  s = T[6], T[6] = T[9], T[9] = s;
}

void QelMatrix4TMCompound(double* out, const double* a, const double* b) {
  ZY_DEBUG_ASSERT(out != a && out != b, "QelMatrix4TMCompound: out must differ from the inputs.\n");
  rotationProduct(out, a, b);
  // a's origin is a point in b's frame: it is turned by b's rows, then shifted by b's origin.
  for (int k = 0; k < 3; ++k) out[12 + k] = a[12] * b[k] + a[13] * b[4 + k] + a[14] * b[8 + k] + b[12 + k];
  setColumn3(out);
}

void QelMatrix4TMCompoundRotation(double* out, const double* a, const double* b) {
  ZY_DEBUG_ASSERT(out != a && out != b, "QelMatrix4TMCompoundRotation: out must differ from the inputs.\n");
  rotationProduct(out, a, b);
  setColumn3(out);
}

void QelMatrix4TMCompoundInverseSecond(double* out, const double* a, const double* b) {
  ZY_DEBUG_ASSERT(out != a && out != b, "QelMatrix4TMCompoundInverseSecond: out must differ from the inputs.\n");
  rotationProductTransposed(out, a, b);
  // With a.t = (5, 0, 0), b.t = (2, 0, 0) and b turned 90° about z (rows (0, 1, 0), (−1, 0, 0),
  // (0, 0, 1)), d = (3, 0, 0) and out.t = (0, −3, 0).
  const double d0 = a[12] - b[12], d1 = a[13] - b[13], d2 = a[14] - b[14];
  for (int k = 0; k < 3; ++k) out[12 + k] = d0 * b[4 * k] + d1 * b[4 * k + 1] + d2 * b[4 * k + 2];
}

void QelMatrix4TMCompoundRotationInverseSecond(double* out, const double* a, const double* b) {
  ZY_DEBUG_ASSERT(out != a && out != b,
                  "QelMatrix4TMCompoundRotationInverseSecond: out must differ from the inputs.\n");
  rotationProductTransposed(out, a, b);
  setColumn3(out);
}

void QelMatrix4TMInverseTransformPoint(double* out, const double* T, const double* p) {
  // All of p is read before out is written, which lets the two be the same array.
  const double d0 = p[0] - T[12], d1 = p[1] - T[13], d2 = p[2] - T[14];
  for (int k = 0; k < 3; ++k) out[k] = d0 * T[4 * k] + d1 * T[4 * k + 1] + d2 * T[4 * k + 2];
}
}
