/*
 * Gives the per-kind accessors of a joint record: the limit records of multi-axis joints, the kind
 * data of angular, cone and distance joints, and the spring's settings. The limit getters go
 * through limitIn, which checks the index range, while most others go through dataOf or
 * springLimit, which check the kind first. A refused call logs under the exported function's name,
 * because each one passes its own __func__ down. Setters validate before they write, so a refused
 * value leaves the record as it was. Spring settings have no storage of their own: they live in
 * the lock fields of the joint's first limit.
 */
#include "QeldJointOperations.h"

#include <cmath>
#include <numbers>

#include "QeldBody.h"
#include "QeldJointsInternal.h"
#include "QeldLimit.h"

using namespace QeldConstraintDetail;
using namespace QeldJointDetail;

namespace {

// Limit i of the joint when it lies in [first, last]; the joint's kind is not checked.
QeldcLimit* limitIn(QeldBaseConstraint* c, int i, int first, int last, const char* function) {
  if (!c) {
    QelRefuse(function, "Constraint is null.\n");
    return nullptr;
  }
  // The range test comes first, so an index outside it is not looked up at all. With the range 1
  // to 3, i = 4 gives null here and is then logged as "No limit 4 here (1 to 3)". A null from the
  // lookup itself ends in the same refusal.
  QeldcLimit* l = i >= first && i <= last ? QeldConstraintGetIndexedLimit(c, i) : nullptr;
  if (!l) QelRefuse(function, "No limit %d here (%d to %d).\n", i, first, last);
  return l;
}

// A field of the kind data; 0 for another kind.
template <class T, class V>
V dataValue(const QeldBaseConstraint* c, int kind, V T::*field, const char* function) {
  const T* d = dataOf<T>(c, kind, function);
  // A null d has already been logged by dataOf, so the value-initialised V (0 for numbers) is
  // returned without a second message.
  return d ? d->*field : V{};
}

// The spring's one limit, which holds its settings; null for another kind.
QeldcLimit* springLimit(QeldBaseConstraint* c, const char* function) {
  return ofKind(c, kQeldKindSpring, function) ? QeldConstraintGetLimits(c) : nullptr;
}
const QeldcLimit* springLimit(const QeldBaseConstraint* c, const char* function) {
  // The cast only lets both overloads share one kind check; the result becomes const again on
  // return.
  return springLimit(const_cast<QeldBaseConstraint*>(c), function);
}

double springValue(const QeldBaseConstraint* c, double QeldcLimit::*field, const char* function) {
  const QeldcLimit* l = springLimit(c, function);
  // A refused spring reads as 0.0, which a caller cannot tell from a stored 0 by the return value
  // alone.
  return l ? l->*field : 0.0;
}

// A setting of the spring that means nothing below 0.
void setSpringValue(QeldBaseConstraint* c, double QeldcLimit::*field, double value, const char* what,
                    const char* function) {
  QeldcLimit* l = springLimit(c, function);
  // The limit is tested first, so a refused joint stops here and its value is not checked or
  // reported as well.
  if (l && finiteNonNegative(value, what, function)) l->*field = value;
}

}  // namespace

// ---- Limit records ----

QeldcLimit* QeldA1P3JointGetLinearLimit(QeldBaseConstraint* joint, int i) { return limitIn(joint, i, 1, 3, __func__); }
QeldcLimit* QeldA1P3JointGetRotationalLimit(QeldBaseConstraint* joint) { return limitIn(joint, 0, 0, 0, __func__); }
QeldcLimit* QeldA2P3JointGetLinearLimit(QeldBaseConstraint* joint, int i) { return limitIn(joint, i, 2, 4, __func__); }
// Angular limits come before the linear ones in this record, so i = 0 or 1 is used directly as the
// record's index, and the linear getter above starts at 2.
QeldcLimit* QeldA2P3JointGetRotationalLimit(QeldBaseConstraint* joint, int i) {
  return limitIn(joint, i, 0, 1, __func__);
}
QeldcLimit* QeldCylindricalGetLinearLimit(QeldBaseConstraint* joint) { return limitIn(joint, 0, 0, 0, __func__); }
// The order is the reverse of the A1P3 and A2P3 layout: here the linear limit is 0 and the
// rotational one is 1.
QeldcLimit* QeldCylindricalGetRotationalLimit(QeldBaseConstraint* joint) { return limitIn(joint, 1, 1, 1, __func__); }
QeldcLimit* QeldMotorJointGetRotationalLimit(QeldBaseConstraint* joint) { return limitIn(joint, 0, 0, 0, __func__); }

