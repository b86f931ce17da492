#pragma once
// The collision layer's process-wide state: the framework record (reference count, term actions,
// model pool, default contact tolerance) and the registry of geometry types, through which every
// geometry type publishes its functions and all type-independent code reaches them.
//
// Lifecycle: no framework (gQelcFramework null) -> QelcInit / QelcDefaultInit -> count 1 ->
// QelcFrameRef / QelcFrameUnref -> QelcTerm (directly or at count 0) -> no framework.
// Threads: init, term, the reference count, term actions and every registration run under one
// lock of the collision layer, so worlds starting on several threads at once make one framework
// and register into it. The dispatchers read the registry without a lock: a registration writes
// only entries that change, so registering the same functions again while other worlds step
// writes nothing they read. The host still runs QelcInit and QelcTerm while no world steps.
#include <cstdint>

#include "QelPool.h"

struct QelcFramework;

// Runs once at QelcTerm, after the registry, the model pool and the interaction table are gone.
typedef void (*QelcTermActionFn)(QelcFramework* framework);

struct QelcTermActionNode {
  QelcTermActionFn action;
  QelcTermActionNode* next;  // older node
};

struct QelcFramework {
  uint32_t refCount;                // 1 after QelcInit
  QelcTermActionNode* termActions;  // newest first
  QelPool modelPool;                // one QelcModel per element
  double defaultContactTolerance;   // given to every new model; 0.005f widened at QelcInit
};

// The framework, or null while none exists.
extern QelcFramework* gQelcFramework;

// Creates the framework for typeCount geometry types (registry and interaction table of
// typeCount + 16 entries) and a model pool of modelCount models, and returns it. It does not look
// for a live framework (QelcDefaultInit does): a second QelcInit replaces it, making the registry
// and the interaction table anew (empty) and leaving the old record, its term actions and its
// model pool (with every model in it) behind unfreed; one that fails leaves no framework at all.
// Call it only when none exists. Negative
// counts are refused; when an allocation fails, everything made so far is freed, an error is
// logged and null is returned.
QelcFramework* QelcInit(int typeCount, int modelCount);
// QelcInit(20, 20) when no framework exists, else nothing; the check and the creation are one
// step under the lock, so threads calling it at once make one framework.
void QelcDefaultInit();
// Move the reference count and return the new one; QelcFrameUnref calls QelcTerm at 0. Without a
// framework both do nothing and return 0.
uint32_t QelcFrameRef();
uint32_t QelcFrameUnref();
// 0 without a framework.
uint32_t QelcFrameGetRef();
// Frees the registry, the model pool and the interaction table, then runs the term actions newest
// first and frees the record. Nothing without a framework.
void QelcTerm();
// Pushes an action run once at QelcTerm. Refused (debug message, 0) for a null action or without
// a framework; 0 with an error log when the node cannot be allocated; 1 otherwise.
int QelcRegisterTermAction(QelcTermActionFn action);

// ---- Geometry header and type ids ----

// Every geometry record begins with this header; the type's own fields follow.
struct QelcGeometry {
  int16_t typeId;        // index of the type in the registry; -1 (0xFFFF) for none
  double skinThickness;
};

// Fixed type ids, one per geometry type (7 is not assigned).
enum QelcGeometryTypeId : int16_t {
  kQelcGeometryNone = -1,
  kQelcGeometryPlane = 0,
  kQelcGeometrySphere = 1,
  kQelcGeometryBox = 2,
  kQelcGeometryCylinder = 3,
  kQelcGeometryCone = 4,
  kQelcGeometryTriangleList = 5,
  kQelcGeometryCapsule = 6,
  kQelcGeometryHeightFieldQueryInterface = 8,
  kQelcGeometryConvex = 9,
  kQelcGeometryTriangleMesh = 10,
  kQelcGeometryComposite = 11,
  kQelcGeometryParticleSystem = 12,
  kQelcGeometrySphereHole = 13,
  kQelcGeometryBoxHole = 14,
  kQelcGeometryCylinderHole = 15,
};

// Registry entries of a type. Boxes are (min x, max x, min y, max y, min z, max z); transforms
// are sixteen doubles in the layout of lsTransform (axes as rows 0 to 2, translation in row 3).
typedef void (*QelcGeometryDestroyFn)(QelcGeometry* geometry);
// World box under transform into min, max and box; the type's own result is passed on.
typedef int (*QelcGeometryGetAABBFn)(const QelcGeometry* geometry, const double* transform, double* min,
                                     double* max, double* box);
