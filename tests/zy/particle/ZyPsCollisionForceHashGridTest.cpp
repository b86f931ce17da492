// The collision force over a hash grid: the pairs it reports against a brute-force search at one
// and four threads, with particles outside the grid's box; and the split search, though the hash
// grid's reorder flag reads false (it always reorders).
#include <gtest/gtest.h>

#include <Zy/ZyPs3dHashGrid>
#include <Zy/ZyPsCollisionForce>

#include <set>

#include "support/CollisionForceCloud.h"

namespace {

using namespace ZyTest;

// Macro cells of 4³ micro cells of 0.1 from the centre of the unit cube, limited to the cube:
// what lies beyond it is out of grid.
Zy::ZyPsGrid* unitCubeHashGrid() {
  const unsigned dims[3] = {4, 4, 4};
  auto* grid = new Zy::ZyPs3dHashGrid(ZyMath::Vector3T<double>(0.5, 0.5, 0.5), dims, 0.1f, 8);
  const double lo[3] = {0.0, 0.0, 0.0}, hi[3] = {1.0, 1.0, 1.0};
  grid->setGridBBox(lo, hi);
  return grid;
}

struct OracleCase {
  int threads;
  float envelope;
};

class ZyPsCollisionForceHashGridPairsTest : public ::testing::TestWithParam<OracleCase> {};

TEST_P(ZyPsCollisionForceHashGridPairsTest, FindsExactlyTheBruteForcePairs) {
  const OracleCase c = GetParam();
  useThreads(c.threads);
  Cloud cloud = seededCloud(1500, 7, unitCubeHashGrid);
  auto force = recordingForce(0.05f, c.envelope);
  force->apply(cloud.ps.get());
  const std::set<Pair> expected = cloud.bruteForcePairs(c.envelope);
  ASSERT_GT(expected.size(), 1000u);
  ASSERT_GT(cloud.outOfGridCount(), 100);
  EXPECT_EQ(recordedPairs(*force), expected);
}

INSTANTIATE_TEST_SUITE_P(Threads, ZyPsCollisionForceHashGridPairsTest,
                         ::testing::Values(OracleCase{1, 0.0f}, OracleCase{4, 0.0f}, OracleCase{4, 0.25f}));

TEST(ZyPsCollisionForceHashGridTest, SplitThoughItsReorderFlagIsOff) {
  useThreads(4);
  Cloud cloud = seededCloud(1500, 9, unitCubeHashGrid);
  ASSERT_FALSE(cloud.ps->grid->getReorderParticles());
  auto force = recordingForce(0.05f, 0.0f);
  force->apply(cloud.ps.get());
  EXPECT_EQ(recordedPairs(*force), cloud.bruteForcePairs(0.0f));
  EXPECT_EQ(modelsUsed(*force), 4);
}

}  // namespace
