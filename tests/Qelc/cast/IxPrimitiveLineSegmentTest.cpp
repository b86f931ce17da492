// Segment casts against primitives and the ray-box routines under them. The box [0,1]x[0,2]x[0,3]
// is small enough that every entry and exit below is checkable by hand.
#include "IxPrimitiveLineSegment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/LogCapture.h"

namespace {

double gMin[3] = {0, 0, 0}, gMax[3] = {1, 2, 3};

struct RayCase {
  const char* name;
  double origin[3], dir[3];
  int answer;  // IxRayAABBOverlap's; IxRayAABBIntersect answers true for 1 and, from inside, the exit
  double point[3], t;
  int axis, minSide;
};

// From outside: the latest plane entered, ties to the lower axis; touching a face's edge counts.
TEST(IxRayAABBTest, FromOutsideTheRayEntersThroughTheLatestPlane) {
  const RayCase cases[] = {
      {"into the x min face", {-1, 1, 1}, {2, 0, 0}, 1, {0, 1, 1}, 0.5, 0, 1},
      {"down onto the z max face", {0.5, 1, 5}, {0, 0, -1}, 1, {0.5, 1, 3}, 2, 2, 0},
      {"through the corner edge, tie to x", {-1, -1, 1}, {1, 1, 0}, 1, {0, 0, 1}, 1, 0, 1},
      {"along the y max face", {-1, 2, 1}, {1, 0, 0}, 1, {0, 2, 1}, 1, 0, 1},
      {"beside the box", {-1, 5, 1}, {1, 0, 0}, 0, {}, 0, 0, 0},
      {"away from the box", {-1, 1, 1}, {-1, 0, 0}, 0, {}, 0, 0, 0},
      {"parallel outside", {-1, 1, 1}, {0, 1, 0}, 0, {}, 0, 0, 0},
  };
  for (const RayCase& k : cases) {
    SCOPED_TRACE(k.name);
    double o[3] = {k.origin[0], k.origin[1], k.origin[2]}, d[3] = {k.dir[0], k.dir[1], k.dir[2]};
    for (int intersect = 0; intersect < 2; ++intersect) {
      double point[3] = {7, 7, 7}, t = 7;
      FaceId face = {9, 9};
      const int answer = intersect ? (IxRayAABBIntersect(gMin, gMax, o, d, point, &t, &face) ? 1 : 0)
                                   : IxRayAABBOverlap(gMin, gMax, o, d, point, &t, &face);
      ASSERT_EQ(answer, k.answer);
      if (k.answer == 0) {
        EXPECT_EQ(point[0], 7.0);  // a miss writes nothing
        continue;
      }
      for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(point[i], k.point[i]);
      EXPECT_DOUBLE_EQ(t, k.t);
      EXPECT_EQ(face.axis, k.axis);
      EXPECT_EQ(face.minSide != 0, k.minSide != 0);
    }
  }
}

// From inside or on the surface IxRayAABBOverlap answers 2 at the origin, and IxRayAABBIntersect
// the exit: on a face pointing out it leaves at once; pointing in, through the opposite face,
// whichever side the start lies on.
TEST(IxRayAABBTest, FromInsideTheRayLeavesThroughTheNearestExitPlane) {
  const RayCase cases[] = {
      {"up from inside", {0.5, 1, 1}, {0, 0, 1}, 2, {0.5, 1, 3}, 2, 2, 0},
      {"down and back, x first", {0.5, 1, 1}, {-1, -1, 0}, 2, {0, 0.5, 1}, 0.5, 0, 1},
      {"on the x max face, out", {1, 1, 1}, {1, 0, 0}, 2, {1, 1, 1}, 0, 0, 0},
      {"on the x max face, in", {1, 1, 1}, {-1, 0, 0}, 2, {0, 1, 1}, 1, 0, 1},
      {"on the x min face, in", {0, 1, 1}, {1, 0, 0}, 2, {1, 1, 1}, 1, 0, 0},
      {"on the x min face, out", {0, 1, 1}, {-2, 0, 0}, 2, {0, 1, 1}, 0, 0, 1},
  };
  for (const RayCase& k : cases) {
    SCOPED_TRACE(k.name);
    double o[3] = {k.origin[0], k.origin[1], k.origin[2]}, d[3] = {k.dir[0], k.dir[1], k.dir[2]};
    double point[3], t = 7;
    FaceId face = {9, 9};
    ASSERT_EQ(IxRayAABBOverlap(gMin, gMax, o, d, point, &t, &face), 2);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(point[i], o[i]);
    EXPECT_EQ(t, 0.0);
    EXPECT_EQ(face.axis, 9);  // not written
    ASSERT_TRUE(IxRayAABBIntersect(gMin, gMax, o, d, point, &t, &face));
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(point[i], k.point[i]);
    EXPECT_DOUBLE_EQ(t, k.t);
    EXPECT_EQ(face.axis, k.axis);
    EXPECT_EQ(face.minSide != 0, k.minSide != 0);
  }
}

TEST(IxRayAABBTest, AZeroDirectionFromInsideAndBadInputAreRefusedWithOneMessage) {
  double o[3] = {0.5, 1, 1}, zero[3] = {0, 0, 0}, d[3] = {1, 0, 0}, nan[3] = {0, NAN, 0};
  double point[3], t;
  FaceId face;
  {
    ZyTest::LogCapture log;
    EXPECT_FALSE(IxRayAABBIntersect(gMin, gMax, o, zero, point, &t, &face));
    EXPECT_EQ(log.size(), 1u);
    EXPECT_TRUE(log.contains("IxRayAABBIntersect: ray origin lies inside aabb but no intersection could be found. "
                             "Check input parameters, e.g. ray direction vector and bounding box!\n",
                             Zy::kLogDebug));
  }
  const std::string messages[][2] = {
      {"IxRayAABBOverlap: Input is null.\n", "IxRayAABBIntersect: Input is null.\n"},
      {"IxRayAABBOverlap: Output is null.\n", "IxRayAABBIntersect: Output is null.\n"},
      {"IxRayAABBOverlap: The box or the ray is not finite.\n", "IxRayAABBIntersect: The box or the ray is not finite.\n"},
  };
  for (int c = 0; c < 3; ++c) {
    double* origin = c == 0 ? nullptr : o;
    double* dir = c == 2 ? nan : d;
    FaceId* out = c == 1 ? nullptr : &face;
    ZyTest::LogCapture log;
    EXPECT_EQ(IxRayAABBOverlap(gMin, gMax, origin, dir, point, &t, out), 0);
    EXPECT_FALSE(IxRayAABBIntersect(gMin, gMax, origin, dir, point, &t, out));
    EXPECT_EQ(log.size(), 2u);
    EXPECT_TRUE(log.contains(messages[c][0], Zy::kLogDebug)) << messages[c][0];
    EXPECT_TRUE(log.contains(messages[c][1], Zy::kLogDebug)) << messages[c][1];
  }
}

}  // namespace
