// End to end: a 10 × 10 × 10 block of SPH fluid (r 0.05, h 0.2, ρ0 1000) at spacing 0.1 dropped
// into a static open box of inner 1.2 m × 1.2 m, at 1/600 s, with one and with four SPH work
// units. After 3 s the fluid rests inside the box near its rest density; warm steps allocate
// nothing.
#include <gtest/gtest.h>

#include <Zy/ZyBox>
#include <Zy/ZyFrame>
#include <Zy/ZyPs3dGrid>
#include <Zy/ZyPsSphForce>
#include <Zy/ZySphParticleSystem>
#include <Zy/ZyUniverse>

#include <algorithm>
#include <cmath>
#include <vector>

#include "support/BridgeScene.h"
#include "support/CountingNew.h"

namespace {

using Zy::ZySphParticleSystem;
using Vec3 = ZyMath::Vector3T<double>;

constexpr float kR = 0.05f;
constexpr double kHalf = 0.6;  // the box's inner half width; its floor is z = 0

class ZySphFluidBoxTest : public ZyTest::BridgeScene, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    Zy::ZyFrame::instance()->setTimeStep(1.0 / 600.0);
    Zy::ZyFrame::instance()->setMaxThreadCount(4);
    BridgeScene::SetUp();
    // Floor and four walls, 0.2 thick, 1.6 high.
    add(new Zy::ZyBox(2.0, 2.0, 0.2), ZyTest::at(0.0, 0.0, -0.1), 0.0);
    for (int side : {-1, 1}) {
      add(new Zy::ZyBox(0.2, 1.6, 1.6), ZyTest::at(side * (kHalf + 0.1), 0.0, 0.7), 0.0);
      add(new Zy::ZyBox(1.6, 0.2, 1.6), ZyTest::at(0.0, side * (kHalf + 0.1), 0.7), 0.0);
    }
    ps = new ZySphParticleSystem(1000, kR, 0.2f, 1000.0f, GetParam(), Zy::ZyParticleSystem::kMemoryLayoutSeparate);
    ps->build();
    const double v[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < 10; ++i)
      for (int j = 0; j < 10; ++j)
        for (int k = 0; k < 10; ++k) {
          const double x[3] = {-0.45 + 0.1 * i, -0.45 + 0.1 * j, 0.06 + 0.1 * k};
          ps->addParticle(x, v);
        }
    const unsigned dims[3] = {10, 10, 10};
    ps->setGrid(new Zy::ZyPs3dGrid(Vec3(0.0, 0.0, 0.8), dims, 0.2));
    ASSERT_TRUE(universe->addExtension(ps));
  }
  void TearDown() override {
    universe->removeExtension(ps);
    delete ps;
    BridgeScene::TearDown();
  }

  ZySphParticleSystem* ps = nullptr;
};

TEST_P(ZySphFluidBoxTest, BlockSettlesInTheBox) {
  ASSERT_EQ(ps->getSphForce()->getThreadCount(), GetParam());
  for (int s = 1; s <= 1800; ++s) {
    if (s == 101) gCounting = true;
    step();
    if (s == 200) {
      gCounting = false;
      EXPECT_EQ(gNews.load(), 0) << "steps 101-200 allocated " << gNewBytes.load() << " bytes";
    }
  }
  ASSERT_EQ(ps->particleCount, 1000);
  const Zy::VectorAccessor x(ps, ps->positionIndex), v(ps, ps->velocityIndex);
  const Zy::FloatAccessor rho(ps, ps->massIndex);
  double speed2 = 0.0;
  std::vector<float> densities;
  for (int i = 0; i < 1000; ++i) {
    const float* p = x[i];
    ASSERT_LE(std::fabs(p[0]), kHalf + kR) << "particle " << i;
    ASSERT_LE(std::fabs(p[1]), kHalf + kR) << "particle " << i;
    ASSERT_GE(p[2], -kR) << "particle " << i;
    const float* u = v[i];
    speed2 += double(u[0]) * u[0] + double(u[1]) * u[1] + double(u[2]) * u[2];
    densities.push_back(rho[i]);
  }
  EXPECT_LT(std::sqrt(speed2 / 1000.0), 0.1);
  std::nth_element(densities.begin(), densities.begin() + 500, densities.end());
  EXPECT_NEAR(densities[500], 1000.0, 150.0);
}

INSTANTIATE_TEST_SUITE_P(WorkUnits, ZySphFluidBoxTest, ::testing::Values(1, 4));

}  // namespace
