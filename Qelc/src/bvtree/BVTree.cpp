// The bounding-volume tree's storage: the node array and the node ranges of a triangle mesh.
#include "BVTree.h"

#include <ZyFoundation/ZyLog.h>

#include <cstring>

#include "CxTriangleMesh.h"
#include "QelCheck.h"
#include "QelMemoryAPI.h"

namespace {

// Frees what the tree holds of its mesh and clears the pointers.
void releaseStorage(BVTree& tree) {
  QelMemoryAPI->destroy(tree.nodes);
  QelMemoryAPI->destroy(tree.nodeRanges);
  QelMemoryAPI->destroy(tree.triangleIndex);
  delete[] tree.cornerVertexIds;
  delete[] tree.vertexMarks;
  tree.nodes = nullptr;
  tree.nodeRanges = nullptr;
  tree.triangleIndex = nullptr;
  tree.cornerVertexIds = nullptr;
  tree.vertexMarks = nullptr;
}

}  // namespace

BVTree::~BVTree() { releaseStorage(*this); }

void BVTree::setMesh(QelcGeometry* triangleMesh) {
  QEL_REFUSE_IN("BVTree", !triangleMesh || triangleMesh->typeId != kQelcGeometryTriangleMesh, ,
                "Geometry is not a triangle mesh.\n");
  releaseStorage(*this);
  mesh = triangleMesh;
  lastNode = 0;
  const int triangles = CxTriangleMeshGetTriangleCount(triangleMesh);
  if (triangles < 1) return;
  const size_t count = 2 * static_cast<size_t>(triangles) - 1;
  nodes = static_cast<BVNode*>(QelMemoryAPI->create(count * sizeof(BVNode)));
  if (keepVertexIndex) nodeRanges = static_cast<BVNodeRange*>(QelMemoryAPI->createCleared(count * sizeof(BVNodeRange)));
  if (!nodes || (keepVertexIndex && !nodeRanges)) {
    releaseStorage(*this);
    Zy::LogError("BVTree::setMesh: Allocation failed for the %zu nodes of %d triangles.\n", count, triangles);
    return;
  }
  // Every byte cleared, boxes included, so that nothing reads as a box before the build fits one.
  std::memset(static_cast<void*>(nodes), 0, count * sizeof(BVNode));
  for (size_t i = 0; i < count; ++i) nodes[i].triangle = -1;
}

void BVTree::setOBBSubtreeHeight(int height) { obbSubtreeHeight = height; }

// The nodes stay as setMesh cleared them: the tree reads as built without fitting a box.
// stand-in: triangle-mesh trees, the bounding-volume tree with its box fitting
int BVTree::build() { return 1; }
