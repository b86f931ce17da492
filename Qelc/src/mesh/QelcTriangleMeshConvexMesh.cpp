// Triangle mesh against convex mesh: the walk prunes a node when GJK keeps the rounded convex,
// widened by the summed tolerances, off the node's box; leaf triangles go to the convex-triangle
// contact function in the mesh's frame.
#include <ZyPlatform/Mutex.h>

#include "CnvConvexConvex.h"
#include "CnvPolyhedron.h"
#include "CxConvex.h"
#include "QelcConvexMesh.h"
#include "QelcConvexMeshTerrain.h"
#include "QelcContactSimplify.h"
#include "QelcIntersectThreadedData.h"
#include "QelcTriangleMeshPairs.h"
#include "QelcTriangleMeshPairsInternal.h"

namespace {

struct ConvexWalk {
  QelcIntersectResult* result;
  QelcGeometry* convex;
  const QelcGeometry* mesh;
  lsTransform meshInConvex;  // T_AB
  lsTransform convexInMesh;  // T_BA
  double tolerance;
  CnvPolyhedron* box;        // the node box, resized per node
  Convex shape;              // the convex, in its own frame
  void* coherence;
};

// Each leaf gets the room left; with none (touch only) the contact function only answers.
void IxBVNodeConvex(ConvexWalk& w, const BVNode* node) {
  QelcIntersectResult* result = w.result;
  if (QelcMeshPairIsLeaf(node)) {
    CxTriangleNE tri;
    QelcMeshPairLeafTriangle(w.mesh, node->triangle, nullptr, nullptr, true, tri);
    const int first = result->contactCount;
    const int room = result->capacity - first;
    int n = 0;
    if (ConvexMeshTriFn(w.convex, &w.convexInMesh, &tri, room, room > 0 ? result->contacts + first : nullptr, &n,
                        result)) {
      result->intersectReturn = 1;
      result->contactCount += n;
      QelcMeshPairDropFlushTouches(result, first, tri);
      QelcMeshPairSetIds(result, first, node->triangle);
    }
    return;
  }
  CnvResizeBox(w.box, node->box.halfExtents);
  lsTransform pose = QelcMeshPairNodePose(node->box, w.meshInConvex);
  Convex nodeBox = {w.box, &pose, 0.0};
  // The query runs on a copy that has no room, so it never adds to the result.
  QelcIntersectResult query = *result;
  query.capacity = 0;
  if (!ConvexConvexFn1(&query, &nodeBox, &w.shape, w.tolerance, w.coherence, true)) return;
  IxBVNodeConvex(w, node->left);
  if (result->capacity == 0 && result->intersectReturn) return;
  IxBVNodeConvex(w, node->right);
}

// One box polyhedron per call; the hull machinery behind it must not run on two threads at once.
CnvPolyhedron* makeNodeBox(const QelcIntersectResult* result) {
  ZyPlatform::Mutex* lock = result->threadedData ? result->threadedData->sharedStateMutex : nullptr;
  if (!lock) return CnvCreateUnitBox();
  ZyPlatform::MutexLock guard(*lock);
  return CnvCreateUnitBox();
}

// Normals from the convex toward the mesh and world positions; the group normals only rotated.
void contactsToWorld(QelcIntersectResult* result, const lsTransform& mesh) {
  for (int i = 0; i < result->contactCount; ++i) {
    QelcContact& c = result->contacts[i];
    const lsVec3 p = c.position, n = {-c.normal.x, -c.normal.y, -c.normal.z};
    mesh.transform(p, c.position);
    mesh.transformWithoutTranslate(n, c.normal);
    c.surfaceIndex = kQelcContactSurfaceUnset;
  }
  const lsVec3 n = {-result->normal.x, -result->normal.y, -result->normal.z};
  mesh.transformWithoutTranslate(n, result->normal);
  for (int g = 0; g < result->groupCount; ++g) {
    const lsVec3 gn = result->groups[g].normal;
    mesh.transformWithoutTranslate(gn, result->groups[g].normal);
  }
}

}  // namespace

int QelcTriangleMeshConvexMeshIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  // An ungreeted pair has no coherence record for the node queries.
  QEL_REFUSE_IF(pair && !pair->interactionData, 0, "The pair was not greeted by its hello.\n");
  QelcPairModels m{};
  if (!QelcMeshPairBegin(__func__, pair, result, kQelcGeometryConvex, m)) return 0;
  ConvexWalk w;
  w.result = result;
  w.convex = m.b->geometry;
  w.mesh = m.geometryA;
  w.meshInConvex.thisIsFirstThenInverseSecond(*m.transformA, *m.transformB);
  w.convexInMesh.thisIsFirstThenInverseSecond(*m.transformB, *m.transformA);
  w.tolerance = m.tolerance;
  w.shape = {QelcConvexMeshGetPolyhedron(w.convex), nullptr, QelcConvexGetRadius(w.convex)};
  w.coherence = pair->interactionData;
  w.box = makeNodeBox(result);
  if (!w.box) return 0;

  result->intersectReturn = 0;
  result->normal = {0.0, 0.0, 0.0};
  QelcMeshPairScratch scratch(result);
  const int maxCount = pair->request->contactMaxCount;
  const bool touchOnly = maxCount == 0;
  if (touchOnly) result->capacity = 0;
  IxBVNodeConvex(w, QelcMeshPairRoot(w.mesh));
  cnvFreeHull(w.box);
  const int count = result->contactCount;
  scratch.restore();
  if (touchOnly || count == 0) {
    result->contactCount = 0;
    result->groupCount = 0;
    return touchOnly ? result->intersectReturn : 0;
  }
  result->contactCount = 0;
  lsVec3 hint = {0.0, 0.0, 0.0};
  for (int i = 0; i < count; ++i) {
    const lsVec3& n = scratch.buffer()[i].normal;
    hint = {hint.x + n.x, hint.y + n.y, hint.z + n.z};
  }
  hint.normalize();
  QelcContactSimplifyBufferToResult(hint, scratch.buffer(), count, result, "TriangleMeshConvexMesh", nullptr);
  contactsToWorld(result, *m.transformA);
  result->intersectReturn = result->contactCount > 0;
  return result->intersectReturn;
}

void QelcTriangleMeshConvexMeshTermAction(QelcFramework*) {}

int QelcTriangleMeshConvexMeshRegisterInteraction() {
  QelcRegisterTermAction(QelcTriangleMeshConvexMeshTermAction);
  QelcConvexMeshSetRow(kQelcGeometryTriangleMesh, kQelcGeometryConvex, QelcTriangleMeshConvexMeshIntersect);
  return 1;
}
