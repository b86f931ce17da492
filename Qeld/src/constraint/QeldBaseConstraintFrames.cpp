// Attachment points and axes of the base constraint. Frames are stored in the centre-of-mass
// frame of the slot's body (world for an empty slot); rows 0..2 are the primary, secondary
// and third axis, row 3 the point.
#include <cmath>

#include "QelScalar.h"
#include "QeldBaseConstraintInternal.h"
#include "QelVector3.h"
#include "QeldBody.h"
#include "QeldBodyFrames.h"
#include "QeldContact.h"
#include "QeldJointKinds.h"

using namespace QeldConstraintDetail;

namespace {

// A unit axis from (x, y, z): kept as given when already unit within 1e-7 (so that a stored
// axis reads back unchanged), else normalised, else the x axis.
void unitAxis(double x, double y, double z, double a[3]) {
  a[0] = x, a[1] = y, a[2] = z;
  if (!(std::fabs(x * x + y * y + z * z - 1.0) <= 1e-7)) QelVector3NormalizeOr(a, QelVector3UnitX());
}

// The primary, secondary and third axis of a frame.
struct Axes {
  double row[3][3];
};

// A full frame from one axis a: a secondary axis s perpendicular to a, taken in the plane of
// the two largest components of a, and t = a × s.
Axes frameFromAxis(double x, double y, double z) {
  Axes axes;
  double* a = axes.row[0];
  double* s = axes.row[1];
  unitAxis(x, y, z, a);
  if (std::fabs(a[0]) + std::fabs(a[2]) > std::fabs(a[1])) {
    const double n = std::sqrt(a[0] * a[0] + a[2] * a[2]);
    s[0] = a[2] / n, s[1] = 0.0, s[2] = -a[0] / n;
  } else {
    const double n = std::sqrt(a[1] * a[1] + a[2] * a[2]);
    s[0] = 0.0, s[1] = -a[2] / n, s[2] = a[1] / n;
  }
  QelVector3Cross(a, s, axes.row[2]);
  return axes;
}

// Two axes normalised separately; the secondary is not made perpendicular; t = p × s.
Axes frameFromAxes(double px, double py, double pz, double sx, double sy, double sz) {
  Axes axes;
  unitAxis(px, py, pz, axes.row[0]);
  unitAxis(sx, sy, sz, axes.row[1]);
  QelVector3Cross(axes.row[0], axes.row[1], axes.row[2]);
  return axes;
}

// World axes into the slot's centre-of-mass frame, as rows 0..2.
void storeWorldAxes(QeldBaseConstraint* c, int slot, const Axes& axes) {
  double* frame = c->header.frames[slot];
  for (int r = 0; r < 3; ++r) {
    double v[3];
    QeldConvertCOMVector(nullptr, axes.row[r], c->bodies[slot], v);
    QelVector3Copy(v, frame + 4 * r);
  }
}

void storeAxes(QeldBaseConstraint* c, int slot, const Axes& axes) {
  for (int r = 0; r < 3; ++r) QelVector3Copy(axes.row[r], c->header.frames[slot] + 4 * r);
}

void worldRow(const QeldBaseConstraint* c, int slot, int row, double out[3]) {
  QeldConvertCOMVector(c->bodies[slot], c->header.frames[slot] + 4 * row, nullptr, out);
}

// A finite world point p in the centre-of-mass frame of the slot's body; a point that would not
// be finite there (far from a far body) is refused in the caller's name.
bool pointInSlot(const QeldBaseConstraint* c, int slot, const double p[3], double out[3], const char* function) {
  QeldConvertCOMPositionVector(nullptr, p, c->bodies[slot], out);
  return QelIsFinite3(out) ? true : QelRefuse(function, "The point would not be finite in the body's frame.\n");
}

}  // namespace

// ---- Points ----

void QeldConstraintBodySetPosition(QeldBaseConstraint* c, int slot, double x, double y, double z) {
  if (!validSlot(c, slot, __func__) || !finiteValues(__func__, {x, y, z})) return;
  const double p[3] = {x, y, z};
  double local[3];
  if (pointInSlot(c, slot, p, local, __func__)) QelVector3Copy(local, c->header.frames[slot] + 12);
}

