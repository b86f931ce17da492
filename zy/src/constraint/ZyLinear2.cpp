/*
 * Wraps a pooled low-level record as a two-part joint with two equations, whose position and axis
 * pass through checks into the record.
 */
#include <Zy/ZyLinear2>

#include "QelCheck.h"
#include "QeldBaseConstraint.h"
#include "QeldJoints.h"

namespace Zy {

ZyLinear2::ZyLinear2() : ZyConstraint(takeRecord(QeldLinear2CreateInPool), 2) { init(); }

// The delegated constructor takes the record and registers both equations before the parts and the
// geometry go in.
ZyLinear2::ZyLinear2(ZyPart* part0, ZyPart* part1, const double* position, const double* axis) : ZyLinear2() {
  setPart(0, part0);
  setPart(1, part1);
  setAttachmentPosition(position);
  setAxis(axis);
}

ZyLinear2::~ZyLinear2() { enable(false); }

void ZyLinear2::init() {
  addEquation(0, sEquationNameP1);
  addEquation(1, sEquationNameP2);
}

void ZyLinear2::setAttachmentPosition(const double* position) {
  QEL_REFUSE_IN("ZyLinear2", !position, , "Input is null.\n");
  if (usable(__func__)) QeldConstraintSetPosition(getQeldConstraint(), position[0], position[1], position[2]);
}

void ZyLinear2::setAxis(const double* axis) {
  QEL_REFUSE_IN("ZyLinear2", !axis, , "Input is null.\n");
  if (usable(__func__)) QeldConstraintSetAxis(getQeldConstraint(), axis[0], axis[1], axis[2]);
}

// The low-level reset clears the record's owner with the rest: the joint binds itself again.
void ZyLinear2::_reset() {
  ZyConstraint::_reset();
  QeldBaseConstraint* c = getQeldConstraint();
  // Without a record there is nothing to reset or to bind, so the low-level call is not reached.
  if (!c) return;
  QeldLinear2Reset(c);
  c->setZyConstraint(this);
}

}  // namespace Zy
