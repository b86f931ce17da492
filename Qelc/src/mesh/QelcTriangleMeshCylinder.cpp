// Triangle mesh against cylinder: nodes are pruned against the cylinder's box (r, r, H) in its
// frame, leaf triangles meet the cylinder in the world.
#include "QelcCylinderTriangle.h"
#include "QelcPrimitives.h"
#include "QelcTriangleMeshPairs.h"
#include "QelcTriangleMeshPairsInternal.h"

namespace {

// The contact descent: leaf triangles with the mesh's folds; with faceNormals each contact takes
// its triangle's world normal.
int IxBVNodeCylinder(const QelcPairModels& m, QelcIntersectResult* result, QelcMeshPairBoxKeep& keep,
                     bool faceNormals) {
  const auto* cylinder = reinterpret_cast<const QelcCylinder*>(m.geometryB);
  auto kernel = [&](CxTriangleNE& tri) {
    return CylinderCxTriangleNEIntersect(result, &tri, cylinder->radius, cylinder->halfHeight, m.transformB, 1e-14,
                                         cylinder->maxEdgeCosForEdgeContact, cylinder->cullContactAtFlatEdge);
  };
  auto post = [&](int first, const BVNode* node, const CxTriangleNE& tri) {
    QelcMeshPairSetIds(result, first, node->triangle);
    if (faceNormals)
      for (int i = first; i < result->contactCount; ++i) result->contacts[i].normal = tri.normal;
  };
  return QelcMeshPairRun(m, result, *result->pair->request, keep, kernel, post, kQelcCylTriMaxPoints,
                         kQelcMeshPairTurnNormals, "TriangleMeshCylinder");
}

}  // namespace

int QelcTriangleMeshCylinderIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPairModels m{};
  if (!QelcMeshPairBegin(__func__, pair, result, kQelcGeometryCylinder, m)) return 0;
  const auto* cylinder = reinterpret_cast<const QelcCylinder*>(m.geometryB);
  QelcMeshPairBoxKeep keep;
  keep.meshInShape.thisIsFirstThenInverseSecond(*m.transformA, *m.transformB);
  keep.shapeHalf = {cylinder->radius, cylinder->radius, cylinder->halfHeight};
  return IxBVNodeCylinder(m, result, keep, pair->request->faceNormalsFirst != 0);
}

int QelcTriangleMeshCylinderRegisterInteraction() {
  return QelcPairRegister(kQelcGeometryTriangleMesh, kQelcGeometryCylinder, QelcTriangleMeshCylinderIntersect,
                          nullptr);
}
