// The kind data and operations of the winch and the double winch, and the double winch's line
// attachment and kinematic update.
#include "QeldWinchJoints.h"

#include <ZyFoundation/ZyLog.h>

#include <atomic>
#include <cfloat>

#include "QelVector3.h"
#include "QeldBaseConstraint.h"
#include "QeldConstraintKind.h"
#include "QeldMechanismsInternal.h"
#include "QeldcGearJointRows.h"
#include "QeldcMechanismRowsInternal.h"
#include "QeldcRowFrameInternal.h"
#include "QeldsBody.h"

using namespace QeldMechanismDetail;
using QeldConstraintDetail::finiteValues;
using QeldcMechanismRowsDetail::length3;

namespace {

constexpr double kMeanLifetime = 1.0 / 6.0;
// A cross product of a pulley axis and the line at or below this length: the axis lies along
// the line and gives no side to leave the pulley on.
constexpr double kParallelFloor = 1e-14;
// Below this a length, velocity or acceleration counts as none in the kinematic update.
constexpr double kRestFloor = 1e-7;

// Read by every double winch's update, set between steps.
std::atomic<int> gLineAttachmentIterations{5};

QeldWinchJointData* winch(QeldBaseConstraint* c, const char* function) {
  return dataOf<QeldWinchJointData>(c, kQeldKindWinchJoint, function);
}
const QeldWinchJointData* winch(const QeldBaseConstraint* c, const char* function) {
  return dataOf<QeldWinchJointData>(c, kQeldKindWinchJoint, function);
}
QeldDoubleWinchJointData* doubleWinch(QeldBaseConstraint* c, const char* function) {
  return dataOf<QeldDoubleWinchJointData>(c, kQeldKindDoubleWinchJoint, function);
}

// A winch's torque bound: only a value above 0 is a torque.
void setPositiveTorque(QeldWinchJointData* w, double QeldWinchJointData::*field, double t, const char* function) {
  if (!w || !finiteValues(function, {t})) return;
  if (t > 0.0)
    w->*field = t;
  else
    QelRefuse(function, "The torque must be positive.\n");
}

// A = p + r·n/|n|, n = a × d; false (and the debug message of the attachment search) when the
// axis lies along the line.
bool leavePulley(const double* p, const double* a, double r, const double* d, double* A) {
  double n[3];
  QelVector3Cross(a, d, n);
  const double m = length3(n);
  if (m <= kParallelFloor) {
    Zy::LogDebug(
        "QeldDoubleWinchUpdateLineAttachment: cannot update line attachment which are parallel to a pulley's "
        "rotation axis.\n");
    return false;
  }
  for (int e = 0; e < 3; ++e) A[e] = p[e] + r * n[e] / m;
  return true;
}

// The line attachment search (see the header) from the pulleys' world frames F_0 and F_1.
void updateLineAttachment(QeldDoubleWinchJointData& w, const double (*F)[16]) {
  double* A0 = w.lineAttachment[0];
  double* A1 = w.lineAttachment[1];
  QelVector3Copy(F[0] + 12, A0);
  QelVector3Copy(F[1] + 12, A1);
  const int iterations = gLineAttachmentIterations.load(std::memory_order_relaxed);
  for (int k = 0; k < iterations; ++k) {
    double d[3] = {A0[0] - A1[0], A0[1] - A1[1], A0[2] - A1[2]};
    QelVector3NormalizeOr(d, QelVector3UnitX());
    if (!leavePulley(F[0] + 12, F[0], w.radius[0], d, A0)) return;
    if (!leavePulley(F[1] + 12, F[1], w.radius[1], d, A1)) return;
  }
}

// The pulleys' world frames: the attachment frames with their bodies' centre-of-mass transforms.
void pulleyFrames(const QeldBaseConstraint* c, double F[2][16]) { QeldcWorldAttachmentFrames(&c->header, 2, F, nullptr); }

// Pulley k's angular velocity corrected by the turn ω of the line between the pulleys: along
// its own spin axis when it spins, else along its pulley axis a.
void addLineTurn(double* W, const double* omega, const double* a) {
  double n[3];
  const double spin = length3(W);
  if (spin > kRestFloor) {
    for (int e = 0; e < 3; ++e) n[e] = W[e] / spin;
  } else {
    QelVector3Copy(a, n);
  }
  const double along = QelVector3Dot(omega, n);
  for (int e = 0; e < 3; ++e) W[e] += along * n[e];
}

// The rate at which the pulleys reel the line:
//   rate = (W0·a0)·r0 + v_L − (W1·a1)·r1,
// W_i the solver bodies' angular velocities (0 without one). With the consider flag set, a
// span len = |A0 − A1| > 1e-7 along u and centres moving relative to each other
// (v = v0 − v1, acceleration w = a0 − a1, either above 1e-7): x = v + (h/2)·w, and when
// |x| > 1e-7 the line turns at ω = (x × u)/len, which each pulley sees as extra spin.
double reelRate(const QeldBaseConstraint* c, const QeldDoubleWinchJointData& w, const double (*F)[16], double h) {
  double v[3] = {}, acc[3] = {}, W[2][3] = {};
  for (int i = 0; i < 2; ++i) {
    const _QeldsBody* s = c->header.solverBodies[i];
    if (!s) continue;
    const double sign = i == 0 ? 1.0 : -1.0;
    for (int e = 0; e < 3; ++e) {
      v[e] += sign * s->linearVelocity[e];
      acc[e] += sign * s->linearAcceleration[e];
      W[i][e] = s->angularVelocity[e];
    }
  }
  double u[3];
  for (int e = 0; e < 3; ++e) u[e] = w.lineAttachment[0][e] - w.lineAttachment[1][e];
  const double span = length3(u);
  QelVector3NormalizeOr(u, QelVector3UnitX());
  if (w.considerPulleyLinearVelocity && span > kRestFloor && (length3(v) > kRestFloor || length3(acc) > kRestFloor)) {
    double x[3];
    for (int e = 0; e < 3; ++e) x[e] = v[e] + 0.5 * h * acc[e];
    if (length3(x) > kRestFloor) {
      double omega[3];
      QelVector3Cross(x, u, omega);
      for (double& e : omega) e /= span;
      for (int i = 0; i < 2; ++i) addLineTurn(W[i], omega, F[i]);
    }
  }
  return QelVector3Dot(W[0], F[0]) * w.radius[0] + w.lineLengthVelocity - QelVector3Dot(W[1], F[1]) * w.radius[1];
}

}  // namespace

