#include <Zy/ZyConstraintController>
#include <cmath>

#include "QelCheck.h"

namespace Zy {

namespace {
constexpr const char* kScope = "ZyConstraintController";
}

ZyConstraintController::~ZyConstraintController() { unbind(); }

void ZyConstraintController::unbind() {
  if (mConstraint) mConstraint->unregisterDestructionCallback(mCallbackId);
  mConstraint = nullptr;
  mCallbackId = 0;
}

void ZyConstraintController::init(ZyConstraint* constraint, double step, double minimum, double maximum,
                                  int coordinate) {
  bind(constraint, step, minimum, maximum, coordinate, kScope, __func__);
}

bool ZyConstraintController::bind(ZyConstraint* constraint, double step, double minimum, double maximum, int coordinate,
                                  const char* scope, const char* method) {
  if (!constraint) return QelRefuseIn(scope, method, "Constraint is null.\n");
  if (std::isnan(step) || std::isnan(minimum) || std::isnan(maximum))
    return QelRefuseIn(scope, method, "step %g, minimum %g or maximum %g is NaN.\n", step, minimum, maximum);
  if (coordinate < 0 || coordinate >= constraint->getCoordinateCount())
    return QelRefuseIn(scope, method, "coordinate %d is not in [0, %d) for constraint [%s].\n", coordinate,
                       constraint->getCoordinateCount(), constraint->getName());
  unbind();
  mConstraint = constraint;
  // The constraint may be deleted first: its destruction leaves this controller unbound.
  mCallbackId = constraint->registerDestructionCallback([this] {
    mConstraint = nullptr;
    mCallbackId = 0;
  });
  mStep = step;
  mMinimum = std::fmin(minimum, maximum);
  mMaximum = std::fmax(minimum, maximum);
  mCoordinate = coordinate;
  mCurrent = 0.0;
  return true;
}

void ZyConstraintController::reset(double value) {
  QEL_REFUSE_IN(kScope, std::isnan(value), , "value is NaN.\n");
  mCurrent = value;
}

void ZyConstraintController::notifyEvent(int event, double value) {
  if (!mConstraint || !acceptsEvent(event, value, kScope, __func__)) return;
  applyEvent(event, value);
}

bool ZyConstraintController::acceptsEvent(int event, double value, const char* scope, const char* method) const {
  if (event == kSet && !std::isfinite(value))
    return QelRefuseIn(scope, method, "value %g of a set event is not finite.\n", value);
  return true;
}

// The clamp takes the maximum first, so that a value above both bounds ends at the maximum.
void ZyConstraintController::applyEvent(int event, double value) {
  switch (event) {
    case kIncrease:
      mCurrent += mStep;
      break;
    case kDecrease:
      mCurrent -= mStep;
      break;
    case kSet:
      mCurrent = value;
      break;
    case kReset:
      mCurrent = 0.0;
      break;
    default:
      break;
  }
  if (mCurrent > mMaximum)
    mCurrent = mMaximum;
  else if (mMinimum > mCurrent)
    mCurrent = mMinimum;
}

}  // namespace Zy
