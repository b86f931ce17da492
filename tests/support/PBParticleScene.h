#pragma once
// A static ground box whose top is z = 0 and a built position-based particle system of equal
// particles (radius 0.1, mass 1) in a universe stepped at 60 Hz; the system joins the universe
// when the test has added its particles.
#include <Zy/ZyBox>
#include <Zy/ZyFrame>
#include <Zy/ZyPsPBParticleSystem>
#include <Zy/ZyUniverse>

#include "support/BridgeScene.h"

namespace ZyTest {

class PBParticleScene : public BridgeScene {
 public:
  static constexpr double kRadius = 0.1;

 protected:
  // side: the ground's width and depth; capacity: the system's.
  void setUpScene(double side, int capacity, int threads) {
    Zy::ZyFrame::instance()->setTimeStep(1.0 / 60.0);
    Zy::ZyFrame::instance()->setMaxThreadCount(threads);
    BridgeScene::SetUp();
    add(new Zy::ZyBox(side, side, 1.0), at(0.0, 0.0, -0.5), 0.0);
    ps = new Zy::ZyPsPBParticleSystem(capacity, float(kRadius));
    ps->setParticleRadius(float(kRadius), 0.0f, false);
    ps->setParticleMass(1.0f, 0.0f, false);
    ps->build();
  }
  void TearDown() override {
    universe->removeExtension(ps);
    delete ps;
    BridgeScene::TearDown();
  }

  Zy::ZyPsPBParticleSystem* ps = nullptr;
};

}  // namespace ZyTest
