#include "QeldcRowPrimitives.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "QelCheck.h"
#include "QelQuaternion.h"
#include "QelScalar.h"
#include "QelVector3.h"
#include "QeldBaseConstraint.h"
#include "QeldcBuilderHelpers.h"
#include "QeldcJointRowsInternal.h"
#include "QeldcRowFrame.h"
#include "QeldsConstraints.h"

// Every primitive computes its rows first and writes them only when all are finite, so a
// refused call leaves the factors as they were. Body velocities are (v, ω), world frame; a row
// J = [J0 | J1] gives the rate Ċ = J0·(v0, ω0) + J1·(v1, ω1) of its constraint C.

using QeldcJointRowsDetail::axisOf;

namespace {

constexpr int kRows = kQeldConstraintMaxRows;
// Below this s² + c² the angle of d in the (a, b) plane has no rate to speak of: d stands
// across the plane (or vanishes) and the row is written empty rather than divided by zero.
constexpr double kAngleRateFloor = 1e-14;

// One row before it is written: both bodies' Jacobian rows (linear xyz, angular xyz) and the
// position error.
struct Row {
  double J0[6] = {};
  double J1[6] = {};
  double phi = 0.0;
};

bool finite(const Row* r, int n) {
  for (int k = 0; k < n; ++k)
    if (!QelAllFinite(r[k].J0, 6) || !QelAllFinite(r[k].J1, 6) || !std::isfinite(r[k].phi)) return false;
  return true;
}

// The checks of every primitive: the factors' row arrays and the first two Jacobian blocks are
// there, and rows row .. row + count − 1 lie within the constraint's 16.
bool validTarget(const QeldsInputRowFactors* f, double* const* J, int row, int count, const char* function) {
  if (!f || !f->phi || !f->velocity || !f->lower || !f->upper || !f->rowFlags)
    return QelRefuse(function, "Factors or one of their row arrays is null.\n");
  if (!J || !J[0] || !J[1]) return QelRefuse(function, "Jacobian blocks of bodies 0 and 1 are null.\n");
  if (row >= 0 && row <= kRows - count) return true;
  return QelRefuse(function, "Row %d is not in 0..%d.\n", row, kRows - count);
}

bool refuseNotFinite(const char* function, int row) {
  return QelRefuse(function, "The rows from row %d would not be finite.\n", row);
}

// The family bits 2, 4, 8, 16 are replaced by the given family; 32 and 64 stay.
void setType(QeldsInputRowFactors* f, int row, uint32_t family) {
  const uint32_t t = static_cast<uint32_t>(f->rowFlags[row]);
  f->rowFlags[row] = static_cast<int>((t & ~static_cast<uint32_t>(kQeldcRowFamilyMask)) | family);
}

void openBounds(QeldsInputRowFactors* f, int row, double phi) {
  f->phi[row] = phi;
  f->lower[row] = -DBL_MAX;
  f->upper[row] = DBL_MAX;
}

// Writes n computed rows from row: the whole Jacobian rows (linear and angular) or only their
// angular halves, the type, and with setRhs the position error and open bounds.
void write(QeldsInputRowFactors* f, double* const* J, int row, const Row* r, int n, bool angularOnly,
           uint32_t family, bool setRhs) {
  const int first = angularOnly ? 3 : 0;
  for (int k = 0; k < n; ++k) {
    double* J0 = J[0] + 6 * (row + k);
    double* J1 = J[1] + 6 * (row + k);
    for (int e = first; e < 6; ++e) {
      J0[e] = r[k].J0[e];
      J1[e] = r[k].J1[e];
    }
    setType(f, row + k, family);
    if (setRhs) openBounds(f, row + k, r[k].phi);
  }
}

void sub(const double* a, const double* b, double* out) {
  for (int e = 0; e < 3; ++e) out[e] = a[e] - b[e];
}
void add(const double* a, const double* b, double* out) {
  for (int e = 0; e < 3; ++e) out[e] = a[e] + b[e];
}

// The linear row of one direction u, body 0 acting at lever a and body 1 at lever b:
//   J0 = (u, a × u),  J1 = (−u, −(b × u)),  C = phi.
Row linearRow(const double* u, const double* a, const double* b, double phi) {
  Row r;
  for (int e = 0; e < 3; ++e) {
    r.J0[e] = u[e];
    r.J1[e] = -u[e];
  }
  QelVector3Cross(a, u, r.J0 + 3);
  QelVector3Cross(u, b, r.J1 + 3);
  r.phi = phi;
  return r;
}

Row dot1Row(const double* a, const double* b) {
  Row r;
  QelVector3Cross(a, b, r.J0 + 3);
  QelVector3Cross(b, a, r.J1 + 3);
  r.phi = QelVector3Dot(a, b);
  return r;
}

// The common point of a Dot2 row: mode ≠ 0 attachment 0's (a = r0, b = r1 + d), mode 0
// attachment 1's (a = r0 − d, b = r1).
Row dot2Row(const double* d, const double* n, const double (*levers)[3], int mode) {
  double a[3], b[3];
  if (mode) {
    QelVector3Copy(levers[0], a);
    add(levers[1], d, b);
  } else {
    sub(levers[0], d, a);
    QelVector3Copy(levers[1], b);
  }
  return linearRow(n, a, b, QelVector3Dot(d, n));
}


// G(q) (3x4, row-major): G(q)·p is the vector part of conj(q) ⊗ p.
void gMatrix(const double* q, double* G) {
  const double w = q[0], x = q[1], y = q[2], z = q[3];
  G[0] = -x, G[1] = w, G[2] = z, G[3] = -y;
  G[4] = -y, G[5] = -z, G[6] = w, G[7] = x;
  G[8] = -z, G[9] = y, G[10] = -x, G[11] = w;
}

// y = A·x for a 3x4 A.
void mul34(const double* A, const double* x, double* y) {
  for (int i = 0; i < 3; ++i) y[i] = A[4 * i] * x[0] + A[4 * i + 1] * x[1] + A[4 * i + 2] * x[2] + A[4 * i + 3] * x[3];
}

const double kIdentityQ[4] = {1.0, 0.0, 0.0, 0.0};

// The orientation of one side of a spherical lock: q ⊗ a with body and attachment, q or a
// alone, identity with neither (a null attachment is not used).
void lockSide(const double* bodyQ, const double* attachmentQ, double* Q) {
  if (bodyQ && attachmentQ)
    QelQuaternionProduct(Q, bodyQ, attachmentQ);
  else
    std::memcpy(Q, bodyQ ? bodyQ : attachmentQ ? attachmentQ : kIdentityQ, 4 * sizeof(double));
}

}  // namespace

