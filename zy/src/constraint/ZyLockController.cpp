/*
 * Moves the lock position of a coordinate on controller events and locks the coordinate there.
 */
#include <Zy/ZyLockController>

namespace Zy {

void ZyLockController::init(ZyConstraint* constraint, double step, double minimum, double maximum, int coordinate) {
  if (bind(constraint, step, minimum, maximum, coordinate, "ZyLockController", __func__))
    setCurrentValue(constraint->getLockPosition(coordinate));
}

void ZyLockController::notifyEvent(int event, double value) {
  ZyConstraint* c = getConstraint();
  if (!c || !acceptsEvent(event, value, "ZyLockController", __func__)) return;
  const int i = getCoordinateIndex();
  // A step counts from the lock's present position, so a lock moved elsewhere since the last event
  // is not pulled back to the stored value.
  if (event == kIncrease || event == kDecrease) setCurrentValue(c->getLockPosition(i));
  applyEvent(event, value);
  c->setLockPosition(i, getCurrentValue());
  c->setControl(i, ZyConstraint::kLocked);
}

}  // namespace Zy
