#include <Zy/ZyKpsVextForce>
#include <Zy/ZyParticleSystem>

#include "ZyPsForceChecks.h"

namespace Zy {

ZyKpsVextForce::ZyKpsVextForce(const float* v, int property) : mKpsIndex(property) {
  if (v) {
    mVext[0] = v[0];
    mVext[1] = v[1];
    mVext[2] = v[2];
  }
}

// F_i += s_i * vext; a fixed s adds the one product s * vext to every particle.
void ZyKpsVextForce::apply(ZyParticleSystem* ps) {
  if (!ZyPsForceCanApply(this, ps) || !ZyPsForceReads(this, ps, mKpsIndex, 4)) return;
  VectorAccessor force(ps, ps->forceIndex);
  const FloatAccessor s(ps, mKpsIndex);
  force.scaleAdd(&s, mVext, ps->particleCount);
}

}  // namespace Zy
