/*
 * Wraps a low-level universal joint record that links two parts with four equations and two
 * angular coordinates. Construction takes the record and registers the equations first, then sets
 * the parts, the common position and the two axes. Position and axes are refused when a pointer is
 * null, before the record is touched.
 */
#include <Zy/ZyUniversal>

#include "QelCheck.h"
#include "QeldBaseConstraint.h"
#include "QeldJointKinds.h"
#include "QeldJoints.h"
#include "ZyJointFramesInternal.h"

namespace Zy {

ZyUniversal::ZyUniversal() : ZyConstraint(takeRecord(QeldUniversalCreateInPool), 2) { init(); }

ZyUniversal::ZyUniversal(ZyPart* part0, ZyPart* part1, const double* position, const double* axis0,
                         const double* axis1)
    : ZyUniversal() {
  // The parts go in first, so the position and axes are given to a joint that already knows both
  // parts. A null position or axis is refused by its own setter and leaves the parts attached.
  setPart(0, part0);
  setPart(1, part1);
  setAttachmentPosition(position);
  setAttachmentAxes(axis0, axis1);
}

ZyUniversal::~ZyUniversal() { enable(false); }

void ZyUniversal::init() {
  addEquation(0, sEquationNameP0);
  addEquation(1, sEquationNameP1);
  addEquation(2, sEquationNameP2);
  addEquation(3, sEquationNameA2);
  addCoordinate(0, "Angular0");
  addCoordinate(1, "Angular1");
}

void ZyUniversal::setAttachmentPosition(const double* position) {
  QEL_REFUSE_IN("ZyUniversal", !position, , "Input is null.\n");
  if (usable(__func__)) QeldConstraintSetPosition(getQeldConstraint(), position[0], position[1], position[2]);
}

// The low layer also keeps the two axes' dot product, which the orientation row holds.
void ZyUniversal::setAttachmentAxes(const double* primary, const double* secondary) {
  // Both axes are passed down in one call, so if either is null neither one changes.
  QEL_REFUSE_IN("ZyUniversal", !primary || !secondary, , "Input is null.\n");
  if (usable(__func__))
    QeldConstraintSetAxes(getQeldConstraint(), primary[0], primary[1], primary[2], secondary[0], secondary[1],
                          secondary[2]);
}

void ZyUniversal::setLinearAxisReferencePartIndex(LinearAxisReferencePartIndex index) {
  if (usable(__func__)) internal::setLinearAxisReferencePartIndex(*this, "ZyUniversal", index);
}

ZyUniversal::LinearAxisReferencePartIndex ZyUniversal::getLinearAxisReferencePartIndex() const {
  return static_cast<LinearAxisReferencePartIndex>(internal::getLinearAxisReferencePartIndex(*this));
}

// The low-level reset clears the record's owner with the rest: the joint binds itself again.
void ZyUniversal::_reset() {
  ZyConstraint::_reset();
  QeldBaseConstraint* c = getQeldConstraint();
  if (!c) return;
  QeldUniversalReset(c);
  c->setZyConstraint(this);
}

bool ZyUniversal::getConstraintEquationFrictionIndex(int equation, int& slot) const {
  // Equations 0 to 2 keep their number as friction slot, while equation 3 maps to slot 5. For
  // other equation numbers the result is false and slot is left as the caller had it.
  static constexpr int kSlots[4] = {0, 1, 2, 5};
  if (equation < 0 || equation > 3) return false;
  slot = kSlots[equation];
  return true;
}

}  // namespace Zy
