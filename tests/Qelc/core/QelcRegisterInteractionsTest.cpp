// The start of the collision layer and its registrars: after the first INCREF every pair with a
// composite reaches the composite's functions and nothing else, the pairs that exist have their
// functions, every other entry is empty, the composite, the convex mesh, the triangle mesh, box,
// sphere, plane, cylinder, capsule, cone, the height-field query geometry and the triangle list
// alone have segment casts (the mesh alone an all-hits one), and the thresholds, tolerance and default
// request are the start's; the last DECREF ends the layer and the next INCREF makes it again the
// same. Registrars run twice write the same table.
#include "QelcRegisterInteractions.h"

#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "CnvScratchTriangles.h"
#include "IxCapsuleConeLineSegment.h"
#include "IxHeightFieldLineSegment.h"
#include "IxPrimitiveLineSegment.h"
#include "IxTriangleListLineSegment.h"
#include "IxTriangleMeshLineSegment.h"
#include "QelcComposite.h"
#include "QelcContact.h"
#include "QelcContactSimplify.h"
#include "QelcConvexMesh.h"
#include "QelcConvexMeshTerrain.h"
#include "QelcTriangleMeshPairs.h"
#include "QelcCore.h"
#include "QelcHeightFieldDistance.h"
#include "QelcHolePairs.h"
#include "QelcInteractions.h"
#include "QelcModel.h"
#include "QelcModelPair.h"
#include "QelcPathIntersect.h"
#include "QelcPrimitiveConvexMesh.h"
#include "QelcPrimitivePairs.h"
#include "QelcPrimitives.h"
#include "QelcPsPairs.h"
#include "QelcRequest.h"
#include "QelcTerrainPairs.h"
#include "QelcTriangleMeshDistance.h"
#include "QelcTriangleMeshHeightField.h"
#include "QelcTriangleMeshPrimitiveDistance.h"
#include "QelcTriangleMeshTriangleList.h"
#include "QelcTriangleMeshTriangleMesh.h"

