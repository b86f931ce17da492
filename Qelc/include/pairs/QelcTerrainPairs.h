#pragma once
// Boxes, capsules, cylinders and spheres (model A) against terrain (model B): a height-field query
// geometry, whose patch under the shape is walked cell by cell as two triangles each, and a
// triangle list, whose generators hand out the triangles near the shape. Each triangle goes to
// the shape's per-triangle kernel; the candidates are reduced into the result.
//
// Contract as every primitive pair (QelcPrimitivePairs.h): normals from the terrain towards the
// shape, separations negative when overlapping, tolerance the sum of both models' tolerances, a
// request contact max count of 0 answers 1 on the first touch with no contact. Height-field
// contacts carry the triangle number 2·((nx − 1)·j + i) + k as second feature index, list
// contacts the user triangle's id.
//
// Besides the triangles a shape sunk below the surface gets lowest-point contacts taken from the
// height under its lowest point (box, capsule ends, cylinder rims), and a sphere whose request
// wants one contact gets the smooth contact of IxSphereRGHeightFieldSingleContact.
//
// Buffers: the height-field tests collect candidates in a per-thread heap buffer of the size
// setting read at entry; a test that fills it doubles the setting (atomically, at most 1 << 20)
// and logs the new size at debug level; the contacts found so far are kept. The list tests
// collect into buffers of their setting (400) and drop the surplus.
//
// Threads: tests of different results run in parallel; the size settings are read and doubled
// through std::atomic_ref. Refusals as every pair: debug message, 0, the result as it was.
#include "lsVec3.h"

struct CxRGHeightField_;
struct CxTriangleNE;
struct QelcContact;
struct QelcIntersectResult;
struct QelcModel;
struct QelcModelPair;
struct lsTransform;

// Candidate buffer sizes of the height-field tests; grown by doubling up to kQelcTerrainBufferMax.
extern int gQelcBoxHeightFieldQueryInterfaceContactBufferSize;       // 512
extern int gQelcCapsuleHeightFieldQueryInterfaceContactBufferSize;   // 128
extern int gQelcCylinderHeightFieldQueryInterfaceContactBufferSize;  // 400
extern int gQelcSphereHeightFieldQueryInterfaceContactBufferSize;    // 128
constexpr int kQelcTerrainBufferMax = 1 << 20;

// Candidate buffer sizes of the list tests (400 each; nothing changes them). The capsule's holds
// what its kernel appends before the reduction.
extern int gQelcBoxTriListContactBufferSize;
extern int gQelcCapsuleTriListContactBufferSize;
extern int gQelcCylinderTriListContactBufferSize;
extern int gQelcSphereTriListContactBufferSize;

// ---- Height fields ----

int QelcBoxHeightFieldQueryInterfaceIntersect(QelcModelPair* pair, QelcIntersectResult* result);
int QelcCapsuleHeightFieldQueryInterfaceIntersect(QelcModelPair* pair, QelcIntersectResult* result);
int QelcCylinderHeightFieldQueryInterfaceIntersect(QelcModelPair* pair, QelcIntersectResult* result);
int QelcSphereHeightFieldQueryInterfaceIntersect(QelcModelPair* pair, QelcIntersectResult* result);
int QelcBoxHeightFieldQueryInterfaceRegisterInteraction();
int QelcCapsuleHeightFieldQueryInterfaceRegisterInteraction();
int QelcCylinderHeightFieldQueryInterfaceRegisterInteraction();
int QelcSphereHeightFieldQueryInterfaceRegisterInteraction();

// The inner tests of the box, capsule and sphere: candidates into the result's buffer and count
// (the entries hand them a scratch buffer), true when anything was found. userData is not read.
bool BoxHeightFieldQueryInterfaceFn(QelcIntersectResult* result, QelcModel* box, QelcModel* heightField,
                                    double const& tolerance, void* userData);
bool CapsuleHeightFieldQueryInterfaceFn(QelcIntersectResult* result, QelcModel* capsule, QelcModel* heightField,
                                        double const& tolerance, void* userData);
bool SphereHeightFieldQueryInterfaceFn(QelcIntersectResult* result, QelcModel* sphere, QelcModel* heightField,
                                       double const& tolerance, void* userData);

// The box of half extents h placed by boxTransform against a triangle given in the box's frame:
// the kernel's points taken to the world while the result has room, each with the triangle's
// normal turned to the world, scratch 0; a point counts only when its separation is below the
// tolerance. The normal is added once to the result's normal. True when one was kept.
bool collideAABBTri(CxTriangleNE const* triangle, lsVec3 const& halfExtents, double const& tolerance,
                    lsTransform const* boxTransform, QelcIntersectResult* result);
// A sphere against a triangle in the triangle's frame, without tolerance band: the face
// (0x0203) when the centre projects inside, else the nearest edge point (0x0103). out gets the
// point (through transform when given), the triangle's normal (turned), separation −penetration,
// surface index 0, indices −1, scratch 0. False when they do not overlap.
bool CxCollideSphereTriangle(lsVec3 const& centre, double const& radius, CxTriangleNE const* triangle,
                             lsTransform const* transform, QelcContact* out);

// CxCollideSphereTriangle without a transform on a triangle of field, dropped when the whole
// sphere lies the field's thickness or more below it (unless the field extends its box): point,
// normal and depth (−separation). False when nothing is kept.
bool CxCollideSphereHFTriangle(CxRGHeightField_* field, lsVec3 const& centre, double radius, CxTriangleNE& triangle,
                               lsVec3& point, lsVec3& normal, double& depth);
// The sphere against the patch as a smooth surface (heights linear over the triangles, slopes
// from central differences): the foot point by at most maxIterations steps of a tangent search,
// the normal from it toward the centre (flipped when the centre lies below), depth the
// penetration. On a disabled cell the deepest discrete triangle contact instead. True when the
// depth is at least the tolerance. False for a patch with fewer than two vertices a side.
bool IxSphereRGHeightFieldSingleContact(CxRGHeightField_* field, lsVec3 centre, double radius, double tolerance,
                                        lsVec3& point, lsVec3& normal, double& depth, unsigned int maxIterations,
                                        double slopeThreshold, double stepFactor);

// ---- Triangle lists ----

int QelcBoxTriangleListIntersect(QelcModelPair* pair, QelcIntersectResult* result);
int QelcCapsuleTriangleListIntersect(QelcModelPair* pair, QelcIntersectResult* result);
int QelcCylinderTriangleListIntersect(QelcModelPair* pair, QelcIntersectResult* result);
int QelcSphereTriangleListIntersect(QelcModelPair* pair, QelcIntersectResult* result);
// The sphere over a step dt: with fewer than two sub-steps the plain test; else one test at the
// present poses on the triangles the geometry's own box generator puts in the geometry's own
// buffer (a null list), each contact's first index the triangle's id too. In no table slot; not
// for concurrent pairs that share a list geometry.
int QelcSphereTriangleListPathIntersect(QelcModelPair* pair, QelcIntersectResult* result, double dt);
int QelcBoxTriangleListRegisterInteraction();
int QelcCapsuleTriangleListRegisterInteraction();
int QelcCylinderTriangleListRegisterInteraction();
int QelcSphereTriangleListRegisterInteraction();
