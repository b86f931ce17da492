// The particle response models: their registration in a new universe, the standard body
// response against static and dynamic parts (restitution impulse, friction, position
// correction, one-way coupling, event 0), the sensor response, and a particle coming to rest
// on a box.
#include <Zy/ZyBox>
#include <Zy/ZyBridge>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyCollisionGeometryPair>
#include <Zy/ZyFrame>
#include <Zy/ZyIntersectResult>
#include <Zy/ZyPart>
#include <Zy/ZyParticleSystem>
#include <Zy/ZyPs3dGrid>
#include <Zy/ZyPsEventListener>
#include <Zy/ZyPsGravityForce>
#include <Zy/ZyPsResponse>
#include <Zy/ZyPsSphResponseModel>
#include <Zy/ZyPsStdResponseModel>
#include <Zy/ZyResponsePair>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "QelcContact.h"
#include "QelcModel.h"
#include "QelcModelPair.h"
#include "QelcRequest.h"
#include "support/BridgeScene.h"
#include "support/LogCapture.h"
#include "support/ParticleResponseScene.h"

namespace {

using Zy::ZyParticleSystem;
using Zy::ZyUniverse;
using Vec3 = ZyMath::Vector3T<double>;

// ---- Registration ----

class ZyPsResponseRegistration : public ZyTest::BridgeScene {};

TEST_F(ZyPsResponseRegistration, ParticleModelsServeBodiesAndSensorsOnly) {
  auto* standard = dynamic_cast<Zy::ZyPsStdResponseModel*>(universe->getResponseModel(ZyUniverse::kResponseParticle));
  auto* sph = dynamic_cast<Zy::ZyPsSphResponseModel*>(universe->getResponseModel(ZyUniverse::kResponseSphParticle));
  ASSERT_NE(standard, nullptr);
  ASSERT_NE(sph, nullptr);
  EXPECT_NE(dynamic_cast<Zy::ZyPsResponse_ZyPS_Body*>(standard->bodyResponse.get()), nullptr);
  EXPECT_NE(dynamic_cast<Zy::ZyPsResponse_ZyPS_Body_Sph*>(sph->bodyResponse.get()), nullptr);

  struct Served {
    int id;
    Zy::ZySmartPtr<Zy::ZyResponseActive> body, sensor;
    Zy::ZySmartPtr<Zy::ZyResponseHello> start;
  };
  const Served models[] = {
      {ZyUniverse::kResponseParticle, standard->bodyResponse, standard->sensorResponse, standard->touchSensorStart},
      {ZyUniverse::kResponseSphParticle, sph->bodyResponse, sph->sensorResponse, sph->touchSensorStart}};
  for (const Served& m : models) {
    SCOPED_TRACE(m.id);
    const Zy::ZyResponsePair& rigid = bridge->getResponse(m.id, ZyUniverse::kResponseRigidBody);
    EXPECT_EQ(rigid.active.get(), m.body.get());
    EXPECT_EQ(rigid.hello.get(), nullptr);
    const Zy::ZyResponsePair& touch = bridge->getResponse(m.id, ZyUniverse::kResponseSensorTouch);
    EXPECT_EQ(touch.hello.get(), m.start.get());
    EXPECT_EQ(touch.active.get(), m.sensor.get());
    const auto* start = dynamic_cast<const Zy::ZyPsResponse_ZyPS_TouchSensor_Start*>(m.start.get());
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->getRequest().getContactMaxCount(), 0);
    const Zy::ZyResponsePair& contact = bridge->getResponse(m.id, ZyUniverse::kResponseSensorContact);
    EXPECT_EQ(contact.active.get(), m.sensor.get());
    EXPECT_EQ(contact.hello.get(), nullptr);
  }
  const int none[][2] = {{2, 3}, {2, 2}, {3, 3}};
  for (const auto& ids : none) {
    const Zy::ZyResponsePair& pair = bridge->getResponse(ids[0], ids[1]);
    EXPECT_TRUE(!pair.hello && !pair.active && !pair.goodbye && !pair.notify) << ids[0] << "-" << ids[1];
  }
}

