// Triangle mesh against sphere: nodes are pruned by the sphere's reach per box axis, leaf
// triangles meet the sphere in the world.
#include "QelcPrimitives.h"
#include "QelcSphereTriangleKernels.h"
#include "QelcTriangleMeshPairs.h"
#include "QelcTriangleMeshPairsInternal.h"

int QelcTriangleMeshSphereIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPairModels m;
  if (!QelcMeshPairBegin(__func__, pair, result, kQelcGeometrySphere, m)) return 0;
  const QelcGeometry* mesh = m.geometryA;
  const double r = QelcSphereGetRadius(m.geometryB);
  lsVec3 centre = {m.transformB->m[3][0], m.transformB->m[3][1], m.transformB->m[3][2]};
  lsVec3 centreInMesh;
  m.transformA->inverseTransform(centre, centreInMesh);
  const int maxCount = pair->request->contactMaxCount;
  const bool touchOnly = maxCount == 0;
  result->normal = {0.0, 0.0, 0.0};
  QelcMeshPairScratch scratch(result);

  // d = the centre in the node box's frame: (c - centre)·R_k.
  auto keep = [&](const BVNode* node) {
    const CxObb& b = node->box;
    const lsVec3 v = {centreInMesh.x - b.center[0], centreInMesh.y - b.center[1], centreInMesh.z - b.center[2]};
    double d[3];
    for (int k = 0; k < 3; ++k) d[k] = v.x * b.axes[3 * k] + v.y * b.axes[3 * k + 1] + v.z * b.axes[3 * k + 2];
    return Box_Sphere_Intersect(&b, d, r);
  };
  bool touched = false;
  auto leaf = [&](const BVNode* node) {
    lsVec3 corners[3];
    CxTriangleNE tri;
    QelcMeshPairLeafTriangle(mesh, node->triangle, m.transformA, corners, true, tri);
    if (!SphereCxTriangleNEIntersect(result, &tri, r, &centre, 1e-14)) return true;
    touched = true;
    if (touchOnly) return false;
    // The one contact and its share of the contacts normal turn toward the mesh at once.
    QelcContact& c = result->contacts[result->contactCount - 1];
    const lsVec3 n = c.normal;
    c.normal = {-n.x, -n.y, -n.z};
    result->normal = {result->normal.x - 2.0 * n.x, result->normal.y - 2.0 * n.y, result->normal.z - 2.0 * n.z};
    QelcMeshPairSetIds(result, result->contactCount - 1, node->triangle);
    QelcMeshPairLeafReduce(result, kQelcSphereTriMaxContacts);
    return true;
  };
  QelcMeshPairWalk(QelcMeshPairRoot(mesh), keep, leaf);
  if (touchOnly) {
    scratch.restore();
    result->contactCount = 0;
    result->groupCount = 0;
    return touched ? 1 : 0;
  }
  const int count = QelcMeshPairReduce(scratch, result, "TriangleMeshSphere");
  result->intersectReturn = count > 0;
  return count > 0;
}

int QelcTriangleMeshSphereRegisterInteraction() {
  return QelcPairRegister(kQelcGeometryTriangleMesh, kQelcGeometrySphere, QelcTriangleMeshSphereIntersect, nullptr);
}
