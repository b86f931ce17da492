#include <ZyFoundation/ZyLog.h>

#include <cstdint>

#include "QelCheck.h"
#include "QelMemoryAPI.h"
#include "QelcCore.h"
#include "QelcCoreInternal.h"
#include "QelcError.h"

namespace {

const char* const kUnknownTypeName = "UnknownGeometryType";

// The tables behind the type-independent geometry functions, one entry per type id.
//
// Threads: init, term and registration run under the core lock; the dispatchers read without
// one, on any number of narrow-phase threads. That holds because the tables are made at init and
// freed at term, which the host runs while no world steps, and in between a registration writes
// an entry only when it changes: the start-up of a further world, which registers every type
// again with the same functions while earlier worlds step, then writes nothing they read.
// Changing a registered type's functions while it is in use elsewhere is not supported.
struct Registry {
  int capacity = 0;
  int count = 0;
  QelcGeometryDestroyFn* destroy = nullptr;
  QelcGeometryGetAABBFn* getAABB = nullptr;
  QelcGeometryGetXYAABBFn* getXYAABB = nullptr;
  QelcGeometryGetBSphereFn* getBSphere = nullptr;
  QelcGeometryMaximumPointFn* maximumPoint = nullptr;
  QelcGeometryGetMassPropertiesFn* getMassProperties = nullptr;
  QelcGeometryGetPointInVolumeFn* getPointInVolume = nullptr;
  const char** name = nullptr;
};
Registry gRegistry;

// The eight tables in one list, so that making and freeing them is one loop.
void** tableSlots(Registry& r, int i) {
  void** slots[] = {reinterpret_cast<void**>(&r.destroy),      reinterpret_cast<void**>(&r.getAABB),
                    reinterpret_cast<void**>(&r.getXYAABB),    reinterpret_cast<void**>(&r.getBSphere),
                    reinterpret_cast<void**>(&r.maximumPoint), reinterpret_cast<void**>(&r.getMassProperties),
                    reinterpret_cast<void**>(&r.getPointInVolume), reinterpret_cast<void**>(&r.name)};
  return slots[i];
}
constexpr int kTableCount = 8;

void freeTables() {
  for (int i = 0; i < kTableCount; ++i) {
    void** slot = tableSlots(gRegistry, i);
    QelMemoryAPI->destroy(*slot);
    *slot = nullptr;
  }
  gRegistry.capacity = 0;
  gRegistry.count = 0;
}

// The entry of the geometry's type in table, or null (with a debug message naming the caller)
// for a null geometry or a type without that entry.
template <class Fn>
Fn entryOf(Fn* table, const QelcGeometry* geometry, const char* caller, const char* what) {
  if (!geometry) {
    QelRefuse(caller, "Geometry is null.\n");
    return nullptr;
  }
  const int id = geometry->typeId;
  Fn fn = table && id >= 0 && id < gRegistry.capacity ? table[id] : nullptr;
  if (!fn) QelRefuse(caller, "Geometry type %d has no %s function.\n", id, what);
  return fn;
}

}  // namespace

void QelcGeometryInitObject(QelcGeometry* geometry, int id) {
  QEL_REFUSE_NULL(geometry, , "Geometry");
  QEL_REFUSE_IF(id < INT16_MIN || id > INT16_MAX, , "The type id %d does not fit 16 bits.\n", id);
  geometry->typeId = static_cast<int16_t>(id);
  geometry->skinThickness = 0.0;
}

int QelcGeometryInit(int typeCount) {
  QEL_REFUSE_IF(typeCount < 0 || typeCount > kQelcMaxTypeIds - kQelcSpareTypeIds, 0,
                "The type count %d must lie in [0, %d].\n", typeCount, kQelcMaxTypeIds - kQelcSpareTypeIds);
  QelcCoreLock lock(QelcCoreMutex());
  freeTables();
  const int capacity = typeCount + kQelcSpareTypeIds;
  for (int i = 0; i < kTableCount; ++i) {
    void* table = QelMemoryAPI->createCleared(static_cast<size_t>(capacity) * sizeof(void*));
    if (!table) {
      Zy::LogError("QelcGeometryInit: Allocation failed for the geometry registry of %d types.\n", capacity);
      freeTables();
      return 0;
    }
    *tableSlots(gRegistry, i) = table;
  }
  gRegistry.capacity = capacity;
  gRegistry.count = 0;
  return 1;
}

void QelcGeometryTerm() {
  QelcCoreLock lock(QelcCoreMutex());
  freeTables();
}

int QelcGeometryRegisterType(int id, const char* name, QelcGeometryDestroyFn destroy,
                             QelcGeometryGetAABBFn getAABB, QelcGeometryGetXYAABBFn getXYAABB,
                             QelcGeometryGetBSphereFn getBSphere, QelcGeometryMaximumPointFn maximumPoint,
                             QelcGeometryGetMassPropertiesFn getMassProperties,
                             QelcGeometryGetPointInVolumeFn getPointInVolume) {
  QelcCoreLock lock(QelcCoreMutex());
  QelcDefaultInit();
  // Nothing is stored and the count stays for an id the registry cannot hold; the host decides
  // what to do about it.
  if (id < 0 || id >= gRegistry.capacity) {
    QelcError(gQelcCoreErrorList, kQelcErrorRegisterGeometryType, " in QelcGeometryRegisterType.");
    return -1;
  }
  if (id >= gRegistry.count) gRegistry.count = id + 1;
  QelcSetIfChanged(gRegistry.destroy[id], destroy);
  QelcSetIfChanged(gRegistry.getAABB[id], getAABB);
  QelcSetIfChanged(gRegistry.getXYAABB[id], getXYAABB);
  QelcSetIfChanged(gRegistry.getBSphere[id], getBSphere);
  QelcSetIfChanged(gRegistry.maximumPoint[id], maximumPoint);
  QelcSetIfChanged(gRegistry.getMassProperties[id], getMassProperties);
  QelcSetIfChanged(gRegistry.getPointInVolume[id], getPointInVolume);
  QelcSetIfChanged(gRegistry.name[id], name);
  return id;
}

