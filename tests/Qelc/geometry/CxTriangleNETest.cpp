// The triangle record: what Init and Build fill, a point's projection inside it, the direction test
// against its folds (on the record and on a mesh triangle) and its copies into a box frame and a
// shape's frame.
#include "CxTriangleNE.h"

#include <gtest/gtest.h>

#include <cmath>

#include "BVTree.h"
#include "CxTriangleMesh.h"
#include "lsTransform.h"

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

// The triangle (0,0,0), (1,0,0), (0,1,0) with normal +z: edge 0 runs along x, its outward
// in-plane normal is -y, so d = (0, -l, ...) leans out over edge 0 by l. A direction is refused
// from l >= 0.4 + the edge's sine on; an edge without neighbour (-2.0) is not looked at, its sine
// not even read; the mesh form reads the same folds from the mesh and agrees.
TEST(CxTriangleNE, ADirectionLeaningOutOverAnEdgeByTheMarginPlusItsSineIsRefused) {
  struct Case {
    double lean, cos0, sin0;
    bool allowed;
  } cases[] = {
      {0.5, 1.0, 0.0, false},    // flat neighbour, past the margin
      {0.39, 1.0, 0.0, true},    // flat neighbour, inside it
      {0.5, 0.98, 0.2, true},    // a ridge allows 0.4 + 0.2
      {0.7, 0.98, 0.2, false},   // but not beyond it
      {0.25, 0.98, -0.2, false},  // a valley allows less
      {0.9, -2.0, -5.0, true},   // no neighbour: skipped
      {0.0, 1.0, -0.4, false},   // straight up, refused only by a sine of -0.4 or less
      {0.0, 1.0, -0.39, true},
  };
  lsVec3 v[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  for (const Case& c : cases) {
    QelcTriangleNE t;
    QelcTriangleNEInit(&t, &v[0], &v[1], &v[2]);
    QelcTriangleNEBuild(&t);
    t.edgeCos[0] = c.cos0;
    t.edgeSin[0] = c.sin0;
    const lsVec3 d = {0.0, -c.lean, std::sqrt(1.0 - c.lean * c.lean)};
    EXPECT_EQ(NormalAllowedByTriNE(t, d), c.allowed) << "lean " << c.lean << " cos " << c.cos0 << " sin " << c.sin0;

    // The mesh form over a one-triangle mesh carrying the same folds on corner 0.
    CxTriangleMeshCorner corners[3] = {{&v[0], -1, float(c.cos0), float(c.sin0), 0},
                                       {&v[1], -1, -2.0f, -2.0f, 0},
                                       {&v[2], -1, -2.0f, -2.0f, 0}};
    if (float(c.sin0) != c.sin0) continue;  // the mesh keeps floats: compare only exact folds
    QelcGeometry* mesh = CxTriangleMeshCreate(1, 0);
    CxTriangleMeshLinkData(mesh, corners, nullptr, 1);
    const double nine[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const lsVec3 n = {0, 0, 1};
    EXPECT_EQ(NormalAllowedByMeshTri(mesh, 0, nine, &n, &d), c.allowed) << "mesh, lean " << c.lean;
    CxTriangleMeshDestroy(mesh);
  }
}

TEST(CxTriangleNE, IntoABoxFrameCornersMoveEdgesFollowTheNormalTurnsAndFoldsAreCopied) {
  const lsVec3 p[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  QelcTriangleNE in;
  QelcTriangleNEInit(&in, &p[0], &p[1], &p[2]);
  QelcTriangleNEBuild(&in);
  in.edgeCos[1] = 0.5;
  in.edgeSin[1] = 0.25;
  lsVec3 q[3];
  QelcTriangleNE out;
  QelcTriangleNEInit(&out, &q[0], &q[1], &q[2]);
  out.id = 7;

  // Identity rows, centre (1, 1, 1): every corner moves by -(1, 1, 1), the normal stays.
  CxObb identity = {{1, 1, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 1, 1}};
  TriNEToOBBFrame(in, out, identity);
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(q[j].x, p[j].x - 1.0);
    EXPECT_EQ(q[j].y, p[j].y - 1.0);
    EXPECT_EQ(q[j].z, -1.0);
    EXPECT_EQ(out.edges[j].x, in.edges[j].x);
    EXPECT_EQ(out.edges[j].y, in.edges[j].y);
  }
  EXPECT_EQ(out.normal.z, 1.0);
  EXPECT_EQ(out.edgeCos[1], 0.5);
  EXPECT_EQ(out.edgeSin[1], 0.25);
  EXPECT_EQ(out.edgeCos[0], -2.0);
  EXPECT_EQ(out.id, 7);

  // Rows x -> z, y -> x, z -> y about the origin: q = (p·R0, p·R1, p·R2) and the normal the same way.
  CxObb turned = {{1, 1, 1}, {0, 0, 1, 1, 0, 0, 0, 1, 0}, {0, 0, 0}};
  TriNEToOBBFrame(in, out, turned);
  EXPECT_EQ(q[1].x, 0.0);
  EXPECT_EQ(q[1].y, 1.0);  // (1,0,0)·R1
  EXPECT_EQ(q[2].z, 1.0);  // (0,1,0)·R2
  EXPECT_EQ(out.normal.x, 1.0);  // (0,0,1)·R0
  EXPECT_EQ(out.normal.y, 0.0);
}

TEST(CxTriangleNE, IntoAShapeFrameCornersMoveAndNormalAndEdgesAreRebuilt) {
  const lsVec3 p[3] = {{5, 0, 1}, {6, 0, 1}, {5, 1, 1}};
  CxTriangleNE in;
  QelcTriangleNEInit(&in, &p[0], &p[1], &p[2]);
  QelcTriangleNEBuild(&in);
  in.id = 9;
  in.edgeCos[2] = 0.5;
  in.edgeSin[2] = -0.25;
  // The shape at (5, 0, 0), turned so that its x axis is the world's y and its y axis the world's
  // -x: a world point w has local coordinates ((w - c)·row0, (w - c)·row1, (w - c)·row2).
  const lsTransform frame = {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {5, 0, 0, 1}}};
  lsVec3 corners[3];
  CxTriangleNE out;
  TriNEToFrame(in, out, corners, frame);
  const lsVec3 expected[3] = {{0, 0, 1}, {0, -1, 1}, {1, 0, 1}};
  for (int j = 0; j < 3; ++j) {
    SCOPED_TRACE(j);
    EXPECT_EQ(&corners[j], out.corners[j]);
    EXPECT_EQ(expected[j].x, corners[j].x);
    EXPECT_EQ(expected[j].y, corners[j].y);
    EXPECT_EQ(expected[j].z, corners[j].z);
  }
  EXPECT_EQ(-1.0, out.edges[2].x);  // corner 0 - corner 2
  EXPECT_EQ(0.0, out.edges[2].y);
  EXPECT_EQ(-1.0, out.edges[0].y);
  EXPECT_EQ(1.0, out.normal.z);  // the turn about z keeps the face up
  EXPECT_EQ(9, out.id);
  EXPECT_EQ(0.5, out.edgeCos[2]);
  EXPECT_EQ(-0.25, out.edgeSin[2]);
  EXPECT_EQ(-2.0, out.edgeCos[0]);
}
