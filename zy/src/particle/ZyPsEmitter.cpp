/*
 * Turns an emission rate, a fixed count or a list of source particles into new particles at the
 * end of a target system's arrays. mPending is the shared debt: the listen() overloads fill it,
 * and getNewParticle() takes one off for each particle it writes. The timed overload then applies
 * the followed transform and inherited velocities, while the list overload offsets each particle
 * by its source. Both finish through initAddedParticles(), and both stop at the target's capacity.
 */
#include <Zy/ZyParticleSystem>
#include <Zy/ZyPsEmitter>
#include <Zy/ZyPsPropertyInitializer>

#include "QelCheck.h"
#include "ZyPsEmitterMath.h"
#include "ZyPsInitializerSlots.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace Zy {

namespace {

constexpr const char* kScope = "ZyPsEmitter";

// Smallest squared distance from p to the n history entries.
float closestHistoryDistanceSquared(const float* history, int n, const float* p) {
  float best = FLT_MAX;
  for (int e = 0; e < n; ++e) {
    const float* h = history + 3 * e;
    const float dx = p[0] - h[0], dy = p[1] - h[1], dz = p[2] - h[2];
    // An unwritten entry holds FLT_MAX, so its squared distance overflows to infinity and best
    // keeps its starting value. With an empty history every candidate therefore scores FLT_MAX.
    best = std::min(best, dx * dx + dy * dy + dz * dz);
  }
  return best;
}

// Stores (x, y, z) in v when all three are finite; false otherwise.
bool setFinite3(float* v, float x, float y, float z) {
  // All three are tested before any is stored, so a refused vector leaves the old one whole.
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return false;
  v[0] = x, v[1] = y, v[2] = z;
  return true;
}

}  // namespace

ZyPsEmitter::ZyPsEmitter(EmitterType type) : mEmitterType(type) {}

ZyPsEmitter::ZyPsEmitter() : mEmitterType(kEmitterUnknown) {}

ZyPsEmitter::~ZyPsEmitter() {
  ZyPsReleaseInitializers(mPropertyInitializers, kMaxInitializers);
  delete[] mHistory;
}

void ZyPsEmitter::emitInto(ZyParticleSystem* ps) {
  // Setting the same target again must not add the emitter to it twice. A null ps detaches the
  // emitter, which may be destroyed by the removal below, so nothing may touch its members after
  // that.
  if (ps == mTargetSystem) return;
  ZyParticleSystem* previous = mTargetSystem;
  mTargetSystem = ps;
  if (ps) ps->addEmitter(this);
  // Last: the previous target may hold the only reference to this emitter.
  if (previous) previous->removeEmitter(this);
}

void ZyPsEmitter::setPosition(float x, float y, float z) {
  QEL_REFUSE_IN(kScope, !setFinite3(mPosition, x, y, z), , "position must be finite.\n");
}

void ZyPsEmitter::getPosition(float* position) const {
  QEL_REFUSE_IN(kScope, position == nullptr, , "position is null.\n");
  for (int i = 0; i < 3; ++i) position[i] = mPosition[i];
}

void ZyPsEmitter::setVelocity(float x, float y, float z) {
  QEL_REFUSE_IN(kScope, !setFinite3(mVelocity, x, y, z), , "velocity must be finite.\n");
}

void ZyPsEmitter::getVelocity(float* velocity) const {
  QEL_REFUSE_IN(kScope, velocity == nullptr, , "velocity is null.\n");
  for (int i = 0; i < 3; ++i) velocity[i] = mVelocity[i];
}

void ZyPsEmitter::setRate(float mean, float dev) {
  QEL_REFUSE_IN(kScope, !std::isfinite(mean) || !std::isfinite(dev), , "rate must be finite.\n");
  mRateMean = mean;
  mRateDev = dev;
  // Rate and fixed count exclude each other: each setter clears the other's values. Since
  // setNumToGenerate() ignores zero and below, this is how a fixed count is switched off.
  mNumToGenerate = 0;
}

void ZyPsEmitter::setNumToGenerate(int n) {
  if (n <= 0) return;
  mNumToGenerate = n;
  mRateMean = 0.0;
  mRateDev = 0.0;
}

// A negative n means no limit. Otherwise updatePending() counts it down as whole particles fall
// due, and at 0 the timed path adds no more.
void ZyPsEmitter::setMaxToGenerate(int n) { mMaxToGenerate = n; }

void ZyPsEmitter::setSpeedMeanAndDev(double mean, double dev) {
  QEL_REFUSE_IN(kScope, !std::isfinite(mean) || !std::isfinite(dev), , "speed must be finite.\n");
  mSpeedMean = mean;
  mSpeedDev = dev;
}

void ZyPsEmitter::setSpeed(float mean) {
  QEL_REFUSE_IN(kScope, !std::isfinite(mean), , "speed must be finite.\n");
  mSpeedMean = mean;
}

