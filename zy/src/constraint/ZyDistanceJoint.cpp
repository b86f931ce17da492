/*
 * Keeps a two-part joint's target distance in a pooled low-level record. Construction, direct
 * changes and state restore all go through setDistance(), so they share its range check and its
 * enabling of the bodies.
 */
#include <Zy/ZyDistanceJoint>
#include <cmath>

#include "QelCheck.h"
#include "QeldBaseConstraint.h"
#include "QeldJointOperations.h"
#include "QeldJoints.h"

namespace Zy {

ZyDistanceJoint::ZyDistanceJoint() : ZyConstraint(takeRecord(QeldDistanceCreateInPool), 2) { init(); }

ZyDistanceJoint::ZyDistanceJoint(ZyPart* part0, ZyPart* part1, double distance) : ZyDistanceJoint() {
  setPart(0, part0);
  setPart(1, part1);
  setDistance(distance);
  ZyConstraint::setPartAttachmentPositionRel(0, 0.0, 0.0, 0.0);
  ZyConstraint::setPartAttachmentPositionRel(1, 0.0, 0.0, 0.0);
}

ZyDistanceJoint::~ZyDistanceJoint() { enable(false); }

void ZyDistanceJoint::init() { addEquation(0, sEquationNameD); }

void ZyDistanceJoint::setDistance(double distance) {
  if (!usable(__func__)) return;
  // Zero is allowed; NaN, infinity and negative values leave the stored distance unchanged and do
  // not reach enableBodies().
  QEL_REFUSE_IN("ZyDistanceJoint", !std::isfinite(distance) || distance < 0.0, ,
                "distance %g must be finite and not negative for constraint [%s].\n", distance, getName());
  QeldDistanceSetDistance(getQeldConstraint(), distance);
  enableBodies();
}

double ZyDistanceJoint::getDistance() const {
  // Only the record's presence is tested, so a joint without one reads as 0.
  return getQeldConstraint() ? QeldDistanceGetDistance(getQeldConstraint()) : 0.0;
}

ZyConstraintState* ZyDistanceJoint::createStateImpl() const {
  // Returned as a raw owning pointer; nothing here deletes it.
  auto* state = new ZyDistanceJointState();
  state->distance = getDistance();
  return state;
}

void ZyDistanceJoint::restoreStateImpl(ZyConstraintState* state) {
  // A null state or one of another type fails the cast and is ignored.
  if (auto* own = dynamic_cast<ZyDistanceJointState*>(state)) setDistance(own->distance);
}

// The low-level reset clears the record's owner with the rest: the joint binds itself again.
void ZyDistanceJoint::_reset() {
  ZyConstraint::_reset();
  QeldBaseConstraint* c = getQeldConstraint();
  if (!c) return;
  QeldDistanceReset(c);
  c->setZyConstraint(this);
}

}  // namespace Zy
