// Pose, velocities, forces and impulses of a body, and the inertia flags of its solver record.
// Vectors are in world coordinates; velocities are those of the centre of mass.
#include <Zy/ZyHybridArray>
#include <ZyFoundation/ZyLog.h>

#include <cfloat>
#include <cmath>
#include <cstring>

#include "QelCheck.h"
#include "QelMatrixProduct.h"
#include "QelQuaternion.h"
#include "QelScalar.h"
#include "QelTransform.h"
#include "QelVector3.h"
#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldBodyFrames.h"
#include "QeldConstraintKind.h"

namespace {

// Boundary checks of the vector setters and adders: a non-finite value is refused in the
// caller's name with "<function>: <what> must be finite.\n", one with a component beyond the
// bound with "<function>: <what> must not exceed <bound>.\n", and changes nothing.
bool acceptFinite3(const char* function, const char* what, double x, double y, double z) {
  const double v[3] = {x, y, z};
  return QelIsFinite3(v) || QelRefuse(function, "%s must be finite.\n", what);
}

bool acceptBounded3(const char* function, const char* what, const double v[3], double bound) {
  if (!QelIsFinite3(v)) return QelRefuse(function, "%s must be finite.\n", what);
  return QelLargestMagnitude(v, 3) <= bound || QelRefuse(function, "%s must not exceed %g.\n", what, bound);
}

bool storeBounded3(const char* function, const char* what, double* dst, double x, double y, double z,
                   double bound) {
  const double v[3] = {x, y, z};
  if (!acceptBounded3(function, what, v, bound)) return false;
  QelVector3Copy(v, dst);
  return true;
}

bool storeFinite3(const char* function, const char* what, double* dst, double x, double y, double z) {
  if (!acceptFinite3(function, what, x, y, z)) return false;
  dst[0] = x;
  dst[1] = y;
  dst[2] = z;
  return true;
}

// A sum that would pass the bound is refused too: "<function>: <what> sum would exceed <bound>.\n".
bool sumWithin(const char* function, const char* what, const double sum[3], double bound) {
  return QelLargestMagnitude(sum, 3) <= bound || QelRefuse(function, "%s sum would exceed %g.\n", what, bound);
}

bool addBounded3(const char* function, const char* what, double* dst, double x, double y, double z, double bound) {
  const double v[3] = {x, y, z};
  if (!acceptBounded3(function, what, v, bound)) return false;
  const double sum[3] = {dst[0] + x, dst[1] + y, dst[2] + z};
  if (!sumWithin(function, what, sum, bound)) return false;
  QelVector3Copy(sum, dst);
  return true;
}

const double* comPosition(const QeldBody* body) { return body->solverBody.comTransform + 12; }

// linear += v and angular += (p − c) × v with c the centre of mass and p a world point, both
// or neither: an input, a moment or a sum beyond its bound is refused in the caller's name.
bool addAtPosition(const char* function, const char* what, double bound, const char* moment, double momentBound,
                   const QeldBody* body, const double v[3], const double p[3], double* linear, double* angular) {
  if (!QelIsFinite3(v) || !QelIsFinite3(p)) return QelRefuse(function, "%s and position must be finite.\n", what);
  if (!acceptBounded3(function, what, v, bound)) return false;
  const double* c = comPosition(body);
  const double r[3] = {p[0] - c[0], p[1] - c[1], p[2] - c[2]};
  double m[3];
  QelVector3Cross(r, v, m);
  double l[3], a[3];
  for (int i = 0; i < 3; ++i) {
    l[i] = linear[i] + v[i];
    a[i] = angular[i] + m[i];
  }
  if (!QelIsFinite3(l) || !QelIsFinite3(a))
    return QelRefuse(function, "%s or %s sum would not be finite.\n", what, moment);
  if (!sumWithin(function, what, l, bound) || !sumWithin(function, moment, a, momentBound)) return false;
  QelVector3Copy(l, linear);
  QelVector3Copy(a, angular);
  return true;
}

// The rotation rows of a pose (rows stride apart) hold a rotation, maybe scaled uniformly (the
// quaternion of the pose undoes such a scale). A singular or mirrored matrix has no quaternion,
// nor has one whose squared entries leave the range of doubles: refused in the caller's name.
bool acceptRotation(const char* function, const char* what, const double* R, int stride) {
  double m = 0.0;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m = std::fmax(m, std::fabs(R[stride * r + c]));
  if (m == 0.0) return QelRefuse(function, "%s.\n", what);
  double sum = 0.0, n = 0.0, S[9];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      const double v = R[stride * r + c];
      sum += v * v;
      S[3 * r + c] = v / m;
      n += S[3 * r + c] * S[3 * r + c];
    }
  // The determinant of S over that of a rotation of the same size: 1 for a rotation, 0 when singular.
  const double det = S[0] * (S[4] * S[8] - S[5] * S[7]) - S[1] * (S[3] * S[8] - S[5] * S[6]) +
                     S[2] * (S[3] * S[7] - S[4] * S[6]);
  const double relative = det / std::pow(n / 3.0, 1.5);
  if (std::isfinite(sum) && sum >= DBL_MIN && relative > 1e-9) return true;
  return QelRefuse(function, "%s.\n", what);
}

