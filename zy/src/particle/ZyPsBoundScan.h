#pragma once
// The walk every bound makes: borrow the system's scratch array, collect the particles for
// which violates(i) holds, in increasing order, and raise the bound's event with them (the bound
// as data). A scratch array already lent out skips the bound for this step.
#include <Zy/ZyParticleSystem>
#include <Zy/ZyPsBound>
#include <Zy/ZyRandomNumberGenerator>
#include <ZyFoundation/ZyLog.h>

namespace Zy {

// True when property is one of ps's with elements of size bytes; logs why not. A bound made by
// hand may name any index.
inline bool ZyPsBoundReads(const ZyParticleSystem* ps, const ZyPsBound* bound, int property, int size) {
  if (property >= 0 && property < ps->singleDataCount && ps->singleData[property].size == size) return true;
  LogDebug("%s::testBound: property %d is not a property of %d-byte elements.\n", bound->getClassName(), property,
           size);
  return false;
}

// True when there is something to test: ps is given (logged when not), has live particles and
// the tested property has elements of size bytes (logged when not).
inline bool ZyPsBoundHasParticles(const ZyParticleSystem* ps, const ZyPsBound* bound, int size) {
  if (!ps) {
    LogDebug("%s::testBound: particle system is null.\n", bound->getClassName());
    return false;
  }
  return ps->particleCount > 0 && ZyPsBoundReads(ps, bound, bound->getPropertyIndex(), size);
}

template <class Violates>
void ZyPsScanBound(ZyParticleSystem* ps, ZyPsBound* bound, Violates violates) {
  const int n = ps->particleCount;
  int* found = ps->getTmpArray();
  if (!found) {
    LogDebug("%s::testBound: the scratch array is lent out; bound skipped this step.\n", bound->getClassName());
    return;
  }
  int k = 0;
  for (int i = 0; i < n; ++i)
    if (violates(i)) found[k++] = i;
  if (k > 0) ps->notifyEventListeners(bound->getEvent(), found, k, 0, bound);
  ps->releaseTmpArray();
}

// The limit of a bound with a spread, drawn per particle and step from the process-wide
// generator: float narrows, int truncates toward zero.
inline float ZyPsDrawBoundLimit(float value, float deviation) {
  return static_cast<float>(ZyRandomFnLinear(value, deviation));
}
inline int ZyPsDrawBoundLimit(int value, int deviation) {
  return static_cast<int>(ZyRandomFnLinear(value, deviation));
}

}  // namespace Zy
