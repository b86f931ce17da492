// Friction along an axis of the part, projected into each contact's tangent plane.
#include <Zy/ZyDynamicsContact>
#include <Zy/ZyDynamicsContactInput>
#include <Zy/ZyFrictionDirectionParallelToAxisSub>
#include <Zy/ZyPart>

#include "QelCheck.h"
#include "ZyFrictionDirectionInternal.h"

namespace Zy {

namespace {

constexpr const char* kScope = "ZyFrictionDirectionParallelToAxisSub";

using Vector = ZyMath::Vector3T<double>;

}  // namespace

ZyFrictionDirectionParallelToAxisSub::ZyFrictionDirectionParallelToAxisSub(const Vector& direction) {
  setReferenceDirection(direction);
}

// A zero direction stays zero and then turns no contact.
void ZyFrictionDirectionParallelToAxisSub::setReferenceDirection(const Vector& direction) {
  FrictionDirection::storeReference(kScope, mDirection, direction);
}

void ZyFrictionDirectionParallelToAxisSub::notify(ZyPart* part, ZyDynamicsContactInput* input) {
  FrictionDirection::notifyInWorldAxes<ZyFrictionDirectionParallelToAxisSub>(kScope, part, mDirection, input);
}

void ZyFrictionDirectionParallelToAxisSub::notify(ZyPart* part, ZyDynamicsContact* contact) {
  FrictionDirection::notifyInWorldAxes<ZyFrictionDirectionParallelToAxisSub>(kScope, part, mDirection, contact);
}

// t = a − (a · n) n; the contact keeps its direction when |t|² <= 0.01.
void ZyFrictionDirectionParallelToAxisSub::updateContactDirection(Vector axis, ZyDynamicsContact* contact) {
  QEL_REFUSE_IN(kScope, !contact, , "Input is null.\n");
  const Vector n = FrictionDirection::normalOf(*contact);
  axis -= n * axis.dot(n);
  FrictionDirection::setDirectionIfLong(axis, contact);
}

void ZyFrictionDirectionParallelToAxisSub::updateContactDirection(const Vector& axis,
                                                                   ZyDynamicsContactInput* input) {
  QEL_REFUSE_IN(kScope, !input, , "Input is null.\n");
  FrictionDirection::forEachContact(*input, [&axis](ZyDynamicsContact* c) { updateContactDirection(axis, c); });
}

}  // namespace Zy
