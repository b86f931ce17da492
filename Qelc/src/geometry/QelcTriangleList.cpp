// The triangle list: record, box, buffer and callbacks, its registry functions, and the local-box
// helpers it shares with the height-field query geometry.
#include "QelcTriangleList.h"

#include <ZyFoundation/ZyLog.h>

#include <atomic>
#include <cmath>

#include "QelCheck.h"
#include "QelMemoryAPI.h"
#include "QelScalar.h"
#include "QelcPrimitivesInternal.h"
#include "QelcPrimitives.h"

namespace {

std::atomic<int16_t> sTypeId{kQelcGeometryNone};

const QelcTriangleList* listOf(const QelcGeometry* geometry) {
  return reinterpret_cast<const QelcTriangleList*>(geometry);
}

void destroyGeometry(QelcGeometry* geometry) {
  QelcTriangleListDestroy(reinterpret_cast<QelcTriangleList*>(geometry));
}

// Writes min, max, half extents and radius; false (nothing written) when a value or the radius
// would not be finite or the box has negative size. Halves are taken before subtracting, so
// that boxes up to ±DBL_MAX keep finite half extents.
bool setBox(QelcTriangleList* list, const double* min, const double* max) {
  double half[3];
  for (int k = 0; k < 3; ++k) {
    if (!(min[k] <= max[k])) return false;
    half[k] = 0.5 * max[k] - 0.5 * min[k];
  }
  const double radius = std::hypot(half[0], half[1], half[2]);
  if (!QelIsFinite3(min) || !QelIsFinite3(max) || !std::isfinite(radius)) return false;
  for (int k = 0; k < 3; ++k) {
    list->boxMin[k] = min[k];
    list->boxMax[k] = max[k];
    list->halfExtents[k] = half[k];
  }
  list->radius = radius;
  return true;
}

// The box centred on the origin with full dimensions x, y, z; false as setBox.
bool setBoxDimensions(QelcTriangleList* list, double x, double y, double z) {
  const double max[3] = {0.5 * x, 0.5 * y, 0.5 * z};
  const double min[3] = {-max[0], -max[1], -max[2]};
  return setBox(list, min, max);
}

}  // namespace

// ---- Records ----

QelcTriangleList* QelcTriangleListCreate(QelcTriangleListGenerator generator, double x, double y, double z) {
  QelcTriangleList probe;
  QEL_REFUSE_IF(!setBoxDimensions(&probe, x, y, z), nullptr,
                "The dimensions (%g, %g, %g) are not finite values >= 0.\n", x, y, z);
  auto* list = static_cast<QelcTriangleList*>(QelMemoryAPI->create(sizeof(QelcTriangleList)));
  if (!list) {
    Zy::LogError("QelcTriangleListCreate: Allocation failed for a triangle list.\n");
    return nullptr;
  }
  if (sTypeId.load(std::memory_order_relaxed) == kQelcGeometryNone) QelcTriangleListRegisterType();
  QelcGeometryInitObject(&list->header, kQelcGeometryTriangleList);
  QelcTriangleListInit(list);
  setBoxDimensions(list, x, y, z);
  list->generator = generator;
  return list;
}

QelcTriangleList* QelcTriangleListCreate2(QelcTriangleListGenerator generator,
                                          QelcTriangleListAABBGenerator aabbGenerator,
                                          QelcTriangleListSegmentGenerator segmentGenerator, double x, double y,
                                          double z) {
  QelcTriangleList* list = QelcTriangleListCreate(generator, x, y, z);
  if (!list) return nullptr;
  list->aabbGenerator = aabbGenerator;
  list->segmentGenerator = segmentGenerator;
  return list;
}

