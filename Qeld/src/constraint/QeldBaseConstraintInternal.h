#pragma once
// Helpers shared by the sources of the base constraint and its kinds: boundary checks and the
// owner queries. The builders the records install are the kind table's (QeldJointKinds.h).
#include <ZyFoundation/ZyLog.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <type_traits>

#include "QelCheck.h"
#include "QelScalar.h"
#include "QeldBaseConstraint.h"
#include "QeldConstraintKind.h"

struct QeldSingleLimit;
struct QeldContactData;

namespace QeldConstraintDetail {

// The slot and row checks of the exported functions, in the caller's name: a null constraint,
// then an index out of range, are refused.
inline bool validSlot(const QeldBaseConstraint* c, int slot, const char* function) {
  if (!c) return QelRefuse(function, "Constraint is null.\n");
  if (slot >= 0 && slot < kQeldConstraintMaxBodies) return true;
  return QelRefuse(function, "Slot %d is not in 0..5.\n", slot);
}

inline bool validRow(const QeldBaseConstraint* c, int row, const char* function) {
  if (!c) return QelRefuse(function, "Constraint is null.\n");
  if (row >= 0 && row < kQeldConstraintMaxRows) return true;
  return QelRefuse(function, "Row %d is not in 0..15.\n", row);
}

// The plain accessors of the limit, stop and contact records, one line each: a null record is
// refused in the caller's name ("Limit is null.\n") and reads as `none`, 0 unless given.
inline const char* recordName(const QeldcLimit*) { return "Limit"; }
inline const char* recordName(const QeldSingleLimit*) { return "Stop"; }
inline const char* recordName(const QeldContactData*) { return "Contact"; }

template <class T>
bool present(const T* r, const char* function) {
  return r ? true : QelRefuse(function, "%s is null.\n", recordName(r));
}

template <class T, class V>
V fieldOf(const T* r, V T::*field, const char* function, std::type_identity_t<V> none = V{}) {
  return present(r, function) ? r->*field : none;
}

template <class T, class V>
void setField(T* r, V T::*field, std::type_identity_t<V> value, const char* function) {
  if (present(r, function)) r->*field = value;
}

// The finiteness check of every double a setter of these records takes: NaN and ±inf mean
// nothing there and are refused in the caller's name.
inline bool finiteValues(const char* function, std::initializer_list<double> values) {
  for (double v : values)
    if (!std::isfinite(v)) return QelRefuse(function, "Values must be finite.\n");
  return true;
}

// finiteValues for a rate that means nothing below 0 (a damping, a loss): "<what> must not be
// negative.\n".
inline bool finiteNonNegative(double value, const char* what, const char* function) {
  if (!finiteValues(function, {value})) return false;
  return value >= 0.0 ? true : QelRefuse(function, "%s must not be negative.\n", what);
}

// setField for a double argument that must be finite; `store` turns it into what the field
// holds (|k|, a clamped value, a compliance) and runs only for a finite argument.
template <class T, class Store = std::identity>
void setFinite(T* r, double T::*field, double value, const char* function, Store store = {}) {
  if (present(r, function) && finiteValues(function, {value})) r->*field = store(value);
}

// A stiffness stored as compliance must give a finite one (a subnormal k would not); DBL_MAX
// is rigid. Its sign is the caller's rule.
inline bool finiteStiffness(double stiffness, const char* function) {
  if (!finiteValues(function, {stiffness})) return false;
  if (QelComplianceIsFinite(stiffness)) return true;
  return QelRefuse(function, "The stiffness is too small to give a finite compliance.\n");
}

// A lock spring's stiffness: not negative, 0 the softest (compliance DBL_MAX), DBL_MAX rigid.
inline bool lockSpringCompliance(double stiffness, double* compliance, const char* function) {
  if (!finiteNonNegative(stiffness, "Stiffness", function)) return false;
  if (stiffness == 0.0) {
    *compliance = DBL_MAX;
    return true;
  }
  if (!finiteStiffness(stiffness, function)) return false;
  *compliance = QelComplianceFromStiffness(stiffness);
  return true;
}

template <class T, class V>
V* fieldAddress(T* r, V T::*field, const char* function) {
  return present(r, function) ? &(r->*field) : nullptr;
}

// 1 when the field holds the value.
template <class T, class V>
int fieldIs(const T* r, V T::*field, std::type_identity_t<V> value, const char* function) {
  return present(r, function) && r->*field == value ? 1 : 0;
}

// Name of the owning high-level constraint for messages; "(no owner)" without one.
const char* ownerName(const QeldBaseConstraint* c);
// The owner's attachment of the slot in world coordinates; false when there is none to use.
bool ownerAttachment(const QeldBaseConstraint* c, int slot, double T[16]);

}  // namespace QeldConstraintDetail
