/*
 * Converts between quaternions, angular velocities and transform rows, and builds, blends and
 * steps quaternions. The functions call few of each other: both interval velocities run through
 * velocityFromDifference, which takes its matrix from QelQuaternionGetEMatrix, and the axis choice
 * in QelQuaternionForRotation relies on normalise3. None of the functions here rescales its
 * quaternion result to unit length; QelQuaternionToRotation divides by the squared length instead,
 * so slight drift from repeated steps doesn't reach the matrix. Results go straight into the
 * caller's arrays, so whether an output may overlap an input depends on the order of reads and
 * writes in each body.
 */
#include "QelQuaternion.h"

#include <ZyFoundation/ZyNumeric.h>

#include <algorithm>
#include <cmath>

#include "QelVector3.h"

namespace {

// r = 2·E(qe)·(q1 − q0).
void velocityFromDifference(double* r, const double* qe, const double* q0, const double* q1) {
  // E(q)·q is 0, so the forward and backward forms agree up to rounding. The length is 2·sin(φ/2),
  // close to φ only for small turns: 90° gives 1.414, not 1.571. Negating just one of q0 and q1
  // flips the result, so pass both with matching signs.
  const double d[4] = {q1[0] - q0[0], q1[1] - q0[1], q1[2] - q0[2], q1[3] - q0[3]};
  double E[12];
  QelQuaternionGetEMatrix(E, qe);
  for (int i = 0; i < 3; ++i)
    r[i] = 2.0 * (E[4 * i] * d[0] + E[4 * i + 1] * d[1] + E[4 * i + 2] * d[2] + E[4 * i + 3] * d[3]);
}

// Normalises v in place; false (v untouched) when its length is 0.
bool normalise3(double* v) {
  const double l2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  // Written as a negated test so that a NaN length is refused too.
  if (!(l2 > 0.0)) return false;
  const double inv = 1.0 / std::sqrt(l2);
  v[0] *= inv;
  v[1] *= inv;
  v[2] *= inv;
  return true;
}

}  // namespace

extern "C" {

void QelQuaternionProduct(double* out, const double* p, const double* q) {
  // out[0] is stored before p[0] and q[0] are read again below, which is why out must not overlap
  // the inputs.
  out[0] = p[0] * q[0] - p[1] * q[1] - p[2] * q[2] - p[3] * q[3];
  double c[3];
  QelVector3Cross(p + 1, q + 1, c);
  for (int k = 0; k < 3; ++k) out[1 + k] = p[0] * q[1 + k] + q[0] * p[1 + k] + c[k];
}

void QelQuaternionGetEMatrix(double* E, const double* q) {
  const double w = q[0], x = q[1], y = q[2], z = q[3];
  E[0] = -x, E[1] = w, E[2] = -z, E[3] = y;
  E[4] = -y, E[5] = z, E[6] = w, E[7] = -x;
  E[8] = -z, E[9] = -y, E[10] = x, E[11] = w;
}

void QelQuaternionGetForwardVelocity(double* r, const double* q0, const double* q1) {
  velocityFromDifference(r, q0, q0, q1);
}

void QelQuaternionGetBackwardsVelocity(double* r, const double* q0, const double* q1) {
  velocityFromDifference(r, q1, q0, q1);
}

void QelQuaternionFromTM(double* q, const double* T) {
  double R[3][3];
  double sum = 0.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      R[i][j] = T[4 * i + j];
      sum += R[i][j] * R[i][j];
    }
  // s undoes a uniform scale of the rotation (s = 1 for a pure rotation).
  const double s = std::sqrt(3.0 / sum);
  const double tr = R[0][0] + R[1][1] + R[2][2];
  if (tr > 0.0) {
    // For a unit quaternion the scaled trace is 4w² − 1, so r = 2w. Identity scaled by 2: sum =
    // 12, s = 0.5, tr = 6, r = 2 and q = (1, 0, 0, 0).
    const double r = std::sqrt(s * tr + 1.0);
    const double f = (s * 0.5) / r;
    q[0] = 0.5 * r;
    q[1] = (R[1][2] - R[2][1]) * f;
    q[2] = (R[2][0] - R[0][2]) * f;
    q[3] = (R[0][1] - R[1][0]) * f;
    return;
  }
  // Largest diagonal entry first, for the best-conditioned square root.
  int i = R[1][1] > R[0][0] ? 1 : 0;
  if (R[2][2] > R[i][i]) i = 2;
  // i, j, k stay in cyclic order, which keeps the sign of the w term right. Half turn about z,
  // diagonal (−1, −1, 1): i = 2, j = 0, k = 1, r = 2, q = (0, 0, 0, 1).
  const int j = (i + 1) % 3;
  const int k = (j + 1) % 3;
  const double r = std::sqrt((R[i][i] - R[j][j] - R[k][k]) * s + 1.0);
  const double f = r != 0.0 ? (s * 0.5) / r : 0.0;
  double* v = q + 1;
  v[i] = 0.5 * r;
  q[0] = (R[j][k] - R[k][j]) * f;
  v[j] = (R[i][j] + R[j][i]) * f;
  v[k] = (R[i][k] + R[k][i]) * f;
}

