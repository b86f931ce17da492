/*
 * Treats the controller value as a signed motor force: the sign picks one of two target velocities
 * and the size bounds the force, while a value near zero locks or frees the coordinate.
 */
#include <Zy/ZyMotorForceController>
#include <cfloat>
#include <cmath>

#include "QelCheck.h"

namespace Zy {

namespace {
constexpr const char* kScope = "ZyMotorForceController";
}

void ZyMotorForceController::init(ZyConstraint* constraint, double step, double negativeVelocity,
                                  double positiveVelocity, int coordinate) {
  QEL_REFUSE_IN(kScope, !std::isfinite(negativeVelocity) || !std::isfinite(positiveVelocity), ,
                "velocities %g and %g must be finite.\n", negativeVelocity, positiveVelocity);
  // The widest finite range is passed, so the force is in effect not clamped. The two velocities
  // are stored once binding has succeeded.
  if (!bind(constraint, step, -DBL_MAX, DBL_MAX, coordinate, kScope, __func__)) return;
  mNegativeVelocity = negativeVelocity;
  mPositiveVelocity = positiveVelocity;
}

void ZyMotorForceController::notifyEvent(int event, double value) {
  ZyConstraint* c = getConstraint();
  if (!c || !acceptsEvent(event, value, "ZyMotorForceController", __func__)) return;
  applyEvent(event, value);
  const int i = getCoordinateIndex();
  const double force = getCurrentValue();
  if (std::fabs(force) < 1e-7) {
    if (mLockAtZero) {
      c->setControl(i, ZyConstraint::kLocked);
      c->setLockPosition(i, c->getCoordinateCurrentPosition(i));
    } else {
      c->setControl(i, ZyConstraint::kFree);
    }
    return;
  }
  if (c->getControl(i) != ZyConstraint::kMotorized) c->setControl(i, ZyConstraint::kMotorized);
  // A force of 5 gives the range [0, 5] toward mPositiveVelocity, and -5 gives [-5, 0] toward
  // mNegativeVelocity, so the motor acts in one direction at a time.
  if (force > 0.0) {
    c->setMotorDesiredVelocity(i, mPositiveVelocity);
    c->setMotorMinimumAndMaximumForce(i, 0.0, force);
  } else {
    c->setMotorDesiredVelocity(i, mNegativeVelocity);
    c->setMotorMinimumAndMaximumForce(i, force, 0.0);
  }
}

}  // namespace Zy
