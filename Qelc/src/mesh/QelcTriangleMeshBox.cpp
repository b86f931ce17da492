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

int QelcTriangleMeshBoxIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPairModels m;
  if (!QelcMeshPairBegin(__func__, pair, result, kQelcGeometryBox, m)) return 0;
  const QelcGeometry* mesh = m.geometryA;
  const double* radii = QelcBoxGetRadii(m.geometryB);
  const lsVec3 h = {radii[0], radii[1], radii[2]};
  QelcMeshPairBoxKeep keep;
  keep.meshInShape.thisIsFirstThenInverseSecond(*m.transformA, *m.transformB);
  keep.shapeHalf = h;
  const QelcRequest* request = pair->request ? pair->request : &gQelcTriangleMeshBoxDefaultRequest;
  const int maxCount = request->contactMaxCount;
  result->normal = {0.0, 0.0, 0.0};
  QelcMeshPairScratch scratch(result);

  if (maxCount == 0) {
    // Touch only: no folds, nothing kept, the first touching leaf answers.
    bool touched = false;
    auto test = [&](const BVNode* node) {
      lsVec3 corners[3];
      CxTriangleNE tri;
      QelcMeshPairLeafTriangle(mesh, node->triangle, m.transformA, corners, false, tri);
      touched = BoxCxTriangleNEIntersect(result, &tri, &h, m.transformB, 1e-14);
      result->contactCount = 0;
      result->groupCount = 0;
      return !touched;
    };
    QelcMeshPairWalk(QelcMeshPairRoot(mesh), keep, test);
    return touched ? 1 : 0;
  }
  auto leaf = [&](const BVNode* node) {
    lsVec3 corners[3];
    CxTriangleNE tri;
    QelcMeshPairLeafTriangle(mesh, node->triangle, m.transformA, corners, true, tri);
    const int first = result->contactCount;
    if (BoxCxTriangleNEIntersect(result, &tri, &h, m.transformB, 1e-14)) {
      QelcMeshPairDropFlushTouches(result, first, tri);
      QelcMeshPairSetIds(result, first, node->triangle);
      QelcMeshPairLeafReduce(result, kQelcBoxTriMaxPoints);
    }
    return true;
  };
  QelcMeshPairWalk(QelcMeshPairRoot(mesh), keep, leaf);
  const int count = QelcMeshPairReduce(scratch, result, "TriangleMeshBox");
  QelcMeshPairNegateNormals(result);
  for (int i = 0; i < count; ++i) {
    QelcContact& c = result->contacts[i];
    c.surfaceIndex = QelcSwitchSurfaceIndex(c.surfaceIndex);
  }
  result->intersectReturn = count > 0;
  return count > 0;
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