void QeldConstraintBodySetPositionRel(QeldBaseConstraint* c, int slot, double x, double y, double z) {
  if (!validSlot(c, slot, __func__) || !finiteValues(__func__, {x, y, z})) return;
  double local[3] = {x, y, z};
  const QeldBody* body = c->bodies[slot];
  if (body && body->hasCOMOffset) {
    // p·R + t with the body frame expressed in the centre-of-mass frame.
    const double* T = body->comToBodyTransform;
    for (int k = 0; k < 3; ++k) local[k] = x * T[k] + y * T[4 + k] + z * T[8 + k] + T[12 + k];
    QEL_REFUSE_IF(!QelIsFinite3(local), , "The point would not be finite in the body's frame.\n");
  }
  QelVector3Copy(local, c->header.frames[slot] + 12);
}

void QeldConstraintBodyCOMSetPositionRel(QeldBaseConstraint* c, int slot, double x, double y, double z) {
  if (!validSlot(c, slot, __func__) || !finiteValues(__func__, {x, y, z})) return;
  double* out = c->header.frames[slot] + 12;
  out[0] = x, out[1] = y, out[2] = z;
}

// Both points or neither.
void QeldConstraintSetPosition(QeldBaseConstraint* c, double x, double y, double z) {
  QEL_REFUSE_NULL(c, , "Constraint");
  if (!finiteValues(__func__, {x, y, z})) return;
  if (c->header.kind == kQeldKindContact) {
    QeldContactSetPosition(static_cast<QeldContact*>(c), x, y, z);
    return;
  }
  const double p[3] = {x, y, z};
  double local[2][3];
  if (!pointInSlot(c, 0, p, local[0], __func__) || !pointInSlot(c, 1, p, local[1], __func__)) return;
  for (int i = 0; i < 2; ++i) QelVector3Copy(local[i], c->header.frames[i] + 12);
}

void QeldConstraintBodyGetPosition(const QeldBaseConstraint* c, int slot, double out[3]) {
  if (!validSlot(c, slot, __func__)) return;
  QEL_REFUSE_NULL(out, , "Output");
  QeldConvertCOMPositionVector(c->bodies[slot], c->header.frames[slot] + 12, nullptr, out);
}

void QeldConstraintBodyGetPositionRel(const QeldBaseConstraint* c, int slot, double out[3]) {
  if (!validSlot(c, slot, __func__)) return;
  QEL_REFUSE_NULL(out, , "Output");
  const double* p = c->header.frames[slot] + 12;
  const QeldBody* body = c->bodies[slot];
  if (!body || !body->hasCOMOffset) {
    QelVector3Copy(p, out);
    return;
  }
  // (p - t)·Rᵀ, the inverse of the centre-of-mass-to-body transform.
  const double* T = body->comToBodyTransform;
  const double d[3] = {p[0] - T[12], p[1] - T[13], p[2] - T[14]};
  for (int k = 0; k < 3; ++k) out[k] = QelVector3Dot(d, T + 4 * k);
}

void QeldConstraintBodyCOMGetPositionRel(const QeldBaseConstraint* c, int slot, double out[3]) {
  if (!validSlot(c, slot, __func__)) return;
  QEL_REFUSE_NULL(out, , "Output");
  QelVector3Copy(c->header.frames[slot] + 12, out);
}

void QeldConstraintGetPosition(const QeldBaseConstraint* c, double out[3]) {
  QEL_REFUSE_NULL(c, , "Constraint");
  QEL_REFUSE_NULL(out, , "Output");
  if (c->header.kind == kQeldKindContact)
    QeldContactGetPosition(static_cast<const QeldContact*>(c), out);
  else
    QeldConstraintBodyGetPosition(c, 1, out);
}

// ---- Axes ----

// Axes of any finite size are normalised (a zero one is the x axis); NaN and ±inf are refused.

void QeldConstraintBodySetAxis(QeldBaseConstraint* c, int slot, double x, double y, double z) {
  if (validSlot(c, slot, __func__) && finiteValues(__func__, {x, y, z}))
    storeWorldAxes(c, slot, frameFromAxis(x, y, z));
}

void QeldConstraintBodySetAxes(QeldBaseConstraint* c, int slot, double px, double py, double pz, double sx,
                               double sy, double sz) {
  if (validSlot(c, slot, __func__) && finiteValues(__func__, {px, py, pz, sx, sy, sz}))
    storeWorldAxes(c, slot, frameFromAxes(px, py, pz, sx, sy, sz));
}

