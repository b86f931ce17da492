// The particle-system geometry: record, box and margin, and its registry functions. The box is
// world coordinates written by the particle grid, so every function ignores the transform.
#include "QelcPs.h"

#include <atomic>
#include <cmath>

#include "QelCheck.h"
#include "QelMemoryAPI.h"
#include "QelcPrimitivesInternal.h"

namespace {

std::atomic<int16_t> sTypeId{kQelcGeometryNone};

// The cast relies on the geometry header lying at the start of the QelcPs record.
const QelcPs* psOf(const QelcGeometry* geometry) { return reinterpret_cast<const QelcPs*>(geometry); }

void destroyGeometry(QelcGeometry* geometry) { QelcPsDestroy(reinterpret_cast<QelcPs*>(geometry)); }

}  // namespace

// ---- Records ----

QelcPs* QelcPsCreate(Zy::ZyPsGrid* grid) {
  auto* ps = reinterpret_cast<QelcPs*>(
      QelcPrimitiveAllocate(sizeof(QelcPs), sTypeId, QelcPsRegisterType, kQelcGeometryParticleSystem, __func__));
  if (!ps) return nullptr;
  // The allocation deals only with the header, so each remaining field is set by hand. A new field
  // of QelcPs needs its own line here.
  for (int k = 0; k < 3; ++k) {
    ps->min[k] = 0.0;
    ps->max[k] = 0.0;
  }
  ps->margin = 0.0;
  // The grid is only referenced: QelcPsDestroy frees the record and leaves the grid alone.
  ps->grid = grid;
  return ps;
}

void QelcPsDestroy(QelcPs* ps) {
  if (ps) QelMemoryAPI->destroy(ps);
}

Zy::ZyPsGrid* QelcPsGetGrid(const QelcPs* ps) {
  QEL_REFUSE_NULL(ps, nullptr, "Geometry");
  return ps->grid;
}

// A negative margin is accepted and shrinks the box that QelcPsGetAABB reports. A refused value
// leaves the old margin.
void QelcPsSetPadding(QelcPs* ps, double margin) {
  QEL_REFUSE_NULL(ps, , "Geometry");
  QEL_REFUSE_IF(!std::isfinite(margin), , "The padding %g is not finite.\n", margin);
  ps->margin = margin;
}

double QelcPsGetPadding(const QelcPs* ps) {
  QEL_REFUSE_NULL(ps, 0.0, "Geometry");
  return ps->margin;
}

// The margin is stored apart from the corners, so the box can be rewritten repeatedly without
// losing or accumulating padding.
void QelcPsSetBox(QelcPs* ps, const double* min, const double* max) {
  QEL_REFUSE_NULL(ps, , "Geometry");
  QEL_REFUSE_IF(!min || !max, , "Input is null.\n");
  for (int k = 0; k < 3; ++k) {
    ps->min[k] = min[k];
    ps->max[k] = max[k];
  }
}

// ---- Type ----

int16_t QelcPsGetTypeId() { return sTypeId.load(std::memory_order_relaxed); }

int QelcPsRegisterType() {
  return QelcPrimitiveRegisterType(sTypeId, QelcForgetTypeId<sTypeId>, kQelcGeometryParticleSystem, "Ps",
                                   destroyGeometry, QelcPsGetAABB, QelcPsGetXYAABB, QelcPsGetBSphere,
                                   QelcPsMaximumPoint, QelcPsGetMassProperties, QelcPsGetPointInVolume);
}

// ---- Registry functions ----

int QelcPsGetAABB(const QelcGeometry* geometry, const double*, double* min, double* max, double* box) {
  QEL_REFUSE_NULL(geometry, 0, "Geometry");
  QEL_REFUSE_IF(!min || !max || !box, 0, "Output is null.\n");
  const QelcPs* ps = psOf(geometry);
  for (int k = 0; k < 3; ++k) {
    // The margin is applied on reading: bounds 1 to 3 with margin 0.5 are reported as 0.5 to 3.5.
    // The XY box, bounding sphere and mass properties use the bare box.
    min[k] = ps->min[k] - ps->margin;
    max[k] = ps->max[k] + ps->margin;
    box[2 * k] = min[k];
    box[2 * k + 1] = max[k];
  }
  return 1;
}

void QelcPsGetXYAABB(const QelcGeometry* geometry, const double*, double* xy) {
  QEL_REFUSE_NULL(geometry, , "Geometry");
  QEL_REFUSE_NULL(xy, , "Output");
  const QelcPs* ps = psOf(geometry);
  xy[0] = ps->min[0];
  xy[1] = ps->max[0];
  xy[2] = ps->min[1];
  xy[3] = ps->max[1];
}

void QelcPsGetBSphere(const QelcGeometry* geometry, double* centre, double* radius) {
  QEL_REFUSE_NULL(geometry, , "Geometry");
  QEL_REFUSE_IF(!centre || !radius, , "Output is null.\n");
  const QelcPs* ps = psOf(geometry);
  double d[3];
  for (int k = 0; k < 3; ++k) {
    // The centre is in world coordinates, like the box. A box from (0, 0, 0) to (2, 4, 4) gives
    // centre (1, 2, 2) and half its diagonal of 6, radius 3.
    centre[k] = 0.5 * (ps->min[k] + ps->max[k]);
    d[k] = ps->max[k] - ps->min[k];
  }
  *radius = 0.5 * std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// Writes the origin whatever the direction and the box, so the result must not be taken for an
// extreme point of the particles.
void QelcPsMaximumPoint(const QelcGeometry* geometry, const double*, const double*, double* point) {
  QEL_REFUSE_NULL(geometry, , "Geometry");
  QEL_REFUSE_NULL(point, , "Output");
  point[0] = point[1] = point[2] = 0.0;
}

int QelcPsGetMassProperties(const QelcGeometry* geometry, double (*frame)[4], double (*inertia)[3], double* volume) {
  QEL_REFUSE_NULL(geometry, 0, "Geometry");
  QEL_REFUSE_IF(!frame || !inertia || !volume, 0, "Output is null.\n");
  const QelcPs* ps = psOf(geometry);
  double h[3];
  for (int k = 0; k < 3; ++k) h[k] = 0.5 * (ps->max[k] - ps->min[k]);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) frame[i][j] = i == j ? 1.0 : 0.0;
  double radius = 0.0;
  // Puts the box centre into the translation row. This must follow the identity loop, which would
  // wipe it; only three doubles are written, so frame[3][3] stays 1. The radius is discarded but
  // must be passed, because a null output is refused.
  QelcPsGetBSphere(geometry, frame[3], &radius);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) inertia[i][j] = 0.0;
  // The moments of a solid box of unit mass, not scaled by the volume. Half extents (1, 2, 2) give
  // 8/3, 5/3 and 5/3, with volume 32.
  inertia[0][0] = (h[1] * h[1] + h[2] * h[2]) / 3.0;
  inertia[1][1] = (h[0] * h[0] + h[2] * h[2]) / 3.0;
  inertia[2][2] = (h[0] * h[0] + h[1] * h[1]) / 3.0;
  *volume = 8.0 * h[0] * h[1] * h[2];
  return 1;
}

// Nothing is ever inside a particle system, so the arguments are ignored and a null geometry is
// not reported.
bool QelcPsGetPointInVolume(const QelcGeometry*, const double*, const double*) { return false; }
