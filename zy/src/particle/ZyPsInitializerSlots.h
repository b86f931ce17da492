#pragma once
// The per-property initializer slots that emitters and fillers hold beside the system's own:
// each slot holds one reference, and a filled slot takes precedence over the system's.
#include <Zy/ZyParticleSystem>
#include <Zy/ZyPsPropertyInitializer>

namespace Zy {

// Puts initializer (null allowed) in slot: the new one gains a reference, the old one loses one.
inline void ZyPsPutInitializer(ZyPsPropertyInitializer*& slot, ZyPsPropertyInitializer* initializer) {
  if (slot == initializer) return;
  if (initializer) initializer->ref();
  if (slot) slot->unref();
  slot = initializer;
}

inline void ZyPsReleaseInitializers(ZyPsPropertyInitializer** slots, int n) {
  for (int p = 0; p < n; ++p) ZyPsPutInitializer(slots[p], nullptr);
}

// Initialises the n particles written past ps's live ones, every property but the position (and
// the velocity unless initVelocity), then makes them live (event 3).
inline void ZyPsCompleteNewParticles(ZyParticleSystem* ps, ZyPsPropertyInitializer* const* slots, int n,
                                     bool initVelocity) {
  if (n <= 0) return;
  const int first = ps->particleCount;
  for (int p = 0; p < ps->singleDataCount; ++p) {
    if (p == ps->positionIndex || (p == ps->velocityIndex && !initVelocity)) continue;
    ZyPsPropertyInitializer* initializer = slots[p] ? slots[p] : ps->initializers[p];
    if (initializer) initializer->initProperty(ps, p, first, n);
  }
  ps->addNewParticles(n);
}

}  // namespace Zy