// ---- The functors, called on hand-made contacts ----

using ZyPsBodyResponse = ZyTest::ParticleResponseScene;

// v = -1 along n, e = 0.1, dt = 1/60, m = 1: F = (1 + e)/dt · m · 1 = 66 along n, from either
// side of the pair.
TEST_F(ZyPsBodyResponse, ApproachingParticleGetsTheRestitutionForce) {
  addBox(0.0);
  for (bool first : {true, false}) {
    SCOPED_TRACE(first ? "particle first" : "particle second");
    ps->resetForces();
    setVelocity(0, 0, -1);
    setContact(0.001, first);
    callBody();
    EXPECT_NEAR(force()[2], 66.0f, 1e-4);
    EXPECT_EQ(force()[0], 0.0f);
    EXPECT_EQ(force()[1], 0.0f);
  }
}

// The part gets -66 along n at the contact point and is woken; with one-way coupling nothing.
TEST_F(ZyPsBodyResponse, DynamicPartGetsTheOppositeForce) {
  universe->setGravity(0.0, 0.0, 0.0);  // the part stays at rest: u = 0
  addBox(10.0);
  step();
  for (bool oneWay : {false, true}) {
    SCOPED_TRACE(oneWay ? "one-way" : "two-way");
    ps->oneWayCoupling = oneWay;
    part->wakeDynamics(false);
    ASSERT_FALSE(part->isDynamicsAwake());
    const Vec3 before = part->getForce(), torqueBefore = part->getTorque();
    setVelocity(0, 0, -1);
    setContact(0.001);
    // At (0.1, 0, 0), r = (0.1, 0, 0.5) from the centre of mass: r × (0, 0, -66) = (0, 6.6, 0).
    contact.position = {0.1, 0.0, 0.0};
    callBody();
    const Vec3 gained = part->getForce() - before, turned = part->getTorque() - torqueBefore;
    EXPECT_NEAR(gained[2], oneWay ? 0.0 : -66.0, 1e-9);
    EXPECT_EQ(part->isDynamicsAwake(), !oneWay);
    EXPECT_NEAR(turned[0], 0.0, 1e-9);
    EXPECT_NEAR(turned[1], oneWay ? 0.0 : 6.6, 1e-9);
    EXPECT_NEAR(turned[2], 0.0, 1e-9);
  }
}

// The approach is measured against the part's velocity at the contact: a particle at rest under
// a part rising at 1 m/s gets 66 along n, one falling with the part gets nothing.
TEST_F(ZyPsBodyResponse, ApproachIsRelativeToThePart) {
  universe->setGravity(0.0, 0.0, 0.0);
  addBox(10.0);
  step();
  ps->oneWayCoupling = true;
  struct Case {
    double part, particle, expected;
  };
  for (const Case& c : {Case{1.0, 0.0, 66.0}, Case{-1.0, -1.0, 0.0}, Case{0.5, -0.5, 66.0}}) {
    SCOPED_TRACE(testing::Message() << "part " << c.part << " particle " << c.particle);
    part->setLinearVelocity(Vec3(0.0, 0.0, c.part));
    ps->resetForces();
    setVelocity(0, 0, c.particle);
    setContact(0.001);
    callBody();
    EXPECT_NEAR(force()[2], c.expected, 1e-4);
  }
}

