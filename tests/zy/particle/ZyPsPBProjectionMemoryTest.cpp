// A settled pile of 1,000 position-based particles on a static box: once warmed up, a step
// (gathering, fill, projection on the pool, part contacts) allocates nothing.
#include <Zy/ZyBox>
#include <Zy/ZyContactMaterial>
#include <Zy/ZyFrame>
#include <Zy/ZyMaterialTable>
#include <Zy/ZyPs3dGrid>
#include <Zy/ZyPsPBParticleSystem>
#include <Zy/ZyRigidBodyResponseModel>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <algorithm>

#include "support/BridgeScene.h"
#include "support/CountingNew.h"

namespace {

constexpr double kRadius = 0.1;

class ZyPsPBProjectionMemory : public ZyTest::BridgeScene {
 protected:
  void SetUp() override {
    Zy::ZyFrame::instance()->setTimeStep(1.0 / 60.0);
    Zy::ZyFrame::instance()->setMaxThreadCount(2);
    BridgeScene::SetUp();
    // Friction 1 everywhere, so that the pile stays on the box.
    universe->getRigidBodyResponseModel()->getMaterialTable()->getContactMaterial(size_t(0), size_t(0))
        ->setFrictionCoefficient(Zy::ZyMaterialBase::kFrictionAxisLinearPrimary, 1.0);
    add(new Zy::ZyBox(6.0, 6.0, 1.0), ZyTest::at(0.0, 0.0, -0.5), 0.0);
    ps = new Zy::ZyPsPBParticleSystem(1000, float(kRadius));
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

TEST_F(ZyPsPBProjectionMemory, WarmStepsOfAPileAllocateNothing) {
  // 10 x 10 x 10 particles 0.21 apart (every other layer slightly shifted, so the pile settles),
  // the lowest layer resting on the box.
  for (int i = 0; i < 10; ++i)
    for (int j = 0; j < 10; ++j)
      for (int k = 0; k < 10; ++k) {
        const double shift = 0.02 * (k % 2);
        const double x[3] = {-0.95 + 0.21 * i + shift, -0.95 + 0.21 * j + shift, kRadius + 0.21 * k};
        const double v[3] = {0.0, 0.0, 0.0};
        ps->addParticle(x, v);
      }
  const unsigned dims[3] = {40, 40, 40};
  ps->setGrid(new Zy::ZyPs3dGrid(ZyMath::Vector3T<double>(0.0, 0.0, 1.5), dims, 2.0 * kRadius));
  ASSERT_TRUE(universe->addExtension(ps));
  step(100);
  ASSERT_EQ(ps->particleCount, 1000);
  gNews = 0;
  gCounting = true;
  step(100);
  gCounting = false;
  EXPECT_EQ(gNews.load(), 0);
  // The pile stands on the box (a part in the universe: the particles' contacts with it hold).
  const Zy::VectorAccessor x(ps, ps->positionIndex);
  float lowest = 1e9f;
  for (int i = 0; i < ps->particleCount; ++i) lowest = std::min(lowest, x[i][2]);
  EXPECT_GT(lowest, 0.09f);
}

}  // namespace
