// Triangle mesh against plane (z = 0 of its frame, solid below): nodes wholly above the plane
// are pruned, every other leaf triangle meets the plane in the world.
#include <cmath>

#include "QelcPlaneTriangleKernels.h"
#include "QelcTriangleMeshPairs.h"
#include "QelcTriangleMeshPairsInternal.h"

namespace {

// Every leaf whose ancestors are not wholly above the plane meets it in the world.
void IxBVNodePlane(QelcIntersectResult* result, const QelcGeometry* mesh, const BVNode* node,
                   const lsTransform& meshPose, const lsTransform& planePose, const lsTransform& meshInPlane) {
  // The plane's normal seen in the mesh frame: the third column of the rotation.
  const lsVec3 z = {meshInPlane.m[0][2], meshInPlane.m[1][2], meshInPlane.m[2][2]};
  const double tz = meshInPlane.m[3][2];
  // h = c·z + t_z, the centre's height; rho = Σ |R_k·z|·e_k, the box's reach along the normal.
  auto keep = [&](const BVNode* inner) {
    const CxObb& b = inner->box;
    const double h = b.center[0] * z.x + b.center[1] * z.y + b.center[2] * z.z + tz;
    double rho = 0.0;
    for (int k = 0; k < 3; ++k)
      rho += std::fabs(b.axes[3 * k] * z.x + b.axes[3 * k + 1] * z.y + b.axes[3 * k + 2] * z.z) * b.halfExtents[k];
    return !(h > rho);
  };
  auto leaf = [&](const BVNode* at) {
    lsVec3 corners[3];
    CxTriangleNE tri;
    QelcMeshPairLeafTriangle(mesh, at->triangle, &meshPose, corners, false, tri);
    const int first = result->contactCount;
    PlaneCxTriangleNEIntersect(result, &tri, &planePose, 1e-14);
    QelcMeshPairSetIds(result, first, at->triangle);
    return true;
  };
  QelcMeshPairWalk(node, keep, leaf);
}

}  // namespace

int QelcTriangleMeshPlaneIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPairModels m{};
  if (!QelcMeshPairBegin(__func__, pair, result, kQelcGeometryPlane, m)) return 0;
  const QelcGeometry* mesh = m.geometryA;
  lsTransform meshInPlane;
  meshInPlane.thisIsFirstThenInverseSecond(*m.transformA, *m.transformB);
  result->normal = {0.0, 0.0, 0.0};
  QelcMeshPairScratch scratch(result);

  IxBVNodePlane(result, mesh, QelcMeshPairRoot(mesh), *m.transformA, *m.transformB, meshInPlane);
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
