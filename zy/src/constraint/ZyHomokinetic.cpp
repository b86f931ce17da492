#include <Zy/ZyHomokinetic>

#include "QelCheck.h"
#include "QeldBaseConstraint.h"
#include "QeldJointKinds.h"
#include "QeldJoints.h"
#include "ZyJointFramesInternal.h"

namespace Zy {

ZyHomokinetic::ZyHomokinetic() : ZyConstraint(takeRecord(QeldHomokineticCreateInPool), 2) { init(); }

// Slot by slot what setPartAndAttachment(i, part, position, axis, null) does, each step on its
// own so that a null vector skips only its own setting.
ZyHomokinetic::ZyHomokinetic(ZyPart* part0, ZyPart* part1, const double* position, const double* axis)
    : ZyHomokinetic() {
  ZyPart* const parts[2] = {part0, part1};
  for (int i = 0; i < 2; ++i) {
    setPart(i, parts[i]);
    ZyConstraint::setPartAttachmentPosition(i, position);
    ZyConstraint::setPartAttachmentAxes(i, axis, nullptr);
  }
}

ZyHomokinetic::~ZyHomokinetic() { enable(false); }

void ZyHomokinetic::init() {
  addEquation(0, sEquationNameP0);
  addEquation(1, sEquationNameP1);
  addEquation(2, sEquationNameP2);
  addEquation(3, sEquationNameA0);
}

void ZyHomokinetic::setAttachmentPosition(const double* position) {
  QEL_REFUSE_IN("ZyHomokinetic", !position, , "Input is null.\n");
  if (usable(__func__)) QeldConstraintSetPosition(getQeldConstraint(), position[0], position[1], position[2]);
}

void ZyHomokinetic::setLinearAxisReferencePartIndex(LinearAxisReferencePartIndex index) {
  if (usable(__func__)) internal::setLinearAxisReferencePartIndex(*this, "ZyHomokinetic", index);
}

ZyHomokinetic::LinearAxisReferencePartIndex ZyHomokinetic::getLinearAxisReferencePartIndex() const {
  return static_cast<LinearAxisReferencePartIndex>(internal::getLinearAxisReferencePartIndex(*this));
}

// The low-level reset clears the joint's internal state and the record's owner with the rest:
// the joint binds itself again.
void ZyHomokinetic::_reset() {
  ZyConstraint::_reset();
  QeldBaseConstraint* c = getQeldConstraint();
  if (!c) return;
  QeldHomokineticReset(c);
  c->setZyConstraint(this);
}

bool ZyHomokinetic::getConstraintEquationFrictionIndex(int equation, int& slot) const {
  if (equation < 0 || equation > 3) return false;
  slot = equation;
  return true;
}

}  // namespace Zy
