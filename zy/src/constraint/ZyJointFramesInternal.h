#pragma once
// What the joint constructors that take one point and one frame for a slot share: the part, then
// the point, then the frame, each vector call skipped when its vector is null (a null secondary
// axis lets the low layer choose one).
#include <Zy/ZyConstraint>

namespace Zy::internal {

inline void setPartAndGivenAttachment(ZyConstraint& constraint, int slot, ZyPart* part, const double* position,
                                      const double* primary, const double* secondary) {
  constraint.setPart(slot, part);
  if (position) constraint.setPartAttachmentPosition(slot, position);
  if (primary) constraint.setPartAttachmentAxes(slot, primary, secondary);
}

}  // namespace Zy::internal
