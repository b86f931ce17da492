#pragma once
// Contact generation between primitive shapes: one intersect function per ordered pair of
// geometry types, reached only through the interaction table, and the overlap tests they are
// built from.
//
// Every intersect function keeps one contract:
//   - model A is of the registration's first type, model B of its second (the table swaps the
//     pair's models at hello); a model with a null transform is placed at the identity;
//   - the tolerance is the sum of both models' contact tolerances: a contact exists when the
//     separation is at most that (the capsule pairs with a sphere or a capsule only where the
//     shapes overlap or touch);
//   - the result serves the pair it is given: a result without a pair is taken for it, one of
//     another pair is refused (the contact reduction reads the request through it);
//   - both counts are cleared first; with no contact the answer is 0;
//   - n = min(result capacity, request contact max count): n = 0 answers 1 with no contact (the
//     models touch, no contacts are wanted), n < 0 answers 0 (sphere-sphere and sphere-plane
//     ask the capacity alone: a buffer with a place gets the contact);
//   - normals are world unit vectors from B towards A, separations are negative when the shapes
//     overlap, the position lies on the surface the surface index names (0 A's, 1 B's, -1 both);
//   - the feature word holds A's feature code in the low byte, B's in the high byte: 0 vertex,
//     1 edge (a rim, any capsule contact), 2 flat face, 3 curved surface.
// Single-contact pairs write contact 0 and group 0 (count 1, the contact normal, area 1.0, or
// pi r^2 of the sphere with the request's area flag while the depth is at most r); multi-contact
// pairs hand their candidates to the contact reduction.
//
// A registration fills slot 2 (intersect), for pairs with a safe time slot 3
// (QelcGenericPathIntersectWithSafeTime) and slot 4, and leaves the other slots null; it
// answers 1.
//
// A safe-time function (slot 4) answers 1 when the pair may touch within dt, not before the time
// it writes (0: at once), and 0 when it cannot touch within dt (the time then holds dt; box-plane
// may hold the computed time beyond dt). It writes the pair first and presets the time to dt
// (box-plane does not preset). Velocities that are not set read as zero: the model is at rest.
// Velocities that are not finite, or so large that no bound holds, give time 0 and answer 1.
// Nine pairs bound both shapes by boxes along their own axes and sweep those
// (QelcBoxBoxSafeTimeExt); box-plane, sphere-plane and sphere-sphere have closed forms.
//
// Everything works on the stack; the functions are re-entrant and allocate nothing. The exported
// functions refuse a null pair or result and models whose geometries are not of the pair's two
// types (debug message, 0, the result as it was); the overlap tests trust their callers.
#include "lsTransform.h"
#include "lsVec3.h"

struct QelcModelPair;
struct QelcIntersectResult;
struct QelcSafeTimeResult;
struct QelcContact;

// ---- Box - box ----

int QelcBoxBoxIntersect(QelcModelPair* pair, QelcIntersectResult* result);
int QelcBoxBoxSafeTime(QelcModelPair* pair, double dt, QelcSafeTimeResult* result);
int QelcBoxBoxRegisterInteraction();

// The box-bound safe time: model A bounded by the box of half extents hA along its own axes,
// model B by hB. The two boxes move with their models' velocities, turning about their centres
// of mass; the step is cut into n = floor((|wA| + |wB|)·dt / 0.2) + 1 sub-intervals (at most
// QelcGetFastMovingMaxIterations()), over each of which the boxes translate without turning.
// Answers 1 with the first sub-interval's earliest time not excluded, else 0 with time dt.
// Refuses (debug, 0, the result as it was) a null pair, result or box, a pair without both
// models, a dt or transform that is not finite.
int QelcBoxBoxSafeTimeExt(QelcModelPair* pair, double dt, double* hA, double* hB, QelcSafeTimeResult* result);
// Two boxes translating at vA and vB from their poses over [0, h] without turning: 0 when one of
// the fifteen axes keeps them apart over the whole interval; else 1 with hitTime the latest time
// at which an axis that separated them at the start stops separating them (0 when none did).
// The last argument is not written.
int MovingBoxBoxIntersect(double const* hA, lsTransform const* poseA, lsVec3 const& vA, double const* hB,
                          lsTransform const* poseB, lsVec3 const& vB, double h, double& hitTime, lsVec3&);

