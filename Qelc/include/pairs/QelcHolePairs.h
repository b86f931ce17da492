#pragma once
// The hole shapes (box hole, cylinder hole, sphere hole) against boxes, spheres, capsules and
// cylinders. A hole is a cavity: its geometry bounds empty space, the material lies outside. The
// hole is always model A; a contact arises where the shape (model B) reaches through the wall,
// its normal pointing from the shape into the wall material, its separation minus that reach.
// A removed face leaves its side open; the edges around the opening act as the rim.
//
// The intersect functions keep the contract of QelcPrimitivePairs.h: they refuse a null pair,
// result or request and shapes of other types (debug message, 0, the result as it was), clear
// both counts and answer 1 when the shapes touch. Feature words are 0x0000 (0x0303 for the
// sphere hole against a sphere or a capsule). Everything works on the stack: the candidate
// buffers hold 48 (box hole), 24 (cylinder hole with a box) and 16 (cylinder hole with a
// capsule or a cylinder) records and drop what does not fit.
//
// The routines below work in the hole's frame and append at the buffer they are given.
#include "lsTransform.h"
#include "lsVec3.h"

struct QelcModelPair;
struct QelcIntersectResult;
struct QelcContact;

// A bounded run of candidate records: add() hands out the next one cleared, or null when full.
struct QelcHoleCandidates {
  QelcContact* next;
  QelcContact* end;
  QelcContact* add();
  QelcContact* add(const lsVec3& position, const lsVec3& normal, double separation, int surfaceIndex);
};

// ---- Box hole (half extents h around its origin; bit f of the flags removes face f: +axis f
// for f < 3, -axis f - 3 otherwise) ----

int QelcBoxHoleBoxIntersect(QelcModelPair* pair, QelcIntersectResult* result);
int QelcBoxHoleSphereIntersect(QelcModelPair* pair, QelcIntersectResult* result);
int QelcBoxHoleCapsuleIntersect(QelcModelPair* pair, QelcIntersectResult* result);
int QelcBoxHoleCylinderIntersect(QelcModelPair* pair, QelcIntersectResult* result);
int QelcBoxHoleBoxRegisterInteraction();
int QelcBoxHoleSphereRegisterInteraction();
int QelcBoxHoleCapsuleRegisterInteraction();
int QelcBoxHoleCylinderRegisterInteraction();

// Closest points of the lines through p0-p1 and q0-q1: false when parallel or when a parameter
// leaves [-slack, 1 + slack] of its segment (slacks in segment parameter).
bool FindEdgeEdgeClosestPoints(const lsVec3& p0, const lsVec3& p1, const lsVec3& q0, const lsVec3& q1, double slackP,
                               double slackQ, lsVec3& onP, lsVec3& onQ);
// |point[i]| < h[i] and |point[j]| < h[j].
bool InsideSquare(const lsVec3& point, const lsVec3& halfExtents, int i, int j);
// The walls against one point v of a shape centred at c: a point beyond a present wall (within
// that wall's extent and not nearer to an adjacent opening than it is deep) pushes in, normal
// +-axis, surface index 1, first feature index the face; a shape whose centre has passed a wall
// is pushed on out through it by its points still inside. beyondCount counts the walls v lies
// beyond. The unnamed double is not read.
void TestPointInBox(const lsVec3& centre, const lsVec3& point, unsigned flags, const lsVec3& halfExtents,
                    int& beyondCount, QelcHoleCandidates& out, double, double tolerance);
// The rim edges of the removed faces of the open axis against the segment p0-p1: a contact on
// the rim (surface index 0) no deeper than faceSeparation. A segment through a rim edge gives no
// direction and no contact.
void TestEdgeFace(const lsVec3& p0, const lsVec3& p1, const lsVec3& halfExtents, int openAxis, int flags,
                  QelcHoleCandidates& out, double faceSeparation, double tolerance);
// The open axis: the first axis with a removed face, -1 without.
int QelcBoxHoleOpenAxis(unsigned flags);

// The angles t (up to two) at which c + r·(a·sin t + b·cos t) meets target within tolerance,
// found by two stepped searches; 0 when the circle never crosses the target.
int FindHPoint2(const double& c, const double& a, const double& b, double r, double target, double tolerance,
                double* angles);

// ---- Cylinder hole (radius R, half height H around its z axis; bit 0 removes the top face at
// +H, bit 1 the bottom at -H) ----

int QelcCylinderHoleBoxIntersect(QelcModelPair* pair, QelcIntersectResult* result);
int QelcCylinderHoleSphereIntersect(QelcModelPair* pair, QelcIntersectResult* result);
int QelcCylinderHoleCapsuleIntersect(QelcModelPair* pair, QelcIntersectResult* result);
int QelcCylinderHoleCylinderIntersect(QelcModelPair* pair, QelcIntersectResult* result);
int QelcCylinderHoleBoxRegisterInteraction();
int QelcCylinderHoleSphereRegisterInteraction();
int QelcCylinderHoleCapsuleRegisterInteraction();
int QelcCylinderHoleCylinderRegisterInteraction();

// A radial contact at point (rho its distance from the axis, rho > 0): normal (x, y, 0)/rho,
// separation R - rho; added while rho < 2R. Returns how many were added (0 or 1).
int LocalAddHorizontalContact(const lsVec3& point, double R, double rho, QelcHoleCandidates& out, int surfaceIndex);
// The contacts of the segment p0-p1 of a shape centred at height centreZ against the cavity:
// radial ones where it crosses an end plane outside the radius, axial ones below an opening.
// reach is the larger distance of its ends from the axis.
void LocalSegCylIntersect(const lsVec3& p0, const lsVec3& p1, double R, double H, double centreZ, int flags,
                          double faceSeparation, double reach, QelcHoleCandidates& out);

// ---- Sphere hole (the ball of radius R around its origin) ----

int QelcSphereHoleSphereIntersect(QelcModelPair* pair, QelcIntersectResult* result);
int QelcSphereHoleCapsuleIntersect(QelcModelPair* pair, QelcIntersectResult* result);
int QelcSphereHoleBoxIntersect(QelcModelPair* pair, QelcIntersectResult* result);
int QelcSphereHoleCylinderIntersect(QelcModelPair* pair, QelcIntersectResult* result);
int QelcSphereHoleSphereRegisterInteraction();
int QelcSphereHoleCapsuleRegisterInteraction();
int QelcSphereHoleBoxRegisterInteraction();
int QelcSphereHoleCylinderRegisterInteraction();
