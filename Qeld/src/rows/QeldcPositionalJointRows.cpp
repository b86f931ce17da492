// The builders of the joints that act on where the attachment points are: the distance joint (a
// rope), the linear joints that keep p0 in a plane or on a line of frame 1, the fixed path that
// moves p0 at prescribed path velocities, the spring and the double hinge. F_i are the world
// attachment frames with axes x_i, y_i, z_i and points p_i, r_i the levers, d = p0 − p1 the
// separation of the preamble and n = d/|d| ((1, 0, 0) at |d| = 0); J = (linear, angular) per
// body. The row groups the builders are made of:
//   Dot2 along a with mode m (QeldcSetDot2Constraint):  C = d·a,  J0 = (a, a0 × a),
//     J1 = (−a, a × b1);  m ≠ 0: a rides with body 1 and the row acts at p0 (a0 = r0,
//     b1 = r1 + d);  m = 0: a rides with body 0 and the row acts at p1 (a0 = r0 − d, b1 = r1).
//   Distance of length L (QeldcSetDistanceConstraint):  C = |d| − L,  J0 = (n, r0 × n),
//     J1 = (−n, −(r1 × n)).
//   Dot1 (a, b) (QeldcSetDot1Constraint):  C = a·b,  J0 = (0, a × b),  J1 = (0, b × a).
//   Angle of d in the plane of (b, a), a and b riding body w (QeldcSetDot1AngleConstraint):
//     θ = atan2(a·d, b·d),  J the rate of θ.
//   Limit rows (QeldcLimitSetDriver) on a row's Jacobian: a stop only pushes back ([0, F_S] at
//     the lower stop, [−F_S, 0] at the upper), a lock holds C = p − lock position with its
//     spring and force range, a motor drives the rate at its force range.
//   Friction rows (QeldcAddFriction): velocity level, J·v → 0 along or about an axis of the
//     record's frame, |λ| up to the record's maximum force.
#include <cfloat>
#include <cmath>

#include "QelCheck.h"
#include "QelScalar.h"
#include "QelVector3.h"
#include "QeldConstraintKind.h"
#include "QeldJointKinds.h"
#include "QeldJointsInternal.h"
#include "QeldLimit.h"
#include "QeldPathUserGenericJoints.h"
#include "QeldcFrictionRows.h"
#include "QeldcJointRows.h"
#include "QeldcJointRowsInternal.h"
#include "QeldcLimitRows.h"
#include "QeldcRowFrame.h"
#include "QeldcRowPrimitives.h"

using namespace QeldcJointRowsDetail;

