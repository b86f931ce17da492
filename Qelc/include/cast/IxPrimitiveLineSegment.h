#pragma once
// Segment casts against one box, sphere, cylinder or plane model, and the ray-box routines they
// and the triangle-list cast stand on. A hit writes the world point, the unit outward normal and
// the distance from the segment's start; a miss writes nothing. A segment that starts inside a
// closed shape (box, sphere, cylinder) hits where it leaves it.
#include <cstdint>

#include "QelcInteractions.h"
#include "lsTransform.h"

// The face of an axis-aligned box that a ray reaches.
struct FaceId {
  uint16_t axis;     // 0, 1, 2
  uint16_t minSide;  // non-zero: the face at the box's minimum on that axis
};

// The ray origin + t·dir from outside against the box [min, max] (quadrant method): 1 on a hit
// (entry point, t and face written; the face touched counts), 0 on a miss, 2 when the origin lies
// inside or on the box (point = origin, t = 0, face not written). t is in units of dir.
int IxRayAABBOverlap(double* min, double* max, double* origin, double* dir, double* point, double* t, FaceId* face);
// As IxRayAABBOverlap from outside; from inside or on the surface the exit: the face the ray
// leaves through first, so a ray starting on a face and pointing out of the box leaves at t = 0,
// one pointing in leaves through the opposite side. False on a miss and for a zero direction from
// inside (debug message).
bool IxRayAABBIntersect(double* min, double* max, double* origin, double* dir, double* point, double* t,
                        FaceId* face);

// The segment functions of the four types (sub is passed on and not used): 1 on a hit, 0 on a
// miss. A null model, segment or result, a non-finite point or a model of another type is refused
// (debug message, 0).
int IxBoxLineSegment(QelcModel* model, double* from, double* to, QelcLineSegIntersectResult* result,
                     Zy::ZyLineSegIntersectSub* sub);
int IxSphereLineSegment(QelcModel* model, double* from, double* to, QelcLineSegIntersectResult* result,
                        Zy::ZyLineSegIntersectSub* sub);
int IxCylinderLineSegment(QelcModel* model, double* from, double* to, QelcLineSegIntersectResult* result,
                          Zy::ZyLineSegIntersectSub* sub);
// The z = 0 plane of the model's frame, its normal the frame's z axis from whichever side the
// segment comes; the distance is t·|to - from|.
int IxPlaneLineSegment(QelcModel* model, double* from, double* to, QelcLineSegIntersectResult* result,
                       Zy::ZyLineSegIntersectSub* sub);

// The finite cylinder of radius r and half height hh along the pose's z axis. Both side roots on
// the side: the nearer, caps not tried; else the nearer of the side and cap candidates (the side
// on a tie). Half heights below 1e-14 are never hit; null pointers, non-finite values and negative
// sizes are refused (debug message, 0).
int CylinderLineSegment(lsTransform* pose, double r, double hh, double* from, double* to,
                        QelcLineSegIntersectResult* result, Zy::ZyLineSegIntersectSub* sub);
// The sphere of radius r about the pose's translation; a segment shorter than 1e-14 misses.
int SphereLineSeg(lsTransform* pose, double r, double* from, double* to, QelcLineSegIntersectResult* result,
                  Zy::ZyLineSegIntersectSub* sub);

// Store each type's segment function in the segment table; 1.
int QelcBoxLineSegmentRegisterInteraction();
int QelcSphereLineSegmentRegisterInteraction();
int QelcCylinderLineSegmentRegisterInteraction();
int QelcPlaneLineSegmentRegisterInteraction();