void QelcTriangleListInit(QelcTriangleList* list) {
  QEL_REFUSE_NULL(list, , "List");
  list->segmentStepLength = 0.0;
  list->triangles = nullptr;
  list->count = 0;
  list->capacity = 0;
  list->threadIndex = -1;
  list->userData = nullptr;
  list->currentCellId = -1;
  // The segment generator too: a record held by value would otherwise keep whatever was there.
  list->generator = nullptr;
  list->aabbGenerator = nullptr;
  list->segmentGenerator = nullptr;
  list->byIndexGenerator = nullptr;
  list->massPropertiesFn = nullptr;
}

void QelcTriangleListReset(QelcTriangleList* list) {
  QEL_REFUSE_NULL(list, , "List");
  list->count = 0;
}

void QelcTriangleListDestroy(QelcTriangleList* list) {
  if (list) QelMemoryAPI->destroy(list);
}

void QelcTriangleListShallowCopy(QelcTriangleList* dst, const QelcTriangleList* src) {
  QEL_REFUSE_IF(!dst || !src, , "List is null.\n");
  dst->header = src->header;
  for (int k = 0; k < 3; ++k) {
    dst->halfExtents[k] = src->halfExtents[k];
    dst->boxMin[k] = src->boxMin[k];
    dst->boxMax[k] = src->boxMax[k];
  }
  dst->radius = src->radius;
  dst->segmentStepLength = src->segmentStepLength;
  dst->count = 0;
  dst->userData = src->userData;
  dst->currentCellId = src->currentCellId;
  dst->generator = src->generator;
  dst->aabbGenerator = src->aabbGenerator;
  dst->segmentGenerator = src->segmentGenerator;
  dst->byIndexGenerator = src->byIndexGenerator;
  dst->massPropertiesFn = src->massPropertiesFn;
}

void QelcUserTriangleInit(QelcUserTriangle* triangle) {
  QEL_REFUSE_NULL(triangle, , "Triangle");
  for (int k = 0; k < 3; ++k) {
    triangle->vertices[k] = nullptr;
    triangle->edgeCosines[k] = nullptr;
    triangle->edgeSines[k] = nullptr;
  }
  triangle->normal = nullptr;
}

// ---- Box ----

void QelcTriangleListSetBBDimensions(QelcTriangleList* list, double x, double y, double z) {
  QEL_REFUSE_NULL(list, , "List");
  QEL_REFUSE_IF(!setBoxDimensions(list, x, y, z), , "The dimensions (%g, %g, %g) are not finite values >= 0.\n", x,
                y, z);
}

void QelcTriangleListSetBB(QelcTriangleList* list, const double* min, const double* max) {
  QEL_REFUSE_NULL(list, , "List");
  QEL_REFUSE_IF(!min || !max, , "Box corner is null.\n");
  QEL_REFUSE_IF(!setBox(list, min, max), , "The box (%g, %g, %g) to (%g, %g, %g) is not finite with min <= max.\n",
                min[0], min[1], min[2], max[0], max[1], max[2]);
}

void QelcTriangleListGetBBDimensions(const QelcTriangleList* list, double* x, double* y, double* z) {
  QEL_REFUSE_NULL(list, , "List");
  QEL_REFUSE_IF(!x || !y || !z, , "Output is null.\n");
  *x = list->boxMax[0] - list->boxMin[0];
  *y = list->boxMax[1] - list->boxMin[1];
  *z = list->boxMax[2] - list->boxMin[2];
}

double QelcTriangleListGetBSphereRadius(const QelcTriangleList* list) {
  QEL_REFUSE_NULL(list, 0.0, "List");
  return list->radius;
}

const double* QelcTriangleListGetRadii(const QelcTriangleList* list) {
  QEL_REFUSE_NULL(list, nullptr, "List");
  return list->halfExtents;
}

// ---- Buffer, user data, callbacks ----

void QelcTriangleListSetList(QelcTriangleList* list, QelcUserTriangle* buffer, uint32_t count, uint32_t capacity) {
  QEL_REFUSE_NULL(list, , "List");
  QEL_REFUSE_IF(count > capacity, , "The count %u exceeds the capacity %u.\n", count, capacity);
  QEL_REFUSE_IF(!buffer && capacity > 0, , "The buffer is null but has a capacity of %u.\n", capacity);
  list->triangles = buffer;
  list->count = count;
  list->capacity = capacity;
}

