// Triangle mesh against sphere: nodes are pruned by the sphere's reach per box axis, leaf
// triangles meet the sphere in the world.
#include "QelcPrimitives.h"
#include "QelcSphereTriangleKernels.h"
#include "QelcTriangleMeshPairs.h"
#include "QelcTriangleMeshPairsInternal.h"

namespace {

// The contact descent: nodes pruned by the reach of the sphere (radius r, centre in the world and
// in the mesh's frame) per box axis, leaf triangles with the mesh's folds.
int IxBVNodeSphere(const QelcPairModels& m, QelcIntersectResult* result, double r, lsVec3 centre,
                   const lsVec3& centreInMesh) {
  // d = the centre in the node box's frame: (c - centre)·R_k.
  auto keep = [&](const BVNode* node) {
    const CxObb& b = node->box;
    const lsVec3 v = {centreInMesh.x - b.center[0], centreInMesh.y - b.center[1], centreInMesh.z - b.center[2]};
    double d[3];
    for (int k = 0; k < 3; ++k) d[k] = v.x * b.axes[3 * k] + v.y * b.axes[3 * k + 1] + v.z * b.axes[3 * k + 2];
    return Box_Sphere_Intersect(&b, d, r);
  };
  auto kernel = [&](CxTriangleNE& tri) { return SphereCxTriangleNEIntersect(result, &tri, r, &centre, 1e-14); };
  // The one contact and its share of the contacts normal turn toward the mesh at once.
  auto post = [&](int first, const BVNode* node, const CxTriangleNE&) {
    QelcContact& c = result->contacts[first];
    const lsVec3 n = c.normal;
    c.normal = {-n.x, -n.y, -n.z};
    result->normal = {result->normal.x - 2.0 * n.x, result->normal.y - 2.0 * n.y, result->normal.z - 2.0 * n.z};
    QelcMeshPairSetIds(result, first, node->triangle);
  };
  return QelcMeshPairRun(m, result, *result->pair->request, keep, kernel, post, kQelcSphereTriMaxContacts, 0,
                         "TriangleMeshSphere");
}

}  // namespace

int QelcTriangleMeshSphereIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPairModels m{};
  if (!QelcMeshPairBegin(__func__, pair, result, kQelcGeometrySphere, m)) return 0;
  const lsVec3 centre = {m.transformB->m[3][0], m.transformB->m[3][1], m.transformB->m[3][2]};
  lsVec3 centreInMesh;
  m.transformA->inverseTransform(centre, centreInMesh);
  return IxBVNodeSphere(m, result, QelcSphereGetRadius(m.geometryB), centre, centreInMesh);
}

int QelcTriangleMeshSphereRegisterInteraction() {
  return QelcPairRegister(kQelcGeometryTriangleMesh, kQelcGeometrySphere, QelcTriangleMeshSphereIntersect, nullptr);
}
