/*
 * Collects contacts between a cylinder and a height field and passes them to one reduction. A low
 * point on each cap is first tested against the ground height, and hits are held aside in rims.
 * The field's cells are then walked, and triangles whose plane reaches the cylinder's box go to
 * the triangle kernel, which appends to scratch and adds its normal to summed. Rim hits are used
 * only if the triangles leave count at zero. A request for zero contacts ends at the first hit.
 */
#include <cmath>

#include "QelcPrimitives.h"
#include "QelcTerrainPairsInternal.h"
#include "lsVec3Math.h"

using lsv::add;
using lsv::cross;
using lsv::dot;
using lsv::length;
using lsv::scale;
using lsv::sub;

int QelcTerrainCylinderTriangle(const CxTriangleNE& triangle, const QelcCylinder* cylinder,
                                const lsTransform& cylinderPose, double tolerance, QelcContact* out, int count,
                                int size, int index2, lsVec3& summed, bool& touched) {
  QelcTerrainKernelPoints kp;
  touched = OverlapCylTri(kp.depth, kp.normal, kp.offset, kp.p, kp.word, tolerance / 1000.0, cylinder->radius,
                          cylinder->halfHeight, triangle, cylinder->maxEdgeCosForEdgeContact,
                          cylinder->cullContactAtFlatEdge, kp.d, kp.s);
  if (!touched) return count;
  lsVec3 normal;
  cylinderPose.transformWithoutTranslate(kp.normal, normal);
  // The normal is rotated out of the cylinder's frame before it is added, so that normals from
  // different triangles can be summed. A touching triangle adds one normal, however many points it
  // yields.
  summed = add(summed, normal);
  return QelcTerrainWritePoints(kp, cylinderPose, normal, out, count, size, 0, index2, HUGE_VAL);
}

int QelcCylinderHeightFieldQueryInterfaceIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPairModels m;
  if (!QelcPairBegin(__func__, pair, result, kQelcGeometryCylinder, kQelcGeometryHeightFieldQueryInterface, m))
    return 0;
  const int requested = pair->request->contactMaxCount;
  if (requested < 0) return 0;
  const auto* cylinder = reinterpret_cast<const QelcCylinder*>(m.geometryA);
  const auto* terrain = static_cast<const QelcHeightFieldQueryInterface*>(m.geometryB);
  QelcHeightFieldWalk walk;
  if (!QelcHeightFieldWalkBegin(m.geometryA, *m.transformA, terrain, *m.transformB, walk)) return 0;
  const double r = cylinder->radius, hh = cylinder->halfHeight;
  const int size = QelcTerrainBufferSize(gQelcCylinderHeightFieldQueryInterfaceContactBufferSize);
  QelcContact* scratch = QelcTerrainScratch(size);
  lsVec3 summed = {0.0, 0.0, 0.0};

  // Rim points: the lowest point of each cap's rim (the cap centres for an upright cylinder).
  const lsVec3 a = lsv::row(walk.pose, 2), c = lsv::row(walk.pose, 3);
  lsVec3 w = {0.0, 0.0, 0.0};
  // w runs from a cap centre to its lowest rim point, r long and square to the axis. With r = 0.5
  // and a = (0.6, 0, 0.8), v is (-0.48, 0, 0.36), its length 0.6, and w = (0.4, 0, -0.3). Near
  // upright v shrinks towards zero, so the bound keeps the division well away from it.
  if (std::fabs(a.z) < 0.99) {
    const lsVec3 v = sub(lsVec3{0.0, 0.0, 1.0}, scale(a, a.z));
    w = scale(v, -r / length(v));
  }
  QelcContact rims[2];
  int rimCount = 0;
  for (int e = 0; e < 2; ++e) {
    const lsVec3 p = add(lsv::along(c, e == 0 ? hh : -hh, a), w);
    double ground = 0.0;
    lsVec3 v0, v1, v2;
    if (!CxRGHeightFieldGetHeightAndVerticesAtLocal(walk.patch, p.x, p.y, &ground, &v0, &v1, &v2)) continue;
    const double d = p.z - ground;
    if (!QelcTerrainSunk(walk.patch, d)) continue;
    if (result->capacity == 0) return 1;
    if (requested == 0) return 1;
    lsVec3 n = cross(sub(v1, v0), sub(v2, v1));
    const double len = length(n);
    if (len > 0.0) n = scale(n, 1.0 / len);
    lsVec3 position, normal;
    m.transformB->transform(p, position);
    m.transformB->transformWithoutTranslate(n, normal);
    QelcTerrainWriteContact(rims[rimCount++], position, normal, d, 0x0201, kQelcContactSurfaceA, -1, -1);
  }

  // The field's triangles in the cylinder's frame, past the plane test of its box.
  lsTransform fieldInCylinder;
  fieldInCylinder.thisIsFirstThenInverseSecond(*m.transformB, *m.transformA);
  QelcHeightFieldTriangle tri;
  int count = 0;
  bool overlap = false;
  QelcHeightFieldWalkCells(walk, true, [&](int i, int j) {
    for (int k = 0; k < 2; ++k) {
      QelcHeightFieldLoadTriangle(walk.patch, i, j, k, &fieldInCylinder, tri);
      const lsVec3& n = tri.record.normal;
      const double reach = r * std::fabs(n.x) + r * std::fabs(n.y) + hh * std::fabs(n.z);
      // The box with half sides r, r, hh encloses the cylinder, so a plane that misses the box
      // misses the cylinder too. With r = 1, hh = 2 and n = (0, 0, 1), reach is 2 and a plane 2.5
      // away is skipped.
      if (!(reach > std::fabs(dot(n, *tri.record.corners[0])))) continue;
      tri.record.id = tri.number;
      bool touched = false;
      count = QelcTerrainCylinderTriangle(tri.record, cylinder, *m.transformA, m.tolerance, scratch, count, size,
                                          tri.number, summed, touched);
      if (touched && requested == 0) {
        overlap = true;
        return false;
      }
    }
    return true;
  });
  if (overlap) return 1;
  if (count == 0) {
    if (rimCount == 0) return 0;
    summed = rims[0].normal;
    for (int n = rimCount - 1; n >= 0 && count < size; --n) scratch[count++] = rims[n];
  }
  if (count >= size) QelcTerrainBufferFull(gQelcCylinderHeightFieldQueryInterfaceContactBufferSize, size,
                                           "CylinderHeightField");
  const int maxCount = result->capacity < requested ? result->capacity : requested;
  // A zero request has already returned by now, so zero here means no capacity: the overlap is
  // reported without a reduction.
  if (maxCount == 0) return 1;
  return QelcTerrainReduce(summed, scratch, count, result, true) > 0 ? 1 : 0;
}

int QelcCylinderHeightFieldQueryInterfaceRegisterInteraction() {
  return QelcPairRegister(kQelcGeometryCylinder, kQelcGeometryHeightFieldQueryInterface,
                          QelcCylinderHeightFieldQueryInterfaceIntersect, nullptr);
}
