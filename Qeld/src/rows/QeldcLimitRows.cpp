#include "QeldcLimitRows.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "QelCheck.h"
#include "QelScalar.h"
#include "QelVector3.h"
#include "QeldBaseConstraint.h"
#include "QeldLimit.h"
#include "QeldcConstraintParameters.h"
#include "QeldcJointRowsInternal.h"
#include "QeldcRowFrame.h"
#include "QeldcRowPrimitives.h"
#include "QeldsConstraints.h"

// Notation of this file, for one limit record L at step h:
//   p = position + offset (the coordinate as it is compared with stops and the lock),
//   o = overshoot (p beyond the stop on its side, negative below the lower stop),
//   S = the stop on the side of o (lower when o < 0, else upper),
//   λ the row's force; a stop pushes back only (λ ≥ 0 at the lower stop, λ ≤ 0 at the upper).
// Every row written here carries its own softness (type 32); the end step only floors it.

using QeldcJointRowsDetail::axisOf;
using QeldcJointRowsDetail::limitDriverRows;
using QeldcJointRowsDetail::rowFits;
using QeldcJointRowsDetail::unit3;
using QeldcJointRowsDetail::validFactorArrays;
using QeldcJointRowsDetail::validParams;

namespace {

// What counts as beyond a stop, and how far inside a stop a lock target is kept.
constexpr double kStopTolerance = 1e-14;
// A motor heading into a stop keeps this share of the speed that would just reach it.
constexpr double kMotorStopApproach = 0.9;

// ---- Boundary checks, in the caller's name ----

bool validFactors(const QeldsInputRowFactors* f, int row, const char* function) {
  if (!validFactorArrays(f, function)) return false;
  if (row >= 0 && row < kQeldConstraintMaxRows) return true;
  return QelRefuse(function, "Row %d is not in 0..15.\n", row);
}

// The arguments of a row writer: factors and row, parameters, limit.
bool validRowWriter(const QeldsInputRowFactors* f, const QeldcConstraintParameters* p, int row, const QeldcLimit* l,
                    const char* function) {
  if (!validFactors(f, row, function) || !validParams(p, function)) return false;
  return l ? true : QelRefuse(function, "Limit is null.\n");
}

bool validUpdate(const QeldcConstraintHeader* h, const QeldcConstraintParameters* p, const QeldcLimit* l,
                 const char* function) {
  if (!h) return QelRefuse(function, "Header is null.\n");
  if (!l) return QelRefuse(function, "Limit is null.\n");
  return validParams(p, function);
}

// ---- Shared pieces of the row factors ----

double coordinate(const QeldcLimit* l) { return l->position + l->offset; }

// Softness of a row of compliance c and damping d:
//   gamma = 1/(d·c/h + 1) (0 for d = DBL_MAX),  epsilon = c·gamma/h².
// Where c·d or c·gamma/h² overflow (a lock spring of stiffness 0 has c = DBL_MAX), epsilon takes
// its limit form 1/(h·d + h²/c), the same value where the products stay finite.
void setSoftness(QeldsInputRowFactors* f, int row, const QeldcConstraintParameters* p, double c, double d) {
  if (d == DBL_MAX) {
    f->gamma[row] = 0.0;
    f->epsilon[row] = 0.0;
    return;
  }
  const double gamma = 1.0 / (d * c * p->invH + 1.0);
  double epsilon = c * gamma * p->invH2;
  if (!std::isfinite(epsilon) || gamma == 0.0)
    epsilon = std::min(1.0 / (d * p->h + p->h * p->h / c), DBL_MAX);
  f->gamma[row] = gamma;
  f->epsilon[row] = epsilon;
}

// The stop's own target: the stop velocity v_s, and on an approach (r·o ≥ 0 with
// r = (velocity − v_s)·restitution) the bounce v_s − r.
double bounceVelocity(const QeldcLimit* l, const QeldSingleLimit& s) {
  const double r = (l->velocity - s.velocity) * s.restitution;
  return r * l->overshoot >= 0.0 ? s.velocity - r : s.velocity;
}

// The bounds of a stop that only pushes back: [0, F_S] at the lower stop, [−F_S, 0] at the upper.
void pushBackBounds(QeldsInputRowFactors* f, int row, const QeldcLimit* l, const QeldSingleLimit& s) {
  const bool lower = l->overshoot < 0.0;
  f->lower[row] = lower ? 0.0 : -s.maxForce;
  f->upper[row] = lower ? s.maxForce : 0.0;
}

// A motor at a stop that drives away from it: its desired velocity, unless one step at that
// speed would end beyond a stop (q = p + h·v); then the speed that reaches the stop, never
// pointing into it.
double motorAwayVelocity(const QeldcLimit* l, double h) {
  const double p = coordinate(l);
  const double q = p + h * l->motorVelocity;
  if (q < l->lower.stop + kStopTolerance) return std::min((l->lower.stop - p) / h, 0.0);
  if (q > l->upper.stop - kStopTolerance) return std::max((l->upper.stop - p) / h, 0.0);
  return l->motorVelocity;
}

// Stop row (at the stop S on the side of o):
//   C = p − S.stop for a free coordinate (its current value, though o was predicted), else o;
//   J = the limit's row (linear along its axis, angular about it), written by the caller;
//   softness from S's compliance and damping; target the stop velocity or the bounce;
//   λ pushes back only ([0, F_S] or [−F_S, 0]), except for a motorized coordinate:
//     driving into the stop: the motor's force range on the open side ([F_min, F_S] at the
//       lower stop, [−F_S, F_max] at the upper), the bounce target kept;
//     driving away: the motor's target (limited not to cross a stop within the step) and the
//       wider of the two force ranges.
void stopFactors(QeldsInputRowFactors* f, const QeldcConstraintParameters* p, int row, const QeldcLimit* l) {
  const double o = l->overshoot;
  const QeldSingleLimit& s = o < 0.0 ? l->lower : l->upper;
  f->rowFlags[row] |= kQeldcRowOwnFactors;
  if (o == 0.0 || s.compliance < 0.0) return;
  f->phi[row] = l->controlMode == QELD_LIMIT_FREE ? coordinate(l) - s.stop : o;
  setSoftness(f, row, p, s.compliance, s.damping);
  f->velocity[row] = bounceVelocity(l, s);
  if (l->controlMode != QELD_LIMIT_MOTORIZED) {
    pushBackBounds(f, row, l, s);
    return;
  }
  const double v = l->motorVelocity;
  const bool into = (o < 0.0 && v <= 0.0) || (o > 0.0 && v >= 0.0);
  if (into) {
    f->lower[row] = o < 0.0 ? l->motorMinForce : -s.maxForce;
    f->upper[row] = o < 0.0 ? s.maxForce : l->motorMaxForce;
  } else {
    f->velocity[row] = motorAwayVelocity(l, p->h);
    f->lower[row] = std::min(-s.maxForce, l->motorMinForce);
    f->upper[row] = std::max(s.maxForce, l->motorMaxForce);
  }
}

// Lock row:  C = p − lock position,  target the lock velocity,  λ ∈ [F_lock,min, F_lock,max],
// softness of the lock spring (compliance 0: rigid, then the default floor).
//   Plastic drag, c' = max(lock compliance, the parameters' compliance of the coordinate's
//   family): a coordinate beyond what the force range holds (p < lock − c'·F_max or
//   p > lock − c'·F_min) drags the lock position to p + c'·F_max or p + c'·F_min.
//   Stops (limits active): a lock position on or beyond a stop moves just inside it, and its
//   velocity is limited to the one that reaches the stop within the step.
// Both changes stay in the record.
void lockFactors(QeldsInputRowFactors* f, const QeldcConstraintParameters* p, int row, QeldcLimit* l) {
  const double x = coordinate(l);
  if (l->lockPlastic) {
    const double family = l->type == QELD_LIMIT_ANGULAR ? p->angularCompliance : p->linearCompliance;
    const double c = std::max(l->lockCompliance, family);
    if (x < l->lockPosition - c * l->lockMaxForce)
      l->lockPosition = x + c * l->lockMaxForce;
    else if (x > l->lockPosition - c * l->lockMinForce)
      l->lockPosition = x + c * l->lockMinForce;
  }
  if (l->state != QELD_LIMIT_INACTIVE) {
    if (l->lockPosition <= l->lower.stop) {
      l->lockPosition = l->lower.stop + kStopTolerance;
      l->lockVelocity = std::max(std::min((l->lower.stop - x) * p->invH, 0.0), l->lockVelocity);
    } else if (l->lockPosition >= l->upper.stop) {
      l->lockPosition = l->upper.stop - kStopTolerance;
      l->lockVelocity = std::min(std::max((l->upper.stop - x) * p->invH, 0.0), l->lockVelocity);
    }
  }
  f->lower[row] = l->lockMinForce;
  f->upper[row] = l->lockMaxForce;
  f->phi[row] = x - l->lockPosition;
  f->velocity[row] = l->lockVelocity;
  setSoftness(f, row, p, l->lockCompliance, l->lockDamping);
  f->rowFlags[row] |= kQeldcRowOwnFactors;
}

// Motor row, velocity level:  J·v → v_m (the desired velocity),  λ ∈ [F_min, F_max],
// epsilon = motor loss/h, gamma = 0, no position error. With the stops active, a motor whose
// next step would end beyond a stop (q = p + h·v_m) slows to 0.9·(stop − p)/h; a target that
// would point against v_m (a coordinate already beyond the stop) becomes 0.
void motorFactors(QeldsInputRowFactors* f, const QeldcConstraintParameters* p, int row, const QeldcLimit* l) {
  const double v = l->motorVelocity;
  double target = v;
  if (l->state != QELD_LIMIT_INACTIVE) {
    const double x = coordinate(l);
    const double q = x + p->h * v;
    if (q < l->lower.stop + kStopTolerance)
      target = kMotorStopApproach * (l->lower.stop - x) * p->invH;
    else if (q > l->upper.stop - kStopTolerance)
      target = kMotorStopApproach * (l->upper.stop - x) * p->invH;
  }
  if (target * v <= 0.0) target = 0.0;
  f->lower[row] = l->motorMinForce;
  f->upper[row] = l->motorMaxForce;
  f->phi[row] = 0.0;
  f->velocity[row] = target;
  f->epsilon[row] = l->motorLoss * p->invH;
  f->gamma[row] = 0.0;
  f->rowFlags[row] = (f->rowFlags[row] & ~kQeldcRowLevelMask) | kQeldcRowVelocity | kQeldcRowOwnFactors;
}

// The factors of the limit's row: stop when at a stop, else lock, else motor.
void driverFactors(QeldsInputRowFactors* f, const QeldcConstraintParameters* p, int row, QeldcLimit* l) {
  l->driverRow = row;
  if (l->state == QELD_LIMIT_EXCEEDED)
    stopFactors(f, p, row, l);
  else if (l->controlMode == QELD_LIMIT_LOCKED)
    lockFactors(f, p, row, l);
  else if (l->controlMode == QELD_LIMIT_MOTORIZED)
    motorFactors(f, p, row, l);
}

// o := p̂ − stop when p̂ lies beyond a stop (by more than 1e-14), else 0, with p̂ = p + h·v for a
// free coordinate (where the step will take it) and p for a locked or motorized one; the limit
// state becomes 1 while the stops are on. 1 when the motor is off or drives further into the stop.
int overshoot(QeldcLimit* l, double h) {
  l->overshoot = 0.0;
  if (l->state == QELD_LIMIT_INACTIVE) return 0;
  double x = coordinate(l);
  if (l->controlMode == QELD_LIMIT_FREE) x += l->velocity * h;
  l->state = QELD_LIMIT_ACTIVE;
  if (x < l->lower.stop - kStopTolerance)
    l->overshoot = x - l->lower.stop;
  else if (x > l->upper.stop + kStopTolerance)
    l->overshoot = x - l->upper.stop;
  else
    return 0;
  return l->motorVelocity == 0.0 || l->motorVelocity * l->overshoot > 0.0 ? 1 : 0;
}

// A motor that stops at its lock is locked once (lock − p_prev)·(lock − p) ≤ 0 (reached or
// crossed); with the stops on the limit state is 2 beyond a stop (a row), else 1; a locked or
// motorized coordinate always needs a row.
int controlState(QeldcLimit* l) {
  if (l->controlMode == QELD_LIMIT_MOTORIZED && l->motorStopAtLock) {
    const double before = l->lockPosition - l->previousPosition - l->offset;
    const double now = l->lockPosition - l->position - l->offset;
    if (before * now <= 0.0) l->controlMode = QELD_LIMIT_LOCKED;
  }
  if (l->state != QELD_LIMIT_INACTIVE) {
    if (l->overshoot != 0.0) {
      l->state = QELD_LIMIT_EXCEEDED;
      return 1;
    }
    l->state = QELD_LIMIT_ACTIVE;
  }
  return l->controlMode == QELD_LIMIT_LOCKED || l->controlMode == QELD_LIMIT_MOTORIZED ? 1 : 0;
}

int linearUpdate(const QeldcConstraintHeader* h, const QeldcConstraintParameters* p, QeldcLimit* l,
                 const double* axis, const double levers[][3], const double* d) {
  l->previousPosition = l->position;
  l->position = QelVector3Dot(axis, d);
  l->velocity = QeldcGetBodiesRelLinearVelocityAlong(h, axis, levers);
  return overshoot(l, p->h);
}

// The block's arguments, once checked.
struct Block {
  QeldsInputRowFactors* f;
  double** J;
  const double (*levers)[3];
  const double* d;
};

// The limit's Jacobian row at `row`: linear (and distance) C = d·n, J0 = (n, a × n),
// J1 = (−n, n × b) (Dot2 with the reference slot as its mode: slot 0 acts at attachment 1's
// point, a = r0 − d, b = r1; slot 1 at attachment 0's, a = r0, b = r1 + d); angular
// J0 = (0, n), J1 = (0, −n) (Axial). The rows written: 0 when the primitive refuses the row
// (a non-finite axis).
int limitRow(const Block& b, const QeldcLimit* l, int row, const double* n) {
  return l->type == QELD_LIMIT_ANGULAR ? QeldcSetAxialConstraint(b.f, b.J, row, n)
                                       : QeldcSetDot2Constraint(b.f, b.J, row, b.d, n, b.levers, l->referenceSlot, 1);
}

}  // namespace

