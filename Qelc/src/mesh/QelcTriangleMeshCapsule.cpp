// Triangle mesh against capsule: nodes are pruned against the capsule's box (r, r, r + h) in its
// frame, leaf triangles meet the capsule in the world.
#include "QelcCapsuleTriangleKernels.h"
#include "QelcPrimitives.h"
#include "QelcTriangleMeshPairs.h"
#include "QelcTriangleMeshPairsInternal.h"

namespace {

// The contact descent: leaf triangles with the mesh's folds against the capsule of radius r and
// half length h.
int IxBVNodeCapsule(const QelcPairModels& m, QelcIntersectResult* result, double r, double h,
                    QelcMeshPairBoxKeep& keep) {
  auto kernel = [&](CxTriangleNE& tri) {
    return CapsuleCxTriangleNEIntersect(result, &tri, r, h, m.transformB, 1e-14, 1.0);
  };
  // The triangle first, where the mesh's readers look for it; the capsule's part second.
  auto post = [&](int first, const BVNode* node, const CxTriangleNE&) {
    for (int i = first; i < result->contactCount; ++i) {
      QelcContact& c = result->contacts[i];
      c.index2 = c.index1;
      c.index1 = node->triangle;
    }
  };
  return QelcMeshPairRun(m, result, *result->pair->request, keep, kernel, post, kQelcCapsuleTriMaxContacts,
                         kQelcMeshPairTurnNormals | kQelcMeshPairSwitchSurfaces, "TriangleMeshCapsule");
}

}  // namespace

int QelcTriangleMeshCapsuleIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPairModels m{};
  if (!QelcMeshPairBegin(__func__, pair, result, kQelcGeometryCapsule, m)) return 0;
  const double r = QelcCapsuleGetRadius(m.geometryB), h = QelcCapsuleGetHalfLength(m.geometryB);
  QelcMeshPairBoxKeep keep;
  keep.meshInShape.thisIsFirstThenInverseSecond(*m.transformA, *m.transformB);
  keep.shapeHalf = {r, r, r + h};
  return IxBVNodeCapsule(m, result, r, h, keep);
}

int QelcTriangleMeshCapsuleRegisterInteraction() {
  return QelcPairRegister(kQelcGeometryTriangleMesh, kQelcGeometryCapsule, QelcTriangleMeshCapsuleIntersect, nullptr);
}
