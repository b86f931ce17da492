#pragma once
// A triangle-mesh model against another model, greeted through the interaction table and
// intersected through the dispatch, with a request, a 64-contact buffer and a contact pool; the
// fixtures and the second geometry must outlive it. Needs a framework with the types registered.
// Also the bench's scene.
#include <cmath>

#include "MeshFixtures.h"
#include "QelPool.h"
#include "QelcContact.h"
#include "QelcCore.h"
#include "QelcInteractions.h"
#include "QelcModel.h"
#include "QelcModelPair.h"
#include "QelcRequest.h"
#include "lsTransform.h"

namespace ZyTest {

inline lsTransform placedAt(double x, double y, double z) {
  lsTransform t = lsTransform::kIdentity;
  t.m[3][0] = x, t.m[3][1] = y, t.m[3][2] = z;
  return t;
}

constexpr int kMeshPairCapacity = 64;

struct MeshPair {
  QelcGeometry* geometryA;
  QelcGeometry* geometryB;
  lsTransform poseA, poseB;
  QelcModel* a;
  QelcModel* b;
  QelcRequest request;
  QelcModelPair pair;
  QelcContact contacts[kMeshPairCapacity];
  QelPool pool;
  QelcIntersectResult result;
  bool ownsB;

  // The pair owns both geometries when ownsB, else only the first.
  MeshPair(QelcGeometry* first, const lsTransform& pa, QelcGeometry* second, const lsTransform& pb,
           bool ownsSecond = true)
      : geometryA(first), geometryB(second), poseA(pa), poseB(pb), ownsB(ownsSecond) {
    a = QelcModelCreate(first);
    b = QelcModelCreate(second);
    QelcModelSetTransformPtr(a, &poseA.m[0][0]);
    QelcModelSetTransformPtr(b, &poseB.m[0][0]);
    QelcRequestInit(&request);
    QelcModelPairReset(&pair, a, b);
    QelcModelPairSetRequestPtr(&pair, &request);
    QelPoolInit(&pool, 4, 256 * int(sizeof(QelcContact)), 8);
    result.contacts = contacts;
    result.capacity = kMeshPairCapacity;
    result.contactPool = &pool;
  }
  ~MeshPair() {
    QelcModelDestroy(a);
    QelcModelDestroy(b);
    QelcGeometryDestroy(geometryA);
    if (ownsB) QelcGeometryDestroy(geometryB);
    QelPoolTerm(&pool);
  }
  MeshPair(const MeshPair&) = delete;
  MeshPair& operator=(const MeshPair&) = delete;

  // Greets the pair through the table (which may exchange its models).
  void greet() { QelcHello(&pair); }
  // Intersects it through the dispatch and gives the pair function's answer (the dispatch's own,
  // whether a function ran, goes to dispatched).
  int intersectGreeted() {
    QelcIntersectResultReset(&result);
    dispatched = QelcIntersect(&pair, &result);
    return result.intersectReturn;
  }
  int intersect() {
    greet();
    return intersectGreeted();
  }
  int dispatched = 0;
};

inline double norm(const lsVec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

}  // namespace ZyTest
