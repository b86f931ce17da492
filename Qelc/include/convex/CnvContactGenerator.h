#pragma once
// The contact generators of an overlapping convex pair and the clipping helpers the support-
// feature generator is built from.
//
// Every generator takes the same argument list and keeps one contract, so that the driver can
// pick any of them:
//   result     the pair's result: pair, request, contact buffer, capacity and contact pool;
//   a, b       the two shapes; both carry their transforms (the driver always supplies them);
//   dirA       search direction in a's frame, unit, from a toward b;
//   dirB       separating vector in b's frame, unit, from b toward a;
//   s          separating vector in world, unit, from b toward a;
//   separation signed distance of the rounded shapes, always negative here;
//   scratchA/B room for two points when that side is a cylinder (it has a support cache), else
//              null;
//   startA/B   the simplex's last support vertex of each side.
// A generator writes the contacts into the result's buffer, never more than its capacity, and
// the contact count (and the group records, through the reduction). The driver has set both
// counts to 0 before the call and sets the result's summed normal to s after it. Which shape
// combinations reach which generator is the driver's choice; a generator trusts it.
#include "CnvGjk.h"
#include "CnvPolyhedron.h"
#include "lsTransform.h"
#include "lsVec3.h"

struct QelcIntersectResult;

using CnvContactGenerator = void (*)(QelcIntersectResult* result, const Convex* a, const Convex* b,
                                     const lsVec3* dirA, const lsVec3* dirB, const lsVec3* s, double separation,
                                     lsVec3* scratchA, lsVec3* scratchB, CnvPolyhedronVertex* startA,
                                     CnvPolyhedronVertex* startB);

// The generators the driver chooses among.
void CnvGetContactList(QelcIntersectResult* result, const Convex* a, const Convex* b, const lsVec3* dirA,
                       const lsVec3* dirB, const lsVec3* s, double separation, lsVec3* scratchA, lsVec3* scratchB,
                       CnvPolyhedronVertex* startA, CnvPolyhedronVertex* startB);
void CnvGetContactListWalk(QelcIntersectResult* result, const Convex* a, const Convex* b, const lsVec3* dirA,
                           const lsVec3* dirB, const lsVec3* s, double separation, lsVec3* scratchA,
                           lsVec3* scratchB, CnvPolyhedronVertex* startA, CnvPolyhedronVertex* startB);
void CnvGetContactListWalkForSphere(QelcIntersectResult* result, const Convex* a, const Convex* b,
                                    const lsVec3* dirA, const lsVec3* dirB, const lsVec3* s, double separation,
                                    lsVec3* scratchA, lsVec3* scratchB, CnvPolyhedronVertex* startA,
                                    CnvPolyhedronVertex* startB);
void CnvGetContactListWalkForCapsule(QelcIntersectResult* result, const Convex* a, const Convex* b,
                                     const lsVec3* dirA, const lsVec3* dirB, const lsVec3* s, double separation,
                                     lsVec3* scratchA, lsVec3* scratchB, CnvPolyhedronVertex* startA,
                                     CnvPolyhedronVertex* startB);
void CnvGetContactListWalkForCylinder(QelcIntersectResult* result, const Convex* a, const Convex* b,
                                      const lsVec3* dirA, const lsVec3* dirB, const lsVec3* s, double separation,
                                      lsVec3* scratchA, lsVec3* scratchB, CnvPolyhedronVertex* startA,
                                      CnvPolyhedronVertex* startB);

// ---- Support-feature clipping ----

// Tolerance of the support features (0.01): compared with differences of facet-normal dot
// products and of support values in length units alike.
extern double CxCountVerticesTolerance;

constexpr int kCnvFeatureMaxPoints = 200;
constexpr int kVerySimpleVec3PoolSize = 2000;

// The crossing points a polygon clip makes, on the caller's stack; used is reset before each clip.
struct VerySimpleVec3Pool {
  lsVec3 points[kVerySimpleVec3PoolSize];
  int used;
};

