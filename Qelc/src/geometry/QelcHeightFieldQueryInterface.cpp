// The height-field query geometry: record, height-patch call and its registry functions. To the
// broad phase it is a local box (QelcLocalBoxGetAABB, shared with the triangle list).
#include "QelcHeightFieldQueryInterface.h"

#include <ZyFoundation/ZyLog.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <new>

#include "QelCheck.h"
#include "QelScalar.h"
#include "QelcPrimitivesInternal.h"
#include "QelcTriangleList.h"

namespace {

// Holds kQelcGeometryNone until the type is registered and again after QelcTerm, when the armed
// QelcForgetTypeId resets it. The next create under a new framework then sees no id and registers
// afresh.
std::atomic<int16_t> sTypeId{kQelcGeometryNone};

const QelcHeightFieldQueryInterface* queryOf(const QelcGeometry* geometry) {
  return static_cast<const QelcHeightFieldQueryInterface*>(geometry);
}

// Adapts the typed destroy to the registry's signature. The record comes from new, not from the
// memory table, so it has to end in delete on its real type for its members to be destructed.
void destroyGeometry(QelcGeometry* geometry) {
  QelcHeightFieldQueryInterfaceDestroy(static_cast<QelcHeightFieldQueryInterface*>(geometry));
}

// The world box of the local box, or the empty box (+DBL_MAX, -DBL_MAX) when it is inverted on
// some axis: a terrain that was given no extent yet.
void worldBox(const QelcHeightFieldQueryInterface* g, const double* transform, double* box) {
  for (int k = 0; k < 3; ++k) {
    // One inverted axis is enough to make the whole box empty. Equal bounds are not inverted: a
    // flat terrain with min z = max z = 0 still gets a real world box.
    if (g->boxMin[k] > g->boxMax[k]) {
      // All three axes are overwritten, not just the inverted one, so that the caller finds no
      // axis with a usable interval.
      for (int j = 0; j < 3; ++j) {
        box[2 * j] = DBL_MAX;
        box[2 * j + 1] = -DBL_MAX;
      }
      return;
    }
  }
  QelcLocalBoxGetAABB(g->boxMin.data(), g->boxMax.data(), transform, box);
}

}  // namespace

// A refused box leaves the previous one in place. Order is not checked: finite corners with min
// above max are stored, and worldBox then reports the empty box.
void QelcHeightFieldQueryInterface::setBoundingBox(const ZyMath::Vector3T<double>& min,
                                                   const ZyMath::Vector3T<double>& max) {
  QEL_REFUSE_IN("QelcHeightFieldQueryInterface", !QelIsFinite3(min.data()) || !QelIsFinite3(max.data()), ,
                "The box (%g, %g, %g) to (%g, %g, %g) is not finite.\n", min[0], min[1], min[2], max[0], max[1],
                max[2]);
  boxMin = min;
  boxMax = max;
}

CxRGHeightField_* QelcHeightFieldQueryInterface::getHeightPatch(const ZyMath::Vector3T<double>& min,
                                                                const ZyMath::Vector3T<double>& max) const {
  // No function is not worth an exception in the middle of a step: no terrain under the box.
  QEL_REFUSE_IN("QelcHeightFieldQueryInterface", !heightPatch, nullptr, "No height-patch function is set.\n");
  return heightPatch(min, max);
}

QelcHeightFieldQueryInterface* QelcHeightFieldQueryInterfaceCreate(
    const QelcHeightFieldQueryInterface::HeightPatchFn& fn) {
  QelcHeightFieldQueryInterface* g = nullptr;
  try {
    // The aggregate initialiser copies fn into the record and leaves the header to
    // QelcGeometryInitObject below.
    g = new QelcHeightFieldQueryInterface{{}, fn, {}, {}};
  } catch (const std::bad_alloc&) {
    Zy::LogError("QelcHeightFieldQueryInterfaceCreate: Allocation failed for a height-field query geometry.\n");
    return nullptr;
  }
  // Registration waits until the allocation has succeeded. Two threads may both find no id here
  // and both register; that is harmless because QelcPrimitiveRegisterType works under the core
  // lock and arms the reset once.
  if (sTypeId.load(std::memory_order_relaxed) == kQelcGeometryNone) QelcHeightFieldQueryInterfaceRegisterType();
  // The header takes the fixed id rather than the value in sTypeId, so it does not depend on how
  // the registration went.
  QelcGeometryInitObject(g, kQelcGeometryHeightFieldQueryInterface);
  return g;
}

// Null is accepted, since deleting a null pointer does nothing.
void QelcHeightFieldQueryInterfaceDestroy(QelcHeightFieldQueryInterface* g) { delete g; }

int16_t QelcHeightFieldQueryInterfaceGetTypeId() { return sTypeId.load(std::memory_order_relaxed); }

