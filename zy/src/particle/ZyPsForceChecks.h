#pragma once
// The checks a particle force makes before its bulk pass: the system exists and the property it
// reads has the element size it expects. Refusals name the force's class.
#include <Zy/ZyParticleSystem>
#include <Zy/ZyPsForce>
#include <ZyFoundation/ZyLog.h>

namespace Zy {

inline bool ZyPsForceHasProperty(const ZyParticleSystem* ps, int property, int size) {
  return property >= 0 && property < ps->singleDataCount && ps->singleData[property].size == size;
}

// True when the force may run on ps: ps is given, built (its arrays exist) and has a force
// property of three floats; logs why not.
inline bool ZyPsForceCanApply(const ZyPsForce* force, const ZyParticleSystem* ps) {
  if (!ps) {
    LogDebug("%s::apply: particle system is null.\n", force->getClassName());
    return false;
  }
  if (!ZyPsForceHasProperty(ps, ps->forceIndex, 12)) {
    LogDebug("%s::apply: particle system has no force property.\n", force->getClassName());
    return false;
  }
  return ps->particleCount > 0;
}

// True when property is one of ps's with elements of size bytes (4 a scalar, 12 a vector);
// logs why not.
inline bool ZyPsForceReads(const ZyPsForce* force, const ZyParticleSystem* ps, int property, int size) {
  if (ZyPsForceHasProperty(ps, property, size)) return true;
  LogDebug("%s::apply: property %d is not a %s property of the particle system.\n", force->getClassName(), property,
           size == 4 ? "scalar" : "vector");
  return false;
}

}  // namespace Zy
