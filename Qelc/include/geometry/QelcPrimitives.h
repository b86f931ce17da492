#pragma once
// The nine analytic shapes of the collision layer: box, sphere, capsule, cylinder, cone, plane and
// the cavities box hole, sphere hole and cylinder hole. Each record begins with the geometry
// header and is followed by the shape's own parameters; the pair tests, the convex and mesh code,
// the distance queries and the high-level shapes read the fields directly, so the field orders
// below are shared with them and must not change.
//
// Conventions shared by every function here:
//   - transforms are sixteen doubles in the layout of lsTransform: rows 0 to 2 are the local axes
//     in world coordinates, row 3 the translation t; a local point q goes to
//     q_x·row0 + q_y·row1 + q_z·row2 + t, a world direction d has local components d·row_i;
//   - a world box is (min x, max x, min y, max y, min z, max z), an XY box its first four values;
//   - mass properties are at density 1: an identity frame (every shape here has its centre of mass
//     at its local origin), the inertia per unit mass about it and the volume; the functions
//     return 1, or 0 (debug message, outputs untouched) when a value would not be finite;
//   - shapes with an axis lie along local z; the plane is z = 0 with normal +z, its solid the
//     half-space z <= 0;
//   - create functions take full dimensions and the records store halves;
//   - a hole is the cavity of its solid: the same dimensions, the same box, sphere and mass
//     properties, a skin thickness of 1e-5 (solids: 0) that widens its point-in-volume test.
// Support points expect a unit direction; only the local variants of capsule and cylinder
// normalise.
//
// Bad input: a null geometry, a null transform where one is read, a dimension that is not finite
// and a point-in-volume point that is not finite (outside) are refused with a debug message and
// change nothing (a refused create returns null). Outputs, directions and points are not checked
// for null here: the registry's dispatchers (QelcGeometryGetAABB and the others) check them, and
// direct callers pass valid arrays. Finite dimensions are stored as given: box, sphere, cylinder
// and cone setters do not clamp (a negative size is the caller's concern); only the capsule clamps
// its radius and half length to 0 and above.
//
// Type ids: each shape keeps its fixed id in a variable of its own that reads -1 (0xFFFF) until
// the shape registers, which its first create does when needed. Registering arms a term action
// that sets the id back to -1 at QelcTerm, so that a create under the next framework registers
// again; an id whose action could not be armed goes back to -1 at once.
//
// Threads: queries only read the record; setters and destroy must not overlap queries of the
// same record. Registration runs under the collision layer's core lock, so worlds starting on
// several threads may create shapes at once.
#include <cstdint>

#include "QelcCore.h"
#include "lsTransform.h"

struct CnvPolyhedron;

// ---- Records ----

struct QelcBox {
  QelcGeometry header;
  double halfExtents[3];
  double boundingRadius;      // sqrt(hx² + hy² + hz²)
  CnvPolyhedron* polyhedron;  // owned: the unit box scaled to the half extents
};

struct QelcBoxHole {
  QelcGeometry header;
  double halfExtents[3];
  double boundingRadius;
  uint32_t removedFaces;  // bit a (a = 0, 1, 2): face at +h_a removed; bit a + 3: face at -h_a
};

struct QelcSphere {
  QelcGeometry header;
  double radius;
};

struct QelcSphereHole {
  QelcGeometry header;
  double radius;
};

struct QelcCapsule {
  QelcGeometry header;
  double radius;      // >= 0
  double halfLength;  // of the straight part, >= 0
};

struct QelcCylinder {
  QelcGeometry header;
  double radius;
  double halfHeight;
  double boundingRadius;            // sqrt(r² + hh²)
  double maxEdgeCosForEdgeContact;  // 0.9999999 at creation
  int cullContactAtFlatEdge;        // 1 at creation
};