// Separating-axis test of box A (half extents hA, at the origin) and box B (hB, placed in A's
// frame by bInA) over A's three faces, B's three faces and the nine edge-edge axes, in that
// order; a later axis must be strictly better. True when no axis separates them by more than
// the tolerance (an edge axis only beyond sqrt(10) times it). Then separation is the least
// separation found, normal (A's frame, from B towards A) its axis, offset the reference offset
// of the candidates' separations (p·normal - offset, negated for a face of A), featureWord the
// feature codes of the chosen axis and axisCode 12 + i (face i of A), 4j + 3 (face j of B) or
// 4j + i (edge i of A with edge j of B). The unnamed double is not read.
bool overlapOBBs(double& separation, lsVec3& normal, double& offset, short& featureWord, double const& tolerance,
                 lsVec3 const& hA, lsVec3 const& hB, lsTransform const& bInA, double, unsigned char& axisCode);

// The candidate points of two touching boxes, in A's frame: B's edges clipped against A (crossings
// surface -1, word 0x0102; B's corners in A surface 1, word 0x0002), then A's edges against B with
// the roles turned (crossings -1, 0x0201; A's corners in B surface 0, 0x0200). Appends at the
// cursor and writes one surface index and one word per point into the two arrays, in the same
// order; at most 48 points. tolerance is not read.
void BoxBoxIntersect(lsVec3*& cursor, lsTransform const& bInA, lsVec3 const& hA, lsVec3 const& hB, double tolerance,
                     int* surfaceIndices, short* featureWords);

// ---- Box - sphere, box - capsule, box - cylinder (box first) ----

int QelcBoxSphereIntersect(QelcModelPair* pair, QelcIntersectResult* result);
int QelcBoxSphereSafeTime(QelcModelPair* pair, double dt, QelcSafeTimeResult* result);
int QelcBoxSphereRegisterInteraction();

int QelcBoxCapsuleIntersect(QelcModelPair* pair, QelcIntersectResult* result);
int QelcBoxCapsuleSafeTime(QelcModelPair* pair, double dt, QelcSafeTimeResult* result);
int QelcBoxCapsuleRegisterInteraction();

int QelcBoxCylinderIntersect(QelcModelPair* pair, QelcIntersectResult* result);
int QelcBoxCylinderSafeTime(QelcModelPair* pair, double dt, QelcSafeTimeResult* result);
int QelcBoxCylinderRegisterInteraction();

// Box of half extents h at the origin against a sphere of radius r centred at c (box frame):
// false when the centre lies farther than r + tolerance from the box. Else the separation, the
// normal from the sphere towards the box, the point on the box's surface and the word: for a
// centre outside the box by more than the tolerance the closest point (box code 3 minus the
// number of axes the centre lies beyond, sphere 3); otherwise the face of least penetration
// (x before y before z, -e_k before +e_k), 0x0302.
bool OverlapOBBSphere(double& separation, lsVec3& normal, lsVec3& point, short& featureWord, double const& tolerance,
                      lsVec3 const& h, double const& r, lsVec3 const& centre);
// The end spheres of a capsule (radius r, half length l along its z, placed by capsuleInBox)
// against the box: the lower end first. An end's contact is kept when its closest point on the
// capsule does not lie, along the axis, more than the tolerance on the straight part's side of
// its end centre; it is written into the next of the two records (box frame; second feature
// index -1 lower, +1 upper; first 0; surface index 0). Returns how many were kept.
int OverlapOBBCap(QelcContact* two, double const& tolerance, lsVec3 const& h, double const& r, double const& l,
                  lsTransform const& capsuleInBox);
// The capsule's side: OverlapOBBCyl in its capsule mode, then indices 0 for each point appended.
bool OverlapOBBCap2(double& separation, lsVec3& normal, double& offset, lsVec3*& points, double const& tolerance,
                    lsVec3 const& h, double const& r, double const& l, lsTransform const& capsuleInBox, int* indices,
                    int* codes, unsigned char& axisCode);