// Keeps a (on body 0) perpendicular to b (on body 1), an angular row:
//   C = a·b,   Ċ = ω0·(a × b) + ω1·(b × a),   J0 = (·, a × b),  J1 = (·, b × a);
// the linear halves are not written. With setRhs the bounds are open (the row holds both ways).
int QeldcSetDot1Constraint(QeldsInputRowFactors* factors, double** J, int row, const double a[3], const double b[3],
                           int setRhs) {
  if (!validTarget(factors, J, row, 1, __func__)) return 0;
  QEL_REFUSE_IF(!a || !b, 0, "Axis is null.\n");
  const Row r = dot1Row(a, b);
  if (!finite(&r, 1)) return refuseNotFinite(__func__, row);
  write(factors, J, row, &r, 1, true, kQeldcRowAngularPosition, setRhs);
  return 1;
}

// Keeps the separation d = p0 − p1 along n at zero through one common point (linear row):
//   C = d·n,   J0 = (n, a × n),   J1 = (−n, n × b),
//   mode ≠ 0: n rides with body 1 and the point is attachment 0's:  a = r0,     b = r1 + d;
//   mode 0:   n rides with body 0 and the point is attachment 1's:  a = r0 − d, b = r1;
// so J is the exact rate of d·n with n turning with its body. Open bounds with setRhs.
int QeldcSetDot2Constraint(QeldsInputRowFactors* factors, double** J, int row, const double d[3], const double n[3],
                           const double levers[][3], int mode, int setRhs) {
  if (!validTarget(factors, J, row, 1, __func__)) return 0;
  QEL_REFUSE_IF(!d || !n || !levers, 0, "Separation, axis or levers are null.\n");
  const Row r = dot2Row(d, n, levers, mode);
  if (!finite(&r, 1)) return refuseNotFinite(__func__, row);
  write(factors, J, row, &r, 1, false, kQeldcRowLinearPosition, setRhs);
  return 1;
}

