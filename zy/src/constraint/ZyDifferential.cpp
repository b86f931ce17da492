/*
 * Couples up to six parts through one named equation: slots 0 to 2 are the geared parts, and slots
 * 3 to 5 pair with them by index plus three. Ratio, torque and position accessors check the index
 * or value and the record's usability first, then go through low-level calls or straight to the
 * record's kind data. Axis writes for a geared part also reach its paired slot. Reset clears the
 * record and then binds it to this object again.
 */
#include <Zy/ZyDifferential>

#include <cmath>

#include "QelCheck.h"
#include "QeldBaseConstraint.h"
#include "QeldGearJoints.h"
#include "QeldJoints.h"
#include "ZyJointFramesInternal.h"

namespace Zy {

namespace {
constexpr const char* kScope = "ZyDifferential";
// Values stored per gear in the record's motion array; getMotionAngular() reports true only for an
// exact match with kRotation.
constexpr int32_t kRotation = 3;
constexpr int32_t kTranslation = 0;

// The cast is unchecked, so the record must exist and be of the differential kind. Callers pass
// usable() first, directly or through finite() or gearIndex().
QeldDifferentialJointData& data(QeldBaseConstraint* c) {
  return *static_cast<QeldDifferentialJointData*>(QeldConstraintGetKindData(c));
}
}  // namespace

ZyDifferential::ZyDifferential() : ZyConstraint(takeRecord(QeldDifferentialJointCreateInPool), 6) { init(); }

ZyDifferential::ZyDifferential(ZyPart* p0, ZyPart* p1, ZyPart* p2, ZyPart* p3, ZyPart* p4, ZyPart* p5,
                               const double* axis0, const double* axis1, const double* axis2)
    : ZyDifferential() {
  ZyPart* parts[6] = {p0, p1, p2, p3, p4, p5};
  for (int i = 0; i < 6; ++i) setPart(i, parts[i]);
  for (int i = 0; i < 6; ++i) setPartAttachmentPositionRel(i, 0.0, 0.0, 0.0);
  const double* axes[3] = {axis0, axis1, axis2};
  // The modulo gives paired slots the same axis: i = 1 and i = 4 both take axis1. A null axis is
  // refused by setAxis(), which leaves that slot's axis as it was.
  for (int i = 0; i < 6; ++i) setAxis(i, axes[i % 3]);
}

ZyDifferential::~ZyDifferential() { enable(false); }

void ZyDifferential::init() { addEquation(0, sEquationNameW0); }

// A finite value must still pass usable(), so a caller needs just this one test before it touches
// the record.
bool ZyDifferential::finite(double value, const char* method) const {
  if (std::isfinite(value)) return usable(method);
  return QelRefuseIn(kScope, method, "values must be finite for constraint [%s].\n", getName());
}

// Refuses negative indices as well as those above 2.
bool ZyDifferential::gearIndex(int i, const char* method) const {
  if (i >= 0 && i <= 2) return usable(method);
  return QelRefuseIn(kScope, method, "Part index must be 0, 1 or 2.\n");
}

void ZyDifferential::setPart(int i, ZyPart* part) {
  // The part is stored before the check, and the check only logs, so a duplicate part stays set.
  // Null is excluded through third, so empty slots do not count as duplicates.
  ZyConstraint::setPart(i, part);
  ZyPart* third = getPartSlotCount() == 6 ? getPart(2) : nullptr;
  if (third && (getPart(0) == third || getPart(1) == third))
    LogDebug(
        "ZyDifferential::setPart: constraint %s has its third part set to a part already in use by the constraint, "
        "the constraint might not work correctly.\n",
        getName());
}

// ---- axes ----

void ZyDifferential::setAxis(int i, const double* axis) {
  QEL_REFUSE_IN(kScope, !axis, , "Input is null.\n");
  // An index outside 0 to 5 is ignored here without a message of its own.
  if (!usable(__func__) || i < 0 || i > 5) return;
  QeldBaseConstraint* c = getQeldConstraint();
  QeldConstraintBodySetAxis(c, i, axis[0], axis[1], axis[2]);
  // The paired slot follows its gear: setting axis 1 also writes slot 4. To give slot 4 a
  // different axis, set it after slot 1, or the later write replaces it.
  if (i < 3) QeldConstraintBodySetAxis(c, i + 3, axis[0], axis[1], axis[2]);
}

void ZyDifferential::getAxis(int i, double* axis) const {
  QEL_REFUSE_IN(kScope, !axis, , "Output is null.\n");
  internal::getGearAxis(*this, validSlot(i, __func__), i, false, axis);
}

void ZyDifferential::setAxisRel(int i, const double* axis) {
  QEL_REFUSE_IN(kScope, !axis, , "Input is null.\n");
  if (validSlot(i, __func__))
    internal::setGearAxisRel(*this, i, axis, [this](int k, const double* world) { setAxis(k, world); });
}

void ZyDifferential::getAxisRel(int i, double* axis) const {
  QEL_REFUSE_IN(kScope, !axis, , "Output is null.\n");
  internal::getGearAxis(*this, validSlot(i, __func__), i, true, axis);
}

void ZyDifferential::useIndependentReferenceAxes(bool independent) {
  if (usable(__func__)) QeldDifferentialJointUseIndependentReferenceAxes(getQeldConstraint(), independent ? 1 : 0);
}

// ---- ratios and torque range ----

void ZyDifferential::setGearRatios(double r0, double r1, double r2) {
  // All three values are checked before the single write, so one NaN leaves the old ratios in
  // place together.
  if (finite(r0, __func__) && finite(r1, __func__) && finite(r2, __func__))
    QeldDifferentialJointSetRatios(getQeldConstraint(), r0, r1, r2);
}

double ZyDifferential::getGearRatio(int i) const {
  return gearIndex(i, __func__) ? QeldDifferentialJointGetRatio(getQeldConstraint(), i) : 0.0;
}

// The two torque limits are set separately and are not compared with each other here, so they can
// be moved in either order.
void ZyDifferential::setMaxTorque(double torque) {
  if (finite(torque, __func__)) QeldDifferentialJointSetMaxTorque(getQeldConstraint(), torque);
}

void ZyDifferential::setMinTorque(double torque) {
  if (finite(torque, __func__)) QeldDifferentialJointSetMinTorque(getQeldConstraint(), torque);
}

double ZyDifferential::getMaxTorque() const {
  return usable(__func__) ? QeldDifferentialJointGetMaxTorque(getQeldConstraint()) : 0.0;
}

double ZyDifferential::getMinTorque() const {
  return usable(__func__) ? QeldDifferentialJointGetMinTorque(getQeldConstraint()) : 0.0;
}

// ---- positions and modes ----

void ZyDifferential::setPositional(bool positional) {
  if (usable(__func__)) data(getQeldConstraint()).positional = positional ? 1 : 0;
}

bool ZyDifferential::getPositional() const { return usable(__func__) && data(getQeldConstraint()).positional != 0; }

void ZyDifferential::resetPositions() {
  if (usable(__func__)) QeldDifferentialJointResetPositions(getQeldConstraint());
}

void ZyDifferential::setPartReferencePosition(int i, double value) {
  // The index is tested before the value; position has to be indexed with 0 to 2 only, so paired
  // slots have no entry of their own here.
  if (gearIndex(i, __func__) && finite(value, __func__)) data(getQeldConstraint()).position[i] = value;
}

double ZyDifferential::getPartReferencePosition(int i) const {
  return gearIndex(i, __func__) ? data(getQeldConstraint()).position[i] : 0.0;
}

void ZyDifferential::setDifferentialReferencePosition(double value) {
  if (finite(value, __func__)) data(getQeldConstraint()).positionOffset = value;
}

double ZyDifferential::getDifferentialReferencePosition() const {
  return usable(__func__) ? data(getQeldConstraint()).positionOffset : 0.0;
}

void ZyDifferential::setPositionOffsetMeanLifeTime(double t) {
  if (!usable(__func__)) return;
  // Written as !(t > 0.0) because comparisons with NaN are false: this refuses NaN along with 0
  // and negative values, while isinf() catches infinity.
  QEL_REFUSE_IN(kScope, !(t > 0.0) || std::isinf(t), ,
                "positionOffsetMeanLifetime must be larger than time step.\n");
  data(getQeldConstraint()).positionOffsetMeanLifetime = t;
}

double ZyDifferential::getPositionOffsetMeanLifeTime() const {
  return usable(__func__) ? data(getQeldConstraint()).positionOffsetMeanLifetime : 0.0;
}

void ZyDifferential::setMotionAngular(int i, bool rotation) {
  if (gearIndex(i, __func__)) data(getQeldConstraint()).motion[i] = rotation ? kRotation : kTranslation;
}

bool ZyDifferential::getMotionAngular(int i) const {
  // Both failure paths answer true, so true does not prove that the record was read.
  if (!usable(__func__)) return true;
  QEL_REFUSE_IN(kScope, i < 0 || i > 2, true, "Part index must be 0 , 1 or 2.\n");
  return data(getQeldConstraint()).motion[i] == kRotation;
}

// The low-level reset clears the record's owner with the rest: the joint binds itself again.
void ZyDifferential::_reset() {
  ZyConstraint::_reset();
  QeldBaseConstraint* c = getQeldConstraint();
  if (!c) return;
  QeldDifferentialJointReset(c);
  c->setZyConstraint(this);
}

}  // namespace Zy
