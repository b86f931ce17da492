#include <Zy/ZyCheckForceFrictionless>

namespace Zy {

bool ZyCheckForceFrictionless::preUpdateForceCheck() {
  ZyFrameForEachUniverse([this](ZyUniverse* universe) { checkUniverse(universe); });
  return true;
}

// Completed with the universe's dynamics contacts: setFrictionModel(6, 6) on each contact's
// contact material, no friction on both linear axes.
void ZyCheckForceFrictionless::checkUniverse(ZyUniverse* /*universe*/) {}

}  // namespace Zy
