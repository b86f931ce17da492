// The system's bound adders: each checks its arguments, appends one bound and returns its slot.
#include <Zy/ZyParticleSystem>
#include <Zy/ZyPsLowerBound>
#include <Zy/ZyPsLowerPropBound>
#include <Zy/ZyPsUpperBound>
#include <Zy/ZyPsUpperPropBound>
#include <Zy/ZyPsVectorComponentLowerBound>
#include <Zy/ZyPsVectorComponentUpperBound>
#include <Zy/ZyPsVectorMagnitudeLowerBound>
#include <Zy/ZyPsVectorMagnitudeUpperBound>

#include <cmath>
#include <new>

#include "QelCheck.h"

namespace Zy {

namespace {

constexpr const char* kScope = "ZyParticleSystem";

// The element size must match exactly, since the bounds read elements as 4-byte numbers or as
// three floats.
bool isProperty(const ZyParticleSystem* ps, int property, int size) {
  return property >= 0 && property < ps->singleDataCount && ps->singleData[property].size == size;
}

// What is wrong with the arguments every adder shares, or null; size is the tested element's.
const char* boundRefusal(const ZyParticleSystem* ps, int property, int size, int condition, int event) {
  // Checked at run time because an enum parameter can carry a value that is none of its
  // enumerators.
  if (condition != ZyParticleSystem::kBoundLower && condition != ZyParticleSystem::kBoundUpper)
    return "condition must be kBoundLower or kBoundUpper.\n";
  if (ps->boundCount >= ZyParticleSystem::kMaxBounds) return "the system already holds 10 bounds.\n";
  if (!isProperty(ps, property, size))
    return size == 4 ? "property must exist and have 4-byte elements.\n"
                     : "property must exist and have elements of three floats.\n";
  // Default events exist from construction on, but a user event must be created before a bound can
  // refer to it.
  if (event < 0 || event >= ps->eventCount) return "event does not exist.\n";
  return nullptr;
}

// Takes ownership of the bound; the system's destructor deletes it. Capacity is not tested here,
// so boundRefusal has to run first.
int appendBound(ZyParticleSystem* ps, ZyPsBound* bound) {
  // The adders allocate with nothrow new, so lack of memory arrives as null and becomes -1 instead
  // of an exception.
  if (!bound) {
    LogError("ZyParticleSystem: out of memory for a bound.\n");
    return -1;
  }
  ps->bounds[ps->boundCount] = bound;
  // Returns the count before the increment, which is the slot just filled: the first bound gets 0.
  return ps->boundCount++;
}

}  // namespace

// The size check cannot tell an int property from a float one, as both have 4 bytes; the caller
// must pick the adder that fits the stored type.
int ZyParticleSystem::addParticleIntBound(int property, BoundConditionEnum condition, int value, int event) {
  const char* wrong = boundRefusal(this, property, 4, condition, event);
  // The text goes through %s so that it is not itself read as a format string.
  QEL_REFUSE_IN(kScope, wrong, -1, "%s", wrong);
  if (condition == kBoundLower) return appendBound(this, new (std::nothrow) ZyPsLowerBound<int>(property, value, 0, event));
  return appendBound(this, new (std::nothrow) ZyPsUpperBound<int>(property, value, 0, event));
}

// setParticleLifeTime uses this for a fixed lifetime and later casts the stored bound back to the
// upper float type to move its limit.
int ZyParticleSystem::addParticleRealBound(int property, BoundConditionEnum condition, float value, float deviation,
                                           int event) {
  const char* wrong = boundRefusal(this, property, 4, condition, event);
  QEL_REFUSE_IN(kScope, wrong, -1, "%s", wrong);
  // A NaN limit would make every comparison false, and the bound could not work as a limit.
  QEL_REFUSE_IN(kScope, !std::isfinite(value) || !std::isfinite(deviation), -1,
                "value and deviation must be finite.\n");
  if (condition == kBoundLower)
    return appendBound(this, new (std::nothrow) ZyPsLowerBound<float>(property, value, deviation, event));
  return appendBound(this, new (std::nothrow) ZyPsUpperBound<float>(property, value, deviation, event));
}

// Takes the limit from a second property instead of a constant, which is how a lifetime with a
// deviation is tested against age.
int ZyParticleSystem::addParticlePropertyBound(int property, BoundConditionEnum condition, int limitProperty,
                                               int event) {
  const char* wrong = boundRefusal(this, property, 4, condition, event);
  QEL_REFUSE_IN(kScope, wrong, -1, "%s", wrong);
  // The shared check covers only the tested property, so the limit property needs its own.
  QEL_REFUSE_IN(kScope, !isProperty(this, limitProperty, 4), -1,
                "limit property must exist and have 4-byte elements.\n");
  if (condition == kBoundLower)
    return appendBound(this, new (std::nothrow) ZyPsLowerPropBound<float>(property, limitProperty, event));
  return appendBound(this, new (std::nothrow) ZyPsUpperPropBound<float>(property, limitProperty, event));
}

// Needs elements of three floats, hence size 12 in the shared check.
int ZyParticleSystem::addParticleVectorMagnitudeBound(int property, BoundConditionEnum condition, float limit,
                                                      int event) {
  const char* wrong = boundRefusal(this, property, 12, condition, event);
  QEL_REFUSE_IN(kScope, wrong, -1, "%s", wrong);
  QEL_REFUSE_IN(kScope, !std::isfinite(limit), -1, "limit must be finite.\n");
  if (condition == kBoundLower)
    return appendBound(this, new (std::nothrow) ZyPsVectorMagnitudeLowerBound(property, limit, event));
  return appendBound(this, new (std::nothrow) ZyPsVectorMagnitudeUpperBound(property, limit, event));
}

int ZyParticleSystem::addParticleVectorComponentBound(int property, BoundConditionEnum condition, float limit,
                                                      int component, int event) {
  const char* wrong = boundRefusal(this, property, 12, condition, event);
  QEL_REFUSE_IN(kScope, wrong, -1, "%s", wrong);
  QEL_REFUSE_IN(kScope, !std::isfinite(limit), -1, "limit must be finite.\n");
  // The component is an index into the three floats of an element, so 3 would already lie outside
  // it.
  QEL_REFUSE_IN(kScope, component < 0 || component > 2, -1, "component must be 0, 1 or 2.\n");
  if (condition == kBoundLower)
    return appendBound(this, new (std::nothrow) ZyPsVectorComponentLowerBound(property, limit, component, event));
  return appendBound(this, new (std::nothrow) ZyPsVectorComponentUpperBound(property, limit, component, event));
}

// Returns null for a slot that is not in use. The system still owns the bound, so callers must not
// delete it.
ZyPsBound* ZyParticleSystem::getParticleBound(int i) {
  if (i < 0 || i >= boundCount) return nullptr;
  return bounds[i];
}

}  // namespace Zy
