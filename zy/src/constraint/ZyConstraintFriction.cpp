#include <Zy/ZyConstraintFriction>

namespace Zy {

// A record that is enabled and proportional needs its bound recomputed after every solve.
void ZyConstraintFriction::raiseFrictionActive() {
  if (mFrictionActive && mEnabled && mProportional) *mFrictionActive = 1;
}

// Waking the owner's bodies belongs to Zy::ZyConstraint, which binds itself as owner; until a
// record is bound there is nothing to wake.
void ZyConstraintFriction::notifyOwner() {
  if (!mOwner || !mNotify) return;
}

void ZyConstraintFriction::setEnabled(bool enabled) {
  if (enabled == mEnabled) return;
  mEnabled = enabled;
  raiseFrictionActive();
  notifyOwner();
}

void ZyConstraintFriction::setMaxForce(double force) {
  if (force == mMaxForce) return;
  mMaxForce = force;
  notifyOwner();
}

void ZyConstraintFriction::setLoss(double loss) {
  if (loss == mLoss) return;
  mLoss = loss;
  notifyOwner();
}

void ZyConstraintFriction::setCoefficient(double coefficient) {
  if (coefficient == mCoefficient) return;
  mCoefficient = coefficient;
  notifyOwner();
}

void ZyConstraintFriction::setStaticFrictionScale(double scale) {
  if (scale == mStaticFrictionScale) return;
  mStaticFrictionScale = scale;
  notifyOwner();
}

void ZyConstraintFriction::setProportional(bool proportional) {
  if (proportional == mProportional) return;
  mProportional = proportional;
  raiseFrictionActive();
  notifyOwner();
}

void ZyConstraintFriction::setPartReferenceIndex(int index) {
  if (index == mPartReferenceIndex) return;
  mPartReferenceIndex = index;
  notifyOwner();
}

}  // namespace Zy