// Bad input leaves the particle and the part untouched: a step of no time (event 0 is still
// raised), a restitution that is not finite (one debug line), a particle velocity that is not a
// number, a contact naming a particle the system does not have (one debug line).
TEST_F(ZyPsBodyResponse, BadInputExchangesNoForce) {
  universe->setGravity(0.0, 0.0, 0.0);
  addBox(10.0);
  step();
  const float nan = std::nanf("");
  struct Case {
    const char* name;
    double dt, restitution;
    float vz;
    bool swapIndices;
    const char* log;
  };
  const Case cases[] = {
      {"no time", 0.0, 0.1, -1.0f, false, nullptr},
      {"restitution", 1.0 / 60.0, std::nan(""), -1.0f, false,
       "ZyPsResponse_ZyPS_Body::operator(): the restitution nan is not finite.\n"},
      {"velocity", 1.0 / 60.0, 0.1, nan, false, nullptr},
      {"particle", 1.0 / 60.0, 0.1, -1.0f, true, "ZyPsResponse_ZyPS_Body::operator(): particle 5 is not in [0, 1).\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Zy::ZyFrame::instance()->setTimeStep(c.dt);
    ps->restitution = c.restitution;
    ps->resetForces();
    const Vec3 before = part->getForce();
    setVelocity(0, 0, c.vz);
    setContact(-0.01);
    if (c.swapIndices) std::swap(contact.index1, contact.index2);
    listener.heard.clear();
    ZyTest::LogCapture log;
    callBody();
    EXPECT_EQ(force()[2], 0.0f);
    EXPECT_FLOAT_EQ(position()[2], 0.04f);
    EXPECT_EQ((part->getForce() - before).length(), 0.0);
    EXPECT_EQ(listener.heard.size(), 1u);
    if (c.log) {
      EXPECT_EQ(log.count(c.log), 1u);
    }
  }
}

// vn >= 0 is skipped whole: no normal force, no friction, no position correction.
TEST_F(ZyPsBodyResponse, SeparatingOrRestingParticleGetsNothing) {
  addBox(0.0);
  const std::array<double, 3> velocities[] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 0.5}};
  for (const auto& v : velocities) {
    ps->resetForces();
    setVelocity(v[0], v[1], v[2]);
    setContact(-0.01);
    callBody();
    EXPECT_EQ(force()[0], 0.0f);
    EXPECT_EQ(force()[2], 0.0f);
    EXPECT_FLOAT_EQ(position()[2], 0.04f);
  }
}

// Penetrating by 0.01 while approaching: pushed out 0.01 along n; not when correction is off.
TEST_F(ZyPsBodyResponse, PenetrationIsCorrectedWhileApproaching) {
  addBox(0.0);
  for (bool correct : {false, true}) {
    ps->positionCorrection = correct;
    Zy::VectorAccessor(ps, ps->positionIndex)[0][2] = 0.04f;
    setVelocity(0, 0, -1);
    setContact(-0.01);
    callBody();
    EXPECT_NEAR(position()[2], correct ? 0.05 : 0.04, 1e-7);
  }
}

// Sliding at |vt| along x while approaching at 1: J = -66, friction on the particle
// -min(m|vt|/dt, μ|J| min(1, |vt|)) along x.
TEST_F(ZyPsBodyResponse, FrictionOpposesSliding) {
  addBox(0.0);
  struct Case {
    double mu, slide, expected;
  };
  const Case cases[] = {
      {0.0, 1.0, 0.0},    // no friction at all
      {0.2, 1.0, -13.2},  // μ|J|
      {0.2, 0.5, -6.6},   // scaled by the sliding speed below 1
      {0.2, 1e-8, 0.0},   // below 1e-7 none
      {5.0, 0.5, -30.0},  // at most what stops the sliding in one step
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mu " << c.mu << " slide " << c.slide);
    ps->frictionCoefficient = c.mu;
    ps->resetForces();
    setVelocity(c.slide, 0, -1);
    setContact(0.001);
    callBody();
    EXPECT_NEAR(force()[0], c.expected, 1e-4);
    EXPECT_NEAR(force()[2], 66.0, 1e-4);
  }
}

// Event 0 carries the address of the variable holding the result pointer, with no indices.
TEST_F(ZyPsBodyResponse, PartCollisionEventCarriesTheResultHolder) {
  addBox(0.0);
  setVelocity(0, 0, 0);
  setContact(0.001);
  listener.heard.clear();
  // The holder is only alive during the call: look at it from a listener.
  struct Peek : Zy::ZyPsEventListener {
    void listen(int, ZyParticleSystem*, int*, int, int, void* data) override {
      seen = *static_cast<Zy::ZyIntersectResult**>(data);
    }
    Zy::ZyIntersectResult* seen = nullptr;
  } peek;
  peek.ref();
  ps->addEventListener(ZyParticleSystem::kEventParticlePartCollision, &peek);
  callBody();
  ASSERT_EQ(listener.heard.size(), 1u);
  EXPECT_EQ(listener.heard[0].event, ZyParticleSystem::kEventParticlePartCollision);
  EXPECT_EQ(listener.heard[0].count, 0);
  EXPECT_EQ(peek.seen, lastResult);
  ps->removeEventListener(ZyParticleSystem::kEventParticlePartCollision, &peek);
}

