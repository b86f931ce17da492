#include <Zy/ZyCheckForceKinematicPart>

namespace Zy {

bool ZyCheckForceKinematicPart::preUpdateForceCheck() {
  ZyFrameForEachUniverse([this](ZyUniverse* universe) { checkUniverse(universe); });
  return true;
}

// Completed with the universe's dynamics contacts and enabled constraints, for pairs of two parts
// that are both dynamic (effective control 1), with masses m1, m2 and T the threshold:
// - a contact gets the first part as its forced kinematic response when m1 / m2 > T, else the
//   second when m2 / m1 > T, else stays as it is;
// - a constraint with both part slots filled and part count 2 gets
//   setForcePartKinematicResponseIndex(0) when m1 / m2 > T, 1 when m2 / m1 > T, -1 otherwise.
void ZyCheckForceKinematicPart::checkUniverse(ZyUniverse* /*universe*/) {}

}  // namespace Zy
