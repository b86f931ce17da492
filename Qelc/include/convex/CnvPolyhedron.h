#pragma once
// The convex polyhedron every convex shape is read through: vertex positions, the vertices around
// each vertex in ring order, the facets at each vertex, and per facet its outward normal and its
// corner ring. Box geometries hold a unit box rescaled in place, rounded segments (capsules seen as
// convex shapes) a two-vertex segment, convex meshes a hull.
//
// Conventions, which every reader relies on:
//   - facet rings run clockwise seen from outside: for the first three corners p0, p1, p2,
//     ((p1 - p0) x (p2 - p0)) . normal <= 0;
//   - each vertex's neighbours run clockwise about the outward axis through it (cnvOrderEdgeLists);
//   - every array, and the record, comes from QelMemoryAPI, is allocated once at construction and
//     never moved, so pointers into it stay valid for the polyhedron's life;
//   - a ring corner's position is a copy of its vertex's position, kept equal by every writer.
// The creator's caller owns the polyhedron and releases it with cnvFreeHull.
#include "lsVec3.h"

struct CnvFacet;
struct QelcGeometry;
// Support cache of a cylinder side; defined with the distance loop.
struct GjkLocalCoords;

struct CnvPolyhedronVertex {
  lsVec3 position;  // first: a vertex pointer reads as a pointer to its position
  int facetCount;
  CnvFacet** facets;  // the facets that contain the vertex
  int neighbourCount;
  CnvPolyhedronVertex** neighbours;  // joined by an edge, in ring order
};

struct CnvFacetVertex {
  CnvPolyhedronVertex* vertex;
  lsVec3 position;  // copy of vertex->position
  lsVec3 normal;    // corner normal: the facet normal for every polyhedron made here
};

struct CnvFacet {
  int vertexCount;
  CnvFacetVertex* ring;  // clockwise seen from outside
  lsVec3 normal;         // outward unit normal
};

struct CnvPolyhedron {
  int vertexCount;
  CnvPolyhedronVertex* vertices;
  int facetCount;    // 0 for a point or a segment
  CnvFacet* facets;  // null when there are none
};

// The hull of count points, built by qhull with "qhull " followed by options (null for the
// default "Qs", which merges coplanar triangles: a cube has six four-corner facets). Normal mode
// 0 gives each ring corner the mean normal of the facets at its vertex, mode 1 the facet normal.
// Null when qhull fails ("cnvComputeHull: qhull terminated with errorcode %d\n" at debug level:
// fewer than four points, a flat set, bad options) or memory runs out (error logged); refused
// (debug, null) for a negative count, a count above INT_MAX / 3 (qhull counts coordinates in
// int), null points, a point that is not finite or another mode.
// No qhull memory stays behind. Each call has its own qhull state, so calls may run on several
// threads at once.
CnvPolyhedron* cnvComputeHull(int count, const lsVec3* points, int normalMode, const char* options);

// A convex geometry over the hull of count points (cnvComputeHull with the default options and
// facet normals) rounded by radius; null when the hull fails or as CxConvexCreateFromVertices
// and cnvComputeHull refuse. Refused (debug, null) for a count above INT_MAX and null points.
QelcGeometry* QelcConvexMeshCreateHull(const double (*points)[3], unsigned int count, double radius);

// Reorders every vertex's neighbours so that they run clockwise about the axis from the centre
// (the mean of the vertices, the origin for fewer than four) through the vertex. Null is ignored.
void cnvOrderEdgeLists(CnvPolyhedron* polyhedron);

// The cube of half extents 1 with its eight corners in this order (CnvResizeBox relies on it):
//   0 (-1, 1, 1)   1 (1, -1, -1)   2 (1, 1, -1)   3 (1, -1, 1)
//   4 (-1, -1, -1) 5 (1, 1, 1)     6 (-1, -1, 1)  7 (-1, 1, -1)
// six four-corner faces with facet normals at their corners, three neighbours and three facets
// per corner. Null (error logged) when memory runs out.
CnvPolyhedron* CnvCreateUnitBox();

// Sets corner i of a unit box to corner-table row i times halfExtents, component by component,
// and every ring corner of that vertex alike. Normals and links stay. Refused for a null
// polyhedron or halfExtents, half extents that are not finite, or a polyhedron that is not an
// eight-corner box.
void CnvResizeBox(CnvPolyhedron* box, const double* halfExtents);

