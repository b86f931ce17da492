// Triangle mesh against height field: the cells under the mesh's box, each triangle down the
// mesh's tree.
#include "QelcTriangleMeshHeightField.h"

#include "CullContacts.h"
#include "CxTriangleMesh.h"
#include "QelCheck.h"
#include "QelcHeightFieldQueryInterface.h"
#include "QelcHeightFieldWalkInternal.h"
#include "QelcInteractions.h"
#include "QelcPairsInternal.h"
#include "QelcTriangleMeshTriTriInternal.h"
#include "QelcTriangleMeshTriangleList.h"

// Collects contacts in the mesh's frame and turns them to the world only in the finish. The type
// and built checks run before QelcPairBegin, because the tree root is read from the mesh without a
// further test. Returns 1 on contact, and 0 for a refused pair, a walk that cannot begin or no
// contact.
int QelcTriangleMeshHeightFieldQueryInterfaceIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QEL_REFUSE_NULL(pair, 0, "Pair");
  QEL_REFUSE_NULL(result, 0, "Result");
  if (!QelcPairModelsOfTypes(__func__, pair, kQelcGeometryTriangleMesh, kQelcGeometryHeightFieldQueryInterface))
    return 0;
  if (!QelcTriangleMeshPairBuilt(__func__, pair->modelA->geometry)) return 0;
  QelcPairModels m;
  if (!QelcPairBegin(__func__, pair, result, kQelcGeometryTriangleMesh, kQelcGeometryHeightFieldQueryInterface, m))
    return 0;
  QelcGeometry* mesh = pair->modelA->geometry;
  result->normal = {0.0, 0.0, 0.0};
  const auto* terrain = static_cast<const QelcHeightFieldQueryInterface*>(m.geometryB);
  QelcHeightFieldWalk walk;
  if (!QelcHeightFieldWalkBegin(mesh, *m.transformA, terrain, *m.transformB, walk)) return 0;

  const int maxCount = pair->request->contactMaxCount;
  // The smaller of buffer room and requested count decides: a capacity of 64 with a request of 0
  // gives 0, so one touch is enough.
  const bool touchOnly = (result->capacity < maxCount ? result->capacity : maxCount) == 0;
  lsTransform fieldInMesh;
  // Field frame to world, then world to mesh, so each loaded triangle can go straight down the
  // tree.
  fieldInMesh.thisIsFirstThenInverseSecond(*m.transformB, *m.transformA);
  CullInfo cull = QelcTriangleMeshForeignCullInfo(mesh);
  BVNode* root = &reinterpret_cast<CxTriangleMesh_*>(mesh)->tree->nodes[0];
  QelcHeightFieldTriangle tri;
  bool touched = false;
  QelcHeightFieldWalkCells(walk, false, [&](int i, int j) {
    if (result->contactCount >= result->capacity) return false;
    for (int t = 0; t < 2; ++t) {
      QelcHeightFieldLoadTriangle(walk.patch, i, j, t, &fieldInMesh, tri);
      // The number rides in the id, so that a contact moved by the culling keeps its own.
      tri.record.id = tri.number;
      IxBVNodeTriangle(result, &tri.record, mesh, root, m.tolerance, &cull);
      // The count covers the whole walk so far, not this triangle alone.
      if (result->contactCount == 0) continue;
      if (touchOnly) {
        touched = true;
        return false;
      }
      if (result->contactCount >= result->capacity) return false;
    }
    return true;
  });
  if (touched) {
    // A touch-only answer carries no contacts, so those that proved the touch are dropped and the
    // finish is skipped.
    result->contactCount = 0;
    result->groupCount = 0;
    return 1;
  }
  return QelcTriangleMeshForeignFinish(result, *m.transformA) > 0 ? 1 : 0;
}

int QelcTriangleMeshHeightFieldQueryInterfaceRegisterInteraction() {
  QelcTriangleMeshPairRegister(kQelcGeometryHeightFieldQueryInterface,
                               QelcTriangleMeshHeightFieldQueryInterfaceIntersect);
  return 1;
}
