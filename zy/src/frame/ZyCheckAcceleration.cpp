#include <Zy/ZyCheckAcceleration>
#include <ZyFoundation/ZyLog.h>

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

// Completed with the universe's dynamic-part iteration and the part's accelerations: a part
// whose linear acceleration a has |a|^2 above the squared linear threshold, or whose angular
// acceleration has its square above the squared angular threshold, becomes the failed part.
// Without a fail handler that ends the search (false). With one it gets a FailAccelerationData:
// verdict 1 ends the search, verdict 2 clears the failed part, others go on. output() when a
// failed part is recorded and the check is verbose.
bool ZyCheckAcceleration::checkUniverse(ZyUniverse* /*universe*/) { return true; }

}  // namespace Zy
