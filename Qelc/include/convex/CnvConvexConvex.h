#pragma once
// The single entry that turns two convex shapes into contacts, used by every convex pair: it
// warm-starts GJK from the pair's coherence record, decides from the signed distance whether the
// rounded shapes overlap, and hands an overlapping pair to the contact generator its shapes call
// for. A second entry answers the distance of two convex shapes.
//
// The separating vector s is unit and in world, pointing from the second shape toward the first.
// Contacts exist only where the rounded shapes overlap: the tolerance arguments are accepted and
// not read.
#include "CnvGjk.h"
#include "lsVec3.h"

struct QelcIntersectResult;
struct QelcDistanceResult;
struct QelcContact;
namespace Zy {
struct ZyColor;
}

// Clears the result's counts, runs GJK from the simplex (re-initialised when never set, when the
// separating vector is shorter than 0.1, or when force is set; retried on GJK's failure flag), and
// answers whether the rounded shapes overlap. Touching shapes do not. An overlapping pair without
// room (the smaller of the result's capacity and the request's contact max count is 0) answers
// true with no contact; otherwise one generator writes the contacts and the summed normal becomes
// s. A side with local coordinates is a cylinder (the callers pass it as a). Both Convex records
// carry their transforms.
bool ConvexConvexFn2(QelcIntersectResult* result, Convex* a, Convex* b, GjkLocalCoords* localA,
                     GjkLocalCoords* localB, const double& tolerance, Simplex* simplex, lsVec3* separation, bool force);
// ConvexConvexFn2 on a GjkCoherence record (its simplex and its separating vector), no cylinder side.
bool ConvexConvexFn1(QelcIntersectResult* result, Convex* a, Convex* b, const double& tolerance, void* coherence,
                     bool force);
// The distance of the rounded shapes (negative when they overlap) into both distance fields, the
// closest points into the result's point fields and -1 into both feature identifiers; the same
// warm start as ConvexConvexFn2 on the record.
void ConvexConvexDistance(QelcDistanceResult* result, Convex* a, Convex* b, const double& tolerance, void* coherence,
                          bool force, GjkLocalCoords* localA, GjkLocalCoords* localB);
// A debugging hook; does nothing.
void PRINT_CONTACTS(QelcContact* contacts, int count, char* label, const Zy::ZyColor& colour);
