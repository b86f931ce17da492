#pragma once
// The triangle mesh (type 10, "TriangleMesh"): the collision record of an arbitrary triangle mesh.
// It reads the corner records and the normal array of the editable mesh data in place (linked,
// not owned), adds per-triangle areas and flags, a local box and bounding sphere, and owns the
// bounding-volume tree through which the mesh pair tests walk the triangles.
//
// Corners. Triangle i has corners 3i, 3i + 1, 3i + 2; the edge of corner 3i + e runs from its
// vertex to the vertex of corner 3i + (e + 1) mod 3. A mesh either links the caller's corners
// (CxTriangleMeshLinkData: the capacity is then the linked count) or keeps corners of its own
// (made at create for the capacity, grown by CxTriangleMeshAddTriangle and CxTriangleMeshResize).
// Growing linked corners copies them into an array of the mesh's own: linked memory is never
// resized or freed. Destroy frees what the mesh owns; linked corners and normals stay with their
// owner.
//
// Transforms are sixteen doubles in the layout of lsTransform (axes as rows 0 to 2, translation
// in row 3); world boxes are (min x, max x, min y, max y, min z, max z).
//
// Threads: queries read the record and the linked arrays only; fill, build, normal and area
// computation and destroy must not overlap them.
#include <cstdint>

#include "QelcCore.h"
#include "lsVec3.h"

struct BVTree;

// One corner: the half-edge record of the mesh data, read in place (its stride is shared).
struct CxTriangleMeshCorner {
  lsVec3* vertex;
  int twin;          // corner of the neighbouring triangle along the same edge; -1 for none
  float edgeCosine;  // n·m of this triangle's normal n and the neighbour's m; -2 without neighbour
  float edgeSine;    // (n × m)·e, e the unit edge; -2 without neighbour (cos 1, sin 0 once flattened)
  int32_t spare;     // the mesh data's own
};
static_assert(sizeof(CxTriangleMeshCorner) == 24, "the corner stride is shared with the mesh data");

typedef void (*CxTriangleMeshDestroyCallback)(void* data);

// The field order is shared with the mesh pair code and the mesh data.
struct CxTriangleMesh_ {
  QelcGeometry header;
  BVTree* tree;                    // owned; null until built
  int* auxData;                    // owned; one flag per triangle, 1 after build
  int triangleCount;
  CxTriangleMeshCorner* corners;   // 3 per triangle; linked, or the mesh's own (ownedCorners)
  lsVec3* normals;                 // one per triangle; linked
  double* areas;                   // owned; one per triangle, made by build
  int capacity;                    // at least 1: triangles the corners hold before they grow
  CxTriangleMeshDestroyCallback destroyCallback;  // called once at destroy
  void* destroyCallbackData;
  void* extra;                     // owned, for a filler of its own; released at destroy
  double halfExtents[3];           // local box
  double centre[3];
  double boundingRadius;           // |halfExtents|
  double minArea;                  // smaller triangles are refused by AddTriangle; 1e-14
  double cullingDistance;          // contact culling thresholds, reset by every tree build
  double cullingCosine;
  int options;                     // tree option bits 0 (1) and 1 (2, deformable)
  int obbSubtreeHeight;            // -1: the tree's default
  // The mesh's own corner array, or null; the corners are the mesh's own when they are this one.
  CxTriangleMeshCorner* ownedCorners;
};
typedef CxTriangleMesh_ CxTriangleMesh;

// ---- Records ----

// An empty mesh with corners of its own for max(capacity, 1) triangles; the type is registered
// when needed. Count 0, no tree, no arrays linked, minimum area 1e-14, OBB subtree height -1,
// tree option flags = flags. Null when memory runs out.
QelcGeometry* CxTriangleMeshCreate(int capacity, int flags);
// Null allowed. Frees the areas, the tree, the flags, the extra array and the mesh's own corners,
// calls the destroy callback with its data when one is set, then frees the record.
void CxTriangleMeshDestroy(QelcGeometry* mesh);
// Links the caller's corners (3·count records) and normals (count, may be null) and sets the
// count; the capacity becomes the count (at least 1). Corners of the mesh's own are freed. A count
// other than the mesh's frees the areas, flags and tree: the mesh is unbuilt until the next build.
// Refused (debug, mesh kept) for a negative count or null corners with a count.
void CxTriangleMeshLinkData(QelcGeometry* mesh, void* corners, double (*normals)[3], int count);
// Smaller triangles are refused by AddTriangle. Refused (debug) when negative or not finite.
void CxTriangleMeshSetMinAreaEpsilon(QelcGeometry* mesh, double area);
// Appends the triangle (p0, p1, p2) by its vertex pointers, its corners without neighbours. When
// the count has reached the capacity, or the corners are linked, the capacity doubles and the
// corners move to an array of the mesh's own. An added triangle frees the areas, flags and tree
// (the mesh is unbuilt until the next build) and unlinks the normals, which hold the linked count
// only. 1 when added; 0 for a triangle smaller than the minimum area (debug message with its
// corners), for vertices that are null or not finite, and when memory runs out.
int CxTriangleMeshAddTriangle(QelcGeometry* mesh, lsVec3* p0, lsVec3* p1, lsVec3* p2);
// Room for capacity triangles in corners of the mesh's own (linked corners are copied, never
// resized). Refused (debug, 0) below the count or below 1; 0 when memory runs out; else 1.
int CxTriangleMeshResize(QelcGeometry* mesh, int capacity);

