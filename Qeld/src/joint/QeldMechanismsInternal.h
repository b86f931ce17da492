#pragma once
// What the operations of the mechanism kinds (gears, winches, distance couplings) share: their
// kind data behind the kind check, the setters that answer the value they replaced, and the
// checks of a kinematic update.
#include <cmath>
#include <initializer_list>
#include <utility>

#include "QelCheck.h"
#include "QeldBaseConstraintInternal.h"
#include "QeldJointsInternal.h"

namespace QeldMechanismDetail {

// The kind data behind the kind check, shared with every joint source.
using QeldJointDetail::dataOf;

// The field, or 0 without data (already refused).
template <class T, class V>
V valueOf(const T* data, V T::*field) {
  return data ? data->*field : V{};
}

// Stores a finite value and returns the one it replaced; 0 and nothing stored without data or
// for NaN and ±inf (refused).
template <class T>
double replaceFinite(T* data, double T::*field, double value, const char* function) {
  if (!data || !QeldConstraintDetail::finiteValues(function, {value})) return 0.0;
  return std::exchange(data->*field, value);
}

// As replaceFinite, for a length: a negative one is refused too.
template <class T>
double replaceLength(T* data, double T::*field, double value, const char* function) {
  if (!data || !QeldConstraintDetail::finiteNonNegative(value, "Length", function)) return 0.0;
  return std::exchange(data->*field, value);
}

// The step of a kinematic update: finite and not negative, else refused.
inline bool validStep(double h, const char* function) {
  if (h >= 0.0 && std::isfinite(h)) return true;
  return QelRefuse(function, "The time step must be finite and not negative.\n");
}

// value += h·rate, when the sum is finite (refused otherwise, value unchanged).
inline void advance(double& value, double rate, double h, const char* function) {
  const double next = value + h * rate;
  if (!std::isfinite(next)) {
    QelRefuse(function, "The advanced value would not be finite.\n");
    return;
  }
  value = next;
}

}  // namespace QeldMechanismDetail

// The exported accessors of one double field of a kind's data, reached through the kind's data
// function `data` (constraint, caller's name): a getter (0 when refused), and with it a setter
// that answers the value it replaced, for any finite value or for a length.
#define QELD_MECHANISM_GETTER(Get, data, Data, field) \
  double Get(const QeldBaseConstraint* joint) { return QeldMechanismDetail::valueOf(data(joint, __func__), &Data::field); }
#define QELD_MECHANISM_VALUE(Get, Set, data, Data, field)                                      \
  QELD_MECHANISM_GETTER(Get, data, Data, field)                                                \
  double Set(QeldBaseConstraint* joint, double value) {                                        \
    return QeldMechanismDetail::replaceFinite(data(joint, __func__), &Data::field, value, __func__); \
  }
#define QELD_MECHANISM_LENGTH(Get, Set, data, Data, field)                                     \
  QELD_MECHANISM_GETTER(Get, data, Data, field)                                                \
  double Set(QeldBaseConstraint* joint, double value) {                                        \
    return QeldMechanismDetail::replaceLength(data(joint, __func__), &Data::field, value, __func__); \
  }