bool QeldcLimitNeedsUpdate(const QeldcLimit* l) {
  QEL_REFUSE_NULL(l, false, "Limit");
  return l->state != QELD_LIMIT_INACTIVE || l->controlMode == QELD_LIMIT_LOCKED ||
         l->controlMode == QELD_LIMIT_MOTORIZED || l->forceCalculatePosition;
}

int QeldcGetAxisOvershoot(QeldcLimit* l, const QeldcConstraintParameters* p) {
  QEL_REFUSE_NULL(l, 0, "Limit");
  if (!validParams(p, __func__)) return 0;
  return overshoot(l, p->h);
}

// previous := position,  position := axis·d,  velocity := the bodies' relative velocity along
// axis at their attachment points; then the overshoot.
int QeldcUpdateLinearLimit(QeldcConstraintHeader* h, const QeldcConstraintParameters* p, QeldcLimit* l,
                           const double axis[3], const double levers[][3], const double d[3]) {
  if (!validUpdate(h, p, l, __func__)) return 0;
  QEL_REFUSE_IF(!axis || !levers || !d, 0, "Axis, levers or separation is null.\n");
  return linearUpdate(h, p, l, axis, levers, d);
}

// velocity := (ω_0 − ω_1)·n, n the limit's axis of its reference slot's frame (the position is
// updated beforehand by QeldcUpdateRotationalPosition); then the overshoot.
int QeldcUpdateRotationalLimit(QeldcConstraintHeader* h, const QeldcConstraintParameters* p, QeldcLimit* l,
                               const double (*frames)[16]) {
  if (!validUpdate(h, p, l, __func__)) return 0;
  QEL_REFUSE_NULL(frames, 0, "Frames");
  if (!QeldcLimitMeasuresValidAxis(l, __func__)) return 0;
  l->velocity = QeldcGetBodiesRelAngularVelocityAbout(h, axisOf(frames[l->referenceSlot], l->axisIndex));
  return overshoot(l, p->h);
}

