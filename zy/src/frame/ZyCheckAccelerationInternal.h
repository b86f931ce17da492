#pragma once
// What the whole-step and the per-batch acceleration checks share: the test of one part and the
// question to the fail handler.
#include <Zy/ZyCheckAcceleration>
#include <Zy/ZyPart>

namespace Zy {

// A part fails when |a|² or |α|² is above its squared threshold.
inline bool accelerationExceeds(const ZyPart::Vector3& a, const ZyPart::Vector3& alpha, double squaredLinear,
                                double squaredAngular) {
  return a.length2() > squaredLinear || alpha.length2() > squaredAngular;
}

// The handler's verdict on a failing part with accelerations a and α.
inline int accelerationVerdict(ZyFrameStepperOption::CheckSubscriber::FailHandler& handler,
                               const ZyPart::Vector3& a, const ZyPart::Vector3& alpha) {
  FailAccelerationData data;
  for (int k = 0; k < 3; ++k) {
    data.mLinearAcceleration[k] = a[k];
    data.mAngularAcceleration[k] = alpha[k];
  }
  return handler.onFailure(&data);
}

}  // namespace Zy
