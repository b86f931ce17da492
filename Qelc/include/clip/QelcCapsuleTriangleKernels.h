#pragma once
// A capsule against one triangle. The capsule is the first body, the triangle the second; normals
// point from the triangle towards the capsule, separations are negative when they overlap.
// Contacts carry the capsule's feature as their first feature id (-1 the end at +half length
// along the axis, 1 the end at -half length, 0 the side) and the triangle's id as their second.
#include "CxTriangleNE.h"
#include "QelcContact.h"
#include "lsTransform.h"

// Most contacts one CapsuleCxTriangleNEIntersect writes: two ends, three corners, three edges (the
// axis contact comes only when no corner or edge made one).
constexpr int kQelcCapsuleTriMaxContacts = 8;

// The capsule of radius r whose straight part runs halfLength either way along the z axis (row 2)
// of capsuleTransform from its origin (row 3), against a world triangle. In order:
//   - each end sphere, when it touches within tol and lies in front of the face (surface index 0);
//     both ends touching ends the call;
//   - the corners within the straight part strictly inside the radius, and the edges nearer the
//     axis than r (overlapEdgeCylZ), both only where the edge has no neighbour information or is
//     a ridge (sine above 0.01) and the normal leaves the face's front (surface index 1);
//   - when no corner or edge answered, the axis piercing the face: separation -r, the face normal
//     (surface index -1).
// Contacts are written while the result has room; the face normal in the world is added once to
// the result's contacts normal when any was written, unless both ends ended the call. True when a
// contact was written. The trailing double is not read.
bool CapsuleCxTriangleNEIntersect(QelcIntersectResult* result, CxTriangleNE* tri, double r, double halfLength,
                                  lsTransform const* capsuleTransform, double tol, double);
