#pragma once
// What the per-type segment casts share at their boundary.
#include "QelCheck.h"
#include "QelScalar.h"
#include "QelcCore.h"
#include "QelcModel.h"

// Refuses, under the caller's name, a null model, segment end or hit record, a model whose
// geometry is not of the cast's type (named by what, e.g. "triangle list"), and a segment point
// that is not finite: one debug message, false.
inline bool IxSegmentCastAccepted(const char* function, const QelcModel* model, const double* from, const double* to,
                                  const void* hit, int type, const char* what) {
  if (!model) return QelRefuse(function, "Model is null.\n");
  if (!from || !to) return QelRefuse(function, "Input is null.\n");
  if (!hit) return QelRefuse(function, "Output is null.\n");
  if (!model->geometry || model->geometry->typeId != type)
    return QelRefuse(function, "The model's geometry is not a %s.\n", what);
  if (!QelIsFinite3(from) || !QelIsFinite3(to)) return QelRefuse(function, "The segment is not finite.\n");
  return true;
}
