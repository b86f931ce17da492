#pragma once
// The particle-system geometry (type 12, "Ps"): the one collision geometry of a particle
// system. It has no shape of its own; it carries the world box of the particle cloud, written
// by the particle grid after each rebuild (all six values -3.4028234663852886e38 when no
// particle is in the grid), a margin added on every side by the AABB function (the grid keeps
// it equal to its contact tolerance), and the grid through which the particle pair functions
// reach the particles. Every registry function ignores the model's transform: the box is
// already in world coordinates.
//
// Transforms are sixteen doubles in the layout of lsTransform; world boxes are (min x, max x,
// min y, max y, min z, max z).
#include <cstdint>

#include "QelcCore.h"

namespace Zy {
class ZyPsGrid;
}

struct QelcPs {
  QelcGeometry header;
  double min[3];       // world box, low corner
  double max[3];       // world box, high corner
  double margin;       // added on every side by the AABB; 0 at creation
  Zy::ZyPsGrid* grid;  // not owned
};

// A record from the memory table pointing back to grid, box zero, margin 0; the type is
// registered when it is not yet. Null (error logged) when there is no memory.
QelcPs* QelcPsCreate(Zy::ZyPsGrid* grid);
// Null is allowed; the grid is not touched.
void QelcPsDestroy(QelcPs* ps);
Zy::ZyPsGrid* QelcPsGetGrid(const QelcPs* ps);
void QelcPsSetPadding(QelcPs* ps, double margin);
double QelcPsGetPadding(const QelcPs* ps);
// Writes the world box (low corner, high corner).
void QelcPsSetBox(QelcPs* ps, const double* min, const double* max);

// ---- Type ----

// 12 once registered, -1 (0xFFFF) before and after QelcTerm.
int16_t QelcPsGetTypeId();
// Registers the seven functions below under id 12 and arms a term action that sets the id back
// to -1 when the framework ends. Returns the id.
int QelcPsRegisterType();

// ---- Registry functions (the transform is ignored) ----

// Stored box grown by the margin on every side, into min, max and box. 1.
int QelcPsGetAABB(const QelcGeometry* geometry, const double* transform, double* min, double* max, double* box);
// (min x, max x, min y, max y) of the stored box, without the margin.
void QelcPsGetXYAABB(const QelcGeometry* geometry, const double* transform, double* xy);
// Centre (min + max)/2, radius |max - min|/2; no margin.
void QelcPsGetBSphere(const QelcGeometry* geometry, double* centre, double* radius);
// Always the origin.
void QelcPsMaximumPoint(const QelcGeometry* geometry, const double* transform, const double* direction,
                        double* point);
// A solid box of unit mass over the stored box, h = (max - min)/2:
//   I = diag((hy² + hz²)/3, (hx² + hz²)/3, (hx² + hy²)/3),  V = 8·hx·hy·hz,
// frame = identity with the box centre as translation. 1.
int QelcPsGetMassProperties(const QelcGeometry* geometry, double (*frame)[4], double (*inertia)[3], double* volume);
// No point is offered: false, nothing written.
bool QelcPsGetPointInVolume(const QelcGeometry* geometry, const double* transform, const double* point);
