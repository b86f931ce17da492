#pragma once
// Contact reduction: what a pair function hands its raw contacts to before the result leaves it.
// Contacts are sorted into groups of similar normal; in each group near-duplicates are merged
// and at most the request's contact max count remain, chosen to span the largest area in the
// plane of the group normal (the support polygon that keeps a resting body stable), nearly
// collinear ones dropped and, unless the request's reduction mode is 1, the deepest one kept.
// Each group then gets its normal, area and separation. On top of this sit the convex
// reductions, which spread a convex pair's penetration or intersection volume over the kept
// contacts, and the group filter of primitive versus triangle-list pairs.
//
// Input contacts are scratch: the reduction reorders them, overwrites some and sets their
// volume to 0. The request is only read: it is shared by pairs and threads. A group reduction
// allocates nothing; the hull list lives on the caller's stack. A reduction is skipped (the
// contacts pass through) for contact max counts above kQelcContactReduceMaxCount.
//
// T(a, b, c) = n · ((b − a) × (c − a)) over three contact positions: twice the area of the
// triangle a b c projected along n, positive when a, b, c run counter-clockwise around n.
#include "QelcContact.h"
#include "lsVec3.h"

struct QelcRequest;
struct QelcTriangleList;

// Largest contact max count for which the contacts are reduced.
constexpr int kQelcContactReduceMaxCount = 8;

// ---- Thresholds ----

// The degeneracy distance (stored squared; 0.01 until set) of the surface-aware duplicate test,
// also the smallest doubled area that seeds the hull, and the cosine (0.99) above which two
// normals count as alike. A negative or non-finite distance, one whose square overflows, or a
// non-finite cosine is refused and the old pair stays.
void QelcSetContactDegeneracyThreshold(double distance, double cosine);
// The distance (the root of the stored square) and the cosine; either output may be null.
void QelcGetContactDegeneracyThreshold(double* distance, double* cosine);

// ---- Reduction entries ----

// The pair functions' entry: groups the contacts by normal and reduces each group into the
// result's buffer, filling the group records and the result's contact count; returns the count.
// request null: the pair's own. fixed selects the fixed duplicate test (squared distance 1e-7)
// over the surface-aware one. A normal whose squared length lies outside [0.9, 1.1] is replaced
// by the first contact's. A result without a pair logs an error and answers 0, leaving the
// result as it was; every reduction entry below reports it with this function's name.
int QelcContactSimplify(const lsVec3& normal, QelcContact* contacts, int count, QelcIntersectResult* result,
                        const QelcRequest* request, bool fixed);
// QelcContactSimplify with the surface-aware test; also stores the count as the result's
// contact count and the normal actually used as the result's normal. label names the caller
// and is not printed.
int QelcContactSimplifyBufferToResult(const lsVec3& normal, QelcContact* contacts, int count,
                                      QelcIntersectResult* result, const char* label, const QelcRequest* request);
// Reduces the whole buffer as one group into the result: group 0 (when the request keeps groups)
// gets the count, the area (1.0 unless computed), the normal, volume and separation 0; the
// result's normal becomes the normal used.
int QelcContactGroupSimplifyBufferToResult(const lsVec3& normal, QelcContact* contacts, int count,
                                           QelcIntersectResult* result, const char* label,
                                           const QelcRequest* request);
// Reduces a result's own contacts again, through a block of its contact pool (at most as many as
// the block holds). Without a pool or a block, error row 27 names this function and the result
// stays as it is. Returns the result's contact count afterwards.
int QelcContactSimplifyResult(QelcIntersectResult* result, const QelcRequest* request);
// Reduces one group sharing normal n into out (at most min(outCapacity, contact max count));
// area, when given, receives the kept polygon's area along n (1.0 when nothing was reduced).
// Returns the number written. request must not be null.
int QelcContactSimplifyGroup(const lsVec3& normal, QelcContact* contacts, int count, QelcContact* out,
                             int outCapacity, const QelcRequest* request, double* area, bool fixed);

// ---- Duplicate tests ----
// The removals walk i over the contacts and, for each later j that duplicates contact i, drop
// one of the two (contact j overwrites contact i when the keep rule says so, then the last
// contact moves into slot j); count is updated in place.

// The part of a − b across n is shorter than sqrt(d2) and the normals' dot product exceeds the
// degeneracy cosine.
bool DegenerateForSurface(const QelcContact& a, const QelcContact& b, const lsVec3& n, double d2);
// |a − b|² < d2.
bool DegenerateForVolume(const QelcContact& a, const QelcContact& b, double d2);
// Squared distance: the degeneracy distance squared. j overwrites i: without keepDeeper when j
// is shallower; with it when both have the same surface index and j is deeper, or else whenever
// j's surface index is set.
void removeDegenerateContactsForSurface(QelcContact* contacts, int& count, const lsVec3& n, bool keepDeeper);
// Squared distance 1e-7. j overwrites i when it is deeper (keepDeeper) or shallower (without).
void removeDegenerateContactsForSurfaceFixed(QelcContact* contacts, int& count, const lsVec3& n, bool keepDeeper);
// j overwrites i when i's surface index is set and j's is not.
void removeDegenerateContactsForVolume(QelcContact* contacts, int& count, double d2);

