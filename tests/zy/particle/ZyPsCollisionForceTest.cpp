// The collision force over a real particle system and its regular grid: the pairs it reports
// against a brute-force search (one and four threads, particles outside the grid), two touching
// particles pushed apart by 60, coincident particles, the split and unsplit paths, the agreement
// of four threads with one, and a grid that does not reorder.
#include <gtest/gtest.h>

#include <Zy/ZyFrame>
#include <Zy/ZyParticleSystem>
#include <Zy/ZyPs3dGrid>
#include <Zy/ZyPs3dHashGrid>
#include <Zy/ZyPsCollisionForce>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "support/CollisionForceCloud.h"

namespace {

using namespace ZyTest;
using Zy::ZyPsSimpleCollisionForceModel;

// 10³ cells of 0.1 over the unit cube, or over the cube moved by offset on every axis.
Zy::ZyPsGrid* cubeGrid(double offset) {
  const unsigned dims[3] = {10, 10, 10};
  return new Zy::ZyPs3dGrid(ZyMath::Vector3T<double>(offset + 0.5, offset + 0.5, offset + 0.5), dims, 0.1);
}
Zy::ZyPsGrid* unitCubeGrid() { return cubeGrid(0.0); }

struct OracleCase {
  int threads;
  float envelope;
  double offset;  // far from the origin positions round coarser
};

class ZyPsCollisionForcePairsTest : public ::testing::TestWithParam<OracleCase> {};

TEST_P(ZyPsCollisionForcePairsTest, FindsExactlyTheBruteForcePairs) {
  const OracleCase c = GetParam();
  useThreads(c.threads);
  Cloud cloud = seededCloud(1500, 7, [&] { return cubeGrid(c.offset); }, true, c.offset);
  auto force = recordingForce(0.05f, c.envelope);
  ASSERT_EQ(force->getForceModelCount(), static_cast<size_t>(c.threads));
  force->apply(cloud.ps.get());
  const std::set<Pair> expected = cloud.bruteForcePairs(c.envelope);
  ASSERT_GT(expected.size(), 1000u);
  ASSERT_GT(cloud.outOfGridCount(), 100);
  EXPECT_EQ(recordedPairs(*force), expected);
  if (c.threads > 1) {
    EXPECT_EQ(modelsUsed(*force), c.threads);
  }
  for (size_t t = 0; t < force->getForceModelCount(); ++t)
    for (float p : recorder(*force, t).penetrations) EXPECT_GE(p, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(GridsAndThreads, ZyPsCollisionForcePairsTest,
                         ::testing::Values(OracleCase{1, 0.0f, 0.0}, OracleCase{4, 0.0f, 0.0},
                                           OracleCase{4, 0.25f, 0.0}, OracleCase{4, 0.0f, 3000.0}));

// Two particles of radius 0.1 on the x axis; at rest 0.15 apart each gets k p = 1200 · 0.05.
TEST(ZyPsCollisionForceTest, TouchingPairAtRestIsPushedApartBy60) {
  useThreads(1);
  Cloud cloud({{0.4, 0.5, 0.5}, {0.55, 0.5, 0.5}}, {}, 0.1f, {}, unitCubeGrid);
  ASSERT_EQ(cloud.ps->particleCount, 2);
  ZyPsCollisionForce<ZyPsSimpleCollisionForceModel> force(0.1f);
  cloud.ps->resetForces();
  force.apply(cloud.ps.get());
  const int left = cloud.x(0)[0] < cloud.x(1)[0] ? 0 : 1;
  EXPECT_NEAR(cloud.f(left)[0], -60.0f, 1e-3f);
  EXPECT_NEAR(cloud.f(1 - left)[0], 60.0f, 1e-3f);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(cloud.f(i)[1], 0.0f);
    EXPECT_EQ(cloud.f(i)[2], 0.0f);
  }
}

TEST(ZyPsCollisionForceTest, CoincidentParticlesGetNothing) {
  useThreads(1);
  Cloud cloud({{0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}}, {{1, 0, 0}, {0, 0, 0}}, 0.1f, {}, unitCubeGrid);
  ZyPsCollisionForce<ZyPsSimpleCollisionForceModel> force(0.1f);
  cloud.ps->resetForces();
  force.apply(cloud.ps.get());
  for (int i = 0; i < 2; ++i)
    for (int a = 0; a < 3; ++a) EXPECT_EQ(cloud.f(i)[a], 0.0f);
}

TEST(ZyPsCollisionForceTest, FewerOccupiedCellsThanThreadsRunsUnsplitOnModelZero) {
  useThreads(4);
  Cloud cloud({{0.51, 0.51, 0.51}, {0.55, 0.55, 0.55}, {0.58, 0.52, 0.51}}, {}, 0.05f, {}, unitCubeGrid);
  ASSERT_LT(cloud.ps->grid->getOccupiedCellCount(), 4u);
  auto force = recordingForce(0.05f, 0.0f);
  force->apply(cloud.ps.get());
  EXPECT_EQ(recorder(*force, 0).calls, 3);
  EXPECT_EQ(modelsUsed(*force), 1);
}

// Four runs sum each particle's pairs in another order than one run: equal to rounding. The same
// thread count gives the same bits, whatever order the pool runs the units in.
TEST(ZyPsCollisionForceTest, FourThreadsAgreeWithOneAndRepeatBitForBit) {
  auto forcesWith = [](int threads) {
    useThreads(threads);
    Cloud cloud = seededCloud(3000, 11, unitCubeGrid);
    ZyPsCollisionForce<ZyPsSimpleCollisionForceModel> force(0.05f);
    cloud.ps->resetForces();
    force.apply(cloud.ps.get());
    std::vector<float> out;
    for (int i = 0; i < cloud.ps->particleCount; ++i) out.insert(out.end(), cloud.f(i), cloud.f(i) + 3);
    return out;
  };
  const std::vector<float> one = forcesWith(1);
  const std::vector<float> four = forcesWith(4);
  const std::vector<float> again = forcesWith(4);
  ASSERT_EQ(one.size(), four.size());
  float largest = 0.0f;
  for (float v : one) largest = std::max(largest, std::fabs(v));
  ASSERT_GT(largest, 1.0f);
  for (size_t k = 0; k < one.size(); ++k) EXPECT_NEAR(four[k], one[k], 1e-5f * largest) << "component " << k;
  EXPECT_EQ(four, again);
}

TEST(ZyPsCollisionForceTest, WithoutFrameOneUnitSearchesEverything) {
  Cloud cloud = seededCloud(400, 3, unitCubeGrid);
  const std::set<Pair> expected = cloud.bruteForcePairs(0.0f);
  Zy::ZyFrame::release();
  ASSERT_EQ(Zy::ZyFrame::currentInstance(), nullptr);
  auto force = recordingForce(0.05f, 0.0f);
  EXPECT_EQ(force->getForceModelCount(), 1u);
  force->apply(cloud.ps.get());
  EXPECT_EQ(recordedPairs(*force), expected);
}

TEST(ZyPsCollisionForceTest, WithoutGridApplyDoesNothing) {
  useThreads(2);
  ZyParticleSystem ps(4, ZyParticleSystem::kMemoryLayoutSeparate);
  ps.setParticleRadius(0.1f, 0.0f, false);
  ps.build();
  const double x[3] = {0.5, 0.5, 0.5}, v[3] = {0.0, 0.0, 0.0};
  ps.addParticle(x, v);
  ps.addParticle(x, v);
  ps.initAddedParticles();
  ASSERT_EQ(ps.particleCount, 2);
  ASSERT_EQ(ps.grid, nullptr);
  auto force = recordingForce(0.1f, 0.0f);
  force->apply(&ps);
  EXPECT_EQ(modelsUsed(*force), 0);
}

// The particles keep their order; the search walks them through a list sorted by cell.
TEST(ZyPsCollisionForceTest, RegularGridWithoutReorderingRunsUnsplitOverTheParticleOrder) {
  useThreads(4);
  std::vector<std::array<float, 3>> before;
  Cloud cloud = seededCloud(1500, 5, unitCubeGrid, false);
  for (int i = 0; i < cloud.ps->particleCount; ++i) before.push_back({cloud.x(i)[0], cloud.x(i)[1], cloud.x(i)[2]});
  Cloud reordered = seededCloud(1500, 5, unitCubeGrid, true);
  bool moved = false;
  for (int i = 0; i < reordered.ps->particleCount; ++i) moved |= reordered.x(i)[0] != before[i][0];
  ASSERT_TRUE(moved) << "the cloud must need reordering for this test to mean anything";

  auto force = recordingForce(0.05f, 0.0f);
  force->apply(cloud.ps.get());
  for (int i = 0; i < cloud.ps->particleCount; ++i) ASSERT_EQ(cloud.x(i)[0], before[i][0]);
  EXPECT_EQ(recordedPairs(*force), cloud.bruteForcePairs(0.0f));
  EXPECT_EQ(modelsUsed(*force), 1);
  EXPECT_GT(recorder(*force, 0).calls, 0);
}

// Positions that are not finite or far beyond any cell (written into the particle data after
// the particles were added) land out of grid and pair with nobody; the others still find their
// brute-force pairs, with reordering on and off and on an unbounded hash grid.
TEST(ZyPsCollisionForceTest, NonFiniteAndFarPositionsPairWithNobody) {
  const float inf = std::numeric_limits<float>::infinity();
  const float bad[][3] = {{std::nanf(""), 0.5f, 0.5f}, {0.5f, inf, 0.5f}, {0.5f, 0.5f, -inf},
                          {3e38f, 3e38f, 3e38f},       {-3e38f, 0.5f, 0.5f}, {std::nanf(""), inf, -inf}};
  struct GridCase {
    const char* name;
    GridFactory grid;
    bool reorder;
  };
  const GridCase grids[] = {
      {"regular, reordering", unitCubeGrid, true},
      {"regular, not reordering", unitCubeGrid, false},
      {"hash, unbounded",
       [] {
         const unsigned dims[3] = {4, 4, 4};
         return new Zy::ZyPs3dHashGrid(ZyMath::Vector3T<double>(0.5, 0.5, 0.5), dims, 0.1f, 8);
       },
       false},
  };
  for (int threads : {1, 4}) {
    for (const GridCase& g : grids) {
      SCOPED_TRACE(::testing::Message() << g.name << ", " << threads << " threads");
      useThreads(threads);
      Cloud cloud = seededCloud(600, 13, g.grid, g.reorder);
      const int n = cloud.ps->particleCount;
      for (size_t k = 0; k < std::size(bad); ++k) std::copy(bad[k], bad[k] + 3, cloud.x(n - 1 - 7 * int(k)));
      cloud.ps->updateGrid(true);
      ASSERT_GE(cloud.outOfGridCount(), int(std::size(bad)));
      auto force = recordingForce(0.05f, 0.0f);
      force->apply(cloud.ps.get());
      const std::set<Pair> recorded = recordedPairs(*force);
      EXPECT_EQ(recorded, cloud.bruteForcePairs(0.0f));
      for (const Pair& p : recorded) {
        for (int i : {p.first, p.second}) {
          const float* x = cloud.x(i);
          ASSERT_TRUE(std::isfinite(x[0]) && std::isfinite(x[1]) && std::isfinite(x[2])) << "particle " << i;
          ASSERT_LT(std::fabs(x[0]) + std::fabs(x[1]) + std::fabs(x[2]), 10.0f) << "particle " << i;
        }
      }
    }
  }
}

}  // namespace