void QelcTriangleListGetList(const QelcTriangleList* list, QelcUserTriangle** buffer, uint32_t* count,
                             uint32_t* capacity) {
  QEL_REFUSE_NULL(list, , "List");
  QEL_REFUSE_IF(!buffer || !count || !capacity, , "Output is null.\n");
  *buffer = list->triangles;
  *count = list->count;
  *capacity = list->capacity;
}

void QelcTriangleListSetUserData(QelcTriangleList* list, void* userData) {
  QEL_REFUSE_NULL(list, , "List");
  list->userData = userData;
}

void* QelcTriangleListGetUserData(const QelcTriangleList* list) {
  QEL_REFUSE_NULL(list, nullptr, "List");
  return list->userData;
}

void QelcTriangleListSetGenerator(QelcTriangleList* list, QelcTriangleListGenerator generator) {
  QEL_REFUSE_NULL(list, , "List");
  list->generator = generator;
}

void QelcTriangleListSetAABBGenerator(QelcTriangleList* list, QelcTriangleListAABBGenerator generator) {
  QEL_REFUSE_NULL(list, , "List");
  list->aabbGenerator = generator;
}

void QelcTriangleListSetByIndexGenerator(QelcTriangleList* list, QelcTriangleListByIndexGenerator generator) {
  QEL_REFUSE_NULL(list, , "List");
  list->byIndexGenerator = generator;
}

void QelcTriangleListSetComputeMassPropertiesFunction(QelcTriangleList* list, QelcTriangleListMassPropertiesFn fn) {
  QEL_REFUSE_NULL(list, , "List");
  list->massPropertiesFn = fn;
}

// ---- Type ----

int16_t QelcTriangleListGetTypeId() { return sTypeId.load(std::memory_order_relaxed); }

int QelcTriangleListRegisterType() {
  return QelcPrimitiveRegisterType(sTypeId, QelcForgetTypeId<sTypeId>, kQelcGeometryTriangleList, "TriangleList",
                                   destroyGeometry, QelcTriangleListGetAABB, QelcTriangleListGetXYAABB,
                                   QelcTriangleListGetBSphere, QelcTriangleListMaximumPoint,
                                   QelcTriangleListGetMassProperties, QelcTriangleListGetPointInVolume);
}

// ---- Registry functions ----

int QelcTriangleListGetAABB(const QelcGeometry* geometry, const double* transform, double* min, double* max,
                            double* box) {
  QEL_REFUSE_IF(!geometry || !transform, 0, "Input is null.\n");
  QEL_REFUSE_IF(!min || !max || !box, 0, "Output is null.\n");
  const QelcTriangleList* list = listOf(geometry);
  QelcLocalBoxGetAABB(list->boxMin, list->boxMax, transform, box);
  for (int k = 0; k < 3; ++k) {
    min[k] = box[2 * k];
    max[k] = box[2 * k + 1];
  }
  return 1;
}

void QelcTriangleListUpdateAABB(const QelcGeometry* geometry, const double* transform, double* box) {
  QEL_REFUSE_IF(!geometry || !transform, , "Input is null.\n");
  QEL_REFUSE_NULL(box, , "Output");
  QelcLocalBoxGetAABB(listOf(geometry)->boxMin, listOf(geometry)->boxMax, transform, box);
}

void QelcTriangleListGetXYAABB(const QelcGeometry* geometry, const double* transform, double* xy) {
  QEL_REFUSE_IF(!geometry || !transform, , "Input is null.\n");
  QEL_REFUSE_NULL(xy, , "Output");
  double box[6];
  QelcLocalBoxGetAABB(listOf(geometry)->boxMin, listOf(geometry)->boxMax, transform, box);
  for (int k = 0; k < 4; ++k) xy[k] = box[k];
}

