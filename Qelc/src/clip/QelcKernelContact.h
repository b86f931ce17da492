#pragma once
// Writing one kernel contact into a result's buffer (internal to the clip kernels).
#include "QelcContact.h"
#include "lsTransform.h"
#include "lsVec3.h"

#include <cstdint>

// The contact of a point in the shape's frame: position taken to the world by frame, the world
// normal, the separation, the feature-kind word (low byte the shape's), the surface index, the
// triangle's id first and 0 second; the reduction's scratch cleared.
inline void writeKernelContact(QelcContact& c, const lsTransform& frame, const lsVec3& point,
                               const lsVec3& worldNormal, double separation, short kinds, int surface,
                               int triangleId) {
  frame.transform(point, c.position);
  c.normal = worldNormal;
  c.separation = separation;
  c.volume = 0.0;
  c.dimensions[0] = static_cast<uint8_t>(kinds & 0xFF);
  c.dimensions[1] = static_cast<uint8_t>((kinds >> 8) & 0xFF);
  c.surfaceIndex = static_cast<int16_t>(surface);
  c.index1 = triangleId;
  c.index2 = 0;
}
