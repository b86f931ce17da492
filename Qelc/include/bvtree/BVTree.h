#pragma once
// The bounding-volume tree of a triangle mesh: one leaf per triangle, two children to every inner
// node, boxes in the mesh's own coordinates. The mesh owns its tree: it allocates the record
// through QelMemoryAPI, constructs it in place, and destroys it with ~BVTree before freeing it.
//
// For now the tree only lays out its storage: setMesh makes the 2n - 1 cleared nodes of an
// n-triangle mesh and build leaves them as they are, so that a mesh reads as built as soon as its
// tree has nodes. The node fitting and the splits come with the triangle-mesh trees (the
// bounding-volume tree with its box fitting).
//
// Record layouts are read directly by the mesh pair, distance and cast code: their field orders
// stay as they are.
#include "QelcCore.h"

// The vector type of the tree code: x, y, z.
struct BVVec3 {
  double x, y, z;
};

// An oriented box: center + s0·h0·row0 + s1·h1·row1 + s2·h2·row2 for every |sk| <= 1. The rows
// are orthonormal, not necessarily right-handed; an axis-aligned box has the coordinate axes as
// rows, possibly in another order.
struct CxObb {
  double halfExtents[3];  // each >= 0
  double axes[9];         // row k: unit direction of axis k in mesh coordinates
  double center[3];
};

// A rigid transform placing a tree in another frame: p -> p.x·row0 + p.y·row1 + p.z·row2 + t.
struct BVTransform {
  double rotation[9];  // row k: the image of coordinate axis k
  double translation[3];
};

// One node; a leaf exactly when both children are null.
struct BVNode {
  BVNode* left;
  BVNode* right;
  BVNode* parent;  // null at the root
  CxObb box;
  int triangle;  // the mesh's triangle index at a leaf, -1 at an inner node
  int kind;      // 0 oriented box, 1 axis-aligned box, 2 axis-aligned at the boundary level
};
// The name under which the distance and penetration searches read the same record.
typedef BVNode BVDNode;

// A node's stretch of the tree's triangle order (deformable trees only).
struct BVNodeRange {
  int* firstTriangle;
  int count;
};

struct BVTree {
  QelcGeometry* mesh = nullptr;  // the triangle mesh the tree was made for
  BVNode* nodes = nullptr;       // 2n - 1 nodes for n triangles, root first, depth-first pre-order
  int lastNode = 0;              // index of the last node handed out while building
  int ssrNodes = 0;              // nonzero with the mesh's option bit 0
  int keepVertexIndex = 0;       // 2 with the mesh's option bit 1 (deformable mesh), else 0
  int obbSubtreeHeight = -1;     // levels below it get oriented boxes; -1 leaves it to the build
  int* triangleIndex = nullptr;  // triangle order after the splits (deformable trees only)
  int* cornerVertexIds = nullptr;     // three vertex ids per triangle (deformable trees only)
  unsigned* vertexMarks = nullptr;    // one visit mark per distinct vertex
  unsigned markStamp = 0;             // the next visit stamp of the refit
  BVNodeRange* nodeRanges = nullptr;  // 2n - 1 ranges (deformable trees only)

  BVTree() = default;
  // Frees the node array, the ranges, the triangle order and the vertex index.
  ~BVTree();
  BVTree(const BVTree&) = delete;
  BVTree& operator=(const BVTree&) = delete;

  // Links the tree to a triangle mesh and makes its 2n - 1 nodes, cleared: every byte zeroed
  // (no children, no parent, kind 0, empty box), then triangle -1; with keepVertexIndex also the
  // 2n - 1 cleared ranges. The storage of an earlier mesh is freed first; an
  // empty mesh gets no nodes. Refused (debug, tree kept) for a geometry that is not a triangle mesh,
  // and with an error log when memory runs out (the tree is then left without nodes).
  void setMesh(QelcGeometry* mesh);
  // -1 leaves the choice to the build.
  void setOBBSubtreeHeight(int height);
  // Builds the tree over the linked mesh's triangles; 1.
  int build();
};
