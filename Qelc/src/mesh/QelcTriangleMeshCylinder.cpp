// Triangle mesh against cylinder: nodes are pruned against the cylinder's box (r, r, H) in its
// frame, leaf triangles meet the cylinder in the world.
#include "QelcCylinderTriangle.h"
#include "QelcPrimitives.h"
#include "QelcTriangleMeshPairs.h"
#include "QelcTriangleMeshPairsInternal.h"

int QelcTriangleMeshCylinderIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPairModels m;
  if (!QelcMeshPairBegin(__func__, pair, result, kQelcGeometryCylinder, m)) return 0;
  const QelcGeometry* mesh = m.geometryA;
  const auto* cylinder = reinterpret_cast<const QelcCylinder*>(m.geometryB);
  const double r = cylinder->radius, hh = cylinder->halfHeight;
  QelcMeshPairBoxKeep keep;
  keep.meshInShape.thisIsFirstThenInverseSecond(*m.transformA, *m.transformB);
  keep.shapeHalf = {r, r, hh};
  const int maxCount = pair->request->contactMaxCount;
  const bool touchOnly = maxCount == 0;
  const bool faceNormals = pair->request->faceNormalsFirst != 0;
  result->normal = {0.0, 0.0, 0.0};
  QelcMeshPairScratch scratch(result);

  bool touched = false;
  auto leaf = [&](const BVNode* node) {
    lsVec3 corners[3];
    CxTriangleNE tri;
    QelcMeshPairLeafTriangle(mesh, node->triangle, m.transformA, corners, true, tri);
    const int first = result->contactCount;
    if (!CylinderCxTriangleNEIntersect(result, &tri, r, hh, m.transformB, 1e-14, cylinder->maxEdgeCosForEdgeContact,
                                       cylinder->cullContactAtFlatEdge))
      return true;
    touched = true;
    if (touchOnly) return false;
    QelcMeshPairSetIds(result, first, node->triangle);
    if (faceNormals)
      for (int i = first; i < result->contactCount; ++i) result->contacts[i].normal = tri.normal;
    QelcMeshPairLeafReduce(result, kQelcCylTriMaxPoints);
    return true;
  };
  QelcMeshPairWalk(QelcMeshPairRoot(mesh), keep, leaf);
  if (touchOnly) {
    scratch.restore();
    result->contactCount = 0;
    result->groupCount = 0;
    return touched ? 1 : 0;
  }
  const int count = QelcMeshPairReduce(scratch, result, "TriangleMeshCylinder");
  QelcMeshPairNegateNormals(result);
  result->intersectReturn = count > 0;
  return count > 0;
}

int QelcTriangleMeshCylinderRegisterInteraction() {
  return QelcPairRegister(kQelcGeometryTriangleMesh, kQelcGeometryCylinder, QelcTriangleMeshCylinderIntersect,
                          nullptr);
}
