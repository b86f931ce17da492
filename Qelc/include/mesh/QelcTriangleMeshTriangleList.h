#pragma once
// A triangle mesh against foreign triangles: the triangles of a triangle list, and (through the
// same descent) the cells of a height field. Each foreign triangle, carried into the mesh's frame,
// runs down the mesh's tree, pruned by a box-triangle separating-axis test; where it crosses a mesh
// triangle the crossing's points become contacts with one of the two face normals (chosen by how
// the triangles cross and vetted against both triangles' folds) and the directional separation of
// the pair along it, culled as they are made (at most 12 kept).
//
// Contacts: world positions, normals from the foreign surface toward the mesh, first index the
// mesh's triangle, second the foreign triangle's id, surface index -1.
//
// Threads: the pair reads both models and writes its result and the result's own triangle list.
#include "BVTree.h"
#include "CxTriangleNE.h"
#include "QelcContact.h"
#include "QelcCore.h"
#include "QelcModelPair.h"
#include "lsVec3.h"

struct CullInfo;

// The pair function of (TriangleMesh, TriangleList): the list's triangles under the mesh's box,
// from its box generator into the result's own list. 1 when contacts were made, or when the pair
// touches and its request wants no contact; else 0. Refused (debug, 0, result untouched) for a null
// pair, result or request, models that are not a mesh and a list, an unbuilt or empty mesh, and a
// result without its triangle list.
int QelcTriangleMeshTriangleListIntersect(QelcModelPair* pair, QelcIntersectResult* result);
// Runs the foreign triangle T (mesh frame, unit normal) down the mesh's tree below node, appending
// contacts (mesh frame) while the result has room and culling each one.
void IxBVNodeTriangle(QelcIntersectResult* result, CxTriangleNE* T, QelcGeometry* mesh, BVNode* node, double tolerance,
                      CullInfo* cull);
// True when an axis shows the box of half extents h (centred at the origin, on the axes) and the
// triangle (in the box's frame) more than tol apart: T's face axis, the box's three, the nine
// edge crosses.
bool OBBTriDisjoint(const double& tolerance, const lsVec3& halfExtents, const CxTriangleNE& triangle);

// Entry (TriangleMesh, TriangleList) with the intersect slot alone; 1.
int QelcTriangleMeshTriangleListRegisterInteraction();
