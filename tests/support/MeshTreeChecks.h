#pragma once
// Checks on a built triangle mesh's tree for the tree, refit and scene tests: whether a box holds
// a point or another box (1e-9), the triangles below a node, the nodes whose box misses their
// subtree, a copy of the nodes and the world box of an oriented box; and a bump moving over a
// fixture's vertices that reports the box the moved vertices swept, old and new places.
#include <cmath>
#include <cstring>
#include <vector>

#include "BVTree.h"
#include "CxTriangleMesh.h"
#include "support/MeshFixtures.h"

namespace ZyTest {

inline bool holdsPoint(const CxObb& b, const lsVec3& p, double tolerance = 1e-9) {
  const double d[3] = {p.x - b.center[0], p.y - b.center[1], p.z - b.center[2]};
  for (int k = 0; k < 3; ++k) {
    const double s = d[0] * b.axes[3 * k] + d[1] * b.axes[3 * k + 1] + d[2] * b.axes[3 * k + 2];
    if (std::fabs(s) > b.halfExtents[k] + tolerance) return false;
  }
  return true;
}

inline bool holdsBox(const CxObb& outer, const CxObb& inner) {
  for (int corner = 0; corner < 8; ++corner) {
    lsVec3 p = {inner.center[0], inner.center[1], inner.center[2]};
    for (int k = 0; k < 3; ++k) {
      const double s = (corner >> k & 1 ? 1.0 : -1.0) * inner.halfExtents[k];
      p.x += s * inner.axes[3 * k], p.y += s * inner.axes[3 * k + 1], p.z += s * inner.axes[3 * k + 2];
    }
    if (!holdsPoint(outer, p)) return false;
  }
  return true;
}

// The triangles below node.
inline void collect(const BVNode* node, std::vector<int>& out) {
  if (!node->left) return out.push_back(node->triangle);
  collect(node->left, out);
  collect(node->right, out);
}

// Counts the nodes whose box misses one of its subtree's vertices and, when `children`, the inner
// nodes whose box misses one of its children's boxes.
inline int badNodes(QelcGeometry* mesh, bool children) {
  const BVTree* tree = CxTriangleMeshGetBVTreePtr(mesh);
  int bad = 0;
  const int nodes = 2 * CxTriangleMeshGetTriangleCount(mesh) - 1;
  for (int i = 0; i < nodes; ++i) {
    const BVNode& node = tree->nodes[i];
    std::vector<int> triangles;
    collect(&node, triangles);
    bool ok = true;
    for (int t : triangles) {
      lsVec3 *a, *b, *c;
      CxTriangleMeshGetTriangleVertexPtrs(mesh, t, &a, &b, &c);
      ok = ok && holdsPoint(node.box, *a) && holdsPoint(node.box, *b) && holdsPoint(node.box, *c);
    }
    if (children && node.left) ok = ok && holdsBox(node.box, node.left->box) && holdsBox(node.box, node.right->box);
    bad += !ok;
  }
  return bad;
}

inline std::vector<BVNode> nodesOf(QelcGeometry* mesh) {
  const BVTree* tree = CxTriangleMeshGetBVTreePtr(mesh);
  return std::vector<BVNode>(tree->nodes, tree->nodes + 2 * CxTriangleMeshGetTriangleCount(mesh) - 1);
}

// The world box of an oriented box.
inline void boundsOf(const CxObb& b, double lo[3], double hi[3]) {
  for (int k = 0; k < 3; ++k) {
    double e = 0;
    for (int j = 0; j < 3; ++j) e += b.halfExtents[j] * std::fabs(b.axes[3 * j + k]);
    lo[k] = b.center[k] - e, hi[k] = b.center[k] + e;
  }
}

// Counts the nodes of `before` whose box stays clear of [lo, hi] by `margin` and checks that each
// of them is bit for bit the tree's node now; `changed` counts those that are not.
inline int clearNodes(const std::vector<BVNode>& before, QelcGeometry* mesh, const double lo[3], const double hi[3],
                      double margin, int* changed) {
  const BVTree* tree = CxTriangleMeshGetBVTreePtr(mesh);
  int clear = 0;
  *changed = 0;
  for (size_t i = 0; i < before.size(); ++i) {
    double bl[3], bh[3];
    boundsOf(before[i].box, bl, bh);
    bool apart = false;
    for (int k = 0; k < 3; ++k) apart = apart || bl[k] > hi[k] + margin || bh[k] < lo[k] - margin;
    if (!apart) continue;
    ++clear;
    *changed += std::memcmp(&before[i], &tree->nodes[i], sizeof(BVNode)) != 0;
  }
  return clear;
}

// A bump 0.2 high and 0.5 in radius about (cx, cy) on a flat sheet: moveTo raises the fixture's
// vertices to the bump at its new centre and gives the box of the vertices that moved, old and new
// places (empty, lo > hi, when none moved).
struct MovingBump {
  double cy = 0.0;
  static constexpr double kHeight = 0.2, kRadius = 0.5;

  double heightAt(double x, double y, double cx) const {
    const double r2 = ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (kRadius * kRadius);
    return r2 < 1.0 ? kHeight * (1.0 - r2) : 0.0;
  }
  void moveTo(MeshFixture& sheet, double cx, double lo[3], double hi[3]) const {
    for (int k = 0; k < 3; ++k) lo[k] = 1e300, hi[k] = -1e300;
    for (lsVec3& v : sheet.vertices) {
      const double z = heightAt(v.x, v.y, cx);
      if (z == v.z) continue;
      const double old[3] = {v.x, v.y, v.z}, now[3] = {v.x, v.y, z};
      for (int k = 0; k < 3; ++k) {
        lo[k] = std::fmin(lo[k], std::fmin(old[k], now[k]));
        hi[k] = std::fmax(hi[k], std::fmax(old[k], now[k]));
      }
      v.z = z;
    }
  }
};

}  // namespace ZyTest
