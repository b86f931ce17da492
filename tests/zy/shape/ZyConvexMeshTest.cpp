// The convex-mesh shape: the hull of a cube's corners with its polygons, centres and volume;
// too few points; a mesh without hull answering zeros; re-initialising; and sharing on clone.
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyConvexMesh>
#include <Zy/ZySmartPtr>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "QelcCore.h"
#include "support/LogCapture.h"

namespace {

using Zy::ZyConvexMesh;
using Zy::ZySmartPtr;
using ZyTest::LogCapture;
using Vector3 = Zy::ZyGeometry::Vector3;

// The corners of [-h, h]³.
struct Cube {
  explicit Cube(double h) {
    // The bits of i choose the signs, bit 0 for x, bit 1 for y and bit 2 for z: i = 5 (binary 101)
    // gives (h, -h, h). Counting to 8 yields each corner once, and the first three, which the
    // too-few-points test passes, are distinct.
    for (int i = 0; i < 8; ++i) {
      corners[i][0] = i & 1 ? h : -h;
      corners[i][1] = i & 2 ? h : -h;
      corners[i][2] = i & 4 ? h : -h;
    }
  }
  double corners[8][3];
};

// Expected whenever the count is 3; four points get past this check, even when they are coplanar.
const char* const kTooFew = "ZyConvexMesh::initFromVertices: vertexCount needs to be larger than 3\n";

TEST(ZyConvexMeshTest, CubeHullHasSixUnitSquares) {
  const Cube cube(0.5);
  ZySmartPtr<ZyConvexMesh> mesh = new ZyConvexMesh(cube.corners, 8, 0.0);
  ASSERT_NE(mesh->getQelcGeometry(), nullptr);
  EXPECT_EQ(mesh->getExactClassType(), 301);
  EXPECT_STREQ(mesh->getClassName(), "ZyConvexMesh");
  EXPECT_EQ(mesh->getQelcGeometry()->typeId, 9);
  ASSERT_EQ(mesh->getPolygonCount(), 6);
  // Polygons counted by the axis of their normal and its sign, [axis][0] for negative and
  // [axis][1] for positive. Six polygons with one in every slot means that no side of the cube is
  // missing or doubled.
  int axes[3][2] = {};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(mesh->getPolygonVertexCount(i), 4);
    double n[3];
    mesh->getPolygonNormal(i, n);
    // The axis with the largest normal component: n = (0, -1, 0) gives axis 1, and the polygon is
    // counted in axes[1][0].
    int axis = 0;
    for (int a = 1; a < 3; ++a)
      if (std::fabs(n[a]) > std::fabs(n[axis])) axis = a;
    EXPECT_NEAR(std::fabs(n[axis]), 1.0, 1e-12);
    EXPECT_EQ(n[(axis + 1) % 3], 0.0);
    EXPECT_EQ(n[(axis + 2) % 3], 0.0);
    ++axes[axis][n[axis] > 0];
    // Starts at zero and gathers a quarter of each of the four corners. With coordinates of ±0.5
    // and a weight of 0.25 the sums are exact in binary, so the centre can be compared without a
    // tolerance.
    Vector3 mean;
    for (int j = 0; j < 4; ++j) {
      double v[3];
      mesh->getPolygonVertex(i, j, v);
      // A corner of the cube on the polygon's side.
      for (int a = 0; a < 3; ++a) EXPECT_EQ(std::fabs(v[a]), 0.5);
      EXPECT_EQ(v[axis], n[axis] > 0 ? 0.5 : -0.5);
      // The pointer and the copying getter must agree on the same polygon and vertex index.
      const double* ptr = mesh->getPolygonVertexPtr(i, j);
      ASSERT_NE(ptr, nullptr);
      EXPECT_EQ(Vector3(ptr), Vector3(v));
      mean = mean + Vector3(v) * 0.25;
    }
    double centre[3];
    mesh->getPolygonCenter(i, centre);
    EXPECT_EQ(Vector3(centre), mean);
    EXPECT_EQ(centre[axis], n[axis] > 0 ? 0.5 : -0.5);
  }
  for (auto& sides : axes) {
    EXPECT_EQ(sides[0], 1);
    EXPECT_EQ(sides[1], 1);
  }
  EXPECT_NEAR(mesh->getVolume(), 1.0, 1e-12);
  EXPECT_NEAR(mesh->getCOM()[0], 0.0, 1e-12);
  EXPECT_EQ(mesh->getFatnessRadius(), 0.0);
  // Nothing to copy: a mesh is shared.
  EXPECT_EQ(mesh->clone(), mesh.get());
}

