// Collision models: the pool, creation and destruction, and the accessors of single fields.
#include "QelcModel.h"

#include <ZyFoundation/ZyLog.h>
#include <ZyPlatform/Mutex.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <new>

#include "QelCheck.h"
#include "QelMemoryAPI.h"
#include "QelPool.h"
#include "QelcError.h"
#include "QelcModelLinks.h"
#include "QelcSpace.h"

namespace {

// The velocities of a model that has none of its own. Nothing writes through a pointer to it:
// QelcModelMoveTo recognises it, so a new model's velocities stay zero.
double sZeroVector[3] = {0.0, 0.0, 0.0};

// QelcInit's default tolerance (0.005 in single precision), for models made without a framework.
constexpr double kFallbackContactTolerance = static_cast<double>(0.005f);

// Worlds on different threads make and free models at the same time, mostly from the one
// framework pool: every take from and return to a pool goes through this mutex. A pool is not
// safe on its own, and one lock for all pools keeps composite pools of callers safe as well.
std::mutex gPoolMutex;

}  // namespace

// ---- Pool and lifecycle ----

int QelcModelInit(int count) {
  QEL_REFUSE_IF(!gQelcFramework, 0, "No framework exists.\n");
  QEL_REFUSE_IF(count < 0, 0, "The model count %d is negative.\n", count);
  QelPool* pool = &gQelcFramework->modelPool;
  std::lock_guard<std::mutex> lock(gPoolMutex);
  QelPoolInit(pool, static_cast<unsigned int>(count), sizeof(QelcModel), alignof(QelcModel));
  if (count > 0 && !pool->block) {
    QelPoolTerm(pool);
    Zy::LogError("QelcModelInit: cannot allocate a pool of %d models.\n", count);
    return 0;
  }
  QelPoolSetPoolName(pool, "QelcModel");
  return 1;
}

void QelcModelTerm() {
  QEL_REFUSE_IF(!gQelcFramework, , "No framework exists.\n");
  std::lock_guard<std::mutex> lock(gPoolMutex);
  QelPoolTerm(&gQelcFramework->modelPool);
}

QelcModel* QelcModelCreateInPool(QelcGeometry* geometry, QelPool* pool) {
  QEL_REFUSE_NULL(pool, nullptr, "Pool");
  void* slot;
  {
    std::lock_guard<std::mutex> lock(gPoolMutex);
    slot = QelPoolGetStruct(pool);
  }
  if (!slot) {
    Zy::LogError("QelcModelCreateInPool: cannot allocate a model.\n");
    return nullptr;
  }
  QelcModel* model = ::new (slot) QelcModel();
  model->geometry = geometry;
  model->transform = nullptr;
  model->linearVelocity = sZeroVector;
  model->angularVelocity = sZeroVector;
  model->linearAcceleration = sZeroVector;
  model->contactTolerance = QelcModelGetDefaultContactTolerance();
  model->spaceIndex = -1;
  model->setVelocity = &QelcModelSetVelocityPtr;
  model->requestID = 0;
  model->pathFlag = false;
  model->temporaryDisabledStatus = 0;
  return model;
}

QelcModel* QelcModelCreate(QelcGeometry* geometry) {
  QEL_REFUSE_IF(!gQelcFramework, nullptr, "No framework exists.\n");
  return QelcModelCreateInPool(geometry, &gQelcFramework->modelPool);
}

void QelcModelPoolPut(QelcModel* model, QelPool* pool) {
  std::lock_guard<std::mutex> lock(gPoolMutex);
  QelPoolPutStruct(pool, model);
}

// What every destroy does before the record goes back: the mutex and the response ids' heap
// storage are the model's own.
static void releaseOwned(QelcModel* model) {
  if (model->mutex) {
    model->mutex->~Mutex();
    QelMemoryAPI->destroy(model->mutex);
    model->mutex = nullptr;
  }
  model->responseIDs.~QelcResponseIDList();
}

// A model left in its space would stay in the lists as a dangling record: every destroy reports
// it (row 38) and takes it out first.
static void leaveSpace(QelcModel* model) {
  if (!model->space) return;
  QelcError(gQelcCoreErrorList, 38, "");
  QelcSpaceRemoveModel(model);
}

