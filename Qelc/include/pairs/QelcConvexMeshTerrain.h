#pragma once
// Convex meshes against terrain: height-field query geometries and triangle lists. Each triangle
// near the mesh is loaded into the calling thread's scratch triangle and met with the mesh by the
// convex-convex driver, starting cold (nothing is warm-started across triangles or steps); the
// candidates of all triangles, at most 400, are reduced into the result.
//
// Contacts: world positions and normals from the terrain toward the mesh, feature word 0,
// surface index -1; second index the triangle's number in the patch (height field) or the user
// triangle's id (triangle list; first index -1). A request contact max count of 0 turns both
// into overlap queries: 1 at the first overlapping triangle, no contact.
//
// Threads: several tests may run at once when their results carry different thread indices.
#include "QelcContact.h"
#include "QelcCore.h"
#include "QelcModel.h"
#include "QelcModelPair.h"
#include "lsTransform.h"

struct CxTriangleNE;

// The mesh (pose: its place in the triangle's frame) against one triangle: false when they do
// not overlap (count untouched); with a capacity of 0 the driver's answer (count untouched);
// otherwise the contacts in out with feature word 0 and normals from the triangle toward the
// mesh, their number in count, and whether there is one. The scratch triangle is the one of the
// thread index of caller (its pair, contact pool, threaded data and owner serve the driver).
// Refused (debug, false) for null arguments, a geometry that is not a convex mesh, a negative
// capacity or a capacity without a buffer.
bool ConvexMeshTriFn(QelcGeometry* convex, lsTransform* pose, CxTriangleNE* triangle, int capacity,
                     QelcContact* out, int* count, QelcIntersectResult* caller);
// ConvexMeshTriFn on the model's geometry.
bool ConvexTriFn(QelcModel* convex, lsTransform* pose, CxTriangleNE* triangle, int capacity, QelcContact* out,
                 int* count, QelcIntersectResult* caller);

// The pair tests (convex mesh first). 1 when contacts were found or the models overlap with no
// contact wanted, else 0. A terrain that hands no patch, and a triangle-list result without its
// triangle list, are no contact. The list test serves min(capacity, request contact max count)
// contacts and leaves the result's capacity as it was.
int QelcConvexMeshHeightFieldQueryInterfaceIntersect(QelcModelPair* pair, QelcIntersectResult* result);
int QelcConvexMeshTriangleListIntersect(QelcModelPair* pair, QelcIntersectResult* result);

// The rows with the convex hello and goodbye. The triangle-list row also makes the scratch
// triangles and registers their term action.
int QelcConvexMeshTriangleListRegisterInteraction();
int QelcConvexMeshHeightFieldQueryInterfaceRegisterInteraction();