struct QelcCylinderHole {
  QelcGeometry header;
  double radius;
  double halfHeight;
  double boundingRadius;
  uint32_t removedFaces;  // bits 0 and 1: the two end faces
};

// The origin is the centroid: apex at z = +upperHeight, base disc at z = -lowerHeight.
struct QelcCone {
  QelcGeometry header;
  double upperHeight;   // 0.75·length
  double lowerHeight;   // 0.25·length
  double lowerRadius;   // base radius
  double upperRadius;   // stored as given, 0 for a pointed cone
  double sinHalfAngle;  // r / sqrt(r² + length²), 1 for length <= 0
};

struct QelcPlane {
  QelcGeometry header;
};

// Sign with zero: 0 for ±0, -1 for negative, +1 for positive and for NaN.
inline double localSignZ(const double& v) { return v == 0.0 ? 0.0 : (v < 0.0 ? -1.0 : 1.0); }

// ---- Box ----

int16_t QelcBoxGetTypeId();
int QelcBoxRegisterType();
// Full dimensions, finite and not negative (else refused: null, or no change for the setter);
// the polyhedron is the unit box scaled to the half extents.
QelcGeometry* QelcBoxCreate(double x, double y, double z);
void QelcBoxDestroy(QelcGeometry* geometry);
void QelcBoxSetDimensions(QelcGeometry* geometry, double x, double y, double z);
void QelcBoxGetDimensions(const QelcGeometry* geometry, double* x, double* y, double* z);
const double* QelcBoxGetRadii(const QelcGeometry* geometry);
double QelcBoxGetBSphereRadius(const QelcGeometry* geometry);
CnvPolyhedron* QelcBoxGetCnvPoly(const QelcGeometry* geometry);
// Half width on world axis j: hx·|R0j| + hy·|R1j| + hz·|R2j|.
int QelcBoxGetAABB(const QelcGeometry* geometry, const double* transform, double* min, double* max, double* box);
void QelcBoxUpdateAABB(const QelcGeometry* geometry, const double* transform, double* box);
void QelcBoxGetXYAABB(const QelcGeometry* geometry, const double* transform, double* xy);
void QelcBoxGetXYAABB(const QelcGeometry* geometry, const lsTransform* transform, double* xy);
void QelcBoxGetBSphere(const QelcGeometry* geometry, double* centre, double* radius);
// (localSignZ(d·row_i)·h_i) on the local axes: a zero component gives the middle of a face or edge.
void QelcBoxMaximumPoint(const QelcGeometry* geometry, const double* transform, const double* direction, double* point);
void QelcBoxMaximumPointLocal(const QelcGeometry* geometry, const double* direction, double* point);
int QelcBoxGetMassProperties(const QelcGeometry* geometry, double (*frame)[4], double (*inertia)[3], double* volume);
// The surface counts as inside.
bool QelcBoxGetPointInVolume(const QelcGeometry* geometry, const double* transform, const double* point);

// ---- Box hole ----

int16_t QelcBoxHoleGetTypeId();
int QelcBoxHoleRegisterType();
// Removed-face mask 0, skin thickness 1e-5, no polyhedron; dimensions as the box's.
QelcGeometry* QelcBoxHoleCreate(double x, double y, double z);
void QelcBoxHoleDestroy(QelcGeometry* geometry);
void QelcBoxHoleSetDimensions(QelcGeometry* geometry, double x, double y, double z);
void QelcBoxHoleGetDimensions(const QelcGeometry* geometry, double* x, double* y, double* z);
const double* QelcBoxHoleGetRadii(const QelcGeometry* geometry);
double QelcBoxHoleGetBSphereRadius(const QelcGeometry* geometry);
uint32_t QelcBoxHoleGetFlags(const QelcGeometry* geometry);
int QelcBoxHoleGetAABB(const QelcGeometry* geometry, const double* transform, double* min, double* max, double* box);
void QelcBoxHoleUpdateAABB(const QelcGeometry* geometry, const double* transform, double* box);
void QelcBoxHoleGetXYAABB(const QelcGeometry* geometry, const double* transform, double* xy);
void QelcBoxHoleGetXYAABB(const QelcGeometry* geometry, const lsTransform* transform, double* xy);
void QelcBoxHoleGetBSphere(const QelcGeometry* geometry, double* centre, double* radius);
void QelcBoxHoleMaximumPoint(const QelcGeometry* geometry, const double* transform, const double* direction,
                             double* point);
