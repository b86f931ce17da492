// Two cylinders. The pair's contacts join later; its safe time bounds both shapes.
#include "QelcPairsInternal.h"
#include "QelcPrimitivePairs.h"
#include "QelcPrimitives.h"

// Both cylinders bounded by (r, r, r + half height).
int QelcCylinderCylinderSafeTime(QelcModelPair* pair, double dt, QelcSafeTimeResult* result) {
  return QelcPairBoxBoundSafeTime(__func__, pair, dt, result, QelcCylinderGetTypeId(), QelcCylinderGetTypeId(),
                                  [](const QelcPairModels& m, double* hA, double* hB) {
                                    QelcPairRoundBound(QelcCylinderGetRadius(m.geometryA),
                                                       QelcCylinderGetHalfHeight(m.geometryA), hA);
                                    QelcPairRoundBound(QelcCylinderGetRadius(m.geometryB),
                                                       QelcCylinderGetHalfHeight(m.geometryB), hB);
                                  });
}

// The entry at its place with its safe time; the intersect slot stays empty until the pair's
// contacts join (the dispatch answers 0 without one).
int QelcCylinderCylinderRegisterInteraction() {
  return QelcPairRegister(QelcCylinderGetTypeId(), QelcCylinderGetTypeId(), nullptr, QelcCylinderCylinderSafeTime);
}
