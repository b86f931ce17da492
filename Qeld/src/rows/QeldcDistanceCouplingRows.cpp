// The builders of the sum of distances and the coupled distance: one row each, written by
// hand. F_i are the world attachment frames, x_i their primary axes, p_i their points, r_i the
// levers of the preamble; J = (linear, angular) per body. No friction rows.
#include "QelVector3.h"
#include "QeldBaseConstraint.h"
#include "QeldConstraintKind.h"
#include "QeldDistanceCouplings.h"
#include "QeldcGearJointRows.h"
#include "QeldcJointRowsInternal.h"
#include "QeldcMechanismRowsInternal.h"
#include "QeldcRowFrame.h"

using namespace QeldcMechanismRowsDetail;

namespace {

constexpr int kRopeSlots = kQeldSumDistanceSegments + 1;

// The rope's weighted length S and, per segment i, the unit directions A_i at its start (from
// the next point towards p_i) and B_i at its end (from p_{i+1} back along the segment):
//   straight:          e = p_i − p_{i+1},  A_i = B_i = e/|e|,  S += w_i·|e|;
//   through mid point:  a = p_i − q_i, b = q_i − p_{i+1},  A_i = a/|a|, B_i = b/|b|,
//                      S += w_i·(|a| + |b|);
// a zero vector gives the direction (1, 0, 0).
double ropeLength(const QeldcRowFrame& f, const QeldSumDistanceData& s, double A[][3], double B[][3]) {
  double S = 0.0;
  for (int i = 0; i < kQeldSumDistanceSegments; ++i) {
    const double* from = point(f.frames[i]);
    const double* to = point(f.frames[i + 1]);
    double a[3], b[3];
    if (s.midPointFlags[i]) {
      sub3(from, s.midPoints[i], a);
      sub3(s.midPoints[i], to, b);
      S += s.lineCount[i] * unit3(a, A[i]) + s.lineCount[i] * unit3(b, B[i]);
    } else {
      sub3(from, to, a);
      S += s.lineCount[i] * unit3(a, A[i]);
      QelVector3Copy(A[i], B[i]);
    }
  }
  return S;
}

}  // namespace

// Sum of distances (kind 21): a rope through the six attachment points (each taken to move
// with its body's centre of mass), its weighted length S (ropeLength) pulled to the target L,
// which the kinematic update moves at v before the rows are built (L is already the end of
// step's length, h·v ahead of the one S was measured against):
//   J·v = −Ṡ = target,  target = −v − (L − h·v − S)/τ,  i.e. Ṡ = v + (L − h·v − S)/τ: S
//   follows L at its own speed and ends the step at L (with +v here S would trail L by 2·v·τ,
//   with L in place of L − h·v it would lead by h·v); v = 0 holds S = L,  bounds [F_min, F_max]
//   (default [0, ∞): the rope only pulls),
//   J0 = (−w0·A0, 0),  J_k = (w_{k−1}·B_{k−1} − w_k·A_k, 0) for k = 1..4,  J5 = (w4·B4, 0).
// An empty slot is a fixed point at its stored frame. Linear velocity level (18), bit 64.
int QeldcAddSumDistance(QeldsConstraints* rows, QeldcConstraintHeader* header,
                        const QeldcConstraintParameters* params) {
  QeldcRowFrame f;
  if (!QeldcJointRowsDetail::begin(rows, header, params, kQeldKindSumDistance, kRopeSlots, &f, __func__)) return 0;
  const QeldSumDistanceData& s = *kindData<QeldSumDistanceData>(header);
  double A[kQeldSumDistanceSegments][3], B[kQeldSumDistanceSegments][3];
  const double S = ropeLength(f, s, A, B);
  for (int i = 0; i < kQeldSumDistanceSegments; ++i) {
    addAxis(jacobian(f, i, 0), 0, -s.lineCount[i], A[i]);
    addAxis(jacobian(f, i + 1, 0), 0, s.lineCount[i], B[i]);
  }
  setRow(f, 0, s.minForce, s.maxForce, -s.distanceVelocity - (s.distance - params->h * s.distanceVelocity - S) / s.responseTime, 0.0,
         kQeldcRowLinearLoss | kQeldcRowWarmStart);
  return finish(rows, header, f, kRopeSlots, 1, params, __func__);
}

// Coupled distance (kind 26): the points of slots 1 and 2 level along slot 0's primary axis,
// u = p1 − p2:
//   C = u·x0,  J0 = (0, x0 × u),  J1 = (x0, r1 × x0),  J2 = (−x0, x0 × r2),
//   target 0, bounds [F_min, F_max].
// Linear position level with bit 64 (74), so that the error is corrected, not only its rate.
int QeldcAddCoupledDistance(QeldsConstraints* rows, QeldcConstraintHeader* header,
                            const QeldcConstraintParameters* params) {
  QeldcRowFrame f;
  if (!QeldcJointRowsDetail::begin(rows, header, params, kQeldKindCoupledDistance, 3, &f, __func__)) return 0;
  const QeldCoupledDistanceData& c = *kindData<QeldCoupledDistanceData>(header);
  const double* x0 = axisOf(f.frames[0], 0);
  double u[3];
  sub3(point(f.frames[1]), point(f.frames[2]), u);
  QelVector3Cross(x0, u, jacobian(f, 0, 0) + 3);
  addAxis(jacobian(f, 1, 0), 0, 1.0, x0);
  QelVector3Cross(f.levers[1], x0, jacobian(f, 1, 0) + 3);
  addAxis(jacobian(f, 2, 0), 0, -1.0, x0);
  QelVector3Cross(x0, f.levers[2], jacobian(f, 2, 0) + 3);
  setRow(f, 0, c.minForce, c.maxForce, 0.0, QelVector3Dot(u, x0), kQeldcRowLinearPosition | kQeldcRowWarmStart);
  return finish(rows, header, f, 3, 1, params, __func__);
}
