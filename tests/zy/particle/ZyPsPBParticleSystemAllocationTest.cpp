// A warmed-up position-based step asks for no memory: a falling 10 x 10 x 10 block of touching
// particles, on one and on four threads, steps 101 to 200.
#include <gtest/gtest.h>

#include <Zy/ZyFrame>
#include <Zy/ZyPs3dHashGrid>
#include <Zy/ZyPsPBParticleSystem>
#include <Zy/ZyUniverse>

#include "support/CountingNew.h"
#include "support/CountingMalloc.h"
#include "support/SanitizerBuild.h"

namespace {

class PBStepAllocation : public ::testing::TestWithParam<int> {};

TEST_P(PBStepAllocation, WarmedUpStepsAllocateNothing) {
  if (ZyTest::kSanitizerBuild) GTEST_SKIP() << "the sanitizer's allocator is not counted";
  Zy::ZyFrame::instance()->setTimeStep(1.0 / 60.0);
  Zy::ZyFrame::instance()->setMaxThreadCount(GetParam());
  auto* universe = new Zy::ZyUniverse(100, 1000, nullptr);
  Zy::ZyFrame::instance()->addUniverse(universe);
  universe->setGravity(0.0, 0.0, -9.81);
  auto* ps = new Zy::ZyPsPBParticleSystem(1000, 0.1f);
  ps->setParticleRadius(0.1f, 0.0f, false);
  ps->build();
  for (int i = 0; i < 1000; ++i) {
    // Spacing 0.2: every neighbour touches, and the block falls as one.
    const double x[3] = {0.2 * (i % 10), 0.2 * (i / 10 % 10), 0.2 * (i / 100)}, v[3] = {0.0, 0.0, 0.0};
    ps->addParticle(x, v);
  }
  // Macro cells for the whole fall, so the grid makes none during the counted steps.
  const unsigned int dims[3] = {8, 8, 8};
  ps->setGrid(new Zy::ZyPs3dHashGrid(ZyMath::Vector3T<double>(0.0, 0.0, 0.0), dims, 0.2f, 512));
  ASSERT_TRUE(universe->addExtension(ps));
  for (int s = 0; s < 100; ++s) Zy::ZyFrame::instance()->step();
  ASSERT_EQ(ps->particleCount, 1000);
  gNews = 0;
  gMallocs = 0;
  gCounting = true;
  for (int s = 0; s < 100; ++s) Zy::ZyFrame::instance()->step();
  gCounting = false;
  EXPECT_EQ(gNews.load(), 0);
  EXPECT_EQ(gMallocs.load(), 0);
  // The block still holds together: its pairs were gathered, distributed and projected.
  size_t pairs = 0;
  for (size_t t = 0; t < ps->collisionForce.getForceModelCount(); ++t)
    pairs += ps->collisionForce.getForceModel(t)->contactPairs.size();
  EXPECT_GT(pairs, 4000u);
  universe->removeExtension(ps);
  delete ps;
  Zy::ZyFrame::release();
}

INSTANTIATE_TEST_SUITE_P(Threads, PBStepAllocation, ::testing::Values(1, 4));

}  // namespace
