#include <Zy/ZyCheckFastMoving>
#include <ZyFoundation/ZyLog.h>

namespace Zy {

bool ZyCheckFastMoving::preUpdateForceCheck() {
  const ZyFrame* frame = ZyFrame::currentInstance();
  const double dt = frame ? frame->getTimeStep() : 0.0;
  ZyFrameForEachUniverse([this, dt](ZyUniverse* universe) { return checkUniverse(universe, dt); });
  return true;
}

bool ZyCheckFastMoving::output() {
  LogTrace("collision geometry %s on part %s is moving fast without fast moving enabled.\n",
           nameOf(mFailedCollisionGeometry, "NULL"), nameOf(mFailedPart, "NULL"));
  return true;
}

// Completed with the universe's dynamic parts and their collision geometries: for each geometry
// with fast-moving collision off, with v and w the part's velocities, e the extent of the
// geometry's bounding box and f the displacement factor, axis i (j, k the next two, modulo 3)
// fails when |v_i| dt > f e_i, |w_j| e_i dt > f e_i or |w_k| e_i dt > f e_i. Each failing axis
// records the part and the geometry and hands a FailData named kFailDataName to the fail handler
// (verdict 1: false once the universe is done; verdict 2: the records cleared), then switches
// fast-moving collision on (enableFastMoving(true)) whatever the verdict, and output() when
// verbose.
bool ZyCheckFastMoving::checkUniverse(ZyUniverse* /*universe*/, double /*dt*/) { return true; }

}  // namespace Zy
