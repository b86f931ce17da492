/*
 * Turns controller events into the limit velocity of one stop of a constraint coordinate: init
 * picks the stop, and notifyEvent writes each new value through to the constraint.
 */
#include <Zy/ZyLimitMotorController>

#include "QelCheck.h"

namespace Zy {

void ZyLimitMotorController::init(ZyConstraint* constraint, double step, double minimum, double maximum,
                                  ZyConstraint::LimitEnum which, int coordinate) {
  constexpr const char* kScope = "ZyLimitMotorController";
  QEL_REFUSE_IN(kScope, which != ZyConstraint::kLowerLimit && which != ZyConstraint::kUpperLimit, ,
                "stop %d is neither the lower (0) nor the upper (1) one.\n", static_cast<int>(which));
  if (!bind(constraint, step, minimum, maximum, coordinate, kScope, __func__)) return;
  mWhich = which;
  // Starts from the velocity the stop has now. Later events build on the stored value without
  // reading the constraint again.
  setCurrentValue(constraint->getLimitVelocity(coordinate, mWhich));
}

void ZyLimitMotorController::notifyEvent(int event, double value) {
  ZyConstraint* c = getConstraint();
  if (!c || !acceptsEvent(event, value, "ZyLimitMotorController", __func__)) return;
  applyEvent(event, value);
  c->setLimitVelocity(getCoordinateIndex(), mWhich, getCurrentValue());
}

}  // namespace Zy