// ---- Hull list ----
// The kept contacts of a group as a circular doubly linked list in counter-clockwise order
// around the group normal n. A link's value is T(previous, link, next).

struct _QelcContactLink {
  QelcContact* contact;
  double value;
  _QelcContactLink* next;
  _QelcContactLink* previous;
};

struct QelcContactList {
  _QelcContactLink links[kQelcContactReduceMaxCount + 1];  // contact max count + 1 are used
  _QelcContactLink* head;      // null when empty
  _QelcContactLink* freeList;  // linked through next
  int count;                   // links in the list
};

// Every link free, no head, count 0.
void initList(QelcContactList& list);
// A free link holding c (value 0, unlinked); null when none is free.
_QelcContactLink* newElt(QelcContactList& list, QelcContact* c);
// Links link after after; after null: link becomes the head of an empty list.
void insAfter(QelcContactList& list, _QelcContactLink* after, _QelcContactLink* link);
// Unlinks link and frees it; the link after it becomes the head.
void rmvElt(QelcContactList& list, _QelcContactLink* link);
// Adds c to the polygon when it lies outside: the links between the first and the last edge that
// c sees from outside go, c is linked after the first, values of c and its neighbours updated.
void UpdateHull(QelcContactList& list, QelcContact* c, const lsVec3& n);
// From link0 and contact k, seeds a counter-clockwise triangle of doubled area above the
// degeneracy distance squared; nearly collinear contacts on the way stretch the segment. k
// advances past every contact used; the list keeps two links when the contacts run out.
void formPositiveAreaTriangle(QelcContactList& list, QelcContact* contacts, _QelcContactLink* link0, int& k,
                              int count, const lsVec3& n);
// UpdateHull with contacts k .. count − 1; whenever the list then holds more than maxOut links,
// one goes (RemoveMinAreaContact when areaOnly, else RemoveMinPseudoVolumeContact).
void maximizeArea(bool areaOnly, QelcContactList& list, QelcContact* contacts, const lsVec3& n, int count,
                  int maxOut, int& k);
// Removes the link of least value (the first of equals).
void RemoveMinAreaContact(QelcContactList& list, const lsVec3& n);
// Among links whose separation is above −1e-7, removes the one of least value; when all
// penetrate deeper, the one of least value × −separation.
void RemoveMinPseudoVolumeContact(QelcContactList& list, const lsVec3& n);
// Removes the link whose position is closest to point.
void RemoveClosestContact(QelcContactList& list, const lsVec3& n, const lsVec3& point);

// ---- Convex reductions and intersection volume ----

// Volume and centre of the region the contacts span: one contact 1e-14 at its position; two or
// three the penetration −Σ separation at the separation-weighted mean (1e-14 at the plain mean
// when they do not penetrate); four the tetrahedron of the positions at their mean; more the
// convex hull of the positions (with bothSurfaces, also of every set contact's point on the
// other surface), 1e-14 at their mean for a flat set.
double QelcContactComputeIntersectionVolume(const QelcContact* contacts, int count, lsVec3& centre,
                                            bool bothSurfaces);
// The same through qhull alone: one contact gives −separation; two or three always the
// separation-weighted mean (the plain mean when the separations sum to 0) and −Σ separation;
// five or more qhull's hull ("qhull Qt"), 0 when qhull fails.
double QelcContactComputeIntersectionVolumeQHull(const QelcContact* contacts, int count, lsVec3& centre,
                                                 bool bothSurfaces);
// Reduces the contacts of one penetrating convex pair (separation d) into the result as one
// group and spreads the intersection volume, or with the request's normalize-volume flag the
// separation d, over the kept contacts. Needs the result's pair (its request). Nothing is
// allocated: the weighing of many kept contacts works in the input buffer (in a block of the
// result's contact pool when the input is the result's own buffer). Returns the result's
// contact count.
int QelcSimplifyConvexContacts(QelcContact* contacts, int count, QelcIntersectResult* result, double d);
// The box-capsule and box-cylinder variant: QelcContactSimplifyBufferToResult, then the kept
// contacts without a surface index get separations that keep the penetration-weighted centre
// of the input. Returns the result's contact count.
int QelcSimplifyConvexContacts64(QelcContact* contacts, int count, QelcIntersectResult* result, double d);
// For a primitive against a triangle list (contacts carry the triangle's position in the list
// as index 2; transform is the list's, sixteen doubles): drops groups that do not penetrate and,
// of two penetrating groups on triangles meeting at a convex ridge, the deeper one. The primitive
// lies over one face; its depth along the other face's normal is measured under that face's
// extended plane and is the false, larger one.
void QelcGroupSimplifyForPrimitiveTriList(QelcIntersectResult* result, const double* transform,
                                          const QelcTriangleList* triangleList);

// ---- What the reduction asks of the high layer ----

// Zy::ZyBridge's contact-surface-normalization switch (Zy::ZyUniverse::
// enableContactSurfaceNormalization), defined by the bridge. A weak link so that the collision
// layer stands without the response layer: undefined, no group surface is normalised.
bool QelcBridgeContactSurfaceNormalization(const Zy::ZyBridge* bridge) __attribute__((weak));
