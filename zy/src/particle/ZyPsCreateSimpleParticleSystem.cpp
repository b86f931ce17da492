/*
 * Builds a ready-to-run particle system with a disc emitter and gravity from a handful of numbers.
 * The arguments are checked first, then the system is built, the emitter configured and attached,
 * and the system added to the universe if one is given. For a dynamic part, a special emitter
 * refreshes its transform and velocity pointers just before each timed emission.
 */
#include <Zy/ZyDiscEmitter>
#include <Zy/ZyPart>
#include <Zy/ZyParticleSystem>
#include <Zy/ZyPointer>
#include <Zy/ZyPsGravityForce>
#include <Zy/ZyUniverse>

#include "QelCheck.h"
#include "QelScalar.h"

#include <cmath>

namespace Zy {

namespace {

constexpr double kPi = 3.141592653589793;

// A disc emitter carried by a part: it reads the part's live transform and velocities at every
// emission, and emits unmoved once the part is gone instead of reading freed memory.
class ZyPartFollowingDiscEmitter : public ZyDiscEmitter {
 public:
  explicit ZyPartFollowingDiscEmitter(ZyPart* part) : mPart(part) {}

  using ZyDiscEmitter::listen;
  // The pointers must be set before the base listen() runs, because that call reads through them
  // while placing and accelerating the new particles.
  void listen(int event, ZyParticleSystem* ps, double dt, int extra, void* data) override {
    if (ZyPart* part = mPart.get()) {
      followTransform(reinterpret_cast<double (*)[4]>(const_cast<double*>(part->getTransformPtr())));
      inheritVelocities(const_cast<double*>(part->getLinearVelocityPtr()),
                        const_cast<double*>(part->getAngularVelocityPtr()), 1.0f);
    } else {
      followTransform(nullptr);
      inheritVelocities(nullptr, nullptr, 1.0f);
    }
    ZyDiscEmitter::listen(event, ps, dt, extra, data);
  }

 private:
  ZyPointer<ZyPart> mPart;
};

}  // namespace

ZyParticleSystem* ZyPsCreateSimpleParticleSystem(int capacity, int mass, float lifeTime, float radius, float* velocity,
                                                 float discRadius, float spread, float rate,
                                                 ZyMath::Vector3T<double> position, ZyPart* part,
                                                 ZyUniverse* universe) {
  // Every refusal comes before the first allocation, so returning null leaves nothing to free.
  QEL_REFUSE_IF(capacity < 0, nullptr, "capacity must not be negative.\n");
  QEL_REFUSE_NULL(velocity, nullptr, "velocity");
  QEL_REFUSE_IF(!std::isfinite(lifeTime) || !std::isfinite(radius) || !std::isfinite(discRadius) ||
                    !std::isfinite(spread) || !std::isfinite(rate),
                nullptr, "lifetime, radius, disc radius, spread and rate must be finite.\n");
  QEL_REFUSE_IF(!std::isfinite(velocity[0]) || !std::isfinite(velocity[1]) || !std::isfinite(velocity[2]) ||
                    !QelIsFinite3(position.data()),
                nullptr, "velocity and position must be finite.\n");

  auto* ps = new ZyParticleSystem(capacity, ZyParticleSystem::kMemoryLayoutSeparate);
  ps->setParticleMass(static_cast<float>(mass), 0.0f, false);
  ps->setParticleRadius(radius, 0.0f, false);
  ps->setParticleLifeTime(lifeTime, 0.0f);
  ps->build();

  // Other parts get a plain emitter, which leaves position and velocity in world coordinates. With
  // a followed part both are taken in the part's frame.
  const bool followPart = part && part->getControl() == ZyPart::kControlDynamic;
  ZyDiscEmitter* emitter = followPart ? new ZyPartFollowingDiscEmitter(part) : new ZyDiscEmitter;
  double d[3] = {velocity[0], velocity[1], velocity[2]};
  const double speed = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (speed > 0.0)
    for (double& c : d) c /= speed;
  emitter->setNormal(d[0], d[1], d[2]);
  emitter->setRadius(discRadius);
  // One spread value drives two scatters: a fraction of the speed here and a fraction of pi for
  // the angle below. Velocity (0, 3, 4) with spread 0.5 gives speed 5, deviation 2.5 and angle
  // pi/2.
  emitter->setSpeedMeanAndDev(speed, speed * spread);
  emitter->setVelocity(0.0f, 0.0f, 0.0f);
  emitter->setRate(rate, 0.0f);
  emitter->setPosition(static_cast<float>(position[0]), static_cast<float>(position[1]),
                       static_cast<float>(position[2]));
  emitter->setVelocityAngularSpread(spread * kPi);
  emitter->emitInto(ps);
  ps->addEventListener(ZyParticleSystem::kEventParticlePreStep, emitter);
  // Without a universe the system is returned unattached, and adding it to one is left to the
  // caller.
  if (universe) universe->addExtension(ps);
  ps->addForce(new ZyPsGravityForce(ZyMath::Vector3T<double>(0.0, 0.0, -9.8)));
  return ps;
}

}  // namespace Zy
