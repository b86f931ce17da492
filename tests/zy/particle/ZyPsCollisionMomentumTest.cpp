// A block of 1,000 colliding particles in a universe, no gravity: the collision force's pairs are
// equal and opposite, so the total momentum stays what it was over 600 steps, at one and at four
// threads; and once warmed up a step allocates nothing. (This program replaces malloc, realloc,
// posix_memalign and the global operator new to count.)
#include <gtest/gtest.h>

#include <Zy/ZyFrame>
#include <Zy/ZyParticleSystem>
#include <Zy/ZyPs3dHashGrid>
#include <Zy/ZyPsCollisionForce>
#include <Zy/ZyStructuredArrays>
#include <Zy/ZyUniverse>

#include <array>
#include <cmath>

#include "support/CountingNew.h"
#include "support/CountingMalloc.h"
#include "support/SanitizerBuild.h"
#include "support/SpreadingBlock.h"


namespace {

using Zy::ZyParticleSystem;

// The block's grid: macro cells of 8³ micro cells of 0.1 without bounds, which the spreading
// cloud keeps entering; its pool holds a macro cell per particle, the most the cloud can occupy,
// so that a warmed-up rebuild takes nothing from the heap.
Zy::ZyPsGrid* blockGrid() {
  const unsigned dims[3] = {8, 8, 8};
  return new Zy::ZyPs3dHashGrid(ZyMath::Vector3T<double>(0.0, 0.0, 0.0), dims, 0.1f, 1000);
}

// 10³ particles on a lattice of spacing 0.09 with radius 0.05 (every neighbour overlaps by 0.01),
// mass 1, velocities drawn in [-1, 1]³; a hash grid and the simple collision force, the system
// added to a universe of the frame.
struct Block {
  Zy::ZyUniverse* universe = nullptr;
  ZyParticleSystem* ps = nullptr;
  Zy::ZyPsCollisionForce<Zy::ZyPsSimpleCollisionForceModel>* force = nullptr;
  std::array<double, 3> seeded{};  // Σ m v of the velocities handed in, as the floats stored

  explicit Block(int threads) {
    Zy::ZyFrame* frame = Zy::ZyFrame::instance();
    frame->setMaxThreadCount(threads);
    frame->setTimeStep(1.0 / 60.0);
    universe = new Zy::ZyUniverse(2000, 10000, nullptr);
    universe->setGravity(0.0, 0.0, 0.0);
    frame->addUniverse(universe);

    ps = new ZyParticleSystem(1000, ZyParticleSystem::kMemoryLayoutSeparate);
    ps->setParticleMass(1.0f, 0.0f, false);
    ps->setParticleRadius(0.05f, 0.0f, false);
    ps->build();
    seeded = ZyTest::addSpreadingBlock(ps);
    ps->setGrid(blockGrid());
    force = new Zy::ZyPsCollisionForce<Zy::ZyPsSimpleCollisionForceModel>(0.05f);
    ps->addForce(force);
    universe->addExtension(ps);
  }
  ~Block() {
    Zy::ZyFrame::instance()->removeUniverse(universe);
    delete universe;  // deletes the system, which releases the force
    Zy::ZyFrame::release();
  }

  std::array<double, 3> momentum() const {
    std::array<double, 3> p{};
    Zy::VectorAccessor v(ps, ps->velocityIndex);
    for (int i = 0; i < ps->particleCount; ++i)
      for (int a = 0; a < 3; ++a) p[a] += ps->getParticleMassValue(i) * v[i][a];
    return p;
  }
  double speedSum() const {
    double s = 0.0;
    Zy::VectorAccessor v(ps, ps->velocityIndex);
    for (int i = 0; i < ps->particleCount; ++i) s += std::sqrt(v[i][0] * v[i][0] + v[i][1] * v[i][1] + v[i][2] * v[i][2]);
    return s;
  }
};

class ZyPsCollisionMomentumTest : public ::testing::TestWithParam<int> {};

TEST_P(ZyPsCollisionMomentumTest, TotalMomentumStaysOver600Steps) {
  Block block(GetParam());
  Zy::ZyFrame* frame = Zy::ZyFrame::instance();
  for (int s = 0; s < 600; ++s) frame->step();
  ASSERT_EQ(block.ps->particleCount, 1000);
  const std::array<double, 3> after = block.momentum();
  for (int a = 0; a < 3; ++a) EXPECT_NEAR(after[a], block.seeded[a], 1e-3) << "axis " << a;
  const double speeds = block.speedSum();
  EXPECT_GT(speeds, 100.0);
  EXPECT_LT(speeds, 1000.0);
}

TEST_P(ZyPsCollisionMomentumTest, WarmedUpStepsAllocateNothing) {
  if (ZyTest::kSanitizerBuild) GTEST_SKIP() << "the sanitizer's allocator is not counted";
  Block block(GetParam());
  Zy::ZyFrame* frame = Zy::ZyFrame::instance();
  for (int s = 0; s < 100; ++s) frame->step();
  gNews = 0;
  gMallocs = 0;
  gCounting = true;
  for (int s = 100; s < 200; ++s) frame->step();
  gCounting = false;
  EXPECT_EQ(gNews.load(), 0);
  EXPECT_EQ(gMallocs.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Threads, ZyPsCollisionMomentumTest, ::testing::Values(1, 4));

}  // namespace
