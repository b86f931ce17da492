#pragma once
// One particle (radius 0.05) above a 1 m box whose top is z = 0, both in a universe, and
// hand-written contacts between them with the particle model first or second, for calling the
// particle response functors as the bridge would.
#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyCollisionGeometryPair>
#include <Zy/ZyFrame>
#include <Zy/ZyIntersectResult>
#include <Zy/ZyPart>
#include <Zy/ZyParticleSystem>
#include <Zy/ZyPs3dGrid>
#include <Zy/ZyPsEventListener>
#include <Zy/ZyPsResponse>
#include <Zy/ZyUniverse>

#include <vector>

#include "QelcContact.h"
#include "QelcModel.h"
#include "QelcModelPair.h"
#include "support/BridgeScene.h"

namespace ZyTest {

using Zy::ZyParticleSystem;
using Zy::ZyUniverse;

// Remembers the data pointer of every event it hears.
class DataListener : public Zy::ZyPsEventListener {
 public:
  void listen(int event, ZyParticleSystem*, int*, int count, int, void* data) override {
    heard.push_back({event, count, data});
  }
  struct Heard {
    int event;
    int count;
    void* data;
  };
  std::vector<Heard> heard;
};

class ParticleResponseScene : public BridgeScene {
 protected:
  void SetUp() override {
    Zy::ZyFrame::instance()->setTimeStep(1.0 / 60.0);
    Zy::ZyFrame::instance()->setMaxThreadCount(1);
    BridgeScene::SetUp();
    ps = makeSystem();
    ps->build();
    const double x[3] = {0.0, 0.0, 0.04}, v[3] = {0.0, 0.0, 0.0};
    ps->addParticle(x, v);
    ps->initAddedParticles();
    const unsigned dims[3] = {20, 20, 20};
    ps->setGrid(new Zy::ZyPs3dGrid(ZyMath::Vector3T<double>(0, 0, 0), dims, 0.1));
    ASSERT_TRUE(universe->addExtension(ps));
    ps->addEventListener(ZyParticleSystem::kEventParticlePartCollision, &listener);
    ps->addEventListener(ZyParticleSystem::kEventParticleSensorCollision, &listener);
    listener.ref();  // held by the test as well, so the system never deletes it
  }
  void TearDown() override {
    universe->removeExtension(ps);
    delete ps;
    BridgeScene::TearDown();
  }

  // One particle of radius 0.05 and mass 1 by default.
  virtual ZyParticleSystem* makeSystem() {
    auto* system = new ZyParticleSystem(4, ZyParticleSystem::kMemoryLayoutSeparate);
    system->setParticleRadius(0.05f, 0.0f, false);
    return system;
  }

  // A static box part (mass 0) or a dynamic one.
  void addBox(double mass) {
    part = add(new Zy::ZyBox(1.0, 1.0, 1.0), ZyTest::at(0.0, 0.0, -0.5), mass);
    geometry = geometryOf(part);
  }

  // One contact on the box top at (0, 0, 0) with separation s, normal from the box towards the
  // particle, stored from whichever side is model B towards model A.
  void setContact(double s, bool particleFirst = true) {
    QelcModel* particles = ps->grid->getModel();
    QelcModel* shape = geometry->getQelcModel();
    QelcModelPairReset(&modelPair, particleFirst ? particles : shape, particleFirst ? shape : particles);
    contact = QelcContact();
    contact.position = {0.0, 0.0, 0.0};
    contact.normal = particleFirst ? lsVec3{0.0, 0.0, 1.0} : lsVec3{0.0, 0.0, -1.0};
    contact.separation = s;
    contact.index1 = particleFirst ? 0 : 5;
    contact.index2 = particleFirst ? 5 : 0;
    qelcResult.pair = &modelPair;
    qelcResult.contacts = &contact;
    qelcResult.capacity = 1;
    qelcResult.contactCount = 1;
  }

  void setVelocity(double vx, double vy, double vz) {
    float* v = Zy::VectorAccessor(ps, ps->velocityIndex)[0];
    v[0] = float(vx), v[1] = float(vy), v[2] = float(vz);
  }
  const float* force() const { return Zy::VectorAccessor(ps, ps->forceIndex)[0]; }
  const float* position() const { return Zy::VectorAccessor(ps, ps->positionIndex)[0]; }

  // Runs a functor of the given type on the contact, as the bridge would.
  template <class Functor = Zy::ZyPsResponse_ZyPS_Body>
  void callBody() {
    Zy::ZyIntersectResult result(&qelcResult, ps->responseId, ZyUniverse::kResponseRigidBody);
    Zy::ZyCollisionGeometryPair pair(&modelPair);
    lastResult = &result;
    Functor body;
    body(bridge, &pair, ZyUniverse::eIntersectEventType(0), &result, nullptr);
  }
  const float* velocity() const { return Zy::VectorAccessor(ps, ps->velocityIndex)[0]; }

  ZyParticleSystem* ps = nullptr;
  Zy::ZyPart* part = nullptr;
  Zy::ZyCollisionGeometry* geometry = nullptr;
  QelcModelPair modelPair{};
  QelcContact contact{};
  QelcIntersectResult qelcResult;
  Zy::ZyIntersectResult* lastResult = nullptr;
  DataListener listener;
};

}  // namespace ZyTest
