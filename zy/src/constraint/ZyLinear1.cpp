/*
 * Wraps a pooled low-level record as a two-part joint with one equation, whose setters check their
 * input and the record before writing position and axis into it.
 */
#include <Zy/ZyLinear1>

#include "QelCheck.h"
#include "QeldBaseConstraint.h"
#include "QeldJoints.h"

namespace Zy {

ZyLinear1::ZyLinear1() : ZyConstraint(takeRecord(QeldLinear1CreateInPool), 2) { init(); }

// A null position or axis is refused by its own setter, and the rest of the setup still runs.
ZyLinear1::ZyLinear1(ZyPart* part0, ZyPart* part1, const double* position, const double* axis) : ZyLinear1() {
  setPart(0, part0);
  setPart(1, part1);
  setAttachmentPosition(position);
  setAxis(axis);
}

// Disabled here, while the members of this class still exist.
ZyLinear1::~ZyLinear1() { enable(false); }

void ZyLinear1::init() {
  addEquation(0, sEquationNameP0);
}

void ZyLinear1::setAttachmentPosition(const double* position) {
  QEL_REFUSE_IN("ZyLinear1", !position, , "Input is null.\n");
  if (usable(__func__)) QeldConstraintSetPosition(getQeldConstraint(), position[0], position[1], position[2]);
}

void ZyLinear1::setAxis(const double* axis) {
  QEL_REFUSE_IN("ZyLinear1", !axis, , "Input is null.\n");
  if (usable(__func__)) QeldConstraintSetAxis(getQeldConstraint(), axis[0], axis[1], axis[2]);
}

// The low-level reset clears the record's owner with the rest: the joint binds itself again.
void ZyLinear1::_reset() {
  ZyConstraint::_reset();
  QeldBaseConstraint* c = getQeldConstraint();
  if (!c) return;
  QeldLinear1Reset(c);
  c->setZyConstraint(this);
}

}  // namespace Zy
