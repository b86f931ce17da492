#pragma once
// What the sphere, plane and capsule triangle kernels share beside writeKernelContact: a copy of
// the triangle in the primitive's frame, and the result's next contact and contacts normal.
#include <ZyFoundation/ZyLog.h>

#include "CxTriangleNE.h"
#include "QelcContact.h"
#include "QelcKernelContact.h"
#include "lsTransform.h"
#include "lsVec3Math.h"

// A triangle with corners of its own, in a primitive's frame; the record points into corners, so
// it is neither copied nor moved. Its id is -1.
struct QelcLocalTriangle {
  lsVec3 corners[3];
  CxTriangleNE tri;

  QelcLocalTriangle() = default;
  QelcLocalTriangle(const QelcLocalTriangle&) = delete;
  QelcLocalTriangle& operator=(const QelcLocalTriangle&) = delete;

  // Every corner minus origin; edges, normal and folds copied (a shift changes none of them).
  void translated(const CxTriangleNE& in, const lsVec3& origin) {
    tri = in;
    for (int k = 0; k < 3; ++k) {
      corners[k] = lsv::sub(*in.corners[k], origin);
      tri.corners[k] = &corners[k];
    }
    tri.id = -1;
  }

  // In the frame of a shape placed by frame (TriNEToFrame); keepFolds false gives every edge no
  // neighbour information.
  void inFrame(const CxTriangleNE& in, const lsTransform& frame, bool keepFolds) {
    TriNEToFrame(in, tri, corners, frame);
    tri.id = -1;
    if (keepFolds) return;
    for (int k = 0; k < 3; ++k) {
      tri.edgeCos[k] = -2.0;
      tri.edgeSin[k] = 0.0;
    }
  }
};

// The contact at the result's count, counted; the caller has checked that there is room.
inline QelcContact& QelcNextKernelContact(QelcIntersectResult* result) {
  ZY_DEBUG_ASSERT(result->contactCount < result->capacity, "QelcNextKernelContact: the result is full.\n");
  return result->contacts[result->contactCount++];
}

// Adds n to the result's contacts normal.
inline void QelcAddToContactsNormal(QelcIntersectResult* result, const lsVec3& n) {
  result->normal = lsv::add(result->normal, n);
}