namespace {

// The limit block of one of the double hinge's angles: θ, the angle of d about x_s in the plane
// of (y_s, z_s) of frame s,
//   θ = atan2(d·z_s, d·y_s)  (unwrapped against the last build),
//   rows  the rate of θ with y_s, z_s riding body s (Dot1 angle rows), with the limit's factors.
// Its rate: the orbit of p0 about p1 seen from frame 0 for s = 0 ((v1 − v0) × n/|d| − ω0)·x0,
// the relative turn (ω0 − ω1)·x1 for s = 1.
int angleLimitRows(QeldcConstraintHeader* header, QeldcRowFrame& f, const QeldcConstraintParameters* params,
                   QeldcLimit* l, int row, int s, double distance, const double* n) {
  if (!QeldcLimitNeedsUpdate(l)) return 0;
  if (!QeldcLimitMeasuresValidAxis(l, __func__)) return 0;
  const double* y = axisOf(f, s, 1);
  const double* z = axisOf(f, s, 2);
  QeldcUpdateRotationalPosition(header, l, f.separation, y, z);
  if (s == 0)
    QeldcUpdateOrbitalLimit(header, params, l, f.frames, distance, n);
  else
    QeldcUpdateRotationalLimit(header, params, l, f.frames);
  if (!QeldcLimitUpdateControlState(l)) return 0;
  return limitDriverRows(f.factors, params, l, row, true, __func__, [&](int r) {
    return QeldcSetDot1AngleConstraint(&f.factors, f.J, r, s, z, y, f.levers, f.separation, 0);
  });
}

// The rows of the linear joints: Dot2 rows through p0 (mode 1) along the axes of frame 1, then,
// with `perpendicular`, Dot1 (y0, x1); every row warm-startable, friction rows included.
int linearRows(QeldsConstraints* rows, QeldcConstraintHeader* header, const QeldcConstraintParameters* params,
               int kind, int firstAxis, int axisCount, bool perpendicular, const char* function) {
  QeldcRowFrame f;
  if (!begin(rows, header, params, kind, 2, &f, function)) return 0;
  int n = 0;
  for (int k = firstAxis; k < firstAxis + axisCount; ++k)
    n += QeldcSetDot2Constraint(&f.factors, f.J, n, f.separation, axisOf(f, 1, k), f.levers, 1, 1);
  if (perpendicular) n += QeldcSetDot1Constraint(&f.factors, f.J, n, axisOf(f, 0, 1), axisOf(f, 1, 0), 1);
  if (n != axisCount + (perpendicular ? 1 : 0)) return 0;
  markWarmStart(f.factors, 0, n);
  return finish(rows, header, f, n, params, true);
}

}  // namespace

// Distance (kind 23), a rope of length L (the kind's distance), taut within t = 1e-9·max(L, 1):
//   |d| − L > −t, |d| > 0:
//            row 0  C = |d| − L,  J0 = (n, r0 × n),  J1 = (−n, −(r1 × n)),  λ ∈ [−DBL_MAX, 0]:
//                   it only pulls the points together; warm-startable;
//   otherwise slack, no row;
//   then the friction rows, not warm-startable. No row at all drops the joint for the step.
// A rope placed at its length (|d| = L up to the rounding of the points) is taut: without its row
// it would let the points drift apart freely for a step, by g·h² for a hanging body.
int QeldcAddDistance(QeldsConstraints* rows, QeldcConstraintHeader* header, const QeldcConstraintParameters* params) {
  QeldcRowFrame f;
  if (!begin(rows, header, params, kQeldKindDistance, 2, &f, __func__)) return 0;
  const double L = kindData<QeldDistanceData>(header)->distance;
  const double taut = 1e-9 * std::fmax(L, 1.0);
  const double length = length3(f.separation);
  int n = 0;
  if (length > 0.0 && length - L > -taut) {
    if (QeldcSetDistanceConstraint(&f.factors, f.J, 0, f.separation, f.levers, L, 1) != 1) return 0;
    f.factors.upper[0] = 0.0;
    markWarmStart(f.factors, 0, 1);
    n = 1;
  }
  return finish(rows, header, f, n, params);
}

// Linear 1 (kind 10): p0 stays in the plane through p1 normal to x1:
//   row 0  C = d·x1,  J0 = (x1, r0 × x1),  J1 = (−x1, x1 × (r1 + d))  (Dot2 through p0), open bounds;
//   then the friction rows; every row warm-startable.
int QeldcAddLinear1(QeldsConstraints* rows, QeldcConstraintHeader* header, const QeldcConstraintParameters* params) {
  return linearRows(rows, header, params, kQeldKindLinear1, 0, 1, false, __func__);
}

// Linear 2 (kind 11): p0 stays on the line through p1 along x1:
//   rows 0, 1  C = d·a,  a = y1, z1,  J0 = (a, r0 × a),  J1 = (−a, a × (r1 + d)), open bounds;
//   then the friction rows; every row warm-startable.
int QeldcAddLinear2(QeldsConstraints* rows, QeldcConstraintHeader* header, const QeldcConstraintParameters* params) {
  return linearRows(rows, header, params, kQeldKindLinear2, 1, 2, false, __func__);
}