// The one teardown of every model, composite or not; the composite's public destroys come here too.
void QelcModelDestroyInPool(QelcModel* model, QelPool* pool) {
  QEL_REFUSE_NULL(model, , "Model");
  QEL_REFUSE_NULL(pool, , "Pool");
  leaveSpace(model);
  releaseOwned(model);
  if (QelcGeometryIsComposite(model->geometry)) {
    QelcCompositeModelTearDown(model, pool);
    return;
  }
  QelcModelPoolPut(model, pool);
}

void QelcModelDestroy(QelcModel* model) {
  QEL_REFUSE_NULL(model, , "Model");
  QEL_REFUSE_IF(!gQelcFramework, , "No framework exists.\n");
  QelcModelDestroyInPool(model, &gQelcFramework->modelPool);
}

void QelcModelSetDefaultContactTolerance(const double* value) {
  QEL_REFUSE_NULL(value, , "Value");
  QEL_REFUSE_IF(!gQelcFramework, , "No framework exists.\n");
  QEL_REFUSE_IF(!(std::isfinite(*value) && *value >= 0.0), , "The tolerance %g is not a finite value >= 0.\n",
                *value);
  // Each world's start-up sets it while other worlds may be making models: an atomic store.
  std::atomic_ref<double>(gQelcFramework->defaultContactTolerance).store(*value);
}

double QelcModelGetDefaultContactTolerance() {
  return gQelcFramework ? std::atomic_ref<double>(gQelcFramework->defaultContactTolerance).load()
                        : kFallbackContactTolerance;
}

const double* QelcModelGetZeroVector() { return sZeroVector; }

// ---- Accessors ----

void QelcModelSetGeometry(QelcModel* model, QelcGeometry* geometry) {
  QEL_REFUSE_NULL(model, , "Model");
  model->geometry = geometry;
}

QelcGeometry* QelcModelGetGeometry(const QelcModel* model) {
  QEL_REFUSE_NULL(model, nullptr, "Model");
  return model->geometry;
}

void QelcModelSetTransformPtr(QelcModel* model, double* transform) {
  QEL_REFUSE_NULL(model, , "Model");
  model->transform = transform;
}

double* QelcModelGetTransformPtr(const QelcModel* model) {
  QEL_REFUSE_NULL(model, nullptr, "Model");
  return model->transform;
}

void QelcModelSetLinearVelocityPtr(QelcModel* model, double* velocity) {
  QEL_REFUSE_NULL(model, , "Model");
  model->linearVelocity = velocity;
}

double* QelcModelGetLinearVelocityPtr(const QelcModel* model) {
  QEL_REFUSE_NULL(model, nullptr, "Model");
  return model->linearVelocity;
}

void QelcModelSetAngularVelocityPtr(QelcModel* model, double* velocity) {
  QEL_REFUSE_NULL(model, , "Model");
  model->angularVelocity = velocity;
}

double* QelcModelGetAngularVelocityPtr(const QelcModel* model) {
  QEL_REFUSE_NULL(model, nullptr, "Model");
  return model->angularVelocity;
}

void QelcModelSetVelocityPtr(QelcModel* model, double* linear, double* angular, double* acceleration) {
  QEL_REFUSE_NULL(model, , "Model");
  model->linearVelocity = linear;
  model->angularVelocity = angular;
  model->linearAcceleration = acceleration;
}

void QelcModelSetContactTolerance(QelcModel* model, double tolerance) {
  QEL_REFUSE_NULL(model, , "Model");
  QEL_REFUSE_IF(!(std::isfinite(tolerance) && tolerance >= 0.0), , "The tolerance %g is not a finite value >= 0.\n",
                tolerance);
  model->contactTolerance = tolerance;
}

double QelcModelGetContactTolerance(const QelcModel* model) {
  QEL_REFUSE_NULL(model, 0.0, "Model");
  return model->contactTolerance;
}