// The segment from (0, 0, halfLength) (vertex 0) to (0, 0, -halfLength) (vertex 1): each vertex
// the other's only neighbour, no facets. Null when halfLength is not finite or memory runs out.
CnvPolyhedron* cnvCreateLineSegment(double halfLength);

// The segment from a (vertex 0) to b (vertex 1), linked as cnvCreateLineSegment links it. Refused
// (debug, null) for a null or non-finite end point; null (error logged) when memory runs out.
CnvPolyhedron* cnvCreateLineSeg(const double* a, const double* b);

// Rewrite a segment's end points in place (to (0, 0, ±halfLength), or to a and b) and reset its
// links as on creation, allocating nothing; return the same polyhedron. Refused (debug, null,
// polyhedron unchanged) for a null polyhedron, one that is not a segment, or values that are null
// or not finite.
CnvPolyhedron* modifyLineSegment(CnvPolyhedron* segment, double halfLength);
CnvPolyhedron* _modifyLineSegment(CnvPolyhedron* segment, const double* a, const double* b);

// One vertex at point (the origin for null), no neighbours and no facets. Refused (debug, null)
// for a point that is not finite; null (error logged) when memory runs out.
CnvPolyhedron* cnvCreatePoint(const double* point);

// The triangle p0, p1, p2 as one facet with that ring: normal is stored unchanged (neither
// normalised nor compared with the winding) as facet normal and as every corner normal; p0's
// neighbours are (p1, p2), p1's (p2, p0), p2's (p0, p1), and each vertex lists the facet. Refused
// (debug, null) for a null or non-finite point or normal; null (error logged) when memory runs out.
// Released with cnvDeleteTriangle.
CnvPolyhedron* cnvCreateTriangle(const double* p0, const double* p1, const double* p2, const double* normal);
void cnvDeleteTriangle(CnvPolyhedron* triangle);

// Frees every array of the polyhedron, then the record. Null is ignored.
void cnvFreeHull(CnvPolyhedron* polyhedron);

// Hill climb to the vertex furthest along direction (local): from start (a vertex position of this
// polyhedron, or null for the first vertex) move to the neighbour with the largest dot product
// while it is strictly larger, never straight back. Returns the vertex position and writes its dot
// product to value. With a support cache (a cylinder side of the distance loop) polyhedron is the
// cylinder geometry: its exact support point goes into the first free slot among 0 to 2, else 3.
// A null polyhedron, a vertex-less one without a cache and a null direction or value are refused.
lsVec3* support_function(CnvPolyhedron* polyhedron, GjkLocalCoords* local, lsVec3* start, double* value,
                         const lsVec3* direction);

// The id of the directed edge from a to its neighbour b: 200 x (index of a in the polyhedron's
// vertices) + (the slot of b in a's neighbours). Unambiguous while every vertex has fewer than 200
// neighbours. When b is not a neighbour of a: "cnvDirectedEdgeIndex: the two vertices should make
// an edge\n" (error) and 0.
int cnvDirectedEdgeIndex(const CnvPolyhedron* polyhedron, const CnvPolyhedronVertex* a, const CnvPolyhedronVertex* b);
// The id of the reverse edge b -> a. When a is not a neighbour of b: "cnvDirectedEdgeOppositeIndex:
// edge not found.\n" through the assertion facility, and 0.
int cnvDirectedEdgeOppositeIndex(const CnvPolyhedron* polyhedron, const CnvPolyhedronVertex* a,
                                 const CnvPolyhedronVertex* b);

// The facets of a convex geometry's polyhedron. A null geometry, one of another type (its type id
// is not kQelcGeometryConvex), one without a polyhedron, a facet index outside [0, facet count), a
// corner index outside [0, the facet's corner count) or a null output is refused (debug): count
// 0, null pointer, outputs untouched.
int QelcConvexMeshGetPolygonCount(const QelcGeometry* geometry);
int QelcConvexMeshGetPolygonVertexCount(const QelcGeometry* geometry, int i);
// The position stored in corner k of facet i's ring.
const lsVec3* QelcConvexMeshGetPolygonVertexPtr(const QelcGeometry* geometry, int i, int k);
void QelcConvexMeshGetPolygonVertex(const QelcGeometry* geometry, int i, int k, double* out);
// Facet i's outward unit normal.
void QelcConvexMeshGetPolygonNormal(const QelcGeometry* geometry, int i, double* out);
// The rounding radius of a convex geometry, with or without polyhedron; 0 when refused as above.
double QelcConvexGetRadius(const QelcGeometry* geometry);