// ---- Winch ----

QELD_MECHANISM_VALUE(QeldWinchJointGetRatio, QeldWinchJointSetRatio, winch, QeldWinchJointData, ratio)
QELD_MECHANISM_VALUE(QeldWinchJointGetDifferential, QeldWinchJointSetDifferential, winch, QeldWinchJointData,
                     differential)
QELD_MECHANISM_LENGTH(QeldWinchJointGetDistance, QeldWinchJointSetDistance, winch, QeldWinchJointData, distance)
QELD_MECHANISM_LENGTH(QeldWinchJointGetMinDistance, QeldWinchJointSetMinDistance, winch, QeldWinchJointData,
                      minDistance)
QELD_MECHANISM_LENGTH(QeldWinchJointGetMaxDistance, QeldWinchJointSetMaxDistance, winch, QeldWinchJointData,
                      maxDistance)
QELD_MECHANISM_GETTER(QeldWinchJointGetMaxTorque, winch, QeldWinchJointData, maxTorque)
QELD_MECHANISM_GETTER(QeldWinchJointGetMinTorque, winch, QeldWinchJointData, minTorque)
void QeldWinchJointSetMaxTorque(QeldBaseConstraint* joint, double t) {
  setPositiveTorque(winch(joint, __func__), &QeldWinchJointData::maxTorque, t, __func__);
}
void QeldWinchJointSetMinTorque(QeldBaseConstraint* joint, double t) {
  setPositiveTorque(winch(joint, __func__), &QeldWinchJointData::minTorque, t, __func__);
}
void QeldWinchJointUseIndependentReferenceAxes(QeldBaseConstraint* joint, int flag) {
  if (QeldWinchJointData* w = winch(joint, __func__)) w->drumReferenceIndex = flag ? 3 : 0;
}

