// Friction oriented by a constraint attachment's axis.
#include <Zy/ZyConstraint>
#include <Zy/ZyConstraintFrictionDirectionSub>
#include <Zy/ZyDynamicsContact>
#include <Zy/ZyDynamicsContactInput>
#include <Zy/ZyFrictionDirectionParallelToAxisSub>
#include <Zy/ZyFrictionDirectionPerpendicularToAxisSub>
#include <ZyFoundation/ZyLog.h>

#include "QelCheck.h"

namespace Zy {

namespace {

// Turns the friction direction of contacts to follow one axis of a constraint attachment. Both
// notify overloads refuse a null contact and hand over to orient, which gets the attachment's
// current world axis from worldAxisFor and lets the parallel or perpendicular rule write the
// direction. When worldAxisFor returns false, the contacts keep the direction they had.
constexpr const char* kScope = "ZyConstraintFrictionDirectionSub";

using Vector = ZyMath::Vector3T<double>;

}  // namespace

ZyConstraintFrictionDirectionSub::ZyConstraintFrictionDirectionSub(ZyConstraint* constraint, int attachmentIndex,
                                                                   int useSecondaryAxis, int directionType)
    : mConstraint(constraint),
      mAttachmentIndex(attachmentIndex),
      mUseSecondaryAxis(useSecondaryAxis),
      mDirectionType(directionType) {}

Vector ZyConstraintFrictionDirectionSub::getReferenceDirection() const {
  Vector primary, secondary;
  // Without a live constraint the axes stay as default-constructed, and one of them is still
  // returned.
  if (mConstraint) mConstraint->getPartAttachmentAxesRel(mAttachmentIndex, primary.data(), secondary.data());
  return mUseSecondaryAxis ? secondary : primary;
}

// A dead constraint turns nothing and says nothing: the application may destroy it first.
bool ZyConstraintFrictionDirectionSub::worldAxisFor(const ZyPart* part, Vector& axis) const {
  ZyConstraint* constraint = mConstraint.get();
  if (!constraint) return false;
  // The order of the tests matters: the index is checked against the slot count before getPart
  // uses it. A null part is refused here, so it can't match an empty slot.
  const bool ownPart = part && mAttachmentIndex >= 0 && mAttachmentIndex < constraint->getPartSlotCount() &&
                       constraint->getPart(mAttachmentIndex) == part;
  if (!ownPart) {
    LogDebug("ZyConstraintFrictionDirectionSub::notify: invalid argument\n");
    return false;
  }
  Vector primary, secondary;
  constraint->getPartAttachmentAxes(mAttachmentIndex, primary.data(), secondary.data());
  // axis is written only on success; callers must not read it after a false return.
  axis = mUseSecondaryAxis ? secondary : primary;
  return true;
}

// One contact or a chain: the perpendicular or parallel rule with the attachment's world axis.
template <class Contacts>
void ZyConstraintFrictionDirectionSub::orient(const ZyPart* part, Contacts* contacts) const {
  Vector axis;
  if (!worldAxisFor(part, axis)) return;
  // Any nonzero type selects the parallel rule, zero the perpendicular one.
  if (mDirectionType)
    ZyFrictionDirectionParallelToAxisSub::updateContactDirection(axis, contacts);
  else
    ZyFrictionDirectionPerpendicularToAxisSub::updateContactDirection(axis, contacts);
}

void ZyConstraintFrictionDirectionSub::notify(ZyPart* part, ZyDynamicsContactInput* input) {
  QEL_REFUSE_IN(kScope, !input, , "Input is null.\n");
  orient(part, input);
}

void ZyConstraintFrictionDirectionSub::notify(ZyPart* part, ZyDynamicsContact* contact) {
  QEL_REFUSE_IN(kScope, !contact, , "Input is null.\n");
  orient(part, contact);
}

}  // namespace Zy
