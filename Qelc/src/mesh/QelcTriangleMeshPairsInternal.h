#pragma once
// What the pairs of a triangle mesh (model A) against another shape (model B) share: the boundary
// checks, the scratch buffer the tree walks collect into, the leaf triangle and the node boxes
// carried into the shape's frame.
//
// A walk appends into a 1000-contact buffer on the caller's stack (about 96 KB), installed in the
// result in place of its own buffer; the result's buffer comes back before the final reduction
// and on every return path.
#include <algorithm>

#include "BVTree.h"
#include "CxTriangleMesh.h"
#include "CxTriangleNE.h"
#include "ObbDisjoint.h"
#include "QelPool.h"
#include "QelcContactSimplify.h"
#include "QelcPairsInternal.h"

// Contacts one walk collects before its final reduction.
constexpr int kQelcMeshPairScratchCount = 1000;

// QelcPairBegin for a mesh pair: also refuses a mesh that is unbuilt or has no triangle (one
// message, the result as it was). needsRequest false lets a pair without a request through.
inline bool QelcMeshPairBegin(const char* function, QelcModelPair* pair, QelcIntersectResult* result, int shapeType,
                              QelcPairModels& m, bool needsRequest = true) {
  // Only a mesh model A is looked at here; QelcPairBegin reports every other fault.
  const QelcGeometry* mesh = pair && pair->modelA ? pair->modelA->geometry : nullptr;
  if (result && mesh && mesh->typeId == kQelcGeometryTriangleMesh &&
      (!CxTriangleMeshIsBuilt(mesh) || CxTriangleMeshGetTriangleCount(mesh) < 1))
    return QelRefuse(function, "The mesh is not built or has no triangle.\n");
  return QelcPairBegin(function, pair, result, kQelcGeometryTriangleMesh, shapeType, m, needsRequest);
}

// The scratch buffer installed in a result for the walk; restore() puts the result's own back
// (the destructor does it on any other return path).
class QelcMeshPairScratch {
 public:
  explicit QelcMeshPairScratch(QelcIntersectResult* result)
      : mResult(result), mContacts(result->contacts), mCapacity(result->capacity) {
    result->contacts = mBuffer;
    result->capacity = kQelcMeshPairScratchCount;
  }
  ~QelcMeshPairScratch() { restore(); }
  QelcMeshPairScratch(const QelcMeshPairScratch&) = delete;
  QelcMeshPairScratch& operator=(const QelcMeshPairScratch&) = delete;

  void restore() {
    mResult->contacts = mContacts;
    mResult->capacity = mCapacity;
  }
  QelcContact* buffer() { return mBuffer; }
  int ownCapacity() const { return mCapacity; }

 private:
  QelcIntersectResult* mResult;
  QelcContact* mContacts;
  int mCapacity;
  QelcContact mBuffer[kQelcMeshPairScratchCount];
};

// The mesh's tree root (the mesh is built).
inline BVNode* QelcMeshPairRoot(const QelcGeometry* mesh) {
  return reinterpret_cast<const CxTriangleMesh*>(mesh)->tree->nodes;
}

inline bool QelcMeshPairIsLeaf(const BVNode* node) { return !node->left && !node->right; }

// Leaf triangle i on the corners carried by toWorld (null: the mesh's own vertices, in place):
// id i, the mesh's folds when withFolds (else none: cosine -2.0, sine 0), then edges and normal.
inline void QelcMeshPairLeafTriangle(const QelcGeometry* mesh, int i, const lsTransform* toWorld, lsVec3* corners,
                                     bool withFolds, CxTriangleNE& tri) {
  lsVec3* p[3];
  CxTriangleMeshGetTriangleVertexPtrs(mesh, i, &p[0], &p[1], &p[2]);
  if (toWorld) {
    for (int k = 0; k < 3; ++k) toWorld->transform(*p[k], corners[k]);
    QelcTriangleNEInit(&tri, &corners[0], &corners[1], &corners[2]);
  } else {
    QelcTriangleNEInit(&tri, p[0], p[1], p[2]);
  }
  tri.id = i;
  if (withFolds) {
    lsVec3 c, s;
    CxTriangleMeshGetEdgeAngles(mesh, i, &c, &s);
    tri.edgeCos[0] = c.x, tri.edgeCos[1] = c.y, tri.edgeCos[2] = c.z;
    tri.edgeSin[0] = s.x, tri.edgeSin[1] = s.y, tri.edgeSin[2] = s.z;
  }
  QelcTriangleNEBuild(&tri);
}