void ZyPsEmitter::setSpeedDev(float dev) {
  QEL_REFUSE_IN(kScope, !std::isfinite(dev), , "speed deviation must be finite.\n");
  mSpeedDev = dev;
}

void ZyPsEmitter::setVelocityAngularSpread(double angle) {
  QEL_REFUSE_IN(kScope, std::isnan(angle), , "angle must not be NaN.\n");
  mVelocityAngularSpread = angle;
}

void ZyPsEmitter::setHistorySize(int size, int tries) {
  // A negative size means no history.
  size = std::max(size, 0);
  if (size == mHistorySize) return;
  delete[] mHistory;
  mHistory = nullptr;
  mHistorySize = size;
  if (size > 0) {
    // Entries not yet written never come closest.
    mHistory = new float[3 * static_cast<size_t>(size)];
    std::fill(mHistory, mHistory + 3 * static_cast<size_t>(size), FLT_MAX);
  }
  mHistoryTries = tries;
  mHistoryIndex = 0;
}

void ZyPsEmitter::setPropertyInitializer(ZyPsPropertyInitializer* initializer, int property) {
  QEL_REFUSE_IN(kScope, property < 0 || property >= kMaxInitializers, , "property %d is outside [0, %d).\n", property,
                kMaxInitializers);
  ZyPsPutInitializer(mPropertyInitializers[property], initializer);
}

ZyPsPropertyInitializer* ZyPsEmitter::getPropertyInitializer(int property) const {
  QEL_REFUSE_IN(kScope, property < 0 || property >= kMaxInitializers, nullptr, "property %d is outside [0, %d).\n",
                property, kMaxInitializers);
  return mPropertyInitializers[property];
}

// Only the pointer is kept. The matrix must stay alive while it is set, and listen() sees its
// current contents at each emission.
void ZyPsEmitter::followTransform(double (*transform)[4]) { mFollowedTransform = transform; }

// Both pointers are read at emission time, so the vectors must outlive their use here. Either may
// be null, and a scale of 0 turns inheritance off.
void ZyPsEmitter::inheritVelocities(double* linear, double* angular, float scale) {
  mInheritedLinearVelocity = linear;
  mInheritedAngularVelocity = angular;
  mInheritScale = scale;
}

// Drops the debt only; the rate, the remaining limit and the history stay.
void ZyPsEmitter::reset() { mPending = 0.0; }

bool ZyPsEmitter::listenTo(int event) const { return event == kEmissionEvent; }

double ZyPsEmitter::updatePending(double dt) {
  // A NaN debt would never fall below one: the emitter would fill its target at every event.
  QEL_REFUSE_IN(kScope, !std::isfinite(dt), mPending, "the time step must be finite.\n");
  const double previous = mPending;
  // The fraction carries over between steps. At a steady rate of 100 and dt = 1/60 the debt
  // becomes 1.67, one particle leaves, and the next step reaches 2.33 and emits two. A fixed count
  // is added whole at each call, whatever dt is.
  mPending = mRandomGenerator.generateMeanDev(mRateMean, mRateDev) * dt + mNumToGenerate + mPending;
  // A full target keeps the debt; it need not outgrow what the target can ever hold.
  if (mTargetSystem) mPending = std::min(mPending, static_cast<double>(mTargetSystem->capacity));
  if (mMaxToGenerate < 0) return mPending;
  // The whole particles of the previous debt were charged when they were recognised.
  const double charged = std::trunc(previous);
  // Only whole particles that are new since the last call use up the limit. With previous = 2.4, a
  // debt of 6.4 and a limit of 3, charged is 2 and fresh is 4, so the debt is cut to 5 and the
  // limit drops to 0. The floor at 0 covers a drawn rate that is negative.
  const double fresh = std::max(std::trunc(mPending) - charged, 0.0);
  if (fresh >= mMaxToGenerate) {
    mPending = charged + mMaxToGenerate;
    mMaxToGenerate = 0;
    return mPending;
  }
  mMaxToGenerate -= static_cast<int32_t>(fresh);
  return mPending;
}

bool ZyPsEmitter::getNewParticle(float* position, float* velocity) {
  // Less than one whole particle is owed, so nothing is written and the fraction waits for a later
  // step.
  if (mPending < 1.0) return false;
  if (mHistorySize == 0) {
    randomPositionAndVelocity(position, velocity);
  } else {
    // The candidate farthest from the last emitted particles.
    float best = -FLT_MAX;
    for (int t = 0; t < mHistoryTries; ++t) {
      float p[3], v[3];
      randomPositionAndVelocity(p, v);
      const float score = closestHistoryDistanceSquared(mHistory, mHistorySize, p);
      // The strict comparison keeps the first of equally good candidates.
      if (score > best) {
        best = score;
        for (int i = 0; i < 3; ++i) position[i] = p[i], velocity[i] = v[i];
      }
    }
    // The history is a ring that overwrites its oldest entry. It stores positions before any
    // transform or source offset, in the same frame as the candidates it is compared with.
    float* entry = mHistory + 3 * mHistoryIndex;
    for (int i = 0; i < 3; ++i) entry[i] = position[i];
    if (++mHistoryIndex == mHistorySize) mHistoryIndex = 0;
  }
  mPending -= 1.0;
  return true;
}

