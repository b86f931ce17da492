#include <Zy/ZySphParticleSystem>

#include <Zy/ZyPsSphForce>
#include <Zy/ZyUniverse>

#include <cmath>

namespace Zy {

// The base lays out position, velocity, force and id in blocks of their own; the mass follows in
// another one, and only then does the asked layout take over for the properties added later.
ZySphParticleSystem::ZySphParticleSystem(int capacity, float radius, float smoothingLength, float restDensity,
                                         int threadCount, MemoryLayoutEnum layout)
    : ZyParticleSystem(capacity, kMemoryLayoutSeparate) {
  responseId = ZyUniverse::kResponseSphParticle;
  // m = (4π/3) r³ ρ0
  const float mass =
      static_cast<float>(std::pow(static_cast<double>(radius), 3.0) * 12.566370614359172 / 3.0 * restDensity);
  setParticleMass(mass, 0.0f, true);
  auto* force = new ZyPsSphForce(massIndex, radius, smoothingLength, restDensity, threadCount, this->capacity);
  if (!addForce(force)) delete force;
  setParticleRadius(radius, 0.0f, false);
  if (massIndex >= 0) setSingleDataPersistent(massIndex, false);
  memoryLayout = layout;
}

ZyPsSphForce* ZySphParticleSystem::getSphForce() const {
  ZyPsForce* force = forceCount > 0 ? forces[0] : nullptr;
  return force && force->isOfClassType(ZyPsSphForce::getStaticClassType()) ? static_cast<ZyPsSphForce*>(force)
                                                                             : nullptr;
}

void ZySphParticleSystem::setParticleMass(float mean, float deviation, bool perParticle) {
  ZyParticleSystem::setParticleMass(mean, deviation, perParticle);
}

void ZySphParticleSystem::setParticleRadius(float mean, float deviation, bool perParticle) {
  ZyParticleSystem::setParticleRadius(mean, deviation, perParticle);
}

}  // namespace Zy
