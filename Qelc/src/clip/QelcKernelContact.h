#pragma once
// Writing kernel contacts into a result's buffer (internal to the clip kernels).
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

// Stack room for the points, depths and surface indices of one kernel call, with their cursors.
template <int N>
struct KernelPointBuffer {
  lsVec3 points[N];
  double depths[N];
  int surfaces[N];
  lsVec3* p = points;
  double* d = depths;
  int* s = surfaces;
};

// The buffer's points as contacts, in order, while the result has room; the world normal is
// added once to the result's normal. switchSurfaces gives the surface indices as seen from the
// triangle (0 and 1 exchanged).
template <int N>
void storeKernelContacts(QelcIntersectResult* result, const lsTransform& frame, const KernelPointBuffer<N>& buffer,
                         const lsVec3& localNormal, short kinds, int triangleId, bool switchSurfaces) {
  lsVec3 worldNormal;
  frame.transformWithoutTranslate(localNormal, worldNormal);
  const int n = static_cast<int>(buffer.p - buffer.points);
  for (int i = 0; i < n && result->contactCount < result->capacity; ++i) {
    const int surface = switchSurfaces ? QelcSwitchSurfaceIndex(buffer.surfaces[i]) : buffer.surfaces[i];
    writeKernelContact(result->contacts[result->contactCount++], frame, buffer.points[i], worldNormal,
                       buffer.depths[i], kinds, surface, triangleId);
  }
  result->normal.x += worldNormal.x;
  result->normal.y += worldNormal.y;
  result->normal.z += worldNormal.z;
}
