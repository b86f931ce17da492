#pragma once
// Power steering on one angular coordinate of a wheel joint: the motor turns the coordinate at
// the power-steering velocity toward the desired angle, which is the lock position; with the
// motor set to stop at the lock, the row builder switches the coordinate from motorized to
// locked once it reaches or passes that angle, and the lock then holds it with its own
// stiffness, damping and force range. The velocity keeps its magnitude; its sign follows the
// side the desired angle lies on.
#include <Zy/ZyConstraint>

namespace Zy::internal {

class PowerSteering {
 public:
  // scope names the joint class in refusals ("ZyCarWheel::setPowerSteeringDesiredAngle: ...").
  PowerSteering(ZyConstraint& joint, int coordinate, const char* scope)
      : mJoint(joint), mCoordinate(coordinate), mScope(scope) {}

  // The current angle, desired angle (the lock position) and velocity (the motor's, without its
  // sign) are the coordinate's own values; these are the setters.
  //
  // Equal to the lock position (ZY_ARE_EQUAL): a free coordinate is locked, nothing else
  // changes. Otherwise motorized toward the angle, which becomes the lock position. A value that
  // is not finite is refused.
  void setDesiredAngle(double angle);
  // |velocity|, signed toward the lock position (negative when it is not above the current angle).
  void setVelocity(double velocity);
  // Motor and lock together.
  void setMaxForce(double force);
  void setParameters(double velocity, double loss, double stiffness, double damping, double maxForce);

 private:
  ZyConstraint& mJoint;
  int mCoordinate;
  const char* mScope;
};

}  // namespace Zy::internal
