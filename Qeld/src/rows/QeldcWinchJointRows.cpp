// The builders of the winch and the double winch, and the winch's drum position. F_i are the
// world attachment frames, x_i, y_i, z_i their axes, p_i their points, r_i the levers of the
// preamble; J = (linear, angular) per body. No friction rows.
#include <cfloat>

#include "QelVector3.h"
#include "QeldBaseConstraint.h"
#include "QeldConstraintKind.h"
#include "QeldWinchJoints.h"
#include "QeldcBuilderHelpers.h"
#include "QeldcConstraintParameters.h"
#include "QeldcGearJointRows.h"
#include "QeldcJointRowsInternal.h"
#include "QeldcMechanismRowsInternal.h"
#include "QeldcRowFrame.h"
#include "QeldcRowFrameInternal.h"
#include "QeldcRowPrimitives.h"
#include "QeldsBody.h"

using namespace QeldcMechanismRowsDetail;

namespace {

constexpr int kWinchSlots = 4;

// The drum position from the frames, unwrapped against the stored one:
//   rotational  pos = −θ,  θ = atan2(z3·y0, z3·z0) moved by whole turns to within π of −pos;
//   linear      pos = −(p0 − p3)·x0.
// This is minus the gear position of slot 0 against slot 3 (QeldcGearPosition).
double drumPosition(const double (*F)[16], const QeldWinchJointData& w) {
  return -QeldcGearPosition(F, -w.drumPosition, 0, 3, w.drumMotion);
}

// The drum's rate along or about x_0 against the reference's along or about x_k: the angular
// velocities for a rotational drum, the linear ones for a linear drum; a reference without a
// solver body is at rest.
double drumRate(const QeldcConstraintHeader* header, const double (*F)[16], const QeldWinchJointData& w) {
  const bool turns = motionPart(w.drumMotion) == 3;
  const _QeldsBody* drum = header->solverBodies[0];
  double rate = QelVector3Dot(axisOf(F[0], 0), turns ? drum->angularVelocity : drum->linearVelocity);
  if (const _QeldsBody* reference = header->solverBodies[3])
    rate -= QelVector3Dot(axisOf(F[w.drumReferenceIndex], 0), turns ? reference->angularVelocity
                                                                    : reference->linearVelocity);
  return rate;
}

// Where the line length stands after this step's update.
enum class LineEnd { kFree, kAtMinimum, kAtMaximum };

// The line length L of the step, when ρ ≠ 0 and the drum has a solver body (else L as stored,
// free): positional, L = (o + pos)·ρ with the drum position pos brought up to date; else
// L −= ρ·(drum rate − v_d)·h·κ. Both move L by +ρ·v_d per second on a still drum (positional
// through o += h·v_d in the kinematic update). Then clamped to [L_min, L_max]. L and pos are
// stored only when finite (false otherwise).
bool updateLineLength(const QeldcConstraintHeader* header, const double (*F)[16], double h, QeldWinchJointData& w,
                      LineEnd* end) {
  *end = LineEnd::kFree;
  if (w.ratio == 0.0 || !header->solverBodies[0]) return true;
  double position = w.drumPosition;
  double L = w.distance;
  if (w.positional) {
    position = drumPosition(F, w);
    L = (w.positionOffset + position) * w.ratio;
  } else {
    L -= w.ratio * (drumRate(header, F, w) - w.differential) * h * w.lengthRateFactor;
  }
  if (L < w.minDistance) {
    L = w.minDistance;
    *end = LineEnd::kAtMinimum;
  } else if (L > w.maxDistance) {
    L = w.maxDistance;
    *end = LineEnd::kAtMaximum;
  }
  if (!std::isfinite(L) || !std::isfinite(position)) return false;
  w.drumPosition = position;
  w.distance = L;
  return true;
}

// The drum's part of a row: J0 += f·x0, J3 −= f·x_k, in the half the drum's motion selects,
// x_k the primary axis of the slot the drum reference index names. The reference is measured
// about the same axis as the line length update (drumRate) measures it, so a drum turning with
// its mount reels nothing and the mount is not twisted about an axis of its own.
void addDrum(QeldcRowFrame& f, const QeldWinchJointData& w, int row, double factor) {
  const int part = motionPart(w.drumMotion);
  addAxis(jacobian(f, 0, row), part, factor, axisOf(f.frames[0], 0));
  addAxis(jacobian(f, 3, row), part, -factor, axisOf(f.frames[w.drumReferenceIndex], 0));
}

}  // namespace

