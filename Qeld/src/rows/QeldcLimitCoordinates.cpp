#include "QeldcLimitCoordinates.h"

#include <cmath>
#include <numbers>

#include "QelCheck.h"
#include "QelScalar.h"
#include "QelVector3.h"
#include "QeldBaseConstraint.h"
#include "QeldConstraintKind.h"
#include "QeldLimit.h"
#include "QeldcJointRowsInternal.h"
#include "QeldcLimitRows.h"
#include "QeldcRowFrameInternal.h"

using QeldcJointRowsDetail::axisOf;

namespace {

constexpr double kPi = std::numbers::pi;
// Below this distance an orbit has no direction to turn about.
constexpr double kOrbitFloor = 1e-7;

// The check of the exported measures, in the caller's name: the records, then what the limit
// measures (slot 0 or 1; axis 0, 1 or 2 unless it is a distance).
bool measurable(const QeldcConstraintHeader* h, const QeldcLimit* l, const char* function) {
  if (!h) return QelRefuse(function, "Header is null.\n");
  if (!l) return QelRefuse(function, "Limit is null.\n");
  return QeldcLimitMeasuresValidAxis(l, function);
}

// F_i and the levers of the first two slots, and the separation d = p0 - p1 of their points.
struct WorldFrames {
  double F[2][16];
  double levers[2][3];
  double d[3];
};

WorldFrames worldFrames(const QeldcConstraintHeader* h) {
  WorldFrames w;
  QeldcWorldAttachmentFrames(h, 2, w.F, w.levers);
  for (int k = 0; k < 3; ++k) w.d[k] = w.F[0][12 + k] - w.F[1][12 + k];
  return w;
}


// θ moved by whole turns to within π of the previous value P:
//   θ > P + π:  θ += 2π·(trunc((P + π − θ)/2π) − 1);   P > θ + π:  θ += 2π·(trunc((P − θ − π)/2π) + 1).
double unwrap(double theta, double previous) {
  const double turn = 2.0 * kPi;
  if (theta > previous + kPi)
    theta += turn * (std::trunc((previous + kPi - theta) / turn) - 1.0);
  else if (previous > theta + kPi)
    theta += turn * (std::trunc((previous - theta - kPi) / turn) + 1.0);
  return theta;
}

// The velocity block of slot k: linear (v) at 0, angular (ω) at 4; zeros for a slot without one.
struct SlotVelocity {
  double v[3] = {0.0, 0.0, 0.0};
  double w[3] = {0.0, 0.0, 0.0};
};

SlotVelocity slotVelocity(const QeldcConstraintHeader* h, int k) {
  SlotVelocity s;
  if (const double* block = h->velocities[k]) {
    QelVector3Copy(block, s.v);
    QelVector3Copy(block + 4, s.w);
  }
  return s;
}

// Velocity of slot k's attachment point along axis: (v + ω × r)·axis, r its lever.
double pointVelocityAlong(const QeldcConstraintHeader* h, int k, const double* axis, const double* lever) {
  const SlotVelocity s = slotVelocity(h, k);
  double wr[3];
  QelVector3Cross(s.w, lever, wr);
  return QelVector3Dot(s.v, axis) + QelVector3Dot(wr, axis);
}

// Rows a = V[i][k] of the other frame measured in the plane of rows U[i][k] and V[i][k] of
// F_i, so that a positive turn of body 0 about the axis reads positive from either slot.
void angleRows(int i, int k, int& u, int& v) {
  static const int U[2][3] = {{2, 0, 1}, {1, 2, 0}};
  static const int V[2][3] = {{1, 2, 0}, {2, 0, 1}};
  u = U[i][k];
  v = V[i][k];
}

}  // namespace

bool QeldcLimitMeasuresValidAxis(const QeldcLimit* l, const char* function) {
  if (l->type < QELD_LIMIT_LINEAR || l->type > QELD_LIMIT_DISTANCE)
    return QelRefuse(function, "Limit type %d is not 0, 1 or 2.\n", l->type);
  if (l->referenceSlot != 0 && l->referenceSlot != 1)
    return QelRefuse(function, "Limit reference slot %d is not 0 or 1.\n", l->referenceSlot);
  if (l->type == QELD_LIMIT_DISTANCE || (l->axisIndex >= 0 && l->axisIndex <= 2)) return true;
  return QelRefuse(function, "Limit axis index %d is not 0, 1 or 2.\n", l->axisIndex);
}

double QeldcUpdateRotationalPosition(double previous, const double* a, const double* b, const double* c) {
  QEL_REFUSE_IF(!a || !b || !c, previous, "A vector is null.\n");
  return unwrap(std::atan2(QelVector3Dot(a, c), QelVector3Dot(a, b)), previous);
}

// previous := position;  position := unwrap(atan2(a·c, a·b), previous).
void QeldcUpdateRotationalPosition(QeldcConstraintHeader*, QeldcLimit* l, const double a[3], const double b[3],
                                   const double c[3]) {
  QEL_REFUSE_NULL(l, , "Limit");
  QEL_REFUSE_IF(!a || !b || !c, , "A vector is null.\n");
  l->previousPosition = l->position;
  l->position = unwrap(std::atan2(QelVector3Dot(a, c), QelVector3Dot(a, b)), l->previousPosition);
}

// The angle of frame F_i about its axis k (i the reference slot, j the other of slots 0 and 1):
//   position := unwrap(−atan2(a·u, a·v), previous),  u = row U[i][k], v = row V[i][k] of F_i,
//   a = row V[i][k] of F_j.
void QeldcUpdateRotationalPosition(QeldcConstraintHeader*, QeldcLimit* l, const double (*frames)[16]) {
  QEL_REFUSE_NULL(l, , "Limit");
  QEL_REFUSE_NULL(frames, , "Frames");
  if (!QeldcLimitMeasuresValidAxis(l, __func__)) return;
  const int i = l->referenceSlot;
  int u, v;
  angleRows(i, l->axisIndex, u, v);
  const double* a = axisOf(frames[1 - i], v);
  l->previousPosition = l->position;
  l->position = unwrap(-std::atan2(QelVector3Dot(a, axisOf(frames[i], u)), QelVector3Dot(a, axisOf(frames[i], v))),
                       l->previousPosition);
}