// ---- Build ----

// Areas and flags made anew for the count, the local box, then the tree; 1. An empty mesh gets a
// tree without nodes and stays unbuilt. 0 (error logged, mesh unbuilt) when memory runs out.
int CxTriangleMeshBuild(QelcGeometry* mesh);
// Replaces the tree (option bits 0 and 1, the stored OBB subtree height) and resets the contact
// culling thresholds: 0.01f·bounding radius and 0.8f. 1; 0 when memory runs out.
int CxTriangleMeshBuildBVTree(QelcGeometry* mesh);
// Every triangle's unit normal, (p1 - p0) × (p2 - p0) normalised (zero stays zero; no overflow for
// large or tiny triangles), into the linked normal array. Refused without one.
void CxTriangleMeshComputeNormal(QelcGeometry* mesh);
// Every triangle's area into the area array. Refused without one (before build).
void CxTriangleMeshComputeArea(QelcGeometry* mesh);
// The local box over every corner's vertex, its centre and the bounding radius; all zero for an
// empty mesh.
void CxTriangleMeshComputeLocalAABB(QelcGeometry* mesh);
// True when the normals are linked and the tree has its nodes.
bool CxTriangleMeshIsBuilt(const QelcGeometry* mesh);

// ---- Triangles ----
// Readers do not range check indices: i must lie in [0, count). SetTriangleNormal and
// GetAdjacentTriangleIndex refuse (debug) an i outside.

int CxTriangleMeshGetTriangleCount(const QelcGeometry* mesh);
void CxTriangleMeshGetTriangleVertexPtrs(const QelcGeometry* mesh, int i, lsVec3** p0, lsVec3** p1, lsVec3** p2);
void CxTriangleMeshGetTriangleVertexPtr(const QelcGeometry* mesh, int i, lsVec3** p0);
void CxTriangleMeshGetTriangleVertices(const QelcGeometry* mesh, int i, lsVec3* a, lsVec3* b, lsVec3* c);
// Into the linked normal array.
void CxTriangleMeshGetTriangleNormalPtr(const QelcGeometry* mesh, int i, lsVec3** normal);
// Refused (debug, array kept) without a linked array and for a normal that is not finite.
void CxTriangleMeshSetTriangleNormal(QelcGeometry* mesh, int i, const lsVec3* normal);
// The stored normal once built; before, the unit normal from the vertices.
void CxTriangleMeshGetTriangleNormal(const QelcGeometry* mesh, int i, lsVec3* normal);
// The stored area once built; before, computed from the vertices.
double CxTriangleMeshGetTriangleArea(const QelcGeometry* mesh, int i);
// The edge cosines and sines of corners 3i, 3i + 1, 3i + 2, widened.
void CxTriangleMeshGetEdgeAngles(const QelcGeometry* mesh, int i, lsVec3* cosines, lsVec3* sines);
// The triangle across edge e (0, 1, 2) of triangle i; -1 for an edge without neighbour.
int CxTriangleMeshGetAdjacentTriangleIndex(const QelcGeometry* mesh, int i, int e);
// The triangle flag array, also written to *flags when flags is given.
int* CxTriangleMeshGetAuxData(const QelcGeometry* mesh, int** flags);
BVTree* CxTriangleMeshGetBVTreePtr(const QelcGeometry* mesh);
void CxTriangleMeshSetDestroyCallbackFunction(QelcGeometry* mesh, CxTriangleMeshDestroyCallback fn);
void CxTriangleMeshSetDestroyCallbackData(QelcGeometry* mesh, void* data);

// ---- Type ----

// 10 once registered, -1 (0xFFFF) before and after QelcTerm.
int16_t CxTriangleMeshGetTypeId();
// Registers the seven functions below under id 10 and arms a term action that sets the id back to
// -1 when the framework ends, so that the next framework registers the type again. Returns the id.
int CxTriangleMeshRegisterType();

// ---- Registry functions ----
// From the stored local box (centre c, half extents h) and bounding radius, without a pass over
// the vertices.

// c through the transform ± (Σ_i h_i·|R_ij| + 1e-14) on world axis j, each bound rounded once. 1.
int CxTriangleMeshGetAABB(const QelcGeometry* geometry, const double* transform, double* min, double* max,
                          double* box);
void CxTriangleMeshUpdateAABB(const QelcGeometry* geometry, const double* transform, double* box);
void CxTriangleMeshGetXYAABB(const QelcGeometry* geometry, const double* transform, double* xy);
// Centre c, the bounding radius.
void CxTriangleMeshGetBSphere(const QelcGeometry* geometry, double* centre, double* radius);
// The bounding sphere's support point: c through the transform + radius·direction (a unit
// direction).
void CxTriangleMeshMaximumPoint(const QelcGeometry* geometry, const double* transform, const double* direction,
                                double* point);
// The mesh taken as a closed surface, tetrahedra fanned about the mean corner: frame = identity
// rotation with the centre of mass as translation, inertia per unit mass about it, volume. An open
// surface logs a debug note first. An empty mesh: volume 0, identity, zero inertia. 1; 0 (error
// logged) when memory runs out.
int CxTriangleMeshGetMassProperties(const QelcGeometry* geometry, double (*frame)[4], double (*inertia)[3],
                                    double* volume);
// Inside the world box, bounds included. Refused (debug, false) for a point that is not finite.
bool CxTriangleMeshGetPointInVolume(const QelcGeometry* geometry, const double* transform, const double* point);
