// The terrain walk: which cells a shape's box reaches and in which order, the height filter and
// disabled cells that keep cells out, a terrain that hands no patch, and the triangles it loads
// (numbers, corners in the kernel's frame, upward normals, neighbour data).
#include "../Qelc/src/pairs/QelcHeightFieldWalkInternal.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "QelcPrimitives.h"

namespace {

using Cells = std::vector<std::pair<int, int>>;

// A flat 10 × 10 vertex field at z 0 with unit spacing, origin (0, 0).
class QelcHeightFieldWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QelcTerm();
    heights.assign(100, 0.0);
    disabled.assign(81, false);
    field = CxRGHeightFieldCreate(heights.data(), nullptr, 10, 10, 1.0, 1.0, 0.0, 0.0);
    ASSERT_NE(field, nullptr);
    terrain = QelcHeightFieldQueryInterfaceCreate(
        [this](const ZyMath::Vector3T<double>&, const ZyMath::Vector3T<double>&) { return patch; });
    patch = field;
  }
  void TearDown() override {
    QelcGeometryDestroy(terrain);
    QelcGeometryDestroy(box);
    CxRGHeightFieldDestroy(field);
    QelcTerm();
  }

  // A cube of edge e centred at c in the world, the terrain placed by terrainPose.
  bool begin(double e, const lsVec3& c, const lsTransform& terrainPose = lsTransform::kIdentity) {
    QelcGeometryDestroy(box);
    box = QelcBoxCreate(e, e, e);
    lsTransform pose = lsTransform::kIdentity;
    pose.m[3][0] = c.x, pose.m[3][1] = c.y, pose.m[3][2] = c.z;
    return QelcHeightFieldWalkBegin(box, pose, terrain, terrainPose, walk);
  }

  Cells visit(bool heightFilter, int stopAfter = 1000) {
    Cells cells;
    QelcHeightFieldWalkCells(walk, heightFilter, [&](int i, int j) {
      cells.emplace_back(i, j);
      return static_cast<int>(cells.size()) < stopAfter;
    });
    return cells;
  }

  std::vector<double> heights;
  bool* disabledCells() { return reinterpret_cast<bool*>(disabled.data()); }
  std::vector<uint8_t> disabled;
  CxRGHeightField_* field = nullptr;
  CxRGHeightField_* patch = nullptr;
  QelcHeightFieldQueryInterface* terrain = nullptr;
  QelcGeometry* box = nullptr;
  QelcHeightFieldWalk walk{};
};

}  // namespace

TEST_F(QelcHeightFieldWalkTest, CellsUnderTheBoxComeRowByRow) {
  // x in [2.2, 3.8], y in [4.2, 5.8]: cells 2..3 by 4..5.
  ASSERT_TRUE(begin(1.6, {3.0, 5.0, 0.7}));
  EXPECT_EQ(visit(false), (Cells{{2, 4}, {3, 4}, {2, 5}, {3, 5}}));
  EXPECT_EQ(visit(false, 3), (Cells{{2, 4}, {3, 4}, {2, 5}}));
}

TEST_F(QelcHeightFieldWalkTest, ThePoseIsTakenIntoTheTerrainsFrame) {
  // The terrain moved by (10, 0, 1): the cube at world (12.5, 3.5, 1.2) sits over cell (2, 3).
  lsTransform terrainPose = lsTransform::kIdentity;
  terrainPose.m[3][0] = 10.0, terrainPose.m[3][2] = 1.0;
  ASSERT_TRUE(begin(0.5, {12.5, 3.5, 1.2}, terrainPose));
  EXPECT_NEAR(walk.pose.m[3][0], 2.5, 1e-12);
  EXPECT_NEAR(walk.box[4], -0.05, 1e-12);
  EXPECT_EQ(visit(true), (Cells{{2, 3}}));
}

TEST_F(QelcHeightFieldWalkTest, CellsNoVertexOfWhichRisesAboveTheBoxBottomAreSkipped) {
  heights[4 * 10 + 3] = 0.5;  // vertex (3, 4), a corner of cells (2..3, 3..4)
  CxRGHeightFieldComputeMinMaxHeight(field);
  ASSERT_TRUE(begin(1.6, {3.0, 5.0, 0.9}));  // bottom at 0.1
  EXPECT_EQ(visit(false).size(), 4u);
  EXPECT_EQ(visit(true), (Cells{{2, 4}, {3, 4}}));
  heights[4 * 10 + 3] = walk.box[4];  // exactly at the bottom: not above it
  EXPECT_EQ(visit(true), Cells{});
}

TEST_F(QelcHeightFieldWalkTest, DisabledCellsAreSkipped) {
  CxRGHeightFieldSetCellsDisabledArray(field, disabledCells());
  disabled[4 * 9 + 3] = 1;  // cell (3, 4)
  ASSERT_TRUE(begin(1.6, {3.0, 5.0, 0.7}));
  EXPECT_EQ(visit(false), (Cells{{2, 4}, {2, 5}, {3, 5}}));
}

TEST_F(QelcHeightFieldWalkTest, NoPatchOrABoxBesideThePatchEndsTheWalk) {
  patch = nullptr;
  EXPECT_FALSE(begin(1.0, {3.0, 3.0, 0.0}));
  EXPECT_EQ(walk.patch, nullptr);
  patch = field;
  EXPECT_FALSE(begin(1.0, {30.0, 3.0, 0.0}));
  EXPECT_TRUE(begin(1.0, {3.0, 3.0, 0.0}));
}

TEST_F(QelcHeightFieldWalkTest, TrianglesCarryTheirNumberCornersNormalAndNeighbours) {
  QelcHeightFieldTriangle t;
  EXPECT_EQ(t.record.id, -1);
  EXPECT_EQ(t.record.edgeCos[0], -2.0);
  // Triangle 1 of cell (3, 2), corners (4, 2), (4, 3), (3, 3), seen from a frame 1 below and
  // 2 to the left of the terrain.
  lsTransform toKernel = lsTransform::kIdentity;
  toKernel.m[3][0] = 2.0, toKernel.m[3][2] = 1.0;
  QelcHeightFieldLoadTriangle(field, 3, 2, 1, &toKernel, t);
  EXPECT_EQ(t.number, 43);
  const double want[3][3] = {{6, 2, 1}, {6, 3, 1}, {5, 3, 1}};
  for (int v = 0; v < 3; ++v) {
    ASSERT_EQ(t.record.corners[v], &t.corners[v]);
    EXPECT_EQ(t.corners[v].x, want[v][0]);
    EXPECT_EQ(t.corners[v].y, want[v][1]);
    EXPECT_EQ(t.corners[v].z, want[v][2]);
  }
  EXPECT_EQ(t.record.normal.z, 1.0);
  EXPECT_EQ(t.record.edges[2].x, 1.0);  // corner 0 − corner 2
  // Without angle tables an inner triangle folds to nothing (cosine 1, sine 0); a border edge of
  // a field that does not flatten its limits has no neighbour.
  for (int e = 0; e < 3; ++e) EXPECT_EQ(t.record.edgeCos[e], 1.0);
  QelcHeightFieldLoadTriangle(field, 0, 0, 0, nullptr, t);
  EXPECT_EQ(t.number, 0);
  EXPECT_EQ(t.record.edgeCos[0], -2.0);  // the bottom edge lies on the field's border
  ASSERT_EQ(CxRGHeightFieldComputeSinCos(field), 1);
  QelcHeightFieldLoadTriangle(field, 3, 2, 1, nullptr, t);
  for (int e = 0; e < 3; ++e) EXPECT_NEAR(t.record.edgeCos[e], 1.0, 1e-12);
}