void QelcModelSetCollisionGeometry(QelcModel* model, Zy::ZyCollisionGeometry* geometry) {
  QEL_REFUSE_NULL(model, , "Model");
  model->collisionGeometry = geometry;
}

Zy::ZyCollisionGeometry* QelcModelGetCollisionGeometry(const QelcModel* model) {
  QEL_REFUSE_NULL(model, nullptr, "Model");
  return model->collisionGeometry;
}

void QelcModelSetParticleSystem(QelcModel* model, Zy::ZyParticleSystem* system) {
  QEL_REFUSE_NULL(model, , "Model");
  model->particleSystem = system;
}

Zy::ZyParticleSystem* QelcModelGetParticleSystem(const QelcModel* model) {
  QEL_REFUSE_NULL(model, nullptr, "Model");
  return model->particleSystem;
}

void QelcModelSetBodyData(QelcModel* model, void* data) {
  QEL_REFUSE_NULL(model, , "Model");
  model->bodyData = data;
}

void* QelcModelGetBodyData(const QelcModel* model) {
  QEL_REFUSE_NULL(model, nullptr, "Model");
  return model->bodyData;
}

void QelcModelSetRequestID(QelcModel* model, int id) {
  QEL_REFUSE_NULL(model, , "Model");
  QEL_REFUSE_IF(id < 0, , "The request id %d is negative.\n", id);
  model->requestID = id;
}

int QelcModelGetRequestID(const QelcModel* model) {
  QEL_REFUSE_NULL(model, 0, "Model");
  return model->requestID;
}

void QelcModelSetUpdateCallback(QelcModel* model, QelcModelUpdateFn callback) {
  QEL_REFUSE_NULL(model, , "Model");
  model->updateCallback = callback;
}

QelcModelUpdateFn QelcModelGetUpdateCallback(const QelcModel* model) {
  QEL_REFUSE_NULL(model, nullptr, "Model");
  return model->updateCallback;
}

int QelcModelGetTemporaryDisabledStatus(const QelcModel* model) {
  QEL_REFUSE_NULL(model, 0, "Model");
  return model->temporaryDisabledStatus;
}

// Status 2 is the one the broad phase knows: entering it parks the model, leaving it unparks.
void QelcModelSetTemporaryDisabledStatus(QelcModel* model, int status) {
  QEL_REFUSE_NULL(model, , "Model");
  const int old = model->temporaryDisabledStatus;
  if (status == old) return;
  if (model->space && (old == 2 || status == 2)) QelcSpaceParkModel(model, status == 2);
  model->temporaryDisabledStatus = status;
}

void QelcModelGetRelativeTransformPtrs(const QelcModel* model, double** relative, double** reference) {
  QEL_REFUSE_NULL(model, , "Model");
  QEL_REFUSE_IF(!relative || !reference, , "Output is null.\n");
  *relative = model->relativeTransform;
  *reference = model->referenceTransform;
}

int QelcModelGetResponseIDCount(const QelcModel* model) {
  QEL_REFUSE_NULL(model, 0, "Model");
  return static_cast<int>(model->responseIDs.size());
}

int QelcModelGetResponseID(const QelcModel* model, int i) {
  QEL_REFUSE_NULL(model, -1, "Model");
  QEL_REFUSE_IF(i < 0 || static_cast<size_t>(i) >= model->responseIDs.size(), -1,
                "The index %d is outside the %zu response ids.\n", i, model->responseIDs.size());
  return model->responseIDs[static_cast<size_t>(i)];
}

QelcResponseIDList* QelcModelGetResponseIDs(QelcModel* model) {
  QEL_REFUSE_NULL(model, nullptr, "Model");
  return &model->responseIDs;
}

ZyPlatform::Mutex* QelcModelCreateMutex(QelcModel* model) {
  QEL_REFUSE_NULL(model, nullptr, "Model");
  if (model->mutex) return model->mutex;
  void* block = QelMemoryAPI->create(sizeof(ZyPlatform::Mutex));
  if (!block) {
    Zy::LogError("QelcModelCreateMutex: cannot allocate a mutex.\n");
    return nullptr;
  }
  model->mutex = ::new (block) ZyPlatform::Mutex();
  return model->mutex;
}