void QelcBoxHoleMaximumPointLocal(const QelcGeometry* geometry, const double* direction, double* point);
int QelcBoxHoleGetMassProperties(const QelcGeometry* geometry, double (*frame)[4], double (*inertia)[3],
                                 double* volume);
// Inside unless |q_a| > h_a + skin on some local axis.
bool QelcBoxHoleGetPointInVolume(const QelcGeometry* geometry, const double* transform, const double* point);

// ---- Sphere ----

// The largest radius a sphere takes (m). Contact between a sphere and its neighbours forms
// squared distances and radii, and its mass properties r² and r³ times the mass: up to this
// radius each stays finite with a wide margin; beyond it create and set refuse (debug message).
constexpr double kQelcSphereMaxRadius = 1e10;

int16_t QelcSphereGetTypeId();
int QelcSphereRegisterType();
// A radius finite and not negative (else refused: null, or no change for the setter).
QelcGeometry* QelcSphereCreate(double radius);
void QelcSphereDestroy(QelcGeometry* geometry);
void QelcSphereSetRadius(QelcGeometry* geometry, double radius);
double QelcSphereGetRadius(const QelcGeometry* geometry);
int QelcSphereGetAABB(const QelcGeometry* geometry, const double* transform, double* min, double* max, double* box);
void QelcSphereUpdateAABB(const QelcGeometry* geometry, const double* transform, double* box);
void QelcSphereGetXYAABB(const QelcGeometry* geometry, const double* transform, double* xy);
void QelcSphereGetBSphere(const QelcGeometry* geometry, double* centre, double* radius);
// t + r·d.
void QelcSphereMaximumPoint(const QelcGeometry* geometry, const double* transform, const double* direction,
                            double* point);
int QelcSphereGetMassProperties(const QelcGeometry* geometry, double (*frame)[4], double (*inertia)[3], double* volume);
// r² > |p - t|²: the surface is outside.
bool QelcSphereGetPointInVolume(const QelcGeometry* geometry, const double* transform, const double* point);

// ---- Sphere hole ----

int16_t QelcSphereHoleGetTypeId();
int QelcSphereHoleRegisterType();
// Skin thickness 1e-5; the radius as the sphere's.
QelcGeometry* QelcSphereHoleCreate(double radius);
void QelcSphereHoleDestroy(QelcGeometry* geometry);
void QelcSphereHoleSetRadius(QelcGeometry* geometry, double radius);
double QelcSphereHoleGetRadius(const QelcGeometry* geometry);
int QelcSphereHoleGetAABB(const QelcGeometry* geometry, const double* transform, double* min, double* max, double* box);
void QelcSphereHoleUpdateAABB(const QelcGeometry* geometry, const double* transform, double* box);
void QelcSphereHoleGetXYAABB(const QelcGeometry* geometry, const double* transform, double* xy);
void QelcSphereHoleGetBSphere(const QelcGeometry* geometry, double* centre, double* radius);
void QelcSphereHoleMaximumPoint(const QelcGeometry* geometry, const double* transform, const double* direction,
                                double* point);
int QelcSphereHoleGetMassProperties(const QelcGeometry* geometry, double (*frame)[4], double (*inertia)[3],
                                    double* volume);
// (r + skin)² > |p - t|².
bool QelcSphereHoleGetPointInVolume(const QelcGeometry* geometry, const double* transform, const double* point);

// ---- Capsule ----

