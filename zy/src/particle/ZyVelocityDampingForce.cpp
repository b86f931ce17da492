#include <Zy/ZyParticleSystem>
#include <Zy/ZyVelocityDampingForce>

namespace Zy {

// F_i += kext * v_i, on the system's velocity property.
void ZyVelocityDampingForce::apply(ZyParticleSystem* ps) {
  if (ps) mVpsIndex = ps->velocityIndex;
  ZyKextVpsForce::apply(ps);
}

}  // namespace Zy
