#pragma once
// The plain-function face of convex meshes (the convex geometry, type 9) and what every convex
// pair shares: the warm-start record of a pair, its pool, the pairs' hello and goodbye and the
// registration of the convex rows of the interaction table.
//
// Warm-start pool: one GjkCoherence per convex pair, taken at hello and given back at goodbye,
// made 100 at a time and never moved, so a pair may keep its pointer until goodbye. Takes and
// give-backs lock the pool's mutex and may come from several threads at once; creating the pool
// (the first QelcConvexMeshPrimitivesRegisterInteractions) and freeing it (the term action, at
// QelcTerm) run on the thread that starts and ends the collision layer.
#include <cstddef>

#include "CnvGjk.h"
#include "CnvPolyhedron.h"
#include "QelcInteractions.h"
#include "lsVec3.h"

struct QelcModel;
struct QelcModelPair;
struct QelcFramework;
struct QelcIntersectResult;
struct QelcLineSegIntersectResult;
namespace Zy {
class ZyLineSegIntersectSub;
}

// The warm-start state of one convex pair; zero-filled when its block is made.
struct GjkCoherence {
  Simplex simplex;              // first: simplex.count 0 marks the record as not initialised
  GjkLocalCoords localCoordsA;  // support cache of the first shape when it is a cylinder
  GjkLocalCoords localCoordsB;  // of the second shape; no pair uses it
  lsVec3 separation;            // world, from the second shape toward the first; unit unless zero
};
// The cylinder pair hands the driver the simplex at the record's start; the plane pair reads the
// first 32-bit word as the initialised flag.
static_assert(offsetof(GjkCoherence, simplex) == 0, "the simplex starts the record");
static_assert(sizeof(Simplex::count) == 4, "the simplex count is one 32-bit word");

// ---- Convex meshes ----

// As QelcConvexMeshCreateHull, with the qhull options read through options (null, or a null
// text, for the default).
QelcGeometry* QelcConvexMeshCreateHullWithOptions(const double (*points)[3], unsigned int count,
                                                  const char* const* options, double radius);
// The segment from (0, 0, length / 2) to (0, 0, -length / 2) rounded by radius.
QelcGeometry* QelcConvexMeshCreateSphyl(double radius, double length);
// Null: a convex mesh is made from points or a segment.
QelcGeometry* QelcConvexMeshCreate();
// Frees the polyhedron and the record; null is allowed.
void QelcConvexMeshDestroy(QelcGeometry* geometry);
// Registers the convex geometry type; its id.
int QelcConvexMeshRegisterType();
// 9 once registered, -1 before.
int QelcConvexMeshGetTypeId();
// The polyhedron and its vertex count; refused (debug, null or 0) as the facet accessors refuse
// a geometry.
CnvPolyhedron* QelcConvexMeshGetPolyhedron(const QelcGeometry* geometry);
int QelcConvexMeshGetVertexCount(const QelcGeometry* geometry);
// CxConvexGetMassProperties.
int QelcConvexMeshGetMassProperties(const QelcGeometry* geometry, double (*frame)[4], double (*inertia)[3],
                                    double* volume);

// ---- The warm-start pool ----

struct GjkCoherencePool;
// Null until the first registration and again after the term action.
extern GjkCoherencePool* sGjkCoherencePool;
// Makes an empty pool when there is none (error logged, none made, when memory runs out).
void GjkCoherencePoolCreate();
// Records ever made (0 without a pool).
int GjkCoherencePoolCapacity();

// Takes a record (growing the pool by 100 when none is free), sets its simplex count to 0 and
// stores it in *slot. Without a pool, or when memory for growing cannot be had (error logged),
// the slot is left null: the pair's intersects then work on a cold record of their own.
void ConvexConvexHelloFn(QelcModel* modelA, QelcModel* modelB, void** slot);
// Gives back the record in slot (null is ignored); the slot is not cleared.
void ConvexConvexGoodbyeFn(QelcModel* modelA, QelcModel* modelB, void* slot);
// The hello and goodbye of every convex row.
void QelcConvexMeshConvexMeshHello(QelcModelPair* pair);
int QelcConvexMeshConvexMeshGoodbye(QelcModelPair* pair);
// Frees the pool when there is one (records still held go with their blocks).
void QelcConvexMeshInteractionsTermAction(QelcFramework* framework);

// ---- Registration ----

// Makes the pool when there is none, registers the term action, then the convex rows: convex
// mesh against convex mesh, box, sphere and cylinder against convex mesh, convex mesh against
// plane, then the convex mesh's segment cast. 1.
int QelcConvexMeshPrimitivesRegisterInteractions();
// Stores the row (first, second): the convex hello and goodbye, intersect, every other slot null.
void QelcConvexMeshSetRow(int first, int second, QelcIntersectFn intersect);
int QelcConvexMeshConvexMeshRegisterInteraction();
int QelcBoxConvexMeshRegisterInteraction();
int QelcSphereConvexMeshRegisterInteraction();
int QelcCylinderConvexMeshRegisterInteraction();
// Called by the collision layer's start after the rows above. 1.
int QelcCapsuleConvexMeshRegisterInteraction();
int QelcConvexMeshPlaneRegisterInteraction();
int QelcConvexMeshLineSegmentRegisterInteraction();

// ---- The pairs ----

// Convex mesh (model A) against convex mesh (model B), both rounded by their radii, through the
// convex-convex driver on the pair's record (a cold record of its own when the slot is empty): 1
// when the rounded hulls overlap (also with no room for contacts), else 0. Refuses (debug, 0,
// result as it was) what every pair test refuses and a mesh without polyhedron.
int QelcConvexMeshConvexMeshIntersect(QelcModelPair* pair, QelcIntersectResult* result);

// ---- The plane pair and the segment cast ----

// Convex mesh (model A) against plane (model B, solid below its xy plane): clears both counts,
// then from the vertex the pair's record kept (or vertex 0) climbs to the deepest vertex and walks
// every vertex connected to it below the plane. Each such vertex is a contact (separation its
// height, surface index 0, the vertex's index second), each edge leaving one upward a contact at
// its crossing (separation 0, surface index -1, the directed edge's id second); all with the
// plane's normal, reduced as one convex group. A rounded hull counts a vertex within its radius r
// above the plane, at separation height - r. 1 when the hull reaches below the plane (also with no
// room for contacts), else 0. A null plane transform is the identity.
int QelcConvexMeshPlaneIntersect(QelcModelPair* pair, QelcIntersectResult* result);

// The first hit of the segment from -> to with the hull's facets: from outside the entering facet,
// from inside the exit point on the leaving facet, with the facet's world normal and the distance
// from the start; 0 for a segment shorter than 1e-7, one that misses, or one wholly inside. The
// rounding radius plays no part. The other fields of hit stay.
int IxConvexLineSegment(QelcModel* model, double* from, double* to, QelcLineSegIntersectResult* hit,
                        Zy::ZyLineSegIntersectSub* filter);