int16_t QelcCapsuleGetTypeId();
int QelcCapsuleRegisterType();
// Radius, then length, each clamped as by its setter.
QelcGeometry* QelcCapsuleCreate(double radius, double length);
void QelcCapsuleDestroy(QelcGeometry* geometry);
void QelcCapsuleSetGeometricalParameters(QelcGeometry* geometry, double radius, double length);
// radius = max(r, 0).
void QelcCapsuleSetRadius(QelcGeometry* geometry, double radius);
// half length = max(length/2, 0).
void QelcCapsuleSetLength(QelcGeometry* geometry, double length);
double QelcCapsuleGetRadius(const QelcGeometry* geometry);
double QelcCapsuleGetHalfLength(const QelcGeometry* geometry);
double QelcCapsuleGetLength(const QelcGeometry* geometry);
// h + r.
double QelcCapsuleGetBSphereRadius(const QelcGeometry* geometry);
// The two tips t ± (h + r)·z (the outermost points, not the centres of the end hemispheres).
void QelcCapsuleGetEndCenters(const QelcGeometry* geometry, const double* transform, double* p1, double* p2);
// Half width on world axis j: r·sqrt(max(0, 1 - z_j²)) + (r + h)·|z_j|, z = row 2: the box of the
// enclosing cylinder of half height r + h, not the tight box.
int QelcCapsuleGetAABB(const QelcGeometry* geometry, const double* transform, double* min, double* max, double* box);
void QelcCapsuleUpdateAABB(const QelcGeometry* geometry, const double* transform, double* box);
void QelcCapsuleGetXYAABB(const QelcGeometry* geometry, const double* transform, double* xy);
void QelcCapsuleGetBSphere(const QelcGeometry* geometry, double* centre, double* radius);
// (t ± h·z) + r·d, plus when d·z >= 0.
void QelcCapsuleMaximumPoint(const QelcGeometry* geometry, const double* transform, const double* direction,
                             double* point);
// (0, 0, ±h) + r·d/|d|, (0, 0, ±h) alone for |d| <= 1e-4 (single precision); minus when d_z < 0.
void QelcCapsuleMaximumPointLocal(const QelcGeometry* geometry, const double* direction, double* point);
int QelcCapsuleGetMassProperties(const QelcGeometry* geometry, double (*frame)[4], double (*inertia)[3],
                                 double* volume);
bool QelcCapsuleGetPointInVolume(const QelcGeometry* geometry, const double* transform, const double* point);

// ---- Cylinder ----

int16_t QelcCylinderGetTypeId();
int QelcCylinderRegisterType();
// Maximum edge cosine 0.9999999, cull-contact-at-flat-edge flag 1.
QelcGeometry* QelcCylinderCreate(double radius, double height);
void QelcCylinderDestroy(QelcGeometry* geometry);
void QelcCylinderSetGeometricalParameters(QelcGeometry* geometry, double radius, double height);
void QelcCylinderSetRadius(QelcGeometry* geometry, double radius);
void QelcCylinderSetHeight(QelcGeometry* geometry, double height);
double QelcCylinderGetRadius(const QelcGeometry* geometry);
double QelcCylinderGetHalfHeight(const QelcGeometry* geometry);
double QelcCylinderGetHeight(const QelcGeometry* geometry);
double QelcCylinderGetBSphereRadius(const QelcGeometry* geometry);
// The threshold above which the cylinder pair tests stop making edge contacts.
void QelcCylinderSetMaxEdgeCosForEdgeContact(QelcGeometry* geometry, double cosine);
double QelcCylinderGetMaxEdgeCosForEdgeContact(const QelcGeometry* geometry);
// The end-face centres t ± hh·z.
void QelcCylinderGetEndCenters(const QelcGeometry* geometry, const double* transform, double* p1, double* p2);
// Half width on world axis j: r·sqrt(max(0, 1 - z_j²)) + hh·|z_j|.
int QelcCylinderGetAABB(const QelcGeometry* geometry, const double* transform, double* min, double* max, double* box);
void QelcCylinderUpdateAABB(const QelcGeometry* geometry, const double* transform, double* box);
void QelcCylinderGetXYAABB(const QelcGeometry* geometry, const double* transform, double* xy);
void QelcCylinderGetBSphere(const QelcGeometry* geometry, double* centre, double* radius);
// (t ± hh·z) + (r / sqrt(1 - c²))·((d·x)·x + (d·y)·y), c = d·z; no radial part when 1 - c² <= 0.
void QelcCylinderMaximumPoint(const QelcGeometry* geometry, const double* transform, const double* direction,
                              double* point);
