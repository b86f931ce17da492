/*
 * Binds a filler to a particle system, works out how many particles fit, and has the new ones
 * completed through the per-property initializers. Binding must come before endFill, which does
 * nothing while no system is bound and otherwise uses the count that bind stored. Property slots
 * are range-checked on both write and read.
 */
#include <Zy/ZyParticleSystem>
#include <Zy/ZyPsFiller>
#include <Zy/ZyPsPropertyInitializer>
#include <Zy/ZyRandomNumberGenerator>

#include "QelCheck.h"
#include "ZyPsInitializerSlots.h"

#include <algorithm>
#include <cmath>

namespace Zy {

namespace {
constexpr const char* kScope = "ZyPsFiller";
}

ZyPsFiller::ZyPsFiller(int count) : mNumToFill(std::max(count, 0)), mNumToAdd(std::max(count, 0)) {}

ZyPsFiller::~ZyPsFiller() { ZyPsReleaseInitializers(mPropertyInitializers, kMaxInitializers); }

bool ZyPsFiller::bind(ZyParticleSystem* ps) {
  // Named after the operation the caller made.
  if (ps == nullptr) return QelRefuseIn(kScope, "fill", "particle system is null.\n");
  mTargetSystem = ps;
  // The request is cut to the free slots and never drops below zero: with capacity 100, 90
  // particles present and 25 requested, mNumToAdd becomes 10.
  mNumToAdd = std::max(std::min(mNumToFill, ps->capacity - ps->particleCount), 0);
  return true;
}

void ZyPsFiller::fill(ZyParticleSystem* ps) { bind(ps); }

// The placed velocities are zero; an initializer may override them.
void ZyPsFiller::endFill() {
  if (mTargetSystem) ZyPsCompleteNewParticles(mTargetSystem, mPropertyInitializers, mNumToAdd, true);
}

void ZyPsFiller::setPropertyInitializer(ZyPsPropertyInitializer* initializer, int property) {
  QEL_REFUSE_IN(kScope, property < 0 || property >= kMaxInitializers, , "property %d is outside [0, %d).\n", property,
                kMaxInitializers);
  ZyPsPutInitializer(mPropertyInitializers[property], initializer);
}

ZyPsPropertyInitializer* ZyPsFiller::getPropertyInitializer(int property) const {
  QEL_REFUSE_IN(kScope, property < 0 || property >= kMaxInitializers, nullptr, "property %d is outside [0, %d).\n",
                property, kMaxInitializers);
  return mPropertyInitializers[property];
}

void ZyPsFiller::addRandom(float* position, const float* delta) {
  // Zero amplitude returns before any random draw, leaving the position exactly as placed.
  if (mRandomAmplitude == 0.0) return;
  for (int i = 0; i < 3; ++i) position[i] += static_cast<float>(mRandomAmplitude * ZyRandomSym(delta[i]));
}

void ZyPsFiller::setRandomAmplitude(double amplitude) {
  QEL_REFUSE_IN(kScope, !std::isfinite(amplitude), , "amplitude must be finite.\n");
  mRandomAmplitude = amplitude;
}

}  // namespace Zy
