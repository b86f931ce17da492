#pragma once
// The collision model: one geometry placed in the world. It points at the geometry, at the
// transform and velocity vectors that move it (owned by the high layer, usually a part's state)
// and carries what the broad and narrow phases need about it. Models are plain records from
// the framework's model pool; the field order is shared with the pair tests, the broad phase
// and the high layer.
//
// Transforms are sixteen doubles in the layout of lsTransform (axes as rows 0 to 2, translation
// in row 3). Velocities and the acceleration are three doubles each.
#include <Zy/ZyHybridArray>

struct QelcGeometry;
struct QelcSpace;
struct QelPool;
struct QelcModel;

namespace Zy {
class ZyCollisionGeometry;
class ZyParticleSystem;
class ZyIntersectFilter;
}  // namespace Zy

namespace ZyPlatform {
class Mutex;
}

// Brings the model's transform up to date; its result is the box query's when the model has no
// geometry (QelcModelGetAABB_PathCompatible).
typedef int (*QelcModelUpdateFn)(QelcModel* model);
// Installs the three velocity pointers; composites replace it so that their children follow.
typedef void (*QelcModelSetVelocityFn)(QelcModel* model, double* linear, double* angular, double* acceleration);

// The response ids of a model, filled by the response layer; eight fit without allocation.
typedef Zy::ZyHybridArray<int, 8> QelcResponseIDList;

struct QelcModel {
  QelcGeometry* geometry;               // not owned
  double box[6];                        // cached world box: min x, max x, min y, max y, min z, max z
  double* transform;                    // world transform; not owned, never copied
  double* linearVelocity;               // not owned; a new model points all three at one shared zero vector
  double* angularVelocity;
  double* linearAcceleration;
  QelcModel* parent;                    // the composite model of a child; null otherwise
  double contactTolerance;              // distance within which contacts are reported
  Zy::ZyCollisionGeometry* collisionGeometry;  // the owning high-level geometry
  Zy::ZyParticleSystem* particleSystem;        // the particle system of a particle model
  QelcSpace* space;                     // written by the broad phase; null when in none
  int spaceIndex;                       // -1 when in no space
  QelcModelUpdateFn updateCallback;     // null at creation
  QelcModelSetVelocityFn setVelocity;   // QelcModelSetVelocityPtr at creation
  double* relativeTransform;            // when set, transform = relative compounded with reference
  double* referenceTransform;
  void* bodyData;                       // the dynamics body of the model
  int requestID;                        // row in the request table; 0 at creation
  double comOffset[3];                  // model origin relative to the centre of mass, model frame
  bool pathFlag;                        // fast moving: pairs use path intersects
  int temporaryDisabledStatus;          // 0 normal, 2 parked out of the broad phase, others kept as given
  Zy::ZyIntersectFilter* intersectFilter;  // consulted by composite children; null at creation
  ZyPlatform::Mutex* mutex;             // made by the threaded path intersect; deleted with the model
  QelcResponseIDList responseIDs;
};

// Creation and pool. Init and term run inside the framework's init and term. Init answers 1, or
// 0 (error logged, no pool kept) when the pool's first block of count models cannot be had.
// Create and destroy may run on several threads at once (worlds stepping on different threads):
// every take from and return to a pool is made under one lock.
int QelcModelInit(int count);
void QelcModelTerm();
// Null when the pool gives no element (or there is no framework). The cached box is left as the
// pool gives it.
QelcModel* QelcModelCreateInPool(QelcGeometry* geometry, QelPool* pool);
QelcModel* QelcModelCreate(QelcGeometry* geometry);
// Both destroys report a model still in a space (error row 38) and remove it from the space first.
void QelcModelDestroy(QelcModel* model);
void QelcModelDestroyInPool(QelcModel* model, QelPool* pool);
// The tolerance every new model gets (takes the address of the value).
void QelcModelSetDefaultContactTolerance(const double* value);
double QelcModelGetDefaultContactTolerance();

// The one shared zero vector new models point their velocities at.
const double* QelcModelGetZeroVector();

