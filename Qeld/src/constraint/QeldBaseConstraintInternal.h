#pragma once
// Helpers shared by the sources of the base constraint and its kinds: the row builders they
// install, boundary checks and the owner queries.
#include <ZyFoundation/ZyLog.h>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <type_traits>

#include "QelCheck.h"
#include "QeldBaseConstraint.h"
#include "QeldConstraintKind.h"

struct QeldSingleLimit;
struct QeldContactData;

// The lock builder and the kinds' own builders belong to the row-building layer, which is
// written after the constraint records. They are declared weak so that the library links
// before they exist: a builder that is not linked in is a null address, and then its kind has
// no builder to restore on unlock, a lock cannot be taken and the kind's add-rows function
// stays null (the packer drops such a constraint). Once every builder is defined, the weak
// declarations change nothing.
#define QELD_ADD_ROWS(name) \
  int name(QeldsConstraints*, QeldcConstraintHeader*, const QeldcConstraintParameters*) __attribute__((weak))
QELD_ADD_ROWS(QeldcAddLockJoint);
QELD_ADD_ROWS(QeldcAddBSJoint);
QELD_ADD_ROWS(QeldcAddHinge);
QELD_ADD_ROWS(QeldcAddPrismatic);
QELD_ADD_ROWS(QeldcAddCarWheel2);
QELD_ADD_ROWS(QeldcAddWheelConstraint);
QELD_ADD_ROWS(QeldcAddContact);
QELD_ADD_ROWS(QeldcAddFixedPath);
QELD_ADD_ROWS(QeldcAddRPROJoint);
QELD_ADD_ROWS(QeldcAddUniversal);
QELD_ADD_ROWS(QeldcAddHomokinetic);
QELD_ADD_ROWS(QeldcAddLinear1);
QELD_ADD_ROWS(QeldcAddLinear2);
QELD_ADD_ROWS(QeldcAddLinear3);
QELD_ADD_ROWS(QeldcAddAngular3);
QELD_ADD_ROWS(QeldcAddSpring);
QELD_ADD_ROWS(QeldcAddConeLimit);
QELD_ADD_ROWS(QeldcAddGearRatio);
QELD_ADD_ROWS(QeldcAddScrewJoint);
QELD_ADD_ROWS(QeldcAddWinchJoint);
QELD_ADD_ROWS(QeldcAddDoubleWinchJoint);
QELD_ADD_ROWS(QeldcAddCylindrical);
QELD_ADD_ROWS(QeldcAddDistance);
QELD_ADD_ROWS(QeldcAddDoubleHinge);
QELD_ADD_ROWS(QeldcAddA1P3Joint);
QELD_ADD_ROWS(QeldcAddA2P3Joint);
QELD_ADD_ROWS(QeldcAddMotorJoint);
QELD_ADD_ROWS(QeldcAddGenericConstraint);
#undef QELD_ADD_ROWS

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
