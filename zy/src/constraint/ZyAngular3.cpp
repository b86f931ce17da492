/*
 * Sets up a two-part constraint with three equations, plus an axis and a rotation switch that are
 * kept in the low-level record. Setters go through usable first, and the getter copes with a null
 * record itself.
 */
#include <Zy/ZyAngular3>

#include "QelCheck.h"
#include "QeldBaseConstraint.h"
#include "QeldJointOperations.h"
#include "QeldJoints.h"

namespace Zy {

ZyAngular3::ZyAngular3() : ZyConstraint(takeRecord(QeldAngular3CreateInPool), 2) { init(); }

ZyAngular3::ZyAngular3(ZyPart* part0, ZyPart* part1, const double* axis) : ZyAngular3() {
  setPart(0, part0);
  setPart(1, part1);
  // Zero relative positions put each attachment at its own part's origin; no common point is asked
  // for.
  setPartAttachmentPositionRel(0, 0.0, 0.0, 0.0);
  setPartAttachmentPositionRel(1, 0.0, 0.0, 0.0);
  if (axis) setAxis(axis);
}

ZyAngular3::~ZyAngular3() { enable(false); }

void ZyAngular3::init() {
  addEquation(0, sEquationNameA0);
  addEquation(1, sEquationNameA1);
  addEquation(2, sEquationNameA2);
}

void ZyAngular3::setAxis(const double* axis) {
  if (!usable(__func__)) return;
  QEL_REFUSE_IN("ZyAngular3", !axis, , "Input is null.\n");
  QeldConstraintSetAxis(getQeldConstraint(), axis[0], axis[1], axis[2]);
}

void ZyAngular3::setRotationEnable(bool enable) {
  if (usable(__func__)) QeldAngular3EnableRotation(getQeldConstraint(), enable ? 1 : 0);
}

// Without a record the answer is false, the same as for a disabled rotation.
bool ZyAngular3::getRotationIsEnabled() const {
  return getQeldConstraint() && QeldAngular3RotationIsEnabled(getQeldConstraint()) != 0;
}

// The low-level reset clears the record's owner and the rotation flag: the joint binds itself again.
void ZyAngular3::_reset() {
  ZyConstraint::_reset();
  QeldBaseConstraint* c = getQeldConstraint();
  // Without a record only the base class is reset.
  if (!c) return;
  QeldAngular3Reset(c);
  c->setZyConstraint(this);
}

}  // namespace Zy
