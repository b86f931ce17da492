/*
 * Adds one finite factor times a three-float particle property to the force array; apply first
 * runs the shared checks on the system and on the property's 12-byte element size.
 */
#include <Zy/ZyKextVpsForce>
#include <Zy/ZyParticleSystem>

#include <cmath>

#include "QelCheck.h"
#include "ZyPsForceChecks.h"

namespace Zy {

void ZyKextVpsForce::setKext(float k) {
  QEL_REFUSE_IN(getClassName(), !std::isfinite(k), , "factor must be finite.\n");
  mKext = k;
}

// F_i += kext * V_i.
void ZyKextVpsForce::apply(ZyParticleSystem* ps) {
  if (!ZyPsForceCanApply(this, ps) || !ZyPsForceReads(this, ps, mVpsIndex, 12)) return;
  VectorAccessor force(ps, ps->forceIndex);
  const VectorAccessor v(ps, mVpsIndex);
  force.scaleAdd(mKext, &v, ps->particleCount);
}

}  // namespace Zy
