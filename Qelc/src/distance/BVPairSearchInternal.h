#pragma once
// What the best-first searches over pairs of tree nodes share (the mesh distance and the mesh
// penetration): the open-pair heap, the placement of a mesh model and the relative pose of two,
// and the refusal of pairs that are not two built meshes.
#include <Zy/ZyArray>

#include "BVTree.h"
#include "CxTriangleMesh.h"
#include "QelCheck.h"
#include "QelcModel.h"
#include "QelcModelPair.h"
#include "QelcTriangleMeshDistance.h"
#include "lsVec3.h"

namespace bvsearch {

// An array heap of open entries (node pairs, or nodes against a primitive), the least lowerBound
// on top. Push sifts up while the parent is strictly greater; pop sifts the last entry down from
// the root, taking the smaller child (the right one on a tie) while it is strictly smaller. Equal
// bounds have no further order.
template <class Entry>
class BestFirstHeap {
 public:
  bool empty() const { return mItems.empty(); }
  const Entry& top() const { return mItems[0]; }

  // False when the heap cannot grow (logged by the array): the pair is left out, the heap intact.
  bool push(const Entry& pair) {
    const size_t n = mItems.size();
    mItems.push_back(pair);
    if (mItems.size() == n) return false;
    size_t i = n;
    while (i > 0) {
      const size_t parent = (i - 1) / 2;
      if (!(mItems[parent].lowerBound > pair.lowerBound)) break;
      mItems[i] = mItems[parent];
      i = parent;
    }
    mItems[i] = pair;
    return true;
  }

  Entry pop() {
    const Entry top = mItems[0];
    const Entry last = mItems.back();
    mItems.pop_back();
    const size_t n = mItems.size();
    if (n == 0) return top;
    size_t i = 0;
    for (;;) {
      const size_t left = 2 * i + 1, right = left + 1;
      if (left >= n) break;
      size_t child = left;
      if (right < n && !(mItems[left].lowerBound < mItems[right].lowerBound)) child = right;
      if (!(mItems[child].lowerBound < last.lowerBound)) break;
      mItems[i] = mItems[child];
      i = child;
    }
    mItems[i] = last;
    return top;
  }

 private:
  Zy::ZyArray<Entry> mItems;
};
using PairHeap = BestFirstHeap<BVPairDist>;

inline bool isLeaf(const BVDNode* node) { return !node->left && !node->right; }

// The triangle of the leaf reached by following first children.
inline int leftmostTriangle(const BVDNode* node) {
  while (node->left) node = node->left;
  return node->triangle;
}

// A model's placement: its transform's rows 0 to 2 as the rotation, row 3 as the translation.
inline BVTransform modelPose(const QelcModel* model) {
  const double* T = QelcModelGetTransformPtr(model);
  BVTransform pose;
  for (int k = 0; k < 9; ++k) pose.rotation[k] = T[4 * (k / 3) + k % 3];
  for (int k = 0; k < 3; ++k) pose.translation[k] = T[12 + k];
  return pose;
}

inline lsVec3 rotate(const BVTransform& pose, const lsVec3& v) {
  const double* R = pose.rotation;
  return {v.x * R[0] + v.y * R[3] + v.z * R[6], v.x * R[1] + v.y * R[4] + v.z * R[7],
          v.x * R[2] + v.y * R[5] + v.z * R[8]};
}

// p.x·row0 + p.y·row1 + p.z·row2 + t.
inline lsVec3 place(const BVTransform& pose, const lsVec3& p) {
  const lsVec3 r = rotate(pose, p);
  return {r.x + pose.translation[0], r.y + pose.translation[1], r.z + pose.translation[2]};
}

// A world direction along the pose's rows: (d·row0, d·row1, d·row2).
inline lsVec3 unrotate(const BVTransform& pose, const lsVec3& d) {
  const double* R = pose.rotation;
  return {d.x * R[0] + d.y * R[1] + d.z * R[2], d.x * R[3] + d.y * R[4] + d.z * R[5],
          d.x * R[6] + d.y * R[7] + d.z * R[8]};
}

// The second pose in the first one's frame: row j = (A0·Bj, A1·Bj, A2·Bj),
// t = ((tB − tA)·A0, (tB − tA)·A1, (tB − tA)·A2).
inline BVTransform relativePose(const BVTransform& a, const BVTransform& b) {
  BVTransform r;
  for (int j = 0; j < 3; ++j) {
    const lsVec3 bj = unrotate(a, lsVec3{b.rotation[3 * j], b.rotation[3 * j + 1], b.rotation[3 * j + 2]});
    r.rotation[3 * j] = bj.x, r.rotation[3 * j + 1] = bj.y, r.rotation[3 * j + 2] = bj.z;
  }
  const lsVec3 t = unrotate(a, lsVec3{b.translation[0] - a.translation[0], b.translation[1] - a.translation[1],
                                      b.translation[2] - a.translation[2]});
  r.translation[0] = t.x, r.translation[1] = t.y, r.translation[2] = t.z;
  return r;
}

// A triangle's corners and stored normal, carried by a pose.
struct PlacedTriangle {
  lsVec3 vertex[3];
  lsVec3 normal;
};

inline PlacedTriangle placedTriangle(const QelcGeometry* mesh, int triangle, const BVTransform& pose) {
  lsVec3 *p0, *p1, *p2, *n;
  CxTriangleMeshGetTriangleVertexPtrs(mesh, triangle, &p0, &p1, &p2);
  CxTriangleMeshGetTriangleNormalPtr(mesh, triangle, &n);
  return {{place(pose, *p0), place(pose, *p1), place(pose, *p2)}, rotate(pose, *n)};
}

// The pair's two models hold built triangle meshes (refused otherwise, under the caller's name).
inline bool meshPairUsable(const QelcModelPair* pair, const char* caller) {
  if (!pair) return QelRefuse(caller, "Pair is null.\n");
  if (!pair->modelA || !pair->modelB) return QelRefuse(caller, "Model is null.\n");
  const QelcGeometry* a = QelcModelGetGeometry(pair->modelA);
  const QelcGeometry* b = QelcModelGetGeometry(pair->modelB);
  if (!a || !b) return QelRefuse(caller, "Geometry is null.\n");
  const int mesh = CxTriangleMeshGetTypeId();
  if (a->typeId != mesh || b->typeId != mesh) return QelRefuse(caller, "A model is not a triangle mesh.\n");
  if (!CxTriangleMeshIsBuilt(a) || !CxTriangleMeshIsBuilt(b))
    return QelRefuse(caller, "A triangle mesh is not built or has no triangles.\n");
  return true;
}

}  // namespace bvsearch