// Separating-axis test of a box (half extents h, at the origin) and a cylinder (radius r, half
// height hh along its z, placed by cylinderInBox) over the box faces (axis code 12 + k), the
// cylinder axis (11), the box axes crossed with it (8 + k) and the rim direction (3, only
// rejects); a box edge along the side of a nearly parallel cylinder is its own case (code 3).
// True when no axis separates them by more than the tolerance and candidate points were
// appended at the cursor, one code per point into codes (0 on the box, 1 on the cylinder, -1
// on both; codes[0] for the first point appended). Then separation, the normal (from the
// cylinder towards the box) and the offset of the candidates' separations (p·normal - offset)
// are those of the chosen axis. With capsule set the cylinder is a capsule's straight part
// (radius r, half length hh): its projection on any axis is r + hh·|cos|, and its own axis
// rejects but is never chosen. At most 36 points.
bool OverlapOBBCyl(double& separation, lsVec3& normal, double& offset, lsVec3*& points, double const& tolerance,
                   lsVec3 const& h, double const& r, double const& hh, lsTransform const& cylinderInBox, int* codes,
                   unsigned char& axisCode, bool capsule);
// The box's twelve edges clipped against the cylinder, appended at the cursor in the box frame
// with their codes (-1 for a crossing, 0 for a box corner inside the cylinder); at most 24.
void BoxCylIntersect(lsVec3*& points, lsTransform const& cylinderInBox, lsVec3 const& h, double const& r,
                     double const& hh, int* codes);

// ---- Primitives against a plane (plane z = 0 of its frame, normal +z) ----

int QelcBoxPlaneIntersect(QelcModelPair* pair, QelcIntersectResult* result);
int QelcBoxPlaneSafeTime(QelcModelPair* pair, double dt, QelcSafeTimeResult* result);
int QelcBoxPlaneRegisterInteraction();

int QelcCapsulePlaneIntersect(QelcModelPair* pair, QelcIntersectResult* result);
int QelcCapsulePlaneRegisterInteraction();

int QelcCylinderPlaneIntersect(QelcModelPair* pair, QelcIntersectResult* result);
int QelcCylinderPlaneRegisterInteraction();

int QelcSpherePlaneIntersect(QelcModelPair* pair, QelcIntersectResult* result);
int QelcSpherePlaneSafeTime(QelcModelPair* pair, double dt, QelcSafeTimeResult* result);
int QelcSpherePlaneRegisterInteraction();

// depth = height of the box's lowest corner over the plane; false when it exceeds the tolerance
// or no point of the box reaches the plane. Else the box's part below the plane has been appended
// (BoxPlaneIntersect) and featureWord holds the box's code from its axes, 2 for the plane.
bool OverlapOBBPlane(double& depth, lsVec3*& points, short& featureWord, double const& tolerance, lsVec3 const& h,
                     lsTransform const& boxInPlane);
// Appends every corner of the box below the plane and every crossing of an edge with it, once
// each; at most 24 points.
void BoxPlaneIntersect(lsVec3*& points, lsTransform const& boxInPlane, lsVec3 const& h);
// Capsule of radius r and half length l: 0 when its lowest point lies above the tolerance, else
// 1 with the clipped points of its end diameters (feature ids +1, -1) or, when one end does not
// reach, of its side lines (feature id 0) appended, one id per point into featureIds.
int OverlapCapsulePlane(double& depth, lsVec3*& points, double const& tolerance, double const& r, double const& l,
                        lsTransform const& capsuleInPlane, int* featureIds);
// Cylinder of radius r and half height hh: 0 when its lowest point lies above the tolerance, else
// 1 with its clipped generators and end diameters appended; when none reaches, one point of the
// cylinder instead (the centre upright, the point under it lying, else c - r·v at the lower end,
// v = a × (a × z) normalised).
int OverlapCylPlane(double& depth, lsVec3*& points, double const& tolerance, double const& r, double const& hh,
                    lsTransform const& cylinderInPlane);

// ---- Spheres and capsules ----

int QelcSphereSphereIntersect(QelcModelPair* pair, QelcIntersectResult* result);
int QelcSphereSphereSafeTime(QelcModelPair* pair, double dt, QelcSafeTimeResult* result);
int QelcSphereSphereRegisterInteraction();

// Capsule first, sphere second.
int QelcCapsuleSphereIntersect(QelcModelPair* pair, QelcIntersectResult* result);
int QelcCapsuleSphereSafeTime(QelcModelPair* pair, double dt, QelcSafeTimeResult* result);
int QelcCapsuleSphereRegisterInteraction();

int QelcCapsuleCapsuleIntersect(QelcModelPair* pair, QelcIntersectResult* result);
int QelcCapsuleCapsuleSafeTime(QelcModelPair* pair, double dt, QelcSafeTimeResult* result);
int QelcCapsuleCapsuleRegisterInteraction();

