// The builders of the joints that act on how the attachment frames are turned: angular 3, the
// universal and the homokinetic joint, the A2P3 joint, the motor joint and the cone limit. F_i
// are the world attachment frames with axes x_i, y_i, z_i and points p_i, r_i the levers and
// d = p0 − p1 the separation of the preamble; J = (linear, angular) per body. The row groups
// the builders are made of:
//   Spherical rows with mode m (QeldcSetSphericalConstraint), the points joined:  m < 0: C = d·e_k
//     along the world axes, J0 = (e_k, r0 × e_k), J1 = (−e_k, −(r1 × e_k));  m ≥ 0: Dot2 rows
//     along x_m, y_m, z_m (C = d·a, J0 = (a, a0 × a), J1 = (−a, a × b1), the row acting at p1
//     for m = 0 and at p0 otherwise).
//   Dot1 (a, b) (QeldcSetDot1Constraint):  C = a·b,  J0 = (0, a × b),  J1 = (0, b × a).
//   Three-axis orientation (QeldcSetAttachmentFramesLock):  C = 2·vec(E),  E = conj(Q1) ⊗ Q0 the
//     relative rotation of the frames (Q_i = q_i ⊗ a_i),  J0 = (0, M),  J1 = (0, −M),
//     M = G(Q1)·E(Q0)ᵀ;  two-axis (QeldcAdd2AxesOrientationRows): its rows about y and z only.
//   Limit rows (QeldcAddLimitBlock) of a record with reference slot s and axis u (row `axis
//     index` of F_s):  linear C = d·u (Dot2 with mode s);  angular Ċ = (ω0 − ω1)·u,
//     J0 = (0, u), J1 = (0, −u);  a stop only pushes back, a lock holds its target within its
//     force range, a motor drives the rate; a locked coordinate resting on a stop gets a stop row
//     and a lock row.
//   Friction rows (QeldcAddFriction): velocity level, J·v → 0 along or about an axis of the
//     record's frame, |λ| up to the record's maximum force; never warm-startable here.
#include <cmath>
#include <numbers>

#include "QelVector3.h"
#include "QeldConstraintKind.h"
#include "QeldJointKinds.h"
#include "QeldJointsInternal.h"
#include "QeldLimit.h"
#include "QeldcFrictionRows.h"
#include "QeldcJointRows.h"
#include "QeldcJointRowsInternal.h"
#include "QeldcLimitRows.h"
#include "QeldcRowFrame.h"
#include "QeldcRowPrimitives.h"

using namespace QeldcJointRowsDetail;

namespace {

// Rows 0..2: the attachment points joined with the linear axis reference slot as the mode.
bool joinPoints(QeldcConstraintHeader* header, QeldcRowFrame& f, const char* function) {
  const int mode = QeldJointGetLinearAxisReferenceSlot(header);
  if (!sphericalMode(header, mode, function)) return false;
  return QeldcSetSphericalConstraint(&f.factors, f.J, 0, f.frames, f.levers, mode, 1) == 3;
}

}  // namespace

// Angular 3 (kind 13), the relative orientation of the frames held:
//   rotation flag clear:  rows 0..2  C = 2·vec(E),  J0 = (0, M),  J1 = (0, −M), target E = 1;
//   rotation flag set:    rows 0, 1  the two-axis rows, C = 2·(E_y, E_z): x stays free;
//   open bounds, warm-startable; then the friction rows.
int QeldcAddAngular3(QeldsConstraints* rows, QeldcConstraintHeader* header, const QeldcConstraintParameters* params) {
  QeldcRowFrame f;
  if (!begin(rows, header, params, kQeldKindAngular3, 2, &f, __func__)) return 0;
  const bool turns = kindData<QeldAngular3Data>(header)->rotationEnabled != 0;
  const int n = turns ? QeldcAdd2AxesOrientationRows(header, &f.factors, f.J, 0, f.frames)
                      : QeldcSetAttachmentFramesLock(header, &f.factors, f.J, 0);
  markWarmStart(f.factors, 0, n);
  return finish(rows, header, f, n, params);
}

// Universal (kind 8), rotation about x0 and y1 free:
//   rows 0..2  the points joined (spherical rows, the linear axis reference slot as the mode);
//   row 3      C = x0·y1,  J0 = (0, x0 × y1),  J1 = (0, y1 × x0);
//   rows 0..3 open bounds, warm-startable;
//   then       limit 0 about x0 and limit 1 about y1 (Ċ = (ω0 − ω1)·u, J0 = (0, u),
//              J1 = (0, −u)) with their stop, lock or motor bounds; the friction rows.
int QeldcAddUniversal(QeldsConstraints* rows, QeldcConstraintHeader* header,
                      const QeldcConstraintParameters* params) {
  QeldcRowFrame f;
  if (!begin(rows, header, params, kQeldKindUniversal, 2, &f, __func__)) return 0;
  if (!joinPoints(header, f, __func__)) return 0;
  if (QeldcSetDot1Constraint(&f.factors, f.J, 3, axisOf(f, 0, 0), axisOf(f, 1, 1), 1) != 1) return 0;
  markWarmStart(f.factors, 0, 4);
  int n = 4;
  n += limitBlock(header, f, n, 0, params);
  n += limitBlock(header, f, n, 1, params);
  return finish(rows, header, f, n, params);
}

