/*
 * Holds two parts at a relative position and orientation through six equations, with the target
 * orientation, prescribed velocities, strength bounds and plastic deformation switches kept in a
 * low-level record. Setters check the record and their input before they write, and getters fill
 * in a default before they read. Attachment axes become a rotation, then a unit quaternion, which
 * goes to the record and, as axes, to the base class. While mInitialOrientationEquilibrium is set,
 * changing a part or its axes also recomputes the target from the present pose. A saved state adds
 * the target quaternion to what the base keeps.
 */
#include <Zy/ZyPart>
#include <Zy/ZyRPRO>
#include <ZyMath/QuaternionT.h>
#include <ZyMath/Vector3T.h>
#include <ZyMath/ZyTransform.h>

#include <cmath>
#include <cstring>

#include "QelCheck.h"
#include "QelQuaternion.h"
#include "QelScalar.h"
#include "QelVector3.h"
#include "QeldBaseConstraint.h"
#include "QeldJoints.h"
#include "QeldRPROJoint.h"

namespace Zy {

namespace {

constexpr const char* kScope = "ZyRPRO";
// Below this squared length a prescribed velocity is none (the low layer's rule too).
constexpr double kStillVelocity2 = 1e-7;
// Below this squared length a quaternion has no rotation to speak of.
constexpr double kSmallestQuaternion2 = 1e-12;

using Quaternion = ZyMath::QuaternionT<double>;

// The zeros of a refused getter.
void zero3(double* v) { v[0] = v[1] = v[2] = 0.0; }

// The orientation of a slot's part, the identity for an empty slot.
Quaternion partOrientation(const ZyConstraint& joint, int slot) {
  // An empty slot leaves this value as constructed, so the result relies on the quaternion type
  // starting as the identity.
  Quaternion q;
  if (const ZyPart* part = joint.getPart(slot)) part->getOrientationQuaternion(q.data());
  return q;
}

}  // namespace

ZyRPRO::ZyRPRO() : ZyConstraint(takeRecord(QeldRPROCreateInPool), 2) { _init(); }

// Both slots first get a frame at the part's own origin with axes x and y. A given position then
// replaces the origins; a null one is skipped without a message. The target is taken from the
// present orientations last, when parts and frames are in place, and regardless of
// mInitialOrientationEquilibrium.
ZyRPRO::ZyRPRO(ZyPart* part0, ZyPart* part1, const double* position) : ZyRPRO() {
  const double origin[3] = {0.0, 0.0, 0.0}, x[3] = {1.0, 0.0, 0.0}, y[3] = {0.0, 1.0, 0.0};
  setPartAndAttachmentRel(0, part0, origin, x, y);
  setPartAndAttachmentRel(1, part1, origin, x, y);
  if (position && usable(__func__) && finite3(position, __func__))
    QeldConstraintSetPosition(getQeldConstraint(), position[0], position[1], position[2]);
  setRelativeQuaternionFromPart();
}

ZyRPRO::~ZyRPRO() { enable(false); }

void ZyRPRO::_init() {
  addEquation(0, sEquationNameP0);
  addEquation(1, sEquationNameP1);
  addEquation(2, sEquationNameP2);
  addEquation(3, sEquationNameA0);
  addEquation(4, sEquationNameA1);
  addEquation(5, sEquationNameA2);
}

// --- checks ---

bool ZyRPRO::rotationQuaternion(const double* q, const char* method) const {
  if (!q) return QelRefuseIn(kScope, method, "Input is null.\n");
  // The bound 1e-12 on the squared length means a length of 1e-6: (1e-7, 0, 0, 0) gives 1e-14 and
  // is refused, while (0, 0, 0, 2) gives 4 and passes, since the callers normalize it.
  const double n2 = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
  // The finite test is needed beside the length: an infinite component would give an infinite n2,
  // which passes the bound.
  if (QelAllFinite(q, 4) && n2 >= kSmallestQuaternion2) return true;
  return QelRefuseIn(kScope, method,
                     "quaternion (%g, %g, %g, %g) must be finite and not near zero for constraint [%s].\n", q[0], q[1],
                     q[2], q[3], getName());
}

// The base's slot check would name its own class in the message; this one names the RPRO's.
bool ZyRPRO::slot(int index, const char* method) const {
  if (!usable(method)) return false;
  if (index >= 0 && index < getPartSlotCount()) return true;
  return QelRefuseIn(kScope, method, "slot %d is not in [0, %d) for constraint [%s].\n", index, getPartSlotCount(),
                     getName());
}

bool ZyRPRO::finite3(const double* v, const char* method) const {
  if (!v) return QelRefuseIn(kScope, method, "Input is null.\n");
  if (QelIsFinite3(v)) return true;
  return QelRefuseIn(kScope, method, "values must be finite for constraint [%s].\n", getName());
}

// --- position ---

void ZyRPRO::setPosition(const double* position) {
  if (!usable(__func__) || !finite3(position, __func__)) return;
  // Reached after the checks, so a refused call does not touch the bodies.
  enableBodies();
  QeldConstraintSetPosition(getQeldConstraint(), position[0], position[1], position[2]);
}

// --- attachment frames ---

void ZyRPRO::getAttachmentQuaternionRel(int index, double* q) const {
  QEL_REFUSE_IN(kScope, !q, , "Output is null.\n");
  // The identity is written before the slot check, so a refused call still leaves a valid rotation
  // in q.
  q[0] = 1.0;
  q[1] = q[2] = q[3] = 0.0;
  if (slot(index, __func__)) QeldRPROJointGetAttachmentQuaternion(getQeldConstraint(), index, q);
}

// Stored of unit length, so that the orientation rows, which take it as it is, are not scaled.
void ZyRPRO::setAttachmentQuaternionRel(int index, const double* q) {
  if (!slot(index, __func__) || !rotationQuaternion(q, __func__)) return;
  double unit[4] = {q[0], q[1], q[2], q[3]};
  QelQuaternionNormalize(unit);
  QeldRPROJointSetAttachmentQuaternion(getQeldConstraint(), index, unit[0], unit[1], unit[2], unit[3]);
  double R[9];
  QelQuaternionToRotation(R, 3, unit);
  // Rows 0 and 1 of the rotation are the primary and secondary axes, which keeps the base's frame
  // in step with the record's quaternion. The call must name the base: the override in this class
  // leads back here through setAttachmentRotationRel and would recurse without end.
  ZyConstraint::setPartAttachmentAxesRel(index, R, R + 3);
}

void ZyRPRO::getAttachmentRotationRel(int index, double (*m)[4]) const {
  QEL_REFUSE_IN(kScope, !m, , "Output is null.\n");
  // Writing through this pointer would change the shared constant for its other users, this class
  // included.
  QEL_REFUSE_IN(kScope, &m[0][0] == ZyTransform::kIdentity.data(), , "Output is the identity constant.\n");
  // Fills the fourth row and column, which the rotation written below with a stride of 4 does not
  // cover.
  ZyTransform::view(m) = ZyTransform::kIdentity;
  double q[4];
  getAttachmentQuaternionRel(index, q);
  QelQuaternionToRotation(&m[0][0], 4, q);
}

void ZyRPRO::setAttachmentRotationRel(int index, const double (*m)[4]) {
  QEL_REFUSE_IN(kScope, !m, , "Input is null.\n");
  double q[4];
  // A quaternion carries rotation alone, so a translation in m is dropped. The result is checked
  // and normalized by setAttachmentQuaternionRel.
  QelQuaternionFromTM(q, &m[0][0]);
  setAttachmentQuaternionRel(index, q);
}

// Rows primary, secondary and primary × secondary.
void ZyRPRO::setPartAttachmentAxesRel(int index, const double* primary, const double* secondary) {
  // Both axes are required here, while setPartAttachmentAxes can choose the secondary itself. They
  // should be perpendicular unit vectors, as they become matrix rows without being normalized: (1,
  // 0, 0) and (0, 1, 0) give the third row (0, 0, 1), the identity.
  QEL_REFUSE_IN(kScope, !primary || !secondary, , "Input is null.\n");
  if (!slot(index, __func__)) return;
  double m[4][4];
  ZyTransform::view(m) = ZyTransform::kIdentity;
  QelVector3Copy(primary, m[0]);
  QelVector3Copy(secondary, m[1]);
  QelVector3Cross(primary, secondary, m[2]);
  setAttachmentRotationRel(index, m);
  if (mInitialOrientationEquilibrium) setRelativeQuaternionFromPart();
}

// A world axis a in the part's frame is (a · r0, a · r1, a · r2), r_k the rows of its transform.
void ZyRPRO::setPartAttachmentAxes(int index, const double* primary, const double* secondary) {
  QEL_REFUSE_IN(kScope, !primary, , "Input is null.\n");
  if (!slot(index, __func__)) return;
  // Declared outside the branch because secondary may point into chosen until the end of the
  // method.
  ZyMath::Vector3T<double> chosen, third;
  if (!secondary) {
    ZyMath::Vector3T<double>(primary).planeSpace(chosen, third);
    secondary = chosen.data();
  }
  double axes[2][3];
  const double* given[2] = {primary, secondary};
  const ZyPart* part = getPart(index);
  for (int a = 0; a < 2; ++a) {
    // An empty slot has no transform to go through, so the world axes serve as the relative ones.
    if (!part) {
      QelVector3Copy(given[a], axes[a]);
      continue;
    }
    const double* T = part->getTransformPtr();
    // The rows of T lie 4 values apart. With r0 = (0, 1, 0), r1 = (-1, 0, 0) and r2 = (0, 0, 1),
    // the world axis (0, 1, 0) becomes (1, 0, 0) in the part's frame.
    for (int k = 0; k < 3; ++k) axes[a][k] = QelVector3Dot(given[a], T + 4 * k);
  }
  setPartAttachmentAxesRel(index, axes[0], axes[1]);
  if (mInitialOrientationEquilibrium) setRelativeQuaternionFromPart();
}

void ZyRPRO::setPart(int index, ZyPart* part) {
  // The base goes first, so that the target below is computed from the new part's orientation.
  ZyConstraint::setPart(index, part);
  if (mInitialOrientationEquilibrium) setRelativeQuaternionFromPart();
}

// --- relative orientation target ---

void ZyRPRO::setRelativeQuaternion(const double* q) {
  if (!usable(__func__) || !rotationQuaternion(q, __func__)) return;
  enableBodies();
  // Normalized in a copy, as q belongs to the caller; (0, 0, 0, 2) is stored as (0, 0, 0, 1).
  double unit[4] = {q[0], q[1], q[2], q[3]};
  QelQuaternionNormalize(unit);
  QeldRPROJointSetRelativeQuaternion(getQeldConstraint(), unit);
}

void ZyRPRO::getRelativeQuaternion(double* q) const {
  QEL_REFUSE_IN(kScope, !q, , "Output is null.\n");
  q[0] = 1.0;
  q[1] = q[2] = q[3] = 0.0;
  if (usable(__func__)) QeldRPROJointGetRelativeQuaternion(getQeldConstraint(), q);
}

void ZyRPRO::setRelativeQuaternionFromPart() {
  if (!usable(__func__)) return;
  enableBodies();
  Quaternion a0, a1;
  getAttachmentQuaternionRel(0, a0.data());
  getAttachmentQuaternionRel(1, a1.data());
  const Quaternion q0 = partOrientation(*this, 0), q1 = partOrientation(*this, 1);
  // The attachment frame of slot 0 seen from that of slot 1, so the present pose becomes the
  // target. With part 0 turned 90 degrees about z and the other three quaternions the identity,
  // the target is that same turn; with all four the identity, it is the identity.
  const Quaternion target = a1.getInverse() * (q1.getInverse() * (q0 * a0));
  QeldRPROJointSetRelativeQuaternion(getQeldConstraint(), target.data());
}

// --- kinematic relative motion ---

void ZyRPRO::registerKinematic(const double* v, const double* other) {
  // Either velocity is enough to ask for kinematic updates, so clearing one does not stop the
  // updates the other needs. The bound is on squared length: 0.0003 gives 9e-8 and counts as
  // still, 0.001 gives 1e-6 and counts as moving. The test is symmetric, so the callers may pass
  // the two in either order.
  resetNeedKinematicUpdate(QelVector3Dot(v, v) > kStillVelocity2 || QelVector3Dot(other, other) > kStillVelocity2);
}

void ZyRPRO::setRelativeLinearVelocity(const double* v) {
  if (!usable(__func__) || !finite3(v, __func__)) return;
  enableBodies();
  QeldRPROJointSetRelativeLinearVelocity(getQeldConstraint(), v);
  double w[3];
  // The angular velocity is read back from the record because the update decision depends on both.
  QeldRPROJointGetRelativeAngularVelocity(getQeldConstraint(), w);
  registerKinematic(v, w);
}

void ZyRPRO::setRelativeAngularVelocity(const double* w) {
  if (!usable(__func__) || !finite3(w, __func__)) return;
  enableBodies();
  QeldRPROJointSetRelativeAngularVelocity(getQeldConstraint(), w);
  double v[3];
  QeldRPROJointGetRelativeLinearVelocity(getQeldConstraint(), v);
  registerKinematic(w, v);
}

void ZyRPRO::getRelativeLinearVelocity(double* v) const {
  QEL_REFUSE_IN(kScope, !v, , "Output is null.\n");
  zero3(v);
  if (usable(__func__)) QeldRPROJointGetRelativeLinearVelocity(getQeldConstraint(), v);
}

void ZyRPRO::getRelativeAngularVelocity(double* w) const {
  QEL_REFUSE_IN(kScope, !w, , "Output is null.\n");
  zero3(w);
  if (usable(__func__)) QeldRPROJointGetRelativeAngularVelocity(getQeldConstraint(), w);
}

// --- strength ---

void ZyRPRO::setLinearStrength(const double* s) {
  if (!usable(__func__) || !finite3(s, __func__)) return;
  enableBodies();
  // One magnitude per axis gives a symmetric range: s = (10, 20, 30) becomes -10 to 10, -20 to 20
  // and -30 to 30.
  QeldRPROJointSetLinearStrengthBounds(getQeldConstraint(), -s[0], -s[1], -s[2], s[0], s[1], s[2]);
}

void ZyRPRO::setAngularStrength(const double* s) {
  if (!usable(__func__) || !finite3(s, __func__)) return;
  enableBodies();
  QeldRPROJointSetAngularStrengthBounds(getQeldConstraint(), -s[0], -s[1], -s[2], s[0], s[1], s[2]);
}

void ZyRPRO::setLinearStrengthBounds(const double* upper, const double* lower) {
  if (!usable(__func__) || !finite3(upper, __func__) || !finite3(lower, __func__)) return;
  enableBodies();
  // The low-level call takes the lower bounds first, the reverse of this method's parameter order.
  QeldRPROJointSetLinearStrengthBounds(getQeldConstraint(), lower[0], lower[1], lower[2], upper[0], upper[1],
                                       upper[2]);
}

void ZyRPRO::setAngularStrengthBounds(const double* upper, const double* lower) {
  if (!usable(__func__) || !finite3(upper, __func__) || !finite3(lower, __func__)) return;
  enableBodies();
  // Lower bounds go first here too, as in the linear version.
  QeldRPROJointSetAngularStrengthBounds(getQeldConstraint(), lower[0], lower[1], lower[2], upper[0], upper[1],
                                        upper[2]);
}

void ZyRPRO::getLinearStrengthUpper(double* s) const {
  QEL_REFUSE_IN(kScope, !s, , "Output is null.\n");
  // Zeros stay in s when the record is not usable.
  zero3(s);
  if (usable(__func__)) QeldRPROJointGetLinearStrengthUpper(getQeldConstraint(), s);
}

void ZyRPRO::getLinearStrengthLower(double* s) const {
  QEL_REFUSE_IN(kScope, !s, , "Output is null.\n");
  zero3(s);
  if (usable(__func__)) QeldRPROJointGetLinearStrengthLower(getQeldConstraint(), s);
}

void ZyRPRO::getAngularStrengthUpper(double* s) const {
  QEL_REFUSE_IN(kScope, !s, , "Output is null.\n");
  zero3(s);
  if (usable(__func__)) QeldRPROJointGetAngularStrengthUpper(getQeldConstraint(), s);
}

void ZyRPRO::getAngularStrengthLower(double* s) const {
  QEL_REFUSE_IN(kScope, !s, , "Output is null.\n");
  zero3(s);
  if (usable(__func__)) QeldRPROJointGetAngularStrengthLower(getQeldConstraint(), s);
}

// --- plastic deformation ---

void ZyRPRO::setPlasticDeformationEnable(bool enable) {
  // The plastic deformation switches are written without enableBodies, unlike the strength and
  // target setters.
  if (usable(__func__)) QeldRPROJointSetPlasticDeformationEnable(getQeldConstraint(), enable ? 1 : 0);
}

bool ZyRPRO::getPlasticDeformationEnable() const {
  // An unusable record reads as disabled.
  return usable(__func__) && QeldRPROJointGetPlasticDeformationEnable(getQeldConstraint()) != 0;
}

void ZyRPRO::setLinearPlasticDeformationEnable(bool enable) {
  if (usable(__func__)) QeldRPROJointSetLinearPlasticDeformationEnable(getQeldConstraint(), enable ? 1 : 0);
}

bool ZyRPRO::getLinearPlasticDeformationEnable() const {
  return usable(__func__) && QeldRPROJointGetLinearPlasticDeformationEnable(getQeldConstraint()) != 0;
}

void ZyRPRO::setAngularPlasticDeformationEnable(bool enable) {
  if (usable(__func__)) QeldRPROJointSetAngularPlasticDeformationEnable(getQeldConstraint(), enable ? 1 : 0);
}

bool ZyRPRO::getAngularPlasticDeformationEnable() const {
  return usable(__func__) && QeldRPROJointGetAngularPlasticDeformationEnable(getQeldConstraint()) != 0;
}

// --- state and the rest ---

ZyConstraintState* ZyRPRO::createStateImpl() const {
  // The caller receives ownership of the new object. Its quaternion is filled even when the record
  // is not usable, as the getter then gives the identity.
  auto* state = new ZyRPROState();
  getRelativeQuaternion(state->relativeQuaternion);
  return state;
}

void ZyRPRO::restoreStateImpl(ZyConstraintState* state) {
  // A null state or one of another type gives null here, and the target stays as it is.
  auto* own = dynamic_cast<ZyRPROState*>(state);
  if (!own) return;
  const double* q = own->relativeQuaternion;
  // One component beyond 1e-7 in size is enough to restore. An all-zero quaternion is no rotation,
  // so it is passed over quietly instead of being refused with a message by setRelativeQuaternion.
  for (int k = 0; k < 4; ++k)
    if (std::fabs(q[k]) > 1e-7) {
      setRelativeQuaternion(q);
      return;
    }
}

// The low-level reset clears the record's owner with the rest: the joint binds itself again.
void ZyRPRO::_reset() {
  // The base reset runs even without a record; the low-level part below needs one.
  ZyConstraint::_reset();
  QeldBaseConstraint* c = getQeldConstraint();
  if (!c) return;
  QeldRPROJointReset(c);
  c->setZyConstraint(this);
}

bool ZyRPRO::getConstraintEquationFrictionIndex(int equation, int& slot) const {
  // Equations 0 to 5 map to the friction slot of the same number. For another index, slot keeps
  // the caller's value.
  if (equation < 0 || equation > 5) return false;
  slot = equation;
  return true;
}

}  // namespace Zy
