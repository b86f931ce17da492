// Triangle mesh against capsule: nodes are pruned against the capsule's box (r, r, r + h) in its
// frame, leaf triangles meet the capsule in the world.
#include "QelcCapsuleTriangleKernels.h"
#include "QelcPrimitives.h"
#include "QelcTriangleMeshPairs.h"
#include "QelcTriangleMeshPairsInternal.h"

int QelcTriangleMeshCapsuleIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPairModels m;
  if (!QelcMeshPairBegin(__func__, pair, result, kQelcGeometryCapsule, m)) return 0;
  const QelcGeometry* mesh = m.geometryA;
  const double r = QelcCapsuleGetRadius(m.geometryB), h = QelcCapsuleGetHalfLength(m.geometryB);
  QelcMeshPairBoxKeep keep;
  keep.meshInShape.thisIsFirstThenInverseSecond(*m.transformA, *m.transformB);
  keep.shapeHalf = {r, r, r + h};
  const int maxCount = pair->request->contactMaxCount;
  const bool touchOnly = maxCount == 0;
  result->normal = {0.0, 0.0, 0.0};
  QelcMeshPairScratch scratch(result);

  bool touched = false;
  auto leaf = [&](const BVNode* node) {
    // A full scratch ends the walk.
    if (result->contactCount >= result->capacity) return false;
    lsVec3 corners[3];
    CxTriangleNE tri;
    QelcMeshPairLeafTriangle(mesh, node->triangle, m.transformA, corners, true, tri);
    const int first = result->contactCount;
    if (!CapsuleCxTriangleNEIntersect(result, &tri, r, h, m.transformB, 1e-14, 1.0)) return true;
    touched = true;
    if (touchOnly) return false;
    // The triangle first, where the mesh's readers look for it; the capsule's part second.
    for (int i = first; i < result->contactCount; ++i) {
      QelcContact& c = result->contacts[i];
      c.index2 = c.index1;
      c.index1 = node->triangle;
    }
    QelcMeshPairLeafReduce(result, kQelcCapsuleTriMaxContacts);
    return true;
  };
  QelcMeshPairWalk(QelcMeshPairRoot(mesh), keep, leaf);
  if (touchOnly) {
    scratch.restore();
    result->contactCount = 0;
    result->groupCount = 0;
    return touched ? 1 : 0;
  }
  const int count = QelcMeshPairReduce(scratch, result, "TriangleMeshCapsule");
  QelcMeshPairNegateNormals(result);
  for (int i = 0; i < count; ++i) {
    QelcContact& c = result->contacts[i];
    c.surfaceIndex = QelcSwitchSurfaceIndex(c.surfaceIndex);
  }
  result->intersectReturn = count > 0;
  return count > 0;
}

int QelcTriangleMeshCapsuleRegisterInteraction() {
  return QelcPairRegister(kQelcGeometryTriangleMesh, kQelcGeometryCapsule, QelcTriangleMeshCapsuleIntersect, nullptr);
}
