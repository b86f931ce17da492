#pragma once
// Composites: a geometry made of other collision models. Its element models together form its
// surface; its hole models are cavities cut out of it. Every child is an ordinary QelcModel with
// its own geometry (possibly a composite again) and a relative transform placing it in the
// composite's frame. A composite model is a QelcModel over a composite geometry that keeps its
// children's world transforms, velocity pointers and parent links up to date. Pairs involving a
// composite are split into one pair per child (the generic intersect below).
//
// Conventions (those of every geometry, QelcPrimitives.h): transforms are sixteen doubles with the
// axes as rows 0 to 2 and the translation in row 3; world boxes are (min x, max x, min y, max y,
// min z, max z). A child's world transform W is its relative transform P compounded with the
// composite's world transform M, W = P·M (M alone without P); W's rotation rows and translation
// are written into the buffer the child's transform pointer designates, its column 3 is left.
//
// Ownership: the composite owns its two arrays, never its children; destroying it leaves them.
//
// Enabled children: temporary-disabled status 0 and a collision geometry (when the child has
// one) whose collision is switched on. Bounds, the support point, the type search, the hole test
// and the pair functions skip the others; the point-in-volume test, the bounding sphere and the
// mass properties take every element.
//
// Bad input: a null composite, model or child, a geometry of another type and an index outside
// the array are refused with a debug message and change nothing; counts are returned as they
// are, getters answer null. Registry functions (box, sphere, support point, mass, point test)
// trust the registry's dispatchers, which check their arguments; the box and support-point
// functions still refuse a null transform, as the primitives do.
//
// Threads: bounds and transform updates write into the children's transform buffers and box
// caches; one composite is bounded or transformed on one thread at a time. The pair functions
// only read the composite and its children.
#include <Zy/ZyArray>

#include <cstdint>

#include "QelcCore.h"

struct QelcModel;
struct QelcModelPair;
struct QelcIntersectResult;
struct QelcContact;
struct QelcRequest;
struct QelcDistanceRequest;
struct QelcDistanceResult;
struct QelcLineSegIntersectResult;
struct QelPool;

namespace Zy {
class ZyBridge;
class ZyCollisionGeometry;
class ZyIntersectFilter;
class ZyLineSegIntersectSub;
}  // namespace Zy

struct QelcComposite {
  QelcGeometry header;
  Zy::ZyArray<QelcModel*> elements;  // in insertion order
  Zy::ZyArray<QelcModel*> holes;
  double boundingRadius;             // of the elements; set by QelcCompositeGeometryRebuild
  double boundingCentre[3];          // in the composite's frame
};

// ---- Composite geometry ----

int16_t QelcCompositeGetTypeId();
// Id 11, "Composite", with the seven registry functions below; the id goes back to -1 at QelcTerm.
int QelcCompositeRegisterType();
// Empty arrays, bounding sphere 0; registers the type while its id is -1. Null (error logged)
// without memory.
QelcGeometry* QelcCompositeGeometryCreate();
// Frees the two arrays and the record; the children stay.
void QelcCompositeDestroy(QelcGeometry* geometry);

// Set the child's relative transform pointer (null: the identity) and append it; the new count.
int QelcCompositeGeometryAddElement(QelcGeometry* geometry, QelcModel* model, double* relativeTransform);
int QelcCompositeGeometryAddElementHole(QelcGeometry* geometry, QelcModel* model, double* relativeTransform);
// Remove entry i, the later ones moving down one place; the new count.
int QelcCompositeGeometryRemoveElement(QelcGeometry* geometry, int i);
int QelcCompositeGeometryRemoveElementHole(QelcGeometry* geometry, int i);
// Entry i's geometry and relative transform pointer; both null when refused.
void QelcCompositeGeometryGetElement(const QelcGeometry* geometry, int i, QelcGeometry** childGeometry,
                                     double** relativeTransform);
void QelcCompositeGeometryGetElementHole(const QelcGeometry* geometry, int i, QelcGeometry** childGeometry,
                                         double** relativeTransform);
QelcModel* QelcCompositeGeometryGetModel(const QelcGeometry* geometry, int i);
QelcModel* QelcCompositeGeometryHoleGetModel(const QelcGeometry* geometry, int i);
int QelcCompositeGeometryGetElementCount(const QelcGeometry* geometry);
int QelcCompositeGeometryGetElementHoleCount(const QelcGeometry* geometry);

