// Friction across an axis of the part: the rolling direction of a wheel.
#include <Zy/ZyDynamicsContact>
#include <Zy/ZyDynamicsContactInput>
#include <Zy/ZyFrictionDirectionPerpendicularToAxisSub>
#include <Zy/ZyPart>

#include "QelCheck.h"
#include "ZyFrictionDirectionInternal.h"

namespace Zy {

namespace {

constexpr const char* kScope = "ZyFrictionDirectionPerpendicularToAxisSub";

using Vector = ZyMath::Vector3T<double>;

}  // namespace

ZyFrictionDirectionPerpendicularToAxisSub::ZyFrictionDirectionPerpendicularToAxisSub(const Vector& direction) {
  setReferenceDirection(direction);
}

// A zero direction stays zero and then turns no contact.
void ZyFrictionDirectionPerpendicularToAxisSub::setReferenceDirection(const Vector& direction) {
  FrictionDirection::storeReference(kScope, mDirection, direction);
}

void ZyFrictionDirectionPerpendicularToAxisSub::notify(ZyPart* part, ZyDynamicsContactInput* input) {
  FrictionDirection::notifyInWorldAxes<ZyFrictionDirectionPerpendicularToAxisSub>(kScope, part, mDirection, input);
}

void ZyFrictionDirectionPerpendicularToAxisSub::notify(ZyPart* part, ZyDynamicsContact* contact) {
  FrictionDirection::notifyInWorldAxes<ZyFrictionDirectionPerpendicularToAxisSub>(kScope, part, mDirection, contact);
}

// t = a × n (axis first); the contact keeps its direction when |t|² <= 0.01.
void ZyFrictionDirectionPerpendicularToAxisSub::updateContactDirection(const Vector& axis,
                                                                        ZyDynamicsContact* contact) {
  QEL_REFUSE_IN(kScope, !contact, , "Input is null.\n");
  FrictionDirection::setDirectionIfLong(axis.cross(FrictionDirection::normalOf(*contact)), contact);
}

void ZyFrictionDirectionPerpendicularToAxisSub::updateContactDirection(const Vector& axis,
                                                                        ZyDynamicsContactInput* input) {
  QEL_REFUSE_IN(kScope, !input, , "Input is null.\n");
  FrictionDirection::forEachContact(*input, [&axis](ZyDynamicsContact* c) { updateContactDirection(axis, c); });
}

}  // namespace Zy