// World extent in x and y: min x, max x, min y, max y.
typedef void (*QelcGeometryGetXYAABBFn)(const QelcGeometry* geometry, const double* transform, double* xy);
// Bounding sphere in the geometry's own frame.
typedef void (*QelcGeometryGetBSphereFn)(const QelcGeometry* geometry, double* centre, double* radius);
// World point of the geometry furthest along direction.
typedef void (*QelcGeometryMaximumPointFn)(const QelcGeometry* geometry, const double* transform,
                                           const double* direction, double* point);
// Centre-of-mass frame (rotation rows, translation row = centre of mass), inertia per unit mass
// and volume at density 1; returns 1.
typedef int (*QelcGeometryGetMassPropertiesFn)(const QelcGeometry* geometry, double (*frame)[4],
                                               double (*inertia)[3], double* volume);
// True when the world point lies inside.
typedef bool (*QelcGeometryGetPointInVolumeFn)(const QelcGeometry* geometry, const double* transform,
                                               const double* point);

// Sets the id and a skin thickness of 0; each type's create function calls it first. Refused for
// a null geometry or an id outside int16.
void QelcGeometryInitObject(QelcGeometry* geometry, int id);

// ---- Registry ----

// Tables for typeCount + 16 ids, zero-filled, count 0. 1 on success; 0 (error logged, nothing
// kept) when an allocation fails; a negative count is refused. Called by QelcInit.
int QelcGeometryInit(int typeCount);
// Frees the tables; capacity and count become 0.
void QelcGeometryTerm();
// Creates the default framework when none exists, then stores the seven functions and the name
// at index id and returns id. An id outside [0, capacity) reports row 21 with the suffix
// " in QelcGeometryRegisterType." (logged as an error), stores nothing, keeps the count and
// returns -1.
int QelcGeometryRegisterType(int id, const char* name, QelcGeometryDestroyFn destroy,
                             QelcGeometryGetAABBFn getAABB, QelcGeometryGetXYAABBFn getXYAABB,
                             QelcGeometryGetBSphereFn getBSphere, QelcGeometryMaximumPointFn maximumPoint,
                             QelcGeometryGetMassPropertiesFn getMassProperties,
                             QelcGeometryGetPointInVolumeFn getPointInVolume);
// 0 <= id < capacity and the id has a destroy function.
bool QelcGeometryTypeIdIsValid(int id);
// False for null, else QelcGeometryTypeIdIsValid of its type id.
bool QelcGeometryIsValid(const QelcGeometry* geometry);
// True for every id but -1; the tables are not consulted.
bool QelcGeometryTypeIsRegistered(int id);
// True exactly for the sphere, box, cylinder and capsule.
bool QelcGeometryIdIsAPrimitive(int id);
// True for a geometry of the composite type; false for null. Composites answer for their
// children: they stamp the child models into contacts and keep their order at hello.
inline bool QelcGeometryIsComposite(const QelcGeometry* geometry) {
  return geometry && geometry->typeId == kQelcGeometryComposite;
}
// The registered name, or "UnknownGeometryType" for an id that is not valid.
const char* QelcGeometryGetTypeNameFromId(int id);
// As above for the geometry's type; "UnknownGeometryType" for null.
const char* QelcGeometryGetTypeName(const QelcGeometry* geometry);
// The highest registered id plus 1.
int QelcGeometryGetRegisteredTypeCount();
// The capacity: type count at QelcInit plus 16; 0 without tables.
int QelcGeometryGetRegisteredTypeMaxId();
// Count 0; the tables are kept.
void QelcGeometryResetTypes();
// Six zeros; refused for null.
void QelcGeometryResetMBounds(double* box);

// ---- Dispatchers ----
// Each calls its type's entry with the same arguments. A null geometry, or a type without that
// entry (an unregistered id, or after QelcTerm + QelcInit before the types are registered again),
// is refused with a debug message and 0 (false). Those whose entry answers nothing return 1 when
// it ran.

// Null is accepted and ignored (no message).
void QelcGeometryDestroy(QelcGeometry* geometry);
int QelcGeometryGetAABB(const QelcGeometry* geometry, const double* transform, double* min, double* max,
                        double* box);
int QelcGeometryGetXYAABB(const QelcGeometry* geometry, const double* transform, double* xy);
int QelcGeometryGetBSphere(const QelcGeometry* geometry, double* centre, double* radius);
int QelcGeometryMaximumPoint(const QelcGeometry* geometry, const double* transform, const double* direction,
                             double* point);
bool QelcGeometryGetPointInVolume(const QelcGeometry* geometry, const double* transform, const double* point);
// The type's result; then each mirrored off-diagonal pair of the inertia becomes its mean.
int QelcGeometryGetMassProperties(const QelcGeometry* geometry, double (*frame)[4], double (*inertia)[3],
                                  double* volume);