void QeldWinchJointUpdateDifferentialPosition(QeldBaseConstraint* joint) {
  QeldWinchJointData* w = winch(joint, __func__);
  if (!w) return;
  QeldcUpdateWinchPositions(&joint->header);
  const double offset = w->ratio == 0.0 ? -w->drumPosition : w->distance / w->ratio - w->drumPosition;
  QEL_REFUSE_IF(!std::isfinite(offset), , "The position offset would not be finite.\n");
  w->positionOffset = offset;
}

void QeldWinchUpdateKinematic(QeldBaseConstraint* joint, double h) {
  QeldWinchJointData* w = winch(joint, __func__);
  if (w && validStep(h, __func__) && w->positional) advance(w->positionOffset, w->differential, h, __func__);
}

// ---- Double winch ----

void QeldDoubleWinchJointSetLineAttachmentIterationCount(int n) {
  gLineAttachmentIterations.store(n, std::memory_order_relaxed);
}
int QeldDoubleWinchJointGetLineAttachmentIterationCount() {
  return gLineAttachmentIterations.load(std::memory_order_relaxed);
}

void QeldDoubleWinchUpdateLineAttachment(QeldBaseConstraint* joint) {
  QeldDoubleWinchJointData* w = doubleWinch(joint, __func__);
  if (!w) return;
  double F[2][16];
  pulleyFrames(joint, F);
  updateLineAttachment(*w, F);
}

void QeldDoubleWinchUpdateKinematic(QeldBaseConstraint* joint, double h) {
  QeldDoubleWinchJointData* w = doubleWinch(joint, __func__);
  if (!w || !validStep(h, __func__)) return;
  double F[2][16];
  pulleyFrames(joint, F);
  updateLineAttachment(*w, F);
  QEL_REFUSE_IF(!(w->lineCount > 0.0), , "Line count %g is not positive.\n", w->lineCount);
  double L = w->lineLength + reelRate(joint, *w, F, h) * h / w->lineCount;
  if (L > w->maxLineLength)
    L = w->maxLineLength;
  else if (L < w->minLineLength)
    L = w->minLineLength;
  QEL_REFUSE_IF(!std::isfinite(L), , "The line length would not be finite.\n");
  w->lineLength = L;
}

// ---- Kind-table hooks ----

void QeldWinchJointAtCreation(QeldBaseConstraint* c) { c->kinematicUpdate = QeldWinchUpdateKinematic; }

void QeldWinchJointAtReset(QeldBaseConstraint* c) {
  *QeldJointDetail::kindData<QeldWinchJointData>(c) = {.ratio = 1.0,
                                                       .maxTorque = DBL_MAX,
                                                       .minTorque = 0.0,
                                                       .differential = 0.0,
                                                       .positional = 1,
                                                       .drumPosition = 0.0,
                                                       .positionOffset = 0.0,
                                                       .positionOffsetMeanLifetime = kMeanLifetime,
                                                       .distance = 0.0,
                                                       .minDistance = 0.0,
                                                       .maxDistance = DBL_MAX,
                                                       .lengthRateFactor = 1.0,
                                                       .drumMotion = 3,
                                                       .drumReferenceIndex = 0};
}

void QeldDoubleWinchJointAtCreation(QeldBaseConstraint* c) { c->kinematicUpdate = QeldDoubleWinchUpdateKinematic; }

void QeldDoubleWinchJointAtReset(QeldBaseConstraint* c) {
  *QeldJointDetail::kindData<QeldDoubleWinchJointData>(c) = {.radius = {1.0, 1.0},
                                                             .lineCount = 1.0,
                                                             .maxForce = DBL_MAX,
                                                             .minForce = 0.0,
                                                             .lineLengthVelocity = 0.0,
                                                             .lineLength = 0.0,
                                                             .minLineLength = 0.0,
                                                             .maxLineLength = DBL_MAX,
                                                             .considerPulleyLinearVelocity = 1,
                                                             .lineAttachment = {}};
}
