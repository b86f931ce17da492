// Fluid force on a composite: each fluid-enabled child takes its own through its own function.
#include <Zy/ZyCompositeCollisionGeometry>
#include <Zy/ZyFluidInteraction>
#include <ZyFoundation/ZyLog.h>

#include "ZyFluidImmersion.h"

namespace Zy {

// True when a child interacted with the fluid, so a composite out of this state goes on to the
// next one.
bool ZyAddCompositeFluidInteractionForce(ZyCollisionGeometry* geometry, const ZyFluidState* fluid) {
  if (FluidImmersion::refusedCall(__func__, geometry, fluid)) return false;
  auto* composite = dynamic_cast<ZyCompositeCollisionGeometry*>(geometry);
  if (!composite) {
    LogDebug("%s: the geometry is not a ZyCompositeCollisionGeometry.\n", __func__);
    return false;
  }
  bool touched = false;
  for (ZyCollisionGeometry* child : composite->getCollisionGeometries())
    if (child && child->isFluidInteractionEnabled()) touched = child->addFluidInteractionForce(fluid) || touched;
  return touched;
}

}  // namespace Zy
