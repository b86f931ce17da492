// Triangle mesh against box.
#include "QelcTriangleMeshPairs.h"
#include "QelcPrimitives.h"
#include "QelcTriangleMeshPairsInternal.h"

QelcRequest gQelcTriangleMeshBoxDefaultRequest = [] {
  QelcRequest r{};
  r.contactMaxCount = 6;
  return r;
}();

// The mesh's local box sweeps about its own centre, which need not be the model's origin.
int QelcTriangleMeshBoxSafeTime(QelcModelPair* pair, double dt, QelcSafeTimeResult* result) {
  QelcPairModels m{};
  if (!QelcPairSafeTimeBegin(__func__, pair, dt, result, kQelcGeometryTriangleMesh, kQelcGeometryBox, m)) return 0;
  const auto* mesh = reinterpret_cast<const CxTriangleMesh*>(m.geometryA);
  return QelcPairBoxBoxSafeTimeCentred(m, dt, mesh->halfExtents, mesh->centre, QelcBoxGetRadii(m.geometryB), nullptr,
                                       result);
}
