/*
 * Adds a force proportional to the difference between wind and particle velocity. The setter
 * stores the wind in the object and points mWindVelocity at it; until that pointer is set, apply
 * does nothing.
 */
#include <Zy/ZyParticleSystem>
#include <Zy/ZyPsWindForce>

#include <cmath>

#include "QelCheck.h"
#include "ZyPsForceChecks.h"

namespace Zy {

void ZyPsWindForce::setWindVelocity(double x, double y, double z) {
  QEL_REFUSE_IN("ZyPsWindForce", !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z), ,
                "wind velocity must be finite.\n");
  mWindVelocityValue[0] = static_cast<float>(x);
  mWindVelocityValue[1] = static_cast<float>(y);
  mWindVelocityValue[2] = static_cast<float>(z);
  mWindVelocity = mWindVelocityValue;
}

// F_i += k * (w - v_i), as two bulk passes: F_i += (-k) * v_i, then F_i += k * w.
void ZyPsWindForce::apply(ZyParticleSystem* ps) {
  if (!mWindVelocity || mWindCoefficient == 0.0f) return;
  if (!ZyPsForceCanApply(this, ps) || !ZyPsForceReads(this, ps, ps->velocityIndex, 12)) return;
  const int n = ps->particleCount;
  const float k = mWindCoefficient;
  VectorAccessor force(ps, ps->forceIndex);
  const VectorAccessor v(ps, ps->velocityIndex);
  // With k = 0.5, w = 4 and v = 2, this pass adds -1 and the next +2, together 0.5 * (4 - 2) = 1.
  force.scaleAdd(-k, &v, n);
  const float kw[3] = {k * mWindVelocity[0], k * mWindVelocity[1], k * mWindVelocity[2]};
  force.add(kw, n);
}

}  // namespace Zy