// velocity := the orbital rate about the limit's axis (QeldcGetBodiesRelOrbitalVelocityAbout);
// then the overshoot.
int QeldcUpdateOrbitalLimit(QeldcConstraintHeader* h, const QeldcConstraintParameters* p, QeldcLimit* l,
                            const double (*frames)[16], double distance, const double direction[3]) {
  if (!validUpdate(h, p, l, __func__)) return 0;
  QEL_REFUSE_IF(!frames || !direction, 0, "Frames or direction is null.\n");
  QEL_REFUSE_IF(std::isnan(distance), 0, "Distance is NaN.\n");
  if (!QeldcLimitMeasuresValidAxis(l, __func__)) return 0;
  l->velocity =
      QeldcGetBodiesRelOrbitalVelocityAbout(h, axisOf(frames[l->referenceSlot], l->axisIndex), distance, direction);
  return overshoot(l, p->h);
}

int QeldcLimitUpdateControlState(QeldcLimit* l) {
  QEL_REFUSE_NULL(l, 0, "Limit");
  return controlState(l);
}

int QeldcLimitSetDriver(QeldsInputRowFactors* f, const QeldcConstraintParameters* p, int row, QeldcLimit* l) {
  if (!validRowWriter(f, p, row, l, __func__)) return 0;
  driverFactors(f, p, row, l);
  return 0;
}

