/*
 * Turns controller events into a motor velocity for one coordinate, with an optional switch to a
 * lock when the result is small.
 */
#include <Zy/ZyMotorController>
#include <cmath>

#include "QelCheck.h"

namespace Zy {

void ZyMotorController::setMaximumForce(double force) {
  QEL_REFUSE_IN("ZyMotorController", !std::isfinite(force) || force < 0.0, ,
                "maximum force %g must be finite and not negative.\n", force);
  mMaximumForce = force;
}

void ZyMotorController::notifyEvent(int event, double value) {
  ZyConstraint* c = getConstraint();
  if (!c || !acceptsEvent(event, value, "ZyMotorController", __func__)) return;
  const int i = getCoordinateIndex();
  // The velocity the coordinate has now is where the event starts from.
  double current = 0.0;
  if (c->isLocked(i)) {
    current = c->getCoordinateVelocity(i);
  } else if (c->isMotorized(i)) {
    current = c->getMotorDesiredVelocity(i);
    // A motor with a desired velocity of 0 starts from the measured velocity instead.
    if (current == 0.0) current = c->getCoordinateVelocity(i);
  }
  setCurrentValue(current);
  applyEvent(event, value);
  const double velocity = getCurrentValue();
  // With step 0.5, a result of 0.2 locks the coordinate where it stands, while 0.5 still runs the
  // motor, as the comparison is strict.
  if (mLockWhenSlow && getStep() > std::fabs(velocity)) {
    c->setLockPosition(i, c->getCoordinateCurrentPosition(i));
    c->setControl(i, ZyConstraint::kLocked);
    return;
  }
  c->setMotorParameters(i, velocity, mMaximumForce, c->getMotorLoss(i));
  c->setControl(i, ZyConstraint::kMotorized);
}

}  // namespace Zy
