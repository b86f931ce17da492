/*
 * Answers the geometry queries of an infinite plane that passes through its transform's
 * translation with row 2 as normal. The queries only check the geometry for null; position and
 * orientation come entirely from the transform, and a null one means the identity. The normal is
 * used as it stands, so the rows must be of unit length. The box queries share halfSpaceBox, which
 * differs between them only in the number of axes written.
 */
#include <cfloat>

#include "QelcPrimitives.h"
#include "QelcPrimitivesInternal.h"
#include "lsTransform.h"

namespace {

std::atomic<int16_t> sTypeId{kQelcGeometryNone};

// A null transform places the plane at the identity.
const double* placement(const double* transform) { return transform ? transform : &lsTransform::kIdentity.m[0][0]; }

// A normal within this cosine of a world axis bounds the plane's solid on that axis.
constexpr double kAxisAlignedCosine = 0.9999995;

// The half-space below the plane: bounded only on the first world axis its normal lies along.
void halfSpaceBox(const double* transform, int axes, double* out) {
  const double* t = placement(transform);
  const double* n = qelprim::row(t, 2);
  // Every requested axis starts unbounded, and at most one side of one axis is tightened below.
  // With normal (0, 0, 1) and height 5, z becomes -DBL_MAX to 5 while x and y stay open.
  for (int j = 0; j < axes; ++j) out[2 * j] = -DBL_MAX, out[2 * j + 1] = DBL_MAX;
  // All three axes are tested even for an XY box. A plane facing up then returns at z, and the j <
  // axes guard keeps it from writing past the four doubles.
  for (int j = 0; j < 3; ++j) {
    // The cosine corresponds to a tilt of about 0.001 radian; a plane tilted further stays
    // unbounded on every axis.
    if (n[j] > kAxisAlignedCosine) {
      if (j < axes) out[2 * j + 1] = t[12 + j];
      return;
    }
    // A normal along the negative axis puts the solid on the other side, so the lower bound is set
    // instead.
    if (n[j] < -kAxisAlignedCosine) {
      if (j < axes) out[2 * j] = t[12 + j];
      return;
    }
  }
}

}  // namespace

int16_t QelcPlaneGetTypeId() { return sTypeId.load(std::memory_order_relaxed); }

int QelcPlaneRegisterType() {
  return QelcPrimitiveRegisterType(sTypeId, QelcForgetTypeId<sTypeId>, kQelcGeometryPlane, "Plane", QelcPlaneDestroy,
                                   QelcPlaneGetAABB, QelcPlaneGetXYAABB, QelcPlaneGetBSphere, QelcPlaneMaximumPoint,
                                   QelcPlaneGetMassProperties, QelcPlaneGetPointInVolume);
}

QelcGeometry* QelcPlaneCreate() {
  return QelcPrimitiveAllocate(sizeof(QelcPlane), sTypeId, QelcPlaneRegisterType, kQelcGeometryPlane, __func__);
}

// Returns the record to the memory table that QelcPrimitiveAllocate took it from.
void QelcPlaneDestroy(QelcGeometry* geometry) { QelMemoryAPI->destroy(geometry); }

void QelcPlaneGetNormal(const QelcGeometry* geometry, const double* transform, double* normal) {
  QELC_REFUSE_NO_GEOMETRY(geometry, );
  const double* n = qelprim::row(placement(transform), 2);
  normal[0] = n[0], normal[1] = n[1], normal[2] = n[2];
}

// The local z of the point is its signed distance: for a level plane at height 5, a point at
// height 7 gives 2 and one at height 4 gives -1. A null geometry gives 0, the same value as a
// point on the plane.
double QelcPlaneGetDistanceToPoint(const QelcGeometry* geometry, const double* transform, const double* point) {
  QELC_REFUSE_NO_GEOMETRY(geometry, 0.0);
  double q[3];
  qelprim::toLocalPoint(placement(transform), point, q);
  return q[2];
}

int QelcPlaneGetAABB(const QelcGeometry* geometry, const double* transform, double* min, double* max, double* out) {
  QELC_REFUSE_NO_GEOMETRY(geometry, 0);
  halfSpaceBox(transform, 3, out);
  qelprim::splitBox(out, min, max);
  return 1;
}

void QelcPlaneUpdateAABB(const QelcGeometry* geometry, const double* transform, double* out) {
  QELC_REFUSE_NO_GEOMETRY(geometry, );
  halfSpaceBox(transform, 3, out);
}

void QelcPlaneGetXYAABB(const QelcGeometry* geometry, const double* transform, double* xy) {
  QELC_REFUSE_NO_GEOMETRY(geometry, );
  halfSpaceBox(transform, 2, xy);
}

void QelcPlaneGetBSphere(const QelcGeometry* geometry, double* centre, double* radius) {
  QELC_REFUSE_NO_GEOMETRY(geometry, );
  qelprim::writeCentredSphere(centre, radius, DBL_MAX);
}

void QelcPlaneMaximumPoint(const QelcGeometry* geometry, const double* transform, const double* direction,
                           double* point) {
  QELC_REFUSE_NO_GEOMETRY(geometry, );
  const double* t = placement(transform);
  // Along the normal every point of the plane is equally far, so the translation serves. The
  // comparison expects a unit direction.
  if (qelprim::dot3(direction, qelprim::row(t, 2)) >= kAxisAlignedCosine) {
    point[0] = t[12], point[1] = t[13], point[2] = t[14];
    return;
  }
  // DBL_MAX rather than infinity keeps a zero component at 0, where infinity would give NaN.
  for (int j = 0; j < 3; ++j) point[j] = direction[j] * DBL_MAX;
}

int QelcPlaneGetMassProperties(const QelcGeometry* geometry, double (*frame)[4], double (*inertia)[3], double* volume) {
  QELC_REFUSE_NO_GEOMETRY(geometry, 0);
  return qelprim::writeMassProperties(__func__, frame, inertia, volume, 1.0, 1.0, 1.0, 1.0);
}

bool QelcPlaneGetPointInVolume(const QelcGeometry* geometry, const double* transform, const double* point) {
  QELC_REFUSE_NO_GEOMETRY(geometry, false);
  QELC_REFUSE_NONFINITE_POINT(point);
  return QelcPlaneGetDistanceToPoint(geometry, transform, point) > 0.0;
}