namespace {

// Held as a plain int so that both tuples in the loop over the two orders below deduce as
// tuple<int, int, bool>; a braced list in a range-for needs elements of one type.
constexpr int kComposite = kQelcGeometryComposite;

// The pairs in the library, by the order they are registered in.
struct Landed {
  // The order matters: (a, b) is the order the functions are registered for, and the lookup (b, a)
  // is expected to carry the swap flag.
  int a, b;
  QelcIntersectFn intersect;
  // Null where the pair has no safe time; the path intersect is then expected to be null too.
  QelcSafeTimeFn safeTime;
};
// A new pair needs a row here, or the sweep over the remaining entries at the end of
// expectStartedLayer reports it as an entry that should be empty.
const Landed kLanded[] = {
    {kQelcGeometrySphere, kQelcGeometrySphere, QelcSphereSphereIntersect, QelcSphereSphereSafeTime},
    {kQelcGeometryBox, kQelcGeometryBox, QelcBoxBoxIntersect, QelcBoxBoxSafeTime},
    {kQelcGeometryBox, kQelcGeometryPlane, QelcBoxPlaneIntersect, QelcBoxPlaneSafeTime},
    {kQelcGeometryBox, kQelcGeometrySphere, QelcBoxSphereIntersect, QelcBoxSphereSafeTime},
    {kQelcGeometrySphere, kQelcGeometryPlane, QelcSpherePlaneIntersect, QelcSpherePlaneSafeTime},
    {kQelcGeometryCone, kQelcGeometryPlane, QelcConePlaneIntersect, nullptr},
    {kQelcGeometryCone, kQelcGeometrySphere, QelcConeSphereIntersect, nullptr},
    {kQelcGeometryCone, kQelcGeometryBox, QelcConeBoxIntersect, nullptr},
    {kQelcGeometryCone, kQelcGeometryCone, QelcConeConeIntersect, nullptr},
    {kQelcGeometryBox, kQelcGeometryCylinder, QelcBoxCylinderIntersect, QelcBoxCylinderSafeTime},
    {kQelcGeometryCylinder, kQelcGeometryPlane, QelcCylinderPlaneIntersect, nullptr},
    {kQelcGeometryCylinder, kQelcGeometrySphere, QelcCylinderSphereIntersect, QelcCylinderSphereSafeTime},
    {kQelcGeometryCylinder, kQelcGeometryCylinder, QelcCylinderCylinderIntersect, QelcCylinderCylinderSafeTime},
    {kQelcGeometrySphereHole, kQelcGeometryCapsule, QelcSphereHoleCapsuleIntersect, nullptr},
    {kQelcGeometrySphereHole, kQelcGeometrySphere, QelcSphereHoleSphereIntersect, nullptr},
    {kQelcGeometrySphereHole, kQelcGeometryBox, QelcSphereHoleBoxIntersect, nullptr},
    {kQelcGeometrySphereHole, kQelcGeometryCylinder, QelcSphereHoleCylinderIntersect, nullptr},
    {kQelcGeometryBoxHole, kQelcGeometrySphere, QelcBoxHoleSphereIntersect, nullptr},
    {kQelcGeometryBoxHole, kQelcGeometryBox, QelcBoxHoleBoxIntersect, nullptr},
    {kQelcGeometryBoxHole, kQelcGeometryCylinder, QelcBoxHoleCylinderIntersect, nullptr},
    {kQelcGeometryBoxHole, kQelcGeometryCapsule, QelcBoxHoleCapsuleIntersect, nullptr},
    {kQelcGeometryCylinderHole, kQelcGeometrySphere, QelcCylinderHoleSphereIntersect, nullptr},
    {kQelcGeometryCylinderHole, kQelcGeometryBox, QelcCylinderHoleBoxIntersect, nullptr},
    {kQelcGeometryCylinderHole, kQelcGeometryCapsule, QelcCylinderHoleCapsuleIntersect, nullptr},
    {kQelcGeometryCylinderHole, kQelcGeometryCylinder, QelcCylinderHoleCylinderIntersect, nullptr},
    {kQelcGeometryCone, kQelcGeometryCylinder, QelcConeCylinderIntersect, nullptr},
    {kQelcGeometrySphere, kQelcGeometryTriangleList, QelcSphereTriangleListIntersect, nullptr},
    {kQelcGeometryBox, kQelcGeometryTriangleList, QelcBoxTriangleListIntersect, nullptr},
    {kQelcGeometryCylinder, kQelcGeometryTriangleList, QelcCylinderTriangleListIntersect, nullptr},
    {kQelcGeometryCapsule, kQelcGeometryPlane, QelcCapsulePlaneIntersect, nullptr},
    {kQelcGeometryCapsule, kQelcGeometrySphere, QelcCapsuleSphereIntersect, QelcCapsuleSphereSafeTime},
    {kQelcGeometryBox, kQelcGeometryCapsule, QelcBoxCapsuleIntersect, QelcBoxCapsuleSafeTime},
    {kQelcGeometryCylinder, kQelcGeometryCapsule, QelcCylinderCapsuleIntersect, QelcCylinderCapsuleSafeTime},
    {kQelcGeometryCapsule, kQelcGeometryCapsule, QelcCapsuleCapsuleIntersect, QelcCapsuleCapsuleSafeTime},
    {kQelcGeometryCapsule, kQelcGeometryTriangleList, QelcCapsuleTriangleListIntersect, nullptr},
    {kQelcGeometrySphere, kQelcGeometryHeightFieldQueryInterface, QelcSphereHeightFieldQueryInterfaceIntersect, nullptr},
    {kQelcGeometryBox, kQelcGeometryHeightFieldQueryInterface, QelcBoxHeightFieldQueryInterfaceIntersect, nullptr},
    {kQelcGeometryCylinder, kQelcGeometryHeightFieldQueryInterface, QelcCylinderHeightFieldQueryInterfaceIntersect,
     nullptr},
    {kQelcGeometryCapsule, kQelcGeometryHeightFieldQueryInterface, QelcCapsuleHeightFieldQueryInterfaceIntersect,
     nullptr},
    {kQelcGeometryConvex, kQelcGeometryConvex, QelcConvexMeshConvexMeshIntersect, nullptr},
    {kQelcGeometryConvex, kQelcGeometryPlane, QelcConvexMeshPlaneIntersect, nullptr},
    {kQelcGeometryBox, kQelcGeometryConvex, QelcBoxConvexMeshIntersect, nullptr},
    {kQelcGeometrySphere, kQelcGeometryConvex, QelcSphereConvexMeshIntersect, nullptr},
    {kQelcGeometryCapsule, kQelcGeometryConvex, QelcCapsuleConvexMeshIntersect, nullptr},
    {kQelcGeometryCylinder, kQelcGeometryConvex, QelcCylinderConvexMeshIntersect, nullptr},
    {kQelcGeometryConvex, kQelcGeometryTriangleList, QelcConvexMeshTriangleListIntersect, nullptr},
    {kQelcGeometryConvex, kQelcGeometryHeightFieldQueryInterface, QelcConvexMeshHeightFieldQueryInterfaceIntersect,
     nullptr},
    {kQelcGeometryTriangleMesh, kQelcGeometryConvex, QelcTriangleMeshConvexMeshIntersect, nullptr},
    {kQelcGeometryTriangleMesh, kQelcGeometryPlane, QelcTriangleMeshPlaneIntersect, nullptr},
    {kQelcGeometryTriangleMesh, kQelcGeometrySphere, QelcTriangleMeshSphereIntersect, nullptr},
    {kQelcGeometryTriangleMesh, kQelcGeometryBox, QelcTriangleMeshBoxIntersect, nullptr},
    {kQelcGeometryTriangleMesh, kQelcGeometryCylinder, QelcTriangleMeshCylinderIntersect, nullptr},
    {kQelcGeometryTriangleMesh, kQelcGeometryCapsule, QelcTriangleMeshCapsuleIntersect, nullptr},
    {kQelcGeometryTriangleMesh, kQelcGeometryTriangleMesh, QelcTriangleMeshTriangleMeshIntersect, nullptr},
    {kQelcGeometryTriangleMesh, kQelcGeometryTriangleList, QelcTriangleMeshTriangleListIntersect, nullptr},
    {kQelcGeometryTriangleMesh, kQelcGeometryHeightFieldQueryInterface,
     QelcTriangleMeshHeightFieldQueryInterfaceIntersect, nullptr},
    {kQelcGeometryParticleSystem, kQelcGeometryBox, QelcPsBoxIntersect, nullptr},
    {kQelcGeometryParticleSystem, kQelcGeometryCapsule, QelcPsCapsuleIntersect, nullptr},
    {kQelcGeometryParticleSystem, kQelcGeometryCylinder, QelcPsCylinderIntersect, nullptr},
    {kQelcGeometryParticleSystem, kQelcGeometryPlane, QelcPsPlaneIntersect, nullptr},
    {kQelcGeometryParticleSystem, kQelcGeometrySphere, QelcPsSphereIntersect, nullptr},
    {kQelcGeometryParticleSystem, kQelcGeometryHeightFieldQueryInterface, QelcPsHeightFieldQueryInterfaceIntersect,
     nullptr},
    {kQelcGeometryParticleSystem, kQelcGeometryTriangleList, QelcPsTriangleListIntersect, nullptr},
};

// Matches a pair in either order, because the sweep that uses it visits (a, b) and (b, a) as
// separate entries.
bool landed(int a, int b) {
  for (const Landed& l : kLanded)
    if ((l.a == a && l.b == b) || (l.a == b && l.b == a)) return true;
  return false;
}

// Gives the functions alone; the swap flag and the selector sit beside them in the element, so
// checks of those fetch the element itself.
const QelcInteractions& slots(int a, int b) { return QelcInteractionTableGetElementPtr(a, b)->interactions; }

// The layer as the start leaves it.
void expectStartedLayer() {
  // Used as an exclusive bound: with 36 the loops below visit the ids 0 to 35.
  const int n = QelcGeometryGetRegisteredTypeMaxId();
  // Fatal, since every loop below runs to n. It leaves only this helper, so the calling test still
  // goes on to its DECREF.
  ASSERT_EQ(n, 36);
  EXPECT_EQ(QelcCompositeGetTypeId(), kComposite);
  for (int t = 0; t < n; ++t) {
    SCOPED_TRACE(t);
    // Both orders: the composite becomes model A.
    for (const auto& [a, b, swap] : {std::tuple{t, kComposite, t != kComposite}, std::tuple{kComposite, t, false}}) {
      const QelcInteractionTableElement* e = QelcInteractionTableGetElementPtr(a, b);
      // For a type t other than the composite, (t, composite) is swapped and (composite, t) is
      // not. When t is the composite both lookups reach the same element, which is not swapped.
      EXPECT_EQ(e->swap, swap ? 1u : 0u);
      QelcInteractions expect;
      // Starts from the library's own empty record and sets the two expected functions, so the
      // byte comparison below also fails on a stray hello, safe time, path intersect or exact
      // distance in a composite pair.
      QelcInteractionsInit(&expect);
      expect.intersect = QelcCompositeGenericIntersect;
      expect.approximateDistance = QelcCompositeGenericApproximateDistance;
      EXPECT_EQ(std::memcmp(&e->interactions, &expect, sizeof expect), 0);
      EXPECT_EQ(e->selector, nullptr);
    }
    // Types not named in this chain fall through to null: a sphere hole, a box hole or a particle
    // system, for instance, must have no segment cast.
    const QelcLineSegIntersectFn cast = t == kComposite                  ? QelcCompositeLineSegmentIntersect
                                        : t == kQelcGeometryConvex       ? IxConvexLineSegment
                                        : t == kQelcGeometryTriangleMesh ? IxTriangleMeshLineSegment
                                        : t == kQelcGeometryBox          ? IxBoxLineSegment
                                        : t == kQelcGeometrySphere       ? IxSphereLineSegment
                                        : t == kQelcGeometryPlane        ? IxPlaneLineSegment
                                        : t == kQelcGeometryCylinder     ? IxCylinderLineSegment
                                        : t == kQelcGeometryCapsule      ? IxCapsuleLineSegment
                                        : t == kQelcGeometryCone         ? IxConeLineSegment
                                        : t == kQelcGeometryHeightFieldQueryInterface
                                            ? IxHeightFieldQueryInterfaceLineSegment
                                        : t == kQelcGeometryTriangleList ? IxTriangleListLineSegment
                                                                         : nullptr;
    EXPECT_EQ(QelcLineSegGetIntersectFnPtr(t), cast);
    // Only the mesh casts for every hit at once; the others' lists are built of single hits.
    EXPECT_EQ(QelcLineSegGetIntersectListFnPtr(t),
              t == kQelcGeometryTriangleMesh ? IxTriangleMeshLineSegmentIntersectionList : nullptr);
  }
  for (const Landed& l : kLanded) {
    // Both ids are below 36, so the traced number splits back into the pair: ids 10 and 11 would
    // show as 1011.
    SCOPED_TRACE(l.a * 100 + l.b);
    const QelcInteractions& f = slots(l.a, l.b);
    EXPECT_EQ(f.intersect, l.intersect);
    EXPECT_EQ(f.safeTime, l.safeTime);
    // The generic path intersect goes with the safe time. Sphere against sphere has both, while
    // cone against plane has a null safe time and so must have a null path intersect.
    EXPECT_EQ(f.pathIntersect, l.safeTime ? QelcGenericPathIntersectWithSafeTime : nullptr);
    // The mirrored entry is marked as swapped. A type paired with itself has only one entry, which
    // must stay unswapped.
    EXPECT_EQ(QelcInteractionTableGetElementPtr(l.b, l.a)->swap, l.a != l.b ? 1u : 0u);
    // Convex rows keep their warm-start record from hello to goodbye.
    const bool convex = l.a == kQelcGeometryConvex || l.b == kQelcGeometryConvex;
    // The convex mesh may be on either side of the row, as in box against convex, and the same
    // hello and goodbye serve every such pair. All other rows must have neither.
    EXPECT_EQ(f.hello, convex ? QelcConvexMeshConvexMeshHello : nullptr);
    EXPECT_EQ(f.goodbye, convex ? QelcConvexMeshConvexMeshGoodbye : nullptr);
  }
  // Twelve pairs have a safe time, each its own, behind the generic path intersect.
  int withSafeTime = 0;
  // Starting b at a visits each unordered pair once. Visiting the mirrored entries as well would
  // count a pair of two different types twice.
  for (int a = 0; a < n; ++a)
    for (int b = a; b < n; ++b) {
      const QelcInteractions& f = slots(a, b);
      if (!f.safeTime) continue;
      ++withSafeTime;
      EXPECT_EQ(f.pathIntersect, QelcGenericPathIntersectWithSafeTime) << a << ", " << b;
      // Compares with every other unordered pair. Entries without a safe time pass by themselves,
      // since f.safeTime is not null here, and the mirror of (a, b) is never reached because d
      // starts at c.
      for (int c = 0; c < n; ++c)
        for (int d = c; d < n; ++d)
          if (c != a || d != b) {
            EXPECT_NE(slots(c, d).safeTime, f.safeTime) << a << ", " << b;
          }
    }
  EXPECT_EQ(withSafeTime, 12);
  // Two meshes have both distances.
  const int mesh = kQelcGeometryTriangleMesh;
  // Looked up apart from the rows above, because those hold no distance functions.
  EXPECT_EQ(slots(mesh, mesh).distance, QelcTriangleMeshTriangleMeshDistance);
  EXPECT_EQ(slots(mesh, mesh).approximateDistance, QelcTriangleMeshTriangleMeshApproximateDistance);
  // A mesh and a height field have an approximate distance to a sphere, box or cylinder.
  const int field = kQelcGeometryHeightFieldQueryInterface;
  // Accepts the height field on either side, since the sweep below asks for both orders.
  auto measured = [&](int a, int b) {
    return (a == field || b == field) && (a == kQelcGeometrySphere || b == kQelcGeometrySphere ||
                                          a == kQelcGeometryBox || b == kQelcGeometryBox ||
                                          a == kQelcGeometryCylinder || b == kQelcGeometryCylinder);
  };
  for (int p : {kQelcGeometrySphere, kQelcGeometryBox, kQelcGeometryCylinder}) {
    EXPECT_EQ(slots(mesh, p).approximateDistance, QelcTriangleMeshPrimitiveApproximateDistance);
    EXPECT_EQ(slots(p, field).approximateDistance, QelcPrimitiveHeightFieldQueryInterfaceApproximateDistance);
  }
  // Unlike the safe time count, this walks the full square of 36 by 36 entries, so a mirrored
  // entry left behind by a pair that is not listed is found too.
  for (int a = 0; a < n; ++a)
    for (int b = 0; b < n; ++b) {
      if (a == kComposite || b == kComposite || landed(a, b) || (a == mesh && b == mesh) || measured(a, b)) continue;
      const QelcInteractionTableElement* e = QelcInteractionTableGetElementPtr(a, b);
      // The whole element is compared, so an unregistered pair must also have no swap flag and no
      // selector.
      const QelcInteractionTableElement zero = {};
      EXPECT_EQ(std::memcmp(e, &zero, sizeof zero), 0) << a << ", " << b;
    }
  // Zero is neither of the expected values, so an output that is not written fails the checks
  // below.
  double distance = 0.0, cosine = 0.0;
  QelcGetContactDegeneracyThreshold(&distance, &cosine);
  EXPECT_DOUBLE_EQ(distance, 0.001);
  // This is 0.99 rounded to float and widened to double. A double 0.99 differs by about 1e-8 and
  // would fail this exact comparison.
  EXPECT_EQ(cosine, 0.9900000095367432);
  EXPECT_EQ(QelcModelGetDefaultContactTolerance(), 0.001);
  const QelcRequest* request = QelcGetDefaultRequestPtr();
  // The start puts its own default request in place of the static object; after the last DECREF
  // the pointer must lead back to that object.
  EXPECT_NE(request, &gQelcDefaultRequestObject);
  EXPECT_EQ(request->faceNormalsFirst, 1);
  EXPECT_EQ(request->contactMaxCount, 4);
  EXPECT_NE(sGjkCoherencePool, nullptr);
  EXPECT_GE(CnvScratchTriangleCount(), 1);  // one scratch triangle per thread of the pool
}

}  // namespace

