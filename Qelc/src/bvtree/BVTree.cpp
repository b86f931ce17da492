// The bounding-volume tree of a triangle mesh: its storage, the recursive split and the vertex index.
#include "BVTree.h"

#include <ZyFoundation/ZyLog.h>

#include <algorithm>
#include <functional>
#include <cstring>
#include <new>

#include "BVTreeMeshInternal.h"
#include "CxTriangleMesh.h"
#include "ObbFinder.h"
#include "QelCheck.h"
#include "QelMemoryAPI.h"
#include "lsVec3Math.h"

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

int BVTree::build() {
  const int n = mesh ? CxTriangleMeshGetTriangleCount(mesh) : 0;
  if (!nodes || n < 1) return 1;
  auto* order = static_cast<int*>(QelMemoryAPI->create(sizeof(int) * static_cast<size_t>(n)));
  if (!order) {
    releaseStorage(*this);
    Zy::LogError("BVTree::build: Allocation failed for the triangle order of %d triangles.\n", n);
    return 0;
  }
  for (int i = 0; i < n; ++i) order[i] = i;
  if (obbSubtreeHeight < 0) obbSubtreeHeight = keepVertexIndex ? 1 : 999999999;
  lastNode = 0;
  splitNode(order, n, nullptr);
  if (!keepVertexIndex) {
    QelMemoryAPI->destroy(order);
    return 1;
  }
  triangleIndex = order;
  if (!buildVertexIndex()) {
    releaseStorage(*this);
    Zy::LogError("BVTree::build: Allocation failed for the vertex index of %d triangles.\n", n);
    return 0;
  }
  return 1;
}

namespace {

// floor(log2(count)), the index of the highest set bit; -1 for 0.
int levelOf(int count) { return count > 0 ? 31 - __builtin_clz(static_cast<unsigned>(count)) : -1; }

}  // namespace

int BVTree::splitNode(int* triangles, int count, BVNode* parent) {
  const int index = lastNode;
  BVNode* node = &nodes[index];
  node->parent = parent;
  if (keepVertexIndex) nodeRanges[index] = {triangles, count};
  const int level = levelOf(count);
  if (obbSubtreeHeight <= level) {
    AABBFinder::process(mesh, &node->box, triangles, count);
    node->kind = level == obbSubtreeHeight ? 2 : 1;
  } else {
    ObbFinder finder;
    finder.process(mesh, &node->box, triangles, count, 1);
    node->kind = 0;
  }
  if (ssrNodes) QelcBuildSSRFromOBB(mesh, node, triangles, count);
  if (count == 1) {
    node->triangle = triangles[0];
    return 0;
  }
  int leftCount = 0, rightCount = 0;
  splitOBB(mesh, &node->box, triangles, count, leftCount, rightCount);
  if (leftCount > 0) {
    node->left = &nodes[++lastNode];
    splitNode(triangles, leftCount, node);
  }
  if (rightCount > 0) {
    node->right = &nodes[++lastNode];
    splitNode(triangles + leftCount, rightCount, node);
  }
  return 1;
}

double computeTriangleMeanProjection(lsVec3** v, BVVec3* axis) {
  const lsVec3 a = {axis->x, axis->y, axis->z};
  const double p0 = lsv::dot(*v[0], a), p1 = lsv::dot(*v[1], a), p2 = lsv::dot(*v[2], a);
  return (std::min(p0, std::min(p1, p2)) + std::max(p0, std::max(p1, p2))) / 2.0;
}

namespace {

// Partitions the stretch about s along axis: a triangle whose middle lies strictly below s joins
// the front group, the others are swapped to the back. Returns the front group's size.
int partition(const CxTriangleMesh_* m, int* triangles, int count, BVVec3* axis, double s) {
  int front = 0, back = 0;
  for (int step = 0; step < count; ++step) {
    lsVec3* v[3];
    bvmesh::vertices(m, triangles[front], v);
    if (s > computeTriangleMeanProjection(v, axis)) {
      ++front;
    } else {
      std::swap(triangles[front], triangles[count - 1 - back]);
      ++back;
    }
  }
  return front;
}

}  // namespace

