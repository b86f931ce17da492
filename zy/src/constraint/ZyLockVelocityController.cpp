/*
 * Drives a coordinate through its lock: an accepted event sets the lock's velocity and maximum
 * force, then makes sure that the coordinate is locked.
 */
#include <Zy/ZyLockVelocityController>
#include <cmath>

#include "QelCheck.h"

namespace Zy {

void ZyLockVelocityController::init(ZyConstraint* constraint, double step, double minimum, double maximum,
                                    int coordinate) {
  if (bind(constraint, step, minimum, maximum, coordinate, "ZyLockVelocityController", __func__))
    setCurrentValue(constraint->getLockVelocity(coordinate));
}

void ZyLockVelocityController::setLockMaximumForce(double force) {
  QEL_REFUSE_IN("ZyLockVelocityController", !std::isfinite(force) || force < 0.0, ,
                "lock maximum force %g must be finite and not negative.\n", force);
  // Stored here and written to the constraint by the next accepted event, not at once.
  mLockMaximumForce = force;
}

void ZyLockVelocityController::notifyEvent(int event, double value) {
  ZyConstraint* c = getConstraint();
  if (!c || !acceptsEvent(event, value, "ZyLockVelocityController", __func__)) return;
  const int i = getCoordinateIndex();
  // A free coordinate starts from 0, whatever its motion; one in another control mode starts from
  // its measured velocity.
  setCurrentValue(c->getControl(i) == ZyConstraint::kFree ? 0.0 : c->getCoordinateVelocity(i));
  applyEvent(event, value);
  c->setLockVelocity(i, getCurrentValue());
  c->setLockMaximumForce(i, mLockMaximumForce);
  // A coordinate locked only now starts from where it is; an existing lock keeps its position.
  if (c->setControl(i, ZyConstraint::kLocked)) c->setLockPosition(i, c->getCoordinateCurrentPosition(i));
}

}  // namespace Zy