// Winch (kind 19): the line runs from p2 to p1, d = p1 − p2, ℓ = |d|, u = d/ℓ, and is reeled
// by the drum at slot 0 (turning about or sliding along x0) against its reference at slot 3,
// measured along x_k, k the drum reference index (0, or 3 with independent reference axes).
// The line length L of the step is updated first (updateLineLength). Rows:
//   row 0, the line:  C = ℓ − L,
//     J1 = (u, r1 × u),  J2 = (−u, −(r2 × u)),  J0 = ρ·x0,  J3 = −ρ·x_k  (drum in the half of
//     its motion, no lever terms), bounds [−T_max, T_min]: the line pulls up to T_max and
//     pushes up to T_min; linear position level (10), not warm-started;
//   row 1, only with L at an end, holds the drum:  Ċ = ω0·x0 − ω3·x_k (or the linear rates)
//     = 0, J0 = x0, J3 = −x_k, no type bits;
//     at L_min:  bounds [−T_max, 0] (no further hauling in);
//     at L_max:  bounds [0, u1] (no further paying out) and row 0's upper bound T_up:
//       T_max > T_min, taut (ℓ >= L_max):  T_up = T_max,  u1 = T_max;
//       T_max > T_min, slack:              T_up = T_min,  u1 = T_max;
//       T_max <= T_min:                    T_up = T_min,  u1 = T_min.
int QeldcAddWinchJoint(QeldsConstraints* rows, QeldcConstraintHeader* header,
                       const QeldcConstraintParameters* params) {
  QeldcRowFrame f;
  if (!QeldcJointRowsDetail::begin(rows, header, params, kQeldKindWinchJoint, kWinchSlots, &f, __func__)) return 0;
  QeldWinchJointData& w = *kindData<QeldWinchJointData>(header);
  if (!usedSlot(header, w.drumReferenceIndex, __func__)) return 0;
  LineEnd end;
  if (!updateLineLength(header, f.frames, params->h, w, &end)) {
    QelRefuse(__func__, "The line length would not be finite.\n");
    return 0;
  }

  double d[3];
  sub3(point(f.frames[1]), point(f.frames[2]), d);
  double* lineJ[2] = {f.J[1], f.J[2]};
  const double lineLevers[2][3] = {{f.levers[1][0], f.levers[1][1], f.levers[1][2]},
                                   {f.levers[2][0], f.levers[2][1], f.levers[2][2]}};
  if (QeldcSetDistanceConstraint(&f.factors, lineJ, 0, d, lineLevers, w.distance, 1) != 1) return 0;
  addDrum(f, w, 0, w.ratio);
  f.factors.lower[0] = -w.maxTorque;
  f.factors.upper[0] = w.minTorque;
  const int n = end == LineEnd::kFree ? 1 : 2;
  if (end != LineEnd::kFree) addDrum(f, w, 1, 1.0);
  if (end == LineEnd::kAtMinimum) {
    setRow(f, 1, -w.maxTorque, 0.0, 0.0, 0.0, 0);
  } else if (end == LineEnd::kAtMaximum) {
    const bool taut = length3(d) >= w.maxDistance;
    const bool pullsHarder = w.maxTorque > w.minTorque;
    f.factors.upper[0] = pullsHarder && taut ? w.maxTorque : w.minTorque;
    setRow(f, 1, 0.0, pullsHarder ? w.maxTorque : w.minTorque, 0.0, 0.0, 0);
  }
  return finish(rows, header, f, kWinchSlots, n, params, __func__);
}

// Double winch (kind 20): the line spans the line attachment points A0 and A1 (where it
// leaves each pulley, kept by the kind's kinematic update) N times, d = A0 − A1:
//   C = |d| − L/N,  u = d/|d| ((1, 0, 0) at |d| = 0),
//   J0 = (u, ρ0 × u),  J1 = (−u, −(ρ1 × u)),  ρ_i = A_i − c_i  (c_i slot i's centre of mass;
//   an empty slot is the world, ρ_i = A_i),
// target v_L (the line length velocity), bounds [−F_max, −F_min]: the line only pulls.
// Linear position level (10), not warm-started. A line count N <= 0 gives no row.
int QeldcAddDoubleWinchJoint(QeldsConstraints* rows, QeldcConstraintHeader* header,
                             const QeldcConstraintParameters* params) {
  QeldcRowFrame f;
  if (!QeldcJointRowsDetail::begin(rows, header, params, kQeldKindDoubleWinchJoint, 2, &f, __func__)) return 0;
  const QeldDoubleWinchJointData& w = *kindData<QeldDoubleWinchJointData>(header);
  QEL_REFUSE_IF(!(w.lineCount > 0.0), 0, "Line count %g is not positive.\n", w.lineCount);
  double levers[2][3];
  for (int i = 0; i < 2; ++i) {
    const double* T = header->comTransforms[i];
    for (int e = 0; e < 3; ++e) levers[i][e] = w.lineAttachment[i][e] - (T ? T[12 + e] : 0.0);
  }
  double d[3];
  sub3(w.lineAttachment[0], w.lineAttachment[1], d);
  if (QeldcSetDistanceConstraint(&f.factors, f.J, 0, d, levers, 0.0, 0) != 1) return 0;
  setRow(f, 0, -w.maxForce, -w.minForce, w.lineLengthVelocity, length3(d) - w.lineLength / w.lineCount,
         kQeldcRowLinearPosition);
  return finish(rows, header, f, 2, 1, params, __func__);
}

void QeldcUpdateWinchPositions(QeldcConstraintHeader* header) {
  QEL_REFUSE_NULL(header, , "Header");
  QEL_REFUSE_IF(header->kind != kQeldKindWinchJoint, , "Header is not a winch's (kind %d).\n", header->kind);
  QEL_REFUSE_IF(header->bodyCount < kWinchSlots, , "Body count %d is below %d.\n", header->bodyCount, kWinchSlots);
  if (!header->solverBodies[0]) return;
  double F[kWinchSlots][16];
  QeldcWorldAttachmentFrames(header, kWinchSlots, F, nullptr);
  QeldWinchJointData& w = *kindData<QeldWinchJointData>(header);
  const double position = drumPosition(F, w);
  QEL_REFUSE_IF(!std::isfinite(position), , "The drum position would not be finite.\n");
  w.drumPosition = position;
}

void QeldcUpdateDoubleWinchPositions(QeldcConstraintHeader*) {}
