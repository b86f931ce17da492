/*
 * Sets up a two-part joint with three named equations and three coordinates on a pooled low-level
 * record. The full constructor sets parts first, then attachment axes, then positions; reset ends
 * by linking the record to this object again.
 */
#include <Zy/ZyDoubleHinge>

#include "QeldBaseConstraint.h"
#include "QeldJoints.h"

namespace Zy {

ZyDoubleHinge::ZyDoubleHinge() : ZyConstraint(takeRecord(QeldDoubleHingeCreateInPool), 2) { init(); }

ZyDoubleHinge::ZyDoubleHinge(ZyPart* part0, ZyPart* part1, const double* position0, const double* position1,
                             const double* primaryAxis, const double* secondaryAxis)
    : ZyDoubleHinge() {
  setPart(0, part0);
  setPart(1, part1);
  // primaryAxis decides for both: if it is null, secondaryAxis is ignored. Each position is
  // optional by itself, so a null one leaves just that part's attachment position alone.
  if (primaryAxis) {
    ZyConstraint::setPartAttachmentAxes(0, primaryAxis, secondaryAxis);
    ZyConstraint::setPartAttachmentAxes(1, primaryAxis, secondaryAxis);
  }
  if (position0) ZyConstraint::setPartAttachmentPosition(0, position0);
  if (position1) ZyConstraint::setPartAttachmentPosition(1, position1);
}

ZyDoubleHinge::~ZyDoubleHinge() { enable(false); }

void ZyDoubleHinge::init() {
  addEquation(1, sEquationNameP0);
  addEquation(3, sEquationNameA1);
  addEquation(2, sEquationNameA2);
  addCoordinate(0, "Distance");
  addCoordinate(1, "Torsion");
  addCoordinate(2, "Wheel");
}

// The low-level reset clears the record's owner with the rest: the joint binds itself again.
void ZyDoubleHinge::_reset() {
  ZyConstraint::_reset();
  QeldBaseConstraint* c = getQeldConstraint();
  if (!c) return;
  QeldDoubleHingeReset(c);
  c->setZyConstraint(this);
}

}  // namespace Zy
