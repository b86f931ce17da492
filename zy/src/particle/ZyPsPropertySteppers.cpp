#include <Zy/ZyParticleSystem>
#include <Zy/ZyPsEulerStepper>
#include <Zy/ZyPsLeapFrogStepper>
#include <Zy/ZyPsTimeStepper>
#include <Zy/ZyPsVerletStepper>

#include "QelCheck.h"

#include <cmath>

namespace Zy {

namespace {

// The integrators' view of the system's motion properties. Without a mass property every
// particle weighs 1 (a misuse, logged).
struct Motion {
  VectorAccessor position;
  VectorAccessor velocity;
  VectorAccessor force;
  FloatAccessor mass;
  bool hasMass;
  int n;

  Motion(const char* scope, const char* function, ZyParticleSystem* ps)
      : position(ps, ps->positionIndex), velocity(ps, ps->velocityIndex), force(ps, ps->forceIndex),
        hasMass(ps->massIndex >= 0), n(ps->particleCount) {
    if (hasMass)
      mass = FloatAccessor(ps, ps->massIndex);
    else
      QelRefuseIn(scope, function, "the system has no mass property; every particle weighs 1.\n");
  }

  // True with m set when one mass stands for every particle.
  bool sharedMass(float& m) const {
    if (!hasMass) {
      m = 1.0f;
      return true;
    }
    m = mass[0];
    return mass.isFixed();
  }

  // f /= m, in place.
  void forceToAcceleration() {
    if (hasMass) force.invscale(&mass, n);
  }
};

// The integrators move the standard properties and act only in the slot of the position.
bool integrates(ZyParticleSystem* ps, int property) {
  return ps && property == 0 && ps->positionIndex >= 0 && ps->velocityIndex >= 0 && ps->forceIndex >= 0;
}

// A three-float property of ps named by a stepper, or false (logged).
bool validVectorProperty(const char* scope, const char* function, ZyParticleSystem* ps, int property) {
  if (property >= 0 && property < ps->singleDataCount && ps->singleData[property].size == 12) return true;
  return QelRefuseIn(scope, function, "property %d is not a three-float property of the system.\n", property);
}

}  // namespace

ZyPsTimeStepper::ZyPsTimeStepper(double timeScale) : timeScale(1.0) {
  QEL_REFUSE_IN("ZyPsTimeStepper", !std::isfinite(timeScale), , "the time scale %g is not finite.\n", timeScale);
  this->timeScale = timeScale;
}

// age += float(dt * timeScale)
void ZyPsTimeStepper::stepProperty(ZyParticleSystem* ps, int property, double dt) {
  (void)property;
  if (!ps || ps->ageIndex < 0) return;
  FloatAccessor(ps, ps->ageIndex).add(static_cast<float>(dt * timeScale), ps->particleCount);
}

ZyPsEulerStepper::ZyPsEulerStepper(bool limitVelocity, double maxVelocitySquared)
    : limitVelocity(false), maxVelocitySquared(0.0) {
  QEL_REFUSE_IN("ZyPsEulerStepper", limitVelocity && !(maxVelocitySquared >= 0.0), ,
                "the squared speed limit %g is negative or NaN; the speed is not limited.\n", maxVelocitySquared);
  this->limitVelocity = limitVelocity;
  this->maxVelocitySquared = maxVelocitySquared;
}

// a = f/m;  v += dt a;  |v| capped at sqrt(maxVelocitySquared) when limited;  x += dt v.
void ZyPsEulerStepper::stepProperty(ZyParticleSystem* ps, int property, double dt) {
  if (!integrates(ps, property)) return;
  Motion m("ZyPsEulerStepper", __func__, ps);
  const float h = static_cast<float>(dt);
  m.forceToAcceleration();
  m.velocity.scaleAdd(h, &m.force, m.n);
  if (limitVelocity) {
    for (int i = 0; i < m.n; ++i) {
      float* v = m.velocity[i];
      const float s2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
      if (static_cast<double>(s2) <= maxVelocitySquared) continue;
      const float scale = static_cast<float>(std::sqrt(maxVelocitySquared / s2));
      v[0] *= scale;
      v[1] *= scale;
      v[2] *= scale;
    }
  }
  m.position.scaleAdd(h, &m.velocity, m.n);
}

// H += dt f/m;  x += dt H;  v = H + (dt/2) f/m.
void ZyPsLeapFrogStepper::stepProperty(ZyParticleSystem* ps, int property, double dt) {
  if (!integrates(ps, property)) return;
  if (!validVectorProperty("ZyPsLeapFrogStepper", __func__, ps, halfStepVelocityProperty)) return;
  Motion m("ZyPsLeapFrogStepper", __func__, ps);
  VectorAccessor half(ps, halfStepVelocityProperty);
  const float h = static_cast<float>(dt);
  float mass;
  if (m.sharedMass(mass)) {
    half.scaleAdd(h / mass, &m.force, m.n);
    m.position.scaleAdd(h, &half, m.n);
    m.velocity.set(&half, m.n);
    m.velocity.scaleAdd((h * 0.5f) / mass, &m.force, m.n);
    return;
  }
  m.forceToAcceleration();
  half.scaleAdd(h, &m.force, m.n);
  m.position.scaleAdd(h, &half, m.n);
  m.velocity.set(&half, m.n);
  m.velocity.scaleAdd(h * 0.5f, &m.force, m.n);
}

// x += dt v + dt A;  v += A;  A = (dt/2) f/m;  v += A   (A: last step's acceleration times dt/2).
void ZyPsVerletStepper::stepProperty(ZyParticleSystem* ps, int property, double dt) {
  if (!integrates(ps, property)) return;
  if (!validVectorProperty("ZyPsVerletStepper", __func__, ps, halfStepAccelerationProperty)) return;
  Motion m("ZyPsVerletStepper", __func__, ps);
  VectorAccessor half(ps, halfStepAccelerationProperty);
  const float h = static_cast<float>(dt);
  m.position.scaleAdd(h, &m.velocity, m.n);
  m.position.scaleAdd(h, &half, m.n);
  m.velocity.add(&half, m.n);
  float mass;
  if (m.sharedMass(mass)) {
    half.scale(h / (mass + mass), &m.force, m.n);
  } else {
    m.forceToAcceleration();
    half.scale(h * 0.5f, &m.force, m.n);
  }
  m.velocity.add(&half, m.n);
}

}  // namespace Zy
