// A cone against a cone: overlap only, no contact (a cone falls through it).
#include "QelcConePairsInternal.h"
#include "QelcPrimitivePairs.h"
#include "QelcPrimitives.h"

int QelcConeConeIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  return QelcConeOverlapOnly(__func__, pair, result, QelcConeGetTypeId());
}

int QelcConeConeRegisterInteraction() {
  return QelcPairRegister(QelcConeGetTypeId(), QelcConeGetTypeId(), QelcConeConeIntersect, nullptr);
}
