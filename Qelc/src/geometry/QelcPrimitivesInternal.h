#pragma once
// What the primitive shapes share (not exported): transform arithmetic on the sixteen-double
// layout, the local-box world box and support point, the mass-property writer, and the shape
// families that a solid and its hole have in common (a hole answers with its solid's box, sphere,
// support point and mass properties; only its point-in-volume test is widened by the skin). The
// registration with its term action serves every geometry type of this folder.
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "QelCheck.h"
#include "QelMemoryAPI.h"
#include "QelScalar.h"
#include "QelcCore.h"
#include "QelcPrimitives.h"

// Null geometry, and for the shapes that need one a null transform, refused with the function's
// name: "<function>: Geometry is null.\n", "<function>: Transform is null.\n".
#define QELC_REFUSE_NO_GEOMETRY(g, ret) QEL_REFUSE_NULL(g, ret, "Geometry")
#define QELC_REFUSE_NO_PLACEMENT(g, t, ret) \
  QEL_REFUSE_IF(!(g) || !(t), ret, "%s is null.\n", (g) ? "Transform" : "Geometry")
// A point-in-volume point that is not finite is outside: a NaN would pass every "not beyond the
// surface" test and read as inside. "<function>: The point is not finite.\n".
#define QELC_REFUSE_NONFINITE_POINT(p) QEL_REFUSE_IF(!QelIsFinite3(p), false, "The point is not finite.\n")

