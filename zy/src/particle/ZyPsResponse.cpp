// The particle response models and their functors: particle systems against rigid bodies (the
// standard and SPH body responses) and against touch and contact sensors.
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyCollisionGeometryPair>
#include <Zy/ZyContactSensorResponseModel>
#include <Zy/ZyFluidState>
#include <Zy/ZyFrame>
#include <Zy/ZyIntersectResult>
#include <Zy/ZyPart>
#include <Zy/ZyParticleSystem>
#include <Zy/ZyPsResponse>
#include <Zy/ZyPsSphForce>
#include <Zy/ZyPsSphResponseModel>
#include <Zy/ZyPsStdResponseModel>
#include <Zy/ZyResponsePair>
#include <Zy/ZyRigidBodyResponseModel>
#include <Zy/ZySphParticleSystem>
#include <Zy/ZyTouchSensorResponseModel>
#include <Zy/ZyUniverse>
#include <ZyFoundation/ZyLog.h>

#include <algorithm>
#include <cmath>

#include "QelCheck.h"
#include "QelcContact.h"
#include "QelcModel.h"
#include "QelcModelPair.h"

namespace Zy {

namespace {

using Vec3 = ZyMath::Vector3T<double>;

Vec3 toVec3(const lsVec3& v) { return {v.x, v.y, v.z}; }

int idOf(const ZyResponseModel* model) { return model ? model->getResponseID() : ZyResponseModel::kInvalidResponseID; }

// The velocity of the part's body at p; zero without a part.
Vec3 partVelocityAt(const ZyPart* part, const Vec3& p) {
  return part ? part->getLinearVelocityAtAbsolutePosition(p) : Vec3(0.0, 0.0, 0.0);
}

// The result's contacts as the collision layer wrote them; none without a record.
const QelcContact* contactsOf(const ZyIntersectResult* result, int& count) {
  const QelcIntersectResult* r = result ? result->getQelcIntersectResult() : nullptr;
  count = r && r->contacts ? r->contactCount : 0;
  return r ? r->contacts : nullptr;
}

// Event 0 hands its listeners the address of the variable holding the result pointer.
void raisePartCollision(ZyParticleSystem* ps, ZyIntersectResult* result) {
  ZyIntersectResult* held = result;
  ps->notifyEventListeners(ZyParticleSystem::kEventParticlePartCollision, nullptr, 0, 0, &held);
}

// The contacts of a result and its particle side, for the body functors: no system when there
// are no contacts or no particle system.
struct BodyContacts {
  ZyParticleSystem* system = nullptr;
  ZyPsResponseSide side;
  const QelcContact* contacts = nullptr;
  int count = 0;
};

BodyContacts bodyContacts(const ZyCollisionGeometryPair* pair, const ZyIntersectResult* result) {
  BodyContacts b;
  b.contacts = contactsOf(result, b.count);
  if (b.count > 0 && ZyPsFindResponseSide(pair, result, b.side)) b.system = b.side.system;
  return b;
}

// One contact as the body functors see it: the particle, n from the part towards it, the
// contact point and the particle's velocity relative to the part there.
struct ContactMotion {
  int particle;
  Vec3 n, point, dv;
  double vn;  // dv·n, negative while approaching
};

// False, with a debug line naming the functor, when the contact names no particle of the system.
bool motionAt(const char* functor, const QelcContact& contact, const ZyPsResponseSide& side,
              const VectorAccessor& velocities, ContactMotion& m) {
  m.particle = side.systemIsSecond ? contact.index2 : contact.index1;
  const int count = side.system->particleCount;
  if (m.particle < 0 || m.particle >= count)
    return QelRefuseIn(functor, "operator()", "particle %d is not in [0, %d).\n", m.particle, count);
  m.n = toVec3(contact.normal) * side.sign;
  m.point = toVec3(contact.position);
  const float* v = velocities[m.particle];
  m.dv = Vec3(v[0], v[1], v[2]) - partVelocityAt(side.part, m.point);
  m.vn = m.dv.dot(m.n);
  return true;
}

}  // namespace

bool ZyPsFindResponseSide(const ZyCollisionGeometryPair* pair, const ZyIntersectResult* result,
                          ZyPsResponseSide& side) {
  side = ZyPsResponseSide();
  QelcModelPair* modelPair = pair ? pair->getQelcModelPair() : nullptr;
  const bool firstHas = modelPair && modelPair->modelA && QelcModelGetParticleSystem(modelPair->modelA);
  const bool secondHas = modelPair && modelPair->modelB && QelcModelGetParticleSystem(modelPair->modelB);
  if (!firstHas && !secondHas) {
    ZyAssertImplementation("ZyPsResponse", 114, "firstHas || secondHas",
                           "ZyPsResponse: internal error: At least one model in the pair should have an associated "
                           "particle system.\n");
    return false;
  }
  side.sign = firstHas ? 1.0 : -1.0;
  if (!result) return true;
  ZyPart* parts[2] = {nullptr, nullptr};
  ZyParticleSystem* systems[2] = {nullptr, nullptr};
  ZyCollisionGeometry* geometries[2] = {nullptr, nullptr};
  result->getPartPair(&parts[0], &parts[1]);
  result->getParticleSystemPair(&systems[0], &systems[1]);
  result->getCollisionGeometryPair(&geometries[0], &geometries[1]);
  const int own = systems[0] ? 0 : 1;
  side.systemIsSecond = own == 1;
  side.system = systems[own];
  side.part = parts[1 - own];
  side.geometry = geometries[1 - own];
  return true;
}

// ---- Functors ----

ZyPsResponse_ZyPS_TouchSensor_Start::ZyPsResponse_ZyPS_TouchSensor_Start() { mRequest.setContactMaxCount(0); }

void ZyPsResponse_ZyPS_TouchSensor_Start::operator()(ZyBridge*, ZyCollisionGeometryPair* pair,
                                                      const ZyResponsePair*) const {
  QelcModelPair* modelPair = pair ? pair->getQelcModelPair() : nullptr;
  if (!modelPair) return;
  // The pair reads the record in place; the model owning this functor outlives the pair's use.
  QelcModelPairSetRequestPtr(modelPair, const_cast<QelcRequest*>(mRequest.getRequest()));
}

void ZyPsResponse_ZyPS_Sensor::operator()(ZyBridge*, ZyCollisionGeometryPair* pair, ZyUniverse::eIntersectEventType,
                                          ZyIntersectResult* result, const ZyResponsePair*) const {
  if (!result || result->getContactCount() == 0) return;
  ZyPsResponseSide side;
  if (!ZyPsFindResponseSide(pair, result, side) || !side.system) return;
  side.system->notifyEventListeners(ZyParticleSystem::kEventParticleSensorCollision, nullptr, 0, 0, result);
}

// Per approaching contact (Δv = v_i − u, vn = Δv·n < 0), over one step dt:
//   J = vn (1 + e)/dt m_i,   F = J n + min(m_i |vt|/dt, max(0, min(μ|J|, μ|J| |vt|))) vt/|vt|
//   F_i −= F,   the part gets +F at the contact,   x_i += (−s) n when penetrating by −s.
void ZyPsResponse_ZyPS_Body::operator()(ZyBridge*, ZyCollisionGeometryPair* pair, ZyUniverse::eIntersectEventType,
                                        ZyIntersectResult* result, const ZyResponsePair*) const {
  const BodyContacts body = bodyContacts(pair, result);
  ZyParticleSystem* ps = body.system;
  if (!ps) return;
  const ZyPsResponseSide& side = body.side;
  const VectorAccessor positions(ps, ps->positionIndex);
  const VectorAccessor forces(ps, ps->forceIndex);
  const VectorAccessor velocities(ps, ps->velocityIndex);
  const FloatAccessor masses(ps, ps->massIndex);
  const double dt = ZyFrame::instance()->getTimeStep();
  raisePartCollision(ps, result);
  // A step of no time has no force that reverses the approach within it.
  if (!(dt > 0.0)) return;
  QEL_REFUSE_IN("ZyPsResponse_ZyPS_Body", !std::isfinite(ps->restitution), , "the restitution %g is not finite.\n",
                ps->restitution);
  const double mu = ps->frictionCoefficient;
  const double k = (1.0 + ps->restitution) / dt;
  ZyPart* part = side.part;
  const bool partReceives = part && part->getEffectiveControl() == ZyPart::kControlDynamic && !ps->oneWayCoupling;
  if (partReceives) part->wakeDynamics(true);
  for (int c = 0; c < body.count; ++c) {
    const QelcContact& contact = body.contacts[c];
    ContactMotion cm;
    // Separating or resting (vn >= 0), or a velocity that is not a number: nothing.
    if (!motionAt("ZyPsResponse_ZyPS_Body", contact, side, velocities, cm) || !(cm.vn < 0.0)) continue;
    const int i = cm.particle;
    const Vec3& n = cm.n;
    const Vec3& p = cm.point;
    const Vec3& dv = cm.dv;
    const double vn = cm.vn;
    const double m = masses.data ? masses[i] : ps->massValue;
    const double J = vn * k * m;
    Vec3 F = n * J;
    if (mu > 0.0) {
      const Vec3 vt = dv - n * vn;
      const double speed = vt.length();
      if (speed > 1e-7) {
        const double fmax = std::max(0.0, std::min(mu * std::fabs(J), mu * std::fabs(J) * speed));
        const double f = std::min(m * speed / dt, fmax);
        F += vt * (f / speed);
      }
    }
    float* fi = forces[i];
    for (int a = 0; a < 3; ++a) fi[a] = static_cast<float>(fi[a] - F[a]);
    if (partReceives) part->addForceAtAbsolutePosition(F, p);
    if (ps->positionCorrection && contact.separation < 0.0) {
      float* xi = positions[i];
      for (int a = 0; a < 3; ++a) xi[a] = static_cast<float>(xi[a] - contact.separation * n[a]);
    }
  }
}

// A fluid of the SPH system's rest density whose surface is flat at highLevel; the buoyancy step
// sets it from the contacts of one result.
class SphFluidState : public ZyFluidState {
 public:
  ~SphFluidState() override = default;
  double getLevel(const Vec3& position) const override {
    (void)position;
    return highLevel;
  }
  void getMinMaxLevel(const Vec3& low, const Vec3& high, double& minLevel, double& maxLevel) const override {
    (void)low;
    (void)high;
    minLevel = lowLevel;
    maxLevel = highLevel;
  }

