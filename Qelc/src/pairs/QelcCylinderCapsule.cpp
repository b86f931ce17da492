// A cylinder against a capsule. The pair's contacts join later; its safe time bounds both shapes.
#include "QelcPairsInternal.h"
#include "QelcPrimitivePairs.h"
#include "QelcPrimitives.h"

// The cylinder bounded by (r, r, r + half height), the capsule by (r, r, r + half length).
int QelcCylinderCapsuleSafeTime(QelcModelPair* pair, double dt, QelcSafeTimeResult* result) {
  return QelcPairBoxBoundSafeTime(__func__, pair, dt, result, QelcCylinderGetTypeId(), QelcCapsuleGetTypeId(),
                                  [](const QelcPairModels& m, double* hA, double* hB) {
                                    QelcPairRoundBound(QelcCylinderGetRadius(m.geometryA),
                                                       QelcCylinderGetHalfHeight(m.geometryA), hA);
                                    QelcPairRoundBound(QelcCapsuleGetRadius(m.geometryB),
                                                       QelcCapsuleGetHalfLength(m.geometryB), hB);
                                  });
}

// The entry at its place with its safe time; the intersect slot stays empty until the pair's
// contacts join (the dispatch answers 0 without one).
int QelcCylinderCapsuleRegisterInteraction() {
  return QelcPairRegister(QelcCylinderGetTypeId(), QelcCapsuleGetTypeId(), nullptr, QelcCylinderCapsuleSafeTime);
}