// The functions are matched by position, so their order must follow the parameters of
// QelcPrimitiveRegisterType. QelcHeightFieldQueryInterfaceUpdateAABB is not among them; the
// registry never receives it from here.
int QelcHeightFieldQueryInterfaceRegisterType() {
  return QelcPrimitiveRegisterType(
      sTypeId, QelcForgetTypeId<sTypeId>, kQelcGeometryHeightFieldQueryInterface, "HeightFieldQueryInterface",
      destroyGeometry, QelcHeightFieldQueryInterfaceGetAABB, QelcHeightFieldQueryInterfaceGetXYAABB,
      QelcHeightFieldQueryInterfaceGetBSphere, QelcHeightFieldQueryInterfaceMaximumPoint,
      QelcHeightFieldQueryInterfaceGetMassProperties, QelcHeightFieldQueryInterfaceGetPointInVolume);
}

// ---- Registry functions ----

int QelcHeightFieldQueryInterfaceGetAABB(const QelcGeometry* geometry, const double* transform, double* min,
                                         double* max, double* box) {
  QEL_REFUSE_IF(!geometry || !transform, 0, "Input is null.\n");
  QEL_REFUSE_IF(!min || !max || !box, 0, "Output is null.\n");
  // The box is laid out as min and max pairs per axis, which the loop below splits into corners.
  // An empty box still counts as success: min becomes +DBL_MAX, max -DBL_MAX, and the result is 1.
  worldBox(queryOf(geometry), transform, box);
  for (int k = 0; k < 3; ++k) {
    min[k] = box[2 * k];
    max[k] = box[2 * k + 1];
  }
  return 1;
}

void QelcHeightFieldQueryInterfaceUpdateAABB(const QelcGeometry* geometry, const double* transform, double* box) {
  QEL_REFUSE_IF(!geometry || !transform, , "Input is null.\n");
  QEL_REFUSE_NULL(box, , "Output");
  worldBox(queryOf(geometry), transform, box);
}

void QelcHeightFieldQueryInterfaceGetXYAABB(const QelcGeometry* geometry, const double* transform, double* xy) {
  QEL_REFUSE_IF(!geometry || !transform, , "Input is null.\n");
  QEL_REFUSE_NULL(xy, , "Output");
  // worldBox writes six doubles while the caller's XY box takes four, so the full box goes to a
  // local first. Its leading four are x min, x max, y min and y max.
  double box[6];
  worldBox(queryOf(geometry), transform, box);
  for (int k = 0; k < 4; ++k) xy[k] = box[k];
}

void QelcHeightFieldQueryInterfaceGetBSphere(const QelcGeometry* geometry, double* centre, double* radius) {
  QEL_REFUSE_NULL(geometry, , "Geometry");
  QEL_REFUSE_IF(!centre || !radius, , "Output is null.\n");
  const QelcHeightFieldQueryInterface* g = queryOf(geometry);
  double h[3];
  for (int k = 0; k < 3; ++k) {
    // Each bound is halved before the sum, because adding two bounds near DBL_MAX would overflow.
    // The sphere is in local coordinates: a box from (0, 0, 0) to (4, 4, 2) gives centre (2, 2,
    // 1), half extents (2, 2, 1) and radius 3.
    centre[k] = 0.5 * g->boxMin[k] + 0.5 * g->boxMax[k];
    h[k] = 0.5 * g->boxMax[k] - 0.5 * g->boxMin[k];
  }
  *radius = std::hypot(h[0], h[1], h[2]);
}

void QelcHeightFieldQueryInterfaceMaximumPoint(const QelcGeometry* geometry, const double* transform,
                                               const double* direction, double* point) {
  QEL_REFUSE_IF(!geometry || !transform || !direction, , "Input is null.\n");
  QEL_REFUSE_NULL(point, , "Output");
  const QelcHeightFieldQueryInterface* g = queryOf(geometry);
  QelcLocalBoxMaximumPoint(g->boxMin.data(), g->boxMax.data(), transform, direction, point);
}

// The answer does not depend on the box: identity frame, unit inertia and volume 1 for every
// terrain. The geometry is only checked for null.
int QelcHeightFieldQueryInterfaceGetMassProperties(const QelcGeometry* geometry, double (*frame)[4],
                                                   double (*inertia)[3], double* volume) {
  QEL_REFUSE_NULL(geometry, 0, "Geometry");
  QEL_REFUSE_IF(!frame || !inertia || !volume, 0, "Output is null.\n");
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) frame[i][j] = i == j ? 1.0 : 0.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) inertia[i][j] = i == j ? 1.0 : 0.0;
  *volume = 1.0;
  return 1;
}

// No point is ever inside, and the arguments are not looked at, so null ones raise no message
// here.
bool QelcHeightFieldQueryInterfaceGetPointInVolume(const QelcGeometry*, const double*, const double*) {
  return false;
}
