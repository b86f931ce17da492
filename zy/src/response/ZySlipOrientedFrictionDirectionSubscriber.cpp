// Friction along the slip while a contact slides, a fallback subscriber's choice while it does
// not.
#include <Zy/ZyContactMaterial>
#include <Zy/ZyDynamicsContact>
#include <Zy/ZyDynamicsContactInput>
#include <Zy/ZyFrictionDirectionParallelToAxisSub>
#include <Zy/ZyFrictionDirectionPerpendicularToAxisSub>
#include <Zy/ZyPart>
#include <Zy/ZySlipOrientedFrictionDirectionSubscriber>
#include <ZyFoundation/ZyLog.h>

#include <cmath>

#include "QelCheck.h"
#include "ZyFrictionDirectionInternal.h"

namespace Zy {

namespace {

constexpr const char* kScope = "ZySlipOrientedFrictionDirectionSubscriber";
// A secondary coefficient up to this takes the secondary axis's friction away altogether.
constexpr double kSmallCoefficient = 1e-14;

using Vector = ZyMath::Vector3T<double>;

Vector velocityAt(const ZyPart* part, const Vector& x) {
  return part ? part->getLinearVelocityAtAbsolutePosition(x) : Vector();
}

}  // namespace

ZySlipOrientedFrictionDirectionSubscriber::ZySlipOrientedFrictionDirectionSubscriber(
    double slipThreshold, double secondaryCoefficient, const Vector& referenceDirection,
    const eFrictionDirectionType& fallbackType) {
  // Just these two types give a fallback. With another type mFallback stays null: contacts that do
  // not slide are then left as they are, and the reference direction reads as a zero vector.
  if (fallbackType == kFrictionDirectionPerpendicularToAxis)
    mFallback = std::make_unique<ZyFrictionDirectionPerpendicularToAxisSub>(referenceDirection);
  else if (fallbackType == kFrictionDirectionParallelToAxis)
    mFallback = std::make_unique<ZyFrictionDirectionParallelToAxisSub>(referenceDirection);
  else
    LogDebug(
        "ZySlipOrientedFrictionDirectionSubscriber::ZySlipOrientedFrictionDirectionSubscriber: type of "
        "FrictionDirectionSubscriber not supported as the fall back.\n");
  // Going through the setters applies their checks here too. A refused value is not stored, so the
  // member keeps what it held before.
  setSlipThreshold(slipThreshold);
  setSecondaryCoefficient(secondaryCoefficient);
}

ZySlipOrientedFrictionDirectionSubscriber::~ZySlipOrientedFrictionDirectionSubscriber() = default;

void ZySlipOrientedFrictionDirectionSubscriber::setSlipThreshold(double threshold) {
  // An infinite threshold is kept: no contact ever slides and the fallback decides them all.
  QEL_REFUSE_IN(kScope, std::isnan(threshold), , "Slip threshold is not a number.\n");
  mSlipThreshold = threshold;
}

// A negative coefficient is accepted: notify() treats it like zero and switches the secondary
// axis's friction off.
void ZySlipOrientedFrictionDirectionSubscriber::setSecondaryCoefficient(double coefficient) {
  QEL_REFUSE_IN(kScope, !std::isfinite(coefficient), , "Secondary coefficient is not finite.\n");
  mSecondaryCoefficient = coefficient;
}

void ZySlipOrientedFrictionDirectionSubscriber::setReferenceDirection(const Vector& direction) {
  if (!mFallback) return;
  // The caller's vector is const, so a copy is normalized and handed on; the fallback gets the
  // direction without its length.
  Vector d = direction;
  d.normalize();
  mFallback->setReferenceDirection(d);
}

Vector ZySlipOrientedFrictionDirectionSubscriber::getReferenceDirection() const {
  return mFallback ? mFallback->getReferenceDirection() : Vector();
}

void ZySlipOrientedFrictionDirectionSubscriber::notify(ZyPart* part, ZyDynamicsContactInput* input) {
  QEL_REFUSE_IN(kScope, !part || !input, , "Input is null.\n");
  // Each contact is judged by its own slip, so contacts of one input may differ: some follow the
  // slip while others go to the fallback.
  FrictionDirection::forEachContact(*input, [this, part](ZyDynamicsContact* c) { notify(part, c); });
}

// s = r − (r · n) n with r = v₂(x) − v₁(x); a missing part moves at zero.
void ZySlipOrientedFrictionDirectionSubscriber::notify(ZyPart* part, ZyDynamicsContact* contact) {
  QEL_REFUSE_IN(kScope, !part || !contact, , "Input is null.\n");
  ZyPart* first = nullptr;
  ZyPart* second = nullptr;
  contact->getPartPair(&first, &second);
  Vector x;
  contact->getPosition(x.data());
  const Vector n = FrictionDirection::normalOf(*contact);
  // The order of the difference sets the sign of the primary direction: it points the way the
  // second part slides over the first.
  const Vector r = velocityAt(second, x) - velocityAt(first, x);
  // Taking out the normal part leaves the tangential slip. With r = (3, 0, 4) and n = (0, 0, 1), r
  // · n is 4 and s is (3, 0, 0), a speed of 3. This needs n to have unit length.
  Vector s = r - n * r.dot(n);
  // The tests below are written as negations so that a NaN speed also goes to the fallback instead
  // of reaching the division.
  const double speed = s.length();
  // A zero speed never slides, whatever the threshold: it has no direction.
  if (!(speed >= mSlipThreshold) || !(speed > 0.0)) {
    if (mFallback) mFallback->notify(part, contact);
    // Returning here leaves the contact's material untouched by this class; just sliding contacts
    // have their secondary friction rewritten.
    return;
  }
  s /= speed;
  contact->setPrimaryDirection(s.data());
  // Both branches below write to the material the contact returns, not to the contact itself.
  ZyContactMaterial* material = contact->getContactMaterial();
  const double k = mSecondaryCoefficient;
  if (k > kSmallCoefficient) {
    // The secondary values are derived from the primary ones, which stay unchanged, so repeating
    // the call does not compound the factor. With k = 0.5 and a primary coefficient of 0.8, the
    // secondary one becomes 0.4.
    material->setFrictionCoefficient(ZyMaterialBase::kFrictionAxisLinearSecondary,
                                     k * material->getFrictionCoefficient(ZyMaterialBase::kFrictionAxisLinearPrimary));
    material->setBoxFrictionForce(ZyMaterialBase::kFrictionAxisLinearSecondary,
                                  k * material->getBoxFrictionForce(ZyMaterialBase::kFrictionAxisLinearPrimary));
  } else {
    // This branch changes the friction model and leaves the secondary coefficient and box force as
    // they were.
    material->setFrictionModel(ZyMaterialBase::kFrictionAxisLinearSecondary, ZyMaterialBase::kFrictionModelNone);
  }
}

}  // namespace Zy
