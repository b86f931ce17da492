#include <Zy/ZyFrameSettle>
#include <Zy/ZyPart>
#include <Zy/ZyUniverse>

namespace Zy {

// Runs before every solve phase, so once per step and once more per sub-step.
bool ZyFrameSettle::preUpdateForceCheck() {
  ZyFrameForEachUniverse([this](ZyUniverse* universe) { settleUniverse(universe); });
  return true;
}

// Parts of another control than dynamic are passed over.
void ZyFrameSettle::settleUniverse(ZyUniverse* universe) {
  for (auto it = universe->dynamicPartBegin(); it != universe->dynamicPartEnd(); ++it) {
    ZyPart* part = *it;
    if (part->getEffectiveControl() != ZyPart::kControlDynamic) continue;
    part->setLinearVelocity(part->getLinearVelocity() * mSettlingFactor);
    part->setAngularVelocity(part->getAngularVelocity() * mSettlingFactor);
  }
}

}  // namespace Zy
