#pragma once
// A sphere against one triangle. The sphere is the first body, the triangle the second; the normal
// is a unit vector from the triangle towards the sphere, the separation is negative when they
// overlap, and a contact exists when it does not exceed the tolerance. Feature kinds: low byte the
// sphere's (3, its surface), high byte the triangle's (0 corner, 1 edge, 2 face).
#include "CxTriangleNE.h"
#include "QelcContact.h"
#include "lsVec3.h"

// Most contacts one SphereCxTriangleNEIntersect writes.
constexpr int kQelcSphereTriMaxContacts = 1;

// The triangle given relative to the sphere's centre. The face answers when the centre projects
// onto it; otherwise the nearest of the edges it projects beyond, whose normal the fold across
// that edge may turn: onto the face normal when the neighbour hides the edge, onto the border of
// the neighbour's cone when it leans past it, or no contact when it points into a valley. sep,
// normal and kinds are always written, point (the sphere's deepest point, -r·normal) only for a
// contact. True for a contact.
bool OverlapSphereTri(double& sep, lsVec3& normal, lsVec3& point, short& kinds, double const& tol, double const& r,
                      CxTriangleNE const& tri);

// A world triangle against the sphere of radius r at centre: one contact (position the sphere's
// deepest point, surface index 1, first feature id the triangle's id, second 0), its normal added
// to the result's contacts normal. False when they do not touch or the result is full.
bool SphereCxTriangleNEIntersect(QelcIntersectResult* result, CxTriangleNE* tri, double r, lsVec3* centre,
                                 double tol);