// Goes through a start, an extra reference, the full release and a second start, running the same
// checks after both starts so that anything the release leaves behind shows up as a difference.
TEST(QelcRegisterInteractions, FirstIncrefRegistersTheSameEveryTime) {
  // Ends any layer still up from before, so that the checks see what this start registers.
  QelcTerm();
  ASSERT_EQ(Zy::ZyCollisionDetection_INCREF(), 1u);
  {
    SCOPED_TRACE("first start");
    expectStartedLayer();
  }
  // A further reference starts nothing.
  EXPECT_EQ(Zy::ZyCollisionDetection_INCREF(), 2u);
  // Takes the count from 2 to 1, which must leave the framework standing; only the next call, from
  // 1 to 0, ends the layer.
  Zy::ZyCollisionDetection_DECREF();
  EXPECT_NE(gQelcFramework, nullptr);
  Zy::ZyCollisionDetection_DECREF();
  EXPECT_EQ(gQelcFramework, nullptr);
  // The pool, the scratch triangles, the composite's type id and the default request each have to
  // return to their unstarted state along with the framework.
  EXPECT_EQ(sGjkCoherencePool, nullptr);
  EXPECT_EQ(CnvScratchTriangleCount(), 0);
  EXPECT_EQ(QelcCompositeGetTypeId(), kQelcGeometryNone);
  EXPECT_EQ(QelcGetDefaultRequestPtr(), &gQelcDefaultRequestObject);
  ASSERT_EQ(Zy::ZyCollisionDetection_INCREF(), 1u);
  {
    SCOPED_TRACE("second start");
    expectStartedLayer();
  }
  Zy::ZyCollisionDetection_DECREF();
}

