/*
 * Couples two gears, in slots 0 and 1, with optional reference parts in slots 2 and 3. Setters
 * check index, value and record before they write, either through low-level calls or into the
 * record's kind data. The update mode and the differential together decide whether the joint is
 * registered for kinematic updates, so changes to them go through registerKinematic() where mode 1
 * is involved. Engagement depends on both gears being set to rotation. Saved state covers the two
 * reference positions and the offset, not the modes or ratio.
 */
#include <Zy/ZyGearRatio>
#include <Zy/ZyGearRatioState>

#include <cmath>

#include "QelCheck.h"
#include "QeldBaseConstraint.h"
#include "QeldGearJoints.h"
#include "QeldJoints.h"
#include "ZyJointFramesInternal.h"

namespace Zy {

namespace {
constexpr const char* kScope = "ZyGearRatio";
// Stored per gear in the record's motion array. Any value other than kRotation reads back as not
// angular.
constexpr int32_t kRotation = 3;
constexpr int32_t kTranslation = 0;
constexpr int32_t kEngaged = 3;

// Unchecked cast: the record must exist and be a gear ratio record, so callers test usability
// beforehand.
QeldGearRatioData& data(QeldBaseConstraint* c) { return *static_cast<QeldGearRatioData*>(QeldConstraintGetKindData(c)); }
}  // namespace

ZyGearRatio::ZyGearRatio() : ZyConstraint(takeRecord(QeldGearRatioCreateInPool), 4) { init(); }

ZyGearRatio::ZyGearRatio(ZyPart* gear0, ZyPart* gear1, double ratio, const double* axis) : ZyGearRatio() {
  setPart(0, gear0);
  setPart(1, gear1);
  // One axis serves both gears and, through setAxis(), slots 2 and 3 too, although no reference
  // parts are set here. A null axis is refused and the other settings still apply.
  setAxis(axis);
  setGearRatio(ratio);
  setPartAttachmentPositionRel(0, 0.0, 0.0, 0.0);
  setPartAttachmentPositionRel(1, 0.0, 0.0, 0.0);
}

ZyGearRatio::ZyGearRatio(ZyPart* gear0, ZyPart* gear1, ZyPart* reference0, ZyPart* reference1, const double* axis0,
                         const double* axis1, double ratio)
    : ZyGearRatio() {
  setPart(0, gear0);
  setPart(1, gear1);
  setGearRatio(ratio);
  setPartAttachmentPositionRel(0, 0.0, 0.0, 0.0);
  setPartAttachmentPositionRel(1, 0.0, 0.0, 0.0);
  setAxis(0, axis0);
  setAxis(1, axis1);
  // The references are independent, and either may be null. setAxis(0) has already written axis0
  // to slot 2; it is written again once the part occupies the slot.
  if (reference0) {
    setPart(2, reference0);
    setAxis(2, axis0);
    setPartAttachmentPositionRel(2, 0.0, 0.0, 0.0);
  }
  if (reference1) {
    setPart(3, reference1);
    setAxis(3, axis1);
    setPartAttachmentPositionRel(3, 0.0, 0.0, 0.0);
  }
}

ZyGearRatio::~ZyGearRatio() { enable(false); }

void ZyGearRatio::init() { addEquation(0, sEquationNameW0); }

// Includes the usable() test, so success means both that the value is finite and that the record
// may be written.
bool ZyGearRatio::finite(double value, const char* method) const {
  if (std::isfinite(value)) return usable(method);
  return QelRefuseIn(kScope, method, "values must be finite for constraint [%s].\n", getName());
}

// Refuses negative indices as well as those above 1.
bool ZyGearRatio::gearIndex(int i, const char* method) const {
  if (i == 0 || i == 1) return usable(method);
  return QelRefuseIn(kScope, method, "Part index must be 0 or 1.\n");
}

void ZyGearRatio::registerKinematic() {
  const QeldGearRatioData& g = data(getQeldConstraint());
  // Both conditions must hold: mode 1 with differential 0.5 registers, while mode 1 with 0 or mode
  // 2 with 0.5 does not. The record is read unchecked, so callers must have tested it.
  resetNeedKinematicUpdate(g.updateMode == 1 && g.differential != 0.0);
}

// ---- axes ----

void ZyGearRatio::setAxis(int i, const double* axis) {
  QEL_REFUSE_IN(kScope, !axis, , "Input is null.\n");
  // Slots 0 to 3 are accepted, unlike gearIndex(), which stops at 1; other indices are dropped
  // here without a message.
  if (!usable(__func__) || i < 0 || i > 3) return;
  QeldBaseConstraint* c = getQeldConstraint();
  QeldConstraintBodySetAxis(c, i, axis[0], axis[1], axis[2]);
  // The paired slot follows its gear: axis 0 also goes to slot 2, and axis 1 to slot 3. A separate
  // reference axis must therefore be set after the gear's own.
  if (i < 2) QeldConstraintBodySetAxis(c, i + 2, axis[0], axis[1], axis[2]);
}

void ZyGearRatio::setAxis(const double* axis) {
  QEL_REFUSE_IN(kScope, !axis, , "Input is null.\n");
  setAxis(0, axis);
  setAxis(1, axis);
}

void ZyGearRatio::getAxis(int i, double* axis) const {
  QEL_REFUSE_IN(kScope, !axis, , "Output is null.\n");
  internal::getGearAxis(*this, validSlot(i, __func__), i, false, axis);
}

void ZyGearRatio::setAxisRel(int i, const double* axis) {
  QEL_REFUSE_IN(kScope, !axis, , "Input is null.\n");
  if (validSlot(i, __func__))
    internal::setGearAxisRel(*this, i, axis, [this](int k, const double* world) { setAxis(k, world); });
}

void ZyGearRatio::getAxisRel(int i, double* axis) const {
  QEL_REFUSE_IN(kScope, !axis, , "Output is null.\n");
  internal::getGearAxis(*this, validSlot(i, __func__), i, true, axis);
}

void ZyGearRatio::useIndependentReferenceAxes(bool independent) {
  if (usable(__func__)) QeldGearRatioUseIndependentReferenceAxes(getQeldConstraint(), independent ? 1 : 0);
}

// ---- ratio and torque range ----

void ZyGearRatio::setGearRatio(double ratio) {
  if (finite(ratio, __func__)) QeldGearRatioSetRatio(getQeldConstraint(), ratio);
}

double ZyGearRatio::getGearRatio() const { return usable(__func__) ? QeldGearRatioGetRatio(getQeldConstraint()) : 0.0; }

void ZyGearRatio::setMinMaxTorque(double a, double b) {
  // Both values are checked before the one call, so a bad value cannot change half of the range.
  if (finite(a, __func__) && finite(b, __func__)) QeldGearRatioSetMinMaxTorque(getQeldConstraint(), a, b);
}

void ZyGearRatio::setMaxTorque(double torque) {
  if (finite(torque, __func__)) QeldGearRatioSetMaxTorque(getQeldConstraint(), torque);
}

void ZyGearRatio::setMinTorque(double torque) {
  if (finite(torque, __func__)) QeldGearRatioSetMinTorque(getQeldConstraint(), torque);
}

double ZyGearRatio::getMaxTorque() const {
  return usable(__func__) ? QeldGearRatioGetMaxTorque(getQeldConstraint()) : 0.0;
}

double ZyGearRatio::getMinTorque() const {
  return usable(__func__) ? QeldGearRatioGetMinTorque(getQeldConstraint()) : 0.0;
}

// ---- differential, offset and positions ----

// Only mode 1 moves the offset with the differential, so only there does it decide the
// registration.
void ZyGearRatio::setDifferential(double value) {
  if (!finite(value, __func__)) return;
  QeldGearRatioSetDifferential(getQeldConstraint(), value);
  // Must follow the write, since registerKinematic() reads the differential back from the record.
  // In other modes the registration is left alone, and setUpdateMode() settles it on entry to
  // drift correction.
  if (getUpdateMode() == kVelocityDriftCorrection) registerKinematic();
}

double ZyGearRatio::getDifferential() const {
  return usable(__func__) ? QeldGearRatioGetDifferential(getQeldConstraint()) : 0.0;
}

void ZyGearRatio::setDifferentialReferencePosition(double value) {
  if (!finite(value, __func__)) return;
  data(getQeldConstraint()).positionOffset = value;
  // The offset is not part of the registration test; this refreshes the registration from the
  // current mode and differential.
  registerKinematic();
}

double ZyGearRatio::getDifferentialReferencePosition() const {
  return usable(__func__) ? data(getQeldConstraint()).positionOffset : 0.0;
}

void ZyGearRatio::setPartReferencePosition(int i, double value) {
  if (gearIndex(i, __func__) && finite(value, __func__)) data(getQeldConstraint()).position[i] = value;
}

double ZyGearRatio::getPartReferencePosition(int i) const {
  return gearIndex(i, __func__) ? data(getQeldConstraint()).position[i] : 0.0;
}

void ZyGearRatio::resetPositions() {
  if (usable(__func__)) QeldGearRatioResetPositions(getQeldConstraint());
}

double ZyGearRatio::getPositionError() const {
  // Velocity mode reports 0 without asking the low-level code, so 0 does not by itself show that
  // the gears are aligned.
  if (!usable(__func__) || getUpdateMode() == kVelocity) return 0.0;
  return QeldGearRatioGetPositionError(getQeldConstraint());
}

// ---- modes ----

void ZyGearRatio::setUpdateMode(const UpdateMode& mode) {
  if (!usable(__func__)) return;
  QeldBaseConstraint* c = getQeldConstraint();
  // Done before the switch so that a mode which works with positions does not start from earlier
  // ones. Selecting the same mode again resets them too, so set reference positions after the
  // mode.
  if (mode == kVelocityDriftCorrection || mode == kPosition) resetPositions();
  // A value outside the two position-based modes falls back to kVelocity.
  QeldGearRatioSetUpdateMode(c, mode == kVelocityDriftCorrection || mode == kPosition ? mode : kVelocity);
  // Has to come after the mode is stored, because the registration test reads it from the record.
  if (mode == kVelocityDriftCorrection) registerKinematic();
}

ZyGearRatio::UpdateMode ZyGearRatio::getUpdateMode() const {
  if (!usable(__func__)) return kVelocity;
  const int mode = QeldGearRatioGetUpdateMode(getQeldConstraint());
  // Only 1 and 2 are cast to the enum; other stored values read as kVelocity.
  return mode == 1 || mode == 2 ? static_cast<UpdateMode>(mode) : kVelocity;
}

// The message keeps the name the method's callers have always seen, setAngular.
void ZyGearRatio::setMotionAngular(int i, bool rotation) {
  if (!usable(__func__)) return;
  if (i < 0 || i > 1) {
    QelRefuseIn(kScope, "setAngular", "Part index must be 0 or 1.\n");
    return;
  }
  data(getQeldConstraint()).motion[i] = rotation ? kRotation : kTranslation;
  // Engagement needs two rotating gears, so switching either to translation ends it. Setting the
  // gear back to rotation does not engage it again.
  if (!rotation && getEngageMode()) setEngageMode(false);
}

bool ZyGearRatio::getMotionAngular(int i) const {
  // An unusable record or a bad index answers true, the same as a rotating gear.
  if (!usable(__func__)) return true;
  QEL_REFUSE_IN(kScope, i < 0 || i > 1, true, "Part index must be 0 or 1.\n");
  return data(getQeldConstraint()).motion[i] == kRotation;
}

void ZyGearRatio::setEngageMode(bool on) {
  if (!usable(__func__)) return;
  // The test applies only when switching on; switching off works whatever the motions are, which
  // setMotionAngular() relies on after it has stored a translation.
  QEL_REFUSE_IN(kScope, on && !(getMotionAngular(0) && getMotionAngular(1)), ,
                "contact mode is available only if the two gears motion are set to rotation.\n");
  data(getQeldConstraint()).engage = on ? kEngaged : 0;
}

bool ZyGearRatio::getEngageMode() const { return usable(__func__) && data(getQeldConstraint()).engage != 0; }

// ---- backlash and time constant ----

void ZyGearRatio::setBacklash(double backlash) {
  if (!usable(__func__)) return;
  // The negated comparison also catches NaN: 0 and 0.01 pass, while -0.01, NaN and infinity are
  // refused and keep the old value.
  QEL_REFUSE_IN(kScope, !(backlash >= 0.0) || std::isinf(backlash), , "backlash must be larger of equal to 0.\n");
  data(getQeldConstraint()).backlash = backlash;
}

double ZyGearRatio::getBacklash() const { return usable(__func__) ? data(getQeldConstraint()).backlash : 0.0; }

void ZyGearRatio::setPositionOffsetMeanLifeTime(double t) {
  if (!usable(__func__)) return;
  // Unlike backlash, 0 is refused here; NaN fails the comparison and infinity has its own test.
  QEL_REFUSE_IN(kScope, !(t > 0.0) || std::isinf(t), ,
                "positionOffsetMeanLifetime must be larger than time step.\n");
  data(getQeldConstraint()).positionOffsetMeanLifetime = t;
}

double ZyGearRatio::getPositionOffsetMeanLifeTime() const {
  return usable(__func__) ? data(getQeldConstraint()).positionOffsetMeanLifetime : 0.0;
}

// ---- state and reset ----

ZyConstraintState* ZyGearRatio::createStateImpl() const {
  // The getters supply the values, so an unusable joint saves zeros. The caller receives the raw
  // pointer and with it the object.
  auto* state = new ZyGearRatioState();
  state->partReferencePosition[0] = getPartReferencePosition(0);
  state->partReferencePosition[1] = getPartReferencePosition(1);
  state->differentialReferencePosition = getDifferentialReferencePosition();
  return state;
}

void ZyGearRatio::restoreStateImpl(ZyConstraintState* state) {
  auto* own = dynamic_cast<ZyGearRatioState*>(state);
  // A null state or another joint's state changes nothing.
  if (!own) return;
  // Restoring through the setters keeps their checks and also refreshes the kinematic
  // registration. The update mode is not in the state, so the values apply under whichever mode is
  // current.
  setDifferentialReferencePosition(own->differentialReferencePosition);
  setPartReferencePosition(0, own->partReferencePosition[0]);
  setPartReferencePosition(1, own->partReferencePosition[1]);
}

// The low-level reset clears the record's owner with the rest: the joint binds itself again.
void ZyGearRatio::_reset() {
  ZyConstraint::_reset();
  QeldBaseConstraint* c = getQeldConstraint();
  if (!c) return;
  QeldGearRatioReset(c);
  c->setZyConstraint(this);
}

}  // namespace Zy
