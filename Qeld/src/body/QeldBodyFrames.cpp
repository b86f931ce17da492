// Body frame and centre-of-mass frame of a body, conversions between frames, inertia tensors
// of simple solids and the epsilon and gamma of a softened row.
#include "QeldBodyFrames.h"

#include <cmath>
#include <cstring>

#include "QelCheck.h"
#include "QelMatrixProduct.h"
#include "QelQuaternion.h"
#include "QelScalar.h"
#include "QelTransform.h"
#include "QeldBody.h"

void UpdateCOMTransform(QeldBody* body) {
  QEL_REFUSE_NULL(body, , "body");
  double* com = body->solverBody.comTransform;
  if (!body->hasCOMOffset) {
    std::memcpy(com, body->transform, sizeof(body->transform));
  } else {
    // centre of mass in the world = (centre of mass in the body frame)·(body frame in world)
    double rel[16];
    std::memcpy(rel, body->comToBodyTransform, sizeof(rel));
    QelMatrix4TMInvert(rel);
    QelMatrix4TMCompound(com, rel, body->transform);
  }
  double* q = body->solverBody.quaternion;
  QelQuaternionFromTM(q, com);
  QelQuaternionNormalize(q);
  // Queries between steps (the kinetic energy) read the world inertia of the pose just set.
  _QeldsBody* solver = &body->solverBody;
  QeldsBodyUpdateInertiaTensor(&solver, 1, true);
}

void UpdateBodyTransform(QeldBody* body) {
  QEL_REFUSE_NULL(body, , "body");
  const double* com = body->solverBody.comTransform;
  if (!body->hasCOMOffset)
    std::memcpy(body->transform, com, sizeof(body->transform));
  else
    QelMatrix4TMCompound(body->transform, body->comToBodyTransform, com);
}

namespace {

// out = (row of four)·T over all four columns of T.
void rowTimes4x4(const double* w, const double* T, double* out) {
  for (int j = 0; j < 4; ++j)
    out[j] = w[0] * T[j] + w[1] * T[4 + j] + w[2] * T[8 + j] + w[3] * T[12 + j];
}

// A four-component row (direction when w3 = 0, point when w3 = 1) from from's body frame into
// to's body frame.
void convertBodyFrames(const QeldBody* from, const double* v, double w3, const QeldBody* to,
                       double* out) {
  double w[4] = {v[0], v[1], v[2], w3};
  if (from) {
    double t[4];
    rowTimes4x4(w, from->transform, t);
    std::memcpy(w, t, sizeof(w));
  }
  if (to) {
    double inv[16];
    std::memcpy(inv, to->transform, sizeof(inv));
    QelMatrix4TMInvert(inv);
    double t[4];
    rowTimes4x4(w, inv, t);
    std::memcpy(w, t, sizeof(w));
  }
  out[0] = w[0];
  out[1] = w[1];
  out[2] = w[2];
}

}  // namespace

void QeldConvertVector(const QeldBody* from, const double v[3], const QeldBody* to, double out[3]) {
  QEL_REFUSE_NULL(v, , "Input");
  QEL_REFUSE_NULL(out, , "Output");
  convertBodyFrames(from, v, 0.0, to, out);
}

void QeldConvertPositionVector(const QeldBody* from, const double p[3], const QeldBody* to,
                               double out[3]) {
  QEL_REFUSE_NULL(p, , "Input");
  QEL_REFUSE_NULL(out, , "Output");
  convertBodyFrames(from, p, 1.0, to, out);
}

void QeldConvertCOMVector(const QeldBody* from, const double v[3], const QeldBody* to,
                          double out[3]) {
  QEL_REFUSE_NULL(v, , "Input");
  QEL_REFUSE_NULL(out, , "Output");
  // u = v·R of from (its rotation R), then out = u·Rᵀ of to.
  double u[3] = {v[0], v[1], v[2]};
  if (from) QelMatrix3TransposeMulVector(from->solverBody.comTransform, 4, v, u);
  if (to)
    QelMatrix3MulVector(to->solverBody.comTransform, 4, u, out);
  else
    std::memcpy(out, u, sizeof(u));
}

void QeldConvertCOMPositionVector(const QeldBody* from, const double p[3], const QeldBody* to,
                                  double out[3]) {
  QEL_REFUSE_NULL(p, , "Input");
  QEL_REFUSE_NULL(out, , "Output");
  // u = p·R + t of from, then out = (u − t)·Rᵀ of to.
  double u[3] = {p[0], p[1], p[2]};
  if (from) {
    const double* T = from->solverBody.comTransform;
    QelMatrix3TransposeMulVector(T, 4, p, u);
    for (int j = 0; j < 3; ++j) u[j] += T[12 + j];
  }
  if (to) {
    const double* T = to->solverBody.comTransform;
    const double d[3] = {u[0] - T[12], u[1] - T[13], u[2] - T[14]};
    QelMatrix3MulVector(T, 4, d, out);
  } else {
    std::memcpy(out, u, sizeof(u));
  }
}

void QeldMakeInertiaTensorSphere(double mass, double radius, double I[3][3]) {
  QEL_REFUSE_NULL(I, , "Output");
  const double d = 0.4 * mass * radius * radius;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) I[r][c] = (r == c) ? d : 0.0;
}

void QeldMakeInertiaTensorBox(double mass, double x, double y, double z, double I[3][3]) {
  QEL_REFUSE_NULL(I, , "Output");
  const double k = mass / 12.0;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) I[r][c] = 0.0;
  I[0][0] = k * (y * y + z * z);
  I[1][1] = k * (z * z + x * x);
  I[2][2] = k * (y * y + x * x);
}

void QeldConvertSoftnessDampingToEpsilonGamma(double softness, double damping, double* epsilon,
                                              double* gamma, double h) {
  // Both or neither are written.
  QEL_REFUSE_IF(!epsilon || !gamma, , "Output is null.\n");
  const double g = 1.0 / (1.0 + softness * damping / h);
  *gamma = g;
  *epsilon = softness * g / (h * h);
}

void QeldConvertStiffnessDampingToEpsilonGamma(double stiffness, double damping, double* epsilon,
                                               double* gamma, double h) {
  QEL_REFUSE_IF(!epsilon || !gamma, , "Output is null.\n");
  const double softness = QelComplianceFromStiffness(stiffness);
  QeldConvertSoftnessDampingToEpsilonGamma(softness, damping, epsilon, gamma, h);
}
