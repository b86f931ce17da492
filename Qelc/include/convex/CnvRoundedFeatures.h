#pragma once
// The ray kernels and facet tests of the walks of rounded shapes (a sphere, a capsule or a
// cylinder A) over a polyhedron B. Each kernel treats the segment o + t·D, 0 <= t <= 1, in the
// shape's own frame (centre at the origin, axis along z).
//
// Root choice of every quadratic here: the smaller root when the two have the same sign, else the
// larger. With the origin inside the shape this is the exit ahead; with the origin outside and
// the shape ahead, the entry.
//
// Part ids: 0 the side, +1 the end at +z (capsule end sphere, cylinder cap z = h), -1 the end at
// -z.
#include <Zy/ZySet>

#include <cstdint>

#include "CnvPolyhedron.h"
#include "lsTransform.h"
#include "lsVec3.h"

// The sphere of radius r about the origin: true with t when the chosen root lies in [0, 1]; t is
// not written when the line misses. A ray of length 0 has no hit.
bool findRaySphereIntersect01(const lsVec3& o, const lsVec3& D, double radius, double& t);
// The capsule about (0, 0, -h) to (0, 0, h): the infinite cylinder's root in (0, 1), kept as the
// side (part 0) when |z| <= h there, else replaced by the root of the end sphere on that side
// (part ±1, written before that root is tested). No hit for a ray along the axis.
bool findRayCapsuleIntersect01(const lsVec3& o, const lsVec3& D, double radius, double halfLength, double& t,
                               int& part);
// The cylinder about z with caps z = ±h: the cap on the origin's side (or, from inside the slab,
// the one the ray moves toward), then the side when it is met first. t is 1 when nothing is hit.
bool findRayCylinderIntersect01(const lsVec3& o, const lsVec3& D, double radius, double halfHeight, double& t,
                                int& part);

// Whether the direction N, in the facet's plane at its edge a-b, points from the edge into the
// facet: measured against the first ring corner that is neither a nor b. A ring without such a
// corner is reported through the assertion facility and answers false.
bool NpointsTowardInsideFacet(const lsVec3& N, int count, const CnvFacetVertex* ring, const CnvPolyhedronVertex* a,
                              const CnvPolyhedronVertex* b);
// p (B-local) on the inner side of every ring edge or on it, read from the corners' vertex
// positions; true for a facet without corners.
bool pointInsideFacetEdges(const lsVec3& p, const CnvFacet* facet);

struct Convex;
struct QelcLocalContactInfo;

// The facet of v whose normal faces n best (a strictly larger product replaces the choice, so the
// first of equal ones wins); null when v has none.
CnvFacet* cnvSupportFacet(const CnvPolyhedronVertex* v, const lsVec3& n);

// Casts the point p of A's surface (B-local) by -c along n out of B (c < 0, the cast depth) and,
// when it leaves through a facet (searched from *facet, which follows the hit) with p at least
// 1% of the depth below it, writes a point contact at p: surface index 0, separation
// (p - hit)·n, code in the low byte and 2 (a face) in the high byte, index1 id, index2 the facet.
// True when the cast met B's surface.
bool tryAddPointFace(const lsVec3& p, uint16_t code, int id, QelcLocalContactInfo& info, const lsVec3& n, double c,
                     const Convex* B, CnvFacet** facet);

// The contacts of a sphere (centre tmS's translation, radius r) sunk -d into the polyhedron B
// (n the normal in B's frame from B toward the sphere, nW the same in world, SB B's support
// vertex): the sphere's deepest point cast onto the facet of SB that faces n best; when the
// sphere lies flat on that facet (cosine above 0.99) up to four ring points where the facet's
// plane cuts the sphere; with deep set, the four equator points once -d > r and the far point
// once -d > 2r. Every contact gets nW, and so does the result's summed normal.
void addSphereConvexContacts(QelcLocalContactInfo& info, const lsTransform& tmS, double r, const Convex* B,
                             const lsVec3* dir, const lsVec3* n, const lsVec3* nW, double d, CnvPolyhedronVertex* SB,
                             bool deep);

// The contacts of one end sphere of a capsule (centre E, B frame; axis unit toward the near end;
// facet where the facet searches start; w and v the side frame, rewritten when the facet met is
// tilted away from n): its tip cast along n (the far tip only when r < -d), the point facing the
// facet met (written for the near end only), and rim points where the facet's plane cuts the end
// sphere beyond its centre. part is the end's id on every contact.
void addCapsuleCapContacts(double r, double d, QelcLocalContactInfo& info, const lsVec3& E, const lsVec3& n,
                           const Convex* B, CnvFacet* facet, const lsVec3& axis, lsVec3& w, lsVec3& v, int part,
                           bool near);

// ---- The rounded walk ----
//
// Walks B's vertex graph from the support vertex start while the vertices stay within the depth
// band (no further than 1.01 (-d) along dir beyond start), testing each vertex once and each
// directed edge once against A, then fills the facet patches between contacts on one edge. dir
// is in A's frame (from A toward B), d < 0 the separation, M takes B-local to A-local, tmA A-local
// to world; h is the capsule's half length or the cylinder's half height (unused for a sphere).
// Vertex contacts keep B's vertex in modelA while the contacts are made.
enum class CnvRoundedShape { kSphere, kCapsule, kCylinder };

struct CnvRoundedShapeArgs {
  CnvRoundedShape shape;
  const Convex* B;
  lsTransform M;    // B-local -> A-local
  lsTransform tmA;  // A-local -> world
  double r;
  double h;
};

void cnvRoundedWalk(const CnvRoundedShapeArgs& shape, QelcLocalContactInfo& info, CnvPolyhedronVertex* start,
                    const lsVec3& dir, double d);

// The edge a -> b against A, once per directed edge id (kept in edges): where it crosses A's
// surface, an edge contact (surface -1, separation 0, word 0x0103 or, on a cylinder cap, 0x0102;
// index1 the part, index2 the directed edge id).
void tryAddEdgeRounded(const CnvRoundedShapeArgs& shape, const CnvPolyhedronVertex* a, const CnvPolyhedronVertex* b,
                       QelcLocalContactInfo& info, Zy::ZySet<int>& edges);
// For each edge contact, the edge contacts of the reverse edge after it and the vertex contacts of
// its ends further than sqrt(eps2) away: a ray from their midpoint across each of the edge's two
// facets finds A's surface, a facet contact where that point lies inside the facet.
void tryAddFaceFromMidEdgeRounded(const CnvRoundedShapeArgs& shape, QelcLocalContactInfo& info, double eps2);
