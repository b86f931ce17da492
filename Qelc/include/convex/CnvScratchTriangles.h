#pragma once
// The one-facet triangle polyhedra into which the convex mesh against terrain and triangle-list
// pairs load each triangle before handing it to the convex-convex driver: one per thread of the
// frame's pool, chosen by the thread index of the result a pair test was given (0 without
// threaded data), and rewritten in place by every use.
//
// Lifecycle: made at the triangle-list pair's registration, emptied by its term action, on the
// thread that starts and ends the collision layer. In between the slots are only read, so pair
// tests on several threads take them without a lock; each thread writes only its own slot.
#include "CnvPolyhedron.h"

struct QelcFramework;
struct QelcIntersectResult;

// One slot per thread of the frame's pool (1 without a frame). Slots that exist are kept; only
// the new ones get a triangle, so a count that grows leaks nothing and one that stays the same
// changes nothing.
void CreateTriangleArray();
// Releases every triangle and empties the array; may run more than once.
void DeleteTriangleArray();
// The term action of the triangle-list pair: DeleteTriangleArray.
void QelcConvexMeshTriangleListTermAction(QelcFramework* framework);
// Slots the array holds.
int CnvScratchTriangleCount();
// The scratch triangle of the result's thread. A thread index outside the array (the frame's
// pool grew after registration, or no array was made) gets a triangle of the calling thread's
// own, so no slot is shared between threads. Null only when memory runs out.
CnvPolyhedron* CnvScratchTriangleFor(const QelcIntersectResult* result);