void QelcTriangleListGetBSphere(const QelcGeometry* geometry, double* centre, double* radius) {
  QEL_REFUSE_NULL(geometry, , "Geometry");
  QEL_REFUSE_IF(!centre || !radius, , "Output is null.\n");
  const QelcTriangleList* list = listOf(geometry);
  for (int k = 0; k < 3; ++k) centre[k] = 0.5 * list->boxMin[k] + 0.5 * list->boxMax[k];
  *radius = list->radius;
}

void QelcTriangleListMaximumPoint(const QelcGeometry* geometry, const double* transform, const double* direction,
                                  double* point) {
  QEL_REFUSE_IF(!geometry || !transform || !direction, , "Input is null.\n");
  QEL_REFUSE_NULL(point, , "Output");
  QelcLocalBoxMaximumPoint(listOf(geometry)->boxMin, listOf(geometry)->boxMax, transform, direction, point);
}

int QelcTriangleListGetMassProperties(const QelcGeometry* geometry, double (*frame)[4], double (*inertia)[3],
                                      double* volume) {
  QEL_REFUSE_NULL(geometry, 0, "Geometry");
  QEL_REFUSE_IF(!frame || !inertia || !volume, 0, "Output is null.\n");
  const QelcTriangleList* list = listOf(geometry);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) frame[i][j] = i == j ? 1.0 : 0.0;
  if (list->massPropertiesFn) {
    double centre[3] = {0.0, 0.0, 0.0};
    list->massPropertiesFn(centre, inertia, volume, list);
    for (int k = 0; k < 3; ++k) frame[3][k] = centre[k];
    return 1;
  }
  // The box of the half extents, its volume the product of the halves (not of the full sides).
  const double hx = list->halfExtents[0], hy = list->halfExtents[1], hz = list->halfExtents[2];
  const double diagonal[3] = {(hy * hy + hz * hz) / 3.0, (hx * hx + hz * hz) / 3.0, (hx * hx + hy * hy) / 3.0};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) inertia[i][j] = i == j ? diagonal[i] : 0.0;
  *volume = hx * hy * hz;
  return 1;
}

bool QelcTriangleListGetPointInVolume(const QelcGeometry* geometry, const double* transform, const double* point) {
  QEL_REFUSE_IF(!geometry || !transform || !point, false, "Input is null.\n");
  QELC_REFUSE_NONFINITE_POINT(point);
  double box[6];
  QelcLocalBoxGetAABB(listOf(geometry)->boxMin, listOf(geometry)->boxMax, transform, box);
  for (int k = 0; k < 3; ++k)
    if (point[k] < box[2 * k] || point[k] > box[2 * k + 1]) return false;
  return true;
}

// ---- Local boxes ----

namespace {

// Centre and half extents of [min, max], halved before subtracting so that ±DBL_MAX stays finite.
void centreAndHalves(const double* min, const double* max, double* c, double* h) {
  for (int k = 0; k < 3; ++k) {
    c[k] = 0.5 * min[k] + 0.5 * max[k];
    h[k] = 0.5 * max[k] - 0.5 * min[k];
  }
}

}  // namespace

void QelcLocalBoxGetAABB(const double* min, const double* max, const double* transform, double* box) {
  QEL_REFUSE_IF(!min || !max || !transform, , "Input is null.\n");
  QEL_REFUSE_NULL(box, , "Output");
  double c[3], h[3];
  centreAndHalves(min, max, c, h);
  qelprim::localBoxGetAABB(transform, c, h, 3, box);
}

void QelcLocalBoxMaximumPoint(const double* min, const double* max, const double* transform,
                              const double* direction, double* point) {
  QEL_REFUSE_IF(!min || !max || !transform || !direction, , "Input is null.\n");
  QEL_REFUSE_NULL(point, , "Output");
  double c[3], h[3];
  centreAndHalves(min, max, c, h);
  qelprim::localBoxMaximumPoint(transform, c, h, direction, point);
}
