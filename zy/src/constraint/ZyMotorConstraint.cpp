#include <Zy/ZyMotorConstraint>

#include "QelCheck.h"
#include "QeldBaseConstraint.h"
#include "QeldJoints.h"
#include "QeldLimit.h"

namespace Zy {

ZyMotorConstraint::ZyMotorConstraint() : ZyConstraint(takeRecord(QeldMotorJointCreateInPool), 2) { init(); }

// setPartAndAttachment for each slot, in its order (part, position, axes), with a null vector
// skipping its own setting rather than the whole slot.
ZyMotorConstraint::ZyMotorConstraint(ZyPart* part0, ZyPart* part1, const double* position, const double* primary,
                                     const double* secondary)
    : ZyMotorConstraint() {
  ZyPart* parts[2] = {part0, part1};
  for (int i = 0; i < 2; ++i) {
    setPart(i, parts[i]);
    if (position) setPartAttachmentPosition(i, position);
    if (primary) setPartAttachmentAxes(i, primary, secondary);
  }
}

ZyMotorConstraint::~ZyMotorConstraint() { enable(false); }

void ZyMotorConstraint::init() { addCoordinate(0, "Coordinate"); }

void ZyMotorConstraint::setCoordinateAngular(int /*coordinate*/, bool angular) {
  if (!usable(__func__)) return;
  _getLimit(0)->type = angular ? QELD_LIMIT_ANGULAR : QELD_LIMIT_LINEAR;
}

bool ZyMotorConstraint::getCoordinateAngular(int /*coordinate*/) const {
  return getQeldConstraint() && _getLimit(0)->type == QELD_LIMIT_ANGULAR;
}

void ZyMotorConstraint::setCoordinateReferencePartIndex(int coordinate, int part) {
  if (!validCoordinate(coordinate, __func__)) return;
  QEL_REFUSE_IN("ZyMotorConstraint", part < 0 || part >= getPartSlotCount(), ,
                "part %d is not in [0, %d) for constraint [%s].\n", part, getPartSlotCount(), getName());
  _getLimit(0)->referenceSlot = part;
}

// The low-level reset clears the record's owner with the rest: the constraint binds itself again.
void ZyMotorConstraint::_reset() {
  ZyConstraint::_reset();
  QeldBaseConstraint* c = getQeldConstraint();
  if (!c) return;
  QeldMotorJointReset(c);
  c->setZyConstraint(this);
}

}  // namespace Zy
