/*
 * Sets up a two-part joint on a pooled low-level record and passes its axis and position to that
 * record. Both public constructors first delegate to the default one, so the record, equation
 * names and coordinates exist before parts and axis are set. Resetting runs the base reset, then
 * the low-level one, then restores the link to this object.
 */
#include <Zy/ZyCylindrical>

#include "QelCheck.h"
#include "QeldBaseConstraint.h"
#include "QeldJoints.h"

namespace Zy {

ZyCylindrical::ZyCylindrical() : ZyConstraint(takeRecord(QeldCylindricalCreateInPool), 2) { init(); }

ZyCylindrical::ZyCylindrical(ZyPart* part0, ZyPart* part1, const double* axis) : ZyCylindrical() {
  setPart(0, part0);
  setPart(1, part1);
  if (axis) setAxis(axis);
  // Without a position argument, both attachments go to relative (0, 0, 0) of their own part.
  setPartAttachmentPositionRel(0, 0.0, 0.0, 0.0);
  setPartAttachmentPositionRel(1, 0.0, 0.0, 0.0);
}

ZyCylindrical::ZyCylindrical(ZyPart* part0, ZyPart* part1, const double* position, const double* axis)
    : ZyCylindrical() {
  setPart(0, part0);
  setPart(1, part1);
  if (axis) setAxis(axis);
  // This low-level call is made directly, so the record is tested here; setAxis() does its own
  // test through usable().
  if (position && getQeldConstraint())
    QeldConstraintSetPosition(getQeldConstraint(), position[0], position[1], position[2]);
}

ZyCylindrical::~ZyCylindrical() { enable(false); }

void ZyCylindrical::init() {
  addEquation(0, sEquationNameP1);
  addEquation(1, sEquationNameP2);
  addEquation(3, sEquationNameA1);
  addEquation(2, sEquationNameA2);
  addCoordinate(0, "Linear");
  addCoordinate(1, "Angular");
}

void ZyCylindrical::setAxis(const double* axis) {
  if (!usable(__func__)) return;
  QEL_REFUSE_IN("ZyCylindrical", !axis, , "Input is null.\n");
  QeldConstraintSetAxis(getQeldConstraint(), axis[0], axis[1], axis[2]);
}

void ZyCylindrical::getAxis(int part, double* axis) const {
  QEL_REFUSE_IN("ZyCylindrical", !axis, , "Output is null.\n");
  // Zeroed before the remaining checks, so a refused call yields a zero vector, not stale caller
  // data.
  axis[0] = axis[1] = axis[2] = 0.0;
  if (!usable(__func__)) return;
  QEL_REFUSE_IN("ZyCylindrical", part != 0 && part != 1, , "part %d is not 0 or 1 for constraint [%s].\n", part,
                getName());
  QeldConstraintBodyGetAxis(getQeldConstraint(), part, axis);
}

// The low-level reset clears the record's owner with the rest: the joint binds itself again.
void ZyCylindrical::_reset() {
  ZyConstraint::_reset();
  QeldBaseConstraint* c = getQeldConstraint();
  if (!c) return;
  QeldCylindricalReset(c);
  c->setZyConstraint(this);
}

bool ZyCylindrical::getConstraintEquationFrictionIndex(int equation, int& slot) const {
  // Slots are not in equation order: equation 2 gives 5 and equation 3 gives 4. Outside 0 to 3,
  // slot stays untouched.
  static constexpr int kSlots[4] = {1, 2, 5, 4};
  if (equation < 0 || equation > 3) return false;
  slot = kSlots[equation];
  return true;
}

}  // namespace Zy
