// A settling pile of position-based particles on a static box, stepped by the universe: once
// warmed up, a step (gathering, fill, projection on the pool, part contacts) allocates nothing,
// the result does not depend on the thread count, and the vectorised contacts rest as the
// scalar ones.
#include <Zy/ZyContactMaterial>
#include <Zy/ZyMaterialTable>
#include <Zy/ZyPs3dGrid>
#include <Zy/ZyPsPBParticleSystem>
#include <Zy/ZyRigidBodyResponseModel>
#include <Zy/ZyUniverse>
#include <ZyPlatform/CPU.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "support/CountingNew.h"
#include "support/PBParticleScene.h"
#include "support/SanitizerBuild.h"

namespace {

constexpr double kRadius = ZyTest::PBParticleScene::kRadius;

// A ground 6 m wide with one friction everywhere (1 unless said), on a pool of the given threads.
class ZyPsPBPile : public ZyTest::PBParticleScene {
 protected:
  void SetUp() override { start(2); }

  void start(int threads, double friction = 1.0) {
    setUpScene(6.0, 1000, threads);
    universe->getRigidBodyResponseModel()->getMaterialTable()->getContactMaterial(size_t(0), size_t(0))
        ->setFrictionCoefficient(Zy::ZyMaterialBase::kFrictionAxisLinearPrimary, friction);
  }
  // A fresh scene.
  void restart(int threads, double friction = 1.0) {
    TearDown();
    start(threads, friction);
  }

  // n x n x layers particles 0.21 apart (every other layer shifted by 2 cm, so that the pile
  // settles), the lowest layer resting on the box; then the system joins the universe.
  void pile(int n, int layers, float spacing = 0.21f, double shift = 0.02) {
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        for (int k = 0; k < layers; ++k) {
          const double offset = shift * (k % 2);
          const double x[3] = {-0.95 + spacing * i + offset, -0.95 + spacing * j + offset, kRadius + 0.21 * k};
          const double v[3] = {0.0, 0.0, 0.0};
          ps->addParticle(x, v);
        }
    const unsigned dims[3] = {40, 40, 40};
    ps->setGrid(new Zy::ZyPs3dGrid(ZyMath::Vector3T<double>(0.0, 0.0, 1.5), dims, 2.0 * kRadius));
    ASSERT_TRUE(universe->addExtension(ps));
  }
  std::vector<std::array<float, 3>> positions() const {
    const Zy::VectorAccessor x(ps, ps->positionIndex);
    std::vector<std::array<float, 3>> out;
    for (int i = 0; i < ps->particleCount; ++i) out.push_back({x[i][0], x[i][1], x[i][2]});
    return out;
  }
};

TEST_F(ZyPsPBPile, WarmStepsOfAThousandParticlesAllocateNothing) {
  if (ZyTest::kSanitizerBuild) GTEST_SKIP() << "the sanitizer's allocator is not counted";
  pile(10, 10);
  step(100);
  ASSERT_EQ(ps->particleCount, 1000);
  gNews = 0;
  gCounting = true;
  step(100);
  gCounting = false;
  EXPECT_EQ(gNews.load(), 0);
  // The pile stands on the box.
  float lowest = 1e9f;
  for (const auto& x : positions()) lowest = std::min(lowest, x[2]);
  EXPECT_GT(lowest, 0.09f);
}

// Through the system's own step (gathering per pool thread, fill, projection, part contacts
// from the response): one and four threads give the same bits.
TEST_F(ZyPsPBPile, OneAndFourThreadsGiveTheSameBits) {
  std::vector<std::array<float, 3>> runs[2];
  for (int run = 0; run < 2; ++run) {
    restart(run == 0 ? 1 : 4);
    pile(6, 4);
    step(100);
    runs[run] = positions();
  }
  ASSERT_EQ(runs[0].size(), runs[1].size());
  for (size_t i = 0; i < runs[0].size(); ++i) EXPECT_EQ(runs[0][i], runs[1][i]) << i;
}

// A resting 10 x 10 layer of frictionless particles side by side on the box: the vectorised
// particle contacts and the scalar kernels give the same rest within 1e-4 after 100 steps.
TEST_F(ZyPsPBPile, VectorisedAndScalarContactsRestAlike) {
  if (!ZyPlatform::CPU::is_avx_supported()) GTEST_SKIP() << "no AVX";
  std::vector<std::array<float, 3>> runs[2];
  for (int run = 0; run < 2; ++run) {
    restart(2, 0.0);
    ps->setSimdEnabled(run == 0);
    pile(10, 1, 0.2f, 0.0);
    step(100);
    runs[run] = positions();
  }
  ASSERT_EQ(runs[0].size(), 100u);
  for (size_t i = 0; i < runs[0].size(); ++i) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(runs[0][i][k], runs[1][i][k], 1e-4) << i << "." << k;
    EXPECT_NEAR(runs[0][i][2], kRadius, 1e-4) << i;
  }
}

}  // namespace