// ---- Angular 3 ----

void QeldAngular3EnableRotation(QeldBaseConstraint* joint, int flag) {
  // The flag is stored as given, not reduced to 0 or 1, and the getter hands back the same number.
  if (auto* d = dataOf<QeldAngular3Data>(joint, kQeldKindAngular3, __func__)) d->rotationEnabled = flag;
}

int QeldAngular3RotationIsEnabled(const QeldBaseConstraint* joint) {
  return dataValue(joint, kQeldKindAngular3, &QeldAngular3Data::rotationEnabled, __func__);
}

// ---- Universal ----

void QeldUniversalGetAxis(const QeldBaseConstraint* joint, int i, double out[3]) {
  QEL_REFUSE_NULL(joint, , "Constraint");
  // Slots other than 0 and 1 are refused before the index reaches the body lookup, and out is
  // written by that lookup alone, so a refused call leaves it untouched.
  QEL_REFUSE_IF(i != 0 && i != 1, , "Slot %d is not 0 or 1.\n", i);
  QEL_REFUSE_NULL(out, , "Output");
  QeldConstraintBodyGetAxis(joint, i, out);
}

// ---- Cone limit ----

void QeldConeLimitSetConeHalfAngle(QeldBaseConstraint* joint, double halfAngle) {
  auto* d = dataOf<QeldConeLimitData>(joint, kQeldKindConeLimit, __func__);
  // The finite check has to precede the range test below: NaN compares false with both bounds and
  // would pass it.
  if (!d || !finiteValues(__func__, {halfAngle})) return;
  QEL_REFUSE_IF(halfAngle < 0.0 || halfAngle > std::numbers::pi, , "Half angle %g is not in [0, pi].\n", halfAngle);
  d->halfAngle = halfAngle;
  // The cosine is derived from the angle and must change with it; code that wrote halfAngle alone
  // would leave the two in disagreement. For π/3 the pair is about 1.047 and 0.5, for π it is
  // about 3.142 and -1.
  d->cosHalfAngle = std::cos(halfAngle);
}

double QeldConeLimitGetConeHalfAngle(const QeldBaseConstraint* joint) {
  return dataValue(joint, kQeldKindConeLimit, &QeldConeLimitData::halfAngle, __func__);
}

void QeldConeLimitSetStiffness(QeldBaseConstraint* joint, double stiffness) {
  auto* d = dataOf<QeldConeLimitData>(joint, kQeldKindConeLimit, __func__);
  if (!d || !finiteValues(__func__, {stiffness})) return;
  // Zero is refused along with negative values, since the stored form is the reciprocal and 1/0
  // has no finite value.
  QEL_REFUSE_IF(stiffness <= 0.0, , "Stiffness must be positive.\n");
  if (!finiteStiffness(stiffness, __func__)) return;
  // The record holds compliance, not stiffness: 200 is stored as 0.005, and the getter converts it
  // back.
  d->compliance = QelComplianceFromStiffness(stiffness);
}

double QeldConeLimitGetStiffness(const QeldBaseConstraint* joint) {
  const auto* d = dataOf<QeldConeLimitData>(joint, kQeldKindConeLimit, __func__);
  return d ? QelStiffnessFromCompliance(d->compliance) : 0.0;
}

void QeldConeLimitSetDamping(QeldBaseConstraint* joint, double damping) {
  auto* d = dataOf<QeldConeLimitData>(joint, kQeldKindConeLimit, __func__);
  if (d && finiteNonNegative(damping, "Damping", __func__)) d->damping = damping;
}

double QeldConeLimitGetDamping(const QeldBaseConstraint* joint) {
  return dataValue(joint, kQeldKindConeLimit, &QeldConeLimitData::damping, __func__);
}

// ---- Distance ----