namespace qelprim {

// Row i of a transform: the local axis i in world coordinates (i = 3: the translation).
inline const double* row(const double* t, int i) { return t + 4 * i; }
inline double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// out = q_x·row0 + q_y·row1 + q_z·row2 + t.
inline void toWorld(const double* t, const double* q, double* out) {
  double p[3];
  for (int j = 0; j < 3; ++j) p[j] = q[0] * t[j] + q[1] * t[4 + j] + q[2] * t[8 + j] + t[12 + j];
  out[0] = p[0], out[1] = p[1], out[2] = p[2];
}
// out_i = d·row_i.
inline void toLocalDirection(const double* t, const double* d, double* out) {
  const double l[3] = {dot3(d, row(t, 0)), dot3(d, row(t, 1)), dot3(d, row(t, 2))};
  out[0] = l[0], out[1] = l[1], out[2] = l[2];
}
// out_i = (p - t)·row_i.
inline void toLocalPoint(const double* t, const double* p, double* out) {
  const double d[3] = {p[0] - t[12], p[1] - t[13], p[2] - t[14]};
  toLocalDirection(t, d, out);
}

// The world box t_j ± w_j over the first `axes` axes (2 for an XY box, 3 for the full box).
inline void boxAround(const double* t, const double* w, int axes, double* box) {
  for (int j = 0; j < axes; ++j) {
    box[2 * j] = t[12 + j] - w[j];
    box[2 * j + 1] = t[12 + j] + w[j];
  }
}
// min and max corners of a world box.
inline void splitBox(const double* box, double* min, double* max) {
  for (int j = 0; j < 3; ++j) min[j] = box[2 * j], max[j] = box[2 * j + 1];
}
// Half widths of local half extents h on world axis j: Σ_i h_i·|R_ij|.
inline void orientedHalfWidths(const double* t, const double* h, int axes, double* w) {
  for (int j = 0; j < axes; ++j)
    w[j] = h[0] * std::fabs(t[j]) + h[1] * std::fabs(t[4 + j]) + h[2] * std::fabs(t[8 + j]);
}
// Half widths of a disc of radius r swept ±hz along z = row 2: r·sqrt(max(0, 1 - z_j²)) + hz·|z_j|.
inline void axialHalfWidths(const double* t, double r, double hz, int axes, double* w) {
  for (int j = 0; j < axes; ++j) {
    const double zj = t[8 + j];
    w[j] = r * std::sqrt(std::fmax(0.0, 1.0 - zj * zj)) + hz * std::fabs(zj);
  }
}

// The local box c ± h seen from the world, over the first `axes` axes (2 for an XY box):
//   centre_j = Σ_i c_i·R_ij + t_j,   half_j = Σ_i h_i·|R_ij|,   box = centre ± half.
// Every shape that is a box to the broad phase answers through it.
inline void localBoxGetAABB(const double* t, const double* c, const double* h, int axes, double* box) {
  double centre[3], w[3];
  toWorld(t, c, centre);
  orientedHalfWidths(t, h, axes, w);
  for (int j = 0; j < axes; ++j) {
    box[2 * j] = centre[j] - w[j];
    box[2 * j + 1] = centre[j] + w[j];
  }
}
// Its world support point for world direction d: the local corner c_i + localSignZ(d·row_i)·h_i
// (a zero component gives the middle of a face or edge), carried to the world.
inline void localBoxMaximumPoint(const double* t, const double* c, const double* h, const double* d, double* point) {
  double q[3];
  toLocalDirection(t, d, q);
  for (int i = 0; i < 3; ++i) q[i] = c[i] + localSignZ(q[i]) * h[i];
  toWorld(t, q, point);
}
constexpr double kOrigin[3] = {0.0, 0.0, 0.0};

// sqrt(x² + y² + z²), through hypot when the squares overflow.
inline double length3(double x, double y, double z) {
  const double l = std::sqrt(x * x + y * y + z * z);
  return std::isfinite(l) ? l : std::hypot(x, y, z);
}

// Full box dimensions as given to a create or setter: all three finite.
inline bool dimensionsFinite(double x, double y, double z) {
  const double d[3] = {x, y, z};
  return QelIsFinite3(d);
}
// A negative size has no shape: the half extents and the bounding radius would disagree.
inline bool dimensionsNegative(double x, double y, double z) { return x < 0.0 || y < 0.0 || z < 0.0; }
// Half extents of full dimensions x, y, z and the bounding radius |h| of a box or box hole.
template <class Box>
void storeBoxDimensions(Box* b, double x, double y, double z) {
  b->halfExtents[0] = 0.5 * x;
  b->halfExtents[1] = 0.5 * y;
  b->halfExtents[2] = 0.5 * z;
  b->boundingRadius = length3(b->halfExtents[0], b->halfExtents[1], b->halfExtents[2]);
}
// Radius, half height and the bounding radius sqrt(r² + hh²) of a cylinder or cylinder hole.
template <class Cylinder>
void storeCylinder(Cylinder* c, double radius, double halfHeight) {
  c->radius = radius;
  c->halfHeight = halfHeight;
  c->boundingRadius = length3(radius, halfHeight, 0.0);
}

// Identity frame, diagonal inertia, the volume; 1. Values that overflowed (a huge shape) are
// refused with a debug message naming caller: 0, outputs untouched.
inline int writeMassProperties(const char* caller, double (*frame)[4], double (*inertia)[3], double* volume,
                               double v, double ixx, double iyy, double izz) {
  if (!std::isfinite(v) || !std::isfinite(ixx) || !std::isfinite(iyy) || !std::isfinite(izz)) {
    QelRefuse(caller, "The mass properties are not finite.\n");
    return 0;
  }
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) frame[i][j] = i == j ? 1.0 : 0.0;
  const double diagonal[3] = {ixx, iyy, izz};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) inertia[i][j] = i == j ? diagonal[i] : 0.0;
  *volume = v;
  return 1;
}
// A bounding sphere at the local origin.
inline void writeCentredSphere(double* centre, double* radius, double r) {
  centre[0] = centre[1] = centre[2] = 0.0;
  *radius = r;
}

constexpr double kFourThirdsPi = 4.1887902047863905;
// The single-precision 1e-4 below which the local support variants treat a direction as zero.
constexpr double kLocalDirectionEpsilon = 9.999999747378752e-5;
constexpr double kHoleSkinThickness = 1e-5;


