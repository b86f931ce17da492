#pragma once
// A triangle mesh against a height-field query geometry: the patch under the mesh's box, each of
// its enabled cells cut into two triangles, each carried into the mesh's frame and run down the
// mesh's tree by the mesh-against-triangle descent (QelcTriangleMeshTriangleList.h), which culls
// its contacts as they are made (at most 12).
//
// Contacts: world positions, normals from the height field toward the mesh, first index the
// mesh's triangle, second the height-field triangle 2·(j·(C − 1) + i) + t of cell (i, j) of a patch
// with C vertices per row, surface index -1.
#include "QelcContact.h"
#include "QelcModelPair.h"

// The pair function of (TriangleMesh, HeightFieldQueryInterface). 1 when contacts were made, or
// when the pair touches and min(capacity, request contact max count) is 0 (then no contact);
// else 0. No patch, or a box beside it, gives 0 with the result untouched beyond its counts.
// Refused (debug, 0, result untouched) for a null pair, result or request, models that are not a
// mesh and a height field, and an unbuilt or empty mesh.
int QelcTriangleMeshHeightFieldQueryInterfaceIntersect(QelcModelPair* pair, QelcIntersectResult* result);

// Entry (TriangleMesh, HeightFieldQueryInterface) with the intersect slot alone; 1.
int QelcTriangleMeshHeightFieldQueryInterfaceRegisterInteraction();
