/*
 * Drives a winch between a drum part, two end parts and an optional reference part, on top of a
 * low-level Qeld winch record that holds the live values. Setters and getters first check that the
 * constraint is usable, then go through a QeldWinchJoint call or straight to the record that
 * data() returns. The constructors place parts and attachments before measuring the end distance,
 * because the measurement reads the attachment positions. The differential rate and the positional
 * flag together decide whether the kinematic update is requested, so both setters end in the same
 * registration step. Saved states carry the winding values and go back through the public setters.
 */
#include <Zy/ZyWinch>

#include <ZyMath/Vector3T.h>

#include <cmath>

#include "QelCheck.h"
#include "QeldBaseConstraint.h"
#include "QeldJoints.h"
#include "QeldWinchJoints.h"

namespace Zy {

namespace {
constexpr const char* kScope = "ZyWinch";
// The two ends sit in slots 1 and 2, which the loops and endDistance() write as plain numbers, so
// renumbering the slots means changing those places too.
constexpr int kDrum = 0, kReference = 3;
constexpr int32_t kMotionRotation = 3, kMotionTranslation = 0;
}  // namespace

// The slot count of 4 must cover kReference (3). The other constructors delegate here, so the
// record and its equation exist before their bodies place a part.
ZyWinch::ZyWinch() : ZyConstraint(takeRecord(QeldWinchJointCreateInPool), 4) { init(); }

// World axis form: each attachment sits at its part's own origin, so the starting distance is the
// distance between the origins of end1 and end2. Without a reference part slot 3 gets no part,
// though setAxis() still writes its axis.
ZyWinch::ZyWinch(ZyPart* drum, ZyPart* end1, ZyPart* end2, double ratio, const double* axis, ZyPart* reference)
    : ZyWinch() {
  ZyPart* parts[3] = {drum, end1, end2};
  for (int i = 0; i < 3; ++i) {
    ZyConstraint::setPart(i, parts[i]);
    setPartAttachmentPositionRel(i, 0.0, 0.0, 0.0);
  }
  if (reference) {
    ZyConstraint::setPart(kReference, reference);
    setPartAttachmentPositionRel(kReference, 0.0, 0.0, 0.0);
  }
  setAxis(axis);
  setWinchJointRatio(ratio);
  resetPositions();
}

// Part-relative form: the axes are given in each part's frame, and a null end position means the
// part's origin. The reference axis is set only when both a reference part and an axis for it are
// passed.
ZyWinch::ZyWinch(ZyPart* drum, ZyPart* end1, ZyPart* end2, double ratio, const double* drumAxisRel,
                 const double* end1PositionRel, const double* end2PositionRel, ZyPart* reference,
                 const double* referenceAxisRel)
    : ZyWinch() {
  ZyPart* parts[3] = {drum, end1, end2};
  for (int i = 0; i < 3; ++i) ZyConstraint::setPart(i, parts[i]);
  setPartAttachmentAxisRel(kDrum, drumAxisRel);
  const double origin[3] = {0.0, 0.0, 0.0};
  setPartAttachmentPositionRel(1, end1PositionRel ? end1PositionRel : origin);
  setPartAttachmentPositionRel(2, end2PositionRel ? end2PositionRel : origin);
  if (reference) {
    ZyConstraint::setPart(kReference, reference);
    setPartAttachmentPositionRel(kReference, origin);
    if (referenceAxisRel) setPartAttachmentAxisRel(kReference, referenceAxisRel);
  }
  setWinchJointRatio(ratio);
  // Only the distance is taken from the current pose here; resetPositions() in the other
  // constructor also updates the differential position.
  setDistance(endDistance());
}

ZyWinch::~ZyWinch() { enable(false); }

void ZyWinch::init() { addEquation(0, sEquationNameD); }

QeldWinchJointData* ZyWinch::data() const {
  return static_cast<QeldWinchJointData*>(QeldConstraintGetKindData(getQeldConstraint()));
}

// A true result means both that the number is finite and that the constraint is usable, so callers
// may dereference data() right after it. NaN and infinity are refused before the record is
// touched.
bool ZyWinch::finite(double value, const char* method) const {
  if (std::isfinite(value)) return usable(method);
  return QelRefuseIn(kScope, method, "values must be finite for constraint [%s].\n", getName());
}

// Checks usability first, then the range. With four slots, 0 to 3 pass, while -1 and 4 are logged
// and refused.
bool ZyWinch::axisSlot(int index, const char* method) const {
  if (!usable(method)) return false;
  if (index >= 0 && index < getPartSlotCount()) return true;
  return QelRefuseIn(kScope, method, "slot %d is not in [0, %d) for constraint [%s].\n", index, getPartSlotCount(),
                     getName());
}

// Straight-line distance between the two end attachments, without the drum: ends at (0, 0, 0) and
// (3, 4, 0) give 5.
double ZyWinch::endDistance() const {
  double p1[3], p2[3];
  getPartAttachmentPosition(1, p1);
  getPartAttachmentPosition(2, p2);
  return (ZyMath::Vector3T<double>(p1) - ZyMath::Vector3T<double>(p2)).length();
}

// --- axes and ratio ---

void ZyWinch::setAxis(int i, const double* axis) {
  QEL_REFUSE_IN(kScope, !axis, , "Input is null.\n");
  if (!axisSlot(i, __func__)) return;
  QeldConstraintBodySetAxis(getQeldConstraint(), i, axis[0], axis[1], axis[2]);
  // The drum axis is copied to the reference slot, even when no reference part is set. A separate
  // reference axis must therefore be set after the drum's, or this line overwrites it.
  if (i == kDrum) QeldConstraintBodySetAxis(getQeldConstraint(), kReference, axis[0], axis[1], axis[2]);
}

void ZyWinch::setAxis(const double* axis) { setAxis(kDrum, axis); }

void ZyWinch::getAxis(int i, double* axis) const {
  QEL_REFUSE_IN(kScope, !axis, , "Output is null.\n");
  // Cleared before the slot check, so a refused call hands back a zero vector and not the caller's
  // old numbers.
  axis[0] = axis[1] = axis[2] = 0.0;
  if (axisSlot(i, __func__)) QeldConstraintBodyGetAxis(getQeldConstraint(), i, axis);
}

void ZyWinch::setWinchJointRatio(double ratio) {
  if (finite(ratio, __func__)) QeldWinchJointSetRatio(getQeldConstraint(), ratio);
}

double ZyWinch::getWinchJointRatio() const {
  return usable(__func__) ? QeldWinchJointGetRatio(getQeldConstraint()) : 0.0;
}

void ZyWinch::useIndependentReferenceAxes(bool independent) {
  if (usable(__func__)) QeldWinchJointUseIndependentReferenceAxes(getQeldConstraint(), independent ? 1 : 0);
}

// --- force bounds and lengths ---

void ZyWinch::setMaxTorque(double torque) {
  if (usable(__func__)) QeldWinchJointSetMaxTorque(getQeldConstraint(), torque);
}

void ZyWinch::setMinTorque(double torque) {
  if (usable(__func__)) QeldWinchJointSetMinTorque(getQeldConstraint(), torque);
}

double ZyWinch::getMaxTorque() const { return usable(__func__) ? QeldWinchJointGetMaxTorque(getQeldConstraint()) : 0.0; }

double ZyWinch::getMinTorque() const { return usable(__func__) ? QeldWinchJointGetMinTorque(getQeldConstraint()) : 0.0; }

void ZyWinch::setDistance(double distance) {
  if (!usable(__func__)) return;
  QeldWinchJointSetDistance(getQeldConstraint(), distance);
  // Enables the bodies after the new length is stored; the setters for the distance and torque
  // bounds only pass their value on.
  enableBodies();
}

double ZyWinch::getDistance() const { return usable(__func__) ? QeldWinchJointGetDistance(getQeldConstraint()) : 0.0; }

void ZyWinch::setMinDistance(double distance) {
  if (usable(__func__)) QeldWinchJointSetMinDistance(getQeldConstraint(), distance);
}

double ZyWinch::getMinDistance() const {
  return usable(__func__) ? QeldWinchJointGetMinDistance(getQeldConstraint()) : 0.0;
}

void ZyWinch::setMaxDistance(double distance) {
  if (usable(__func__)) QeldWinchJointSetMaxDistance(getQeldConstraint(), distance);
}

double ZyWinch::getMaxDistance() const {
  return usable(__func__) ? QeldWinchJointGetMaxDistance(getQeldConstraint()) : 0.0;
}

// --- differential and the positional law ---

// Only the positional law reads the kinematic update (q += h·v): the other integrates the
// differential in the row builder.
void ZyWinch::registerForDifferential() {
  // Dereferences data() unchecked, so callers must have passed usable() or finite() first. It
  // reads both inputs from the record and therefore has to run after the new value is written:
  // rate 0.5 with positional off requests no update, and turning positional on then does.
  const QeldWinchJointData* w = data();
  resetNeedKinematicUpdate(w->positional && w->differential != 0.0);
}

void ZyWinch::setDifferential(double rate) {
  if (!finite(rate, __func__)) return;
  QeldWinchJointSetDifferential(getQeldConstraint(), rate);
  registerForDifferential();
}

double ZyWinch::getDifferential() const {
  return usable(__func__) ? QeldWinchJointGetDifferential(getQeldConstraint()) : 0.0;
}

void ZyWinch::setPositional(bool positional) {
  if (!usable(__func__)) return;
  data()->positional = positional ? 1 : 0;
  registerForDifferential();
}

bool ZyWinch::getPositional() const { return usable(__func__) && data()->positional != 0; }

void ZyWinch::setMotionAngular(bool rotation) {
  if (usable(__func__)) data()->drumMotion = rotation ? kMotionRotation : kMotionTranslation;
}

bool ZyWinch::getMotionAngular() const { return usable(__func__) && data()->drumMotion == kMotionRotation; }

void ZyWinch::setFirstPartReferencePosition(double position) {
  if (finite(position, __func__)) data()->drumPosition = position;
}

double ZyWinch::getFirstPartReferencePosition() const { return usable(__func__) ? data()->drumPosition : 0.0; }

void ZyWinch::setDifferentialReferencePosition(double position) {
  if (finite(position, __func__)) data()->positionOffset = position;
}

double ZyWinch::getDifferentialReferencePosition() const { return usable(__func__) ? data()->positionOffset : 0.0; }

void ZyWinch::setPositionOffsetMeanLifeTime(double time) {
  if (!usable(__func__)) return;
  QEL_REFUSE_IN(kScope, !(time > 0.0) || !std::isfinite(time), ,
                "positionOffsetMeanLifetime must be larger than time step.\n");
  data()->positionOffsetMeanLifetime = time;
}

double ZyWinch::getPositionOffsetMeanLifeTime() const {
  return usable(__func__) ? data()->positionOffsetMeanLifetime : 0.0;
}

void ZyWinch::resetDifferentialPosition() {
  if (usable(__func__)) QeldWinchJointUpdateDifferentialPosition(getQeldConstraint());
}

// Takes the present pose as the new starting point: the distance is measured from the attachments
// as they stand, so move those first.
void ZyWinch::resetPositions() {
  if (!usable(__func__)) return;
  setDistance(endDistance());
  resetDifferentialPosition();
}

// --- state and reset ---

ZyConstraintState* ZyWinch::createStateImpl() const {
  auto* state = new ZyWinchState();
  state->distance = getDistance();
  state->firstPartReferencePosition = getFirstPartReferencePosition();
  state->differentialReferencePosition = getDifferentialReferencePosition();
  state->differential = getDifferential();
  state->positionOffsetMeanLifeTime = getPositionOffsetMeanLifeTime();
  return state;
}

void ZyWinch::restoreStateImpl(ZyConstraintState* state) {
  auto* own = dynamic_cast<ZyWinchState*>(state);
  // A null state or one of another constraint type fails the cast and leaves the winch unchanged.
  if (!own) return;
  setDistance(own->distance);
  setFirstPartReferencePosition(own->firstPartReferencePosition);
  setDifferentialReferencePosition(own->differentialReferencePosition);
  // Going through the setter also renews the kinematic update request, using the positional flag
  // the winch has at this moment.
  setDifferential(own->differential);
  setPositionOffsetMeanLifeTime(own->positionOffsetMeanLifeTime);
}

// The low-level reset clears the record's owner with the rest: the winch binds itself again.
void ZyWinch::_reset() {
  ZyConstraint::_reset();
  QeldBaseConstraint* c = getQeldConstraint();
  if (!c) return;
  QeldWinchJointReset(c);
  c->setZyConstraint(this);
}

}  // namespace Zy
