// A cone against a cylinder: overlap only, no contact (a cone falls through it).
#include "QelcConePairsInternal.h"
#include "QelcPrimitivePairs.h"
#include "QelcPrimitives.h"

int QelcConeCylinderIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  return QelcConeOverlapOnly(__func__, pair, result, QelcCylinderGetTypeId());
}

int QelcConeCylinderRegisterInteraction() {
  return QelcPairRegister(QelcConeGetTypeId(), QelcCylinderGetTypeId(), QelcConeCylinderIntersect, nullptr);
}
