// The convex-mesh shape over the collision layer's convex geometry (the hull of its points).
#include <Zy/ZyConvexMesh>
#include <ZyFoundation/ZyLog.h>

#include <climits>

#include "CnvPolyhedron.h"
#include "QelCheck.h"
#include "QelcCore.h"

namespace Zy {

namespace {

// Holds a convex hull built from a point cloud and answers questions about its polygons.
// initFromVertices checks its input, frees the previous hull and stores the one the collision
// layer creates; the polygon getters then read from that record. After a failed build there is no
// hull, and the counts and the fatness radius read as zero. The hull cannot be replaced while the
// mesh is in use, which matters because clone hands out this same object rather than a copy.
constexpr const char* kScope = "ZyConvexMesh";

}  // namespace

ZyConvexMesh::ZyConvexMesh() = default;

ZyConvexMesh::ZyConvexMesh(const double (*vertices)[3], unsigned long count, double fatness) {
  if (!initFromVertices(vertices, count, fatness))
    LogDebug("ZyConvexMesh::ZyConvexMesh: an error occurred while trying to create convex mesh.\n");
}

ZyGeometry* ZyConvexMesh::clone() const { return const_cast<ZyConvexMesh*>(this); }

bool ZyConvexMesh::isInUse() const { return getModelUserCount() > 0 || !getOwners().empty(); }

bool ZyConvexMesh::initFromVertices(const double (*vertices)[3], unsigned long count, double fatness) {
  // Models stand on the hull: replacing it would free it under them.
  QEL_REFUSE_IN(kScope, isInUse(), false, "the mesh is used by a collision geometry.\n");
  // These checks run before the old hull is freed, so a refusal here keeps it. A count of 3 or
  // less skips them and ends with the mesh empty.
  if (count > 3) {
    QEL_REFUSE_IN(kScope, !vertices, false, "vertices are null.\n");
    // The count is narrowed to unsigned int below; with a 64-bit long, 4294967300 would wrap to 4.
    QEL_REFUSE_IN(kScope, count > UINT_MAX, false, "vertexCount %lu is too large.\n", count);
    QEL_REFUSE_IN(kScope, !_isSize(fatness), false, "fatness %g must be finite and not negative.\n", fatness);
  }
  QelcGeometryDestroy(getQelcGeometry());
  // Cleared at once, since the early return below would otherwise leave a freed pointer for the
  // base destructor to destroy again.
  _setQelcGeometry(nullptr);
  _invalidateMassProperties();
  if (count <= 3) {
    LogDebug("ZyConvexMesh::initFromVertices: vertexCount needs to be larger than 3\n");
    return false;
  }
  _setQelcGeometry(QelcConvexMeshCreateHull(vertices, static_cast<unsigned int>(count), fatness));
  return getQelcGeometry() != nullptr;
}

int ZyConvexMesh::getPolygonCount() const {
  return getQelcGeometry() ? QelcConvexMeshGetPolygonCount(getQelcGeometry()) : 0;
}

int ZyConvexMesh::getPolygonVertexCount(int i) const {
  return getQelcGeometry() ? QelcConvexMeshGetPolygonVertexCount(getQelcGeometry(), i) : 0;
}

void ZyConvexMesh::getPolygonNormal(int i, double normal[3]) const {
  QEL_REFUSE_IN(kScope, !normal, , "normal must not be null.\n");
  if (getQelcGeometry()) QelcConvexMeshGetPolygonNormal(getQelcGeometry(), i, normal);
}

void ZyConvexMesh::getPolygonVertex(int i, int j, double point[3]) const {
  QEL_REFUSE_IN(kScope, !point, , "point must not be null.\n");
  if (getQelcGeometry()) QelcConvexMeshGetPolygonVertex(getQelcGeometry(), i, j, point);
}

const double* ZyConvexMesh::getPolygonVertexPtr(int i, int j) const {
  if (!getQelcGeometry()) return nullptr;
  const lsVec3* p = QelcConvexMeshGetPolygonVertexPtr(getQelcGeometry(), i, j);
  return p ? &p->x : nullptr;
}

void ZyConvexMesh::getPolygonCenter(int i, double centre[3]) const {
  QEL_REFUSE_IN(kScope, !centre, , "centre must not be null.\n");
  // The mean of the corners, not the area centroid; it stays (0, 0, 0) when the polygon has no
  // vertices.
  centre[0] = centre[1] = centre[2] = 0.0;
  const int n = getPolygonVertexCount(i);
  for (int j = 0; j < n; ++j) {
    double p[3];
    getPolygonVertex(i, j, p);
    for (int k = 0; k < 3; ++k) centre[k] += p[k];
  }
  if (n > 0)
    for (int k = 0; k < 3; ++k) centre[k] /= n;
}

double ZyConvexMesh::getFatnessRadius() const {
  const QelcGeometry* g = getQelcGeometry();
  return g ? QelcConvexGetRadius(g) : 0.0;
}

}  // namespace Zy