// Linear 3 (kind 12): as linear 2, and y0 stays perpendicular to x1:
//   rows 0, 1  C = d·a,  a = y1, z1 (Dot2 through p0), open bounds;
//   row 2      C = y0·x1,  J0 = (0, y0 × x1),  J1 = (0, x1 × y0), open bounds;
//   then the friction rows; every row warm-startable.
int QeldcAddLinear3(QeldsConstraints* rows, QeldcConstraintHeader* header, const QeldcConstraintParameters* params) {
  return linearRows(rows, header, params, kQeldKindLinear3, 1, 2, true, __func__);
}

// Fixed path (kind 6): p0 held at p1 while both move at their path velocities g0, g1 (each in
// the axes of its own attachment frame):
//   rows 0..2  C = d·e_k,  e_k = x1, y1, z1,  J0 = (e_k, r0 × e_k),  J1 = (−e_k, e_k × (r1 + d))
//              (Dot2 through p0), open bounds, warm-startable;
//   targets    v_k = (w1 − w0)·E_k with E_k the world axes, whatever the row's axis:
//              w0 = g0.x·x0 + g0.y·y0 + g0.z·z0;  w1 = g1.x·x1 + g1.y·y1 + g1.z·z1 when slot 1
//              has a solver body, else g1 as given.
// No friction rows.
int QeldcAddFixedPath(QeldsConstraints* rows, QeldcConstraintHeader* header, const QeldcConstraintParameters* params) {
  QeldcRowFrame f;
  if (!begin(rows, header, params, kQeldKindFixedPath, 2, &f, __func__)) return 0;
  if (QeldcSetSphericalConstraint(&f.factors, f.J, 0, f.frames, f.levers, 1, 1) != 3) return 0;
  markWarmStart(f.factors, 0, 3);
  const QeldFixedPathData* path = kindData<QeldFixedPathData>(header);
  const double* g0 = path->velocity[0];
  const double* g1 = path->velocity[1];
  const bool turns1 = header->solverBodies[1] != nullptr;
  for (int k = 0; k < 3; ++k) {
    const double w0 = g0[0] * f.frames[0][k] + g0[1] * f.frames[0][4 + k] + g0[2] * f.frames[0][8 + k];
    const double w1 = turns1 ? g1[0] * f.frames[1][k] + g1[1] * f.frames[1][4 + k] + g1[2] * f.frames[1][8 + k] : g1[k];
    f.factors.velocity[k] = w1 - w0;
  }
  return QeldcEndConstraint(rows, header, &f.factors, 3, params);
}

// Spring (kind 14), the lock of its distance limit 0: natural length L = lock position,
// compliance c = 1/k and damping b of the lock spring, force range of the lock:
//   limit 0   measured along n: position d·n = |d|, rate the points' relative velocity along n;
//             free when c = DBL_MAX (stiffness 0), else locked;
//   row 0     C = |d|,  J0 = (n, r0 × n),  J1 = (−n, −(r1 × n)) (distance row of length 0),
//             warm-startable, with the factors of limit 0's driver: locked, the lock spring
//             C = |d| + offset − L,  gamma = 1/(1 + c·b/h),  epsilon = c·gamma/h²,
//             λ ∈ [F_lock,min, F_lock,max]; at a stop the stop's factors;
//   row 1     locked at a stop: the same Jacobian with the lock's factors, not warm-startable;
//   then the friction rows. A spring of stiffness 0 within its stops drives nothing and writes
// only its friction rows.
int QeldcAddSpring(QeldsConstraints* rows, QeldcConstraintHeader* header, const QeldcConstraintParameters* params) {
  QeldcRowFrame f;
  if (!begin(rows, header, params, kQeldKindSpring, 2, &f, __func__)) return 0;
  QeldcLimit* l = QeldcConstraintHeaderGetLimits(header);
  double n[3];
  unit3(f.separation, n);
  QeldcUpdateLinearLimit(header, params, l, n, f.levers, f.separation);
  l->driverRow = 0;
  l->controlMode = l->lockCompliance == DBL_MAX ? QELD_LIMIT_FREE : QELD_LIMIT_LOCKED;
  int count = 0;
  if (QeldcLimitUpdateControlState(l)) {
    count = limitDriverRows(f.factors, params, l, 0, true, __func__, [&](int r) {
      return QeldcSetDistanceConstraint(&f.factors, f.J, r, f.separation, f.levers, 0.0, 1);
    });
  }
  return finish(rows, header, f, count, params);
}

