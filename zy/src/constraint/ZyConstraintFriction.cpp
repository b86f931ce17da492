// The friction record and the constraint's look-ups of it: the slot of an axis, of a coordinate
// and of an equation, and what the slot's row did in the last step.
#include <Zy/ZyConstraint>
#include <Zy/ZyConstraintFriction>
#include <ZyFoundation/ZyLog.h>

#include <cmath>

#include "QelCheck.h"

#include "QeldBaseConstraint.h"
#include "QeldLimit.h"

namespace Zy {


namespace {

constexpr const char* kScope = "ZyConstraintFriction";

// Losses, coefficients and scales are finite and not negative, and so are bounds, except +inf,
// which the row builder takes as the open bound; anything else has no meaning as friction.
bool refusedAmount(double value, const char* method, bool infinityOpen = false) {
  if (value >= 0.0 && (std::isfinite(value) || infinityOpen)) return false;
  QelRefuseIn(kScope, method, "%g is not a finite value >= 0.\n", value);
  return true;
}

}  // namespace

// The flag asks the unpacking to recompute proportional bounds after each solve; it lowers the
// flag again when no slot is both enabled and proportional, so raising it for a proportional slot
// that is being disabled costs one look at the slots.
void ZyConstraintFriction::raiseFrictionActive() {
  if (mFrictionActive) *mFrictionActive = 1;
}

// Until a record is bound there is nothing to wake.
void ZyConstraintFriction::notifyOwner() {
  if (mOwner && mNotify) mOwner->enableBodies();
}

void ZyConstraintFriction::setEnabled(bool enabled) {
  if (enabled == mEnabled) return;
  mEnabled = enabled;
  if (mProportional) raiseFrictionActive();
  notifyOwner();
}

void ZyConstraintFriction::setMaxForce(double force) {
  if (refusedAmount(force, __func__, true) || force == mMaxForce) return;
  mMaxForce = force;
  notifyOwner();
}

void ZyConstraintFriction::setLoss(double loss) {
  if (refusedAmount(loss, __func__) || loss == mLoss) return;
  mLoss = loss;
  notifyOwner();
}

void ZyConstraintFriction::setCoefficient(double coefficient) {
  if (refusedAmount(coefficient, __func__) || coefficient == mCoefficient) return;
  mCoefficient = coefficient;
  notifyOwner();
}

void ZyConstraintFriction::setStaticFrictionScale(double scale) {
  if (refusedAmount(scale, __func__) || scale == mStaticFrictionScale) return;
  mStaticFrictionScale = scale;
  notifyOwner();
}

void ZyConstraintFriction::setProportional(bool proportional) {
  if (proportional == mProportional) return;
  mProportional = proportional;
  if (proportional) raiseFrictionActive();
  notifyOwner();
}

void ZyConstraintFriction::setPartReferenceIndex(int index) {
  QEL_REFUSE_IN(kScope, index < 0, , "part index %d is negative.\n", index);
  if (index == mPartReferenceIndex) return;
  mPartReferenceIndex = index;
  notifyOwner();
}

// --- the constraint's look-ups ---

ZyConstraintFriction* ZyConstraint::frictionSlot(int slot) const {
  return mConstraint && slot >= 0 && slot < 6 ? &mConstraint->header.friction[slot] : nullptr;
}

// 0 for a slot whose bound is 0, or that made no row; else its row's force in the last solve.
double ZyConstraint::frictionForce(int slot) const {
  const ZyConstraintFriction* f = frictionSlot(slot);
  if (!f || f->getMaxForce() == 0.0 || f->getRowIndex() == 0) return 0.0;
  return QeldConstraintGetLambda(mConstraint, f->getRowIndex());
}

int ZyConstraint::frictionPivotCount(int slot) const {
  const ZyConstraintFriction* f = frictionSlot(slot);
  return f && f->getRowIndex() != 0 ? QeldConstraintGetPivotCount(mConstraint, f->getRowIndex()) : 0;
}

ZyConstraintFriction* ZyConstraint::getFriction(int axis, bool linear) const {
  if (axis < 0 || axis > 2) {
    ZyAssertImplementation("zy/src/ZyConstraint", __LINE__, "axis >= 0 && axis <= 2",
                           "ZyConstraint::setFriction: axis must be 0,1,2 for constraint [%s].\n", getName());
    return nullptr;
  }
  if (!usable(__func__)) return nullptr;
  return frictionSlot(linear ? axis : axis + 3);
}

double ZyConstraint::getFrictionForceLastFrame(int axis, bool linear) const {
  if (axis < 0 || axis > 2) {
    ZyAssertImplementation("zy/src/ZyConstraint", __LINE__, "axis >= 0 && axis <= 2",
                           "ZyConstraint::setFriction: axis must be 0,1,2 for constraint [%s].\n", getName());
    return 0.0;
  }
  if (!usable(__func__)) return 0.0;
  return frictionForce(linear ? axis : axis + 3);
}

// Linear coordinates take the slot of their axis, angular ones the slot about it; a distance has
// no friction.
bool ZyConstraint::getCoordinateFrictionIndex(int coordinate, int& slot) const {
  const QeldcLimit* l = _getLimit(coordinate);
  if (!l || l->axisIndex < 0 || l->axisIndex > 2) return false;
  if (l->type == QELD_LIMIT_LINEAR) {
    slot = l->axisIndex;
    return true;
  }
  if (l->type == QELD_LIMIT_ANGULAR) {
    slot = l->axisIndex + 3;
    return true;
  }
  return false;
}

ZyConstraintFriction* ZyConstraint::getCoordinateFriction(int coordinate) const {
  int slot = 0;
  return getCoordinateFrictionIndex(coordinate, slot) ? frictionSlot(slot) : nullptr;
}

double ZyConstraint::getCoordinateFrictionForceLastFrame(int coordinate) const {
  int slot = 0;
  if (getCoordinateFrictionIndex(coordinate, slot)) return frictionForce(slot);
  LogWarn("ZyConstraint::getCoordinateFrictionForceLastFrame: invalid coordinate for constraint [%s].\n", getName());
  return 0.0;
}

int ZyConstraint::getCoordinateFrictionPivotCountLastFrame(int coordinate) const {
  int slot = 0;
  if (getCoordinateFrictionIndex(coordinate, slot)) return frictionPivotCount(slot);
  LogWarn("ZyConstraint::getCoordinateFrictionPivotCountLastFrame: invalid coordinate for constraint [%s].\n",
          getName());
  return 0;
}

bool ZyConstraint::getConstraintEquationFrictionIndex(int, int&) const { return false; }

ZyConstraintFriction* ZyConstraint::getConstraintEquationFriction(int equation) const {
  int slot = 0;
  return usable(__func__) && getConstraintEquationFrictionIndex(equation, slot) ? frictionSlot(slot) : nullptr;
}

double ZyConstraint::getConstraintEquationFrictionForceLastFrame(int equation) const {
  int slot = 0;
  if (usable(__func__) && getConstraintEquationFrictionIndex(equation, slot)) return frictionForce(slot);
  LogDebug("ZyConstraint::getConstraintEquationFrictionForceLastFrame: invalid coordinate for constraint [%s].\n",
           getName());
  return 0.0;
}

int ZyConstraint::getConstraintEquationFrictionPivotCount(int equation) const {
  int slot = 0;
  if (usable(__func__) && getConstraintEquationFrictionIndex(equation, slot)) return frictionPivotCount(slot);
  LogDebug("ZyConstraint::getConstraintEquationFrictionPivotCount: invalid equation for constraint [%s].\n",
           getName());
  return 0;
}

}  // namespace Zy
