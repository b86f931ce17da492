#pragma once
// A triangle mesh (model A) against a box, capsule, cylinder, sphere, plane or convex mesh (model
// B): walks of the mesh's tree that hand every leaf triangle near the shape to the shape's
// triangle kernel, then reduce the contacts into the result.
//
// Contacts: world positions, normals from the shape toward the mesh, separations negative where
// they overlap; first feature id the mesh's triangle, second 0 (capsule: its part, -1 the + end,
// 1 the - end, 0 the side). Box, capsule, cylinder and sphere meet the triangles with the
// tolerance 1e-14 (only overlap makes contacts); the plane too; the convex mesh with the summed
// contact tolerances for pruning. A request contact max count of 0 asks only whether they touch
// (1, no contact).
//
// The box and convex pairs drop a triangle's contacts whose normal its folds forbid (leaning out
// over an edge by 0.4 plus the fold's sine or more): a face sunk flush beside a triangle meets
// it in its own plane and would be pushed sideways; the triangles under the face answer for the
// contact. The walks reduce their scratch only when it, or a block of the result's contact pool,
// lacks room for another triangle's most contacts, so that the extreme points of a face resting
// on many triangles survive.
//
// Every intersect refuses (debug, 0, result as it was) a null pair or result, a null request
// (the box pair takes gQelcTriangleMeshBoxDefaultRequest instead), models that are not (mesh, the
// shape), a mesh that is unbuilt or empty; the convex pair also a pair that its hello did not
// greet. Each works on its own stack; pairs on several threads are safe.
#include "QelcContact.h"
#include "QelcCore.h"
#include "QelcModel.h"
#include "QelcModelPair.h"
#include "QelcRequest.h"

struct BVNode;
struct QelcSafeTimeResult;
struct QelcIntersectResult;

// The box pair's request for a pair that has none (its walk and its reductions): contact max
// count 6, every other field 0.
extern QelcRequest gQelcTriangleMeshBoxDefaultRequest;

int QelcTriangleMeshBoxIntersect(QelcModelPair* pair, QelcIntersectResult* result);
int QelcTriangleMeshCapsuleIntersect(QelcModelPair* pair, QelcIntersectResult* result);
// With the request's face normals first, each contact takes its triangle's normal (turned).
int QelcTriangleMeshCylinderIntersect(QelcModelPair* pair, QelcIntersectResult* result);
int QelcTriangleMeshSphereIntersect(QelcModelPair* pair, QelcIntersectResult* result);
int QelcTriangleMeshPlaneIntersect(QelcModelPair* pair, QelcIntersectResult* result);
int QelcTriangleMeshConvexMeshIntersect(QelcModelPair* pair, QelcIntersectResult* result);
// Does nothing; registered as the pair's term action.
void QelcTriangleMeshConvexMeshTermAction(QelcFramework* framework);
// The term action, then the row (convex hello and goodbye, the intersect). 1.
int QelcTriangleMeshConvexMeshRegisterInteraction();

// The box-bound safe time of the mesh's local box (about its local centre) and the box; not in
// the table. Answers as QelcBoxBoxSafeTimeExt.
int QelcTriangleMeshBoxSafeTime(QelcModelPair* pair, double dt, QelcSafeTimeResult* result);

// The rows of the pairs: slot 2 alone. 1.
int QelcTriangleMeshBoxRegisterInteraction();
int QelcTriangleMeshCylinderRegisterInteraction();
int QelcTriangleMeshSphereRegisterInteraction();
int QelcTriangleMeshPlaneRegisterInteraction();
// Called by the collision layer's start after the mesh's other rows.
int QelcTriangleMeshCapsuleRegisterInteraction();
// The mesh's segment casts, then the plane, sphere, box and cylinder rows. 1.
int QelcTriangleMeshPrimitivesRegisterInteractions();