// (r·d_x/ρ, r·d_y/ρ, ±hh), ρ = |(d_x, d_y)|; (0, 0, ±hh) for ρ <= 1e-4 (single precision); minus
// when d_z < 0.
void QelcCylinderMaximumPointLocal(const QelcGeometry* geometry, const double* direction, double* point);
int QelcCylinderGetMassProperties(const QelcGeometry* geometry, double (*frame)[4], double (*inertia)[3],
                                  double* volume);
bool QelcCylinderGetPointInVolume(const QelcGeometry* geometry, const double* transform, const double* point);

// ---- Cylinder hole ----

int16_t QelcCylinderHoleGetTypeId();
int QelcCylinderHoleRegisterType();
// Removed-face flags 0, skin thickness 1e-5.
QelcGeometry* QelcCylinderHoleCreate(double radius, double height);
void QelcCylinderHoleDestroy(QelcGeometry* geometry);
void QelcCylinderHoleSetGeometricalParameters(QelcGeometry* geometry, double radius, double height);
void QelcCylinderHoleSetRadius(QelcGeometry* geometry, double radius);
void QelcCylinderHoleSetHeight(QelcGeometry* geometry, double height);
double QelcCylinderHoleGetRadius(const QelcGeometry* geometry);
double QelcCylinderHoleGetHalfHeight(const QelcGeometry* geometry);
double QelcCylinderHoleGetHeight(const QelcGeometry* geometry);
double QelcCylinderHoleGetBSphereRadius(const QelcGeometry* geometry);
uint32_t QelcCylinderHoleGetFlags(const QelcGeometry* geometry);
int QelcCylinderHoleGetAABB(const QelcGeometry* geometry, const double* transform, double* min, double* max,
                            double* box);
void QelcCylinderHoleUpdateAABB(const QelcGeometry* geometry, const double* transform, double* box);
void QelcCylinderHoleGetXYAABB(const QelcGeometry* geometry, const double* transform, double* xy);
void QelcCylinderHoleGetBSphere(const QelcGeometry* geometry, double* centre, double* radius);
void QelcCylinderHoleMaximumPoint(const QelcGeometry* geometry, const double* transform, const double* direction,
                                  double* point);
int QelcCylinderHoleGetMassProperties(const QelcGeometry* geometry, double (*frame)[4], double (*inertia)[3],
                                      double* volume);
// Outside when |q_z| > hh + skin, else inside iff r + skin > |(q_x, q_y)|.
bool QelcCylinderHoleGetPointInVolume(const QelcGeometry* geometry, const double* transform, const double* point);

// ---- Cone ----

