// The registrars of the geometry families, in the order of the interaction table's design. Pairs
// whose tests are not in the library yet are named at their places and join there.
#include "QelcRegisterInteractions.h"

#include "IxHeightFieldLineSegment.h"
#include "IxPrimitiveLineSegment.h"
#include "QelcComposite.h"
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
  // Cone-plane, cone-sphere, cone-box, cone-cone and the cone's segment cast join here.
  QelcBoxCylinderRegisterInteraction();
  QelcCylinderPlaneRegisterInteraction();
  QelcCylinderSphereRegisterInteraction();
  QelcCylinderCylinderRegisterInteraction();
  QelcCylinderLineSegmentRegisterInteraction();
  // Cone-cylinder joins here.
  QelcSphereTriangleListRegisterInteraction();
  QelcBoxTriangleListRegisterInteraction();
  QelcCylinderTriangleListRegisterInteraction();
  return 1;
}

int QelcHolesPrimitivesRegisterInteractions() {
  // The sphere hole with capsule, sphere, box and cylinder; the box hole with sphere, box,
  // cylinder and capsule; the cylinder hole with sphere, box, capsule and cylinder join here.
  return 1;
}

int QelcCapsulePrimitiveRegisterInteraction() {
  QelcCapsuleRegisterType();
  // The capsule's segment cast joins here.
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
