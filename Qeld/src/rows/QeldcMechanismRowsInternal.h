#pragma once
// What the builders of the mechanisms (QeldcGearJointRows.h) share: the row they write by
// hand, its finiteness check, and the few vector steps of their equations.
#include <cmath>

#include "QelCheck.h"
#include "QelScalar.h"
#include "QelVector3.h"
#include "QeldJointKinds.h"
#include "QeldcJointRowsInternal.h"
#include "QeldcRowFrame.h"

namespace QeldcMechanismRowsDetail {

using QeldcJointRowsDetail::axisOf;
using QeldcJointRowsDetail::kindData;
using QeldcJointRowsDetail::length3;
using QeldcJointRowsDetail::unit3;

// A slot index the kind data names (a reference index) lies below the body count; else
// refused in the builder's name.
inline bool usedSlot(const QeldcConstraintHeader* header, int slot, const char* function) {
  if (slot >= 0 && slot < header->bodyCount) return true;
  return QelRefuse(function, "Reference slot %d is not below the body count %d.\n", slot, header->bodyCount);
}

// The half of a Jacobian row that a gear member's or drum's motion selects: 3 (angular) for a
// rotational one (motion above 2), 0 (linear) otherwise.
inline int motionPart(int motion) { return motion > 2 ? 3 : 0; }

inline void sub3(const double* a, const double* b, double* out) {
  for (int e = 0; e < 3; ++e) out[e] = a[e] - b[e];
}
// The world attachment point p_i of frame F_i.
inline const double* point(const double* F) { return F + 12; }

// Body slot's Jacobian of local row `row`: (linear xyz, angular xyz).
inline double* jacobian(QeldcRowFrame& f, int slot, int row) { return f.J[slot] + 6 * row; }

// J_part += factor·a, part 0 the linear half, 3 the angular half.
inline void addAxis(double* J, int part, double factor, const double* a) {
  for (int e = 0; e < 3; ++e) J[part + e] += factor * a[e];
}

// The bounds, target velocity, position error and type of a row written by hand.
inline void setRow(QeldcRowFrame& f, int row, double lower, double upper, double velocity, double phi,
                   uint32_t type) {
  f.factors.lower[row] = lower;
  f.factors.upper[row] = upper;
  f.factors.velocity[row] = velocity;
  f.factors.phi[row] = phi;
  f.factors.rowFlags[row] = static_cast<int>(type);
}

// Rows 0 .. count − 1 of the bodies' Jacobians, their errors, targets and bounds are finite
// numbers; else refused in the builder's name. Kind data that the high layer writes directly
// (a NaN ratio, a zero response time) would otherwise reach the solver.
inline bool finiteRows(QeldcRowFrame& f, int bodyCount, int count, const char* function) {
  for (int k = 0; k < count; ++k) {
    bool finite = std::isfinite(f.factors.phi[k]) && std::isfinite(f.factors.velocity[k]) &&
                  !std::isnan(f.factors.lower[k]) && !std::isnan(f.factors.upper[k]);
    for (int i = 0; i < bodyCount && finite; ++i) finite = QelAllFinite(jacobian(f, i, k), 6);
    if (!finite) return QelRefuse(function, "Row %d would not be finite.\n", k);
  }
  return true;
}

// The end of every mechanism builder: rows 0 .. count − 1 checked (finiteRows), then pushed.
inline int finish(QeldsConstraints* rows, QeldcConstraintHeader* header, QeldcRowFrame& f, int bodyCount, int count,
                  const QeldcConstraintParameters* params, const char* function) {
  if (!finiteRows(f, bodyCount, count, function)) return 0;
  return QeldcEndConstraint(rows, header, &f.factors, count, params);
}

}  // namespace QeldcMechanismRowsDetail
