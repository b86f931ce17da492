/*
 * Sets up a two-slot joint on a low-level record, with five named equations and one coordinate.
 * Both constructors pass through the same registration, and the equation numbers fixed there are
 * the ones the friction lookup translates.
 */
#include <Zy/ZyHinge>

#include "QelCheck.h"
#include "QeldBaseConstraint.h"
#include "QeldJointKinds.h"
#include "QeldJoints.h"
#include "ZyJointFramesInternal.h"

namespace Zy {

ZyHinge::ZyHinge() : ZyConstraint(takeRecord(QeldHingeCreateInPool), 2) { init(); }

ZyHinge::ZyHinge(ZyPart* part0, ZyPart* part1, const double* position, const double* axis) : ZyHinge() {
  setPart(0, part0);
  setPart(1, part1);
  // The parts are already set here, so a null vector leaves them in place and skips all four
  // attachment calls.
  QEL_REFUSE_IN("ZyHinge", !position || !axis, , "Input is null.\n");
  ZyConstraint::setPartAttachmentAxis(0, axis);
  ZyConstraint::setPartAttachmentAxis(1, axis);
  ZyConstraint::setPartAttachmentPosition(0, position);
  ZyConstraint::setPartAttachmentPosition(1, position);
}

ZyHinge::~ZyHinge() { enable(false); }

void ZyHinge::init() {
  addEquation(0, sEquationNameP0);
  addEquation(1, sEquationNameP1);
  addEquation(2, sEquationNameP2);
  // Index 4 carries A1 and index 3 carries A2, so the numbers run against the names.
  addEquation(4, sEquationNameA1);
  addEquation(3, sEquationNameA2);
  addCoordinate(0, "Angular");
}

void ZyHinge::setLinearAxisReferencePartIndex(LinearAxisReferencePartIndex index) {
  // The shared helper dereferences the record unchecked, hence the guard.
  if (usable(__func__)) internal::setLinearAxisReferencePartIndex(*this, "ZyHinge", index);
}

ZyHinge::LinearAxisReferencePartIndex ZyHinge::getLinearAxisReferencePartIndex() const {
  return static_cast<LinearAxisReferencePartIndex>(internal::getLinearAxisReferencePartIndex(*this));
}

// The low-level reset clears the record's owner with the rest: the hinge binds itself again.
void ZyHinge::_reset() {
  ZyConstraint::_reset();
  QeldBaseConstraint* c = getQeldConstraint();
  if (!c) return;
  QeldHingeReset(c);
  c->setZyConstraint(this);
}

bool ZyHinge::getConstraintEquationFrictionIndex(int equation, int& slot) const {
  // Equation 3 (A2) gives slot 5 and equation 4 (A1) slot 4; slot 3 is never returned.
  static constexpr int kSlots[5] = {0, 1, 2, 5, 4};
  if (equation < 0 || equation > 4) return false;
  slot = kSlots[equation];
  return true;
}

}  // namespace Zy
