#include <Zy/ZyCheckAcceleration>
#include <Zy/ZyPart>
#include <Zy/ZyUniverse>
#include <ZyFoundation/ZyLog.h>

#include "ZyCheckAccelerationInternal.h"

namespace Zy {

// The abort goes through the frame's flag; the answer is not used by the option.
bool ZyCheckAcceleration::postUpdateForceCheck() {
  mFailedPart = nullptr;
  bool goOn = true;
  ZyFrameForEachUniverse([this, &goOn](ZyUniverse* universe) {
    goOn = checkUniverse(universe);
    if (mFailedPart) ZyFrameAbortStep();
    return goOn;
  });
  return goOn;
}

bool ZyCheckAcceleration::output() {
  LogTrace("ZyCheckAcceleration: part %s exceeds max acceleration\n", nameOf(mFailedPart, "NULL"));
  return true;
}

// The first failing part without a fail handler ends the search; with one, verdict 1 ends it and
// verdict 2 clears the failed part.
bool ZyCheckAcceleration::checkUniverse(ZyUniverse* universe) {
  for (auto it = universe->dynamicPartBegin(); it != universe->dynamicPartEnd(); ++it) {
    ZyPart* part = *it;
    const ZyPart::Vector3 a = part->getLinearAcceleration();
    const ZyPart::Vector3 alpha = part->getAngularAcceleration();
    if (!accelerationExceeds(a, alpha, mSquaredLinearThreshold, mSquaredAngularThreshold)) continue;
    mFailedPart = part;
    bool goOn = false;
    if (mFailHandler) {
      const int verdict = accelerationVerdict(*mFailHandler, a, alpha);
      if (verdict == 2) mFailedPart = nullptr;
      goOn = verdict != 1;
    }
    if (mFailedPart && mVerbose) output();
    if (!goOn) return false;
  }
  return true;
}

}  // namespace Zy
