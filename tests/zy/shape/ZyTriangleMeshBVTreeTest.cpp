// The BV-tree triangle-mesh shape: its class and request ID, the arrays it links in place,
// neighbours, vertex sharing, building once, loading with and without merging, refused indices,
// the deformable refit and the root box; and a box dropped on a floor read from an OBJ file.
#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyFrame>
#include <Zy/ZyPart>
#include <Zy/ZyTriangleFilter>
#include <Zy/ZyTriangleMeshBVTree>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <vector>

#include "CxTriangleMesh.h"
#include "support/LogCapture.h"
#include "support/ObjFiles.h"

namespace {

using Zy::ZySmartPtr;
using Zy::ZyTriangleMeshBVTree;
using Zy::ZyTriangleMeshData;
using ZyTest::LogCapture;
using ZyTest::ObjFile;

// Two triangles on the unit square sharing the diagonal (0,0)-(1,1): triangle 0 across its corner 2
// edge, triangle 1 across its corner 0 edge.
constexpr const char* kSquare = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\nf 1 3 4\n";

// The unit cube [0, 1]^3 by pointer: 12 outward triangles over the caller's eight corners.
struct Cube {
  double corners[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  void addTo(ZyTriangleMeshBVTree& mesh) {
    const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                              {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    for (const auto& f : faces) EXPECT_TRUE(mesh.addTriangle(corners[f[0]], corners[f[1]], corners[f[2]]));
  }
};

const CxTriangleMesh* record(const ZyTriangleMeshBVTree& mesh) {
  return reinterpret_cast<const CxTriangleMesh*>(mesh.getQelcGeometry());
}

TEST(ZyTriangleMeshBVTreeTest, IsTheTriangleMeshClassAndTakesRequestOne) {
  const ZySmartPtr<ZyTriangleMeshBVTree> mesh(new ZyTriangleMeshBVTree());
  EXPECT_STREQ(mesh->getClassName(), "ZyTriangleMesh");
  EXPECT_EQ(mesh->getExactClassType(), 307);
  EXPECT_TRUE(mesh->isOfClassType(Zy::ZyGeometry::getStaticClassType()));
  EXPECT_EQ(Zy::ZyGeometry::getDefaultRequestID(mesh.get()), 1);
  EXPECT_EQ(mesh->getQelcGeometry()->typeId, kQelcGeometryTriangleMesh);
}

// The collision layer's corners and normals are the mesh data's arrays themselves.
TEST(ZyTriangleMeshBVTreeTest, ABuiltMeshLinksTheHalfEdgesAndNormalsInPlace) {
  static_assert(sizeof(ZyTriangleMeshData::HalfEdge) == sizeof(CxTriangleMeshCorner), "corner stride");
  static_assert(offsetof(ZyTriangleMeshData::HalfEdge, twin) == offsetof(CxTriangleMeshCorner, twin), "twin");
  static_assert(offsetof(ZyTriangleMeshData::HalfEdge, cosine) == offsetof(CxTriangleMeshCorner, edgeCosine), "cos");
  static_assert(offsetof(ZyTriangleMeshData::HalfEdge, sine) == offsetof(CxTriangleMeshCorner, edgeSine), "sine");
  const ObjFile file(kSquare);
  const ZySmartPtr<ZyTriangleMeshBVTree> mesh(
      new ZyTriangleMeshBVTree(file.path().c_str(), 1.0, true, 0.0, false, ZyTriangleMeshBVTree::kDefault, -1, nullptr));
  ASSERT_TRUE(mesh->isBuilt());
  const ZyTriangleMeshData& data = mesh->getMeshData();
  EXPECT_EQ(static_cast<const void*>(record(*mesh)->corners), static_cast<const void*>(data.getHalfEdges().data()));
  EXPECT_EQ(static_cast<const void*>(record(*mesh)->normals), static_cast<const void*>(data.getFaceNormals().data()));
  EXPECT_EQ(record(*mesh)->triangleCount, 2);
  // The shared diagonal: twins read through the collision layer's record.
  EXPECT_EQ(record(*mesh)->corners[2].twin, 3);
  EXPECT_EQ(record(*mesh)->corners[3].twin, 2);
  EXPECT_FLOAT_EQ(record(*mesh)->corners[2].edgeCosine, 1.0f);
}

TEST(ZyTriangleMeshBVTreeTest, NeighboursAcrossASharedEdgeAndNoneOnOpenEdges) {
  const ObjFile file(kSquare);
  const struct {
    bool merge;
    int n0[3], n1[3];
  } cases[] = {{true, {-1, -1, 1}, {0, -1, -1}}, {false, {-1, -1, -1}, {-1, -1, -1}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.merge);
    const ZySmartPtr<ZyTriangleMeshBVTree> mesh(new ZyTriangleMeshBVTree(
        file.path().c_str(), 1.0, c.merge, 0.0, false, ZyTriangleMeshBVTree::kDefault, -1, nullptr));
    ASSERT_TRUE(mesh->isBuilt());
    EXPECT_EQ(mesh->getMeshData().getVertices().size(), c.merge ? 4u : 6u);
    int a[3], b[3];
    mesh->getAdjacentTriangleIndices(0, &a[0], &a[1], &a[2]);
    mesh->getAdjacentTriangleIndices(1, &b[0], &b[1], &b[2]);
    EXPECT_EQ(std::vector<int>(a, a + 3), std::vector<int>(c.n0, c.n0 + 3));
    EXPECT_EQ(std::vector<int>(b, b + 3), std::vector<int>(c.n1, c.n1 + 3));
  }
}

// Equal coordinates in two caller arrays: the second triangle refers to the first's objects.
TEST(ZyTriangleMeshBVTreeTest, EqualCoordinatesShareTheFirstArraysVertexObjects) {
  double first[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  double second[3][3] = {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  const ZySmartPtr<ZyTriangleMeshBVTree> mesh(new ZyTriangleMeshBVTree(2));
  ASSERT_TRUE(mesh->addTriangle(first[0], first[1], first[2]));
  ASSERT_TRUE(mesh->addTriangle(second[0], second[1], second[2]));
  ASSERT_TRUE(mesh->build());
  double *a, *b, *c;
  mesh->getTriangleVertexPtrs(1, &a, &b, &c);
  EXPECT_EQ(a, first[1]);
  EXPECT_EQ(b, second[1]);
  EXPECT_EQ(c, first[2]);
  int n[3];
  mesh->getAdjacentTriangleIndices(1, &n[0], &n[1], &n[2]);
  EXPECT_EQ(n[2], 0);
}

// Built once: a second build keeps the tree; an empty mesh cannot be built.
TEST(ZyTriangleMeshBVTreeTest, BuildsOnceAndRefusesAnEmptyMesh) {
  const ZySmartPtr<ZyTriangleMeshBVTree> mesh(new ZyTriangleMeshBVTree());
  Cube cube;
  cube.addTo(*mesh);
  ASSERT_TRUE(mesh->build());
  const void* tree = record(*mesh)->tree;
  ASSERT_NE(tree, nullptr);
  EXPECT_TRUE(mesh->build());
  EXPECT_EQ(record(*mesh)->tree, tree);
  EXPECT_FALSE(mesh->addTriangleByVertexCopy(cube.corners[0], cube.corners[1], cube.corners[2]));
  EXPECT_EQ(mesh->getTriangleCount(), 12);

  const ZySmartPtr<ZyTriangleMeshBVTree> empty(new ZyTriangleMeshBVTree(4));
  LogCapture log;
  EXPECT_FALSE(empty->build());
  EXPECT_TRUE(log.contains("ZyTriangleMesh::build: Can't build the mesh.\n", Zy::kLogDebug));
  EXPECT_FALSE(empty->isBuilt());
}

// Shared, not copied, for every option; a deformable one says so.
TEST(ZyTriangleMeshBVTreeTest, CloneIsTheShapeItself) {
  for (auto options : {ZyTriangleMeshBVTree::kDefault, ZyTriangleMeshBVTree::kNodeHook,
                       ZyTriangleMeshBVTree::kDeformable}) {
    const ZySmartPtr<ZyTriangleMeshBVTree> mesh(new ZyTriangleMeshBVTree(1, options));
    LogCapture log;
    EXPECT_EQ(mesh->clone(), mesh.get());
    EXPECT_EQ(log.contains("ZyTriangleMesh::clone(): cloning of a deformable ZyTriangleMesh is not implemented, it "
                           "will be shared.\n",
                           Zy::kLogDebug),
              options == ZyTriangleMeshBVTree::kDeformable);
  }
}

// The caller's cube doubled in place and refitted: volume 8, centre (1, 1, 1).
TEST(ZyTriangleMeshBVTreeTest, ADeformableCubeScaledInPlaceHasTheNewVolumeAfterDeform) {
  Cube cube;
  const ZySmartPtr<ZyTriangleMeshBVTree> mesh(new ZyTriangleMeshBVTree(12, ZyTriangleMeshBVTree::kDeformable));
  cube.addTo(*mesh);
  ASSERT_TRUE(mesh->build());
  EXPECT_NEAR(mesh->getVolume(), 1.0, 1e-12);
  for (auto& p : cube.corners)
    for (double& x : p) x *= 2.0;
  mesh->deform();
  EXPECT_NEAR(mesh->getVolume(), 8.0, 1e-12);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(mesh->getCOM()[k], 1.0, 1e-12);
  double n[3];
  mesh->getTriangleNormal(2, n);
  EXPECT_DOUBLE_EQ(n[2], 1.0);
}

// A flat 4 x 2 rectangle: its root box lies in the plane about the rectangle's centre, with half
// extents 2, 1 and 0 widened by at most a percent of the mesh's size.
TEST(ZyTriangleMeshBVTreeTest, TheOrientedBoxOfAFlatRectangleHugsIt) {
  double v[4][3] = {{-1, 0, 3}, {3, 0, 3}, {3, 2, 3}, {-1, 2, 3}};
  const ZySmartPtr<ZyTriangleMeshBVTree> mesh(new ZyTriangleMeshBVTree(2));
  ASSERT_TRUE(mesh->addTriangle(v[0], v[1], v[2]));
  ASSERT_TRUE(mesh->addTriangle(v[0], v[2], v[3]));
  double m[4][4], e[3];
  {
    LogCapture log;
    mesh->getOrientedBoundingBox(m, &e[0], &e[1], &e[2]);
    EXPECT_TRUE(log.contains("ZyTriangleMesh::getOrientedBoundingBox: the mesh is not built.\n", Zy::kLogDebug));
  }
  ASSERT_TRUE(mesh->build());
  mesh->getOrientedBoundingBox(m, &e[0], &e[1], &e[2]);
  std::sort(e, e + 3);
  const double half[3] = {0.0, 1.0, 2.0};
  for (int k = 0; k < 3; ++k) {
    EXPECT_GE(e[k], half[k] - 1e-9) << k;
    EXPECT_LE(e[k], half[k] + 0.02) << k;
  }
  EXPECT_NEAR(m[3][0], 1.0, 1e-9);
  EXPECT_NEAR(m[3][1], 1.0, 1e-9);
  EXPECT_NEAR(m[3][2], 3.0, 1e-9);
}

// Indices outside the triangles and bad arrays are refused with one message; outputs untouched,
// but for the neighbours, which read none.
TEST(ZyTriangleMeshBVTreeTest, BadIndicesAndArraysAreRefused) {
  const ObjFile file(kSquare);
  const ZySmartPtr<ZyTriangleMeshBVTree> mesh(
      new ZyTriangleMeshBVTree(file.path().c_str(), 1.0, true, 0.0, false, ZyTriangleMeshBVTree::kDefault, -1, nullptr));
  double n[3] = {7, 7, 7};
  double *a = nullptr, *b = nullptr, *c = nullptr;
  int i[3] = {7, 7, 7};
  double storage[9] = {};
  const struct {
    const char* message;
    std::function<void()> call;
  } cases[] = {
      {"ZyTriangleMesh::getTriangleNormal: triangle -1 is outside the 2 triangles.\n",
       [&] { mesh->getTriangleNormal(-1, n); }},
      {"ZyTriangleMesh::getTriangleNormal: triangle 2 is outside the 2 triangles.\n",
       [&] { mesh->getTriangleNormal(2, n); }},
      {"ZyTriangleMesh::getTriangleVertexPtrs: triangle 5 is outside the 2 triangles.\n",
       [&] { mesh->getTriangleVertexPtrs(5, &a, &b, &c); }},
      {"ZyTriangleMesh::getAdjacentTriangleIndices: triangle -3 is outside the 2 triangles.\n",
       [&] { mesh->getAdjacentTriangleIndices(-3, &i[0], &i[1], &i[2]); }},
      {"ZyTriangleMesh::setVertexArray: data is null.\n", [&] { mesh->setVertexArray(nullptr, 3); }},
      {"ZyTriangleMesh::setVertexArray: count -1 is negative.\n", [&] { mesh->setVertexArray(storage, -1); }},
      {"ZyTriangleMesh::addTriangle: a corner is null.\n", [&] { mesh->addTriangle(storage, nullptr, storage); }},
  };
  for (const auto& k : cases) EXPECT_TRUE(ZyTest::logsOnlyDebug(k.message, k.call)) << k.message;
  EXPECT_EQ(n[0], 7.0);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(i[0], -1);
  EXPECT_EQ(i[1], -1);
  EXPECT_EQ(i[2], -1);
  EXPECT_EQ(mesh->getTriangleCount(), 2);
}

// Pointer-mode triangles must lie in the caller's array; once owned, the shape releases it with
// array delete (the sanitizer builds report a leak or a mismatched delete).
TEST(ZyTriangleMeshBVTreeTest, TheVertexArrayIsTheCallersUntilOwnershipIsTaken) {
  auto* data = new double[12]{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  double outside[3] = {5, 5, 5};
  {
    const ZySmartPtr<ZyTriangleMeshBVTree> mesh(new ZyTriangleMeshBVTree(2));
    mesh->setVertexArray(data, 4);
    double* begin = nullptr;
    int count = 0;
    mesh->getVertexArray(&begin, &count);
    EXPECT_EQ(begin, data);
    EXPECT_EQ(count, 4);
    EXPECT_TRUE(mesh->addTriangle(data, data + 3, data + 6));
    EXPECT_FALSE(mesh->addTriangle(data, data + 6, outside));
    EXPECT_TRUE(mesh->addTriangle(data, data + 6, data + 9));
    mesh->takeVertexOwnership();
    ASSERT_TRUE(mesh->build());
    int n[3];
    mesh->getAdjacentTriangleIndices(0, &n[0], &n[1], &n[2]);
    EXPECT_EQ(n[2], 1);
  }
}

// Through the shape: a quad whose second fan triangle a filter refuses, flipped, saved again.
struct RefuseSecondOfFan : Zy::ZyTriangleFilter {
  bool acceptTriangle(int fanIndex, ZyTriangleMeshBVTree::Vector3*, ZyTriangleMeshBVTree::Vector3*,
                      ZyTriangleMeshBVTree::Vector3*) override {
    return fanIndex != 2;
  }
};

TEST(ZyTriangleMeshBVTreeTest, TheFileConstructorFiltersFlipsScalesAndSaves) {
  const ObjFile file("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n", "zy_quad");
  RefuseSecondOfFan filter;
  const ZySmartPtr<ZyTriangleMeshBVTree> mesh(new ZyTriangleMeshBVTree(
      file.path().c_str(), 2.0, true, 0.0, true, ZyTriangleMeshBVTree::kDefault, -1, &filter));
  ASSERT_TRUE(mesh->isBuilt());
  ASSERT_EQ(mesh->getTriangleCount(), 1);
  ZyTriangleMeshBVTree::Vector3 normal;
  mesh->getTriangleNormal(0, &normal);
  EXPECT_EQ(normal, ZyTriangleMeshBVTree::Vector3(0, 0, -1));
  const std::string saved = ZyTest::tempPath("zy_quad_saved") + ".obj";
  ASSERT_TRUE(mesh->saveToFile(saved.c_str()));
  EXPECT_EQ(ZyTest::readFile(saved), "v 2 0 0\nv 0 0 0\nv 2 2 0\ng one\nf 1 2 3\n");
  std::remove(saved.c_str());
}

// A 20 m floor of two triangles read from an OBJ file, on a static part; a 1 m box of mass 1
// dropped from z 1 rests at its half height after 2 s of steps of 1/60 s.
TEST(ZyTriangleMeshBVTreeTest, ABoxDroppedOnAFloorReadFromAFileComesToRest) {
  const ObjFile file("v -10 -10 0\nv 10 -10 0\nv 10 10 0\nv -10 10 0\nf 1 2 3 4\n", "zy_floor");
  auto* universe = new Zy::ZyUniverse(2000, 10000, nullptr);
  Zy::ZyFrame::instance()->addUniverse(universe);
  Zy::ZyFrame::instance()->setTimeStep(1.0 / 60.0);
  auto* floor = new ZyTriangleMeshBVTree(file.path().c_str(), 1.0, true, 0.0, false, ZyTriangleMeshBVTree::kDefault,
                                         -1, nullptr);
  ASSERT_TRUE(floor->isBuilt());
  auto* ground = new Zy::ZyPart();
  ASSERT_TRUE(universe->addPart(ground));
  ground->setControl(Zy::ZyPart::kControlStatic);
  auto* floorGeometry = new Zy::ZyCollisionGeometry(floor);
  ASSERT_TRUE(ground->addCollisionGeometry(floorGeometry));
  EXPECT_EQ(floorGeometry->getRequestID(), 1);
  auto* box = new Zy::ZyPart(1.0);
  Zy::ZyTransform pose;
  pose.setTranslation(0, 0, 1);
  box->setTransform(pose);
  ASSERT_TRUE(universe->addPart(box));
  ASSERT_TRUE(box->addCollisionGeometry(new Zy::ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0))));
  for (int i = 0; i < 120; ++i) Zy::ZyFrame::instance()->step();
  EXPECT_NEAR(box->getPosition()[2], 0.5, 1e-3);
  const auto v = box->getLinearVelocity();
  EXPECT_LT(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 1e-3);
  Zy::ZyFrame::release();
}

}  // namespace