// The record of type Record behind a geometry, or null (debug message naming the caller) for a
// null geometry or one of another type; const geometries give const records.
template <class Record, class G>
auto recordOf(G* geometry, int16_t typeId, const char* typeName, const char* caller) {
  using R = std::conditional_t<std::is_const_v<G>, const Record, Record>;
  if (!geometry) {
    QelRefuse(caller, "Geometry is null.\n");
    return static_cast<R*>(nullptr);
  }
  if (geometry->typeId != typeId) {
    QelRefuse(caller, "Geometry of type %d is not a %s.\n", geometry->typeId, typeName);
    return static_cast<R*>(nullptr);
  }
  return reinterpret_cast<R*>(geometry);
}

}  // namespace qelprim

// ---- Registration ----

// Registers a type's seven functions under its fixed id and keeps the id in typeId, all under the
// core lock. The registration that finds typeId at -1 (the first under a framework) arms `forget`,
// the term action that sets typeId back to -1 at QelcTerm; when the action cannot be armed typeId
// goes back to -1, so that no id outlives its framework and the next create registers (and tries
// to arm) again. A refused registration stores nothing. Returns the registry's answer.
int QelcPrimitiveRegisterType(std::atomic<int16_t>& typeId, QelcTermActionFn forget, int id, const char* name,
                              QelcGeometryDestroyFn destroy, QelcGeometryGetAABBFn getAABB,
                              QelcGeometryGetXYAABBFn getXYAABB, QelcGeometryGetBSphereFn getBSphere,
                              QelcGeometryMaximumPointFn maximumPoint,
                              QelcGeometryGetMassPropertiesFn getMassProperties,
                              QelcGeometryGetPointInVolumeFn getPointInVolume);
// The term action `forget` above for the id kept in typeId: QelcForgetTypeId<sTypeId>.
template <std::atomic<int16_t>& typeId>
void QelcForgetTypeId(QelcFramework*) {
  typeId.store(kQelcGeometryNone, std::memory_order_relaxed);
}
// A record of `bytes` from the memory table, the shape registered when typeId is still -1 and the
// header written with the fixed id. Null, with an error naming caller, when there is no memory (the
// shape is then not registered).
QelcGeometry* QelcPrimitiveAllocate(size_t bytes, const std::atomic<int16_t>& typeId, int (*registerType)(), int id,
                                    const char* caller);

// ---- Shape families: a solid and its hole ----

// Box and box hole over their half extents h (their world box and support point: localBoxGetAABB
// and localBoxMaximumPoint about the origin).
void QelcBoxShapeMaximumPointLocal(const double* h, const double* direction, double* point);
int QelcBoxShapeGetMassProperties(const char* caller, const double* h, double (*frame)[4], double (*inertia)[3],
                                  double* volume);
// Inside unless |q_a| > h_a + skin.
bool QelcBoxShapeGetPointInVolume(const double* h, double skin, const double* transform, const double* point);

// Sphere and sphere hole over their radius.
void QelcSphereShapeGetAABB(double r, const double* transform, int axes, double* box);
void QelcSphereShapeMaximumPoint(double r, const double* transform, const double* direction, double* point);
int QelcSphereShapeGetMassProperties(const char* caller, double r, double (*frame)[4], double (*inertia)[3],
                                     double* volume);
// (r + skin)² > |p - t|².
bool QelcSphereShapeGetPointInVolume(double r, double skin, const double* transform, const double* point);

// Cylinder and cylinder hole over radius r and half height hh.
void QelcCylinderShapeGetAABB(double r, double hh, const double* transform, int axes, double* box);
void QelcCylinderShapeMaximumPoint(double r, double hh, const double* transform, const double* direction,
                                   double* point);
int QelcCylinderShapeGetMassProperties(const char* caller, double r, double hh, double (*frame)[4],
                                       double (*inertia)[3], double* volume);
// Outside when |q_z| > hh + skin, else inside iff r + skin > |(q_x, q_y)|.
bool QelcCylinderShapeGetPointInVolume(double r, double hh, double skin, const double* transform, const double* point);
