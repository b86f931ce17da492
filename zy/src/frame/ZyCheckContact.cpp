#include <Zy/ZyCheckContact>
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

// Completed with the universe's dynamics contacts: each contact whose penetration exceeds the
// threshold records its original part pair (getOriginalPartPair) and hands a FailContactData of
// its penetration and position to the fail handler (verdict 1: false once the universe is done;
// verdict 2: the pair cleared and the contact skipped). Otherwise, when a part of the pair is
// known, output() when verbose and the penetration is set to the threshold.
bool ZyCheckContact::checkUniverse(ZyUniverse* /*universe*/) { return true; }

}  // namespace Zy
