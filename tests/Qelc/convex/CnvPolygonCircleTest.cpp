// A polygon over a cylinder's end-cap disc of radius 1, in the cylinder's frame: the outline of
// the covered part is the polygon's corners inside, its edges' crossings with the circle and rim
// points where the circle bounds the region, rim points at the polygon plane's height.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "CnvContactGenerator.h"

namespace {

const double kRoot3Half = std::sqrt(3.0) / 2.0;

// The plane z = 0.5 + 0.1 x + 0.2 y, tilted so that a wrong height shows.
double tilted(double x, double y) { return 0.5 + 0.1 * x + 0.2 * y; }
lsVec3 onTilted(double x, double y) { return {x, y, tilted(x, y)}; }

std::vector<lsVec3> outline(const std::vector<lsVec3>& polygon, int maxCount, int* answer) {
  std::vector<lsVec3> out(200, lsVec3{9.0, 9.0, 9.0});
  int count = -1;
  *answer = IxConvexPolygonCircle(polygon.data(), static_cast<int>(polygon.size()), 1.0, maxCount, out.data(),
                                  &count);
  out.resize(count < 0 ? 0 : count);
  return out;
}

TEST(CnvPolygonCircleTest, OutlineOfTheCoveredPartOfTheDisc) {
  struct Case {
    const char* name;
    std::vector<lsVec3> polygon;
    std::vector<lsVec3> expected;  // in output order
  };
  const Case cases[] = {
      {"a square of side 4 covering the disc: the four rim points on the axes",
       {onTilted(-2, -2), onTilted(-2, 2), onTilted(2, 2), onTilted(2, -2)},
       {onTilted(1, 0), onTilted(0, 1), onTilted(-1, 0), onTilted(0, -1)}},
      {"a triangle inside the disc: its corners, each edge giving its end",
       {onTilted(0.5, 0), onTilted(-0.25, 0.25), onTilted(-0.25, -0.25)},
       {onTilted(-0.25, 0.25), onTilted(-0.25, -0.25), onTilted(0.5, 0)}},
      {"a polygon cutting off a small chord: the crossings and the rim point past them",
       {onTilted(0.8, -3), onTilted(0.8, 3), onTilted(3, 3), onTilted(3, -3)},
       {onTilted(0.8, -0.6), onTilted(0.8, 0.6), onTilted(1, 0)}},
      {"a polygon over more than half the disc: the crossings and two rim points",
       {onTilted(-0.5, -3), onTilted(-0.5, 3), onTilted(3, 3), onTilted(3, -3)},
       {onTilted(-0.5, -kRoot3Half), onTilted(-0.5, kRoot3Half), onTilted(0.5, kRoot3Half),
        onTilted(0.5, -kRoot3Half)}},
      {"a polygon beside the disc: nothing", {onTilted(2, -1), onTilted(2, 1), onTilted(3, 0)}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int answer = -1;
    const std::vector<lsVec3> got = outline(c.polygon, 200, &answer);
    EXPECT_EQ(answer, c.expected.empty() ? 0 : 1);
    ASSERT_EQ(got.size(), c.expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_NEAR(got[i].x, c.expected[i].x, 1e-12);
      EXPECT_NEAR(got[i].y, c.expected[i].y, 1e-12);
      EXPECT_NEAR(got[i].z, c.expected[i].z, 1e-12);
    }
  }
}

TEST(CnvPolygonCircleTest, ShortEdgesTooFewPointsAndTheOutputLimit) {
  // An edge shorter than 0.01 across the axis is ignored, even inside the disc.
  lsVec3 edge[2] = {{0.1, 0.1, 0.0}, {0.105, 0.1, 0.0}};
  int cut[2] = {7, 7};
  EXPECT_EQ(IsctCircleLineseg(1.0, edge, cut), 0);
  EXPECT_EQ(cut[0], 7);

  int answer = -1;
  EXPECT_TRUE(outline({onTilted(0, 0), onTilted(0.5, 0)}, 200, &answer).empty());
  EXPECT_EQ(answer, 0);

  // A hexagon inside the disc has six corners; a limit of 4 stops the walk there.
  std::vector<lsVec3> hexagon;
  for (int k = 0; k < 6; ++k) hexagon.push_back(onTilted(0.5 * std::cos(k * M_PI / 3), 0.5 * std::sin(k * M_PI / 3)));
  EXPECT_EQ(outline(hexagon, 4, &answer).size(), 4u);
  EXPECT_EQ(outline(hexagon, 200, &answer).size(), 6u);
}

TEST(CnvPolygonCircleTest, SegmentCutsMoveTheEndsOntoTheCircle) {
  // From outside through the disc: both ends move onto the circle and z follows the segment.
  lsVec3 through[2] = {{-2.0, 0.0, 0.0}, {2.0, 0.0, 4.0}};
  int cut[2] = {0, 0};
  ASSERT_EQ(IsctCircleLineseg(1.0, through, cut), 1);
  EXPECT_EQ(cut[0], 1);
  EXPECT_EQ(cut[1], 1);
  EXPECT_NEAR(through[0].x, -1.0, 1e-12);
  EXPECT_NEAR(through[0].z, 1.0, 1e-12);
  EXPECT_NEAR(through[1].x, 1.0, 1e-12);
  EXPECT_NEAR(through[1].z, 3.0, 1e-12);

  // Starting inside: only the end moves.
  lsVec3 leaving[2] = {{0.0, 0.5, 0.0}, {0.0, 3.0, 0.0}};
  ASSERT_EQ(IsctCircleLineseg(1.0, leaving, cut), 1);
  EXPECT_EQ(cut[0], 0);
  EXPECT_EQ(cut[1], 1);
  EXPECT_NEAR(leaving[0].y, 0.5, 1e-12);
  EXPECT_NEAR(leaving[1].y, 1.0, 1e-12);

  const lsVec3 square[4] = {{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {1, -1, 0}};
  const lsVec3 beside[4] = {{2, -1, 0}, {2, 1, 0}, {4, 1, 0}, {4, -1, 0}};
  EXPECT_EQ(IsOriginInsidePoly(4, square), 1);
  EXPECT_EQ(IsOriginInsidePoly(4, beside), 0);
  EXPECT_EQ(IsOriginInsidePoly(0, square), 0);
}

}  // namespace
