// Weak bodies of the emitter settings an emitter state reads and writes, and of an emitter that
// emits nothing, so that snapshots link and run (and can be tested with an emitter) before the
// emitters are in the library. Each real definition replaces its stand-in at link time; this
// file goes once they are.
#include <Zy/ZyPsEmitter>

namespace Zy {

// stand-in: the emitter's settings (particle emitters)
[[gnu::weak]] void ZyPsEmitter::getPosition(float* position) const {
  for (int k = 0; k < 3; ++k) position[k] = mPosition[k];
}

// stand-in: the emitter's settings (particle emitters)
[[gnu::weak]] void ZyPsEmitter::getVelocity(float* velocity) const {
  for (int k = 0; k < 3; ++k) velocity[k] = mVelocity[k];
}

// stand-in: the emitter's settings (particle emitters)
[[gnu::weak]] void ZyPsEmitter::setPosition(float x, float y, float z) {
  mPosition[0] = x;
  mPosition[1] = y;
  mPosition[2] = z;
}

// stand-in: the emitter's settings (particle emitters)
[[gnu::weak]] void ZyPsEmitter::setVelocity(float x, float y, float z) {
  mVelocity[0] = x;
  mVelocity[1] = y;
  mVelocity[2] = z;
}

// stand-in: the emitter's settings (particle emitters)
[[gnu::weak]] void ZyPsEmitter::setRate(float mean, float dev) {
  mRateMean = mean;
  mRateDev = dev;
  mNumToGenerate = 0;
}

// stand-in: the emitter's settings (particle emitters)
[[gnu::weak]] void ZyPsEmitter::setNumToGenerate(int n) {
  if (n <= 0) return;
  mNumToGenerate = n;
  mRateMean = 0.0;
  mRateDev = 0.0;
}

// stand-in: the emitter's settings (particle emitters)
[[gnu::weak]] void ZyPsEmitter::setMaxToGenerate(int n) { mMaxToGenerate = n; }

// stand-in: the emitter's construction (particle emitters)
[[gnu::weak]] ZyPsEmitter::ZyPsEmitter() : mEmitterType(kEmitterUnknown) {}

// stand-in: the emitter's destruction (particle emitters); owns nothing meanwhile
[[gnu::weak]] ZyPsEmitter::~ZyPsEmitter() = default;

// stand-in: the emitter's emission (particle emitters); emits nothing meanwhile
[[gnu::weak]] void ZyPsEmitter::listen(int, ZyParticleSystem*, int*, int, int, void*) {}

// stand-in: the emitter's emission (particle emitters); emits nothing meanwhile
[[gnu::weak]] void ZyPsEmitter::listen(int, ZyParticleSystem*, double, int, void*) {}

// stand-in: the emitter's settings (particle emitters)
[[gnu::weak]] void ZyPsEmitter::reset() { mPending = 0.0; }

// stand-in: the emitter's settings (particle emitters)
[[gnu::weak]] void ZyPsEmitter::setVelocityAngularSpread(double angle) { mVelocityAngularSpread = angle; }

// stand-in: the emitter's settings (particle emitters)
[[gnu::weak]] bool ZyPsEmitter::listenTo(int event) const { return event == kEmissionEvent; }

// stand-in: the emitter's settings (particle emitters)
[[gnu::weak]] void ZyPsEmitter::followTransform(double (*transform)[4]) { mFollowedTransform = transform; }

// stand-in: the emitter's settings (particle emitters)
[[gnu::weak]] void ZyPsEmitter::inheritVelocities(double* linear, double* angular, float scale) {
  mInheritedLinearVelocity = linear;
  mInheritedAngularVelocity = angular;
  mInheritScale = scale;
}

}  // namespace Zy
