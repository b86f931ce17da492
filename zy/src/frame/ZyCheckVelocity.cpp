#include <Zy/ZyCheckVelocity>
#include <Zy/ZyPart>
#include <Zy/ZyUniverse>
#include <ZyFoundation/ZyLog.h>

namespace Zy {

bool ZyCheckVelocity::preUpdateForceCheck() {
  mFailedPart = nullptr;
  ZyFrameForEachUniverse([this](ZyUniverse* universe) { return checkUniverse(universe); });
  return true;
}

bool ZyCheckVelocity::output() {
  LogTrace("ZyCheckVelocity: part %s is moving fast\n", nameOf(mFailedPart, "NULL"));
  return true;
}

// A part faster than a maximum has that speed scaled down to the maximum; both are compared
// squared. With a fail handler, verdict 1 stops the check once this part is corrected, verdict 2
// leaves the part as it is.
bool ZyCheckVelocity::checkUniverse(ZyUniverse* universe) {
  const double maxV2 = mMaxLinearVelocity * mMaxLinearVelocity;
  const double maxW2 = mMaxAngularVelocity * mMaxAngularVelocity;
  for (auto it = universe->dynamicPartBegin(); it != universe->dynamicPartEnd(); ++it) {
    ZyPart* part = *it;
    ZyPart::Vector3 v = part->getLinearVelocity();
    ZyPart::Vector3 w = part->getAngularVelocity();
    if (v.length2() <= maxV2 && w.length2() <= maxW2) continue;
    mFailedPart = part;
    bool goOn = true;
    if (mFailHandler) {
      FailVelocityData data;
      for (int k = 0; k < 3; ++k) {
        data.mLinearVelocity[k] = v[k];
        data.mAngularVelocity[k] = w[k];
      }
      const int verdict = mFailHandler->onFailure(&data);
      if (verdict == 2) {
        mFailedPart = nullptr;
        continue;
      }
      goOn = verdict != 1;
    }
    if (v.length2() > maxV2) part->setLinearVelocity(v * (mMaxLinearVelocity / v.length()));
    if (w.length2() > maxW2) part->setAngularVelocity(w * (mMaxAngularVelocity / w.length()));
    if (mVerbose) output();
    if (!goOn) return false;
  }
  return true;
}

}  // namespace Zy
