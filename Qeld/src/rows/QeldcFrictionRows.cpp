#include "QeldcFrictionRows.h"

#include <Zy/ZyConstraintFriction>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "QelCheck.h"
#include "QeldBaseConstraint.h"
#include "QeldcConstraintParameters.h"
#include "QeldcJointRowsInternal.h"
#include "QeldcRowFrame.h"
#include "QeldcRowPrimitives.h"
#include "QeldsConstraints.h"

using QeldcJointRowsDetail::validFactorArrays;
using QeldcJointRowsDetail::validParams;

namespace {

constexpr int kRows = kQeldConstraintMaxRows;
// Records 0 to 2 act along the attachment axes x, y, z, records 3 to 5 about them.
constexpr int kAxes = 3;

// What a record's row is made of: a bound that is a number (+inf reads as unbounded), and a
// finite loss and static scale that are not negative.
bool validRecord(const Zy::ZyConstraintFriction& r, const char* function) {
  const double loss = r.getLoss(), scale = r.getStaticFrictionScale();
  if (std::isnan(r.getMaxForce())) return QelRefuse(function, "The maximum force is NaN.\n");
  if (!std::isfinite(loss) || loss < 0.0) return QelRefuse(function, "The loss %g is not finite and >= 0.\n", loss);
  if (!std::isfinite(scale) || scale < 0.0)
    return QelRefuse(function, "The static friction scale %g is not finite and >= 0.\n", scale);
  return true;
}

// The record's direction and common point come from this attachment frame.
bool validPartReference(const Zy::ZyConstraintFriction& r, int bodyCount, const char* function) {
  const int p = r.getPartReferenceIndex();
  if (p >= 0 && p < bodyCount) return true;
  return QelRefuse(function, "Part reference index %d is not in 0..%d.\n", p, bodyCount - 1);
}

// The static scale applies while the direction stuck: its row of the last build (row index
// r ≥ 1; 0 is no row) did not end at a bound.
bool stuck(const QeldcConstraintHeader* h, const Zy::ZyConstraintFriction& r) {
  const int row = r.getRowIndex();
  return row >= 1 && row < kRows && !(h->rowFlags[row] & kQeldcRowAtBound);
}

// A velocity-level row J·v → 0 with λ ∈ [−F·s, F·s] (F the maximum force, s the static scale
// while sticking, else 1), epsilon = loss/h, gamma = 0, no position error. A maximum force of
// DBL_MAX or more is open and stays open whatever the scale (+inf·0 would be NaN); a scaled
// bound past DBL_MAX is open. The record remembers the row.
void frictionRow(const QeldcConstraintHeader* h, Zy::ZyConstraintFriction* r, QeldsInputRowFactors* f,
                 const QeldcConstraintParameters* p, int row) {
  const double F = r->getMaxForce();
  const double s = stuck(h, *r) ? r->getStaticFrictionScale() : 1.0;
  const double bound = F >= DBL_MAX ? DBL_MAX : std::min(F * s, DBL_MAX);
  f->lower[row] = -bound;
  f->upper[row] = bound;
  f->phi[row] = 0.0;
  f->velocity[row] = 0.0;
  r->setRowIndex(row);
  f->rowFlags[row] = (f->rowFlags[row] & ~kQeldcRowLevelMask) | kQeldcRowVelocity | kQeldcRowOwnFactors;
  f->epsilon[row] = r->getLoss() * p->invH;
  f->gamma[row] = 0.0;
}

// The rows a constraint may still take from `row`: at most 16 in all, and no more than its
// declared capacity (a negative capacity is the user's choice: 16).
int rowLimit(const QeldcConstraintHeader* h) {
  return h->rowCapacity >= 0 ? std::min(h->rowCapacity, kRows) : kRows;
}

}  // namespace

void setFrictionRow(const QeldcConstraintHeader* header, Zy::ZyConstraintFriction* friction,
                    QeldsInputRowFactors* factors, const QeldcConstraintParameters* params, int row) {
  QEL_REFUSE_NULL(header, , "Header");
  QEL_REFUSE_NULL(friction, , "Friction");
  if (!validFactorArrays(factors, __func__) || !validParams(params, __func__)) return;
  QEL_REFUSE_IF(row < 0 || row >= kRows, , "Row %d is not in 0..15.\n", row);
  if (!validRecord(*friction, __func__)) return;
  frictionRow(header, friction, factors, params, row);
}

// Dry friction on the attachment frames' directions, one row per enabled record with a
// positive maximum force, from local row `row` on; linear records first, then angular, each in
// x, y, z order. With F_p the frame of the record's part reference index p and e_k its axis k:
//   linear k:   J0 = (e_k, a × e_k),  J1 = (−e_k, e_k × b)  (Dot2 through one common point:
//               attachment 0's for p ≠ 0, attachment 1's for p = 0),  type 50;
//   angular k:  J0 = (0, e_k),  J1 = (0, −e_k),  type 52;
// both velocity level (J·v → 0) with the bounds and softness of frictionRow. A record without
// a row gets row index 0. Rows beyond local row 15 or the constraint's row capacity are
// dropped, with a debug message.
int QeldcAddFriction(QeldcConstraintHeader* header, QeldsInputRowFactors* factors, double** J, int row,
                     const double (*frames)[16], const double levers[][3], const QeldcConstraintParameters* params) {
  QEL_REFUSE_NULL(header, 0, "Header");
  QEL_REFUSE_IF(!J || !J[0] || !J[1], 0, "Jacobian blocks are null.\n");
  QEL_REFUSE_IF(!frames || !levers, 0, "Frames or levers are null.\n");
  QEL_REFUSE_IF(row < 0, 0, "Row %d is negative.\n", row);
  QEL_REFUSE_IF(header->bodyCount < 2 || header->bodyCount > kQeldConstraintMaxBodies, 0,
                "Body count %d is not in 2..6.\n", header->bodyCount);
  if (!validFactorArrays(factors, __func__) || !validParams(params, __func__)) return 0;

  const double d[3] = {frames[0][12] - frames[1][12], frames[0][13] - frames[1][13], frames[0][14] - frames[1][14]};
  const int limit = rowLimit(header);
  int r = row, dropped = 0;
  for (int k = 0; k < 2 * kAxes; ++k) {
    Zy::ZyConstraintFriction& R = header->friction[k];
    // Enabled with a positive bound (a NaN bound is refused as the record's other values are).
    if (!R.getEnabled() || R.getMaxForce() <= 0.0 || !validRecord(R, __func__) ||
        !validPartReference(R, header->bodyCount, __func__)) {
      R.setRowIndex(0);
      continue;
    }
    if (r >= limit) {
      R.setRowIndex(0);
      ++dropped;
      continue;
    }
    const int p = R.getPartReferenceIndex();
    const double* e = frames[p] + 4 * (k % kAxes);
    uint32_t family;
    if (k < kAxes) {
      QeldcSetDot2Constraint(factors, J, r, d, e, levers, p, 1);
      family = kQeldcRowLinear;
    } else {
      QeldcSetAxialConstraint(factors, J, r, e);
      family = kQeldcRowAngular;
    }
    factors->rowFlags[r] = (factors->rowFlags[r] & ~(kQeldcRowLinear | kQeldcRowAngular)) | family;
    frictionRow(header, &R, factors, params, r);
    ++r;
  }
  if (dropped)
    QelRefuse(__func__, "%d friction rows dropped: the constraint holds %d rows.\n", dropped, limit);
  return r - row;
}
