/*
 * Registers geometry types and allocates records for the shapes of this folder. A shape's create
 * calls QelcPrimitiveAllocate, which runs the shape's own register function when its id is unset;
 * that function ends in QelcPrimitiveRegisterType, which stores the id and arms its reset. The
 * group functions at the end register many types up front instead.
 */
#include <ZyFoundation/ZyLog.h>

#include "QelMemoryAPI.h"
#include "QelcCoreInternal.h"
#include "QelcPrimitives.h"
#include "QelcPrimitivesInternal.h"
#include "QelcTriangleList.h"

int QelcPrimitiveRegisterType(std::atomic<int16_t>& typeId, QelcTermActionFn forget, int id, const char* name,
                              QelcGeometryDestroyFn destroy, QelcGeometryGetAABBFn getAABB,
                              QelcGeometryGetXYAABBFn getXYAABB, QelcGeometryGetBSphereFn getBSphere,
                              QelcGeometryMaximumPointFn maximumPoint,
                              QelcGeometryGetMassPropertiesFn getMassProperties,
                              QelcGeometryGetPointInVolumeFn getPointInVolume) {
  // Worlds starting on several threads register at once: the exchange and the arming are one step.
  QelcCoreLock lock(QelcCoreMutex());
  // The registry is asked before typeId is touched, so a refusal leaves the stored id as it was.
  const int registered = QelcGeometryRegisterType(id, name, destroy, getAABB, getXYAABB, getBSphere, maximumPoint,
                                                  getMassProperties, getPointInVolume);
  if (registered < 0) return registered;
  // One reset per framework; an id without one would outlive QelcTerm and keep the next
  // framework's creates from registering.
  if (typeId.exchange(static_cast<int16_t>(registered)) == kQelcGeometryNone && !QelcRegisterTermAction(forget))
    typeId.store(kQelcGeometryNone);
  // On a repeated registration the exchange returned the earlier id, so no second reset was armed.
  return registered;
}

QelcGeometry* QelcPrimitiveAllocate(size_t bytes, const std::atomic<int16_t>& typeId, int (*registerType)(), int id,
                                    const char* caller) {
  auto* geometry = static_cast<QelcGeometry*>(QelMemoryAPI->create(bytes));
  if (!geometry) {
    Zy::LogError("%s: Allocation failed for a geometry of %zu bytes.\n", caller, bytes);
    return nullptr;
  }
  // The result is ignored: the header below gets the fixed id either way.
  if (typeId.load(std::memory_order_relaxed) == kQelcGeometryNone) registerType();
  QelcGeometryInitObject(geometry, id);
  return geometry;
}

void QelcSphereBoxPlaneRegisterTypes() {
  QelcSphereRegisterType();
  QelcBoxRegisterType();
  QelcPlaneRegisterType();
}

// The height-field query and the particle system are not in this list; their creates register them
// on first use.
void QelcPrimitivesRegisterTypes() {
  QelcSphereBoxPlaneRegisterTypes();
  QelcCylinderRegisterType();
  QelcConeRegisterType();
  QelcCapsuleRegisterType();
  QelcSphereHoleRegisterType();
  QelcBoxHoleRegisterType();
  QelcCylinderHoleRegisterType();
  QelcTriangleListRegisterType();
}

int QelcPrimitivesGetTypeCount() { return 6; }