// The bounding sphere of the elements, nested composites rebuilt first; Build is the same.
// Spheres are merged in element order: one containing the other keeps the larger, equal
// centres (closer than 1e-14) keep the larger radius, else the smallest sphere around both,
//   R = (r1 + d + r2)/2,  c = c1 + ((R - r1)/d)·(c2 - c1).
void QelcCompositeGeometryRebuild(QelcGeometry* geometry);
void QelcCompositeGeometryBuild(QelcGeometry* geometry);
// Writes every element's, then every hole's, world transform from the composite's world
// transform, recursing into nested composites with their own.
void QelcCompositeGeometryUpdateTransform(QelcGeometry* geometry, const double* transform);
// True when an enabled element, or an enabled element of an enabled nested composite, has the type.
bool QelcCompositeGeometryContainsGeometryType(const QelcGeometry* geometry, int typeId);
// True when an enabled hole's point-in-volume test (widened by its skin) takes the world point.
bool QelcCompositeGeometryGetPointInHole(QelcComposite* composite, const double* point);
// Temporary-disabled status 0 and, with a collision geometry, its collision switched on.
bool QelcCompositeChildIsEnabled(const QelcModel* child);

// ---- Registry functions of the composite type ----

// Updates the children's transforms, then merges the world boxes of the enabled elements
// (nested composites recursively, each writing its model's cache; holes get their caches
// without being merged). No enabled element: min at +DBL_MAX, max raised to +DBL_MAX, a box at
// infinity that overlaps nothing.
int QelcCompositeGetAABB(const QelcGeometry* geometry, const double* transform, double* min, double* max,
                         double* box);
// The level below GetAABB, once the transforms are written: merges into the running min and max
// and writes the running box into this level's cache.
void QelcCompositeGetAABB_Recursive(const QelcGeometry* geometry, double* min, double* max, double* box);
// Updates the transforms and merges the XY boxes of the enabled elements; empty (min +DBL_MAX,
// max -DBL_MAX) without one.
void QelcCompositeGetXYAABB(const QelcGeometry* geometry, const double* transform, double* xy);
void QelcCompositeGetXYAABB_Recursive(const QelcGeometry* geometry, double* xy);
void QelcCompositeGetBSphere(const QelcGeometry* geometry, double* centre, double* radius);
// The componentwise maximum of the enabled elements' support points for d, each placed from
// transform; (+DBL_MAX, ...) without elements.
void QelcCompositeMaximumPoint(const QelcGeometry* geometry, const double* transform, const double* direction,
                               double* point);
// Density 1, holes ignored, every element: with each element's frame F, inertia I and volume V
// placed by its relative transform P, F' = F·P, A = rotation of F', c' = translation of F':
//   V_total = Σ V,  c = Σ V·c' / V_total,  I = Σ V·(AᵀIA + B(c')) / V_total - B(c),
// B(r) = |r|²E - r·rᵀ. The frame is the identity rotation with c as translation. Without
// elements: the solid sphere of the bounding radius. 1, or 0 (debug message, outputs untouched)
// when a value would not be finite.
int QelcCompositeGetMassProperties(const QelcGeometry* geometry, double (*frame)[4], double (*inertia)[3],
                                   double* volume);
// True when any element's own test (at its current world transform) takes the point; the
// transform argument is not read.
bool QelcCompositeGetPointInVolume(const QelcGeometry* geometry, const double* transform, const double* point);

// The mass properties of one part's collision geometries, those whose mass is enabled, as the
// composite's sum over their geometries placed by their models' relative transforms; the inertia
// is symmetrised. An empty list leaves the outputs as given (the inertia symmetrised). 1, or 0
// (debug message, outputs untouched) when a value would not be finite.
int QelcGetMassPropertiesFromModelList(const Zy::ZyArray<Zy::ZyCollisionGeometry*>& list, double (*frame)[4],
                                       double (*inertia)[3], double* volume);

// ---- Composite model ----

// A model over a new empty composite: no update callback, set-velocity hook
// QelcCompositeModelSetVelocityPtr. Null (nothing kept) when the record or the model cannot be had.
QelcModel* QelcCompositeModelCreate();
QelcModel* QelcCompositeModelCreateInPool(QelPool* pool);
// A composite model over an existing composite: every element and hole gets it as parent and its
// transform pointer as reference transform pointer.
QelcModel* QelcCompositeModelCreateFromCompositeGeometry(QelcGeometry* geometry);
// QelcModelDestroy and QelcModelDestroyInPool for a composite model: it leaves its space and
// releases what every model owns, the children's parent and reference pointers are cleared, the
// composite is destroyed (not its children) and the record goes back to the framework's pool or
// to the given one. A model over another geometry is refused.
void QelcCompositeModelDestroy(QelcModel* model);
void QelcCompositeModelDestroyInPool(QelcModel* model, QelPool* pool);
// child's parent = model, its reference transform pointer = model's transform pointer, the
// geometry's add, then the child's set-velocity hook with the model's three velocity pointers;
// the new count.
int QelcCompositeModelAddElement(QelcModel* model, QelcModel* child, double* relativeTransform);
int QelcCompositeModelAddElementHole(QelcModel* model, QelcModel* child, double* relativeTransform);
// The geometry's remove; the child's parent and reference transform pointer become null and its
// set-velocity hook gets three null pointers; the new count.
int QelcCompositeModelRemoveElement(QelcModel* model, int i);
int QelcCompositeModelRemoveElementHole(QelcModel* model, int i);
QelcModel* QelcCompositeModelGetElement(const QelcModel* model, int i);
QelcModel* QelcCompositeModelGetElementHole(const QelcModel* model, int i);
double* QelcCompositeModelGetElementRelativeTransformPtr(const QelcModel* model, int i);
int QelcCompositeModelGetElementCount(const QelcModel* model);
int QelcCompositeModelGetElementHoleCount(const QelcModel* model);
// Rebuilds the bounding sphere.
void QelcCompositeModelBuild(QelcModel* model);
// Compounds the model's own relative transform first when it has one, then writes the children's
// world transforms from the model's.
void QelcCompositeModelUpdateTransform(QelcModel* model);
// Stores the three pointers in the model and hands them to every element's and hole's own hook.
void QelcCompositeModelSetVelocityPtr(QelcModel* model, double* linear, double* angular, double* acceleration);
// The model's geometry is a composite; false for null.
bool QelcModelIsComposite(const QelcModel* model);
// The composite model of a child; null for a top-level model.
QelcModel* QelcModelGetParent(const QelcModel* model);

