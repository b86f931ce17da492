/*
 * Sets up a two-part constraint with one equation and five coordinates, two angular and three
 * linear, on a record taken through QeldA2P3JointCreateInPool. The same record is reset and bound
 * again in _reset, and the one equation is tied to a friction slot.
 */
#include <Zy/ZyAngular2Position3>

#include "QeldBaseConstraint.h"
#include "QeldJoints.h"
#include "ZyJointFramesInternal.h"

namespace Zy {

ZyAngular2Position3::ZyAngular2Position3() : ZyConstraint(takeRecord(QeldA2P3JointCreateInPool), 2) { init(); }

ZyAngular2Position3::ZyAngular2Position3(ZyPart* part0, ZyPart* part1, const double* position,
                                         const double* primaryAxis, const double* secondaryAxis)
    : ZyAngular2Position3() {
  // Both parts get the same position and axes, so the two attachments describe one common frame.
  internal::setPartAndGivenAttachment(*this, 0, part0, position, primaryAxis, secondaryAxis);
  internal::setPartAndGivenAttachment(*this, 1, part1, position, primaryAxis, secondaryAxis);
}

ZyAngular2Position3::~ZyAngular2Position3() { enable(false); }

void ZyAngular2Position3::init() {
  addEquation(0, sEquationNameA2);
  addCoordinate(0, "Angular0");
  addCoordinate(1, "Angular1");
  addCoordinate(2, "Linear0");
  addCoordinate(3, "Linear1");
  addCoordinate(4, "Linear2");
}

// The low-level reset clears the record's owner with the rest: the joint binds itself again.
void ZyAngular2Position3::_reset() {
  ZyConstraint::_reset();
  QeldBaseConstraint* c = getQeldConstraint();
  if (!c) return;
  QeldA2P3JointReset(c);
  c->setZyConstraint(this);
}

bool ZyAngular2Position3::getConstraintEquationFrictionIndex(int equation, int& slot) const {
  // Only equation 0 exists; other numbers return false and leave slot untouched.
  if (equation != 0) return false;
  slot = 5;
  return true;
}

}  // namespace Zy
