#pragma once
// Box, sphere, capsule and cylinder (model A) against a convex mesh (model B). None has geometry
// of its own: each presents its shape to the convex driver (a box by its box polyhedron, a sphere
// by a point and a capsule by a segment rounded by their radius, a cylinder by its geometry record
// with the support cache of the pair's warm-start record), which writes the contacts, their count,
// the group count and the summed normal. 1 when the rounded shapes overlap (also with no room for
// contacts), else 0; touching shapes do not overlap.
//
// The driver keeps the warm start only while every point it stores lies in this call's two shapes
// (this thread's point or segment, the box's polyhedron, the cylinder's cache, the mesh's
// polyhedron), so a pair handled last step by another thread restarts. A pair without a record
// works on a cold one.
struct QelcModelPair;
struct QelcIntersectResult;

int QelcBoxConvexMeshIntersect(QelcModelPair* pair, QelcIntersectResult* result);
int QelcSphereConvexMeshIntersect(QelcModelPair* pair, QelcIntersectResult* result);
// Afterwards every contact's first feature index tells the capsule's end: -1 within r + tolerance
// of the end centre at -h along its axis, else +1 within it of the end at +h, else 0.
int QelcCapsuleConvexMeshIntersect(QelcModelPair* pair, QelcIntersectResult* result);
int QelcCylinderConvexMeshIntersect(QelcModelPair* pair, QelcIntersectResult* result);
