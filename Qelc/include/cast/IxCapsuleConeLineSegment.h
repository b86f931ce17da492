#pragma once
// Segment casts against one capsule or cone model. A hit writes the world point, the unit
// outward normal and the distance from the segment's start; a miss writes nothing. A segment that
// starts inside the shape hits where it leaves it.
#include "QelcInteractions.h"

// The capsule as its two end spheres and its straight part: a capsule of half length below 1e-14
// is the sphere of its radius; else the nearest of the end-sphere hits beyond their end planes
// and the finite cylinder's hit. sub is passed on and not used. A null model, segment or result,
// a point or a model transform that is not finite or a model of another type is refused (debug
// message, 0).
int IxCapsuleLineSegment(QelcModel* model, double* from, double* to, QelcLineSegIntersectResult* hit,
                         Zy::ZyLineSegIntersectSub* sub);
// The nearer of the slant surface (between the base plane and the apex) and the base disc (its
// rim excluded). A cone of length below 1e-14 is never hit; a segment along a generator of the
// slant meets the base alone. The normal at the apex is the cone's axis. Refusals as above.
int IxConeLineSegment(QelcModel* model, double* from, double* to, QelcLineSegIntersectResult* hit,
                      Zy::ZyLineSegIntersectSub* sub);

// Store each type's segment function in the segment table; 1.
int QelcCapsuleLineSegmentRegisterInteraction();
int QelcConeLineSegmentRegisterInteraction();
