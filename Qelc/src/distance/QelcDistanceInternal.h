#pragma once
// What the primitive and convex distance functions share: the boundary checks of a pair and the
// writing of a result.
#include <cfloat>

#include "QelcPairQueries.h"
#include "QelcPairsInternal.h"
#include "lsTransform.h"
#include "lsVec3.h"

// Refuses (debug, false, result untouched) a null pair or result, a pair without both models and
// geometries and geometries of other types than typeA and typeB (-1: any); sets both ids to -1 and reads the models; a transform that is not finite is refused
// (debug, false) with DBL_MAX in both distance fields.
inline bool QelcDistanceBegin(const char* function, QelcModelPair* pair, QelcDistanceResult* result, int typeA,
                              int typeB, QelcPairModels& m) {
  if (!pair) return QelRefuse(function, "Pair is null.\n");
  if (!result) return QelRefuse(function, "Result is null.\n");
  if (!QelcPairModelsOfTypes(function, pair, typeA, typeB)) return false;
  result->featureId0 = result->featureId1 = -1;
  if (!QelcPairModelsRead(function, pair, m)) {
    result->distance = result->distanceUpperBound = DBL_MAX;
    return false;
  }
  return true;
}

// A closed-form answer: points from the first model's frame T to world, the distance in both
// fields.
inline void QelcDistanceWrite(QelcDistanceResult* result, const lsTransform& T, double distance, const lsVec3& p0,
                              const lsVec3& p1) {
  T.transform(p0, result->point0);
  T.transform(p1, result->point1);
  result->distance = result->distanceUpperBound = distance;
}
