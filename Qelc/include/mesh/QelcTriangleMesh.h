#pragma once
// The triangle mesh's plain-function interface: creation with the tree options, the build, the
// root box of the tree, the contact culling thresholds, the triangle indices of mesh contacts, and
// forwards to the mesh record (CxTriangleMesh.h) with the same arguments and results.
//
// Options (an int, stored at creation, read by every build): bit 0 (1) calls the swept-sphere
// hook for every node, bit 1 (2) keeps what a refit needs (a deformable mesh; OBB subtree
// height 1 by default).
//
// Boxes are 4x4 matrices in the lsTransform layout: rows 0 to 2 the axes, row 3 the centre, the
// fourth column (0, 0, 0, 1); all in the mesh's own coordinates.
//
// Every function taking a mesh refuses (debug, failure value, nothing changed) a null geometry or
// one that is not a triangle mesh; index readers refuse an index outside [0, count).
#include "QelcCore.h"
#include "lsVec3.h"

struct QelcContact;

QelcGeometry* QelcTriangleMeshCreate(int capacity);
// Options 0 for a null pointer.
QelcGeometry* QelcTriangleMeshCreateWithOptions(int capacity, const int* options);
void QelcTriangleMeshLinkData(QelcGeometry* mesh, void* triangleData, double (*normals)[3], int count);
// Areas, local box, tree and culling defaults (0.01f·bounding radius, 0.8f); 1. 0 when refused (a
// vertex that is not finite) or when memory runs out (error logged, mesh unbuilt).
int QelcTriangleMeshBuild(QelcGeometry* mesh);
int QelcTriangleMeshIsBuilt(QelcGeometry* mesh);
void QelcTriangleMeshSetDestroyCallback(QelcGeometry* mesh, void (*function)(void*), void* data);

// "QelcTriangleMesh" (the registry knows the type as "TriangleMesh").
const char* QelcTriangleMeshGetTypeName();
// The tree's root box and its half extents. Refused (nothing written) before a build.
void QelcTriangleMeshGetOBB(QelcGeometry* mesh, double (*matrix)[4], double* halfExtents);
// Writes the root box as GetOBB and returns a box geometry of its size (sides 2h). Null (nothing
// written) before a build.
QelcGeometry* QelcTriangleMeshCreateBoxFromOBB(QelcGeometry* mesh, double (*matrix)[4]);
// Stored until the next build, which resets both. Refused for values that are not finite.
void QelcTriangleMeshSetContactCullingThresholds(QelcGeometry* mesh, double distance, double cosine);
void QelcTriangleMeshGetContactCullingThresholds(QelcGeometry* mesh, double* distance, double* cosine);
// The two triangle indices of a mesh-mesh contact; the mesh's triangle of a mesh-primitive one.
void QelcTriangleMeshTriangleMeshGetIntersectingTriangles(const QelcContact* contact, int* first, int* second);
int QelcTriangleMeshPrimitiveGetIntersectingTriangle(const QelcContact* contact);

// Registers the type and then its segment casts; 1.
int QelcTriangleMeshRegisterType();

// ---- Refit of deformable meshes (option 2) ----
// The vertices moved in place; counts and connectivity as at the build. Refused (debug, nothing
// changed) for a mesh that is unbuilt or was built without option 2.

// Every box of the tree, then the local box and every normal.
void QelcTriangleMeshDeform(QelcGeometry* mesh);
// The boxes of the nodes that meet the box [min, max] (mesh coordinates), the normals of the
// refitted leaves' triangles, then the local box. Refused for bounds that are not finite or a
// minimum above its maximum.
void QelcTriangleMeshDeformInBBox(QelcGeometry* mesh, double minX, double minY, double minZ, double maxX,
                                  double maxY, double maxZ);
// Levels up to this height above the leaves get oriented boxes at the next build; -1 the default
// (1 for deformable meshes). Refused below -1.
void QelcTriangleMeshSetOBBSubtreeHeight(QelcGeometry* mesh, int height);
// The smallest and largest leaf depth, the root at 0. Refused (nothing written) before a build.
void QelcTriangleMeshGetDepth(QelcGeometry* mesh, int* minDepth, int* maxDepth);

// ---- Forwards ----

void QelcTriangleMeshDestroy(QelcGeometry* mesh);
int QelcTriangleMeshGetTypeId();
int QelcTriangleMeshGetTriangleCount(QelcGeometry* mesh);
void QelcTriangleMeshGetTriangleVertexPtrs(QelcGeometry* mesh, int i, lsVec3** a, lsVec3** b, lsVec3** c);
void QelcTriangleMeshGetTriangleNormalPtr(QelcGeometry* mesh, int i, lsVec3** normal);
void QelcTriangleMeshGetTriangleNormal(QelcGeometry* mesh, int i, lsVec3* normal);
int* QelcTriangleMeshGetAuxData(QelcGeometry* mesh, int** data);
int QelcTriangleMeshGetAABB(QelcGeometry* mesh, const double* transform, double* minimum, double* maximum,
                            double* box);
void QelcTriangleMeshGetBSphere(QelcGeometry* mesh, double* centre, double* radius);
int QelcTriangleMeshGetMassProperties(QelcGeometry* mesh, double (*frame)[4], double (*inertia)[3], double* volume);

// Writes "label: x y z \n" to standard output.
void printV3(char* label, const lsVec3& v);
