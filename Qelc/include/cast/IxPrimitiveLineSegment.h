#pragma once
// Segment casts against one box, sphere, cylinder or plane model, and the ray-box routines they
// and the triangle-list cast stand on. A hit writes the world point, the unit outward normal and
// the distance from the segment's start; a miss writes nothing. A segment that starts inside a
// closed shape (box, sphere, cylinder) hits where it leaves it.
#include <cstdint>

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