// A node's box placed by rel (mesh frame to the other frame): rows R_k·rel, centre c·rel + t.
inline lsTransform QelcMeshPairNodePose(const CxObb& box, const lsTransform& rel) {
  lsTransform pose = lsTransform::kIdentity;
  for (int k = 0; k < 3; ++k) {
    lsVec3 axis;
    rel.transformWithoutTranslate(lsVec3{box.axes[3 * k], box.axes[3 * k + 1], box.axes[3 * k + 2]}, axis);
    pose.m[k][0] = axis.x, pose.m[k][1] = axis.y, pose.m[k][2] = axis.z;
  }
  lsVec3 c;
  rel.transform(lsVec3{box.center[0], box.center[1], box.center[2]}, c);
  pose.m[3][0] = c.x, pose.m[3][1] = c.y, pose.m[3][2] = c.z;
  return pose;
}

// Walks the tree from node: a leaf goes to leaf(node), an inner node whose box keep(node) rejects
// is pruned, else the left child then the right. False as soon as a leaf asks to stop.
template <class Keep, class Leaf>
bool QelcMeshPairWalk(const BVNode* node, Keep& keep, Leaf& leaf) {
  if (QelcMeshPairIsLeaf(node)) return leaf(node);
  if (!keep(node)) return true;
  return QelcMeshPairWalk(node->left, keep, leaf) && QelcMeshPairWalk(node->right, keep, leaf);
}

// Prunes the nodes whose boxes, placed in a shape's frame by meshInShape, are apart from the box
// of the shape's half extents.
struct QelcMeshPairBoxKeep {
  lsTransform meshInShape;
  lsVec3 shapeHalf;
  bool operator()(const BVNode* node) const {
    const lsVec3 h = {node->box.halfExtents[0], node->box.halfExtents[1], node->box.halfExtents[2]};
    return obbDisjoint(QelcMeshPairNodePose(node->box, meshInShape), shapeHalf, h) == 0;
  }
};

// After a leaf: reduces the scratch in place once it has no room left for another leaf's most
// contacts, the room being what both the scratch and a block of the result's contact pool (where
// the reduction copies them) hold. Reducing sooner (at a few times the request's count) loses the
// extreme points of a face resting on many triangles, and with them the support polygon.
inline void QelcMeshPairLeafReduce(QelcIntersectResult* result, int leafMost, const QelcRequest& request) {
  int room = result->capacity;
  if (const QelPool* pool = result->contactPool) room = std::min(room, pool->structSize / int(sizeof(QelcContact)));
  if (result->contactCount > room - leafMost) QelcContactSimplifyResult(result, &request);
}

// Drops the contacts in [first, count) along a normal the triangle's folds forbid: a box face
// sunk flush into the triangle's plane, its edge on a grid line, meets the triangles beside it
// along the plane, and the box's side would be pushed sideways; their neighbours under the face
// answer for the contact.
inline void QelcMeshPairDropFlushTouches(QelcIntersectResult* result, int first, const CxTriangleNE& tri) {
  int kept = first;
  for (int i = first; i < result->contactCount; ++i) {
    const QelcContact& c = result->contacts[i];
    if (!NormalAllowedByTriNE(tri, c.normal)) continue;
    if (kept != i) result->contacts[kept] = c;
    ++kept;
  }
  result->contactCount = kept;
}

