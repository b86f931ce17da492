#include <Zy/ZyCheckFastMoving>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyPart>
#include <Zy/ZyUniverse>

#include <cmath>
#include <ZyFoundation/ZyLog.h>

namespace Zy {

bool ZyCheckFastMoving::preUpdateForceCheck() {
  const ZyFrame* frame = ZyFrame::currentInstance();
  const double dt = frame ? frame->getTimeStep() : 0.0;
  ZyFrameForEachUniverse([this, dt](ZyUniverse* universe) { return checkUniverse(universe, dt); });
  return true;
}

bool ZyCheckFastMoving::output() {
  LogTrace("collision geometry %s on part %s is moving fast without fast moving enabled.\n",
           nameOf(mFailedCollisionGeometry, "NULL"), nameOf(mFailedPart, "NULL"));
  return true;
}

// Axis i of a geometry with extent e fails when, within dt, the linear velocity moves it by more
// than f e_i along i, or the angular velocity about one of the two other axes turns its extent
// e_i by more than f e_i. Each failing axis switches fast-moving collision on, whatever the
// verdict of the fail handler; verdict 1 stops the check once the universe is done.
bool ZyCheckFastMoving::checkUniverse(ZyUniverse* universe, double dt) {
  bool goOn = true;
  const double f = mDisplacementFactor;
  for (auto it = universe->dynamicPartBegin(); it != universe->dynamicPartEnd(); ++it) {
    ZyPart* part = *it;
    const ZyPart::Vector3 v = part->getLinearVelocity();
    const ZyPart::Vector3 w = part->getAngularVelocity();
    for (ZyCollisionGeometry* geometry : part->getCollisionGeometries()) {
      if (geometry->isFastMovingEnabled()) continue;
      const ZyMath::Vector3T<double> e = geometry->getBoundingBox().getSize();
      for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3, k = (i + 2) % 3;
        const double limit = f * e[i];
        const bool fails = std::fabs(v[i]) * dt > limit || std::fabs(w[j]) * e[i] * dt > limit ||
                           std::fabs(w[k]) * e[i] * dt > limit;
        if (!fails) continue;
        mFailedPart = part;
        mFailedCollisionGeometry = geometry;
        if (mFailHandler) {
          FailData data(kFailDataName);
          const int verdict = mFailHandler->onFailure(&data);
          if (verdict == 1) goOn = false;
          if (verdict == 2) {
            mFailedPart = nullptr;
            mFailedCollisionGeometry = nullptr;
          }
        }
        geometry->enableFastMoving(true);
        if (mVerbose) output();
      }
    }
  }
  return goOn;
}

}  // namespace Zy