bool acceptTransform(const char* function, const double* T) {
  if (!QelAllFinite(T, 16)) return QelRefuse(function, "transform must be finite.\n");
  return acceptRotation(function, "transform must hold a rotation", T, 4);
}

// World attachment of a constraint, kept while its body moves.
struct SavedAttachment {
  QeldBaseConstraint* constraint;
  double position[3];
  double primary[3];
  double secondary[3];
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Pose

double* QeldBodyGetTransformPtr(QeldBody* body) {
  QEL_REFUSE_NULL(body, nullptr, "body");
  return body->transform;
}

void QeldBodyGetTransform(const QeldBody* body, double out[16]) {
  QEL_REFUSE_NULL(body, , "body");
  QEL_REFUSE_NULL(out, , "Output");
  std::memcpy(out, body->transform, sizeof(body->transform));
}

void QeldBodySetTransform(QeldBody* body, const double T[16]) {
  QEL_REFUSE_NULL(body, , "body");
  QEL_REFUSE_NULL(T, , "Input");
  if (!acceptTransform(__func__, T)) return;
  std::memcpy(body->transform, T, sizeof(body->transform));
  UpdateCOMTransform(body);
}

void QeldBodySetTransformAndUpdateConstraintAttachments(QeldBody* body, const double T[16]) {
  QEL_REFUSE_NULL(body, , "body");
  QEL_REFUSE_NULL(T, , "Input");
  if (!acceptTransform(__func__, T)) return;
  // Inline room for the usual handful of constraints; a body with many goes to the heap.
  Zy::ZyHybridArray<SavedAttachment, 32> saved;
  for (cNode* n = body->constraints; n; n = n->next) {
    QeldBaseConstraint* c = n->constraint;
    if (c->header.kind == kQeldKindContact) continue;
    SavedAttachment s;
    s.constraint = c;
    QeldConstraintGetPosition(c, s.position);
    QeldConstraintBodyGetAxes(c, 1, s.primary, s.secondary);
    saved.push_back(s);
  }

  std::memcpy(body->transform, T, sizeof(body->transform));
  UpdateCOMTransform(body);

  for (const SavedAttachment& s : saved) {
    QeldConstraintSetPosition(s.constraint, s.position[0], s.position[1], s.position[2]);
    QeldConstraintSetAxes(s.constraint, s.primary[0], s.primary[1], s.primary[2], s.secondary[0],
                          s.secondary[1], s.secondary[2]);
  }
}

void QeldBodyGetPosition(const QeldBody* body, double out[3]) {
  QEL_REFUSE_NULL(body, , "body");
  QEL_REFUSE_NULL(out, , "Output");
  QelVector3Copy(body->transform + 12, out);
}

void QeldBodySetPosition(QeldBody* body, double x, double y, double z) {
  QEL_REFUSE_NULL(body, , "body");
  if (storeFinite3(__func__, "position", body->transform + 12, x, y, z)) UpdateCOMTransform(body);
}

void QeldBodyGetOrientation(const QeldBody* body, double out[3][3]) {
  QEL_REFUSE_NULL(body, , "body");
  QEL_REFUSE_NULL(out, , "Output");
  QelMatrix3Copy(body->transform, 4, &out[0][0], 3);
}

void QeldBodySetOrientation(QeldBody* body, const double R[3][3]) {
  QEL_REFUSE_NULL(body, , "body");
  QEL_REFUSE_NULL(R, , "Input");
  QEL_REFUSE_IF(!QelAllFinite(&R[0][0], 9), , "orientation must be finite.\n");
  if (!acceptRotation(__func__, "orientation must be a rotation", &R[0][0], 3)) return;
  QelMatrix3Copy(&R[0][0], 3, body->transform, 4);
  UpdateCOMTransform(body);
}

void QeldBodyGetQuaternion(const QeldBody* body, double out[4]) {
  QEL_REFUSE_NULL(body, , "body");
  QEL_REFUSE_NULL(out, , "Output");
  std::memcpy(out, body->solverBody.quaternion, 4 * sizeof(double));
}

void QeldBodySetQuaternion(QeldBody* body, double w, double x, double y, double z) {
  QEL_REFUSE_NULL(body, , "body");
  double q[4] = {w, x, y, z};
  QEL_REFUSE_IF(!QelAllFinite(q, 4), , "quaternion must be finite.\n");
  double m = 0.0;
  for (double c : q) m = std::fmax(m, std::fabs(c));
  // The rotation formula divides by the squared length: a zero quaternion has no rotation.
  QEL_REFUSE_IF(m == 0.0, , "quaternion must not be zero.\n");
  const double n = w * w + x * x + y * y + z * z;
  // Near-unit and near-zero lengths are used as they are (the rotation formula divides by the
  // squared length); a length whose square leaves the range of doubles is taken after scaling
  // by the largest component: every non-zero finite quaternion is a rotation.
  if (!(n >= DBL_MIN && std::isfinite(n)) || (n > 1e-7 && std::fabs(n - 1.0) > 1e-7)) {
    double scaled = 0.0;
    for (double& c : q) {
      c /= m;
      scaled += c * c;
    }
    const double s = std::sqrt(scaled);
    for (double& c : q) c /= s;
  }
  QelQuaternionToRotation(body->transform, 4, q);
  UpdateCOMTransform(body);
}

void QeldBodyGetCenterOfMassRelativeTransform(const QeldBody* body, double out[16]) {
  QEL_REFUSE_NULL(body, , "body");
  QEL_REFUSE_NULL(out, , "Output");
  std::memcpy(out, body->comToBodyTransform, sizeof(body->comToBodyTransform));
  QelMatrix4TMInvert(out);
}

void QeldBodySetCenterOfMassRelativeTransform(QeldBody* body, const double T[16]) {
  QEL_REFUSE_NULL(body, , "body");
  QEL_REFUSE_NULL(T, , "Input");
  if (!acceptTransform(__func__, T)) return;
  // X = T·C compares the new relative transform with the one in force.
  double X[16];
  QelMatrix4TMCompound(X, T, body->comToBodyTransform);
  if (QelMatrix4IsIdentity(X, 1e-14)) return;

  if (body->constraints) {
    // Attachment points stay where they were on the body: p' = p·X⁻¹.
    QelMatrix4TMInvert(X);
    for (cNode* n = body->constraints; n; n = n->next) {
      QeldBaseConstraint* c = n->constraint;
      if (c->header.partitionCounter != 0) continue;
      c->header.partitionCounter = 1;
      for (int slot = 0; slot < c->header.bodyCount; ++slot) {
        if (c->bodies[slot] != body) continue;
        double p[3];
        QeldConstraintBodyCOMGetPositionRel(c, slot, p);
        double q[3];
        QelMatrix3TransposeMulVector(X, 4, p, q);
        for (int j = 0; j < 3; ++j) q[j] += X[12 + j];
        QeldConstraintBodyCOMSetPositionRel(c, slot, q[0], q[1], q[2]);
      }
    }
    for (cNode* n = body->constraints; n; n = n->next) n->constraint->header.partitionCounter = 0;
  }

  std::memcpy(body->comToBodyTransform, T, sizeof(body->comToBodyTransform));
  QelMatrix4TMInvert(body->comToBodyTransform);
  body->hasCOMOffset = 1;
  UpdateCOMTransform(body);
}

void QeldBodyGetCenterOfMassPosition(const QeldBody* body, double out[3]) {
  QEL_REFUSE_NULL(body, , "body");
  QEL_REFUSE_NULL(out, , "Output");
  QelVector3Copy(comPosition(body), out);
}

double* QeldBodyGetCenterOfMassTransformPtr(QeldBody* body) {
  QEL_REFUSE_NULL(body, nullptr, "body");
  return body->solverBody.comTransform;
}

void QeldBodyMoveTo(QeldBody* body, const double T[16], double h) {
  QEL_REFUSE_NULL(body, , "body");
  QEL_REFUSE_NULL(T, , "Input");
  if (body->state & QELD_BODY_FROZEN) {
    Zy::LogTrace("QeldBodyMoveTo: Can't move a frozen body. Unfreeze the body first.\n");
    return;
  }
  // Checked here, before the old pose is read: a refused move must not set velocities.
  if (!acceptTransform(__func__, T)) return;
  double k = 0.0;
  if (h > 0.0)
    k = 1.0 / h;
  else
    Zy::LogTrace("QeldBodyMoveTo: time step must be larger than 0.\n");

  double c0[3];
  QelVector3Copy(comPosition(body), c0);
  double q0[4];
  std::memcpy(q0, body->solverBody.quaternion, sizeof(q0));

  QeldBodySetTransform(body, T);

  const double* c1 = comPosition(body);
  const double v[3] = {(c1[0] - c0[0]) * k, (c1[1] - c0[1]) * k, (c1[2] - c0[2]) * k};
  // q and −q are one orientation: take q1 on q0's side so that a sign flip of the stored
  // quaternion does not read as a near full turn the other way.
  double q1[4];
  std::memcpy(q1, body->solverBody.quaternion, sizeof(q1));
  if (q0[0] * q1[0] + q0[1] * q1[1] + q0[2] * q1[2] + q0[3] * q1[3] < 0.0)
    for (double& c : q1) c = -c;
  double r[3];
  QelQuaternionGetForwardVelocity(r, q0, q1);
  const double w[3] = {r[0] * k, r[1] * k, r[2] * k};

  // A jump too fast for the velocity bounds leaves the body at rest where it lands, rather than
  // with the velocity it had before the jump.
  bool fast = false;
  for (int i = 0; i < 3; ++i)
    fast = fast || !(std::fabs(v[i]) <= kQeldBodyMaxLinearSpeed) || !(std::fabs(w[i]) <= kQeldBodyMaxAngularSpeed);
  if (fast) {
    std::memset(body->solverBody.linearVelocity, 0, 3 * sizeof(double));
    std::memset(body->solverBody.angularVelocity, 0, 3 * sizeof(double));
  }
  QeldBodySetLinearVelocity(body, v[0], v[1], v[2]);
  QeldBodySetAngularVelocity(body, w[0], w[1], w[2]);
  if (QelVector3Dot(v, v) > 0.0 || QelVector3Dot(w, w) > 0.0) QeldBodyEnableConnectedBodies(body);
}

// ---------------------------------------------------------------------------------------------
// Velocities and accelerations

void QeldBodyGetLinearVelocity(const QeldBody* body, double out[3]) {
  QEL_REFUSE_NULL(body, , "body");
  QEL_REFUSE_NULL(out, , "Output");
  QelVector3Copy(body->solverBody.linearVelocity, out);
}
void QeldBodyGetAngularVelocity(const QeldBody* body, double out[3]) {
  QEL_REFUSE_NULL(body, , "body");
  QEL_REFUSE_NULL(out, , "Output");
  QelVector3Copy(body->solverBody.angularVelocity, out);
}
void QeldBodyGetLinearAcceleration(const QeldBody* body, double out[3]) {
  QEL_REFUSE_NULL(body, , "body");
  QEL_REFUSE_NULL(out, , "Output");
  QelVector3Copy(body->solverBody.linearAcceleration, out);
}
void QeldBodyGetAngularAcceleration(const QeldBody* body, double out[3]) {
  QEL_REFUSE_NULL(body, , "body");
  QEL_REFUSE_NULL(out, , "Output");
  QelVector3Copy(body->solverBody.angularAcceleration, out);
}
double* QeldBodyGetLinearVelocityPtr(QeldBody* body) {
  QEL_REFUSE_NULL(body, nullptr, "body");
  return body->solverBody.linearVelocity;
}
double* QeldBodyGetAngularVelocityPtr(QeldBody* body) {
  QEL_REFUSE_NULL(body, nullptr, "body");
  return body->solverBody.angularVelocity;
}
double* QeldBodyGetLinearAccelerationPtr(QeldBody* body) {
  QEL_REFUSE_NULL(body, nullptr, "body");
  return body->solverBody.linearAcceleration;
}
double* QeldBodyGetAngularAccelerationPtr(QeldBody* body) {
  QEL_REFUSE_NULL(body, nullptr, "body");
  return body->solverBody.angularAcceleration;
}

void QeldBodySetLinearVelocity(QeldBody* body, double x, double y, double z) {
  QEL_REFUSE_NULL(body, , "body");
  storeBounded3(__func__, "velocity", body->solverBody.linearVelocity, x, y, z, kQeldBodyMaxLinearSpeed);
}

void QeldBodySetAngularVelocity(QeldBody* body, double x, double y, double z) {
  QEL_REFUSE_NULL(body, , "body");
  storeBounded3(__func__, "velocity", body->solverBody.angularVelocity, x, y, z, kQeldBodyMaxAngularSpeed);
}

// A null body stands for the world, which does not move: the zero vector, without a message.
// The point and the output are needed all the same.
void QeldBodyGetVelocityAtPoint(const QeldBody* body, const double p[3], double out[3]) {
  QEL_REFUSE_NULL(p, , "Input");
  QEL_REFUSE_NULL(out, , "Output");
  if (!body) {
    out[0] = out[1] = out[2] = 0.0;
    return;
  }
  const double* c = comPosition(body);
  const double r[3] = {p[0] - c[0], p[1] - c[1], p[2] - c[2]};
  double wr[3];
  QelVector3Cross(body->solverBody.angularVelocity, r, wr);
  for (int i = 0; i < 3; ++i) out[i] = body->solverBody.linearVelocity[i] + wr[i];
}

void QeldBodyGetAccelerationAtPoint(const QeldBody* body, const double p[3], double out[3]) {
  QEL_REFUSE_NULL(p, , "Input");
  QEL_REFUSE_NULL(out, , "Output");
  if (!body) {
    out[0] = out[1] = out[2] = 0.0;
    return;
  }
  const _QeldsBody& s = body->solverBody;
  const double* c = comPosition(body);
  const double r[3] = {p[0] - c[0], p[1] - c[1], p[2] - c[2]};
  double ar[3], wr[3], wwr[3];
  QelVector3Cross(s.angularAcceleration, r, ar);
  QelVector3Cross(s.angularVelocity, r, wr);
  QelVector3Cross(s.angularVelocity, wr, wwr);
  for (int i = 0; i < 3; ++i) out[i] = s.linearAcceleration[i] + ar[i] + wwr[i];
}

void QeldBodyResetVelocityAndAcceleration(QeldBody* body) {
  QEL_REFUSE_NULL(body, , "body");
  _QeldsBody& s = body->solverBody;
  for (int i = 0; i < 3; ++i)
    s.linearVelocity[i] = s.angularVelocity[i] = s.linearAcceleration[i] = s.angularAcceleration[i] = 0.0;
}

void QeldBodyResetAcceleration(QeldBody* body) {
  QEL_REFUSE_NULL(body, , "body");
  _QeldsBody& s = body->solverBody;
  for (int i = 0; i < 3; ++i) s.linearAcceleration[i] = s.angularAcceleration[i] = 0.0;
}

double QeldBodyGetKineticEnergy(const QeldBody* body) {
  QEL_REFUSE_NULL(body, 0.0, "body");
  const _QeldsBody& s = body->solverBody;
  const double* w = s.angularVelocity;
  double Iw[3];
  QelMatrix3MulVector(&s.worldInertia[0][0], 4, w, Iw);
  return 0.5 * (s.mass * QelVector3Dot(s.linearVelocity, s.linearVelocity) + QelVector3Dot(w, Iw));
}

void QeldBodySetLinearVelocityDamping(QeldBody* body, double c) {
  QEL_REFUSE_NULL(body, , "body");
  QEL_REFUSE_IF(!std::isfinite(c) || c < 0.0, , "damping must be finite and not negative.\n");
  QEL_REFUSE_IF(c > kQeldBodyMaxVelocityDamping, , "damping must not exceed %g.\n", kQeldBodyMaxVelocityDamping);
  body->solverBody.linearDamping = c;
}

void QeldBodySetAngularVelocityDamping(QeldBody* body, double c) {
  QEL_REFUSE_NULL(body, , "body");
  QEL_REFUSE_IF(!std::isfinite(c) || c < 0.0, , "damping must be finite and not negative.\n");
  QEL_REFUSE_IF(c > kQeldBodyMaxVelocityDamping, , "damping must not exceed %g.\n", kQeldBodyMaxVelocityDamping);
  body->solverBody.angularDamping = c;
}

double QeldBodyGetLinearVelocityDamping(const QeldBody* body) {
  QEL_REFUSE_NULL(body, 0.0, "body");
  return body->solverBody.linearDamping;
}
double QeldBodyGetAngularVelocityDamping(const QeldBody* body) {
  QEL_REFUSE_NULL(body, 0.0, "body");
  return body->solverBody.angularDamping;
}

// ---------------------------------------------------------------------------------------------
// Forces and impulses

void QeldBodyAddForce(QeldBody* body, double fx, double fy, double fz) {
  QEL_REFUSE_NULL(body, , "body");
  addBounded3(__func__, "force", body->solverBody.force, fx, fy, fz, kQeldBodyMaxForce);
}

void QeldBodyAddForceAtPosition(QeldBody* body, double fx, double fy, double fz, double px, double py,
                                double pz) {
  QEL_REFUSE_NULL(body, , "body");
  const double f[3] = {fx, fy, fz}, p[3] = {px, py, pz};
  addAtPosition(__func__, "force", kQeldBodyMaxForce, "torque", kQeldBodyMaxTorque, body, f, p, body->solverBody.force,
                body->solverBody.torque);
}

void QeldBodyAddForceAtLocalPosition(QeldBody* body, double fx, double fy, double fz, double px,
                                     double py, double pz) {
  QEL_REFUSE_NULL(body, , "body");
  const double f[3] = {fx, fy, fz}, p[3] = {px, py, pz};
  QEL_REFUSE_IF(!QelIsFinite3(f) || !QelIsFinite3(p), , "force and position must be finite.\n");
  double w[3];
  QeldConvertPositionVector(body, p, nullptr, w);
  addAtPosition(__func__, "force", kQeldBodyMaxForce, "torque", kQeldBodyMaxTorque, body, f, w, body->solverBody.force,
                body->solverBody.torque);
}

void QeldBodyAddTorque(QeldBody* body, double tx, double ty, double tz) {
  QEL_REFUSE_NULL(body, , "body");
  addBounded3(__func__, "torque", body->solverBody.torque, tx, ty, tz, kQeldBodyMaxTorque);
}

void QeldBodyAddImpulse(QeldBody* body, double jx, double jy, double jz) {
  QEL_REFUSE_NULL(body, , "body");
  if (addBounded3(__func__, "impulse", body->pendingLinearImpulse, jx, jy, jz, kQeldBodyMaxImpulse))
    body->hasImpulse = 1;
}

void QeldBodyAddImpulseAtPosition(QeldBody* body, double jx, double jy, double jz, double px, double py,
                                  double pz) {
  QEL_REFUSE_NULL(body, , "body");
  const double j[3] = {jx, jy, jz}, p[3] = {px, py, pz};
  if (addAtPosition(__func__, "impulse", kQeldBodyMaxImpulse, "angular impulse", kQeldBodyMaxAngularImpulse, body, j,
                    p, body->pendingLinearImpulse, body->pendingAngularImpulse))
    body->hasImpulse = 1;
}

void QeldBodyAddAngularImpulse(QeldBody* body, double jx, double jy, double jz) {
  QEL_REFUSE_NULL(body, , "body");
  if (addBounded3(__func__, "impulse", body->pendingAngularImpulse, jx, jy, jz, kQeldBodyMaxAngularImpulse))
    body->hasImpulse = 1;
}

void QeldBodyGetForce(const QeldBody* body, double out[3]) {
  QEL_REFUSE_NULL(body, , "body");
  QEL_REFUSE_NULL(out, , "Output");
  QelVector3Copy(body->solverBody.force, out);
}
void QeldBodyGetTorque(const QeldBody* body, double out[3]) {
  QEL_REFUSE_NULL(body, , "body");
  QEL_REFUSE_NULL(out, , "Output");
  QelVector3Copy(body->solverBody.torque, out);
}

void QeldBodyResetForces(QeldBody* body) {
  QEL_REFUSE_NULL(body, , "body");
  _QeldsBody& s = body->solverBody;
  for (int i = 0; i < 3; ++i) {
    body->lastForce[i] = s.force[i] + s.constraintForce[i];
    body->lastTorque[i] = s.torque[i] + s.constraintTorque[i];
    s.force[i] = s.torque[i] = s.constraintForce[i] = s.constraintTorque[i] = 0.0;
  }
}

void QeldBodySaveUserForces(QeldBody* body) {
  QEL_REFUSE_NULL(body, , "body");
  QelVector3Copy(body->solverBody.force, body->savedUserForce);
  QelVector3Copy(body->solverBody.torque, body->savedUserTorque);
}

void QeldBodyRestoreUserForces(QeldBody* body) {
  QEL_REFUSE_NULL(body, , "body");
  QelVector3Copy(body->savedUserForce, body->solverBody.force);
  QelVector3Copy(body->savedUserTorque, body->solverBody.torque);
}

void QeldBodyGetLastForce(const QeldBody* body, double out[3]) {
  QEL_REFUSE_NULL(body, , "body");
  QEL_REFUSE_NULL(out, , "Output");
  QelVector3Copy(body->lastForce, out);
}

void QeldBodyGetLastTorque(const QeldBody* body, double out[3]) {
  QEL_REFUSE_NULL(body, , "body");
  QEL_REFUSE_NULL(out, , "Output");
  QelVector3Copy(body->lastTorque, out);
}

// ---------------------------------------------------------------------------------------------
// Inertia-related flags

void QeldBodySetFastSpinAxis(QeldBody* body, double x, double y, double z) {
  QEL_REFUSE_NULL(body, , "body");
  if (!acceptFinite3(__func__, "axis", x, y, z)) return;
  // Only the direction counts: made unit before it is turned, so that components near DBL_MAX
  // cannot overflow in the turn. A zero axis stays zero and becomes (1, 0, 0) below.
  double a[3] = {x, y, z};
  const double zero[3] = {0.0, 0.0, 0.0};
  QelVector3NormalizeOr(a, zero);
  double local[3];
  QeldConvertCOMVector(nullptr, a, body, local);
  QeldBodySetFastSpinAxisRel(body, local[0], local[1], local[2]);
}

// A zero axis becomes (1, 0, 0).
void QeldBodySetFastSpinAxisRel(QeldBody* body, double x, double y, double z) {
  QEL_REFUSE_NULL(body, , "body");
  double* a = body->solverBody.fastSpinAxis;
  if (!storeFinite3(__func__, "axis", a, x, y, z)) return;
  QelVector3NormalizeOr(a, QelVector3UnitX());
  body->solverBody.flags |= QELDS_BODY_FAST_SPIN;
}

void QeldBodySetNoFastSpinAxis(QeldBody* body) {
  QEL_REFUSE_NULL(body, , "body");
  body->solverBody.flags &= ~QELDS_BODY_FAST_SPIN;
}
int QeldBodyIsFastSpinAxisSet(const QeldBody* body) {
  QEL_REFUSE_NULL(body, 0, "body");
  return body->solverBody.flags & QELDS_BODY_FAST_SPIN;
}
void QeldBodyGetFastSpinAxis(const QeldBody* body, double out[3]) {
  QEL_REFUSE_NULL(body, , "body");
  QEL_REFUSE_NULL(out, , "Output");
  QelVector3Copy(body->solverBody.fastSpinAxis, out);
}

void QeldBodySetSphericalInertiaFlag(QeldBody* body, int on) {
  QEL_REFUSE_NULL(body, , "body");
  if (on)
    body->solverBody.flags |= QELDS_BODY_SPHERICAL_INERTIA;
  else
    body->solverBody.flags &= ~QELDS_BODY_SPHERICAL_INERTIA;
  _QeldsBody* solver = &body->solverBody;
  QeldsBodyUpdateInertiaTensor(&solver, 1, true);
}

int QeldBodyIsSphericalInertiaFlagSet(const QeldBody* body) {
  QEL_REFUSE_NULL(body, 0, "body");
  return body->solverBody.flags & QELDS_BODY_SPHERICAL_INERTIA;
}

void QeldBodySetSphericalInertiaTensor(QeldBody* body, double v) {
  QEL_REFUSE_NULL(body, , "body");
  QEL_REFUSE_IF(!std::isfinite(v) || v <= 0.0, , "inertia must be positive and finite.\n");
  // The tensor setter inverts moments of any magnitude and refuses one without a finite inverse.
  const double I[9] = {v, 0.0, 0.0, 0.0, v, 0.0, 0.0, 0.0, v};
  QeldsBodyStoreInertiaTensor(__func__, &body->solverBody, I);
}
