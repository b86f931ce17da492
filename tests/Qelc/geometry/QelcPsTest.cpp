// The particle geometry: creation and type registration, the margin-grown world box that
// ignores the transform, the bounding sphere, the unit-mass box, the empty marker.
#include "QelcPs.h"

#include <gtest/gtest.h>

#include <cmath>

#include "QelcCore.h"

namespace {

class QelcPsTest : public ::testing::Test {
 protected:
  void SetUp() override { QelcTerm(); }
  void TearDown() override {
    QelcPsDestroy(ps);
    QelcTerm();
  }
  QelcPs* ps = nullptr;
};

// A half turn about z with a translation: the particle box must not follow it.
const double kMoved[16] = {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};

TEST_F(QelcPsTest, CreateRegistersTheTypeAndPointsBackToTheGrid) {
  EXPECT_EQ(QelcPsGetTypeId(), -1);
  auto* grid = reinterpret_cast<Zy::ZyPsGrid*>(0x40);
  ps = QelcPsCreate(grid);
  ASSERT_NE(ps, nullptr);
  EXPECT_EQ(QelcPsGetTypeId(), 12);
  EXPECT_EQ(ps->header.typeId, 12);
  EXPECT_STREQ(QelcGeometryGetTypeName(&ps->header), "Ps");
  EXPECT_EQ(QelcPsGetGrid(ps), grid);
  EXPECT_EQ(QelcPsGetPadding(ps), 0.0);
  QelcTerm();
  EXPECT_EQ(QelcPsGetTypeId(), -1);
}

// A new record has a zero box: its AABB is the cube of half size margin around the origin.
TEST_F(QelcPsTest, NewRecordBoxIsTheMarginCube) {
  ps = QelcPsCreate(nullptr);
  QelcPsSetPadding(ps, 0.25);
  double min[3], max[3], box[6];
  ASSERT_EQ(QelcGeometryGetAABB(&ps->header, kMoved, min, max, box), 1);
  const double expected[6] = {-0.25, 0.25, -0.25, 0.25, -0.25, 0.25};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(box[k], expected[k]) << k;
}

TEST_F(QelcPsTest, BoxesIgnoreTheTransform) {
  ps = QelcPsCreate(nullptr);
  const double lo[3] = {0, 0, 0}, hi[3] = {1, 2, 3};
  QelcPsSetBox(ps, lo, hi);
  QelcPsSetPadding(ps, 0.5);
  double min[3], max[3], box[6], xy[4];
  ASSERT_EQ(QelcGeometryGetAABB(&ps->header, kMoved, min, max, box), 1);
  const double expected[6] = {-0.5, 1.5, -0.5, 2.5, -0.5, 3.5};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(box[k], expected[k]) << k;
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(min[k], expected[2 * k]);
    EXPECT_EQ(max[k], expected[2 * k + 1]);
  }
  ASSERT_EQ(QelcGeometryGetXYAABB(&ps->header, kMoved, xy), 1);
  const double expectedXY[4] = {0, 1, 0, 2};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(xy[k], expectedXY[k]) << k;
  double centre[3], radius = 0;
  ASSERT_EQ(QelcGeometryGetBSphere(&ps->header, centre, &radius), 1);
  EXPECT_DOUBLE_EQ(centre[0], 0.5);
  EXPECT_DOUBLE_EQ(centre[1], 1.0);
  EXPECT_DOUBLE_EQ(centre[2], 1.5);
  EXPECT_DOUBLE_EQ(radius, 0.5 * std::sqrt(14.0));
  EXPECT_FALSE(QelcGeometryGetPointInVolume(&ps->header, kMoved, centre));
  // The maximum point slot answers the origin whatever the direction and transform.
  const double direction[3] = {1, 1, 1};
  double point[3] = {9, 9, 9};
  QelcGeometryMaximumPoint(&ps->header, kMoved, direction, point);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(point[k], 0.0) << k;
}

// The box (0,0,0)-(2,4,6) as a solid of unit mass: h = (1, 2, 3).
TEST_F(QelcPsTest, MassPropertiesOfTheUnitMassBox) {
  ps = QelcPsCreate(nullptr);
  const double lo[3] = {0, 0, 0}, hi[3] = {2, 4, 6};
  QelcPsSetBox(ps, lo, hi);
  double frame[4][4], inertia[3][3], volume = 0;
  ASSERT_EQ(QelcGeometryGetMassProperties(&ps->header, frame, inertia, &volume), 1);
  EXPECT_DOUBLE_EQ(volume, 48.0);
  EXPECT_DOUBLE_EQ(inertia[0][0], 13.0 / 3.0);
  EXPECT_DOUBLE_EQ(inertia[1][1], 10.0 / 3.0);
  EXPECT_DOUBLE_EQ(inertia[2][2], 5.0 / 3.0);
  EXPECT_EQ(inertia[0][1], 0.0);
  EXPECT_EQ(frame[3][0], 1.0);
  EXPECT_EQ(frame[3][1], 2.0);
  EXPECT_EQ(frame[3][2], 3.0);
  EXPECT_EQ(frame[0][0], 1.0);
  EXPECT_EQ(frame[0][1], 0.0);
}

// The empty marker gives a box of twice the margin far at the negative end of the float range.
TEST_F(QelcPsTest, EmptyMarkerBoxOverlapsNothingNear) {
  ps = QelcPsCreate(nullptr);
  const double e[3] = {-3.4028234663852886e38, -3.4028234663852886e38, -3.4028234663852886e38};
  QelcPsSetBox(ps, e, e);
  QelcPsSetPadding(ps, 1.0);
  double min[3], max[3], box[6];
  ASSERT_EQ(QelcGeometryGetAABB(&ps->header, kMoved, min, max, box), 1);
  EXPECT_LT(box[1], -1e38);
  EXPECT_EQ(box[1] - box[0], 0.0);  // the margin is lost in the magnitude
}

}  // namespace
