// The position-based particle system: its properties and the tracker of particle reorderings.
#include <Zy/ParticlePermutationTracker>
#include <Zy/ZyPsPBParticleSystem>
#include <Zy/ZyUniverse>

namespace Zy {

ZyPsPBParticleSystem::ZyPsPBParticleSystem(int capacity, float maxParticleRadius)
    : ZyParticleSystem(capacity, kMemoryLayoutSeparate) {
  // The maximum radius bounds the contact search of the collision force, which comes with the step.
  (void)maxParticleRadius;
  responseId = ZyUniverse::kResponsePBParticle;
  // The system moves its particles itself, by prediction and projection.
  setPropertyStepper(nullptr, positionIndex);
  positionBufferIndex = addVariableProperty(12, true);
  setParticleMass(1.0f, 0.1f, true);
  setParticleRadius(0.1f, 0.01f, true);
  correctionSumIndex = addVariableProperty(12, false);
  correctionCountIndex = addVariableProperty(1, false);
  permutationMapIndex = addVariableProperty(4, true);
  contactIndexIndex = addVariableProperty(20, false);
  // The listener lists hold the tracker; it goes with the last of them.
  permutationTracker = new ParticlePermutationTracker();
  addEventListener(kEventPreGridUpdate, permutationTracker);
  addEventListener(kEventPostGridUpdate, permutationTracker);
}

}  // namespace Zy
