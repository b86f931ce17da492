/*
 * Saves the positions, velocities, ages and emitter states of a particle system and writes them
 * back later. restoreState first brings the particle count back to the saved one, by removing
 * particles from the tail or adding new ones, and then writes the values by index, so a saved
 * entry goes to whichever particle now has that index.
 */
#include <Zy/ZyPsState>
#include <Zy/ZyStructuredArrays>

#include "QelCheck.h"

namespace Zy {

namespace {

void copyVectors(const VectorAccessor& from, ZyArray<std::array<float, 3>>& to, int n) {
  to.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const float* v = from[i];
    to[static_cast<size_t>(i)] = {v[0], v[1], v[2]};
  }
}

void writeVectors(const ZyArray<std::array<float, 3>>& from, const VectorAccessor& to, int n) {
  for (int i = 0; i < n; ++i) {
    float* v = to[i];
    const std::array<float, 3>& s = from[static_cast<size_t>(i)];
    v[0] = s[0];
    v[1] = s[1];
    v[2] = s[2];
  }
}

}  // namespace

void ZyPsState::loadState(ZyParticleSystem* ps) {
  if (!ps) {
    mEmitterStates.clear();
    mAges.clear();
    mPositions.clear();
    mVelocities.clear();
    mParticleSystem = static_cast<ZyBase*>(nullptr);
    mParticleCount = 0;
    mAgesCaptured = false;
    return;
  }
  // Refused before anything is written, so an earlier capture stays as it was.
  QEL_REFUSE_IN("ZyPsState", ps->positionIndex < 0 || ps->velocityIndex < 0, ,
                "particle system has no position or velocity property.\n");
  mParticleSystem = static_cast<ZyBase*>(ps);
  const int n = ps->particleCount;
  mParticleCount = n;
  copyVectors(VectorAccessor(ps, ps->positionIndex), mPositions, n);
  copyVectors(VectorAccessor(ps, ps->velocityIndex), mVelocities, n);
  // The age property is optional; the flag keeps old contents of mAges from being restored after a
  // capture without ages.
  mAgesCaptured = ps->ageIndex >= 0;
  if (mAgesCaptured) {
    const FloatAccessor age(ps, ps->ageIndex);
    mAges.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) mAges[static_cast<size_t>(i)] = age[i];
  }
  const size_t emitterCount = ps->emitters.size();
  mEmitterStates.resize(emitterCount);
  for (size_t i = 0; i < emitterCount; ++i) mEmitterStates[i].loadState(ps->emitters[i]);
}

void ZyPsState::restoreState() {
  ZyParticleSystem* ps = mParticleSystem.get();
  if (!ps) return;
  const int saved = mParticleCount;
  // Particles still pending count as present, and removals queued since the capture would
  // otherwise move particles into the holes of the restored ones.
  ps->initAddedParticles();
  ps->removalList.clear();
  const int cur = ps->particleCount;
  if (cur > saved) {
    mDying.resize(static_cast<size_t>(cur - saved));
    // 100 saved and 103 present give the indices 100, 101 and 102. The listeners are told while
    // these particles still exist.
    for (int i = saved; i < cur; ++i) mDying[static_cast<size_t>(i - saved)] = i;
    ps->notifyEventListeners(ZyParticleSystem::kEventParticleDeath, mDying.data(), cur - saved, 0, nullptr);
    // A listener may have queued others; only the tail goes.
    ps->removalList.clear();
    ps->_removeParticle(mDying.data(), cur - saved);
    ps->deleteParticles();
  } else if (cur < saved) {
    const double zero[3] = {0.0, 0.0, 0.0};
    // The zero position and velocity are placeholders that the saved values replace below.
    for (int i = cur; i < saved; ++i) ps->addParticle(zero, zero);
    ps->initAddedParticles();
  }
  // A system that could not take them all back (a full system) restores what it holds.
  const int n = ps->particleCount < saved ? ps->particleCount : saved;
  writeVectors(mPositions, VectorAccessor(ps, ps->positionIndex), n);
  writeVectors(mVelocities, VectorAccessor(ps, ps->velocityIndex), n);
  // Ages are written only if they were captured and the system still has the property; otherwise
  // the present ages stay.
  if (mAgesCaptured && ps->ageIndex >= 0 && mAges.size() == static_cast<size_t>(saved)) {
    const FloatAccessor age(ps, ps->ageIndex);
    for (int i = 0; i < n; ++i) age[i] = static_cast<float>(mAges[static_cast<size_t>(i)]);
  }
  for (ZyPsEmitterState& e : mEmitterStates) e.restoreState();
}

}  // namespace Zy
