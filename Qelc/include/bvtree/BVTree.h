#pragma once
// The bounding-volume tree of a triangle mesh: one leaf per triangle, two children to every inner
// node, boxes in the mesh's own coordinates. The mesh owns its tree: it allocates the record
// through QelMemoryAPI, constructs it in place, and destroys it with ~BVTree before freeing it.
//
// setMesh makes the 2n - 1 cleared nodes of an n-triangle mesh; build splits the triangles
// recursively, handing the nodes out in depth-first pre-order (a subtree is one stretch of the
// array: a node of m triangles at index i spans [i, i + 2m - 1)). Nodes covering fewer than
// 2^obbSubtreeHeight triangles get oriented boxes (kind 0), those of the next power of two the
// boundary kind 2, larger ones kind 1; both are axis-aligned.
//
// Record layouts are read directly by the mesh pair, distance and cast code: their field orders
// stay as they are.
#include "QelcCore.h"
#include "lsTransform.h"
#include "lsVec3.h"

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
  // Builds the tree over the linked mesh's triangles (a height of -1 becomes 1 for a deformable
  // tree, else 999999999); 1. 0 with an error log when memory runs out: the tree is then left
  // without nodes, so the mesh reads as unbuilt.
  int build();
  // Fills the node at lastNode for the stretch and recurses; 0 when it made a leaf, else 1.
  int splitNode(int* triangles, int count, BVNode* parent);
  // Sum of h0·h1·h2 over every node (one eighth of the boxes' volumes).
  double computeTotalVolume();
  void computeNodeVolume(BVNode* node, double& sum);
  // Write nothing.
  void printTree();
  void printNode(BVNode* node, int depth);
  // cornerVertexIds: the id of every corner's vertex, distinct by address, numbered by first
  // appearance (triangles in order, corners 0, 1, 2); vertexMarks: one mark per distinct vertex,
  // none equal to markStamp. False (both null) when memory runs out.
  bool buildVertexIndex();

  // Refit after the mesh's vertices moved in place (deformable trees; counts and connectivity as
  // built). Leaves refit their one-triangle box, inner nodes their box from their children
  // (axis-aligned kinds) or from their triangles along their current rows (oriented).
  void deform(BVNode* node);
  // Refits only the nodes whose boxes meet the box of the given half extents placed by boxPose
  // (mesh coordinates to the box's frame), and renews the stored normals of the refitted leaves'
  // triangles. True when node's box was refitted.
  bool deformInBBox(BVNode* node, const lsVec3& halfExtents, const lsTransform& boxPose);
  // The smallest and largest leaf depth below node, node at depth; depth 0 starts the count.
  void getDepth(int* minDepth, int* maxDepth, BVNode* node, int depth);

 private:
  void refitLeaf(BVNode* node);
  void refitInner(BVNode* node);
};

// Reorders the stretch so that its first leftCount triangles go to the first child and the next
// rightCount to the second: the box's rows in turn, split at the centre's projection (moved by a
// tenth of the half extent once when over 90 % fall on one side); by alternation, ceil(count/2)
// first, when no row separates.
void splitOBB(QelcGeometry* mesh, CxObb* box, int* triangles, int count, int& leftCount, int& rightCount);
// The middle of the triangle's extent along axis (not normalised).
double computeTriangleMeanProjection(lsVec3** vertices, BVVec3* axis);
// The per-node hook for swept-sphere rectangles: leaves the node as it is.
void QelcBuildSSRFromOBB(QelcGeometry* mesh, BVDNode* node, int* triangles, int count);