void QeldDistanceSetDistance(QeldBaseConstraint* joint, double distance) {
  auto* d = dataOf<QeldDistanceData>(joint, kQeldKindDistance, __func__);
  if (d && finiteNonNegative(distance, "Distance", __func__)) d->distance = distance;
}

double QeldDistanceGetDistance(const QeldBaseConstraint* joint) {
  return dataValue(joint, kQeldKindDistance, &QeldDistanceData::distance, __func__);
}

// ---- Linear 1 ----

void QeldLinear1SetPosition(QeldBaseConstraint* joint, double x, double y, double z) {
  QEL_REFUSE_NULL(joint, , "Constraint");
  if (!finiteValues(__func__, {x, y, z})) return;
  QeldBody* body0 = joint->bodies[0];
  // Slot 0's body is needed further down, where its position becomes the joint's position.
  QEL_REFUSE_IF(!body0, , "Slot 0 holds no body.\n");
  double d[3] = {x, y, z};
  if (const QeldBody* body1 = joint->bodies[1]) {
    double p1[3];
    QeldBodyGetPosition(body1, p1);
    // With p = (3, 4, 0) and body 1 at (3, 0, 0), d becomes (0, 4, 0) and the axis (0, 1, 0).
    // Without body 1, d stays (3, 4, 0) and the axis is (0.6, 0.8, 0).
    for (int k = 0; k < 3; ++k) d[k] -= p1[k];
  }
  // Finite inputs can still overflow in the subtraction: 1e308 minus -1e308 is infinite. The test
  // sits before the first write to the joint, so a refusal changes neither axis nor position.
  QEL_REFUSE_IF(!QelIsFinite3(d), , "The direction would not be finite.\n");
  // When p coincides with body 1 or the origin, d has no direction to normalise, and the unit x
  // vector takes its place.
  QelVector3NormalizeOr(d, QelVector3UnitX());
  // The call goes through the record's function pointer, so a joint whose setAxisFn was replaced
  // gets its own handling of the axis.
  joint->setAxisFn(joint, d[0], d[1], d[2]);
  double p0[3];
  QeldBodyGetPosition(body0, p0);
  // The joint is placed at body 0's position, not at the given point; x, y and z serve only to
  // find the direction.
  QeldConstraintSetPosition(joint, p0[0], p0[1], p0[2]);
}

// ---- Spring ----

void QeldSpringSetNaturalLength(QeldBaseConstraint* joint, double length) {
  setSpringValue(joint, &QeldcLimit::lockPosition, length, "Natural length", __func__);
}
double QeldSpringGetNaturalLength(const QeldBaseConstraint* joint) {
  return springValue(joint, &QeldcLimit::lockPosition, __func__);
}

void QeldSpringSetStiffness(QeldBaseConstraint* joint, double stiffness) {
  QeldcLimit* l = springLimit(joint, __func__);
  double compliance;
  // compliance is uninitialised until lockSpringCompliance succeeds, and the && chain keeps it
  // from being read otherwise.
  if (l && lockSpringCompliance(stiffness, &compliance, __func__)) l->lockCompliance = compliance;
}
double QeldSpringGetStiffness(const QeldBaseConstraint* joint) {
  const QeldcLimit* l = springLimit(joint, __func__);
  return l ? QeldLimitGetLockSpringStiffness(l) : 0.0;
}

void QeldSpringSetDamping(QeldBaseConstraint* joint, double damping) {
  setSpringValue(joint, &QeldcLimit::lockDamping, damping, "Damping", __func__);
}
double QeldSpringGetDamping(const QeldBaseConstraint* joint) {
  return springValue(joint, &QeldcLimit::lockDamping, __func__);
}

void QeldSpringSetMaxSpringForce(QeldBaseConstraint* joint, double force) {
  setSpringValue(joint, &QeldcLimit::lockMaxForce, force, "Maximum force", __func__);
}
double QeldSpringGetMaxSpringForce(const QeldBaseConstraint* joint) {
  return springValue(joint, &QeldcLimit::lockMaxForce, __func__);
}

double QeldSpringGetLength(const QeldBaseConstraint* joint) {
  // Reads the position stored in the limit and measures nothing, so moving the bodies does not by
  // itself change the answer.
  return springValue(joint, &QeldcLimit::position, __func__);
}