void splitOBB(QelcGeometry* mesh, CxObb* box, int* triangles, int count, int& leftCount, int& rightCount) {
  const CxTriangleMesh_* m = bvmesh::record(mesh);
  for (int k = 0; k < 3; ++k) {
    BVVec3 axis = {box->axes[3 * k], box->axes[3 * k + 1], box->axes[3 * k + 2]};
    double s = box->center[0] * axis.x + box->center[1] * axis.y + box->center[2] * axis.z;
    leftCount = partition(m, triangles, count, &axis, s);
    const double f = static_cast<double>(leftCount) / count;
    if (f > 0.9 || f < 0.1) {
      s += (f > 0.9 ? -0.1 : 0.1) * box->halfExtents[k];
      leftCount = partition(m, triangles, count, &axis, s);
    }
    rightCount = count - leftCount;
    if (leftCount > 0 && rightCount > 0) return;
  }
  // No axis separates the middles: alternate, the even steps to the front.
  int front = 0, back = 0;
  for (int step = 0; step < count; ++step) {
    if (step % 2 == 0) {
      ++front;
    } else {
      std::swap(triangles[front], triangles[count - 1 - back]);
      ++back;
    }
  }
  leftCount = front;
  rightCount = back;
}

void QelcBuildSSRFromOBB(QelcGeometry*, BVDNode*, int*, int) {}

double BVTree::computeTotalVolume() {
  double sum = 0.0;
  if (nodes) computeNodeVolume(nodes, sum);
  return sum;
}

void BVTree::computeNodeVolume(BVNode* node, double& sum) {
  sum += node->box.halfExtents[0] * node->box.halfExtents[1] * node->box.halfExtents[2];
  if (node->left) computeNodeVolume(node->left, sum);
  if (node->right) computeNodeVolume(node->right, sum);
}

void BVTree::printTree() {}
void BVTree::printNode(BVNode*, int) {}

// Ids by first appearance without a map: the corners sorted by (vertex address, corner index)
// put every vertex's corners together, the first of each run being where it first appears; a
// pass in corner order then numbers each vertex at its first corner.
bool BVTree::buildVertexIndex() {
  const CxTriangleMesh_* m = bvmesh::record(mesh);
  const size_t corners = 3 * static_cast<size_t>(m->triangleCount);
  struct Entry {
    const lsVec3* vertex;
    size_t corner;
  };
  auto* entries = static_cast<Entry*>(QelMemoryAPI->create(sizeof(Entry) * corners));
  auto* first = static_cast<size_t*>(QelMemoryAPI->create(sizeof(size_t) * corners));
  cornerVertexIds = new (std::nothrow) int[corners];
  bool made = entries && first && cornerVertexIds;
  if (made) {
    for (size_t c = 0; c < corners; ++c) entries[c] = {m->corners[c].vertex, c};
    std::sort(entries, entries + corners, [](const Entry& a, const Entry& b) {
      return a.vertex != b.vertex ? std::less<const lsVec3*>()(a.vertex, b.vertex) : a.corner < b.corner;
    });
    for (size_t i = 0; i < corners; ++i)
      first[entries[i].corner] = i > 0 && entries[i - 1].vertex == entries[i].vertex ? first[entries[i - 1].corner]
                                                                                     : entries[i].corner;
    int distinct = 0;
    for (size_t c = 0; c < corners; ++c) cornerVertexIds[c] = first[c] == c ? distinct++ : cornerVertexIds[first[c]];
    // Every mark differs from the first stamp the refit takes.
    vertexMarks = new (std::nothrow) unsigned[static_cast<size_t>(distinct)];
    made = vertexMarks != nullptr;
    if (made) std::fill(vertexMarks, vertexMarks + distinct, markStamp - 1u);
  }
  QelMemoryAPI->destroy(entries);
  QelMemoryAPI->destroy(first);
  if (!made) {
    delete[] cornerVertexIds;
    cornerVertexIds = nullptr;
  }
  return made;
}
