/*
 * Collides a box with a height field and registers that test for the pair. The entry point checks
 * the pair and hands BoxHeightFieldQueryInterfaceFn to a shared scratch-buffer routine. That
 * function first compares the box's lowest point with the ground beneath it, then walks the
 * field's cells and tests two triangles per cell through collideAABBTri. Both steps append to one
 * result, so contactCount and the summed normal carry over from one to the next.
 */
#include <cmath>

#include "QelcPrimitives.h"
#include "QelcTerrainPairsInternal.h"
#include "lsVec3Math.h"

using lsv::add;

// The triangle must already be in the box's frame, since the kernel gets only half extents;
// boxTransform then takes the results to world space. Contacts go after those already held.
bool collideAABBTri(CxTriangleNE const* triangle, lsVec3 const& halfExtents, double const& tolerance,
                    lsTransform const* boxTransform, QelcIntersectResult* result) {
  QEL_REFUSE_IF(!triangle || !boxTransform || !result, false, "Input is null.\n");
  QEL_REFUSE_IF(result->capacity > 0 && !result->contacts, false, "The result has a capacity and no buffer.\n");
  QelcTerrainKernelPoints kp;
  if (!OverlapOBBTri(kp.depth, kp.normal, kp.offset, kp.p, kp.d, kp.word, tolerance, halfExtents, *triangle, kp.s))
    return false;
  // The triangle's normal, not the kernel's.
  lsVec3 normal;
  boxTransform->transformWithoutTranslate(triangle->normal, normal);
  const int before = result->contactCount;
  result->contactCount = QelcTerrainWritePoints(kp, *boxTransform, normal, result->contacts, before,
                                                result->capacity, -1, -1, tolerance);
  // A running sum over triangles, not a unit vector; it grows even when no contact was written.
  result->normal = add(result->normal, normal);
  return result->contactCount > before;
}

bool BoxHeightFieldQueryInterfaceFn(QelcIntersectResult* result, QelcModel* box, QelcModel* heightField,
                                    double const& tolerance, void*) {
  if (!QelcTerrainInnerValid(__func__, result, box, heightField, kQelcGeometryBox, tolerance)) return false;
  QelcHeightFieldWalk walk;
  if (!QelcTerrainInnerBegin(result, box, heightField, walk)) return false;
  const lsTransform& boxPose = QelcPairModelTransform(box);
  const lsTransform& fieldPose = QelcPairModelTransform(heightField);
  const int requested = result->pair->request->contactMaxCount;
  // Zero here means a yes/no query, answered at the first hit. Otherwise the walk is bounded by
  // capacity, not by this number.
  const int maxCount = result->capacity < requested ? result->capacity : requested;
  const double* radii = QelcBoxGetRadii(box->geometry);
  const lsVec3 h = {radii[0], radii[1], radii[2]};
  const lsVec3 up = lsv::row(fieldPose, 2);

  // Lowest point: the box's support point along the field's -z, in the field's frame.
  lsVec3 down;
  walk.pose.inverseTransformWithoutTranslate(lsVec3{0.0, 0.0, -1.0}, down);
  double support[3];
  const double dir[3] = {down.x, down.y, down.z};
  QelcBoxMaximumPointLocal(box->geometry, dir, support);
  lsVec3 p;
  walk.pose.transform(lsVec3{support[0], support[1], support[2]}, p);
  double ground = 0.0;
  // With half height 0.5, an unrotated box centred at z = 0.4 has p.z = -0.1; over ground at 0 the
  // separation is -0.1.
  if (CxRGHeightFieldGetHeightAtLocal(walk.patch, p.x, p.y, &ground) && QelcTerrainSunk(walk.patch, p.z - ground)) {
    if (maxCount == 0) return true;
    if (result->capacity > 0) {
      lsVec3 world;
      fieldPose.transform(lsVec3{p.x, p.y, ground}, world);
      QelcTerrainWriteContact(result->contacts[0], world, up, p.z - ground, 0x0201, kQelcContactSurfaceB, -1, -1);
      result->contactCount = 1;
      result->normal = up;
    }
  }

  // The field's triangles in the box's frame.
  lsTransform fieldInBox;
  fieldInBox.thisIsFirstThenInverseSecond(fieldPose, boxPose);
  QelcHeightFieldTriangle tri;
  bool overlap = false;
  QelcHeightFieldWalkCells(walk, true, [&](int i, int j) {
    // The ground contact may already have filled a buffer of one.
    if (result->contactCount >= result->capacity) return false;
    for (int k = 0; k < 2; ++k) {
      QelcHeightFieldLoadTriangle(walk.patch, i, j, k, &fieldInBox, tri);
      const int before = result->contactCount;
      if (collideAABBTri(&tri.record, h, tolerance, &boxPose, result)) {
        if (maxCount == 0) {
          overlap = true;
          return false;
        }
        // collideAABBTri labels its contacts -1, so only the new ones get the triangle's number.
        // After a ground contact, a triangle adding two relabels slots 1 and 2 and leaves slot 0.
        for (int n = before; n < result->contactCount; ++n) {
          result->contacts[n].index1 = -1;
          result->contacts[n].index2 = tri.number;
        }
      }
      if (result->contactCount >= result->capacity) return false;
    }
    return true;
  });
  if (overlap) return QelcTerrainOverlap(result);
  return QelcTerrainInnerFinish(result, gQelcBoxHeightFieldQueryInterfaceContactBufferSize, "BoxHeightField");
}

int QelcBoxHeightFieldQueryInterfaceIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPairModels m;
  if (!QelcPairBegin(__func__, pair, result, kQelcGeometryBox, kQelcGeometryHeightFieldQueryInterface, m)) return 0;
  // Keep this size equal to the one passed to QelcTerrainInnerFinish.
  return QelcTerrainScratchEntry(pair, result, m, gQelcBoxHeightFieldQueryInterfaceContactBufferSize,
                                 BoxHeightFieldQueryInterfaceFn);
}

int QelcBoxHeightFieldQueryInterfaceRegisterInteraction() {
  return QelcPairRegister(kQelcGeometryBox, kQelcGeometryHeightFieldQueryInterface,
                          QelcBoxHeightFieldQueryInterfaceIntersect, nullptr);
}
