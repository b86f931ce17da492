/*
 * Joins two parts as a wheel mount, with the wheel in slot 1. Suspension and offset calls check
 * the low-level record, then read or write it directly. Power steering is a motor and a lock on
 * one coordinate, reached through the base class or a helper. Setting slot 1's axes also refreshes
 * the wheel part's friction direction and fast-spin axis, which have to follow the attachment
 * frame.
 */
#include <Zy/ZyCarWheel>
#include <Zy/ZyFrictionDirectionPerpendicularToAxisSub>
#include <Zy/ZyPart>

#include <cmath>

#include "QelCheck.h"
#include "QeldBaseConstraint.h"
#include "QeldJoints.h"
#include "QeldWheelJoints.h"
#include "ZyPowerSteeringInternal.h"

namespace Zy {

namespace {

constexpr const char* kScope = "ZyCarWheel";
constexpr int kSuspension = 0;
constexpr int kWheel = 1;
constexpr int kSteering = 2;

}  // namespace

// If creation fails, the base logs it and keeps a null record, so the object still exists and each
// later use of the record needs a check.
ZyCarWheel::ZyCarWheel() : ZyConstraint(takeRecord(QeldCarWheel2CreateInPool), 2) { init(); }

ZyCarWheel::ZyCarWheel(ZyPart* part0, ZyPart* part1, const double* position, const double* primaryAxis,
                       const double* secondaryAxis)
    : ZyCarWheel() {
  // A null position or primary axis makes the base refuse the slot, part included; a null
  // secondary leaves only the primary to be set.
  setPartAndAttachment(0, part0, position, primaryAxis, secondaryAxis);
  setPartAndAttachment(1, part1, position, primaryAxis, secondaryAxis);
}

// The base destructor empties the slots and returns the record, so the wheel goes out of effect
// while its parts are still bound.
ZyCarWheel::~ZyCarWheel() { enable(false); }

// Three of the six position and orientation equations are held, which leaves three freedoms, and
// each of these gets a coordinate.
void ZyCarWheel::init() {
  addEquation(0, sEquationNameP1);
  addEquation(1, sEquationNameP2);
  addEquation(2, sEquationNameA2);
  addCoordinate(kSuspension, "Suspension");
  addCoordinate(kSteering, "Steering");
  addCoordinate(kWheel, "Wheel");
}

// --- suspension ---

void ZyCarWheel::setSuspensionParams(double stiffness, double damping, double reference) {
  if (usable(__func__)) QeldCarWheel2SetSuspension(getQeldConstraint(), stiffness, damping, reference);
}

void ZyCarWheel::getSuspensionParams(double* stiffness, double* damping, double* reference) const {
  // All three pointers are tested before the first write; the zeros stored next are what a caller
  // gets without a record.
  QEL_REFUSE_IN(kScope, !stiffness || !damping || !reference, , "Output is null.\n");
  *stiffness = *damping = *reference = 0.0;
  if (!usable(__func__)) return;
  const QeldBaseConstraint* c = getQeldConstraint();
  *stiffness = QeldCarWheel2GetSuspensionKp(c);
  *damping = QeldCarWheel2GetSuspensionKd(c);
  *reference = QeldCarWheel2GetSuspensionReference(c);
}

// --- offsets ---

void ZyCarWheel::setLongitudinalOffset(double offset) {
  if (usable(__func__)) QeldCarWheel2SetLongitudinalOffset(getQeldConstraint(), offset);
}
double ZyCarWheel::getLongitudinalOffset() const {
  return usable(__func__) ? QeldCarWheel2GetLongitudinalOffset(getQeldConstraint()) : 0.0;
}
void ZyCarWheel::setTransversalOffset(double offset) {
  if (usable(__func__)) QeldCarWheel2SetTransversalOffset(getQeldConstraint(), offset);
}
double ZyCarWheel::getTransversalOffset() const {
  return usable(__func__) ? QeldCarWheel2GetTransversalOffset(getQeldConstraint()) : 0.0;
}

// --- power steering ---

double ZyCarWheel::getPowerSteeringCurrentAngle() const { return getCoordinateCurrentPosition(kSteering); }
double ZyCarWheel::getPowerSteeringDesiredAngle() const { return getLockPosition(kSteering); }
void ZyCarWheel::setPowerSteeringDesiredAngle(const double& angle) {
  internal::PowerSteering(*this, kSteering, kScope).setDesiredAngle(angle);
}
double ZyCarWheel::getPowerSteeringVelocity() const { return std::fabs(getMotorDesiredVelocity(kSteering)); }
void ZyCarWheel::setPowerSteeringVelocity(const double& velocity) {
  internal::PowerSteering(*this, kSteering, kScope).setVelocity(velocity);
}
double ZyCarWheel::getPowerSteeringLoss() const { return getMotorLoss(kSteering); }
void ZyCarWheel::setPowerSteeringLoss(const double& loss) { setMotorLoss(kSteering, loss); }
double ZyCarWheel::getPowerSteeringStiffness() const { return getLockStiffness(kSteering); }
void ZyCarWheel::setPowerSteeringStiffness(const double& stiffness) { setLockStiffness(kSteering, stiffness); }
double ZyCarWheel::getPowerSteeringDamping() const { return getLockDamping(kSteering); }
void ZyCarWheel::setPowerSteeringDamping(const double& damping) { setLockDamping(kSteering, damping); }
double ZyCarWheel::getPowerSteeringMaxForce() const { return getMotorMaximumForce(kSteering); }
void ZyCarWheel::setPowerSteeringMaxForce(const double& force) {
  internal::PowerSteering(*this, kSteering, kScope).setMaxForce(force);
}
void ZyCarWheel::setPowerSteeringParameters(const double& velocity, const double& loss, const double& stiffness,
                                            const double& damping, const double& maxForce) {
  internal::PowerSteering(*this, kSteering, kScope).setParameters(velocity, loss, stiffness, damping, maxForce);
}

// --- attachment ---

void ZyCarWheel::setPartAttachmentAxes(int index, const double* primary, const double* secondary) {
  // The base stores the frame first because _resetWheelAxis reads it back from the record. Slot 0
  // has no bearing on the wheel's spin axis.
  ZyConstraint::setPartAttachmentAxes(index, primary, secondary);
  if (index == 1) _resetWheelAxis();
}

void ZyCarWheel::setPartAttachmentAxesRel(int index, const double* primary, const double* secondary) {
  ZyConstraint::setPartAttachmentAxesRel(index, primary, secondary);
  if (index == 1) _resetWheelAxis();
}

// The wheel part's contacts take their friction along the rolling direction, across the spin
// axis (slot 1's secondary axis in the part's frame), which is also its fast-spin axis.
void ZyCarWheel::_resetWheelAxis() {
  ZyMath::Vector3T<double> primary, secondary;
  // Read in the wheel part's own frame: for a part merged under another root, the base maps the
  // axes back from the root's frame.
  getPartAttachmentAxesRel(1, primary.data(), secondary.data());
  ZyPart* wheel = getPart(1);
  if (!wheel) return;
  wheel->setFrictionDirectionSubscriber(nullptr);
  secondary.normalize();
  wheel->setFrictionDirectionSubscriber(new ZyFrictionDirectionPerpendicularToAxisSub(secondary));
  wheel->setFastSpinAxisRelative(secondary);
  wheel->setFastSpinAxisEnabled(true);
}

// --- reset and friction ---

// The low-level reset clears the record's owner with the rest: the wheel binds itself again.
void ZyCarWheel::_reset() {
  // The base empties both slots through the record, so this comes before the low-level reset.
  ZyConstraint::_reset();
  QeldBaseConstraint* c = getQeldConstraint();
  if (!c) return;
  QeldCarWheel2Reset(c);
  c->setZyConstraint(this);
}

bool ZyCarWheel::getConstraintEquationFrictionIndex(int equation, int& slot) const {
  // Places in the order P0, P1, P2, A0, A1, A2: equation 2 is A2, so 3 + 2 = 5.
  static constexpr int kSlots[3] = {1, 2, 5};
  if (equation < 0 || equation > 2) return false;
  slot = kSlots[equation];
  return true;
}

}  // namespace Zy
