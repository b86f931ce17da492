#pragma once
// The convex geometry (type 9, "Convex"): one convex polyhedron pushed outward by a rounding
// radius, so that one record serves sharp hulls and rounded shapes alike (a capsule is a rounded
// segment). The record owns its polyhedron and frees it with cnvFreeHull at destroy.
//
// Transforms are sixteen doubles in the layout of lsTransform (axes as rows 0 to 2, translation
// in row 3); world boxes are (min x, max x, min y, max y, min z, max z). Mass properties are at
// density 1 and ignore the rounding radius.
//
// Threads: queries only read the record (the walk starts are read, never written), so they may
// run on several threads at once; SetPolyhedron and destroy must not overlap them.
#include <cstdint>

#include "QelcCore.h"
#include "lsVec3.h"

struct CnvPolyhedron;
struct CnvPolyhedronVertex;

// The field order is shared with the convex pair code.
struct CxConvex {
  QelcGeometry header;
  CnvPolyhedron* polyhedron;  // owned
  double roundingRadius;      // the surface lies this far outside the polyhedron; 0 for a sharp hull
  double boundingRadius;      // largest vertex distance from the centre, plus the rounding radius
  // Where the six support walks of the world box start, for the world directions
  // -x, +x, -y, +y, -z, +z in this order; each is the polyhedron's first vertex once one is set.
  CnvPolyhedronVertex* walkStarts[6];
  double boundingCentre[3];  // local: the mean of the vertex positions
};

// ---- Records ----

// A record over polyhedron, which it takes over, and the rounding radius; the type is registered
// when needed. Null when memory runs out (the polyhedron then stays the caller's); refused
// (debug, null) for a null or vertex-less polyhedron and a rounding radius that is negative or
// not finite.
QelcGeometry* CxConvexCreate(CnvPolyhedron* polyhedron, double roundingRadius);
// A capsule along z seen as a convex: the segment from (0, 0, halfLength) to (0, 0, -halfLength)
// rounded by radius. Refused (debug, null) for values that are negative or not finite.
QelcGeometry* CxConvexCreateSphyl(double radius, double halfLength);
// The hull of count points (facet normals), made into a record; errorText is handed to the hull
// builder unchanged. Null when the hull fails or memory runs out (the hull is freed then).
QelcGeometry* CxConvexCreateFromVertices(const lsVec3* points, int count, char* errorText, double roundingRadius);
// Stores polyhedron and roundingRadius, recomputes the bounding sphere and sets the six walk
// starts to the first vertex; 1. The polyhedron it replaces is not freed: it is the caller's from
// then on. Refused (debug, 0, record kept) as CxConvexCreate refuses.
int CxConvexSetPolyhedron(QelcGeometry* geometry, CnvPolyhedron* polyhedron, double roundingRadius);
// Recomputes the bounding centre and radius from the polyhedron.
void CxConvexComputeBoundingSphere(QelcGeometry* geometry);
// Null allowed; frees the polyhedron, then the record.
void CxConvexDestroy(QelcGeometry* geometry);

// ---- Type ----

// 9 once registered, -1 (0xFFFF) before and after QelcTerm.
int16_t CxConvexGetTypeId();
// The same, widened.
int CxConvexMeshGetTypeId();
// Registers the seven functions below under id 9 and arms a term action that sets the id back to
// -1 when the framework ends, so that the next framework registers the type again. Returns the id.
int CxConvexRegisterType();

// ---- Registry functions ----

// Six support walks from the stored starts, one per world direction: on axis j
// [t_j - s(-j) - rounding, t_j + s(+j) + rounding], s being the support value. 1.
int CxConvexGetAABB(const QelcGeometry* geometry, const double* transform, double* min, double* max, double* box);
void CxConvexUpdateAABB(const QelcGeometry* geometry, const double* transform, double* box);
// The first four walks only: min x, max x, min y, max y.
void CxConvexGetXYAABB(const QelcGeometry* geometry, const double* transform, double* xy);
// The stored local centre and radius.
void CxConvexGetBSphere(const QelcGeometry* geometry, double* centre, double* radius);
// The world vertex furthest along the world direction, walked from the first vertex; the rounding
// radius is not added.
void CxConvexMaximumPoint(const QelcGeometry* geometry, const double* transform, const double* direction,
                          double* point);
// The polygons fanned into tetrahedra about the bounding centre: frame = identity rotation with the
// centre of mass as translation, inertia per unit mass about it, volume. A polyhedron without
// polygons has volume 0. 1; 0 (error logged) when memory runs out.
int CxConvexGetMassProperties(const QelcGeometry* geometry, double (*frame)[4], double (*inertia)[3],
                              double* volume);
// True unless the local point lies strictly outside some facet plane; without facets every point
// is inside. The rounding radius is not considered. Refused (debug, false) for a point that is not
// finite.
bool CxConvexGetPointInVolume(const QelcGeometry* geometry, const double* transform, const double* point);