// (v_0 + ω_0 × r_0)·axis − (v_1 + ω_1 × r_1)·axis.
double QeldcGetBodiesRelLinearVelocityAlong(const QeldcConstraintHeader* h, const double axis[3],
                                            const double levers[][3]) {
  QEL_REFUSE_NULL(h, 0.0, "Header");
  QEL_REFUSE_IF(!axis || !levers, 0.0, "Axis or levers are null.\n");
  return pointVelocityAlong(h, 0, axis, levers[0]) - pointVelocityAlong(h, 1, axis, levers[1]);
}

// (ω_0 − ω_1)·axis.
double QeldcGetBodiesRelAngularVelocityAbout(const QeldcConstraintHeader* h, const double axis[3]) {
  QEL_REFUSE_NULL(h, 0.0, "Header");
  QEL_REFUSE_NULL(axis, 0.0, "Axis");
  const SlotVelocity s0 = slotVelocity(h, 0), s1 = slotVelocity(h, 1);
  return QelVector3Dot(s0.w, axis) - QelVector3Dot(s1.w, axis);
}

// The turn rate of body 1 about body 0 seen along axis: with u = v_1 − v_0 and n the unit
// direction between them at distance D,  Ω = (u × n)/D,  result (Ω − ω_0)·axis;  0 below 1e-7.
double QeldcGetBodiesRelOrbitalVelocityAbout(const QeldcConstraintHeader* h, const double axis[3], double distance,
                                             const double direction[3]) {
  QEL_REFUSE_NULL(h, 0.0, "Header");
  QEL_REFUSE_IF(!axis || !direction, 0.0, "Axis or direction is null.\n");
  QEL_REFUSE_IF(std::isnan(distance), 0.0, "Distance is NaN.\n");
  if (distance < kOrbitFloor) return 0.0;
  const SlotVelocity s0 = slotVelocity(h, 0), s1 = slotVelocity(h, 1);
  const double u[3] = {s1.v[0] - s0.v[0], s1.v[1] - s0.v[1], s1.v[2] - s0.v[2]};
  double omega[3];
  QelVector3Cross(u, direction, omega);
  for (int k = 0; k < 3; ++k) omega[k] = omega[k] / distance - s0.w[k];
  return QelVector3Dot(omega, axis);
}

double QeldcConstraintGetLimitLinearPosition(QeldcConstraintHeader* h, QeldcLimit* l) {
  if (!measurable(h, l, __func__)) return 0.0;
  const WorldFrames frames = worldFrames(h);
  l->position = QelVector3Dot(frames.d, axisOf(frames.F[l->referenceSlot], l->axisIndex));
  return l->position;
}

// A double hinge measures the separation direction n in the plane of rows (1, 2, 0)[k] and
// (2, 0, 1)[k] of its reference frame; every other kind the frames' own turn.
double QeldcConstraintGetLimitRotationalPosition(QeldcConstraintHeader* h, QeldcLimit* l) {
  if (!measurable(h, l, __func__)) return 0.0;
  const WorldFrames frames = worldFrames(h);
  if (h->kind == kQeldKindDoubleHinge) {
    double n[3] = {frames.d[0], frames.d[1], frames.d[2]};
    QelVector3NormalizeOr(n, QelVector3UnitX());
    static const int B[3] = {1, 2, 0};
    static const int C[3] = {2, 0, 1};
    const double* F = frames.F[l->referenceSlot];
    QeldcUpdateRotationalPosition(h, l, n, axisOf(F, B[l->axisIndex]), axisOf(F, C[l->axisIndex]));
  } else {
    QeldcUpdateRotationalPosition(h, l, frames.F);
  }
  return l->position;
}

double QeldcConstraintGetLimitDistancePosition(QeldcConstraintHeader* h, QeldcLimit* l) {
  if (!measurable(h, l, __func__)) return 0.0;
  const WorldFrames frames = worldFrames(h);
  l->position = std::sqrt(QelVector3Dot(frames.d, frames.d));
  return l->position;
}

double QeldcConstraintLimitGetCurrentVelocity(QeldcConstraintHeader* h, QeldcLimit* l) {
  if (!measurable(h, l, __func__)) return 0.0;
  if (!h->solverBodies[0] && !h->solverBodies[1]) return 0.0;
  const WorldFrames frames = worldFrames(h);
  switch (l->type) {
    case QELD_LIMIT_ANGULAR:
      l->velocity = QeldcGetBodiesRelAngularVelocityAbout(h, axisOf(frames.F[l->referenceSlot], l->axisIndex));
      break;
    case QELD_LIMIT_LINEAR:
      l->velocity =
          QeldcGetBodiesRelLinearVelocityAlong(h, axisOf(frames.F[l->referenceSlot], l->axisIndex), frames.levers);
      break;
    case QELD_LIMIT_DISTANCE: {
      const double s2 = QelVector3Dot(frames.d, frames.d);
      l->velocity = 0.0;
      if (s2 > 1e-14) {
        const double s = std::sqrt(s2);
        const double u[3] = {frames.d[0] / s, frames.d[1] / s, frames.d[2] / s};
        l->velocity = QeldcGetBodiesRelLinearVelocityAlong(h, u, frames.levers);
      }
      break;
    }
    default:
      break;
  }
  return l->velocity;
}