int16_t QelcConeGetTypeId();
int QelcConeRegisterType();
QelcGeometry* QelcConeCreate(double length, double lowerRadius, double upperRadius);
// QelcConeCreate with upper radius 0.
QelcGeometry* QelcConeCreatePointed(double length, double lowerRadius);
void QelcConeDestroy(QelcGeometry* geometry);
void QelcConeSetGeometricalParameters(QelcGeometry* geometry, double length, double lowerRadius, double upperRadius);
double QelcConeGetUpperHeight(const QelcGeometry* geometry);
double QelcConeGetLowerHeight(const QelcGeometry* geometry);
double QelcConeGetLowerRadius(const QelcGeometry* geometry);
// a + b.
double QelcConeGetLength(const QelcGeometry* geometry);
// 0.25·(a + b).
double QelcConeGetZOffset(const QelcGeometry* geometry);
// The support points along -x, +x, -y, +y, -z, +z.
int QelcConeGetAABB(const QelcGeometry* geometry, const double* transform, double* min, double* max, double* box);
void QelcConeUpdateAABB(const QelcGeometry* geometry, const double* transform, double* box);
void QelcConeGetXYAABB(const QelcGeometry* geometry, const double* transform, double* xy);
// The sphere through the apex and the base rim: centre (0, 0, c), c = (a² - b² - r²)/(2(a + b)),
// radius a - c. A cone of length 0 is its base disc: centre 0, radius r.
void QelcConeGetBSphere(const QelcGeometry* geometry, double* centre, double* radius);
// The apex when dl_z > sine of the half angle, else the base centre when dl has no x and y part,
// else the rim point under dl (dl the local direction).
void QelcConeMaximumPoint(const QelcGeometry* geometry, const double* transform, const double* direction,
                          double* point);
int QelcConeGetMassProperties(const QelcGeometry* geometry, double (*frame)[4], double (*inertia)[3], double* volume);
// Not available: logs "QelcConeGetPointInVolume: Not implemented.\n" at debug level; false.
bool QelcConeGetPointInVolume(const QelcGeometry* geometry, const double* transform, const double* point);

// ---- Plane ----
// A null transform is the identity in every plane function.

int16_t QelcPlaneGetTypeId();
int QelcPlaneRegisterType();
QelcGeometry* QelcPlaneCreate();
void QelcPlaneDestroy(QelcGeometry* geometry);
// Row 2 of the transform.
void QelcPlaneGetNormal(const QelcGeometry* geometry, const double* transform, double* normal);
// (p - t)·n.
double QelcPlaneGetDistanceToPoint(const QelcGeometry* geometry, const double* transform, const double* point);
// Bounded on the first world axis the normal lies along (|n_j| > 0.9999995, tested x, y, z):
// [-DBL_MAX, t_j] for a positive n_j, [t_j, DBL_MAX] for a negative one; every other axis, and
// every axis of a tilted plane, spans [-DBL_MAX, DBL_MAX].
int QelcPlaneGetAABB(const QelcGeometry* geometry, const double* transform, double* min, double* max, double* box);
void QelcPlaneUpdateAABB(const QelcGeometry* geometry, const double* transform, double* box);
void QelcPlaneGetXYAABB(const QelcGeometry* geometry, const double* transform, double* xy);
// Centre 0, radius DBL_MAX.
void QelcPlaneGetBSphere(const QelcGeometry* geometry, double* centre, double* radius);
// t when d·n >= 0.9999995, else d·DBL_MAX componentwise (without t).
void QelcPlaneMaximumPoint(const QelcGeometry* geometry, const double* transform, const double* direction,
                           double* point);
// Volume 1, inertia the identity.
int QelcPlaneGetMassProperties(const QelcGeometry* geometry, double (*frame)[4], double (*inertia)[3], double* volume);
// (p - t)·n > 0: strictly on the side the normal points to, opposite the half-space the box and
// the support point treat as solid.
bool QelcPlaneGetPointInVolume(const QelcGeometry* geometry, const double* transform, const double* point);

// ---- Registration as a group ----

// Sphere, box, plane, in that order.
void QelcSphereBoxPlaneRegisterTypes();
// QelcSphereBoxPlaneRegisterTypes, then cylinder, cone, capsule, sphere hole, box hole, cylinder
// hole and the triangle list.
void QelcPrimitivesRegisterTypes();
// 6.
int QelcPrimitivesGetTypeCount();
