// Triangle mesh against cylinder: nodes are pruned against the cylinder's box (r, r, H) in its
// frame, leaf triangles meet the cylinder in the world.
#include "QelcCylinderTriangle.h"
#include "QelcPrimitives.h"
#include "QelcTriangleMeshPairs.h"
#include "QelcTriangleMeshPairsInternal.h"

int QelcTriangleMeshCylinderIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPairModels m{};
  if (!QelcMeshPairBegin(__func__, pair, result, kQelcGeometryCylinder, m)) return 0;
  const auto* cylinder = reinterpret_cast<const QelcCylinder*>(m.geometryB);
  const double r = cylinder->radius, hh = cylinder->halfHeight;
  QelcMeshPairBoxKeep keep;
  keep.meshInShape.thisIsFirstThenInverseSecond(*m.transformA, *m.transformB);
  keep.shapeHalf = {r, r, hh};
  const bool faceNormals = pair->request->faceNormalsFirst != 0;
  auto kernel = [&](CxTriangleNE& tri) {
    return CylinderCxTriangleNEIntersect(result, &tri, r, hh, m.transformB, 1e-14, cylinder->maxEdgeCosForEdgeContact,
                                         cylinder->cullContactAtFlatEdge);
  };
  auto post = [&](int first, const BVNode* node, const CxTriangleNE& tri) {
    QelcMeshPairSetIds(result, first, node->triangle);
    if (faceNormals)
      for (int i = first; i < result->contactCount; ++i) result->contacts[i].normal = tri.normal;
  };
  return QelcMeshPairRun(m, result, keep, kernel, post, kQelcCylTriMaxPoints, kQelcMeshPairTurnNormals,
                         "TriangleMeshCylinder");
}

int QelcTriangleMeshCylinderRegisterInteraction() {
  return QelcPairRegister(kQelcGeometryTriangleMesh, kQelcGeometryCylinder, QelcTriangleMeshCylinderIntersect,
                          nullptr);
}
