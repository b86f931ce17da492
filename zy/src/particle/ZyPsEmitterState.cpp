/*
 * Copies an emitter's position, velocity, rate and generation counts into a snapshot, then writes
 * them back to that emitter.
 */
#include <Zy/ZyPsEmitterState>

namespace Zy {

void ZyPsEmitterState::loadState(ZyPsEmitter* e) {
  mEmitter = static_cast<ZyBase*>(e);
  if (!e) return;
  e->getPosition(mPosition);
  e->getVelocity(mVelocity);
  mRateMean = e->getRateMean();
  mRateDev = e->getRateDev();
  mNumToGenerate = e->getNumToGenerate();
  mMaxToGenerate = e->getMaxToGenerate();
}

void ZyPsEmitterState::restoreState() {
  ZyPsEmitter* e = getEmitter();
  if (!e) return;
  // Rate goes first: setRate zeroes the count, while a positive count zeroes the rate, so either
  // mode survives.
  e->setRate(static_cast<float>(mRateMean), static_cast<float>(mRateDev));
  e->setNumToGenerate(mNumToGenerate);
  e->setMaxToGenerate(mMaxToGenerate);
  e->setPosition(mPosition[0], mPosition[1], mPosition[2]);
  e->setVelocity(mVelocity[0], mVelocity[1], mVelocity[2]);
}

}  // namespace Zy