void QelQuaternionFiniteRotation(double* q, const double* w, double h) {
  const double m = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
  // The 1e-14 keeps a zero velocity finite: u is then the zero vector.
  const double inv = 1.0 / (m + 1e-14);
  const double u[3] = {w[0] * inv, w[1] * inv, w[2] * inv};
  const double phi = m * h;
  const double c = std::cos(0.5 * phi), s = std::sin(0.5 * phi);
  // The old components are copied because all four are needed for each new one.
  const double qw = q[0], qx = q[1], qy = q[2], qz = q[3];
  q[0] = c * qw - s * (u[0] * qx + u[1] * qy + u[2] * qz);
  q[1] = c * qx + s * qw * u[0] + s * (u[1] * qz - u[2] * qy);
  q[2] = c * qy + s * qw * u[1] + s * (u[2] * qx - u[0] * qz);
  q[3] = c * qz + s * qw * u[2] + s * (u[0] * qy - u[1] * qx);
}

void QelQuaternionSlerp(double* out, const double* q0, const double* q1, double t) {
  double d = q0[0] * q1[0] + q0[1] * q1[1] + q0[2] * q1[2] + q0[3] * q1[3];
  double sign = 1.0;
  if (d < 0.0) {
    d = -d;
    sign = -1.0;
  }
  double a, b;
  // Here d lies in [0, 0.95), so acos is in its domain and st stays above 0.31. A d rounded past 1
  // takes the linear branch.
  if (1.0 - d > 0.05) {
    const double theta = std::acos(d);
    const double st = std::sin(theta);
    a = std::sin((1.0 - t) * theta) / st;
    b = std::sin(t * theta) / st;
  } else {
    a = 1.0 - t;
    b = t;
  }
  b *= sign;
  for (int i = 0; i < 4; ++i) out[i] = a * q0[i] + b * q1[i];
}

void QelQuaternionForRotation(double* q, const double* a, const double* b) {
  const double d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  // 0.5 ± hd are the squared cosine and sine of the half angle; the clamp keeps both roots real
  // when rounding pushes d past ±1.
  const double hd = std::clamp(0.5 * d, -0.5, 0.5);
  double axis[3];
  if (!Zy::ZY_ARE_EQUAL<double>(d, 1.0) && !Zy::ZY_ARE_EQUAL<double>(d, -1.0)) {
    axis[0] = a[1] * b[2] - a[2] * b[1];
    axis[1] = a[2] * b[0] - a[0] * b[2];
    axis[2] = a[0] * b[1] - a[1] * b[0];
    if (!normalise3(axis)) axis[0] = 1.0, axis[1] = 0.0, axis[2] = 0.0;
  } else {
    // Parallel or opposite: any direction perpendicular to a.
    double an[3] = {a[0], a[1], a[2]};
    if (!normalise3(an)) {
      axis[0] = 0.0, axis[1] = 1.0, axis[2] = 0.0;
    } else {
      if (an[2] < 0.5) {
        axis[0] = -an[1], axis[1] = an[0], axis[2] = 0.0;
      } else {
        axis[0] = -an[2], axis[1] = 0.0, axis[2] = an[0];
      }
      // For a = (0, 0, −1) the first choice above is the zero vector, and the x axis is
      // perpendicular to it.
      if (!normalise3(axis)) axis[0] = 1.0, axis[1] = 0.0, axis[2] = 0.0;
    }
  }
  const double sh = std::sqrt(0.5 - hd);
  q[0] = std::sqrt(0.5 + hd);
  q[1] = sh * axis[0];
  q[2] = sh * axis[1];
  q[3] = sh * axis[2];
}

void QelQuaternionToRotation(double* R, int stride, const double* q) {
  const double w = q[0], x = q[1], y = q[2], z = q[3];
  // q must be nonzero, as n is a divisor.
  const double n = w * w + x * x + y * y + z * z;
  const double inv = 1.0 / n;
  const double two = 2.0 * inv;
  double* r0 = R;
  double* r1 = R + stride;
  double* r2 = R + 2 * stride;
  r0[0] = (w * w + x * x - y * y - z * z) * inv;
  r0[1] = (x * y + w * z) * two;
  r0[2] = (x * z - w * y) * two;
  r1[0] = (x * y - w * z) * two;
  r1[1] = (w * w - x * x + y * y - z * z) * inv;
  r1[2] = (y * z + w * x) * two;
  r2[0] = (x * z + w * y) * two;
  r2[1] = (y * z - w * x) * two;
  r2[2] = (w * w - x * x - y * y + z * z) * inv;
}
}