// Joins the two attachment points, d = p(F_0) − p(F_1), in three linear rows k = 0, 1, 2:
//   mode < 0, along the world axes e_k, each body at its own attachment point:
//     C_k = d·e_k,   J0 = (e_k, r0 × e_k),   J1 = (−e_k, −(r1 × e_k));
//   mode ≥ 0, along the axes x, y, z of frame F_mode: three Dot2 rows with that mode.
// Open bounds with setRhs.
int QeldcSetSphericalConstraint(QeldsInputRowFactors* factors, double** J, int row, const double (*frames)[16],
                                const double levers[][3], int mode, int setRhs) {
  if (!validTarget(factors, J, row, 3, __func__)) return 0;
  QEL_REFUSE_IF(!frames || !levers, 0, "Frames or levers are null.\n");
  QEL_REFUSE_IF(mode >= kQeldConstraintMaxBodies, 0, "Mode %d names no slot of 0..5.\n", mode);
  double d[3];
  sub(frames[0] + 12, frames[1] + 12, d);
  Row r[3];
  for (int k = 0; k < 3; ++k) {
    if (mode >= 0) {
      r[k] = dot2Row(d, axisOf(frames[mode], k), levers, mode);
    } else {
      double e[3] = {0.0, 0.0, 0.0};
      e[k] = 1.0;
      r[k] = linearRow(e, levers[0], levers[1], d[k]);
    }
  }
  if (!finite(r, 3)) return refuseNotFinite(__func__, row);
  write(factors, J, row, r, 3, false, kQeldcRowLinearPosition, setRhs);
  return 3;
}

// Holds the distance of the attachment points at length (linear row):
//   C = |d| − length,   u = d/|d| ((1, 0, 0) at |d| = 0),   J0 = (u, r0 × u),  J1 = (−u, −(r1 × u)).
// Open bounds with setRhs (a rod, not a rope).
int QeldcSetDistanceConstraint(QeldsInputRowFactors* factors, double** J, int row, const double d[3],
                               const double levers[][3], double length, int setRhs) {
  if (!validTarget(factors, J, row, 1, __func__)) return 0;
  QEL_REFUSE_IF(!d || !levers, 0, "Separation or levers are null.\n");
  // The fallback direction would hide a separation without meaning.
  if (!QelIsFinite3(d)) return refuseNotFinite(__func__, row);
  double u[3] = {d[0], d[1], d[2]};
  QelVector3NormalizeOr(u, QelVector3UnitX());
  const Row r = linearRow(u, levers[0], levers[1], QelVector3Dot(d, u) - length);
  if (!finite(&r, 1)) return refuseNotFinite(__func__, row);
  write(factors, J, row, &r, 1, false, kQeldcRowLinearPosition, setRhs);
  return 1;
}

