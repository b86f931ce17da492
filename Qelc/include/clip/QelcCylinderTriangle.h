#pragma once
// A cylinder against one triangle, in the cylinder's frame (centred at the origin, axis z, radius
// r, half height hh; the triangle's corners, normal and edges given in that frame). The kernels
// write contacts at a cursor into a caller's buffer, advance it and count them, up to maxCount:
// with the count at the maximum they write nothing and answer 0. Positions and normals go to the
// world through the transform; normals point from the triangle towards the cylinder, separations
// are negative when overlapping. Each contact's surface index says where its position lies (0 on
// the cylinder, 1 on the triangle); the scratch and feature indices are 0 but where stated.
// Edge normals m_k = n × edge k point into the triangle.
#include "CxTriangleNE.h"
#include "QelcContact.h"
#include "lsTransform.h"
#include "lsVec3.h"

// The driver: the edge planes reject, then the rim points deepest behind the plane, the point of
// the plane on the axis (with a reference normal), the vertices, the cap circles and the edges, in
// this order. spare is not read. True when it added a contact.
bool IxCylinderTriangle(CxTriangleNE const& triangle, double const& r, double const& hh, lsTransform* transform,
                        QelcContact* buffer, int maxCount, int& count, double spare, double normalTolerance,
                        lsVec3 const* referenceNormal);
// The segment a-b against the cylinder, when the axis passes on its outer side within r: a
// contact at the edge's point nearest the axis, through the nearer cap or the side. Surface index
// 1, first index 0; the second index is left as the cursor's record holds it. A zero-length
// segment or hh = 0 gives none. 1 when it added a contact.
int overlapEdgeCylZ(lsVec3 const& a, lsVec3 const& b, lsVec3 const& edgeNormal, double hh, double r,
                    lsTransform const* transform, QelcContact** cursor, int maxCount, int& count,
                    lsVec3 const* referenceNormal);
// One point inside the cylinder: moved onto the nearer of the side and the caps.
int overlapVertexCylZ(lsVec3 const& vertex, double hh, double r, lsTransform* transform, QelcContact** cursor,
                      int maxCount, int& count, lsVec3 const* referenceNormal);
// A cylinder point less than r behind the triangle's plane: dropped onto it, the triangle's
// normal, word 0x0201. hh is not read.
void addPointSurfaceContact(lsVec3 const& point, double hh, double r, lsTransform* transform,
                            CxTriangleNE const& triangle, QelcContact** cursor, int maxCount, int& count);
// The crossing of a triangle edge with a cap plane nearest the axis, strictly inside the rim.
int overlapCircleTri3(double hh, double r, lsTransform* transform, CxTriangleNE const& triangle,
                      QelcContact** cursor, int maxCount, int& count);
// The cap circle at height h against the edges k with 0 < edgeDistances[k] < r: contacts where
// the edges cross the plane inside the circle, normal across the edge. Always answers 0.
int overlapCircleTri(double h, double r, double* edgeDistances, lsVec3* edgeNormals, lsTransform* transform,
                     CxTriangleNE const& triangle, QelcContact** cursor, int maxCount, int& count);
// The contact's normal becomes the local normal taken to the world when the two agree less than
// the tolerance.
void checkNormalTolerance(QelcContact* contact, lsTransform* transform, lsVec3 const& normal, double tolerance);
// Projects point onto the triangle's plane and writes d_k = -((q - V_k)·m_k); true when every
// d_k <= 0 (inside or on the edges).
bool vertexProjInTrianglePlaneLocal(lsVec3 const& point, CxTriangleNE const& triangle, lsVec3* edgeNormals,
                                    double* edgeDistances);
// vertexProjInTrianglePlane with the edge normals n × edge k.
bool vertexProjInTrianglePlane2(lsVec3 const& point, CxTriangleNE const& triangle);

// ---- The cylinder-triangle kernel with neighbour edges ----
// The cylinder (radius r, half height h) is the first body; feature-kind words hold the
// cylinder's kind in the low byte (1 a rim, 2 a cap, 3 the side, 0 a cap corner) and the
// triangle's in the high byte. Points, depths and surface indices (0 on the cylinder, 1 on the
// triangle, -1 between) go through the cursors of QelcSegmentClip.h; nothing checks room, and
// callers size their arrays by the most points named below.

// Most points one call appends.
constexpr int kQelcCylTriMaxPoints = 17;          // OverlapCylTri
constexpr int kQelcTriCylSegmentMaxPoints = 5;    // AddTriCylSegmentPoints
constexpr int kQelcCylEndSegmentMaxPoints = 1;    // AddCylEndSegmentPoints

// The axis of least separation among the triangle's face, the cylinder's axis and the horizontal
// axes through the triangle's edges, then the contact points with their depths. False when an axis
// separates by more than tol (depth: the best separation so far) or no point came out. An edge
// whose fold is sharper than maxEdgeCos may give rim points; flag 0 keeps the rim refinement on a
// remembered edge that is flatter. offset is reported for the caller's use only.
bool OverlapCylTri(double& depth, lsVec3& normal, double& offset, lsVec3*& points, short& kinds, double const& tol,
                   double const& r, double const& h, CxTriangleNE const& tri, double maxEdgeCos, int flag,
                   double*& depths, int*& surfaces);
// A world-space triangle against the cylinder placed by cylinderTransform: contacts into the result
// while it has room (world positions and normal, surface indices seen from the triangle's side: 0
// and 1 exchanged, first feature index the triangle's id, second 0), the world normal added once to
// the result's normal. True when points came out, also when none could be stored.
bool CylinderCxTriangleNEIntersect(QelcIntersectResult* result, CxTriangleNE* tri, double r, double h,
                                   lsTransform const* cylinderTransform, double tol, double maxEdgeCos, int flag);
// The cap diameters along u at z = ±h and the generators at ±r·u, ±r·w (u, w horizontal unit
// vectors) where they pierce the triangle and lie deeper than 0 along normal: depth clamped by
// floor, surface index 1. crosses[i] = corner i × corner i+1, planeOffset = N·corner 0.
void AddTriCylSegmentPoints(lsVec3*& points, double const& r, double const& h, lsVec3 const& u, lsVec3 const& w,
                            CxTriangleNE const& tri, lsVec3 const* crosses, double const& planeOffset,
                            double*& depths, double floor, lsVec3 const& normal, int*& surfaces);
// The deepest point, along -normal, of a triangle edge start + t·dir (t in [t0, t1]) that crosses
// the cylinder's surface; surface index 1. The unnamed double is not read.
void AddCylEndSegmentPoints(lsVec3*& points, lsVec3 const& start, lsVec3 const& dir, double const& r,
                            double const& h, double const& t0, double const& t1, double*& depths, double,
                            lsVec3 const& normal, int*& surfaces);
