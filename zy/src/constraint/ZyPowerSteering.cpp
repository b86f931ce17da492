// Power steering of the wheel joints: a motor toward the desired angle that stops at its lock.
#include <cmath>

#include "QelCheck.h"
#include "ZyPowerSteeringInternal.h"
#include "ZySmallReal.h"

namespace Zy::internal {

void PowerSteering::setDesiredAngle(double angle) {
  if (!std::isfinite(angle)) {
    QelRefuseIn(mScope, "setPowerSteeringDesiredAngle", "angle %g is not finite for constraint [%s].\n", angle,
                mJoint.getName());
    return;
  }
  const int i = mCoordinate;
  mJoint.setMotorStopAtLock(i, true);
  // The lock position doubles as the desired angle, so asking for the same angle again leaves a
  // motor already under way undisturbed.
  if (ZY_ARE_EQUAL(mJoint.getLockPosition(i), angle)) {
    if (mJoint.getControl(i) == ZyConstraint::kFree) mJoint.setControl(i, ZyConstraint::kLocked);
    return;
  }
  const double current = mJoint.getCoordinateCurrentPosition(i);
  // Taken as a magnitude because the old sign belongs to the previous target. From 0.1 toward 0.5
  // a stored -2 becomes 2; toward -0.3 it stays -2.
  const double speed = std::fabs(mJoint.getMotorDesiredVelocity(i));
  mJoint.setControl(i, ZyConstraint::kMotorized);
  mJoint.setLockPosition(i, angle);
  mJoint.setMotorDesiredVelocity(i, angle > current ? speed : -speed);
}

// The sign comes from the lock position, so the desired angle should be set first; setDesiredAngle
// works the sign out again for a different angle.
void PowerSteering::setVelocity(double velocity) {
  const double speed = std::fabs(velocity);
  const bool ahead = mJoint.getLockPosition(mCoordinate) > mJoint.getCoordinateCurrentPosition(mCoordinate);
  mJoint.setMotorDesiredVelocity(mCoordinate, ahead ? speed : -speed);
}

void PowerSteering::setMaxForce(double force) {
  mJoint.setMotorMaximumForce(mCoordinate, force);
  // The lock gets the same bound as the motor, so the angle is held with the force allowed for
  // reaching it.
  mJoint.setLockMaximumForce(mCoordinate, force);
}

void PowerSteering::setParameters(double velocity, double loss, double stiffness, double damping, double maxForce) {
  setVelocity(velocity);
  mJoint.setMotorLoss(mCoordinate, loss);
  mJoint.setLockStiffness(mCoordinate, stiffness);
  mJoint.setLockDamping(mCoordinate, damping);
  setMaxForce(maxForce);
}

}  // namespace Zy::internal