// Puts the result's own buffer back and reduces the walk's contacts into it (the contacts normal
// as the hint); the kept count, 0 when the walk found none.
inline int QelcMeshPairReduce(QelcMeshPairScratch& scratch, QelcIntersectResult* result, const char* label,
                              const QelcRequest* request = nullptr) {
  const int count = result->contactCount;
  scratch.restore();
  result->contactCount = 0;
  result->groupCount = 0;
  if (count == 0) return 0;
  return QelcContactSimplifyBufferToResult(result->normal, scratch.buffer(), count, result, label, request);
}

// Contacts i in [first, count) of the result after a kernel: the triangle's index first, 0 second.
inline void QelcMeshPairSetIds(QelcIntersectResult* result, int first, int triangle) {
  for (int i = first; i < result->contactCount; ++i) {
    result->contacts[i].index1 = triangle;
    result->contacts[i].index2 = 0;
  }
}

// Turns the kept contacts' normals (and the contacts normal) around: from the shape toward the
// mesh.
inline void QelcMeshPairNegateNormals(QelcIntersectResult* result) {
  for (int i = 0; i < result->contactCount; ++i) {
    lsVec3& n = result->contacts[i].normal;
    n = {-n.x, -n.y, -n.z};
  }
  result->normal = {-result->normal.x, -result->normal.y, -result->normal.z};
}

// How a walk's contacts leave the pair after the reduction.
enum : unsigned {
  kQelcMeshPairTurnNormals = 1,     // from the shape toward the mesh, the contacts normal too
  kQelcMeshPairSwitchSurfaces = 2,  // surface indices seen from the mesh's side
};

// The contact walk of a shape pair: installs the scratch, walks from the root with keep, hands
// each leaf's world triangle (with its folds) to kernel(tri), true when it touched. A touch ends
// the walk in touch-only mode (request contact max count 0: answer 1, no contact); otherwise
// post(first, node, tri) fixes the contacts the kernel added from first on, then the scratch is
// reduced once it lacks room for leafMost more. The walk's contacts are reduced into the result
// under request and finished as asked; 1 when some were kept.
template <class Keep, class Kernel, class Post>
int QelcMeshPairRun(const QelcPairModels& m, QelcIntersectResult* result, const QelcRequest& request, Keep& keep,
                    Kernel kernel, Post post, int leafMost, unsigned finish, const char* label) {
  const bool touchOnly = request.contactMaxCount == 0;
  result->normal = {0.0, 0.0, 0.0};
  QelcMeshPairScratch scratch(result);
  bool touched = false;
  auto leaf = [&](const BVNode* node) {
    if (result->contactCount >= result->capacity) return false;
    lsVec3 corners[3];
    CxTriangleNE tri;
    QelcMeshPairLeafTriangle(m.geometryA, node->triangle, m.transformA, corners, true, tri);
    const int first = result->contactCount;
    if (!kernel(tri)) return true;
    touched = true;
    if (touchOnly) return false;
    post(first, node, tri);
    QelcMeshPairLeafReduce(result, leafMost, request);
    return true;
  };
  QelcMeshPairWalk(QelcMeshPairRoot(m.geometryA), keep, leaf);
  if (touchOnly) {
    scratch.restore();
    result->contactCount = 0;
    result->groupCount = 0;
    return touched ? 1 : 0;
  }
  const int count = QelcMeshPairReduce(scratch, result, label, &request);
  if (finish & kQelcMeshPairTurnNormals) QelcMeshPairNegateNormals(result);
  if (finish & kQelcMeshPairSwitchSurfaces)
    for (int i = 0; i < count; ++i) result->contacts[i].surfaceIndex = QelcSwitchSurfaceIndex(result->contacts[i].surfaceIndex);
  result->intersectReturn = count > 0;
  return count > 0;
}