// The rate of the angle θ = atan2(a·d, b·d) of the separation d in the plane of a and b, which
// ride with body `which` (0 or 1):
//   s = b·d,  c = a·d,  g = (s·a − c·b)/(s² + c²)   (so dθ = g·δd with a, b held),
//   r0' = r0 − d when which = 0, else r0;   r1' = r1 + d when which = 1, else r1,
//   J0 = (g, r0' × g),   J1 = (−g, −(r1' × g)):
// the lever of the body that carries a and b reaches to the other body's attachment point,
// which adds the turn of a and b to the rate. When s² + c² < 1e-14 the angle has no rate and
// both Jacobian rows are written zero. Typed angular (the row measures an angle) though its
// Jacobian is linear; position error, bounds and target velocity are the caller's.
int QeldcSetDot1AngleConstraint(QeldsInputRowFactors* factors, double** J, int row, int which, const double a[3],
                                const double b[3], const double levers[][3], const double d[3], int) {
  if (!validTarget(factors, J, row, 1, __func__)) return 0;
  QEL_REFUSE_IF(!a || !b || !levers || !d, 0, "Axis, levers or separation are null.\n");
  QEL_REFUSE_IF(which != 0 && which != 1, 0, "Body %d is not 0 or 1.\n", which);
  const double s = QelVector3Dot(b, d);
  const double c = QelVector3Dot(a, d);
  const double q = s * s + c * c;
  Row r;
  if (!(q < kAngleRateFloor)) {
    double g[3], r0[3], r1[3];
    for (int e = 0; e < 3; ++e) g[e] = (s * a[e] - c * b[e]) / q;
    if (which == 0)
      sub(levers[0], d, r0);
    else
      QelVector3Copy(levers[0], r0);
    if (which == 1)
      add(levers[1], d, r1);
    else
      QelVector3Copy(levers[1], r1);
    r = linearRow(g, r0, r1, 0.0);
  }
  // A NaN q fails the floor test and is caught here.
  if (!finite(&r, 1)) return refuseNotFinite(__func__, row);
  write(factors, J, row, &r, 1, false, kQeldcRowAngularPosition, false);
  return 1;
}

// The relative rotation about axis (angular row):  Ċ = (ω0 − ω1)·axis,  J0 = (·, axis),
// J1 = (·, −axis). Only the angular halves and the type are written; the caller gives the
// position error, bounds and target (a limit, motor or friction row).
int QeldcSetAxialConstraint(QeldsInputRowFactors* factors, double** J, int row, const double axis[3]) {
  if (!validTarget(factors, J, row, 1, __func__)) return 0;
  QEL_REFUSE_NULL(axis, 0, "Axis");
  Row r;
  for (int e = 0; e < 3; ++e) {
    r.J0[3 + e] = axis[e];
    r.J1[3 + e] = -axis[e];
  }
  if (!finite(&r, 1)) return refuseNotFinite(__func__, row);
  write(factors, J, row, &r, 1, true, kQeldcRowAngularPosition, false);
  return 1;
}

// The row's force range [lower, upper] and target velocity; ±DBL_MAX is an open side.
int QeldcSetDriver(QeldsInputRowFactors* factors, int row, double lower, double upper, double velocity) {
  QEL_REFUSE_IF(!factors || !factors->lower || !factors->upper || !factors->velocity, 0,
                "Factors or one of their row arrays is null.\n");
  QEL_REFUSE_IF(row < 0 || row >= kRows, 0, "Row %d is not in 0..15.\n", row);
  QEL_REFUSE_IF(!std::isfinite(lower) || !std::isfinite(upper) || !std::isfinite(velocity), 0,
                "Values must be finite.\n");
  QEL_REFUSE_IF(lower > upper, 0, "Lower bound %g is above upper bound %g.\n", lower, upper);
  factors->lower[row] = lower;
  factors->upper[row] = upper;
  factors->velocity[row] = velocity;
  return 0;
}

