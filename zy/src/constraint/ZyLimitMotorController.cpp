#include <Zy/ZyLimitMotorController>

namespace Zy {

void ZyLimitMotorController::init(ZyConstraint* constraint, double step, double minimum, double maximum,
                                  ZyConstraint::LimitEnum which, int coordinate) {
  if (!bind(constraint, step, minimum, maximum, coordinate, __func__)) return;
  mWhich = which == ZyConstraint::kLowerLimit ? ZyConstraint::kLowerLimit : ZyConstraint::kUpperLimit;
  setCurrentValue(constraint->getLimitVelocity(coordinate, mWhich));
}

void ZyLimitMotorController::notifyEvent(int event, double value) {
  ZyConstraint* c = getConstraint();
  if (!c) return;
  ZyConstraintController::notifyEvent(event, value);
  c->setLimitVelocity(getCoordinateIndex(), mWhich, getCurrentValue());
}

}  // namespace Zy
