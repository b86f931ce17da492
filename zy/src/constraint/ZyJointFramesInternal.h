#pragma once
// What the joint classes share beyond the base: the constructors that take one point and one
// frame for a slot, the joints whose position rows act along the world axes or a slot's
// attachment axes, and the gears' slot axes.
#include <Zy/ZyConstraint>

#include "QelCheck.h"
#include "QeldBaseConstraint.h"
#include "QeldJointKinds.h"

namespace Zy::internal {

// The part, then the point, then the frame, each vector call skipped when its vector is null (a
// null secondary axis lets the low layer choose one).
inline void setPartAndGivenAttachment(ZyConstraint& constraint, int slot, ZyPart* part, const double* position,
                                      const double* primary, const double* secondary) {
  constraint.setPart(slot, part);
  if (position) constraint.setPartAttachmentPosition(slot, position);
  if (primary) constraint.setPartAttachmentAxes(slot, primary, secondary);
}

// -1 (the world axes), 0 or 1 (that slot's attachment axes); another value is refused in the
// name of the class's setter and the old one kept.
inline void setLinearAxisReferencePartIndex(ZyConstraint& joint, const char* scope, int index) {
  if (index < -1 || index > 1) {
    QelRefuseIn(scope, "setLinearAxisReferencePartIndex", "index %d is not -1, 0 or 1 for constraint [%s].\n", index,
                joint.getName());
    return;
  }
  QeldJointSetLinearAxisReferenceSlot(&joint.getQeldConstraint()->header, index);
}

// The gears' slot axes: a slot's primary axis in the world or in its part's frame (zeros for a
// slot the caller found invalid), and a primary axis set in the part's frame, handed on in the
// world to the class's own setter (which may copy it to the slot's reference slot).
inline void getGearAxis(const ZyConstraint& joint, bool valid, int i, bool inPartFrame, double* axis) {
  axis[0] = axis[1] = axis[2] = 0.0;
  if (!valid) return;
  double secondary[3];
  if (inPartFrame)
    QeldConstraintBodyGetAxesRel(joint.getQeldConstraint(), i, axis, secondary);
  else
    QeldConstraintBodyGetAxis(joint.getQeldConstraint(), i, axis);
}

template <class SetAxis>
void setGearAxisRel(ZyConstraint& joint, int i, const double* axis, SetAxis setAxis) {
  QeldBaseConstraint* c = joint.getQeldConstraint();
  QeldConstraintBodySetPrimaryAxisRel(c, i, axis[0], axis[1], axis[2]);
  double world[3];
  QeldConstraintBodyGetAxis(c, i, world);
  setAxis(i, world);
}

inline int getLinearAxisReferencePartIndex(const ZyConstraint& joint) {
  return joint.getQeldConstraint() ? QeldJointGetLinearAxisReferenceSlot(&joint.getQeldConstraint()->header) : -1;
}

}  // namespace Zy::internal
