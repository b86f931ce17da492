/*
 * Joins two parts with three equations and offers one angular friction object that drives three
 * friction slots as a group. The default constructor takes the record and creates that object,
 * then init adds the equations and fetches the slots into mSlots. From then on a group setter
 * writes to the three slots alike, while the getters read the first one, except for the maximum
 * force. Without a record mSlots is left unfilled, so group setters do nothing and getters return
 * defaults.
 */
#include <Zy/ZyBallAndSocket>

#include <algorithm>

#include "QelCheck.h"
#include "QeldBaseConstraint.h"
#include "QeldJointKinds.h"
#include "QeldJoints.h"
#include "ZyJointFramesInternal.h"

namespace Zy {

// --- the angular friction: slots 3, 4 and 5 ---

namespace {

// Taking the array by reference keeps its length of three in the type, which the range loop needs.
// Null entries are skipped, so a setter called on a joint without a record has no effect.
template <typename Setter>
void setEach(ZyConstraintFriction* const (&slots)[3], Setter set) {
  for (ZyConstraintFriction* slot : slots)
    if (slot) set(*slot);
}

}  // namespace

void ZyBallAndSocket::AngularFriction::setEnabled(bool enabled) {
  setEach(mSlots, [enabled](ZyConstraintFriction& f) { f.setEnabled(enabled); });
}
void ZyBallAndSocket::AngularFriction::setMaxForce(double force) {
  setEach(mSlots, [force](ZyConstraintFriction& f) { f.setMaxForce(force); });
}
void ZyBallAndSocket::AngularFriction::setLoss(double loss) {
  setEach(mSlots, [loss](ZyConstraintFriction& f) { f.setLoss(loss); });
}
void ZyBallAndSocket::AngularFriction::setCoefficient(double coefficient) {
  setEach(mSlots, [coefficient](ZyConstraintFriction& f) { f.setCoefficient(coefficient); });
}
void ZyBallAndSocket::AngularFriction::setStaticFrictionScale(double scale) {
  setEach(mSlots, [scale](ZyConstraintFriction& f) { f.setStaticFrictionScale(scale); });
}
void ZyBallAndSocket::AngularFriction::setProportional(bool proportional) {
  setEach(mSlots, [proportional](ZyConstraintFriction& f) { f.setProportional(proportional); });
}
void ZyBallAndSocket::AngularFriction::setPartReferenceIndex(int index) {
  setEach(mSlots, [index](ZyConstraintFriction& f) { f.setPartReferenceIndex(index); });
}

// The three slots are bound together, or none is.
double ZyBallAndSocket::AngularFriction::getMaxForce() const {
  if (!mSlots[0]) return 0.0;
  // The slots can hold different limits if they are set one by one, so the largest is reported: 5,
  // 8 and 2 give 8. Checking the first entry is enough because of the rule above.
  return std::max({mSlots[0]->getMaxForce(), mSlots[1]->getMaxForce(), mSlots[2]->getMaxForce()});
}
// The other getters read slot 3; without a record, the defaults of a new slot.
bool ZyBallAndSocket::AngularFriction::getEnabled() const { return mSlots[0] && mSlots[0]->getEnabled(); }
double ZyBallAndSocket::AngularFriction::getLoss() const { return mSlots[0] ? mSlots[0]->getLoss() : 0.0; }
double ZyBallAndSocket::AngularFriction::getCoefficient() const {
  return mSlots[0] ? mSlots[0]->getCoefficient() : 0.0;
}
double ZyBallAndSocket::AngularFriction::getStaticFrictionScale() const {
  return mSlots[0] ? mSlots[0]->getStaticFrictionScale() : 1.0;
}
bool ZyBallAndSocket::AngularFriction::isProportional() const { return mSlots[0] && mSlots[0]->isProportional(); }
int ZyBallAndSocket::AngularFriction::getPartReferenceIndex() const {
  return mSlots[0] ? mSlots[0]->getPartReferenceIndex() : 0;
}

// --- the joint ---

ZyBallAndSocket::ZyBallAndSocket()
    : ZyConstraint(takeRecord(QeldBSJointCreateInPool), 2), mAngularFriction(new AngularFriction) {
  init();
}

// Position and axis are optional: a null one is skipped here, so the setter's null refusal is not
// reached and the record keeps what the default constructor gave it.
ZyBallAndSocket::ZyBallAndSocket(ZyPart* part0, ZyPart* part1, const double* position, const double* axis)
    : ZyBallAndSocket() {
  setPart(0, part0);
  setPart(1, part1);
  if (axis) setAxis(axis);
  if (position) setAttachmentPosition(position);
}

ZyBallAndSocket::~ZyBallAndSocket() {
  // Disabling comes first, while the angular friction object and the base class are both still
  // intact.
  enable(false);
  delete mAngularFriction;
}

void ZyBallAndSocket::init() {
  addEquation(0, sEquationNameP0);
  addEquation(1, sEquationNameP1);
  addEquation(2, sEquationNameP2);
  // The equations are added even without a record, but there are no friction slots to fetch then.
  if (!getQeldConstraint()) return;
  // Entries 0, 1 and 2 stand for slots 3, 4 and 5. The pointers are fetched once and kept for the
  // life of the joint.
  for (int axis = 0; axis < 3; ++axis) mAngularFriction->mSlots[axis] = getFriction(axis, false);
}

void ZyBallAndSocket::setAttachmentPosition(const double* position) {
  if (!usable(__func__)) return;
  QEL_REFUSE_IN("ZyBallAndSocket", !position, , "Input is null.\n");
  QeldConstraintSetPosition(getQeldConstraint(), position[0], position[1], position[2]);
}

void ZyBallAndSocket::setAxis(const double* axis) {
  if (!usable(__func__)) return;
  QEL_REFUSE_IN("ZyBallAndSocket", !axis, , "Input is null.\n");
  QeldConstraintSetAxis(getQeldConstraint(), axis[0], axis[1], axis[2]);
}

void ZyBallAndSocket::setLinearAxisReferencePartIndex(LinearAxisReferencePartIndex index) {
  if (usable(__func__)) internal::setLinearAxisReferencePartIndex(*this, "ZyBallAndSocket", index);
}

ZyBallAndSocket::LinearAxisReferencePartIndex ZyBallAndSocket::getLinearAxisReferencePartIndex() const {
  // The helper's result is cast straight to the enum, with no range check here.
  return static_cast<LinearAxisReferencePartIndex>(internal::getLinearAxisReferencePartIndex(*this));
}

// The low-level reset clears the record's owner with the rest (the friction slots stay where they
// are, so the angular friction keeps them): the joint binds itself again.
void ZyBallAndSocket::_reset() {
  ZyConstraint::_reset();
  QeldBaseConstraint* c = getQeldConstraint();
  if (!c) return;
  QeldBSJointReset(c);
  // This has to follow the low-level reset, which would otherwise clear the owner again.
  c->setZyConstraint(this);
}

bool ZyBallAndSocket::getConstraintEquationFrictionIndex(int equation, int& slot) const {
  if (equation < 0 || equation > 2) return false;
  // Equations 0 to 2 use the slots of the same number, apart from the angular friction's 3 to 5.
  // Any other number returns false and leaves slot untouched.
  slot = equation;
  return true;
}

}  // namespace Zy
