// A cone against a box: overlap only, no contact (a cone falls through it).
#include "QelcConePairsInternal.h"
#include "QelcPrimitivePairs.h"
#include "QelcPrimitives.h"

int QelcConeBoxIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  return QelcConeOverlapOnly(__func__, pair, result, QelcBoxGetTypeId());
}

int QelcConeBoxRegisterInteraction() {
  return QelcPairRegister(QelcConeGetTypeId(), QelcBoxGetTypeId(), QelcConeBoxIntersect, nullptr);
}
