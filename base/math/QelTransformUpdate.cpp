/*
 * Steps a transform by one time interval. The velocity-only functions form a chain: the
 * acceleration variant averages the velocity and calls the centre-of-mass variant, which calls the
 * basic update and then corrects the origin. That basic update turns the frame through a
 * quaternion, while the last function builds its rotation matrix directly and uses neither the
 * chain nor a quaternion.
 */
#include "QelTransformUpdate.h"

#include "QelQuaternion.h"

#include <cmath>

namespace {

// p·R with R the rotation rows of a transform.
inline void rowTimesRotation(double* out, const double* p, const double* T) {
  for (int k = 0; k < 3; ++k) out[k] = p[0] * T[k] + p[1] * T[4 + k] + p[2] * T[8 + k];
}

}  // namespace

extern "C" {

void QelMatrix4TMUpdateFromVelocities(double* out, const double* v, const double* w, const double* in,
                                      const double* q, double h) {
  double qc[4];
  if (q) {
    qc[0] = q[0], qc[1] = q[1], qc[2] = q[2], qc[3] = q[3];
  } else {
    QelQuaternionFromTM(qc, in);
  }
  QelQuaternionFiniteRotation(qc, w, h);
  // Dividing by |qc|² here keeps the rows at unit length although qc is not renormalised. Elements
  // 12 to 14 are untouched, so in's origin is still intact below when out is in.
  QelQuaternionToRotation(out, 4, qc);
  out[12] = in[12] + h * v[0];
  out[13] = in[13] + h * v[1];
  out[14] = in[14] + h * v[2];
}

void QelMatrix4TMUpdateFromVelocitiesAroundCOM(double* out, const double* v, const double* w, const double* in,
                                               const double* q, const double* com, double h) {
  // com·in.R is taken first, so out may also be in.
  double before[3];
  rowTimesRotation(before, com, in);
  QelMatrix4TMUpdateFromVelocities(out, v, w, in, q, h);
  double after[3];
  rowTimesRotation(after, com, out);
  // com = (−1, 0, 0) and a quarter turn about z from identity: before = (−1, 0, 0), after = (0,
  // −1, 0), so the origin moves by (1, −1, 0) and the centre of mass stays at (1, 0, 0).
  for (int k = 0; k < 3; ++k) out[12 + k] += after[k] - before[k];
}

void QelMatrix4TMUpdateFromVelocitiesAndLinearAccelAroundCOM(double* out, const double* v, const double* a,
                                                             const double* w, const double* in, const double* q,
                                                             const double* com, double h) {
  const double vm[3] = {v[0] + 0.5 * h * a[0], v[1] + 0.5 * h * a[1], v[2] + 0.5 * h * a[2]};
  QelMatrix4TMUpdateFromVelocitiesAroundCOM(out, vm, w, in, q, com, h);
}

void QelMatrix4TMUpdateFromVelocitiesAndAcceler(double* out, const double* v, const double* a, const double* w,
                                                const double* alpha, const double* in, double eps, double h) {
  // An upper bound on |w + h·alpha|, reached when the two point the same way.
  const double wm = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]) +
                    h * std::sqrt(alpha[0] * alpha[0] + alpha[1] * alpha[1] + alpha[2] * alpha[2]);
  const double hh = 0.5 * h * h;
  double t[3];
  for (int k = 0; k < 3; ++k) t[k] = in[12 + k] + h * v[k] + hh * a[k];
  // With a positive eps this also keeps 1/wm below finite.
  if (h < eps || wm < eps) {
    if (out != in)
      for (int i = 0; i < 16; ++i) out[i] = in[i];
    out[12] = t[0], out[13] = t[1], out[14] = t[2];
    return;
  }
  const double ux = w[0] + h * alpha[0], uy = w[1] + h * alpha[1], uz = w[2] + h * alpha[2];
  const double k = 1.0 / wm;
  const double phi = wm * h;
  const double c = std::cos(phi), s = std::sin(phi);
  // u is not normalised, so the factors k and k² are folded into ks and g.
  const double g = (1.0 - c) * k * k;
  const double ks = k * s;
  // w = (0, 0, π/2), alpha = 0, h = 1 gives ks·uz = 1 and g·uz² = 1, so the first row is (0, 1,
  // 0).
  const double P[9] = {1.0 - (uy * uy + uz * uz) * g, uz * ks + ux * uy * g,         ux * uz * g - uy * ks,
                       ux * uy * g - uz * ks,         1.0 - (ux * ux + uz * uz) * g, ux * ks + uy * uz * g,
                       ux * uz * g + uy * ks,         uy * uz * g - ux * ks,         1.0 - (ux * ux + uy * uy) * g};
  // P·in.R: the increment on the left turns the frame about u in its own axes.
  double R[9];
  // Built in a local array because out may be in.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) R[3 * i + j] = P[3 * i] * in[j] + P[3 * i + 1] * in[4 + j] + P[3 * i + 2] * in[8 + j];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[4 * i + j] = R[3 * i + j];
  out[12] = t[0], out[13] = t[1], out[14] = t[2];
  out[3] = 0.0, out[7] = 0.0, out[11] = 0.0, out[15] = 1.0;
}
}
