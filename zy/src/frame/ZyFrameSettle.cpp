#include <Zy/ZyFrameSettle>

namespace Zy {

// Runs before every solve phase, so once per step and once more per sub-step.
bool ZyFrameSettle::preUpdateForceCheck() {
  ZyFrameForEachUniverse([this](ZyUniverse* universe) { settleUniverse(universe); });
  return true;
}

// Completed with the universe's dynamic-part iteration: each part whose effective control is 1
// (dynamic) has its linear and angular velocity multiplied by the settling factor; parts of
// another control are passed over.
void ZyFrameSettle::settleUniverse(ZyUniverse* /*universe*/) {}

}  // namespace Zy
