/*
 * Wraps a low-level screw joint record as a constraint with four axis slots, a ratio, torque
 * limits and a differential. The setters check their input and then write to the record only if
 * usable accepts the joint, so a refused value never reaches it. The scalar getters read the
 * record back and give 0 when the joint is not usable.
 */
#include <Zy/ZyScrewJoint>

#include <cmath>

#include "QelCheck.h"
#include "QeldBaseConstraint.h"
#include "QeldGearJoints.h"
#include "QeldJoints.h"

namespace Zy {

namespace {
constexpr const char* kScope = "ZyScrewJoint";
}

ZyScrewJoint::ZyScrewJoint() : ZyConstraint(takeRecord(QeldScrewJointCreateInPool), 4) { init(); }

// The delegated constructor has already taken the record and run init, so the setters below have
// something to write to. A null axis or a ratio that is not finite is refused and leaves the rest
// of the setup in force.
ZyScrewJoint::ZyScrewJoint(ZyPart* part0, ZyPart* part1, double ratio, const double* axis) : ZyScrewJoint() {
  setPart(0, part0);
  setPart(1, part1);
  setAxis(axis);
  setScrewJointRatio(ratio);
  setPartAttachmentPositionRel(0, 0.0, 0.0, 0.0);
  setPartAttachmentPositionRel(1, 0.0, 0.0, 0.0);
}

ZyScrewJoint::~ZyScrewJoint() { enable(false); }

void ZyScrewJoint::init() { addEquation(0, "ScrewJoint equation"); }

// The base's slot check would name its own class in the message; this one names the screw joint's.
bool ZyScrewJoint::axisSlot(int index, const char* method) const {
  if (!usable(method)) return false;
  if (index >= 0 && index < getPartSlotCount()) return true;
  return QelRefuseIn(kScope, method, "slot %d is not in [0, %d) for constraint [%s].\n", index, getPartSlotCount(),
                     getName());
}

// Tests the value before the joint, so NaN and both infinities are reported as bad values even on
// a joint that is not usable.
bool ZyScrewJoint::finite(double value, const char* method) const {
  if (std::isfinite(value)) return usable(method);
  return QelRefuseIn(kScope, method, "values must be finite for constraint [%s].\n", getName());
}

void ZyScrewJoint::setAxis(int slot, const double* axis) {
  QEL_REFUSE_IN(kScope, !axis, , "Input is null.\n");
  if (axisSlot(slot, __func__)) QeldConstraintBodySetAxis(getQeldConstraint(), slot, axis[0], axis[1], axis[2]);
}

void ZyScrewJoint::setAxis(const double* axis) {
  // Checked here as well as in the overload per slot, so a null axis is reported once and not four
  // times.
  QEL_REFUSE_IN(kScope, !axis, , "Input is null.\n");
  for (int slot = 0; slot < 4; ++slot) setAxis(slot, axis);
}

void ZyScrewJoint::getAxis(int slot, double* axis) const {
  QEL_REFUSE_IN(kScope, !axis, , "Output is null.\n");
  // Zeroed before the slot test, so a refused slot leaves zeros and not stale values in the
  // caller's array.
  axis[0] = axis[1] = axis[2] = 0.0;
  if (axisSlot(slot, __func__)) QeldConstraintBodyGetAxis(getQeldConstraint(), slot, axis);
}

void ZyScrewJoint::useIndependentReferenceAxes(bool independent) {
  if (usable(__func__)) QeldScrewJointUseIndependentReferenceAxes(getQeldConstraint(), independent ? 1 : 0);
}

void ZyScrewJoint::setScrewJointRatio(double ratio) {
  if (finite(ratio, __func__)) QeldScrewJointSetRatio(getQeldConstraint(), ratio);
}

double ZyScrewJoint::getScrewJointRatio() const {
  return usable(__func__) ? QeldScrewJointGetRatio(getQeldConstraint()) : 0.0;
}

void ZyScrewJoint::setMaxTorque(double torque) {
  if (finite(torque, __func__)) QeldScrewJointSetMaxTorque(getQeldConstraint(), torque);
}

void ZyScrewJoint::setMinTorque(double torque) {
  if (finite(torque, __func__)) QeldScrewJointSetMinTorque(getQeldConstraint(), torque);
}

double ZyScrewJoint::getMaxTorque() const {
  return usable(__func__) ? QeldScrewJointGetMaxTorque(getQeldConstraint()) : 0.0;
}

double ZyScrewJoint::getMinTorque() const {
  return usable(__func__) ? QeldScrewJointGetMinTorque(getQeldConstraint()) : 0.0;
}

void ZyScrewJoint::setDifferential(double value) {
  if (finite(value, __func__)) QeldScrewJointSetDifferential(getQeldConstraint(), value);
}

double ZyScrewJoint::getDifferential() const {
  return usable(__func__) ? QeldScrewJointGetDifferential(getQeldConstraint()) : 0.0;
}

// The low-level reset clears the record's owner with the rest: the joint binds itself again.
void ZyScrewJoint::_reset() {
  ZyConstraint::_reset();
  QeldBaseConstraint* c = getQeldConstraint();
  if (!c) return;
  QeldScrewJointReset(c);
  c->setZyConstraint(this);
}

}  // namespace Zy
