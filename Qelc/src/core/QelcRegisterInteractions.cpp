// The registrars of the geometry families, in the order of the interaction table's design. Pairs
// whose tests are not in the library yet are named at their places and join there.
#include "QelcRegisterInteractions.h"

#include "IxCapsuleConeLineSegment.h"
#include "IxHeightFieldLineSegment.h"
#include "IxPrimitiveLineSegment.h"
#include "QelcComposite.h"
#include "QelcHolePairs.h"
#include "QelcCore.h"
#include "QelcInteractions.h"
#include "QelcPrimitivePairs.h"
#include "QelcPrimitives.h"
#include "QelcTerrainPairs.h"

int QelcSphereBoxPlaneRegisterInteractions() {
  QelcSphereSphereRegisterInteraction();
  QelcBoxBoxRegisterInteraction();
  QelcBoxPlaneRegisterInteraction();
  QelcBoxSphereRegisterInteraction();
  QelcSpherePlaneRegisterInteraction();
  QelcBoxLineSegmentRegisterInteraction();
  QelcSphereLineSegmentRegisterInteraction();
  QelcPlaneLineSegmentRegisterInteraction();
  return 1;
}

int QelcPrimitivesRegisterInteractions() {
  QelcSphereBoxPlaneRegisterInteractions();
  QelcConePlaneRegisterInteraction();
  QelcConeSphereRegisterInteraction();
  QelcConeBoxRegisterInteraction();
  QelcConeConeRegisterInteraction();
  QelcConeLineSegmentRegisterInteraction();
  QelcBoxCylinderRegisterInteraction();
  QelcCylinderPlaneRegisterInteraction();
  QelcCylinderSphereRegisterInteraction();
  QelcCylinderCylinderRegisterInteraction();
  QelcCylinderLineSegmentRegisterInteraction();
  QelcConeCylinderRegisterInteraction();
  QelcSphereTriangleListRegisterInteraction();
  QelcBoxTriangleListRegisterInteraction();
  QelcCylinderTriangleListRegisterInteraction();
  return 1;
}

int QelcHolesPrimitivesRegisterInteractions() {
  QelcSphereHoleCapsuleRegisterInteraction();
  QelcSphereHoleSphereRegisterInteraction();
  QelcSphereHoleBoxRegisterInteraction();
  QelcSphereHoleCylinderRegisterInteraction();
  QelcBoxHoleSphereRegisterInteraction();
  QelcBoxHoleBoxRegisterInteraction();
  QelcBoxHoleCylinderRegisterInteraction();
  QelcBoxHoleCapsuleRegisterInteraction();
  QelcCylinderHoleSphereRegisterInteraction();
  QelcCylinderHoleBoxRegisterInteraction();
  QelcCylinderHoleCapsuleRegisterInteraction();
  QelcCylinderHoleCylinderRegisterInteraction();
  return 1;
}

int QelcCapsulePrimitiveRegisterInteraction() {
  QelcCapsuleRegisterType();
  QelcCapsuleLineSegmentRegisterInteraction();
  QelcCapsulePlaneRegisterInteraction();
  QelcCapsuleSphereRegisterInteraction();
  QelcBoxCapsuleRegisterInteraction();
  QelcCylinderCapsuleRegisterInteraction();
  QelcCapsuleCapsuleRegisterInteraction();
  return QelcCapsuleTriangleListRegisterInteraction();
}

int QelcHeightFieldQueryInterfacePrimitivesRegisterInteractions() {
  QelcSphereHeightFieldQueryInterfaceRegisterInteraction();
  QelcBoxHeightFieldQueryInterfaceRegisterInteraction();
  QelcCylinderHeightFieldQueryInterfaceRegisterInteraction();
  QelcCapsuleHeightFieldQueryInterfaceRegisterInteraction();
  return QelcHeightFieldQueryInterfaceLineSegmentRegisterInteraction();
}

int QelcCompositeGenericRegisterInteractions() {
  QelcInteractions f;
  QelcInteractionsInit(&f);
  f.intersect = QelcCompositeGenericIntersect;
  const int capacity = QelcGeometryGetRegisteredTypeMaxId();
  for (int t = 0; t < capacity; ++t) QelcInteractionTableSetElement(kQelcGeometryComposite, t, &f, nullptr);
  return QelcCompositeLineSegmentRegisterInteraction();
}

int QelcCompositeGenericRegisterDistance() {
  const int capacity = QelcGeometryGetRegisteredTypeMaxId();
  for (int t = 0; t < capacity; ++t)
    QelcInteractionTableRegisterApproximateDistanceFn(kQelcGeometryComposite, t,
                                                      QelcCompositeGenericApproximateDistance);
  return 1;
}

int QelcCompositeLineSegmentRegisterInteraction() {
  QelcLineSegRegisterInteraction(kQelcGeometryComposite, QelcCompositeLineSegmentIntersect);
  return 1;
}
