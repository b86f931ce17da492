#pragma once
// The pairs of a particle system (type 12, "Ps", always model A) with boxes, capsules,
// cylinders, planes, spheres, height-field query geometries and triangle lists. Every particle
// is a sphere of its own radius; the pairs gather the grid cells near the shape and write one
// contact per touching particle from the start of the result's buffer, never beyond its
// capacity (the request's contact count is not read): position on the shape's surface (surface
// index 1), normal from the shape towards the particle, first feature index the particle's,
// feature kinds the shape's feature (0 corner, 1 edge, 2 face, 3 curved) then 3. The tolerance
// is the grid's contact tolerance. Each intersect function returns the number of contacts and
// leaves the result's normal zero and its group count 0.
//
// Height fields and triangle lists split the occupied cells over the current frame's thread
// pool, each slice but the last into a per-thread buffer merged into the result afterwards. The
// per-thread state of each of the two kinds sits behind a lock of its own, held for a whole
// call, so two worlds stepping on two threads run these pairs one after the other.
#include <cstdint>

#include "QelcInteractions.h"

struct CxTriangleNE;
struct QelcContact;
struct lsVec3;

// ---- Primitives (run on the calling thread) ----

int QelcPsBoxIntersect(QelcModelPair* pair, QelcIntersectResult* result);
int QelcPsCapsuleIntersect(QelcModelPair* pair, QelcIntersectResult* result);
int QelcPsCylinderIntersect(QelcModelPair* pair, QelcIntersectResult* result);
int QelcPsPlaneIntersect(QelcModelPair* pair, QelcIntersectResult* result);
int QelcPsSphereIntersect(QelcModelPair* pair, QelcIntersectResult* result);

// Each enters its intersect function, every other slot empty, for (Ps, shape); 1.
int QelcPsBoxRegisterInteraction();
int QelcPsCapsuleRegisterInteraction();
int QelcPsCylinderRegisterInteraction();
int QelcPsPlaneRegisterInteraction();
int QelcPsSphereRegisterInteraction();

// ---- Height fields ----

int QelcPsHeightFieldQueryInterfaceIntersect(QelcModelPair* pair, QelcIntersectResult* result);
// The intersect slot of (Ps, height-field query); 1.
int QelcPsHeightFieldQueryInterfaceRegisterInteraction();
// The intersect slot, then the per-thread state for the given thread count; 1 (a negative
// count is refused: 0, nothing registered).
int QelcPsRGHeightFieldRegisterMTInteraction(int threads);
// Frees the per-thread buffers; thread count 0.
void QelcPsRGHeightFieldUnRegisterMTInteraction();
// Remakes the per-thread buffers when the count changes (0 and 1: none; work on the calling
// thread). From 2 threads on the uses-multithreading slots of (Ps, height field) and (Ps,
// composite) are set, and stay set. A negative count is refused.
void QelcPsHeightFieldUpdateThreadCount(int threads);
uint64_t QelcPsHeightFieldQueryInterfaceGetThreadCount();

// ---- Triangle lists ----

int QelcPsTriangleListIntersect(QelcModelPair* pair, QelcIntersectResult* result);
int QelcPsTriangleListRegisterInteraction();
int QelcPsTriangleListRegisterMTInteraction(int threads);
// Frees the per-thread contact buffers and the per-thread lists' triangle buffers.
void QelcPsTriangleListUnRegisterMTInteraction();
void QelcPsTriangleListUpdateThreadCount(int threads);
uint64_t QelcPsTriangleListGetThreadCount();

// Whether a (Ps, composite) pair runs its own work on the pool: the composite holds a height-
// field query geometry while that pair kind has a thread count, or a triangle list while the
// list's pair has one. False when neither model is a particle system or the other is null.
bool QelcPsCompositePairUsesMultiThreading(QelcModelPair* pair);

// One particle (radius r, centre p) against one triangle (corners w0, w1, w2, unit normal m)
// with inward edge normals e:
//   δ = (p - w0)·m;  none when δ > r + tol (in floats);  q = p - δ·m;  none when some
//   (q - w_k)·e_k < 0;  else position q, normal m, separation δ - r.
// No lower bound on δ: a particle behind the plane inside the prism is as deep as it lies. The
// last argument plays no part. 1 on a hit (only position, normal and separation written), else 0.
int PsParticleTri(float radius, const lsVec3& position, const CxTriangleNE& triangle, float tolerance,
                  const lsVec3* edgeNormals, QelcContact* contact, double unused);

namespace Zy {
// Contacts each per-thread buffer holds (1000 at load); applies to buffers made from then on
// (at the next change of thread count). Below 1 is refused.
void ZyPsHeightFieldSetMTSizes(int contacts);
// Triangles and contacts per thread (1000 each at load), likewise.
void ZyPsTriangleListSetMTSizes(int triangles, int contacts);
}  // namespace Zy