// ---- Pairs with a composite (the composite is model A) ----

// Splits the pair into one temporary pair per enabled element (CollideWithChild), collects the
// children's contacts in one block of the result's contact pool, cuts those lying in an enabled
// hole, adds the contacts against the holes' inner surfaces and reduces the set into the result.
// A composite with holes against one without is exchanged first (in the caller's pair record),
// so that the one with holes meets the other's children. Returns the result's intersect return.
// Without a contact pool or block: error row 27 naming this function, 0 and no contacts.
int QelcCompositeGenericIntersect(QelcModelPair* pair, QelcIntersectResult* result);
// One child against the pair's second model B: apart cached boxes and refusing filters give 0;
// else the child's contacts are appended to block at count, turned so that they point from B
// towards the child whichever order the dispatch gave the temporary pair, and the caller's normal
// accumulates the child's. A block left without room sets the pool's overflow flag. Returns the
// child's intersect return.
int CollideWithChild(QelcModelPair* pair, QelcModel* child, QelcIntersectResult* result,
                     QelcIntersectResult& childResult, QelcContact* block, int& count);
// The nearest enabled element's approximate distance to the pair's second model. The result's
// pair record is rewritten to (that element, the second model), so callers pass a query pair.
// Every field is set, whatever the result held: DBL_MAX twice and ids -1 when no element answers.
void QelcCompositeGenericApproximateDistance(QelcModelPair* pair, QelcDistanceRequest* request,
                                             QelcDistanceResult* result);
// The nearest hit of the segment on the enabled elements (the first that improves on no hit when
// the result's first-hit flag is set); 1 on a hit. The result's childModel is the leaf model hit;
// a miss writes nothing.
int QelcCompositeLineSegmentIntersect(QelcModel* model, double* start, double* end, QelcLineSegIntersectResult* result,
                                      Zy::ZyLineSegIntersectSub* subscriber);
// Copies min(sourceCount, targetCapacity) contacts, none when that is not positive; returns it.
int QelcContactCopy(const QelcContact* source, int sourceCount, QelcContact* target, int targetCapacity);

// ---- What the composite asks of the high layer ----
// The collision geometry, filter, segment subscriber and bridge classes answer these. They are
// weak links so that the collision layer stands without the high layer; each answers as its
// comment says when undefined.

// Zy::ZyCollisionGeometry::isCollisionEnabled; undefined, true.
bool QelcCollisionGeometryIsCollisionEnabled(const Zy::ZyCollisionGeometry* geometry) __attribute__((weak));
// Zy::ZyCollisionGeometry::isMassEnabled; undefined, true.
bool QelcCollisionGeometryIsMassEnabled(const Zy::ZyCollisionGeometry* geometry) __attribute__((weak));
// The geometry's collision model; undefined, a list of geometries weighs nothing.
QelcModel* QelcCollisionGeometryGetModel(const Zy::ZyCollisionGeometry* geometry) __attribute__((weak));
// Zy::ZyIntersectFilter::accept (true for a null filter): false skips the pair; undefined,
// every pair passes.
bool QelcIntersectFilterAccepts(Zy::ZyIntersectFilter* filter, Zy::ZyCollisionGeometry* first,
                                Zy::ZyCollisionGeometry* second) __attribute__((weak));
// The subscriber's test of a geometry: 0 test it, 2 stop the cast, else skip it; undefined, 0.
int QelcLineSegIntersectSubTest(Zy::ZyLineSegIntersectSub* subscriber, Zy::ZyCollisionGeometry* geometry)
    __attribute__((weak));
// Zy::ZyBridge::getCollisionPairRequest for two request ids; undefined (or null) the pair's own.
QelcRequest** QelcBridgeGetCollisionPairRequest(Zy::ZyBridge* bridge, unsigned int first, unsigned int second)
    __attribute__((weak));