// Support feature of one side along dir (local), up to 200 point pointers: a vertex (count 1), an
// edge (2), the ring of one or more facets (facetFlag 1, facetNormal the best facet's), or for a
// cylinder (cylinderScratch non-null; shape is then the cylinder geometry) a rim point, a side
// segment or the end-cap disc (count -1, centre first point, radius in discRadius). Returns the
// support value. maxCount and start are not used.
double ExtendedSupportFunction(const lsVec3& dir, int maxCount, int* count, lsVec3** points, CnvPolyhedron* shape,
                               double* discRadius, lsVec3* cylinderScratch, CnvPolyhedronVertex* start,
                               double tolerance, lsVec3* facetNormal, int& facetFlag, bool manyFacets);
// The polyhedron branch: facets within tolerance of dir (up to 32 when manyFacets, else 1), else
// an edge or a vertex of the best facet; without facets every vertex within tolerance of the
// maximum. dots is scratch for 200 values.
double ExtendedSupportFunction_useFacets(CnvPolyhedronVertex** points, double* dots, const int& maxCount,
                                         const lsVec3& dir, int* count, CnvPolyhedron* shape, double tolerance,
                                         lsVec3* facetNormal, int& facetFlag, bool manyFacets);

// One Sutherland-Hodgman step: keeps the part of the ring with n·p - offset <= 0, crossings taken
// from the pool. A crossing that finds the pool full is reported through the assertion facility
// and dropped.
void ClipPolygonByPlane(lsVec3** out, int* outCount, lsVec3** in, int inCount, const lsVec3* planeNormal,
                        VerySimpleVec3Pool& pool, double planeOffset);
// The part of the segment p0 p1 over the disc x² + y² <= radius² (z follows the segment): two
// points, or the one nearest the disc when the segment misses it or grazes it.
void ClipSegmentByDisc(const lsVec3* p0, const lsVec3* p1, lsVec3* out, int* outCount, double radius);

// Feature tests (tolerances are single-precision literals).
int VertexVertexTest(const lsVec3* a, const lsVec3* b, const lsVec3* n);
int VertexLinesegTest(const lsVec3* v, const lsVec3* a, const lsVec3* b, const lsVec3* n);
int VertexPolygonTest(const lsVec3* v, const int& count, lsVec3** polygon, const lsVec3* normal);
int IxLinesegPolygon(double& tLow, double& tHigh, const lsVec3* p0, const lsVec3* p1, const int& count,
                     lsVec3** polygon, const lsVec3* normal);
int IxLinesegPlane(lsVec3& out, const lsVec3* normal, const double& offset, const lsVec3* p0, const lsVec3* p1);
int IxLinesegPlaneOriented(lsVec3& out, const lsVec3* normal, const double& offset, const lsVec3* p0,
                           const lsVec3* p1);
int IxLinesegPolygon3D(int count, lsVec3** polygon, const lsVec3* normal, const lsVec3* p0, const lsVec3* p1,
                       lsVec3* out);
int IxLinesegPolygon3DOriented(int count, lsVec3** polygon, const lsVec3* normal, const lsVec3* p0,
                               const lsVec3* p1, lsVec3* out);

// ---- Polygon over a disc ----
// In a cylinder's frame: the disc is x² + y² <= r² about z; points keep their own z (crossings
// interpolate it along the edge, rim points take the polygon plane's height).

// The outline of the part of the polygon over the disc: its corners inside, its edges' crossings
// with the circle and, where the rim bounds the region, rim points; at most maxCount, the count
// always written. 1 when points were produced.
int IxConvexPolygonCircle(const lsVec3* polygon, const int& count, const double& radius, const int& maxCount,
                          lsVec3* out, int* outCount);
// Cuts the segment (two points, moved in place) to the disc; cut[0], cut[1] tell which end moved
// onto the circle. 1 when part of it lies in the disc; edges shorter than 0.01 across the axis
// answer 0.
int IsctCircleLineseg(const double& radius, lsVec3* segment, int* cut);
// 1 when the frame origin lies inside the polygon in x, y (crossing parity along +x).
int IsOriginInsidePoly(const int& count, const lsVec3* polygon);
// normal = (b - a) x (c - a), not normalised; offset = normal · a.
void FindPlaneParams(const lsVec3& a, const lsVec3& b, const lsVec3& c, lsVec3* normal, double& offset);
// centre = mean of the points.
void FindCenter(const int& count, const lsVec3* points, lsVec3* centre);
