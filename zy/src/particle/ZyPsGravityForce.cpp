#include <Zy/ZyParticleSystem>
#include <Zy/ZyPsGravityForce>

#include "QelCheck.h"
#include "QelScalar.h"
#include "ZyPsForceChecks.h"

namespace Zy {

void ZyPsGravityForce::setGravity(const ZyMath::Vector3T<double>& g) {
  QEL_REFUSE_IN("ZyPsGravityForce", !QelIsFinite3(g.data()), , "gravity must be finite.\n");
  for (int k = 0; k < 3; ++k) mVext[k] = static_cast<float>(g[k]);
}

void ZyPsGravityForce::getGravity(double* out) const {
  QEL_REFUSE_IN("ZyPsGravityForce", !out, , "Output is null.\n");
  for (int k = 0; k < 3; ++k) out[k] = mVext[k];
}

// F_i += m_i * g. A system without a mass property yet (neither setParticleMass nor build has
// run) weighs each particle 1 rather than read a property that does not exist.
void ZyPsGravityForce::apply(ZyParticleSystem* ps) {
  if (!ZyPsForceCanApply(this, ps)) return;
  if (ps->massIndex < 0) {
    LogDebug("ZyPsGravityForce::apply: particle system has no mass property; mass 1 is used.\n");
    VectorAccessor force(ps, ps->forceIndex);
    force.add(mVext, ps->particleCount);
    return;
  }
  mKpsIndex = ps->massIndex;
  ZyKpsVextForce::apply(ps);
}

}  // namespace Zy