// The sensor response raises event 1 with the result itself and exchanges no force.
TEST_F(ZyPsBodyResponse, SensorRaisesEventOneWithoutForce) {
  addBox(10.0);
  step();
  ps->resetForces();
  const Vec3 before = part->getForce();
  setVelocity(0, 0, -1);
  setContact(-0.01);
  listener.heard.clear();
  Zy::ZyIntersectResult result(&qelcResult, ZyUniverse::kResponseParticle, ZyUniverse::kResponseSensorTouch);
  Zy::ZyCollisionGeometryPair pair(&modelPair);
  Zy::ZyPsResponse_ZyPS_Sensor sensor;
  sensor(bridge, &pair, ZyUniverse::eIntersectEventType(0), &result, nullptr);
  ASSERT_EQ(listener.heard.size(), 1u);
  EXPECT_EQ(listener.heard[0].event, ZyParticleSystem::kEventParticleSensorCollision);
  EXPECT_EQ(listener.heard[0].count, 0);
  EXPECT_EQ(listener.heard[0].data, &result);
  EXPECT_EQ(force()[2], 0.0f);
  EXPECT_FLOAT_EQ(position()[2], 0.04f);
  EXPECT_EQ((part->getForce() - before).length(), 0.0);
  // No contacts: nothing raised.
  qelcResult.contactCount = 0;
  sensor(bridge, &pair, ZyUniverse::eIntersectEventType(0), &result, nullptr);
  EXPECT_EQ(listener.heard.size(), 1u);
}

// The touch-sensor hello hands the pair's narrow phase its own request of contact max count 0.
TEST_F(ZyPsBodyResponse, TouchSensorStartSetsThePairRequest) {
  addBox(0.0);
  setContact(-0.01);
  Zy::ZyCollisionGeometryPair pair(&modelPair);
  ASSERT_NE(QelcModelPairGetRequestPtr(&modelPair), nullptr);
  Zy::ZyPsResponse_ZyPS_TouchSensor_Start start;
  ASSERT_NE(QelcModelPairGetRequestPtr(&modelPair), start.getRequest().getRequest());
  start(bridge, &pair, nullptr);
  EXPECT_EQ(QelcModelPairGetRequestPtr(&modelPair), start.getRequest().getRequest());
  EXPECT_EQ(start.getRequest().getContactMaxCount(), 0);
}

// A pair of two geometries without a particle system: the internal error, then nothing.
TEST_F(ZyPsBodyResponse, PairWithoutParticleModelAssertsAndReturns) {
  addBox(0.0);
  Zy::ZyPart* other = add(new Zy::ZyBox(1.0, 1.0, 1.0), ZyTest::at(0.0, 0.0, 2.0), 0.0);
  setContact(-0.01);
  QelcModelPairReset(&modelPair, geometry->getQelcModel(), geometryOf(other)->getQelcModel());
  setVelocity(0, 0, -1);
  listener.heard.clear();
  ZyTest::LogCapture log;
  callBody();
  EXPECT_EQ(log.count("ZyPsResponse:114: assertion 'firstHas || secondHas' failed: ZyPsResponse: internal error: At "
                      "least one model in the pair should have an associated particle system.\n"),
            1u);
  EXPECT_EQ(force()[2], 0.0f);
  EXPECT_TRUE(listener.heard.empty());
}

// ---- End to end ----

