// How an application pushes a part and reads its motion: forces, torques and impulses collected
// between steps and forwarded to the body before the solve, velocities and accelerations read
// from the body, kinematic moves, and the body's sleep settings, per part and process-wide.
// Vectors are in world axes unless named relative (part frame: a point maps to p·R + t, a
// direction to d·R).
#include <Zy/ZyMassProperties>
#include <Zy/ZyPart>
#include <Zy/ZyPartMergeData>

#include <cmath>

#include "QelCheck.h"
#include "QelScalar.h"
#include "QeldBody.h"

namespace Zy {

namespace {
// Gathers an application's pushes in four sums held by the part and hands them on in one go. The
// add methods test a push and the sum it would give before storing anything, then wake the part
// and ask for an unmerge; _forwardForces passes the sums to the root's body and clears them.
// Accelerations, momentum and energy are read from the merge root's body, velocities from the
// part's own. Kinematic moves climb from a member to its root, which then brings its members
// along. Without a body the setters store nothing in a body and the getters give zero, false or
// null.
constexpr const char* kScope = "ZyPart";
using Vector3 = ZyPart::Vector3;

// Lets the getters below pass on the null of a part without a body and return a default vector
// instead of reading through it.
Vector3 fromBody(const double* v) { return v ? Vector3(v) : Vector3(); }
}  // namespace

// --- accumulating ---

bool ZyPart::accumulate(const char* method, const char* what, Vector3& v, const Vector3& add, double bound) {
  // Comes before the bound tests because a NaN compares false with everything, so "greater than
  // bound" alone cannot be relied on to stop it.
  if (!QelIsFinite3(add.data())) return QelRefuseIn(kScope, method, "%s must be finite.\n", what);
  if (QelLargestMagnitude(add.data(), 3) > bound)
    return QelRefuseIn(kScope, method, "%s must not exceed %g.\n", what, bound);
  // The sum is built aside so that a refusal leaves v as it was. With a bound of 100 and v.x at
  // 80, an add of 30 passes the first test, gives 110, is refused here, and v.x stays 80.
  const Vector3 sum = v + add;
  if (QelLargestMagnitude(sum.data(), 3) > bound)
    return QelRefuseIn(kScope, method, "%s sum would exceed %g.\n", what, bound);
  v = sum;
  // Callers go on to touched() only on true.
  return true;
}

// A push wakes the part and asks for an automatic unmerge.
void ZyPart::touched() { wakeDynamics(true); autoUnmerge(); }

void ZyPart::addForce(const Vector3& F) {
  // Without a body the && stops before accumulate, so nothing is stored or reported. __func__ is
  // taken here so that a refusal names addForce and not the shared helper.
  if (mBody && accumulate(__func__, "force", mForce, F, kQeldBodyMaxForce)) touched();
}

void ZyPart::addTorque(const Vector3& T) {
  // A torque has no point of application, so it needs no lever arm, here or when a merged part
  // forwards it.
  if (mBody && accumulate(__func__, "torque", mTorque, T, kQeldBodyMaxTorque)) touched();
}

void ZyPart::addImpulse(const Vector3& J) {
  // Impulses have a sum and a bound of their own and never mix with mForce; _forwardForces hands
  // them to a different body call.
  if (mBody && accumulate(__func__, "impulse", mImpulse, J, kQeldBodyMaxImpulse)) touched();
}

// F at p acts on the centre of mass c as F and the moment (p − c) × F. Both sums or neither.
void ZyPart::addForceAtAbsolutePosition(const Vector3& F, const Vector3& p) {
  if (!mBody) return;
  QEL_REFUSE_IN(kScope, !QelIsFinite3(F.data()) || !QelIsFinite3(p.data()), , "force and position must be finite.\n");
  QEL_REFUSE_IN(kScope, QelLargestMagnitude(F.data(), 3) > kQeldBodyMaxForce, , "force must not exceed %g.\n",
                kQeldBodyMaxForce);
  // The moment is taken about the part's own centre of mass, even when merged; _forwardForces adds
  // the rest of the arm to the island's centre. For p − c = (2, 0, 0) and F = (0, 10, 0) the
  // torque grows by (0, 0, 20).
  const Vector3 force = mForce + F, torque = mTorque + (p - comPositionAbsolute()).cross(F);
  // Finite inputs can still overflow in the cross product or the sum, so the results are tested
  // again.
  QEL_REFUSE_IN(kScope, !QelIsFinite3(force.data()) || !QelIsFinite3(torque.data()), ,
                "force or torque sum would not be finite.\n");
  QEL_REFUSE_IN(kScope, QelLargestMagnitude(force.data(), 3) > kQeldBodyMaxForce, , "force sum would exceed %g.\n",
                kQeldBodyMaxForce);
  // A force within its own bound can still exceed this one through a long lever arm.
  QEL_REFUSE_IN(kScope, QelLargestMagnitude(torque.data(), 3) > kQeldBodyMaxTorque, , "torque sum would exceed %g.\n",
                kQeldBodyMaxTorque);
  // Stored only after both sums have passed, so a force is never kept without its moment.
  mForce = force;
  mTorque = torque;
  touched();
}

void ZyPart::addImpulseAtAbsolutePosition(const Vector3& J, const Vector3& p) {
  if (!mBody) return;
  QEL_REFUSE_IN(kScope, !QelIsFinite3(J.data()) || !QelIsFinite3(p.data()), ,
                "impulse and position must be finite.\n");
  QEL_REFUSE_IN(kScope, QelLargestMagnitude(J.data(), 3) > kQeldBodyMaxImpulse, , "impulse must not exceed %g.\n",
                kQeldBodyMaxImpulse);
  // Same scheme as for a force, but the moment goes to mAngularImpulse, apart from mTorque. For an
  // arm of (0, 2, 0) and J = (0, 0, 3) it grows by (6, 0, 0).
  const Vector3 impulse = mImpulse + J, angular = mAngularImpulse + (p - comPositionAbsolute()).cross(J);
  QEL_REFUSE_IN(kScope, !QelIsFinite3(impulse.data()) || !QelIsFinite3(angular.data()), ,
                "impulse or angular impulse sum would not be finite.\n");
  QEL_REFUSE_IN(kScope, QelLargestMagnitude(impulse.data(), 3) > kQeldBodyMaxImpulse, ,
                "impulse sum would exceed %g.\n", kQeldBodyMaxImpulse);
  // Either sum going over its bound refuses the whole push, including the part that would have
  // fitted.
  QEL_REFUSE_IN(kScope, QelLargestMagnitude(angular.data(), 3) > kQeldBodyMaxAngularImpulse, ,
                "angular impulse sum would exceed %g.\n", kQeldBodyMaxAngularImpulse);
  mImpulse = impulse;
  mAngularImpulse = angular;
  touched();
}

void ZyPart::addForceAtRelativePosition(const Vector3& F, const Vector3& pRel) {
  // Only the point is converted; F is already in world axes.
  addForceAtAbsolutePosition(F, getTransform().transformPoint(pRel));
}

void ZyPart::addRelativeForceAtRelativePosition(const Vector3& FRel, const Vector3& pRel) {
  // Only the direction is turned here. The point is handed on still relative, because the next
  // method converts it; converting it here too would apply the transform twice.
  addForceAtRelativePosition(getTransform().transformVector(FRel), pRel);
}

void ZyPart::addImpulseAtRelativePosition(const Vector3& J, const Vector3& pRel) {
  addImpulseAtAbsolutePosition(J, getTransform().transformPoint(pRel));
}

void ZyPart::addRelativeImpulseAtRelativePosition(const Vector3& JRel, const Vector3& pRel) {
  // As with the force variant, the point must stay relative until the next call.
  addImpulseAtRelativePosition(getTransform().transformVector(JRel), pRel);
}

// The point about which pushes take their moments, both when stored and when forwarded. The two
// must agree, or the arms (p − c) and (c − island centre) would not add up to (p − island centre).
Vector3 ZyPart::comPositionAbsolute() const { return mMassProperties->getCOMPositionAbsolute(); }

Vector3 ZyPart::getLastForce() const {
  Vector3 f;
  // Asks the part's own body; for a merged member that is not the body its pushes were forwarded
  // to.
  if (mBody) QeldBodyGetLastForce(mBody, f.data());
  return f;
}

Vector3 ZyPart::getLastTorque() const {
  Vector3 t;
  if (mBody) QeldBodyGetLastTorque(mBody, t.data());
  return t;
}

// A merged part hands its pushes to the root's body, with the moment of its force and impulse
// about the island's centre of mass: r = (own centre of mass) − (island's). A zero vector adds
// nothing and is not handed on.
void ZyPart::_forwardForces() {
  // A part that is not dynamic forwards nothing, yet its sums are still cleared at the end, so
  // pushes do not pile up and break loose when it becomes dynamic.
  if (mBody && getEffectiveControl() == kControlDynamic) {
    const Vector3 zero;
    QeldBody* body = getRootQeldBody();
    if (isMerged()) {
      // With the own centre at (3, 0, 0) and the island's at (1, 0, 0), r is (2, 0, 0), and a
      // force of (0, 5, 0) adds a torque of (0, 0, 10).
      const Vector3 r = comPositionAbsolute() - getMergeRoot()->getMergedMassProperties()->getCOMPositionAbsolute();
      // Only force and impulse need this shift. Torque and angular impulse are the same about
      // every point and go on unchanged below.
      const Vector3 t = r.cross(mForce), a = r.cross(mImpulse);
      if (t != zero) QeldBodyAddTorque(body, t[0], t[1], t[2]);
      if (a != zero) QeldBodyAddAngularImpulse(body, a[0], a[1], a[2]);
    }
    if (mForce != zero) QeldBodyAddForce(body, mForce[0], mForce[1], mForce[2]);
    if (mImpulse != zero) QeldBodyAddImpulse(body, mImpulse[0], mImpulse[1], mImpulse[2]);
    if (mTorque != zero) QeldBodyAddTorque(body, mTorque[0], mTorque[1], mTorque[2]);
    if (mAngularImpulse != zero)
      QeldBodyAddAngularImpulse(body, mAngularImpulse[0], mAngularImpulse[1], mAngularImpulse[2]);
  }
  // Runs on every path, so a push is handed on once; a second call without new pushes adds
  // nothing.
  mForce = mTorque = mImpulse = mAngularImpulse = Vector3();
}

// --- velocities and accelerations ---

void ZyPart::setLinearVelocity(const Vector3& v) {
  // Writes the part's own body only. On a merged member this leaves the root's velocity alone,
  // unlike resetVelocities.
  if (mBody) QeldBodySetLinearVelocity(mBody, v[0], v[1], v[2]);
}

void ZyPart::setAngularVelocity(const Vector3& w) {
  if (mBody) QeldBodySetAngularVelocity(mBody, w[0], w[1], w[2]);
}

Vector3 ZyPart::getLinearVelocity() const { return fromBody(getLinearVelocityPtr()); }
Vector3 ZyPart::getAngularVelocity() const { return fromBody(getAngularVelocityPtr()); }

// Points into the body itself, so the values change as the body does and the pointer must not
// outlive it. getLinearVelocity gives a copy instead.
const double* ZyPart::getLinearVelocityPtr() const { return mBody ? mBody->solverBody.linearVelocity : nullptr; }
const double* ZyPart::getAngularVelocityPtr() const { return mBody ? mBody->solverBody.angularVelocity : nullptr; }

Vector3 ZyPart::getLinearVelocityAtAbsolutePosition(const Vector3& p) const {
  Vector3 v;
  // Evaluated on the part's own body, whereas the acceleration at a point below uses the root's.
  if (mBody) QeldBodyGetVelocityAtPoint(mBody, p.data(), v.data());
  return v;
}

Vector3 ZyPart::getLinearVelocityAtRelativePosition(const Vector3& pRel) const {
  return getLinearVelocityAtAbsolutePosition(getTransform().transformPoint(pRel));
}

// A member's is the root body's at the member's own centre of mass.
Vector3 ZyPart::getLinearAcceleration() const {
  // A root reads the stored value directly; for a member the root body's value would belong to
  // another point, since a turning island accelerates differently from place to place.
  if (mBody && !isMergeRoot()) return getLinearAccelerationAtAbsolutePosition(comPositionAbsolute());
  return fromBody(mBody ? mBody->solverBody.linearAcceleration : nullptr);
}

Vector3 ZyPart::getLinearAccelerationAtAbsolutePosition(const Vector3& p) const {
  Vector3 a;
  // The point is in world axes, so the root's body can evaluate it for whichever member asks.
  // _computeAutoMerge compares this result with the part's limit to decide whether its links stay.
  if (mBody) QeldBodyGetAccelerationAtPoint(getRootQeldBody(), p.data(), a.data());
  return a;
}

Vector3 ZyPart::getLinearAccelerationAtRelativePosition(const Vector3& pRel) const {
  return getLinearAccelerationAtAbsolutePosition(getTransform().transformPoint(pRel));
}

Vector3 ZyPart::getAngularAcceleration() const {
  // A rigid island has one angular acceleration, so no point is needed.
  return fromBody(mBody ? getRootQeldBody()->solverBody.angularAcceleration : nullptr);
}

Vector3 ZyPart::getAngularMomentum() const {
  const ZyPart* root = getMergeRoot();
  // For a member this is the momentum of the root's body, not the member's share.
  if (!root->mBody || root->mAppliedControl != kControlDynamic) return Vector3();
  return Vector3(root->mBody->solverBody.angularMomentum);
}

double ZyPart::getKineticEnergy() const {
  // Each dynamic member reports the energy of the root's body, so adding it up over the members of
  // one island counts it repeatedly: three members at 8 would give 24.
  return mBody && getEffectiveControl() == kControlDynamic ? QeldBodyGetKineticEnergy(getRootQeldBody()) : 0.0;
}

// The whole island stops.
void ZyPart::resetVelocities() {
  ZyPart* root = getMergeRoot();
  if (!root->mBody) return;
  QeldBodySetLinearVelocity(root->mBody, 0.0, 0.0, 0.0);
  QeldBodySetAngularVelocity(root->mBody, 0.0, 0.0, 0.0);
  if (!root->mMergeData) return;
  for (ZyPartMergeData* k = root->mMergeData->getFirstChild(); k; k = k->getNextSibling()) {
    // Members keep velocities in their own bodies, which getLinearVelocity reads, so stopping the
    // root alone would leave old values there.
    QeldBody* body = k->getPart()->mBody;
    QeldBodySetLinearVelocity(body, 0.0, 0.0, 0.0);
    QeldBodySetAngularVelocity(body, 0.0, 0.0, 0.0);
  }
}

// --- kinematic motion ---

// A static part is unfrozen around the move, so that the body takes it. A member moves its whole
// island rigidly (the root by the member's displacement), and a root's members follow it.
void ZyPart::setTransformKinematic(const ZyTransform& T, double dt) {
  if (!mBody) return;
  // A NaN step would pass the test for a negative one, so finiteness is tested first.
  QEL_REFUSE_IN(kScope, !QelAllFinite(T.data(), 16) || !std::isfinite(dt), , "transform and step must be finite.\n");
  QEL_REFUSE_IN(kScope, !T.isValid(), , "transform must be rigid (an orthonormal rotation).\n");
  // 0 places the part at once; a negative step has no velocity to carry it there.
  QEL_REFUSE_IN(kScope, dt < 0.0, , "time step %g is negative.\n", dt);
  // Read once, so that each unfreeze below is matched by a freeze whatever happens in between.
  const bool frozen = getEffectiveControl() == kControlStatic;
  if (!isMergeRoot()) {
    if (frozen) _freeze(false);
    ZyTransform D;
    // D is the move from the current placement to T, in world axes. Without rotation, a member
    // going from x = 2 to x = 5 gives +3, and a root at x = 0 goes to x = 3.
    D.compoundInverseFirstThenSecond(getTransform(), T);
    ZyTransform moved = getMergeRoot()->getTransform();
    moved.postCompound(D);
    // Compounding gathers rounding error, and the call below refuses a transform that is not
    // rigid.
    moved.makeOrthonormal();
    // The call takes the root's path. The member itself is placed by the loop over the children
    // there, so T is not written to its body here.
    getMergeRoot()->setTransformKinematic(moved, dt);
    if (frozen) _freeze(true);
    return;
  }
  if (frozen) _freeze(false);
  if (dt != 0.0) {
    // Motion over a step goes through the body's own move; the branch below sets the placement
    // without one.
    QeldBodyMoveTo(mBody, T.data(), dt);
    updateTransform();
  } else {
    QeldBodySetTransform(mBody, T.data());
    updateTransform();
    wakeDynamics(true);
    // Starts the enabled count again after a jump. It has an effect only on a dynamic part, since
    // setEnabledSteps ignores the others.
    setEnabledSteps(0);
  }
  if (frozen) _freeze(true);
  if (!mMergeData) return;
  // Runs after updateTransform, because the children take their placement from this root.
  for (ZyPartMergeData* k = mMergeData->getFirstChild(); k; k = k->getNextSibling()) {
    ZyPart* child = k->getPart();
    // Goes by the root's control as read before the move, not by each child's own.
    if (frozen) child->_freeze(false);
    child->_updateFromMergeParent();
    if (frozen) child->_freeze(true);
  }
}

void ZyPart::setPositionKinematic(const double* p, double dt) {
  // Tested here because p is read below; the values and the step are tested by
  // setTransformKinematic.
  QEL_REFUSE_IN(kScope, !p, , "position is null.\n");
  ZyTransform T = getTransform();
  // Keeps the present rotation and replaces the translation only.
  T.setTranslation(p[0], p[1], p[2]);
  setTransformKinematic(T, dt);
}

// --- sleeping ---

bool ZyPart::isMoving() const { return mBody && QeldBodyIsMovingTest(mBody) != 0; }

// The count comes from the root's body, so members of an island share it, while isMoving looks at
// the part's own body.
int ZyPart::getEnabledSteps() const { return mBody ? QeldBodyGetEnabledTime(getRootQeldBody()) : 0; }

void ZyPart::setEnabledSteps(int steps) {
  if (mBody && getEffectiveControl() == kControlDynamic) QeldBodySetEnabledTime(getRootQeldBody(), steps);
}

void ZyPart::setAutoSleepThreshold(double linearSpeed, double linearAcceleration, double angularSpeed,
                                   double angularAcceleration, int aliveSteps) {
  // Each value is set on its own, so one that the body refuses does not hold back the others. The
  // parameters run linear speed, linear acceleration, angular speed; the default variants below
  // put both speeds first, and the compiler cannot notice a swap of doubles.
  setAutoSleepLinearSpeedThreshold(linearSpeed);
  setAutoSleepLinearAccelerationThreshold(linearAcceleration);
  setAutoSleepAngularSpeedThreshold(angularSpeed);
  setAutoSleepAngularAccelerationThreshold(angularAcceleration);
  setAutoSleepStepLiveThreshold(aliveSteps);
}

// The body refuses thresholds that are negative or not finite, and a negative window.
void ZyPart::setAutoSleepLinearSpeedThreshold(double v) {
  // Set on the part's own body, so on a merged member it does not reach the root's.
  if (mBody) QeldBodySetAutoDisableVelocityThreshold(mBody, v);
}
void ZyPart::setAutoSleepLinearAccelerationThreshold(double v) {
  if (mBody) QeldBodySetAutoDisableAccelerationThreshold(mBody, v);
}
void ZyPart::setAutoSleepAngularSpeedThreshold(double v) {
  if (mBody) QeldBodySetAutoDisableAngularVelocityThreshold(mBody, v);
}
void ZyPart::setAutoSleepAngularAccelerationThreshold(double v) {
  if (mBody) QeldBodySetAutoDisableAngularAccelerationThreshold(mBody, v);
}
void ZyPart::setAutoSleepStepLiveThreshold(int steps) {
  if (mBody) QeldBodySetAutoDisableAliveWindow(mBody, steps);
}

double ZyPart::getAutoSleepLinearSpeedThreshold() const {
  // A zero can mean a part without a body as well as a threshold of zero.
  return mBody ? QeldBodyGetAutoDisableVelocityThreshold(mBody) : 0.0;
}
double ZyPart::getAutoSleepLinearAccelerationThreshold() const {
  return mBody ? QeldBodyGetAutoDisableAccelerationThreshold(mBody) : 0.0;
}
double ZyPart::getAutoSleepAngularSpeedThreshold() const {
  return mBody ? QeldBodyGetAutoDisableAngularVelocityThreshold(mBody) : 0.0;
}
double ZyPart::getAutoSleepAngularAccelerationThreshold() const {
  return mBody ? QeldBodyGetAutoDisableAngularAccelerationThreshold(mBody) : 0.0;
}
int ZyPart::getAutoSleepStepLiveThreshold() const { return mBody ? QeldBodyGetAutoDisableAliveWindow(mBody) : 0; }

void ZyPart::enableSelectiveWakeUp(bool enable) {
  if (mBody) mBody->autoDisable.selectiveWakeUp = enable ? 1 : 0;
}
bool ZyPart::isSelectiveWakeUpEnabled() const { return mBody && mBody->autoDisable.selectiveWakeUp != 0; }

void ZyPart::setSelectiveWakeUpThresholdScale(double scale) {
  // Written as a negated >= so that NaN is refused as well; isfinite then stops infinity. The test
  // belongs here because the value goes straight into the body's record, not through a body call.
  QEL_REFUSE_IN(kScope, !(scale >= 0.0) || !std::isfinite(scale), , "scale must be finite and not negative.\n");
  if (mBody) mBody->autoDisable.wakeUpThresholdScale = scale;
}
double ZyPart::getSelectiveWakeUpThresholdScale() const { return mBody ? mBody->autoDisable.wakeUpThresholdScale : 0.0; }

void ZyPart::setSelectiveWakeUpDepth(int depth) {
  // Tested before the body, so a bad depth is refused even on a part that has nowhere to store it.
  QEL_REFUSE_IN(kScope, depth < 0, , "depth %d is negative.\n", depth);
  if (mBody) mBody->autoDisable.wakeUpDepth = depth;
}
int ZyPart::getSelectiveWakeUpDepth() const { return mBody ? mBody->autoDisable.wakeUpDepth : 0; }

void ZyPart::getDefaultAutoSleepParameters(double& linearSpeed, double& angularSpeed, double& linearAcceleration,
                                           double& angularAcceleration, int& aliveSteps) {
  // Works on the process-wide record, so it needs no body.
  QeldAutoDisableParams p;
  QeldBodyGetDefaultAutoDisableParams(&p);
  linearSpeed = p.linearVelocityThreshold;
  angularSpeed = p.angularVelocityThreshold;
  linearAcceleration = p.linearAccelerationThreshold;
  angularAcceleration = p.angularAccelerationThreshold;
  aliveSteps = p.aliveWindow;
}

// The record is read first, so that the selective wake-up fields stay.
void ZyPart::setDefaultAutoSleepParameters(double linearSpeed, double angularSpeed, double linearAcceleration,
                                           double angularAcceleration, int aliveSteps) {
  const double thresholds[4] = {linearSpeed, angularSpeed, linearAcceleration, angularAcceleration};
  bool valid = QelAllFinite(thresholds, 4) && aliveSteps >= 0;
  // One bad value refuses all five: an angular speed of -1 leaves the other defaults unchanged
  // too.
  for (double t : thresholds) valid = valid && t >= 0.0;
  QEL_REFUSE_IN(kScope, !valid, , "thresholds must be finite and not negative, the alive window not negative.\n");
  QeldAutoDisableParams p;
  QeldBodyGetDefaultAutoDisableParams(&p);
  p.linearVelocityThreshold = linearSpeed;
  p.angularVelocityThreshold = angularSpeed;
  p.linearAccelerationThreshold = linearAcceleration;
  p.angularAccelerationThreshold = angularAcceleration;
  p.aliveWindow = aliveSteps;
  QeldBodySetDefaultAutoDisableParams(&p);
}

void ZyPart::getDefaultSelectiveWakeUpParameters(bool& enabled, double& scale, int& depth) {
  QeldAutoDisableParams p;
  QeldBodyGetDefaultAutoDisableParams(&p);
  enabled = p.selectiveWakeUp != 0;
  scale = p.wakeUpThresholdScale;
  depth = p.wakeUpDepth;
}

void ZyPart::setDefaultSelectiveWakeUpParameters(bool enabled, double scale, int depth) {
  // Tested before the record is read, so a refusal leaves the defaults untouched.
  QEL_REFUSE_IN(kScope, !(scale >= 0.0) || !std::isfinite(scale) || depth < 0, ,
                "scale must be finite and not negative, the depth not negative.\n");
  QeldAutoDisableParams p;
  // The whole record is written back below, so it is read first to keep the sleep thresholds and
  // the alive window.
  QeldBodyGetDefaultAutoDisableParams(&p);
  p.selectiveWakeUp = enabled ? 1 : 0;
  p.wakeUpThresholdScale = scale;
  p.wakeUpDepth = depth;
  QeldBodySetDefaultAutoDisableParams(&p);
}

// --- body settings passed through ---

void ZyPart::setLinearVelocityDamping(double c) {
  if (mBody) QeldBodySetLinearVelocityDamping(mBody, c);
}
void ZyPart::setAngularVelocityDamping(double c) {
  if (mBody) QeldBodySetAngularVelocityDamping(mBody, c);
}
double ZyPart::getLinearVelocityDamping() const { return mBody ? QeldBodyGetLinearVelocityDamping(mBody) : 0.0; }
double ZyPart::getAngularVelocityDamping() const { return mBody ? QeldBodyGetAngularVelocityDamping(mBody) : 0.0; }

void ZyPart::setSphericalInertiaEnabled(bool enable) {
  if (mBody) QeldBodySetSphericalInertiaFlag(mBody, enable ? 1 : 0);
}
bool ZyPart::getSphericalInertiaEnabled() const { return mBody && QeldBodyIsSphericalInertiaFlagSet(mBody) != 0; }

void ZyPart::setFastSpinAxisEnabled(bool enable) {
  // Kept in the part, so the choice survives even when there is no body to apply it to.
  mFastSpinAxisEnabled = enable;
  applyFastSpinAxis();
}

void ZyPart::setFastSpinAxisRelative(const Vector3& axis) {
  QEL_REFUSE_IN(kScope, !QelIsFinite3(axis.data()), , "axis must be finite.\n");
  // Stored even while the feature is off; enabling it later applies this axis.
  mFastSpinAxis = axis;
  applyFastSpinAxis();
}

void ZyPart::setFastSpinAxisAbsolute(const Vector3& axis) {
  QEL_REFUSE_IN(kScope, !QelIsFinite3(axis.data()), , "axis must be finite.\n");
  // Converted with the transform of this moment, after which the axis turns with the part. If the
  // part's x axis now points along world y, (0, 1, 0) is stored as (1, 0, 0).
  mFastSpinAxis = getTransform().inverseTransformVector(axis);
  applyFastSpinAxis();
}

// Uses the current transform, so the result differs from the axis once given if the part has
// turned since.
Vector3 ZyPart::getFastSpinAxisAbsolute() const { return getTransform().transformVector(mFastSpinAxis); }

// The body normalises the axis and takes a zero one as (1, 0, 0).
void ZyPart::applyFastSpinAxis() {
  if (!mBody) return;
  // Switching off clears the setting in the body only; mFastSpinAxis stays for the next time it is
  // enabled.
  if (mFastSpinAxisEnabled)
    QeldBodySetFastSpinAxisRel(mBody, mFastSpinAxis[0], mFastSpinAxis[1], mFastSpinAxis[2]);
  else
    QeldBodySetNoFastSpinAxis(mBody);
}

}  // namespace Zy
