// Triangle mesh against plane (z = 0 of its frame, solid below): nodes wholly above the plane
// are pruned, every other leaf triangle meets the plane in the world.
#include <cmath>

#include "QelcPlaneTriangleKernels.h"
#include "QelcTriangleMeshPairs.h"
#include "QelcTriangleMeshPairsInternal.h"

int QelcTriangleMeshPlaneIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPairModels m;
  if (!QelcMeshPairBegin(__func__, pair, result, kQelcGeometryPlane, m)) return 0;
  const QelcGeometry* mesh = m.geometryA;
  lsTransform meshInPlane;
  meshInPlane.thisIsFirstThenInverseSecond(*m.transformA, *m.transformB);
  // The plane's normal seen in the mesh frame: the third column of the rotation.
  const lsVec3 z = {meshInPlane.m[0][2], meshInPlane.m[1][2], meshInPlane.m[2][2]};
  const double tz = meshInPlane.m[3][2];
  result->normal = {0.0, 0.0, 0.0};
  QelcMeshPairScratch scratch(result);

  // h = c·z + t_z, the centre's height; rho = Σ |R_k·z|·e_k, the box's reach along the normal.
  auto keep = [&](const BVNode* node) {
    const CxObb& b = node->box;
    const double h = b.center[0] * z.x + b.center[1] * z.y + b.center[2] * z.z + tz;
    double rho = 0.0;
    for (int k = 0; k < 3; ++k)
      rho += std::fabs(b.axes[3 * k] * z.x + b.axes[3 * k + 1] * z.y + b.axes[3 * k + 2] * z.z) * b.halfExtents[k];
    return !(h > rho);
  };
  auto leaf = [&](const BVNode* node) {
    lsVec3 corners[3];
    CxTriangleNE tri;
    QelcMeshPairLeafTriangle(mesh, node->triangle, m.transformA, corners, false, tri);
    const int first = result->contactCount;
    PlaneCxTriangleNEIntersect(result, &tri, m.transformB, 1e-14);
    QelcMeshPairSetIds(result, first, node->triangle);
    return true;
  };
  QelcMeshPairWalk(QelcMeshPairRoot(mesh), keep, leaf);
  if (pair->request->contactMaxCount == 0) {
    const bool touched = result->contactCount > 0;
    scratch.restore();
    result->contactCount = 0;
    result->groupCount = 0;
    return touched;
  }
  const int count = QelcMeshPairReduce(scratch, result, "TriangleMeshPlane");
  QelcMeshPairNegateNormals(result);
  result->normal.normalize();
  result->intersectReturn = count > 0;
  return count > 0;
}

int QelcTriangleMeshPlaneRegisterInteraction() {
  return QelcPairRegister(kQelcGeometryTriangleMesh, kQelcGeometryPlane, QelcTriangleMeshPlaneIntersect, nullptr);
}