void ZyPsEmitter::initAddedParticles(int n) {
  if (mTargetSystem) ZyPsCompleteNewParticles(mTargetSystem, mPropertyInitializers, n, false);
}

void ZyPsEmitter::listen(int event, ZyParticleSystem* ps, double dt, int extra, void* data) {
  (void)event, (void)ps, (void)extra, (void)data;
  ZyParticleSystem* target = mTargetSystem;
  if (!mEnabled || !target) return;
  // Particles added one by one come before the emitter's.
  target->initAddedParticles();
  // The debt grows before the capacity test, so a full target still accumulates what it is owed,
  // up to its capacity.
  if (updatePending(dt) < 1.0) return;
  const int first = target->particleCount;
  if (first >= target->capacity) return;

  VectorAccessor positions(target, target->positionIndex);
  VectorAccessor velocities(target, target->velocityIndex);
  int k = 0;
  while (first + k < target->capacity && getNewParticle(positions[first + k], velocities[first + k])) ++k;

  const double (*m)[4] = mFollowedTransform;
  if (m) {
    // Only the particles just written are moved. Positions get the full transform, velocities only
    // its rotation.
    for (int i = first; i < first + k; ++i) {
      ZyPsTransformPoint(m, positions[i]);
      ZyPsRotateVector(m, velocities[i]);
    }
  }
  if (mInheritScale != 0.0f) {
    // The angular part needs the matrix for its origin, m[3]; the linear part below works without
    // one.
    if (mInheritedAngularVelocity && m) {
      // The velocity of the followed frame at each new particle: w x r, r from the frame's origin.
      const double* w = mInheritedAngularVelocity;
      for (int i = first; i < first + k; ++i) {
        float* p = positions[i];
        float* v = velocities[i];
        const float r[3] = {p[0] - static_cast<float>(m[3][0]), p[1] - static_cast<float>(m[3][1]),
                            p[2] - static_cast<float>(m[3][2])};
        // With w = (0, 0, 2) and r = (1, 0, 0) this gives (0, 2, 0). The positions are already
        // transformed, so r and w share the world frame.
        const float wr[3] = {static_cast<float>(w[1] * r[2] - w[2] * r[1]),
                             static_cast<float>(w[2] * r[0] - w[0] * r[2]),
                             static_cast<float>(w[0] * r[1] - w[1] * r[0])};
        for (int j = 0; j < 3; ++j) v[j] += mInheritScale * wr[j];
      }
    }
    if (const double* l = mInheritedLinearVelocity) {
      for (int i = first; i < first + k; ++i) {
        float* v = velocities[i];
        for (int j = 0; j < 3; ++j) v[j] += static_cast<float>(mInheritScale * l[j]);
      }
    }
  }
  initAddedParticles(k);
}

void ZyPsEmitter::listen(int event, ZyParticleSystem* ps, int* indices, int count, int extra, void* data) {
  (void)event, (void)extra, (void)data;
  ZyParticleSystem* target = mTargetSystem;
  // An event without a list (births, collisions) names no source particle.
  if (!mEnabled || !target || !ps || !indices || count <= 0) return;
  target->initAddedParticles();
  const int first = target->particleCount;
  if (first >= target->capacity) return;
  // Every source gets the same share. With 10 wanted, room for 25 and 4 sources, each gets 6. When
  // there are more sources than free places the share is 0 and nothing is emitted, and the same
  // holds in rate mode, where mNumToGenerate is 0.
  const int perSource = std::min(mNumToGenerate, (target->capacity - first) / count);
  if (perSource <= 0) return;

  VectorAccessor positions(target, target->positionIndex);
  VectorAccessor velocities(target, target->velocityIndex);
  VectorAccessor sourcePositions(ps, ps->positionIndex);
  VectorAccessor sourceVelocities(ps, ps->velocityIndex);
  int k = 0;
  for (int s = 0; s < count; ++s) {
    const int source = indices[s];
    // A death event may name an index past the live particles.
    if (source < 0 || source >= ps->particleCount) continue;
    // Overwrites any timed debt, so getNewParticle() succeeds exactly perSource times for this
    // source unless the target fills first.
    mPending = perSource;
    while (first + k < target->capacity && getNewParticle(positions[first + k], velocities[first + k])) {
      float* p = positions[first + k];
      float* v = velocities[first + k];
      // The source lives in ps, which may be a different system from the target, hence the
      // separate accessors. The generated position serves as an offset from the source.
      const float* sp = sourcePositions[source];
      const float* sv = sourceVelocities[source];
      for (int j = 0; j < 3; ++j) {
        if (mInheritScale != 0.0f) v[j] += mInheritScale * sv[j];
        p[j] += sp[j];
      }
      ++k;
    }
  }
  initAddedParticles(k);
}

}  // namespace Zy
