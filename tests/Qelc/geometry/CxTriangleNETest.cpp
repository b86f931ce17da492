// The triangle record: what Init and Build fill, and a point's projection inside it.
#include "CxTriangleNE.h"

#include <gtest/gtest.h>

TEST(CxTriangleNE, InitAndBuildFillTheRecord) {
  const lsVec3 p[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  QelcTriangleNE t;
  t.id = 5;
  QelcTriangleNEInit(&t, &p[0], &p[1], &p[2]);
  QelcTriangleNEBuild(&t);
  EXPECT_EQ(t.id, -1);
  const lsVec3 edges[3] = {{1, 0, 0}, {-1, 1, 0}, {0, -1, 0}};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(t.corners[k], &p[k]);
    EXPECT_EQ(t.edges[k].x, edges[k].x);
    EXPECT_EQ(t.edges[k].y, edges[k].y);
    EXPECT_EQ(t.edges[k].z, edges[k].z);
    EXPECT_EQ(t.edgeCos[k], -2.0);
    EXPECT_EQ(t.edgeSin[k], 0.0);
  }
  EXPECT_EQ(t.normal.x, 0.0);
  EXPECT_EQ(t.normal.y, 0.0);
  EXPECT_EQ(t.normal.z, 1.0);

  // Collinear corners: the zero normal, the edges as they are.
  const lsVec3 q[3] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}};
  QelcTriangleNEInit(&t, &q[0], &q[1], &q[2]);
  QelcTriangleNEBuild(&t);
  EXPECT_EQ(t.normal.x, 0.0);
  EXPECT_EQ(t.normal.y, 0.0);
  EXPECT_EQ(t.normal.z, 0.0);
  EXPECT_EQ(t.edges[1].x, 1.0);
  QelcTriangleNEInit(nullptr, &q[0], &q[1], &q[2]);  // ignored
  QelcTriangleNEBuild(nullptr);
}

TEST(CxTriangleNE, APointProjectsInsideOnOrOutside) {
  const lsVec3 p[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  QelcTriangleNE t;
  QelcTriangleNEInit(&t, &p[0], &p[1], &p[2]);
  QelcTriangleNEBuild(&t);
  const lsVec3 m[3] = {{0, 1, 0}, {-1, -1, 0}, {1, 0, 0}};  // n × edge k, into the triangle
  struct Case {
    lsVec3 point;
    bool inside;
  } cases[] = {{{0.2, 0.2, 5}, true}, {{0.5, 0, -3}, true}, {{0.8, 0.8, 0}, false}, {{-0.01, 0.5, 1}, false}};
  for (const Case& c : cases) EXPECT_EQ(c.inside, vertexProjInTrianglePlane(c.point, t, m)) << c.point.x;
}
