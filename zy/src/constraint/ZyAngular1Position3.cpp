/*
 * Sets up a two-part constraint with two equations and four coordinates, one angular and three
 * linear, on a record taken through QeldA1P3JointCreateInPool. The same record is reset and bound
 * again in _reset, and each equation is tied to a friction slot by number.
 */
#include <Zy/ZyAngular1Position3>

#include "QeldBaseConstraint.h"
#include "QeldJoints.h"
#include "ZyJointFramesInternal.h"

namespace Zy {

ZyAngular1Position3::ZyAngular1Position3() : ZyConstraint(takeRecord(QeldA1P3JointCreateInPool), 2) { init(); }

// Delegating first means init has run before the attachments are set.
ZyAngular1Position3::ZyAngular1Position3(ZyPart* part0, ZyPart* part1, const double* position,
                                         const double* primaryAxis, const double* secondaryAxis)
    : ZyAngular1Position3() {
  internal::setPartAndGivenAttachment(*this, 0, part0, position, primaryAxis, secondaryAxis);
  internal::setPartAndGivenAttachment(*this, 1, part1, position, primaryAxis, secondaryAxis);
}

ZyAngular1Position3::~ZyAngular1Position3() { enable(false); }

void ZyAngular1Position3::init() {
  addEquation(0, sEquationNameA1);
  addEquation(1, sEquationNameA2);
  addCoordinate(0, "Angular");
  addCoordinate(1, "Linear0");
  addCoordinate(2, "Linear1");
  addCoordinate(3, "Linear2");
}

// The low-level reset clears the record's owner with the rest: the joint binds itself again.
void ZyAngular1Position3::_reset() {
  ZyConstraint::_reset();
  QeldBaseConstraint* c = getQeldConstraint();
  if (!c) return;
  QeldA1P3JointReset(c);
  c->setZyConstraint(this);
}

bool ZyAngular1Position3::getConstraintEquationFrictionIndex(int equation, int& slot) const {
  if (equation < 0 || equation > 1) return false;
  // Equation 0 gives slot 4 and equation 1 slot 5; a refused number leaves slot untouched.
  slot = 4 + equation;
  return true;
}

}  // namespace Zy
