#include <Zy/ZyCheckContact>
#include <Zy/ZyDynamicsContact>
#include <Zy/ZyUniverse>
#include <ZyFoundation/ZyLog.h>

namespace Zy {

bool ZyCheckContact::preUpdateForceCheck() {
  ZyFrameForEachUniverse([this](ZyUniverse* universe) { return checkUniverse(universe); });
  return true;
}

bool ZyCheckContact::output() {
  LogTrace("part %s and part %s are deeply inter-penetrated.\n", nameOf(mFailedPartPair[0], "frozen part"),
           nameOf(mFailedPartPair[1], "frozen part"));
  return true;
}

// A contact deeper than the threshold is brought back to it, when a part of its pair is known.
// With a fail handler, verdict 1 stops the check once the universe is done, verdict 2 skips the
// contact.
bool ZyCheckContact::checkUniverse(ZyUniverse* universe) {
  bool goOn = true;
  for (auto it = universe->dynamicsContactBegin(); it != universe->dynamicsContactEnd(); ++it) {
    ZyDynamicsContact* contact = *it;
    if (contact->getPenetration() <= mPenetrationThreshold) continue;
    contact->getOriginalPartPair(&mFailedPartPair[0], &mFailedPartPair[1]);
    if (mFailHandler) {
      FailContactData data;
      data.mPenetration = contact->getPenetration();
      contact->getPosition(data.mPosition);
      const int verdict = mFailHandler->onFailure(&data);
      if (verdict == 1) goOn = false;
      if (verdict == 2) {
        mFailedPartPair[0] = mFailedPartPair[1] = nullptr;
        continue;
      }
    }
    if (!mFailedPartPair[0] && !mFailedPartPair[1]) continue;
    if (mVerbose) output();
    contact->setPenetration(mPenetrationThreshold);
  }
  return goOn;
}

}  // namespace Zy