  double lowLevel = 3.4028234663852886e38;
  double highLevel = -3.4028234663852886e38;
};

ZyPsResponse_ZyPS_Body_Sph::ZyPsResponse_ZyPS_Body_Sph() : mFluid(new SphFluidState()) {}

ZyPsResponse_ZyPS_Body_Sph::~ZyPsResponse_ZyPS_Body_Sph() { delete mFluid; }

namespace {

// The SPH force of ps, null when ps is no SPH system or its force 0 is not the SPH force.
ZyPsSphForce* sphForceOf(ZyParticleSystem* ps) {
  if (!ps || !ps->isOfClassType(ZySphParticleSystem::getStaticClassType())) return nullptr;
  return static_cast<ZySphParticleSystem*>(ps)->getSphForce();
}

// Buoyancy of the part's geometry in a fluid of density rho0 whose surface lies at the highest
// contact along up = -g/|g| (under zero gravity the state's own fallback: magnitude 0, up z).
void addContactBuoyancy(SphFluidState& fluid, double rho0, const ZyPart* part, ZyCollisionGeometry* geometry,
                        const ZyIntersectResult* result) {
  fluid.mDefaultDensity = rho0;
  const ZyUniverse* universe = part->getUniverse();
  fluid.setGravity(universe ? universe->getGravity() : Vec3(0.0, 0.0, 0.0));
  const Vec3 up = fluid.getUp();
  fluid.lowLevel = 3.4028234663852886e38;
  fluid.highLevel = -3.4028234663852886e38;
  for (auto it = result->collisionContactBegin(); it != result->collisionContactEnd(); ++it) {
    double p[3];
    (*it).getPosition(p, 0);
    const double h = Vec3(p[0], p[1], p[2]).dot(up);
    fluid.lowLevel = std::min(fluid.lowLevel, h);
    fluid.highLevel = std::max(fluid.highLevel, h);
  }
  if (geometry) geometry->addFluidInteractionForce(&fluid);
}

}  // namespace

// Per penetrating, approaching contact (depth = max(-r, s) <= 0, vn = (v_i - u)·n < 0), with the
// SPH force's response constants and ρ = max(d + depth, minDistance)²:
//   Rv = -repulsionScale LJ(ρ) n,   T = viscosityScale W_visc(√ρ) vt
//   static part: v_i -= vn n;   dynamic part: Fp = (4π/3) d³ Rv, capped at maxAcceleration M,
//   the part gets Fp + T;   F_i -= particleForceScale (Rv + T).
void ZyPsResponse_ZyPS_Body_Sph::operator()(ZyBridge*, ZyCollisionGeometryPair* pair, ZyUniverse::eIntersectEventType,
                                            ZyIntersectResult* result, const ZyResponsePair*) const {
  const BodyContacts body = bodyContacts(pair, result);
  ZyParticleSystem* ps = body.system;
  if (!ps) return;
  const ZyPsResponseSide& side = body.side;
  const ZyPsSphForce* force = sphForceOf(ps);
  if (!force) return;
  raisePartCollision(ps, result);
  ZyPart* part = side.part;
  const int control = part ? part->getEffectiveControl() : ZyPart::kControlStatic;
  const bool dynamic = control == ZyPart::kControlDynamic;
  if (dynamic) part->wakeDynamics(true);
  if (ps->particleCount == 0) return;
  const double rp = ps->getParticleRadiusValue(0);
  const VectorAccessor forces(ps, ps->forceIndex);
  const VectorAccessor velocities(ps, ps->velocityIndex);
  if (dynamic) addContactBuoyancy(*mFluid, force->restDensity, part, side.geometry, result);

  const ZyPsSphForce::ResponseData& rd = force->responseData;
  const double d = rd.diameter;
  const double volume = std::pow(d, 3.0) * 12.566370614359172 / 3.0;
  const double mass = dynamic ? part->getMass() : 0.0;
  for (int c = 0; c < body.count; ++c) {
    const QelcContact& contact = body.contacts[c];
    const double depth = std::max(-rp, contact.separation);
    if (depth > 0.0) continue;
    ContactMotion cm;
    if (!motionAt("ZyPsResponse_ZyPS_Body_Sph", contact, side, velocities, cm)) continue;
    const Vec3& n = cm.n;
    const double vn = cm.vn;
    const double dist = d + depth;
    const double x = dist < rd.minDistance ? rd.minDistance * rd.minDistance : dist * dist;
    if (!(vn < 0.0)) continue;  // separating, resting, or not a number
    Vec3 repulsion = n * (-rd.repulsionScale * rd.repulsionTable.lookup(x));
    // The drag is formed in single precision.
    const float w = static_cast<float>(rd.viscosityScale * rd.viscosityTable.lookup(std::sqrt(x)));
    const Vec3 vt = cm.dv - n * vn;
    const Vec3 drag(w * static_cast<float>(vt[0]), w * static_cast<float>(vt[1]), w * static_cast<float>(vt[2]));
    if (!dynamic) {
      float* vi = velocities[cm.particle];
      for (int a = 0; a < 3; ++a) vi[a] = static_cast<float>(vi[a] - vn * n[a]);
    } else {
      Vec3 push = repulsion * volume;
      const double pushSquared = push.length2();
      if (mass > 0.0 && pushSquared / (mass * mass) > rd.maxAccelerationSquared) {
        const double q = rd.maxAcceleration / (std::sqrt(pushSquared) / mass);
        repulsion *= q;
        push *= q;
      }
      part->addForceAtAbsolutePosition(push + drag, cm.point);
    }
    const Vec3 particleForce = (repulsion + drag) * rd.particleForceScale;
    float* fi = forces[cm.particle];
    for (int a = 0; a < 3; ++a) fi[a] = static_cast<float>(fi[a] - particleForce[a]);
  }
}

// ---- Models ----

namespace {

// The pair filling shared by the particle models, which differ only in their body functor.
template <class Model>
bool specifyParticlePair(const Model& model, const ZyResponseModel& other, ZyResponsePair& pair) {
  ZyUniverse* universe = model.getUniverse();
  if (!universe) return false;
  const int id = other.getResponseID();
  if (id == ZyResponseModel::kInvalidResponseID) return false;
  if (id == idOf(universe->getRigidBodyResponseModel().get())) {
    pair.active = model.bodyResponse;
    return true;
  }
  if (id == idOf(universe->getTouchSensorResponseModel().get())) {
    pair.hello = model.touchSensorStart;
    pair.active = model.sensorResponse;
    return true;
  }
  if (id == idOf(universe->getContactSensorResponseModel().get())) {
    pair.active = model.sensorResponse;
    return true;
  }
  return false;
}

template <class Body, class Model>
void createParticleFunctors(Model& model) {
  model.bodyResponse = new Body();
  model.sensorResponse = new ZyPsResponse_ZyPS_Sensor();
  model.touchSensorStart = new ZyPsResponse_ZyPS_TouchSensor_Start();
}

}  // namespace

ZyPsStdResponseModel::ZyPsStdResponseModel() { createParticleFunctors<ZyPsResponse_ZyPS_Body>(*this); }

ZyPsStdResponseModel::~ZyPsStdResponseModel() = default;

bool ZyPsStdResponseModel::_specifyResponseFunctions(const ZyResponseModel& other, ZyResponsePair& pair) {
  return specifyParticlePair(*this, other, pair);
}

ZyPsSphResponseModel::ZyPsSphResponseModel() { createParticleFunctors<ZyPsResponse_ZyPS_Body_Sph>(*this); }

ZyPsSphResponseModel::~ZyPsSphResponseModel() = default;

bool ZyPsSphResponseModel::_specifyResponseFunctions(const ZyResponseModel& other, ZyResponsePair& pair) {
  return specifyParticlePair(*this, other, pair);
}

}  // namespace Zy
