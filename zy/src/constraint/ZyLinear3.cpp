/*
 * Wraps a pooled low-level record as a two-part joint with three equations, oriented by a pair of
 * axes on each part rather than by a single axis.
 */
#include <Zy/ZyLinear3>

#include "QelCheck.h"
#include "QeldBaseConstraint.h"
#include "QeldJoints.h"

namespace Zy {

ZyLinear3::ZyLinear3() : ZyConstraint(takeRecord(QeldLinear3CreateInPool), 2) { init(); }

ZyLinear3::ZyLinear3(ZyPart* part0, ZyPart* part1, const double* position, const double* /*axis*/)
    : ZyLinear3() {
  setPart(0, part0);
  setPart(1, part1);
  setAttachmentPosition(position);
}

ZyLinear3::~ZyLinear3() { enable(false); }

void ZyLinear3::init() {
  addEquation(0, sEquationNameP1);
  addEquation(1, sEquationNameP2);
  addEquation(2, sEquationNameA0);
}

void ZyLinear3::setAttachmentPosition(const double* position) {
  QEL_REFUSE_IN("ZyLinear3", !position, , "Input is null.\n");
  if (usable(__func__)) QeldConstraintSetPosition(getQeldConstraint(), position[0], position[1], position[2]);
}

void ZyLinear3::setAxes(const double* primary, const double* secondary) {
  // The null test covers primary alone; secondary goes on to the base as given, null included.
  QEL_REFUSE_IN("ZyLinear3", !primary, , "Input is null.\n");
  // Both slots get the same pair, so one call sets the two attachment frames together.
  ZyConstraint::setPartAttachmentAxes(0, primary, secondary);
  ZyConstraint::setPartAttachmentAxes(1, primary, secondary);
}

// The low-level reset clears the record's owner with the rest: the joint binds itself again.
void ZyLinear3::_reset() {
  ZyConstraint::_reset();
  QeldBaseConstraint* c = getQeldConstraint();
  if (!c) return;
  QeldLinear3Reset(c);
  c->setZyConstraint(this);
}

}  // namespace Zy
