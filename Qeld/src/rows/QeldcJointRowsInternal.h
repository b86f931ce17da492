#pragma once
// What the joint builders share: their checks with the preamble, the checks of the limit and
// friction rows, the frame axes and kind data they read, the limit record's row axes and rows,
// the warm-start mark and the last step of a builder.
#include <cmath>

#include "QelCheck.h"
#include "QelVector3.h"
#include "QeldBaseConstraint.h"
#include "QeldJointsInternal.h"
#include "QeldLimit.h"
#include "QeldcConstraintParameters.h"
#include "QeldcFrictionRows.h"
#include "QeldcLimitRows.h"
#include "QeldcRowFrame.h"

namespace QeldcJointRowsDetail {

using QeldJointDetail::kindData;

// The kind data behind a header whose kind the builder has checked.
template <class T>
T* kindData(QeldcConstraintHeader* header) {
  return kindData<T>(QeldConstraintFromHeader(header));
}
template <class T>
const T* kindData(const QeldcConstraintHeader* header) {
  return kindData<T>(const_cast<QeldcConstraintHeader*>(header));
}

// |v|.
inline double length3(const double* v) { return std::sqrt(QelVector3Dot(v, v)); }

// u = v/|v|, (1, 0, 0) for a zero v; returns |v|.
inline double unit3(const double* v, double* u) {
  QelVector3Copy(v, u);
  QelVector3NormalizeOr(u, QelVector3UnitX());
  return length3(v);
}

// Row k (0 x, 1 y, 2 z) of a world attachment frame F (its rows the axes, 12..14 its point).
inline const double* axisOf(const double* F, int k) { return F + 4 * k; }
// Row k of slot's world attachment frame.
inline const double* axisOf(const QeldcRowFrame& f, int slot, int k) { return axisOf(f.frames[slot], k); }

// The builder's checks, then the preamble (QeldcBeginConstraint): store, header and parameters
// present, the header of the builder's kind (any kind for kind < 0) with at least `minBodies`
// bodies. Refused in the builder's name.
inline bool begin(QeldsConstraints* rows, const QeldcConstraintHeader* header, const QeldcConstraintParameters* params,
                  int kind, int minBodies, QeldcRowFrame* f, const char* function) {
  if (!rows || !header || !params) return QelRefuse(function, "Row store, header or parameters is null.\n");
  if (kind >= 0 && header->kind != kind)
    return QelRefuse(function, "The header is of kind %d, not %d.\n", header->kind, kind);
  if (header->bodyCount < minBodies)
    return QelRefuse(function, "Body count %d is below %d.\n", header->bodyCount, minBodies);
  return QeldcBeginConstraint(rows, header, f);
}

// Parameters present with a positive finite step, refused in the caller's name otherwise.
inline bool validParams(const QeldcConstraintParameters* p, const char* function) {
  if (!p) return QelRefuse(function, "Parameters is null.\n");
  if (p->h > 0.0 && std::isfinite(p->h)) return true;
  return QelRefuse(function, "The parameters have no positive finite time step (%g).\n", p->h);
}

// Factors present with every row array a limit or friction row writes, refused in the
// caller's name otherwise.
inline bool validFactorArrays(const QeldsInputRowFactors* f, const char* function) {
  if (!f) return QelRefuse(function, "Factors is null.\n");
  if (f->phi && f->velocity && f->lower && f->upper && f->epsilon && f->gamma && f->rowFlags) return true;
  return QelRefuse(function, "A row array of the factors is null.\n");
}

// The linear axis reference slot of a ball and socket or hinge as the mode of its spherical
// rows: −1 (world axes) or a slot whose frame the preamble computed. Refused otherwise.
inline bool sphericalMode(const QeldcConstraintHeader* header, int slot, const char* function) {
  if (slot < header->bodyCount) return true;
  return QelRefuse(function, "Linear axis reference slot %d is not below the body count %d.\n", slot,
                   header->bodyCount);
}

// Row k of the limit's reference slot's world attachment frame; null for a slot whose frame the
// preamble did not compute (the limit block then refuses the record).
inline const double* referenceAxis(const QeldcConstraintHeader* header, const QeldcRowFrame& f,
                                   const QeldcLimit& limit, int k) {
  const int slot = limit.referenceSlot;
  if (slot < 0 || slot >= header->bodyCount || k < 0 || k > 2) return nullptr;
  return axisOf(f, slot, k);
}

// Rows first .. first + count − 1 take the lambda, solver mode and bounds of the last solve
// when warm starting is on.
inline void markWarmStart(QeldsInputRowFactors& factors, int first, int count) {
  for (int k = first; k < first + count; ++k) factors.rowFlags[k] |= kQeldcRowWarmStart;
}

// A local row below the 16 of a constraint; refused in the caller's name otherwise.
inline bool rowFits(int row, const char* function) {
  if (row < kQeldConstraintMaxRows) return true;
  return QelRefuse(function, "Row %d is beyond the 16 rows of a constraint.\n", row);
}

// The rows of a limit whose control state asks for them, from `row`: writeRow(r) writes row r's
// Jacobian and returns 1 (else the primitive refused it). The first row takes the driver's
// factors (stop, lock or motor) and bits 32 | 64; with secondRow a locked coordinate resting on
// a stop gets a row r + 1 of the same Jacobian with the lock's factors (bit 32 only), so that
// the stop pushes back while the lock holds its target. The limit is at its stop again
// afterwards. Returns the rows written.
template <class WriteRow>
int limitDriverRows(QeldsInputRowFactors& factors, const QeldcConstraintParameters* params, QeldcLimit* l, int row,
                    bool secondRow, const char* function, WriteRow writeRow) {
  if (writeRow(row) != 1) return 0;
  QeldcLimitSetDriver(&factors, params, row, l);
  factors.rowFlags[row] |= kQeldcRowOwnFactors | kQeldcRowWarmStart;
  if (!secondRow || l->controlMode != QELD_LIMIT_LOCKED || l->state != QELD_LIMIT_EXCEEDED) return 1;
  if (!rowFits(row + 1, function) || writeRow(row + 1) != 1) return 1;
  l->state = QELD_LIMIT_ACTIVE;
  QeldcLimitSetDriver(&factors, params, row + 1, l);
  l->state = QELD_LIMIT_EXCEEDED;
  factors.rowFlags[row + 1] |= kQeldcRowOwnFactors;
  return 2;
}

// Which row of its reference slot's frame a limit's rows run along or about, for limitBlock:
// 0..2 that row, kLimitOwnAxis the row its axis index names, kLimitBlockAxis the limit block's
// own choice (x; d/|d| for a distance).
constexpr int kLimitOwnAxis = -1;
constexpr int kLimitBlockAxis = -2;

// The limit block of limit record i from `row` (QeldcAddLimitBlock); secondRow false: a locked
// coordinate at a stop gets the stop row only.
inline int limitBlock(QeldcConstraintHeader* header, QeldcRowFrame& f, int row, int i,
                      const QeldcConstraintParameters* params, int k = kLimitOwnAxis, bool secondRow = true) {
  QeldcLimit* l = QeldcConstraintHeaderGetLimits(header) + i;
  const double* rowAxis =
      k == kLimitBlockAxis ? nullptr : referenceAxis(header, f, *l, k == kLimitOwnAxis ? l->axisIndex : k);
  return QeldcAddLimitBlock(header, &f.factors, f.J, row, l, f.frames, f.levers, f.separation, params, rowAxis,
                            false, secondRow);
}

// The last step of a builder: the friction rows from row n, warm-startable with `warm`, then
// the push of the n rows and theirs.
inline int finish(QeldsConstraints* rows, QeldcConstraintHeader* header, QeldcRowFrame& f, int n,
                  const QeldcConstraintParameters* params, bool warm = false) {
  const int friction = QeldcAddFriction(header, &f.factors, f.J, n, f.frames, f.levers, params);
  if (warm) markWarmStart(f.factors, n, friction);
  return QeldcEndConstraint(rows, header, &f.factors, n + friction, params);
}

}  // namespace QeldcJointRowsDetail
