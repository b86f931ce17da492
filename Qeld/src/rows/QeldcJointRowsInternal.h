#pragma once
// What the joint builders share: their checks with the preamble, the checks of the limit and
// friction rows, the limit record's row axes and the warm-start mark.
#include <cmath>

#include "QelCheck.h"
#include "QeldBaseConstraint.h"
#include "QeldLimit.h"
#include "QeldcConstraintParameters.h"
#include "QeldcRowFrame.h"

namespace QeldcJointRowsDetail {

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
  return f.frames[slot] + 4 * k;
}

// Rows first .. first + count − 1 take the lambda, solver mode and bounds of the last solve
// when warm starting is on.
inline void markWarmStart(QeldsInputRowFactors& factors, int first, int count) {
  for (int k = first; k < first + count; ++k) factors.rowFlags[k] |= kQeldcRowWarmStart;
}

}  // namespace QeldcJointRowsDetail
