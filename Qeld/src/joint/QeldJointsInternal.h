#pragma once
// What the joint sources share: the kind check of the per-kind operations and the typed view
// of a record's kind data.
#include "QeldBaseConstraintInternal.h"
#include "QeldJointKinds.h"

namespace QeldJointDetail {

// A live record of the kind. A null record, one given back to its pool and one of another
// kind are refused in the caller's name.
inline bool ofKind(const QeldBaseConstraint* c, int kind, const char* function) {
  if (!c) return QelRefuse(function, "Constraint is null.\n");
  if (QeldConstraintIsDestroyed(c)) return QelRefuse(function, "Constraint is destroyed.\n");
  if (c->header.kind == kind) return true;
  return QelRefuse(function, "Constraint of kind %d is not of kind %d (%s).\n", c->header.kind, kind,
                   QeldJointKindGetInfo(kind)->name);
}

template <class T>
T* kindData(QeldBaseConstraint* c) {
  return static_cast<T*>(QeldConstraintGetKindData(c));
}
template <class T>
const T* kindData(const QeldBaseConstraint* c) {
  return kindData<T>(const_cast<QeldBaseConstraint*>(c));
}

// The kind data of a live constraint of the kind; null, refused in the caller's name, for a
// null constraint, a destroyed one or one of another kind.
template <class T>
T* dataOf(QeldBaseConstraint* c, int kind, const char* function) {
  return ofKind(c, kind, function) ? kindData<T>(c) : nullptr;
}
template <class T>
const T* dataOf(const QeldBaseConstraint* c, int kind, const char* function) {
  return dataOf<T>(const_cast<QeldBaseConstraint*>(c), kind, function);
}

}  // namespace QeldJointDetail