// Accessors: setters of pointers do not copy what they point at.
void QelcModelSetGeometry(QelcModel* model, QelcGeometry* geometry);
QelcGeometry* QelcModelGetGeometry(const QelcModel* model);
void QelcModelSetTransformPtr(QelcModel* model, double* transform);
double* QelcModelGetTransformPtr(const QelcModel* model);
void QelcModelSetLinearVelocityPtr(QelcModel* model, double* velocity);
double* QelcModelGetLinearVelocityPtr(const QelcModel* model);
void QelcModelSetAngularVelocityPtr(QelcModel* model, double* velocity);
double* QelcModelGetAngularVelocityPtr(const QelcModel* model);
// The default set-velocity hook: stores the three pointers.
void QelcModelSetVelocityPtr(QelcModel* model, double* linear, double* angular, double* acceleration);
void QelcModelSetContactTolerance(QelcModel* model, double tolerance);
double QelcModelGetContactTolerance(const QelcModel* model);
void QelcModelSetCollisionGeometry(QelcModel* model, Zy::ZyCollisionGeometry* geometry);
// The high-level collision geometry that owns the model (null when none).
Zy::ZyCollisionGeometry* QelcModelGetCollisionGeometry(const QelcModel* model);
// Stores the particle system of a particle model, replacing the previous one.
void QelcModelSetParticleSystem(QelcModel* model, Zy::ZyParticleSystem* system);
Zy::ZyParticleSystem* QelcModelGetParticleSystem(const QelcModel* model);
void QelcModelSetBodyData(QelcModel* model, void* data);
void* QelcModelGetBodyData(const QelcModel* model);
void QelcModelSetRequestID(QelcModel* model, int id);
int QelcModelGetRequestID(const QelcModel* model);
void QelcModelSetUpdateCallback(QelcModel* model, QelcModelUpdateFn callback);
QelcModelUpdateFn QelcModelGetUpdateCallback(const QelcModel* model);
int QelcModelGetTemporaryDisabledStatus(const QelcModel* model);
// Stores the status; entering or leaving 2 parks or unparks a model that is in a space.
void QelcModelSetTemporaryDisabledStatus(QelcModel* model, int status);
void QelcModelGetRelativeTransformPtrs(const QelcModel* model, double** relative, double** reference);
int QelcModelGetResponseIDCount(const QelcModel* model);
// -1 (refused) for an index outside the list.
int QelcModelGetResponseID(const QelcModel* model, int i);
QelcResponseIDList* QelcModelGetResponseIDs(QelcModel* model);
// The model's mutex, made on first call (null when it cannot be had). The threaded path
// intersect calls it under its guard; the model deletes it.
ZyPlatform::Mutex* QelcModelCreateMutex(QelcModel* model);

// Riding on a reference frame: with a relative transform, the update callback becomes
// QelcModelCompoundTransforms; without one, any update callback is removed.
void QelcModelSetRelativeTransformPtrs(QelcModel* model, double* relative, double* reference, double* transform);
// transform = relative compounded with reference. Returns 1.
int QelcModelCompoundTransforms(QelcModel* model);
// With a relative transform, the reference; else the model's own transform.
void QelcModelSetReferenceTransformPtr(QelcModel* model, double* transform);
double* QelcModelGetReferenceTransformPtr(const QelcModel* model);
// p is the centre of mass in the parent frame (the reference frame when riding on one).
void QelcModelSetCOMRelativePosition(QelcModel* model, const double* p);
// Runs the update callback, if any; its result, 0 without one.
int QelcModelUpdate(QelcModel* model);

// Boxes are written as min[3], max[3]. A model without a box (no geometry, or a type without a
// box function) gets the empty box, min DBL_MAX and max -DBL_MAX on every axis: it overlaps
// nothing and adds nothing to a sweep.
void QelcModelGetAABB(QelcModel* model, double* min, double* max);
// As QelcModelGetAABB, returning the box function's result (without a geometry, the update
// callback's result, or 0 without one).
int QelcModelGetAABB_PathCompatible(QelcModel* model, double* min, double* max);
// The broad phase's box: the current one, merged with the one predicted after dt when the model
// is path-flagged, has velocity pointers and dt is not 0 (a negative dt sweeps back to the pose
// dt before now). NaN and infinite steps are refused.
void QelcModelGetPathAABB(QelcModel* model, double* min, double* max, double dt);
// The high layer's query box: relative to reference (when given), swept over dt (either sign)
// for any moving model; the cached box is not touched.
void QelcModelGetPathAABBRef(QelcModel* model, double* min, double* max, const double* reference, double dt);
// The geometry's bounding sphere with its centre in the world; nothing without a geometry.
void QelcModelGetBSphere(QelcModel* model, double* centre, double* radius);
// Moves the model's frame to newTransform; with real velocity vectors and dt > 1e-7 also sets
// the velocities that take it there over dt. Any smaller step, 0 or negative ones included,
// moves the frame only; NaN and infinite steps are refused.
void QelcModelMoveTo(QelcModel* model, const double* newTransform, double dt);
// The geometry's mass properties, expressed in the parent frame when riding on one.
int QelcModelGetMassProperties(QelcModel* model, double (*frame)[4], double (*inertia)[3], double* volume);