// Locks the orientation of frame 0 relative to frame 1 at the target T (three angular rows).
// Q_i = q_i ⊗ a_i, the world orientation of frame i (q_i the body's, a_i the attachment's;
// q_i or a_i alone as useAttachment and presence say, identity when neither),
//   E = conj(Q_1) ⊗ Q_0            the orientation of frame 0 seen from frame 1,
//   C = 2·G(T)·E = 2·vec(conj(T) ⊗ E)   zero when E = T, ≈ the rotation vector of the error,
//   Ċ = M·(ω0 − ω1),   M = G(Q_1 ⊗ T)·E(Q_0)ᵀ   (from Q̇ = ½ ω ⊗ Q and E(Q)ᵀω = ω ⊗ Q),
//   J0 = (·, M rows) for a present body 0,  J1 = (·, −M rows) for a present body 1,
//   target velocity G(T)·E(E)ᵀ·ω, ω the target relative angular velocity in frame 1.
// Open bounds. errorOut (may be null) receives E.
int QeldcSetSphericalLock(QeldsInputRowFactors* factors, double** J, int row, const void* const presence[2],
                          const int useAttachment[2], const double* const attachmentQuaternions[2],
                          const double* const bodyQuaternions[2], const double target[4],
                          const double targetVelocity[3], double* errorOut) {
  if (!validTarget(factors, J, row, 3, __func__)) return 0;
  QEL_REFUSE_IF(!presence || !useAttachment || !bodyQuaternions || !target || !targetVelocity, 0,
                "Presence, attachment use, body quaternions, target or target velocity is null.\n");
  QEL_REFUSE_IF((useAttachment[0] || useAttachment[1]) &&
                    (!attachmentQuaternions || (useAttachment[0] && !attachmentQuaternions[0]) ||
                     (useAttachment[1] && !attachmentQuaternions[1])),
                0, "An attachment quaternion in use is null.\n");
  double Q[2][4];
  for (int i = 0; i < 2; ++i)
    lockSide(bodyQuaternions[i], useAttachment[i] ? attachmentQuaternions[i] : nullptr, Q[i]);

  double conj1[4];
  QelQuaternionConjugate(conj1, Q[1]);
  double E[4];
  QelQuaternionProduct(E, conj1, Q[0]);
  double Q1T[4];
  QelQuaternionProduct(Q1T, Q[1], target);
  double G1T[12], E0[12], GT[12], EE[12];
  gMatrix(Q1T, G1T);
  QelQuaternionGetEMatrix(E0, Q[0]);
  gMatrix(target, GT);
  QelQuaternionGetEMatrix(EE, E);

  double phi[3], velocity[3];
  mul34(GT, E, phi);
  // G(T)·E(E)ᵀ·ω: E(E)ᵀ·ω is the quaternion ω ⊗ E.
  double wE[4];
  const double* w = targetVelocity;
  for (int j = 0; j < 4; ++j) wE[j] = EE[j] * w[0] + EE[4 + j] * w[1] + EE[8 + j] * w[2];
  mul34(GT, wE, velocity);

  Row r[3];
  for (int k = 0; k < 3; ++k) {
    for (int c = 0; c < 3; ++c) {
      double m = 0.0;
      for (int j = 0; j < 4; ++j) m += G1T[4 * k + j] * E0[4 * c + j];
      r[k].J0[3 + c] = presence[0] ? m : 0.0;
      r[k].J1[3 + c] = presence[1] ? -m : 0.0;
    }
    r[k].phi = 2.0 * phi[k];
  }
  if (!finite(r, 3) || !QelIsFinite3(velocity)) return refuseNotFinite(__func__, row);
  for (int k = 0; k < 3; ++k) {
    const int at = row + k;
    for (int c = 0; c < 3; ++c) {
      if (presence[0]) J[0][6 * at + 3 + c] = r[k].J0[3 + c];
      if (presence[1]) J[1][6 * at + 3 + c] = r[k].J1[3 + c];
    }
    setType(factors, at, kQeldcRowAngularPosition);
    openBounds(factors, at, r[k].phi);
    factors->velocity[at] = velocity[k];
  }
  if (errorOut) std::memcpy(errorOut, E, sizeof E);
  return 3;
}

