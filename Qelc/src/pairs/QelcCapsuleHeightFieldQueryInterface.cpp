/*
 * Collides a capsule with a height field in two stages that append to the same contact array.
 * First the lowest point of each end sphere is compared with the ground height under it, in the
 * field's frame; then the triangles of the walked cells go through a plane test and the triangle
 * kernel in the world. The depth found in the first stage limits the depth of the contacts at the
 * end, so the stages cannot be swapped. The pair entry runs this inner function through the
 * scratch helper.
 */
#include <cmath>

#include "QelcCapsuleTriangleKernels.h"
#include "QelcPrimitives.h"
#include "QelcTerrainPairsInternal.h"
#include "lsVec3Math.h"

using lsv::cross;
using lsv::dot;
using lsv::length;
using lsv::scale;
using lsv::sub;

bool CapsuleHeightFieldQueryInterfaceFn(QelcIntersectResult* result, QelcModel* capsule, QelcModel* heightField,
                                        double const& tolerance, void*) {
  if (!QelcTerrainInnerValid(__func__, result, capsule, heightField, kQelcGeometryCapsule, tolerance)) return false;
  QelcHeightFieldWalk walk;
  if (!QelcTerrainInnerBegin(result, capsule, heightField, walk)) return false;
  const lsTransform& capsulePose = QelcPairModelTransform(capsule);
  const lsTransform& fieldPose = QelcPairModelTransform(heightField);
  const double r = QelcCapsuleGetRadius(capsule->geometry);
  const double h = QelcCapsuleGetHalfLength(capsule->geometry);
  const int requested = result->pair->request->contactMaxCount;

  // The lowest points of the end spheres, +h end first.
  const lsVec3 a = lsv::row(walk.pose, 2), c = lsv::row(walk.pose, 3);
  double deepestEnd = 0.0;
  // Kept apart from deepestEnd because that starts at 0: without the flag, a capsule touching only
  // by its side would have its negative separations lifted to 0. With an end at -0.2, a triangle
  // contact at -0.5 becomes -0.2.
  bool endContact = false;
  for (int e = 0; e < 2; ++e) {
    const double sign = e == 0 ? 1.0 : -1.0;
    lsVec3 p = lsv::along(c, sign * h, a);
    p.z -= r;
    double ground = 0.0;
    lsVec3 v0, v1, v2;
    if (!CxRGHeightFieldGetHeightAndVerticesAtLocal(walk.patch, p.x, p.y, &ground, &v0, &v1, &v2)) continue;
    // Negative below the ground: an upright capsule with centre height 2, h = 1 and r = 0.5 has
    // its lower point at 0.5, so ground at 0.6 gives -0.1.
    const double d = p.z - ground;
    if (!QelcTerrainSunk(walk.patch, d)) continue;
    if (result->capacity == 0) return true;
    if (requested == 0) return QelcTerrainOverlap(result);
    if (result->contactCount >= result->capacity) continue;
    lsVec3 n = cross(sub(v1, v0), sub(v2, v1));
    const double len = length(n);
    // A triangle without area keeps a zero normal instead of dividing by zero.
    if (len > 0.0) n = scale(n, 1.0 / len);
    lsVec3 position, normal;
    fieldPose.transform(p, position);
    fieldPose.transformWithoutTranslate(n, normal);
    QelcTerrainWriteContact(result->contacts[result->contactCount++], position, normal, d, 0x0201,
                            kQelcContactSurfaceA, e == 0 ? 1 : -1, -1);
    if (d < deepestEnd) deepestEnd = d;
    endContact = true;
  }

  // The field's triangles in the world, past the plane test of the capsule's box.
  const lsVec3 centre = lsv::row(capsulePose, 3);
  const lsVec3 a0 = lsv::row(capsulePose, 0), a1 = lsv::row(capsulePose, 1), a2 = lsv::row(capsulePose, 2);
  QelcHeightFieldTriangle tri;
  bool overlap = false;
  QelcHeightFieldWalkCells(walk, true, [&](int i, int j) {
    if (result->contactCount >= result->capacity) return false;
    for (int k = 0; k < 2; ++k) {
      QelcHeightFieldLoadTriangle(walk.patch, i, j, k, &fieldPose, tri);
      const lsVec3& n = tri.record.normal;
      // Half the extent along n of a box with half extents (r, r, h) on the capsule's axes. For n
      // along a0 and r = 0.5, a plane 0.4 from the centre passes and one at 0.6 is skipped. Both
      // sides scale with n, so its length does not matter.
      const double reach = r * std::fabs(dot(n, a0)) + r * std::fabs(dot(n, a1)) + h * std::fabs(dot(n, a2));
      if (reach > std::fabs(dot(n, sub(*tri.record.corners[1], centre)))) {
        tri.record.id = tri.number;
        const int before = result->contactCount;
        CapsuleCxTriangleNEIntersect(result, &tri.record, r, h, &capsulePose, tolerance, 0.0);
        // The growth of the count shows that the kernel found a contact, which is enough when none
        // were requested.
        if (requested == 0 && result->contactCount > before) {
          overlap = true;
          return false;
        }
      }
      if (result->contactCount >= result->capacity) return false;
    }
    return true;
  });
  // Returning false in the callback leaves only the callback, so the flag carries the answer out
  // here.
  if (overlap) return QelcTerrainOverlap(result);
  // No triangle contact reaches deeper than the deepest sunk end.
  if (endContact)
    for (int n = 0; n < result->contactCount; ++n)
      if (result->contacts[n].separation < deepestEnd) result->contacts[n].separation = deepestEnd;
  return QelcTerrainInnerFinish(result, gQelcCapsuleHeightFieldQueryInterfaceContactBufferSize,
                                "CapsuleHeightField");
}

int QelcCapsuleHeightFieldQueryInterfaceIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPairModels m;
  if (!QelcPairBegin(__func__, pair, result, kQelcGeometryCapsule, kQelcGeometryHeightFieldQueryInterface, m))
    return 0;
  return QelcTerrainScratchEntry(pair, result, m, gQelcCapsuleHeightFieldQueryInterfaceContactBufferSize,
                                 CapsuleHeightFieldQueryInterfaceFn);
}

int QelcCapsuleHeightFieldQueryInterfaceRegisterInteraction() {
  return QelcPairRegister(kQelcGeometryCapsule, kQelcGeometryHeightFieldQueryInterface,
                          QelcCapsuleHeightFieldQueryInterfaceIntersect, nullptr);
}
