// Triangle mesh against box: nodes are pruned by the separating-axis test in the box's frame,
// leaf triangles meet the box in the world.
#include "QelcBoxTriangleKernels.h"
#include "QelcPrimitives.h"
#include "QelcTriangleMeshPairs.h"
#include "QelcTriangleMeshPairsInternal.h"

QelcRequest gQelcTriangleMeshBoxDefaultRequest = [] {
  QelcRequest r{};
  r.contactMaxCount = 6;
  return r;
}();

namespace {

// The touch-only descent: leaf triangles without folds, nothing kept, the first touching leaf
// answers true.
bool IxBVNodeBox_test(QelcIntersectResult* result, const lsVec3& h, const QelcGeometry* mesh, const BVNode* node,
                      const lsTransform& meshPose, const lsTransform& boxPose, QelcMeshPairBoxKeep& keep) {
  bool touched = false;
  auto test = [&](const BVNode* leaf) {
    lsVec3 corners[3];
    CxTriangleNE tri;
    QelcMeshPairLeafTriangle(mesh, leaf->triangle, &meshPose, corners, false, tri);
    touched = BoxCxTriangleNEIntersect(result, &tri, &h, &boxPose, 1e-14);
    result->contactCount = 0;
    result->groupCount = 0;
    return !touched;
  };
  QelcMeshPairWalk(node, keep, test);
  return touched;
}

// The contact descent: leaf triangles with the mesh's folds; contacts along a normal the folds
// forbid are dropped (the neighbour under the face answers for them).
int IxBVNodeBox(const QelcPairModels& m, QelcIntersectResult* result, const QelcRequest& request, const lsVec3& h,
                QelcMeshPairBoxKeep& keep) {
  auto kernel = [&](CxTriangleNE& tri) { return BoxCxTriangleNEIntersect(result, &tri, &h, m.transformB, 1e-14); };
  auto post = [&](int first, const BVNode* node, const CxTriangleNE& tri) {
    QelcMeshPairDropFlushTouches(result, first, tri);
    QelcMeshPairSetIds(result, first, node->triangle);
  };
  return QelcMeshPairRun(m, result, request, keep, kernel, post, kQelcBoxTriMaxPoints,
                         kQelcMeshPairTurnNormals | kQelcMeshPairSwitchSurfaces, "TriangleMeshBox");
}

}  // namespace

int QelcTriangleMeshBoxIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPairModels m{};
  // A pair without a request is served under the default one.
  if (!QelcMeshPairBegin(__func__, pair, result, kQelcGeometryBox, m, false)) return 0;
  const QelcGeometry* mesh = m.geometryA;
  const double* radii = QelcBoxGetRadii(m.geometryB);
  const lsVec3 h = {radii[0], radii[1], radii[2]};
  QelcMeshPairBoxKeep keep;
  keep.meshInShape.thisIsFirstThenInverseSecond(*m.transformA, *m.transformB);
  keep.shapeHalf = h;
  const QelcRequest& request = pair->request ? *pair->request : gQelcTriangleMeshBoxDefaultRequest;
  if (request.contactMaxCount == 0) {
    result->normal = {0.0, 0.0, 0.0};
    QelcMeshPairScratch scratch(result);
    return IxBVNodeBox_test(result, h, mesh, QelcMeshPairRoot(mesh), *m.transformA, *m.transformB, keep) ? 1 : 0;
  }
  return IxBVNodeBox(m, result, request, h, keep);
}

int QelcTriangleMeshBoxRegisterInteraction() {
  return QelcPairRegister(kQelcGeometryTriangleMesh, kQelcGeometryBox, QelcTriangleMeshBoxIntersect, nullptr);
}

// The mesh's local box sweeps about its own centre, which need not be the model's origin.
int QelcTriangleMeshBoxSafeTime(QelcModelPair* pair, double dt, QelcSafeTimeResult* result) {
  QelcPairModels m{};
  if (!QelcPairSafeTimeBegin(__func__, pair, dt, result, kQelcGeometryTriangleMesh, kQelcGeometryBox, m)) return 0;
  const auto* mesh = reinterpret_cast<const CxTriangleMesh*>(m.geometryA);
  return QelcPairBoxBoxSafeTimeCentred(m, dt, mesh->halfExtents, mesh->centre, QelcBoxGetRadii(m.geometryB), nullptr,
                                       result);
}
