// Refit of a deformable tree after its mesh's vertices moved in place: the topology and the
// triangle-to-leaf assignment stay as built, the boxes are fitted again bottom-up, everywhere or
// only below the nodes that meet a given box. Axis-aligned inner nodes are refitted from their two
// children alone; oriented inner nodes re-measure their triangles along their current rows,
// each distinct vertex once (the vertex index and its marks).
#include <climits>
#include <cmath>

#include "BVTree.h"
#include "CxTriangleMesh.h"
#include "ObbDisjoint.h"
#include "ObbFinder.h"
#include "lsTransform.h"

namespace {

// Marks hold stamps below this; a mark equal to it was never stamped.
constexpr unsigned kUnstamped = UINT_MAX;

// The stamp of the next extent pass. When the counter reaches its last value every mark is reset
// to kUnstamped and the stamps start again at 0, so that an old mark never equals a new stamp.
unsigned takeStamp(const QelcGeometry* mesh, const unsigned* cornerVertexIds, unsigned* vertexMarks,
                   unsigned* markStamp) {
  unsigned stamp = *markStamp;
  if (stamp == kUnstamped) {
    const int corners = 3 * CxTriangleMeshGetTriangleCount(mesh);
    unsigned vertices = 0;
    for (int c = 0; c < corners; ++c)
      if (cornerVertexIds[c] + 1 > vertices) vertices = cornerVertexIds[c] + 1;
    for (unsigned v = 0; v < vertices; ++v) vertexMarks[v] = kUnstamped;
    stamp = 0;
  }
  *markStamp = stamp + 1;
  return stamp;
}

// The axis-aligned box around two boxes: child X reaches e_X,k = Σ_j h_X,j·|row_X,j[k]| from its
// centre along coordinate axis k; the rows are x, y, z in this order.
void boxAroundChildren(CxObb& box, const CxObb& a, const CxObb& b) {
  for (int k = 0; k < 3; ++k) {
    double lo = 0, hi = 0;
    for (int x = 0; x < 2; ++x) {
      const CxObb& c = x == 0 ? a : b;
      double e = 0;
      for (int j = 0; j < 3; ++j) e += c.halfExtents[j] * std::fabs(c.axes[3 * j + k]);
      const double l = c.center[k] - e, h = c.center[k] + e;
      if (x == 0 || l < lo) lo = l;
      if (x == 0 || h > hi) hi = h;
    }
    box.halfExtents[k] = (hi - lo) / 2.0;
    box.center[k] = lo + box.halfExtents[k];
  }
  for (int i = 0; i < 9; ++i) box.axes[i] = i % 4 == 0 ? 1.0 : 0.0;
}

double projection(const lsVec3& v, const lsVec3& axis) { return v.x * axis.x + v.y * axis.y + v.z * axis.z; }

}  // namespace

void AABBFinder::resizeFromOBBChild(CxObb& box, const CxObb& childA, const CxObb& childB) {
  boxAroundChildren(box, childA, childB);
}

void AABBFinder::resizeFromAABBChild(CxObb& box, const CxObb& childA, const CxObb& childB) {
  boxAroundChildren(box, childA, childB);
}

void ComputeExtremalVerticesOneTime(QelcGeometry* mesh, int* triangles, int count, const lsVec3& axis,
                                    lsVec3** maxVertex, lsVec3** minVertex, double* maxProjection,
                                    double* minProjection, unsigned* cornerVertexIds, unsigned* vertexMarks,
                                    unsigned stamp) {
  lsVec3* v[3];
  CxTriangleMeshGetTriangleVertexPtrs(mesh, triangles[0], &v[0], &v[1], &v[2]);
  *maxVertex = *minVertex = v[0];
  *maxProjection = *minProjection = projection(*v[0], axis);
  for (int j = 0; j < count; ++j) {
    const int t = triangles[j];
    CxTriangleMeshGetTriangleVertexPtrs(mesh, t, &v[0], &v[1], &v[2]);
    for (int c = 0; c < 3; ++c) {
      unsigned& mark = vertexMarks[cornerVertexIds[3 * t + c]];
      if (mark == stamp) continue;
      mark = stamp;
      const double p = projection(*v[c], axis);
      if (p > *maxProjection) *maxProjection = p, *maxVertex = v[c];
      if (p < *minProjection) *minProjection = p, *minVertex = v[c];
    }
  }
}

