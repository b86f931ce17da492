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