void QeldConstraintBodySetPrimaryAxisRel(QeldBaseConstraint* c, int slot, double x, double y, double z) {
  if (validSlot(c, slot, __func__) && finiteValues(__func__, {x, y, z})) storeAxes(c, slot, frameFromAxis(x, y, z));
}

void QeldConstraintBodySetAxesRel(QeldBaseConstraint* c, int slot, double px, double py, double pz, double sx,
                                  double sy, double sz) {
  if (validSlot(c, slot, __func__) && finiteValues(__func__, {px, py, pz, sx, sy, sz}))
    storeAxes(c, slot, frameFromAxes(px, py, pz, sx, sy, sz));
}

// Checked here too, so that the refusal names the function called whatever the kind installed.
void QeldConstraintSetAxis(QeldBaseConstraint* c, double x, double y, double z) {
  QEL_REFUSE_NULL(c, , "Constraint");
  if (finiteValues(__func__, {x, y, z})) c->setAxisFn(c, x, y, z);
}

void BaseConstraintSetAxis(QeldBaseConstraint* c, double x, double y, double z) {
  QEL_REFUSE_NULL(c, , "Constraint");
  if (!finiteValues(__func__, {x, y, z})) return;
  const Axes axes = frameFromAxis(x, y, z);
  for (int i = 0; i < c->header.bodyCount; ++i) storeWorldAxes(c, i, axes);
}

void QeldConstraintSetAxes(QeldBaseConstraint* c, double px, double py, double pz, double sx, double sy,
                           double sz) {
  QEL_REFUSE_NULL(c, , "Constraint");
  if (!finiteValues(__func__, {px, py, pz, sx, sy, sz})) return;
  QeldConstraintBodySetAxes(c, 0, px, py, pz, sx, sy, sz);
  QeldConstraintBodySetAxes(c, 1, px, py, pz, sx, sy, sz);
  // The universal joint's builder needs the angle between the two axes it was built with; its
  // kind data starts with their dot product.
  if (c->header.kind == kQeldKindUniversal) {
    const Axes axes = frameFromAxes(px, py, pz, sx, sy, sz);
    static_cast<QeldUniversalData*>(QeldConstraintGetKindData(c))->axesDot = QelVector3Dot(axes.row[0], axes.row[1]);
  }
}

void QeldConstraintBodyGetAxis(const QeldBaseConstraint* c, int slot, double out[3]) {
  if (!validSlot(c, slot, __func__)) return;
  QEL_REFUSE_NULL(out, , "Output");
  worldRow(c, slot, 0, out);
}

void QeldConstraintBodyGetAxes(const QeldBaseConstraint* c, int slot, double primary[3], double secondary[3]) {
  if (!validSlot(c, slot, __func__)) return;
  QEL_REFUSE_IF(!primary || !secondary, , "Output is null.\n");
  worldRow(c, slot, 0, primary);
  worldRow(c, slot, 1, secondary);
}

void QeldConstraintBodyGetAxesRel(const QeldBaseConstraint* c, int slot, double primary[3], double secondary[3]) {
  if (!validSlot(c, slot, __func__)) return;
  QEL_REFUSE_IF(!primary || !secondary, , "Output is null.\n");
  QelVector3Copy(c->header.frames[slot], primary);
  QelVector3Copy(c->header.frames[slot] + 4, secondary);
}

void QeldConstraintGetAxis(const QeldBaseConstraint* c, double out[3]) {
  QEL_REFUSE_NULL(c, , "Constraint");
  QEL_REFUSE_NULL(out, , "Output");
  if (c->header.kind == kQeldKindContact)
    QeldContactGetNormal(static_cast<const QeldContact*>(c), out);
  else
    QeldConstraintBodyGetAxis(c, 1, out);
}

void QeldConstraintGetAxes(const QeldBaseConstraint* c, double primary[3], double secondary[3]) {
  QEL_REFUSE_NULL(c, , "Constraint");
  QEL_REFUSE_IF(!primary || !secondary, , "Output is null.\n");
  QeldConstraintBodyGetAxes(c, 1, primary, secondary);
}