// Capsule of radius rc and half length h along z at the origin against a sphere of radius rs
// centred at c (capsule frame). True when they overlap or touch (the tolerance is not read);
// then the separation, the normal from the sphere towards the capsule, the point on the
// capsule's surface, the word 0x0301, the capsule feature (-1, 0, +1: lower end, side, upper
// end) and the surface index 0.
bool OverlapCapsuleSphere(double& separation, lsVec3& normal, lsVec3& point, short& featureWord,
                          double const& tolerance, double const& rc, double const& h, double const& rs, lsVec3 const& c,
                          int& capsuleFeature, int& surfaceIndex);
// As OverlapCapsuleSphere against the straight part alone (a centre beyond an end gives none);
// the point lies on the sphere's surface.
bool OverlapCapsuleSideSphere(double& separation, lsVec3& normal, lsVec3& point, short& featureWord,
                              double const& tolerance, double const& rc, double const& h, double const& rs,
                              lsVec3 const& c);
// Capsule A (rA, hA, at the origin) against capsule B (rB, hB, placed by bInA): the number of
// contacts (0 to 3), each with its separation, normal (from B towards A) and point (on A's
// surface) in A's frame, its word, A's and B's features and surface index 0.
int OverlapCapCap(double separations[3], lsVec3 normals[3], lsVec3 points[3], short featureWords[3],
                  double const& tolerance, double const& rA, double const& hA, double const& rB, double const& hB,
                  lsTransform const& bInA, int featuresA[3], int featuresB[3], int surfaceIndices[3]);

// ---- Cylinder - sphere ----

// Cylinder first, sphere second.
int QelcCylinderSphereIntersect(QelcModelPair* pair, QelcIntersectResult* result);
int QelcCylinderSphereSafeTime(QelcModelPair* pair, double dt, QelcSafeTimeResult* result);
int QelcCylinderSphereRegisterInteraction();

// ---- Cylinders against capsules and cylinders: their safe times ----

// Their registrations fill the safe time; the intersect slot is empty for now.
int QelcCylinderCapsuleSafeTime(QelcModelPair* pair, double dt, QelcSafeTimeResult* result);
int QelcCylinderCapsuleRegisterInteraction();
int QelcCylinderCylinderSafeTime(QelcModelPair* pair, double dt, QelcSafeTimeResult* result);
int QelcCylinderCylinderRegisterInteraction();

// Cylinder of radius r and half height h along z at the origin against a sphere of radius rs
// centred at c (cylinder frame): true for a contact on an end face (0x0302), the side (0x0303)
// or the rim (0x0301). The point lies on the sphere's surface; sideRadius is r for a side
// contact, else 0. Without a contact the separation holds the gap that decided.
bool OverlapCylSphere(double& separation, lsVec3& normal, lsVec3& point, short& featureWord, double& sideRadius,
                      double const& tolerance, double const& r, double const& h, double const& rs, lsVec3 const& c);

// ---- Cylinder - cylinder ----

// The flags of the points the cylinder-pair generator appends: crossings of B's and of A's
// lines with the other shape, B's rim end of a B side line, A's rim end of an A side line.
// Constant: nothing writes them, so that concurrent pair tests read them without a lock.
extern const int cylHit1;
extern const int cylHit2;
extern const int planeHit1;
extern const int planeHit2;

int QelcCylinderCylinderIntersect(QelcModelPair* pair, QelcIntersectResult* result);
int QelcCylinderCylinderSafeTime(QelcModelPair* pair, double dt, QelcSafeTimeResult* result);
int QelcCylinderCylinderRegisterInteraction();

// Cylinder A (rA, hA on the z axis at the origin) against cylinder B (rB, hB placed by T: rows
// B's axes, row 3 its centre, all in A's frame), by the largest separation over a fixed list of
// directions. True when they touch within tol and a candidate point was appended at the cursor
// (one surface flag each: 0 on A, 1 on B, -1 both, -2 drop); then the normal (unit, from B
// towards A) and the word are written. The separation and the plane offset (the normal dotted
// with B's extreme point towards A) are written in every outcome.
bool OverlapCylCyl(double& separation, lsVec3& normal, double& planeOffset, lsVec3*& points, int* surfaces,
                   short& featureWord, double const& tol, double const& rA, double const& hA, double const& rB,
                   double const& hB, lsTransform const& T);
