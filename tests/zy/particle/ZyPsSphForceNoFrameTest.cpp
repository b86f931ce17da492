// Four SPH work units asked for before any frame exists: the constructor says there is no pool,
// and the split passes run on the calling thread with the results of one unit.
#include <gtest/gtest.h>

#include <Zy/ZyFrame>
#include <Zy/ZyPs3dGrid>
#include <Zy/ZyPsSphForce>
#include <Zy/ZySphParticleSystem>

#include <cmath>

#include "support/LogCapture.h"

namespace {

// Builds 512 particles on an 8³ lattice, each layer in z shifted 0.003 further in y (0.021 at k =
// 7), centred in a grid that covers [-1, 1]³. The grid is filled here, so the caller can apply the
// force at once.
Zy::ZySphParticleSystem* fluidBlock(int threads) {
  auto* ps = new Zy::ZySphParticleSystem(512, 0.05f, 0.2f, 1000.0f, threads,
                                         Zy::ZyParticleSystem::kMemoryLayoutSeparate);
  ps->build();
  const double v[3] = {0.0, 0.0, 0.0};
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j)
      for (int k = 0; k < 8; ++k) {
        const double x[3] = {-0.35 + 0.1 * i, -0.35 + 0.1 * j + 0.003 * k, -0.35 + 0.1 * k};
        ps->addParticle(x, v);
      }
  ps->initAddedParticles();
  const unsigned dims[3] = {10, 10, 10};
  ps->setGrid(new Zy::ZyPs3dGrid(ZyMath::Vector3T<double>(0.0, 0.0, 0.0), dims, 0.2));
  ps->updateGrid(true);
  return ps;
}

TEST(ZyPsSphForceNoFrameTest, RunsTheUnitsOnTheCallingThread) {
  ASSERT_EQ(Zy::ZyFrame::currentInstance(), nullptr);
  // The capture must stand before the first system is built, because the line it looks for is
  // logged during construction. The count is read before the one-unit system exists, so it belongs
  // to the four units alone.
  ZyTest::LogCapture log(Zy::kLogDebug);
  Zy::ZySphParticleSystem* four = fluidBlock(4);
  EXPECT_EQ(log.count("ZyPsSphForce::CONSTRUCTOR: thread pool not available.\n"), 1u);
  Zy::ZySphParticleSystem* one = fluidBlock(1);
  four->resetForces();
  four->getSphForce()->apply(four);
  one->resetForces();
  one->getSphForce()->apply(one);
  EXPECT_EQ(Zy::ZyFrame::currentInstance(), nullptr);
  const Zy::FloatAccessor a(one, one->massIndex), b(four, four->massIndex);
  for (int i = 0; i < 512; ++i) EXPECT_NEAR(b[i], a[i], 1e-5 * a[i]);
  // The density of a particle with no neighbours. Requiring more than twice that shows that
  // neighbours were summed, so the comparison above is not between two trivial results.
  const double self = one->getParticleMassValue(0) * one->getSphForce()->densityKernelTable.getSamples()[0];
  EXPECT_GT(a[100], 2.0 * self);
  delete four;
  delete one;
}

}  // namespace
