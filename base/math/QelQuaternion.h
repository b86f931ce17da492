#pragma once
// Quaternions of the low layer: four doubles (w, x, y, z), scalar first. q and −q stand for
// the same rotation. The rotation part of any nonzero q, n = |q|², in the row convention of
// the transforms (rows = rotated axes):
//   row 0 = ((w² + x² − y² − z²)/n, 2(xy + wz)/n, 2(xz − wy)/n)
//   row 1 = (2(xy − wz)/n, (w² − x² + y² − z²)/n, 2(yz + wx)/n)
//   row 2 = (2(xz + wy)/n, 2(yz − wx)/n, (w² − x² − y² + z²)/n)
// Angular velocities are in the parent (world) frame; applying a world rotation p after q is
// the Hamilton product p ⊗ q. Plain functions; no allocation, no state, no logging.

#include <cmath>

extern "C" {

// Scales q to unit length; a zero quaternion stays as it is.
inline void QelQuaternionNormalize(double* q) {
  const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  if (n > 0.0)
    for (int i = 0; i < 4; ++i) q[i] /= n;
}

// out = conj(q) = (w, −x, −y, −z), the inverse rotation of a unit q. out may alias q.
inline void QelQuaternionConjugate(double* out, const double* q) {
  out[0] = q[0];
  for (int i = 1; i < 4; ++i) out[i] = -q[i];
}

// out = p ⊗ q, the Hamilton product (p_w q_w − p·q, p_w q + q_w p + p × q): the rotation q,
// then p. out may not alias p or q.
void QelQuaternionProduct(double* out, const double* p, const double* q);

// E (3x4, row-major) = rows (−x, w, −z, y), (−y, z, w, −x), (−z, −y, x, w); for a unit q,
// 2·E(q)·q̇ is the world angular velocity.
void QelQuaternionGetEMatrix(double* E, const double* q);
// r = 2·E(q0)·(q1 − q0): the rotation vector of the interval (no time step; divide by h).
void QelQuaternionGetForwardVelocity(double* r, const double* q0, const double* q1);
// r = 2·E(q1)·(q1 − q0): the same with the later quaternion's E matrix.
void QelQuaternionGetBackwardsVelocity(double* r, const double* q0, const double* q1);

// Quaternion of the rotation in the first three rows of a 4x4 transform (row stride four).
// A rotation scaled by k gives the quaternion of the unscaled rotation. Not renormalised.
void QelQuaternionFromTM(double* q, const double* T);

// q ← (cos(φ/2), sin(φ/2)·u) ⊗ q with φ = |w|·h and u = w/(|w| + 1e-14): the rotation of the
// world angular velocity w held for h. q is not renormalised.
void QelQuaternionFiniteRotation(double* q, const double* w, double h);

// Spherical interpolation along the shorter arc; linear blend when q0·q1 > 0.95. Not normalised.
void QelQuaternionSlerp(double* out, const double* q0, const double* q1, double t);

// Shortest rotation turning direction a onto direction b (both expected of unit length);
// opposite directions give a half turn about a direction perpendicular to a.
void QelQuaternionForRotation(double* q, const double* a, const double* b);

// Writes the rotation part of q (divided by |q|²) into rows of the given stride (3 for a 3x3,
// 4 for the rotation part of a transform).
void QelQuaternionToRotation(double* R, int stride, const double* q);
}