// A2P3 (kind 28), two rotations and three translations free:
//   row 0   C = x0·y1,  J0 = (0, x0 × y1),  J1 = (0, y1 × x0), open bounds, warm-startable;
//   then    the angular limits 0 about x0 and 1 about y1 (Ċ = (ω0 − ω1)·u, J0 = (0, u),
//           J1 = (0, −u)); the linear limits 2, 3, 4 along u_k = x0, y0, z0 (row k of their
//           reference slot's frame, C = d·u_k, Dot2 with that slot as the mode); each with its
//           stop, lock or motor bounds; the friction rows.
// Every limit locked at a stop with every friction record on would make 17 rows: the friction
// rows beyond the 16 are dropped (with a debug message).
int QeldcAddA2P3Joint(QeldsConstraints* rows, QeldcConstraintHeader* header,
                      const QeldcConstraintParameters* params) {
  QeldcRowFrame f;
  if (!begin(rows, header, params, kQeldKindA2P3Joint, 2, &f, __func__)) return 0;
  if (QeldcSetDot1Constraint(&f.factors, f.J, 0, axisOf(f, 0, 0), axisOf(f, 1, 1), 1) != 1) return 0;
  markWarmStart(f.factors, 0, 1);
  int n = 1;
  n += limitBlock(header, f, n, 0, params);
  n += limitBlock(header, f, n, 1, params);
  for (int k = 0; k < 3; ++k) n += limitBlock(header, f, n, 2 + k, params, k);
  return finish(rows, header, f, n, params);
}

// Motor joint (kind 29): its one limit drives the coordinate it measures, linear along u (C = d·u,
// Dot2 with the reference slot as the mode) when its type is linear, else angular about u
// (Ċ = (ω0 − ω1)·u, J0 = (0, u), J1 = (0, −u)), u the row its axis index names of its reference
// slot's frame: 0, 1 or 2 rows with the stop, lock or motor bounds, the first warm-startable. No
// friction rows; a limit that drives nothing drops the joint for the step.
int QeldcAddMotorJoint(QeldsConstraints* rows, QeldcConstraintHeader* header,
                       const QeldcConstraintParameters* params) {
  QeldcRowFrame f;
  if (!begin(rows, header, params, kQeldKindMotorJoint, 2, &f, __func__)) return 0;
  // Only a linear limit slides; a distance type, which the limit block would measure as |d|,
  // turns here like an angular one. The record keeps its type.
  QeldcLimit* l = QeldcConstraintHeaderGetLimits(header);
  const int type = l->type;
  if (type == QELD_LIMIT_DISTANCE) l->type = QELD_LIMIT_ANGULAR;
  const int n = limitBlock(header, f, 0, 0, params);
  l->type = type;
  return QeldcEndConstraint(rows, header, &f.factors, n, params);
}

// Cone limit (kind 15): x1 stays within the cone of half angle α about x0. With
// m = fmod(α, π), s = −1 and q = −x0·x1 when m < 0 (the cone about −x1), else s = 1, q = x0·x1:
//   cos α ≤ q:  inside, no row;
//   otherwise:  row 0  C = m − s·acos(q) (q clamped to [−1, 1]),  J0 = (0, x0 × x1),
//                      J1 = (0, x1 × x0) (the rate of x0·x1, whose sign C follows), target 0,
//                      open bounds, warm-startable;
//   then the friction rows.
int QeldcAddConeLimit(QeldsConstraints* rows, QeldcConstraintHeader* header,
                      const QeldcConstraintParameters* params) {
  QeldcRowFrame f;
  if (!begin(rows, header, params, kQeldKindConeLimit, 2, &f, __func__)) return 0;
  const QeldConeLimitData* cone = kindData<QeldConeLimitData>(header);
  const double* x0 = axisOf(f, 0, 0);
  const double* x1 = axisOf(f, 1, 0);
  const double m = std::fmod(cone->halfAngle, std::numbers::pi);
  const double s = m < 0.0 ? -1.0 : 1.0;
  double q = s * QelVector3Dot(x0, x1);
  int n = 0;
  if (!(cone->cosHalfAngle <= q)) {
    q = q > 1.0 ? 1.0 : std::fmax(q, -1.0);
    if (QeldcSetDot1Constraint(&f.factors, f.J, 0, x0, x1, 1) != 1) return 0;
    f.factors.phi[0] = m - s * std::acos(q);
    f.factors.velocity[0] = 0.0;
    markWarmStart(f.factors, 0, 1);
    n = 1;
  }
  return finish(rows, header, f, n, params);
}

// Homokinetic (kind 9), a constant-velocity joint:
//   rows 0..2  the points joined (spherical rows, the linear axis reference slot as the mode);
//   row 3      the first row of the three-axis orientation lock, C = 2·E_x,  J0 = (0, M_0),
//              J1 = (0, −M_0): the frames turn alike about x;
//   rows 0..3 open bounds, warm-startable; then the friction rows from row 4, over the lock's
//   other two rows.
int QeldcAddHomokinetic(QeldsConstraints* rows, QeldcConstraintHeader* header,
                        const QeldcConstraintParameters* params) {
  QeldcRowFrame f;
  if (!begin(rows, header, params, kQeldKindHomokinetic, 2, &f, __func__)) return 0;
  if (!joinPoints(header, f, __func__)) return 0;
  if (QeldcSetAttachmentFramesLock(header, &f.factors, f.J, 3) != 3) return 0;
  markWarmStart(f.factors, 0, 4);
  return finish(rows, header, f, 4, params);
}
