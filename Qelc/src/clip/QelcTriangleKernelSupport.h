#pragma once
// What the sphere, plane and capsule triangle kernels share: a copy of the triangle moved into
// the primitive's frame, and the writing of one contact into a result.
#include <ZyFoundation/ZyLog.h>

#include <cstdint>

#include "CxTriangleNE.h"
#include "QelcContact.h"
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
    for (int k = 0; k < 3; ++k) corners[k] = lsv::sub(*in.corners[k], origin);
    tri = in;
    pointAtCorners();
    tri.id = -1;
  }

  // Every corner p becomes Rᵀ(p - c) with the frame's axes R and origin c; edges and normal
  // rebuilt from the new corners. keepFolds copies the folds, else the edges get none.
  void inFrame(const CxTriangleNE& in, const lsTransform& frame, bool keepFolds) {
    for (int k = 0; k < 3; ++k) frame.inverseTransform(*in.corners[k], corners[k]);
    QelcTriangleNEInit(&tri, &corners[0], &corners[1], &corners[2]);
    if (keepFolds)
      for (int k = 0; k < 3; ++k) {
        tri.edgeCos[k] = in.edgeCos[k];
        tri.edgeSin[k] = in.edgeSin[k];
      }
    QelcTriangleNEBuild(&tri);
  }

 private:
  void pointAtCorners() {
    for (int k = 0; k < 3; ++k) tri.corners[k] = &corners[k];
  }
};

// The contact at the result's count, which the caller has checked is below its capacity: scratch
// 0, kinds low byte first; the models are left for the caller to stamp.
inline QelcContact& QelcAppendKernelContact(QelcIntersectResult* result, const lsVec3& position, const lsVec3& normal,
                                            double separation, short kinds, int16_t surface, int index1, int index2) {
  ZY_DEBUG_ASSERT(result->contactCount < result->capacity, "QelcAppendKernelContact: the result is full.\n");
  QelcContact& c = result->contacts[result->contactCount++];
  c.position = position;
  c.normal = normal;
  c.separation = separation;
  c.volume = 0.0;
  c.dimensions[0] = static_cast<uint8_t>(kinds & 0xFF);
  c.dimensions[1] = static_cast<uint8_t>((kinds >> 8) & 0xFF);
  c.surfaceIndex = surface;
  c.index1 = index1;
  c.index2 = index2;
  return c;
}

// Adds n to the result's contacts normal.
inline void QelcAddToContactsNormal(QelcIntersectResult* result, const lsVec3& n) {
  result->normal = lsv::add(result->normal, n);
}