// Two angular rows that leave the rotation about the attachment frames' x axes free, with open
// bounds (they hold both ways); J = (linear, angular), the linear halves not written:
//   neither body spinning fast: the spherical lock of the two attachment frames at the identity
//   without its row about x, with Q_i = q_i ⊗ a_i the world orientation of frame i,
//     C = 2·(E_y, E_z),  E = conj(Q_1) ⊗ Q_0  (the relative rotation, seen from frame 1),
//     J0 = (·, M_k),  J1 = (·, −M_k),  k = 1, 2,  M = G(Q_1)·E(Q_0)ᵀ,  target velocity 0,
//     J_i written only for a body i with a velocity block;
//   body 0 spinning fast:  C = x0·b,  J0 = (·, x0 × b),  J1 = (·, b × x0),  b = y1, z1;
//   body 1 spinning fast:  C = a·x1,  J0 = (·, a × x1),  J1 = (·, x1 × a),  a = y0, z0.
// The Dot1 rows avoid the quaternion of a body that turns far within a step. Local row row + 2,
// where the lock's third row was, is cleared when it lies within the 16 (Jacobian, error,
// target, bounds, epsilon, gamma, type). Returns 2.
int QeldcAdd2AxesOrientationRows(const QeldcConstraintHeader* header, QeldsInputRowFactors* factors, double** J,
                                 int row, const double (*frames)[16]) {
  QEL_REFUSE_NULL(header, 0, "Header");
  QEL_REFUSE_NULL(frames, 0, "Frames");
  if (!validTarget(factors, J, row, 2, __func__)) return 0;
  const double* F0 = frames[0];
  const double* F1 = frames[1];
  const int spinning = QeldcGetConstraintFastSpinBodyID(header);
  if (spinning >= 0) {
    // The spinning body's x axis against the other frame's y and z.
    const Row r[2] = {spinning == 0 ? dot1Row(axisOf(F0, 0), axisOf(F1, 1)) : dot1Row(axisOf(F0, 1), axisOf(F1, 0)),
                      spinning == 0 ? dot1Row(axisOf(F0, 0), axisOf(F1, 2)) : dot1Row(axisOf(F0, 2), axisOf(F1, 0))};
    if (!finite(r, 2)) return refuseNotFinite(__func__, row);
    write(factors, J, row, r, 2, true, kQeldcRowAngularPosition, true);
    return 2;
  }

  // The lock is written to rows of its own, and its rows about y and z are moved in.
  double phi[3] = {}, velocity[3] = {}, lower[3] = {}, upper[3] = {}, epsilon[3] = {}, gamma[3] = {};
  int types[3] = {};
  double block0[18] = {}, block1[18] = {};
  double* blocks[2] = {block0, block1};
  QeldsInputRowFactors scratch{phi, velocity, lower, upper, epsilon, gamma, blocks, types, nullptr, nullptr};
  if (QeldcSetAttachmentFramesLock(header, &scratch, blocks, 0) != 3) return 0;
  const void* const presence[2] = {header->velocities[0], header->velocities[1]};
  for (int k = 0; k < 2; ++k) {
    const int at = row + k;
    for (int e = 3; e < 6; ++e) {
      if (presence[0]) J[0][6 * at + e] = block0[6 * (k + 1) + e];
      if (presence[1]) J[1][6 * at + e] = block1[6 * (k + 1) + e];
    }
    factors->phi[at] = phi[k + 1];
    factors->velocity[at] = velocity[k + 1];
    factors->lower[at] = lower[k + 1];
    factors->upper[at] = upper[k + 1];
    setType(factors, at, kQeldcRowAngularPosition);
  }
  if (row + 2 < kRows) {
    const int at = row + 2;
    std::memset(J[0] + 6 * at, 0, 6 * sizeof(double));
    std::memset(J[1] + 6 * at, 0, 6 * sizeof(double));
    factors->phi[at] = factors->velocity[at] = factors->lower[at] = factors->upper[at] = 0.0;
    if (factors->epsilon) factors->epsilon[at] = 0.0;
    if (factors->gamma) factors->gamma[at] = 0.0;
    factors->rowFlags[at] = 0;
  }
  return 2;
}

// The spherical lock of the header's two attachment frames at the identity (they keep their
// relative orientation, C = 2·vec(conj(Q_1) ⊗ Q_0)), with no target velocity: presence = the
// velocity blocks, Q_i = q_i ⊗ a_i from the orientations and the attachment frames.
int QeldcSetAttachmentFramesLock(const QeldcConstraintHeader* header, QeldsInputRowFactors* factors, double** J,
                                 int row) {
  QEL_REFUSE_NULL(header, 0, "Header");
  double attachment[2][4];
  QelQuaternionFromTM(attachment[0], header->frames[0]);
  QelQuaternionFromTM(attachment[1], header->frames[1]);
  const void* const presence[2] = {header->velocities[0], header->velocities[1]};
  const int use[2] = {1, 1};
  const double* const attachmentQ[2] = {attachment[0], attachment[1]};
  const double* const bodyQ[2] = {header->orientations[0], header->orientations[1]};
  static const double kStill[3] = {0.0, 0.0, 0.0};
  return QeldcSetSphericalLock(factors, J, row, presence, use, attachmentQ, bodyQ, kIdentityQ, kStill, nullptr);
}
