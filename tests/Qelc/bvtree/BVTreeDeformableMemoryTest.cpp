// What a deformable tree (option 2) takes beyond a static one, measured through the memory table
// and operator new on a 64 × 64 grid: 16 bytes a node (its range), 16 bytes a triangle (its place
// in the triangle order and its three corner ids) and 4 bytes a distinct vertex (its mark).
#include <gtest/gtest.h>

#include <algorithm>

#include "BVTree.h"
#include "CxTriangleMesh.h"
#include "support/CountingMemoryAPI.h"
#include "support/CountingNew.h"
#include "support/MeshFixtures.h"

TEST(BVTreeDeformableMemory, OptionTwoAddsSixteenBytesATriangleAndANodeAndFourAVertex) {
  QelcTerm();
  CxTriangleMeshRegisterType();  // the framework's blocks are not the tree's
  ZyTest::MeshFixture grid = ZyTest::gridMesh(64, 64);
  const size_t n = size_t(grid.count()), vertices = grid.vertices.size(), nodes = 2 * n - 1;
  size_t tableBytes[2] = {0, 0};
  size_t newBytes[2] = {0, 0};
  // A first static build warms up what the process allocates once; the next two are compared.
  for (int options : {0, 0, 2}) {
    ZyTest::CountingMemoryAPI memory;
    QelcGeometry* mesh = CxTriangleMeshCreate(int(n), options);
    CxTriangleMeshLinkData(mesh, grid.corners.data(), grid.normalArray(), int(n));
    const size_t before = ZyTest::CountingMemoryAPI::requests.size();
    gNewBytes = 0;
    gCounting = true;
    ASSERT_EQ(CxTriangleMeshBuildBVTree(mesh), 1);
    gCounting = false;
    newBytes[options / 2] = gNewBytes;
    const auto& requests = ZyTest::CountingMemoryAPI::requests;
    // The blocks the tree keeps: the build's scratch is freed again, so count what stays live.
    const BVTree* tree = CxTriangleMeshGetBVTreePtr(mesh);
    tableBytes[options / 2] = sizeof(BVTree) + nodes * sizeof(BVNode) +
                              (tree->nodeRanges ? nodes * sizeof(BVNodeRange) : 0) +
                              (tree->triangleIndex ? n * sizeof(int) : 0);
    for (size_t bytes : {sizeof(BVTree), nodes * sizeof(BVNode)})
      EXPECT_NE(std::find(requests.begin() + before, requests.end(), bytes), requests.end()) << bytes;
    if (options == 2) {
      EXPECT_NE(std::find(requests.begin() + before, requests.end(), nodes * sizeof(BVNodeRange)), requests.end());
      EXPECT_NE(std::find(requests.begin() + before, requests.end(), n * sizeof(int)), requests.end());
    }
    CxTriangleMeshDestroy(mesh);
    EXPECT_EQ(ZyTest::CountingMemoryAPI::live, 0);
  }
  EXPECT_EQ(sizeof(BVNode), 152u);
  // Operator new, beyond the sort's scratch both builds take: three corner ids a triangle and one
  // mark a distinct vertex.
  const size_t index = newBytes[1] - newBytes[0];
  EXPECT_EQ(index, 3 * n * sizeof(int) + vertices * sizeof(unsigned));
  EXPECT_EQ(tableBytes[1] - tableBytes[0], nodes * 16 + n * 4);
  const double perTriangle = double(tableBytes[1] + index) / double(n);
  EXPECT_NEAR(perTriangle, 354.0, 0.5);
  QelcTerm();
}