void QeldcSetRowFactorsToLimitBounce(QeldsInputRowFactors* f, const QeldcConstraintParameters* p, int row,
                                     QeldcLimit* l) {
  if (validRowWriter(f, p, row, l, __func__)) stopFactors(f, p, row, l);
}

// The stop row without the motor cases, C = o, softened towards the lock spring: with S's
// compliance c > 0, e = p − lock position and L the lock compliance, c' = o/(o/c + e/L) (the
// two springs in series); when c' > L and the lock's pull |e/L| exceeds the stop's |o/c'|,
// C = e and c' = L. Softness from c' and S's damping; λ pushes back only.
void QeldcSetRowFactorsToLimitBounce2(QeldsInputRowFactors* f, const QeldcConstraintParameters* p, int row,
                                      QeldcLimit* l) {
  if (!validRowWriter(f, p, row, l, __func__)) return;
  const double o = l->overshoot;
  const QeldSingleLimit& s = o < 0.0 ? l->lower : l->upper;
  f->rowFlags[row] |= kQeldcRowOwnFactors;
  if (o == 0.0 || s.compliance < 0.0) return;
  double phi = o, c = s.compliance;
  if (c > 0.0) {
    const double e = coordinate(l) - l->lockPosition;
    const double L = l->lockCompliance;
    const double series = o / (o / c + e / L);
    if (std::isfinite(series)) c = series;
    if (c > L && std::fabs(e / L) > std::fabs(o / c)) {
      phi = e;
      c = L;
    }
  }
  f->phi[row] = phi;
  setSoftness(f, row, p, c, s.damping);
  f->velocity[row] = bounceVelocity(l, s);
  pushBackBounds(f, row, l, s);
}

