/*
 * Spawns particles in a target system from the particles of a source system. On an event, listen
 * adds the step's share to mSpawnPending, lets findParticleToSpawn write source indices into the
 * source's scratch array, draws sphere positions and velocities for the new particles and then
 * shifts them by their source particle. What is not spawned stays pending for later calls.
 */
#include <Zy/ZyParticleSystem>
#include <Zy/ZySpawningEmitter>

#include "QelCheck.h"

#include <algorithm>
#include <cmath>

namespace Zy {

namespace {

constexpr const char* kScope = "ZySpawningEmitter";

// The truncated draw names count itself when it returns its upper bound.
int drawIndex(ZyRandomNumberGenerator& rng, int count) {
  // With a count of 5, a draw of exactly 5.0 would give index 5; the minimum brings it back to 4.
  return std::min(static_cast<int>(rng.generate(count)), count - 1);
}

}  // namespace

ZySpawningEmitter::ZySpawningEmitter() : ZySphereEmitter(kEmitterSpawning) {}

void ZySpawningEmitter::followTransform(double (*transform)[4]) { (void)transform; }

void ZySpawningEmitter::inheritVelocities(double* linear, double* angular, float scale) {
  (void)linear, (void)angular, (void)scale;
}

void ZySpawningEmitter::setSpawningCounter(int property, int min, int max) {
  QEL_REFUSE_IN(kScope, property < -1 || property >= ZyStructuredArrays::kMaxSingleData, ,
                "property %d is neither -1 nor a property index.\n", property);
  mCounterProperty = property;
  mMinCount = min;
  mMaxCount = max;
}

void ZySpawningEmitter::setSpawnRate(double rate) {
  QEL_REFUSE_IN(kScope, !(rate >= 0.0) || !std::isfinite(rate), , "rate must be finite and not negative.\n");
  mSpawnRate = rate;
}

void ZySpawningEmitter::findParticleToSpawn(ZyParticleSystem* source, int* out, int& n) {
  n = 0;
  ZyParticleSystem* target = mTargetSystem;
  if (!target || !source || !out) return;
  const int count = source->particleCount;
  const int room = target->capacity - target->particleCount;
  // The minimum is taken in double, so a huge pending amount cannot overflow the cast. Pending 3.7
  // with room for 10 gives 3, and 0.7 is left if all three spawn.
  const int limit = static_cast<int>(std::min(static_cast<double>(room), std::floor(mSpawnPending)));
  if (mCounterProperty < 0) {
    // Draws may repeat a source particle. Otherwise each particle spawns once, so a limit of 10
    // with 4 particles yields 4. No branch writes more than count entries to out.
    if (limit < count) {
      for (int j = 0; j < limit; ++j) out[n++] = drawIndex(mRandomGenerator, count);
    } else {
      for (int i = 0; i < count; ++i) out[n++] = i;
    }
  } else if (count > 0 && limit > 0) {
    // The counter must be a per-particle 4-byte integer of the source.
    const ZyStructuredArrays::SingleData* counterData =
        mCounterProperty < source->singleDataCount ? &source->singleData[mCounterProperty] : nullptr;
    QEL_REFUSE_IN(kScope, !counterData || counterData->size != 4 || counterData->count < count, ,
                  "counter property %d is not a 4-byte property of every source particle.\n", mCounterProperty);
    ZyStructuredArrays::SingleDataAccessor<int32_t> counter(*counterData);
    // The number of tries is bounded because perhaps no counter lies in the range.
    for (int tries = 0; tries < count && n < limit; ++tries) {
      const int i = drawIndex(mRandomGenerator, count);
      if (mMinCount <= counter[i] && counter[i] <= mMaxCount) {
        out[n++] = i;
        // Counting at once lets a repeated draw see the new value: with a range of 0..1, a counter
        // of 0 allows two spawns.
        ++counter[i];
      }
    }
  }
  mSpawnPending -= n;
}

void ZySpawningEmitter::listen(int event, ZyParticleSystem* ps, double dt, int extra, void* data) {
  (void)event, (void)extra, (void)data;
  ZyParticleSystem* target = mTargetSystem;
  if (!mEnabled || !target || !ps) return;
  target->initAddedParticles();
  QEL_REFUSE_IN(kScope, !std::isfinite(dt), , "the time step must be finite.\n");
  // A step of 0.1 at rate 2 with 10 source particles adds 2.
  mSpawnPending += dt * mSpawnRate * ps->particleCount;
  if (mSpawnPending < 1.0 || target->particleCount >= target->capacity) return;
  int* list = ps->getTmpArray();
  QEL_REFUSE_IN(kScope, list == nullptr, , "the source's scratch array is lent out; nothing spawns.\n");
  int n = 0;
  findParticleToSpawn(ps, list, n);
  if (n >= 1) {
    const int first = target->particleCount;
    VectorAccessor positions(target, target->positionIndex);
    VectorAccessor velocities(target, target->velocityIndex);
    VectorAccessor sourcePositions(ps, ps->positionIndex);
    VectorAccessor sourceVelocities(ps, ps->velocityIndex);
    for (int k = 0; k < n; ++k) ZySphereEmitter::randomPositionAndVelocity(positions[first + k], velocities[first + k]);
    // New particle k belongs to the source at entry n - 1 - k.
    for (int k = 0; k < n; ++k) {
      const int source = list[n - 1 - k];
      float* p = positions[first + k];
      float* v = velocities[first + k];
      for (int j = 0; j < 3; ++j) {
        if (mInheritScale != 0.0f) v[j] += mInheritScale * sourceVelocities[source][j];
        p[j] += sourcePositions[source][j];
      }
    }
    ps->notifyEventListeners(ZyParticleSystem::kEventParticleSpawned, list, n, mCounterProperty, target);
    initAddedParticles(n);
  }
  // Reached with n = 0 too, so the borrowed array is handed back either way.
  ps->releaseTmpArray();
}

}  // namespace Zy