bool QelcGeometryTypeIdIsValid(int id) {
  return id >= 0 && id < gRegistry.capacity && gRegistry.destroy[id] != nullptr;
}

bool QelcGeometryIsValid(const QelcGeometry* geometry) {
  return geometry && QelcGeometryTypeIdIsValid(geometry->typeId);
}

bool QelcGeometryTypeIsRegistered(int id) { return id != kQelcGeometryNone; }

bool QelcGeometryIdIsAPrimitive(int id) {
  return id == kQelcGeometrySphere || id == kQelcGeometryBox || id == kQelcGeometryCylinder ||
         id == kQelcGeometryCapsule;
}

const char* QelcGeometryGetTypeNameFromId(int id) {
  if (!QelcGeometryTypeIdIsValid(id) || !gRegistry.name[id]) return kUnknownTypeName;
  return gRegistry.name[id];
}

const char* QelcGeometryGetTypeName(const QelcGeometry* geometry) {
  return geometry ? QelcGeometryGetTypeNameFromId(geometry->typeId) : kUnknownTypeName;
}

// The count moves with registrations on other threads; it is read under their lock.
int QelcGeometryGetRegisteredTypeCount() {
  QelcCoreLock lock(QelcCoreMutex());
  return gRegistry.count;
}

int QelcGeometryGetRegisteredTypeMaxId() {
  QelcCoreLock lock(QelcCoreMutex());
  return gRegistry.capacity;
}

void QelcGeometryResetTypes() {
  QelcCoreLock lock(QelcCoreMutex());
  gRegistry.count = 0;
}

void QelcGeometryResetMBounds(double* box) {
  QEL_REFUSE_NULL(box, , "Box");
  for (int i = 0; i < 6; ++i) box[i] = 0.0;
}

// ---- Dispatchers ----

void QelcGeometryDestroy(QelcGeometry* geometry) {
  if (!geometry) return;
  if (QelcGeometryDestroyFn fn = entryOf(gRegistry.destroy, geometry, __func__, "destroy")) fn(geometry);
}

int QelcGeometryGetAABB(const QelcGeometry* geometry, const double* transform, double* min, double* max,
                        double* box) {
  QelcGeometryGetAABBFn fn = entryOf(gRegistry.getAABB, geometry, __func__, "box");
  if (!fn) return 0;
  QEL_REFUSE_NULL(transform, 0, "Input");
  QEL_REFUSE_IF(!min || !max || !box, 0, "Output is null.\n");
  return fn(geometry, transform, min, max, box);
}

int QelcGeometryGetXYAABB(const QelcGeometry* geometry, const double* transform, double* xy) {
  QelcGeometryGetXYAABBFn fn = entryOf(gRegistry.getXYAABB, geometry, __func__, "xy box");
  if (!fn) return 0;
  QEL_REFUSE_NULL(transform, 0, "Input");
  QEL_REFUSE_NULL(xy, 0, "Output");
  fn(geometry, transform, xy);
  return 1;
}

int QelcGeometryGetBSphere(const QelcGeometry* geometry, double* centre, double* radius) {
  QelcGeometryGetBSphereFn fn = entryOf(gRegistry.getBSphere, geometry, __func__, "bounding sphere");
  if (!fn) return 0;
  QEL_REFUSE_IF(!centre || !radius, 0, "Output is null.\n");
  fn(geometry, centre, radius);
  return 1;
}

int QelcGeometryMaximumPoint(const QelcGeometry* geometry, const double* transform, const double* direction,
                             double* point) {
  QelcGeometryMaximumPointFn fn = entryOf(gRegistry.maximumPoint, geometry, __func__, "maximum point");
  if (!fn) return 0;
  QEL_REFUSE_IF(!transform || !direction, 0, "Input is null.\n");
  QEL_REFUSE_NULL(point, 0, "Output");
  fn(geometry, transform, direction, point);
  return 1;
}

bool QelcGeometryGetPointInVolume(const QelcGeometry* geometry, const double* transform, const double* point) {
  QelcGeometryGetPointInVolumeFn fn = entryOf(gRegistry.getPointInVolume, geometry, __func__, "point-in-volume");
  if (!fn) return false;
  QEL_REFUSE_IF(!transform || !point, false, "Input is null.\n");
  return fn(geometry, transform, point);
}

int QelcGeometryGetMassProperties(const QelcGeometry* geometry, double (*frame)[4], double (*inertia)[3],
                                  double* volume) {
  QelcGeometryGetMassPropertiesFn fn = entryOf(gRegistry.getMassProperties, geometry, __func__, "mass properties");
  if (!fn) return 0;
  QEL_REFUSE_IF(!frame || !inertia || !volume, 0, "Output is null.\n");
  const int result = fn(geometry, frame, inertia, volume);
  // A refusing type wrote nothing: the caller's buffer stays as it was.
  if (!result) return 0;
  // A type's tensor may come out slightly asymmetric; each mirrored pair becomes its mean.
  for (int i = 0; i < 3; ++i)
    for (int j = i + 1; j < 3; ++j) inertia[i][j] = inertia[j][i] = 0.5 * (inertia[i][j] + inertia[j][i]);
  return result;
}