void QeldcSetRowFactorsToLock(QeldsInputRowFactors* f, const QeldcConstraintParameters* p, int row, QeldcLimit* l) {
  if (validRowWriter(f, p, row, l, __func__)) lockFactors(f, p, row, l);
}

void QeldcSetRowFactorsToMotor(QeldsInputRowFactors* f, const QeldcConstraintParameters* p, int row,
                               QeldcLimit* l) {
  if (validRowWriter(f, p, row, l, __func__)) motorFactors(f, p, row, l);
}

// A spring row on a row the caller's Jacobian defines:  C = positionError,  target velocity,
// λ ∈ [lower, upper],  gamma = 1/(d·c/h + 1) (0 for d = DBL_MAX),  epsilon = c·gamma/h².
void QeldcSetRowFactorsToSpring(QeldsInputRowFactors* f, const QeldcConstraintParameters* p, int row,
                                double compliance, double damping, double positionError, double lower, double upper,
                                double velocity) {
  if (!validFactors(f, row, __func__) || !validParams(p, __func__)) return;
  const double values[] = {compliance, damping, positionError, lower, upper, velocity};
  QEL_REFUSE_IF(!QelAllFinite(values, 6), , "Values must be finite.\n");
  QEL_REFUSE_IF(compliance < 0.0 || damping < 0.0, , "Compliance and damping must not be negative.\n");
  f->lower[row] = lower;
  f->upper[row] = upper;
  f->phi[row] = positionError;
  f->velocity[row] = velocity;
  setSoftness(f, row, p, compliance, damping);
  f->rowFlags[row] |= kQeldcRowOwnFactors;
}

