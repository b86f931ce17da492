// Weak bodies of the emitter settings an emitter state reads and writes, so that snapshots link
// and run before the emitters are in the library. Each real definition replaces its stand-in at
// link time; this file goes once they are.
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

}  // namespace Zy