// A particle of radius 0.05 under gravity 9.8, dropped from z = 1 onto a static box whose top
// is z = 0, stops on it: each step the response pushes it back to the face and the stepper lets
// it sink by at most (0.1 v + g dt) dt, so its centre stays within 3 mm below 0.05.
TEST_F(ZyPsResponseRegistration, DroppedParticleRestsOnABox) {
  Zy::ZyFrame::instance()->setTimeStep(1.0 / 60.0);
  auto* ps = new ZyParticleSystem(4, ZyParticleSystem::kMemoryLayoutSeparate);
  ps->setParticleRadius(0.05f, 0.0f, false);
  ps->build();
  const double x[3] = {0.1, -0.2, 1.0}, v[3] = {0.0, 0.0, 0.0};
  ps->addParticle(x, v);
  ps->addForce(new Zy::ZyPsGravityForce(Vec3(0.0, 0.0, -9.8)));
  const unsigned dims[3] = {30, 30, 30};
  ps->setGrid(new Zy::ZyPs3dGrid(Vec3(0, 0, 0.5), dims, 0.1));
  ASSERT_TRUE(universe->addExtension(ps));
  add(new Zy::ZyBox(2.0, 2.0, 1.0), ZyTest::at(0.0, 0.0, -0.5), 0.0);
  const Zy::VectorAccessor position(ps, ps->positionIndex);
  for (int s = 1; s <= 180; ++s) {
    step();
    ASSERT_EQ(ps->particleCount, 1);
    if (s < 60) continue;
    ASSERT_LE(position[0][2], 0.05f + 1e-6f) << "step " << s;
    ASSERT_GE(position[0][2], 0.047f) << "step " << s;
    ASSERT_NEAR(position[0][0], 0.1f, 1e-6) << "step " << s;
    ASSERT_NEAR(position[0][1], -0.2f, 1e-6) << "step " << s;
  }
  // As built, the rest is not exact: it keeps a small downward velocity.
  EXPECT_LT(Zy::VectorAccessor(ps, ps->velocityIndex)[0][2], 0.0f);
  universe->removeExtension(ps);
  delete ps;
}

// Through the bridge: a particle inside a static box that answers as a touch sensor, then as a
// contact sensor, raises event 1 every step and is neither pushed nor slowed.
TEST_F(ZyPsResponseRegistration, ParticleInASensorRaisesEventOne) {
  Zy::ZyFrame::instance()->setTimeStep(1.0 / 60.0);
  auto* ps = new ZyParticleSystem(4, ZyParticleSystem::kMemoryLayoutSeparate);
  ps->setParticleRadius(0.05f, 0.0f, false);
  ps->build();
  const double x[3] = {0.0, 0.0, 0.0}, v[3] = {0.0, 0.0, 0.0};
  ps->addParticle(x, v);
  const unsigned dims[3] = {20, 20, 20};
  ps->setGrid(new Zy::ZyPs3dGrid(Vec3(0, 0, 0), dims, 0.1));
  ZyTest::DataListener listener;
  listener.ref();
  ps->addEventListener(ZyParticleSystem::kEventParticleSensorCollision, &listener);
  ps->addEventListener(ZyParticleSystem::kEventParticlePartCollision, &listener);
  ASSERT_TRUE(universe->addExtension(ps));
  Zy::ZyPart* sensor = add(new Zy::ZyBox(0.4, 0.4, 0.4), ZyTest::at(0.0, 0.0, 0.0), 0.0);
  for (int id : {ZyUniverse::kResponseSensorTouch, ZyUniverse::kResponseSensorContact}) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(geometryOf(sensor)->replaceAllResponseIDs(id));
    listener.heard.clear();
    step(3);
    ASSERT_GE(listener.heard.size(), 2u);
    for (const auto& h : listener.heard) EXPECT_EQ(h.event, ZyParticleSystem::kEventParticleSensorCollision);
    EXPECT_EQ(Zy::VectorAccessor(ps, ps->forceIndex)[0][2], 0.0f);
    EXPECT_EQ(Zy::VectorAccessor(ps, ps->positionIndex)[0][2], 0.0f);
  }
  universe->removeExtension(ps);
  delete ps;
}

}  // namespace