// Double hinge (kind 24): two hinges about parallel axes x0 and x1, joined by a link from p1 to
// p0 whose length limit 0 springs (its lock spring c, b, lock position L, offset o, lock velocity
// v_L and lock force range):
//   row 0      C = |d| + o − L,  J0 = (n, r0 × n),  J1 = (−n, −(r1 × n)),  target v_L,
//              λ ∈ [F_lock,min, F_lock,max],  gamma = 1/(1 + c·b/h),  epsilon = c·gamma/h²,
//              whatever limit 0's control mode;
//   row 1      C = d·x0 (Dot2 through p1),  J0 = (x0, (r0 − d) × x0),  J1 = (−x0, x0 × r1);
//   rows 2, 3  C = y0·x1, z0·x1 (Dot1): x1 stays parallel to x0;
//   rows 0..3 warm-startable, rows 1..3 with open bounds;
//   then       limit 1, the angle of the link about x0 (frame 0), and limit 2, its angle about x1
//              (frame 1), each θ = atan2(d·z_s, d·y_s) with angle rows of its rate and the stop,
//              lock or motor factors; the friction rows.
int QeldcAddDoubleHinge(QeldsConstraints* rows, QeldcConstraintHeader* header,
                        const QeldcConstraintParameters* params) {
  QeldcRowFrame f;
  if (!begin(rows, header, params, kQeldKindDoubleHinge, 2, &f, __func__)) return 0;
  QeldcLimit* limits = QeldcConstraintHeaderGetLimits(header);
  QeldcLimit& link = limits[0];
  const double distance = length3(f.separation);
  // Without its spring the link row would keep the distance row's factors: a rigid rod of
  // length 0. Such a link drops the joint for the step, its record untouched.
  const double spring[] = {link.lockCompliance, link.lockDamping, distance + link.offset - link.lockPosition,
                           link.lockMinForce, link.lockMaxForce, link.lockVelocity};
  if (!validParams(params, __func__)) return 0;
  QEL_REFUSE_IF(!QelAllFinite(spring, 6) || link.lockCompliance < 0.0 || link.lockDamping < 0.0, 0,
                "The link's lock spring is negative or not finite.\n");
  link.previousPosition = link.position;
  link.position = distance;
  double n[3];
  unit3(f.separation, n);

  QeldsInputRowFactors* fa = &f.factors;
  int count = QeldcSetDistanceConstraint(fa, f.J, 0, f.separation, f.levers, 0.0, 1);
  QeldcSetRowFactorsToSpring(fa, params, 0, spring[0], spring[1], spring[2], spring[3], spring[4], spring[5]);
  count += QeldcSetDot2Constraint(fa, f.J, 1, f.separation, axisOf(f, 0, 0), f.levers, 0, 1);
  count += QeldcSetDot1Constraint(fa, f.J, 2, axisOf(f, 0, 1), axisOf(f, 1, 0), 1);
  count += QeldcSetDot1Constraint(fa, f.J, 3, axisOf(f, 0, 2), axisOf(f, 1, 0), 1);
  if (count != 4) return 0;
  markWarmStart(f.factors, 0, 4);
  count += angleLimitRows(header, f, params, &limits[1], count, 0, distance, n);
  count += angleLimitRows(header, f, params, &limits[2], count, 1, distance, n);
  return finish(rows, header, f, count, params);
}