// A pair that learns overlap only makes no contacts: two cones that overlap touch.
TEST(QelcRegisterInteractions, OverlapOnlyPairTouchesWithoutContacts) {
  // A count of 1 also shows that no earlier test in this process still holds a reference; the
  // DECREF at the end keeps that true for later ones.
  ASSERT_EQ(Zy::ZyCollisionDetection_INCREF(), 1u);
  QelcGeometry* first = QelcConeCreate(2, 1, 0.5);
  QelcGeometry* second = QelcConeCreate(2, 1, 0.5);
  // One identity matrix is handed by pointer to both models, so the two equal cones coincide. It
  // outlives the models, which are destroyed before the test returns.
  double at[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  QelcModel* a = QelcModelCreate(first);
  QelcModel* b = QelcModelCreate(second);
  QelcModelSetTransformPtr(a, at);
  QelcModelSetTransformPtr(b, at);
  QelcModelPair pair;
  QelcModelPairReset(&pair, a, b);
  // Comes after the reset has bound the models and before the intersect. The cone pair has no
  // hello function of its own in the table.
  QelcHello(&pair);
  QelcContact contacts[4];
  QelcIntersectResult result;
  result.contacts = contacts;
  // Must match the length of the contacts array. With room for four, a count of 0 below cannot
  // come from a lack of space.
  result.capacity = 4;
  EXPECT_EQ(QelcIntersect(&pair, &result), 1);
  EXPECT_EQ(result.contactCount, 0);
  // The models go first, because they were created from the geometries destroyed after them.
  QelcModelDestroy(a);
  QelcModelDestroy(b);
  QelcGeometryDestroy(first);
  QelcGeometryDestroy(second);
  Zy::ZyCollisionDetection_DECREF();
}

// Every registrar answers 1, and running them all again writes the table they wrote.
TEST(QelcRegisterInteractions, RegistrarsRunTwiceWriteTheSameTable) {
  QelcTerm();
  // Builds the layer by hand instead of through INCREF, so that the registrars can be called one
  // by one; the types are registered before any pair.
  QelcInit(20, 20);
  QelcPrimitivesRegisterTypes();
  QelcCompositeRegisterType();
  // Both runs keep this order, so an entry written by more than one registrar ends with the same
  // writer each time.
  auto runAll = [] {
    EXPECT_EQ(QelcCompositeGenericRegisterInteractions(), 1);
    EXPECT_EQ(QelcPrimitivesRegisterInteractions(), 1);
    EXPECT_EQ(QelcHolesPrimitivesRegisterInteractions(), 1);
    EXPECT_EQ(QelcCapsulePrimitiveRegisterInteraction(), 1);
    EXPECT_EQ(QelcHeightFieldQueryInterfacePrimitivesRegisterInteractions(), 1);
    EXPECT_EQ(QelcCompositeGenericRegisterDistance(), 1);
  };
  runAll();
  const size_t n = size_t(gQelcInteractionTable.dimension);
  // A copy is needed because the second run writes into the same storage. The table is one flat
  // block of dimension times dimension elements.
  std::vector<QelcInteractionTableElement> first(gQelcInteractionTable.elements, gQelcInteractionTable.elements + n * n);
  runAll();
  // Comparing whole elements also catches a registrar that would toggle a swap flag on its second
  // run instead of setting it.
  EXPECT_EQ(std::memcmp(first.data(), gQelcInteractionTable.elements, n * n * sizeof first[0]), 0);
  // The pair is registered as box against plane; asking for it the other way round must give the
  // same function, not an empty entry.
  EXPECT_EQ(slots(kQelcGeometryPlane, kQelcGeometryBox).intersect, QelcBoxPlaneIntersect);
  QelcTerm();
}