// Clips the end-face diameters and four side lines of each cylinder (directions fA1, fA2 across
// A's axis, fB1, fB2 across B's) against the other and appends the ends with their flags; at
// most 24 points. A capsule core has no caps: its end planes give no points.
void CylCylIntersect(lsVec3*& points, lsTransform const& T, double const& rA, double const& hA, lsVec3 const& fA1,
                     lsVec3 const& fA2, bool clipA, double const& rB, double const& hB, lsVec3 const& fB1,
                     lsVec3 const& fB2, bool clipB, int* surfaces, bool capsuleA, bool capsuleB);
// Two unit vectors across a: second along a × b (a × c, or one made from a's components, when
// that vanishes), first = second × a.
void CylPerpAndPara(lsVec3& first, lsVec3& second, lsVec3 const& a, lsVec3 const& b, lsVec3 const& c);

// ---- Cylinder - capsule ----

// Cylinder first, capsule second.
int QelcCylinderCapsuleIntersect(QelcModelPair* pair, QelcIntersectResult* result);
int QelcCylinderCapsuleSafeTime(QelcModelPair* pair, double dt, QelcSafeTimeResult* result);
int QelcCylinderCapsuleRegisterInteraction();

// Cylinder (rC, hC) against a capsule (rP, half length hP placed by T) in the cylinder's frame:
// the number of candidates (up to 32: 2 end spheres, else 1 + 24 from the straight part), each
// with its separation, normal (from the capsule towards the cylinder), position, surface flag
// (0 on the cylinder, -1 both, -2 drop) and capsule feature (-1, +1 end spheres, 0 the straight
// part). One word serves all of them.
int OverlapCylCap(double* separations, lsVec3* normals, lsVec3* positions, int* surfaces, short& featureWord,
                  double const& tol, double const& rC, double const& hC, double const& rP, double const& hP,
                  lsTransform const& T, int* capsuleFeatures);
// The cylinder-pair test with the capsule's straight part as the second cylinder: its axis only
// rejects, and its end planes give no points.
bool SubOverlapCylCap(double& separation, lsVec3& normal, double& planeOffset, lsVec3*& points, int* surfaces,
                      short& featureWord, double const& tol, double const& rC, double const& hC, double const& rP,
                      double const& hP, lsTransform const& T);

// ---- Cone pairs (cone first) ----

// Against a plane and a sphere the cone gets contacts where the shapes overlap or touch (no
// tolerance band): scratch, word, surface index and indices 0 (the position lies on the cone),
// the summed normal the contact normal, group 0 with area 1.0, at most min(capacity, request
// max count). Against a box, a cone or a cylinder it learns only whether they overlap (the
// support-mapping GJK): 1 or 0 with no contact, so a cone falls through a box.
struct QelcGeometry;
int QelcConePlaneIntersect(QelcModelPair* pair, QelcIntersectResult* result);
int QelcConePlaneRegisterInteraction();
int QelcConeSphereIntersect(QelcModelPair* pair, QelcIntersectResult* result);
int QelcConeSphereRegisterInteraction();
int QelcConeBoxIntersect(QelcModelPair* pair, QelcIntersectResult* result);
int QelcConeBoxRegisterInteraction();
int QelcConeConeIntersect(QelcModelPair* pair, QelcIntersectResult* result);
int QelcConeConeRegisterInteraction();
int QelcConeCylinderIntersect(QelcModelPair* pair, QelcIntersectResult* result);
int QelcConeCylinderRegisterInteraction();

// The cone's support feature along the unit world direction dir (T the cone's transform): 2 the
// base disc (dir·axis = -1 within eps; out[0] the base centre), 1 the slant line (dir·axis = the
// sine of the half angle within eps; out[0] the rim point, out[1] the apex), else 0 with out[0]
// the apex or the rim point under dir. A null argument, a geometry that is not a cone or a value
// that is not finite is refused (debug, -1, nothing written).
int QelcConeExtendedSupportFn(const QelcGeometry* cone, const lsTransform* T, const lsVec3* dir, lsVec3* out,
                              double eps);
// The cone's radius at height z, written only when z lies within [-lower height, upper height].
// A null or non-cone geometry or a z that is not finite is refused (debug, false).
bool QelcConeRadiusAtZ(const QelcGeometry* cone, double z, double& radius);
// The parameter of (px, py) projected on the line through (x1, y1) (t = 0) and (x2, y2) (t = 1),
// not clamped. Coordinates that are not finite or two coinciding line points are refused
// (debug, 0).
double LineSegToPoint(double x1, double y1, double x2, double y2, double px, double py);