TEST(ZyConvexMeshTest, ThreePointsGiveNoHull) {
  const Cube cube(1.0);
  // Capturing has to begin before the construction, because both messages come out of the
  // constructor call.
  LogCapture log;
  ZySmartPtr<ZyConvexMesh> mesh = new ZyConvexMesh(cube.corners, 3, 0.0);
  EXPECT_TRUE(log.contains(kTooFew, Zy::kLogDebug));
  EXPECT_TRUE(log.contains("ZyConvexMesh::ZyConvexMesh: an error occurred while trying to create convex mesh.\n",
                           Zy::kLogDebug));
  EXPECT_EQ(log.size(), 2u);
  EXPECT_EQ(mesh->getQelcGeometry(), nullptr);
}

// A mesh without hull answers zeros and leaves outputs alone.
TEST(ZyConvexMeshTest, HullLessMeshAnswersNothing) {
  ZySmartPtr<ZyConvexMesh> mesh = new ZyConvexMesh();
  // Started after the construction, so the final size of 0 speaks for the queries alone.
  LogCapture log;
  EXPECT_EQ(mesh->getQelcGeometry(), nullptr);
  EXPECT_EQ(mesh->getPolygonCount(), 0);
  EXPECT_EQ(mesh->getPolygonVertexCount(0), 0);
  EXPECT_EQ(mesh->getPolygonVertexPtr(0, 0), nullptr);
  // The 7s are a marker that no getter would produce here. The vertex and normal calls must leave
  // them standing; the centre call comes last because it does write, overwriting them with zeros.
  double p[3] = {7, 7, 7};
  mesh->getPolygonVertex(0, 0, p);
  mesh->getPolygonNormal(0, p);
  EXPECT_EQ(Vector3(p), Vector3(7, 7, 7));
  mesh->getPolygonCenter(0, p);
  EXPECT_EQ(Vector3(p), Vector3());
  EXPECT_EQ(mesh->getFatnessRadius(), 0.0);
  // Without a hull the volume is -1, not 0.
  EXPECT_EQ(mesh->getVolume(), -1.0);
  EXPECT_EQ(mesh->getBoundingSphereRadius(), 0.0);
  const double t[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  double min[3] = {7, 7, 7}, max[3] = {7, 7, 7};
  mesh->getBoundingBox(t, min, max);
  EXPECT_EQ(Vector3(min), Vector3(7, 7, 7));
  EXPECT_EQ(log.size(), 0u);
}

// Null outputs are refused with one debug message, with a hull or without.
TEST(ZyConvexMeshTest, NullOutputsAreRefused) {
  const Cube cube(0.5);
  ZySmartPtr<ZyConvexMesh> withHull = new ZyConvexMesh(cube.corners, 8, 0.0);
  ZySmartPtr<ZyConvexMesh> without = new ZyConvexMesh();
  struct Case {
    const char* message;
    std::function<void(const ZyConvexMesh&)> call;
  } cases[] = {
      {"ZyConvexMesh::getPolygonNormal: normal must not be null.\n",
       [](const ZyConvexMesh& m) { m.getPolygonNormal(0, nullptr); }},
      {"ZyConvexMesh::getPolygonVertex: point must not be null.\n",
       [](const ZyConvexMesh& m) { m.getPolygonVertex(0, 1, nullptr); }},
      {"ZyConvexMesh::getPolygonCenter: centre must not be null.\n",
       [](const ZyConvexMesh& m) { m.getPolygonCenter(0, nullptr); }},
  };
  for (const ZyConvexMesh* mesh : {withHull.get(), without.get()})
    for (const Case& c : cases) {
      SCOPED_TRACE(c.message);
      // A new capture for each call, so that the size of 1 counts the messages of this case only.
      LogCapture log;
      c.call(*mesh);
      EXPECT_TRUE(log.contains(c.message, Zy::kLogDebug));
      EXPECT_EQ(log.size(), 1u);
    }
}

// Re-initialising replaces the hull and the volume; too few points drop it; values without
// meaning keep the old hull.
TEST(ZyConvexMeshTest, InitFromVerticesReplacesTheHull) {
  // The edges are 2h long, so the volumes to expect are 1 for h = 0.5 and 8 for h = 1.
  const Cube small(0.5), big(1.0);
  ZyConvexMesh mesh(small.corners, 8, 0.0);
  ASSERT_NEAR(mesh.getVolume(), 1.0, 1e-12);
  ASSERT_TRUE(mesh.initFromVertices(big.corners, 8, 0.125));
  EXPECT_NEAR(mesh.getVolume(), 8.0, 1e-12);
  EXPECT_EQ(mesh.getFatnessRadius(), 0.125);

  struct Case {
    const double (*points)[3];
    // The largest row, 1ul << 33, needs an unsigned long of 64 bits. Only 8 points stand behind
    // it, so the count must be refused before the points are read.
    unsigned long count;
    double fatness;
    const char* message;
  } refused[] = {
      {big.corners, 8, -0.5, "ZyConvexMesh::initFromVertices: fatness -0.5 must be finite and not negative.\n"},
      {big.corners, 8, NAN, "ZyConvexMesh::initFromVertices: fatness nan must be finite and not negative.\n"},
      {nullptr, 8, 0.0, "ZyConvexMesh::initFromVertices: vertices are null.\n"},
      {big.corners, 1ul << 33, 0.0, "ZyConvexMesh::initFromVertices: vertexCount 8589934592 is too large.\n"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.message);
    // The same pointer and still six polygons afterwards show that a refused call left the hull in
    // place.
    const QelcGeometry* before = mesh.getQelcGeometry();
    LogCapture log;
    EXPECT_FALSE(mesh.initFromVertices(c.points, c.count, c.fatness));
    EXPECT_TRUE(log.contains(c.message, Zy::kLogDebug));
    EXPECT_EQ(mesh.getQelcGeometry(), before);
    EXPECT_EQ(mesh.getPolygonCount(), 6);
  }

  LogCapture log;
  // Also returns false, but unlike the refused rows it drops the hull: the return value alone does
  // not tell whether the old hull survives.
  EXPECT_FALSE(mesh.initFromVertices(big.corners, 3, 0.0));
  EXPECT_TRUE(log.contains(kTooFew, Zy::kLogDebug));
  EXPECT_EQ(mesh.getQelcGeometry(), nullptr);
  EXPECT_EQ(mesh.getPolygonCount(), 0);
  EXPECT_EQ(mesh.getVolume(), -1.0);

  // Four points in a plane have no hull either, said by the hull builder.
  const double flat[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  // The mesh has no hull by now, so the null below shows that none was built, not that one was
  // dropped.
  EXPECT_FALSE(mesh.initFromVertices(flat, 4, 0.0));
  EXPECT_EQ(mesh.getQelcGeometry(), nullptr);
}

// A collision geometry's model stands on the hull: while one does, the hull stays.
TEST(ZyConvexMeshTest, HullUnderAModelIsKept) {
  const Cube small(0.5), big(1.0);
  ZySmartPtr<ZyConvexMesh> mesh = new ZyConvexMesh(small.corners, 8, 0.0);
  const QelcGeometry* hull = mesh->getQelcGeometry();
  auto* geometry = new Zy::ZyCollisionGeometry(mesh);
  ASSERT_EQ(mesh->getModelUserCount(), 1);
  // 8 points would replace the hull and 3 would drop it. Both must meet the in-use message
  // instead, so the user check has to take effect before either can happen.
  for (unsigned long count : {8ul, 3ul}) {
    LogCapture log;
    EXPECT_FALSE(mesh->initFromVertices(big.corners, count, 0.0));
    EXPECT_TRUE(log.contains("ZyConvexMesh::initFromVertices: the mesh is used by a collision geometry.\n",
                             Zy::kLogDebug));
    EXPECT_EQ(mesh->getQelcGeometry(), hull);
    EXPECT_NEAR(mesh->getVolume(), 1.0, 1e-12);
  }
  // Ends the only model use. The smart pointer still holds the mesh, and the call refused above
  // for 8 points now succeeds.
  delete geometry;
  EXPECT_EQ(mesh->getModelUserCount(), 0);
  EXPECT_TRUE(mesh->initFromVertices(big.corners, 8, 0.0));
  EXPECT_NEAR(mesh->getVolume(), 8.0, 1e-12);
  LogCapture log;
  // One removal too many: it is reported, and the count stays at 0 instead of going negative.
  mesh->_removeModelUser();
  EXPECT_TRUE(log.contains("ZyGeometry::_removeModelUser: the shape has no model users.\n", Zy::kLogDebug));
  EXPECT_EQ(mesh->getModelUserCount(), 0);
}

}  // namespace