// The limit block, from local row r:
//   1. only for a limit with active stops, a lock, a motor or the force-calculate-position flag;
//   2. the coordinate and its rate: a linear one along the limit's axis of its reference slot's
//      frame (QeldcUpdateLinearLimit), a distance |d| along d/|d|, an angular one by the
//      frames (unless the builder measured it) and QeldcUpdateRotationalLimit;
//   3. no row when the control state needs none;
//   4. row r along the builder's row axis n (default the x axis of the reference slot's frame;
//      d/|d| for a distance): the stop, lock or motor factors, warm-startable; a row the
//      primitive refuses (a non-finite axis) is not counted and its driver is not set;
//   5. a locked coordinate at a stop gets a second row r + 1, the same Jacobian with the lock
//      factors: the stop pushes back while the lock holds its target (unless the builder asks
//      for the stop row only).
int QeldcAddLimitBlock(QeldcConstraintHeader* header, QeldsInputRowFactors* factors, double** J, int row,
                       QeldcLimit* l, const double (*frames)[16], const double levers[][3], const double d[3],
                       const QeldcConstraintParameters* params, const double* rowAxis, bool positionUpdated,
                       bool secondRow) {
  QEL_REFUSE_NULL(header, 0, "Header");
  QEL_REFUSE_NULL(l, 0, "Limit");
  QEL_REFUSE_IF(!J || !J[0] || !J[1], 0, "Jacobian blocks are null.\n");
  QEL_REFUSE_IF(!frames || !levers || !d, 0, "Frames, levers or separation is null.\n");
  QEL_REFUSE_IF(row < 0, 0, "Row %d is negative.\n", row);
  if (!validFactorArrays(factors, __func__) || !validParams(params, __func__)) return 0;
  if (!QeldcLimitNeedsUpdate(l)) return 0;
  if (!QeldcLimitMeasuresValidAxis(l, __func__)) return 0;

  const Block b{factors, J, levers, d};
  const double* n = rowAxis ? rowAxis : axisOf(frames[l->referenceSlot], 0);
  double u[3];
  switch (l->type) {
    case QELD_LIMIT_ANGULAR:
      if (!positionUpdated) QeldcUpdateRotationalPosition(header, l, frames);
      QeldcUpdateRotationalLimit(header, params, l, frames);
      break;
    case QELD_LIMIT_DISTANCE:
      unit3(d, u);
      if (!rowAxis) n = u;
      linearUpdate(header, params, l, u, levers, d);
      break;
    default:
      linearUpdate(header, params, l, axisOf(frames[l->referenceSlot], l->axisIndex), levers, d);
      break;
  }
  if (!controlState(l) || !rowFits(row, __func__)) return 0;
  return limitDriverRows(*factors, params, l, row, secondRow, __func__,
                         [&](int r) { return limitRow(b, l, r, n); });
}
