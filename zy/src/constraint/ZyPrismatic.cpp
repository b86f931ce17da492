#include <Zy/ZyPrismatic>

#include "QelCheck.h"
#include "QeldBaseConstraint.h"
#include "QeldJoints.h"

namespace Zy {

ZyPrismatic::ZyPrismatic() : ZyConstraint(takeRecord(QeldPrismaticCreateInPool), 2) { init(); }

ZyPrismatic::ZyPrismatic(ZyPart* part0, ZyPart* part1, const double* position, const double* axis)
    : ZyPrismatic() {
  setPart(0, part0);
  setPart(1, part1);
  setAttachmentPosition(position);
  setAxis(axis);
}

ZyPrismatic::~ZyPrismatic() { enable(false); }

void ZyPrismatic::init() {
  addEquation(0, sEquationNameP1);
  addEquation(1, sEquationNameP2);
  addEquation(2, sEquationNameA0);
  addEquation(3, sEquationNameA1);
  addEquation(4, sEquationNameA2);
  addCoordinate(0, "Linear");
}

void ZyPrismatic::setAttachmentPosition(const double* position) {
  QEL_REFUSE_IN("ZyPrismatic", !position, , "Input is null.\n");
  if (usable(__func__)) QeldConstraintSetPosition(getQeldConstraint(), position[0], position[1], position[2]);
}

void ZyPrismatic::setAxis(const double* axis) {
  QEL_REFUSE_IN("ZyPrismatic", !axis, , "Input is null.\n");
  if (usable(__func__)) QeldConstraintSetAxis(getQeldConstraint(), axis[0], axis[1], axis[2]);
}

// The low-level reset clears the record's owner with the rest: the joint binds itself again.
void ZyPrismatic::_reset() {
  ZyConstraint::_reset();
  QeldBaseConstraint* c = getQeldConstraint();
  if (!c) return;
  QeldPrismaticReset(c);
  c->setZyConstraint(this);
}

// The primary axis position is the coordinate, so the equations start at the secondary axis.
bool ZyPrismatic::getConstraintEquationFrictionIndex(int equation, int& slot) const {
  if (equation < 0 || equation > 4) return false;
  slot = equation + 1;
  return true;
}

}  // namespace Zy