void ObbFinder::resize(QelcGeometry* triangleMesh, CxObb* obb, int* list, int n, unsigned* cornerVertexIds,
                       unsigned* vertexMarks, unsigned* markStamp) {
  mesh = triangleMesh;
  box = obb;
  triangles = list;
  count = n;
  if (n == 1) {
    computeObbOneTriangle();
    return;
  }
  double centre[3] = {0, 0, 0};
  for (int k = 0; k < 3; ++k) {
    const lsVec3 row = {obb->axes[3 * k], obb->axes[3 * k + 1], obb->axes[3 * k + 2]};
    const unsigned stamp = takeStamp(triangleMesh, cornerVertexIds, vertexMarks, markStamp);
    lsVec3 *hiVertex, *loVertex;
    double hi, lo;
    ComputeExtremalVerticesOneTime(triangleMesh, list, n, row, &hiVertex, &loVertex, &hi, &lo, cornerVertexIds,
                                   vertexMarks, stamp);
    const double h = std::fabs(hi - lo) / 2.0;
    obb->halfExtents[k] = h;
    centre[0] += (lo + h) * row.x;
    centre[1] += (lo + h) * row.y;
    centre[2] += (lo + h) * row.z;
  }
  for (int k = 0; k < 3; ++k) obb->center[k] = centre[k];
  orderAxes(obb);
}

void BVTree::refitLeaf(BVNode* node) {
  if (node->kind == 0) {
    ObbFinder finder;
    finder.process(mesh, &node->box, &node->triangle, 1, 0);
  } else {
    AABBFinder::process(mesh, &node->box, &node->triangle, 1);
  }
}

void BVTree::refitInner(BVNode* node) {
  if (node->kind == 2) {
    AABBFinder::resizeFromOBBChild(node->box, node->left->box, node->right->box);
  } else if (node->kind == 1) {
    AABBFinder::resizeFromAABBChild(node->box, node->left->box, node->right->box);
  } else {
    const BVNodeRange& range = nodeRanges[node - nodes];
    ObbFinder finder;
    // The ids are non-negative: the tree keeps them as int, the extent passes read them unsigned.
    finder.resize(mesh, &node->box, range.firstTriangle, range.count, reinterpret_cast<unsigned*>(cornerVertexIds),
                  vertexMarks, &markStamp);
  }
}

void BVTree::deform(BVNode* node) {
  if (!node->left) {
    refitLeaf(node);
    return;
  }
  deform(node->left);
  deform(node->right);
  refitInner(node);
}

bool BVTree::deformInBBox(BVNode* node, const lsVec3& halfExtents, const lsTransform& boxPose) {
  // The node's box in the query box's frame (row vectors: rows·R, centre·R + t).
  lsTransform T;
  for (int i = 0; i < 3; ++i) {
    const lsVec3 row = {node->box.axes[3 * i], node->box.axes[3 * i + 1], node->box.axes[3 * i + 2]};
    lsVec3 turned;
    boxPose.transformWithoutTranslate(row, turned);
    T.m[i][0] = turned.x, T.m[i][1] = turned.y, T.m[i][2] = turned.z, T.m[i][3] = 0.0;
  }
  const lsVec3 centre = {node->box.center[0], node->box.center[1], node->box.center[2]};
  lsVec3 placed;
  boxPose.transform(centre, placed);
  T.m[3][0] = placed.x, T.m[3][1] = placed.y, T.m[3][2] = placed.z, T.m[3][3] = 1.0;
  const lsVec3 nodeHalfExtents = {node->box.halfExtents[0], node->box.halfExtents[1], node->box.halfExtents[2]};
  if (obbDisjoint(T, halfExtents, nodeHalfExtents)) return false;

  if (!node->left) {
    refitLeaf(node);
    lsVec3 *v0, *v1, *v2, *n;
    CxTriangleMeshGetTriangleVertexPtrs(mesh, node->triangle, &v0, &v1, &v2);
    CxTriangleMeshGetTriangleNormalPtr(mesh, node->triangle, &n);
    const lsVec3 e1 = {v1->x - v0->x, v1->y - v0->y, v1->z - v0->z};
    const lsVec3 e2 = {v2->x - v0->x, v2->y - v0->y, v2->z - v0->z};
    lsVec3::cross(e1, e2, *n);
    n->normalize();
    return true;
  }
  const bool left = deformInBBox(node->left, halfExtents, boxPose);
  const bool right = deformInBBox(node->right, halfExtents, boxPose);
  if (!left && !right) return false;
  refitInner(node);
  return true;
}

void BVTree::getDepth(int* minDepth, int* maxDepth, BVNode* node, int depth) {
  if (depth == 0) {
    *maxDepth = 0;
    *minDepth = 1000000;
  }
  if (!node->left) {
    if (depth > *maxDepth) *maxDepth = depth;
    if (depth < *minDepth) *minDepth = depth;
    return;
  }
  getDepth(minDepth, maxDepth, node->left, depth + 1);
  getDepth(minDepth, maxDepth, node->right, depth + 1);
}
