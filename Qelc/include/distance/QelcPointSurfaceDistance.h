#pragma once
// Signed distances from a point to the surface of a box, sphere, cylinder or capsule: positive
// outside, negative inside, with the nearest surface point. The kernels work in the shape's frame
// (the sphere's in world) and always write q; the model-level functions are declared with the
// distance records (QelcPairQueries.h). A point on an axis or at a centre, which has no one
// nearest surface point, takes the one at radius r along +x.
#include "lsVec3.h"

// Outside on an axis: |p − clamp(p)|. Inside: minus the depth below the nearest face (ties to the
// lower axis, + face for p.k >= 0), q on that face.
double boxPointDist(const lsVec3& h, const lsVec3& p, lsVec3& q);
// |p − centre| − r, q on the sphere along p − centre.
double spherePointDist(const lsVec3& centre, double r, const lsVec3& p, lsVec3& q);
// Cylinder along z with half height hh. Inside: minus the smaller of the radial depth r − ρ and the
// axial depth hh − |p.z| (radial on a tie), q on that side or cap. Outside: the distance to the
// nearest point of the side, cap or rim.
double cylinderPointDist(double r, double hh, const lsVec3& p, lsVec3& q);
// Capsule along z, straight part from −h to h: |p − axis point| − r.
double capsulePointDist(double r, double h, const lsVec3& p, lsVec3& q);
