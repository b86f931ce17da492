#include "CxTriangleNE.h"

#include "lsVec3Math.h"

void QelcTriangleNEInit(QelcTriangleNE* triangle, const lsVec3* p0, const lsVec3* p1, const lsVec3* p2) {
  if (!triangle) return;
  triangle->corners[0] = p0;
  triangle->corners[1] = p1;
  triangle->corners[2] = p2;
  triangle->id = -1;
  for (int k = 0; k < 3; ++k) {
    triangle->edgeCos[k] = -2.0;
    triangle->edgeSin[k] = 0.0;
  }
}

void QelcTriangleNEBuild(QelcTriangleNE* triangle) {
  if (!triangle) return;
  const lsVec3 &p0 = *triangle->corners[0], &p1 = *triangle->corners[1], &p2 = *triangle->corners[2];
  lsVec3* e = triangle->edges;
  e[0] = lsv::sub(p1, p0);
  e[1] = lsv::sub(p2, p1);
  e[2] = lsv::sub(p0, p2);
  lsVec3 n = {e[0].y * e[1].z - e[0].z * e[1].y, e[0].z * e[1].x - e[0].x * e[1].z, e[0].x * e[1].y - e[0].y * e[1].x};
  const double l = lsv::length(n);
  // A NaN length is scaled too, so that a non-finite corner shows in the normal.
  if (l != 0.0) n = lsv::scale(n, 1.0 / l);
  triangle->normal = n;
}

bool vertexProjInTrianglePlane(const lsVec3& p, const CxTriangleNE& triangle, const lsVec3* edgeNormals) {
  const lsVec3& n = triangle.normal;
  const lsVec3 q = lsv::along(p, -lsv::dot(lsv::sub(p, *triangle.corners[0]), n), n);
  for (int j = 0; j < 3; ++j)
    if (!(lsv::dot(lsv::sub(q, *triangle.corners[j]), edgeNormals[j]) >= 0.0)) return false;
  return true;
}
