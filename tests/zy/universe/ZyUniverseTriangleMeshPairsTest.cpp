// After a universe has started the collision layer, the triangle mesh's pairs with meshes,
// triangle lists and height fields stand in the interaction table: the intersect each, the mesh
// first, the reversed entries exchanging.
#include <gtest/gtest.h>

#include <Zy/ZyFrame>
#include <Zy/ZyUniverse>

#include "QelcCore.h"
#include "QelcInteractions.h"
#include "QelcTriangleMeshDistance.h"
#include "QelcTriangleMeshHeightField.h"
#include "QelcTriangleMeshTriangleList.h"
#include "QelcTriangleMeshTriangleMesh.h"

namespace {

// The eight slots in their order: hello, goodbye, intersect, path intersect, safe time, distance,
// approximate distance, uses multithreading.
const void* slotOf(const QelcInteractions& f, int k) {
  const void* slots[8] = {reinterpret_cast<const void*>(f.hello),
                          reinterpret_cast<const void*>(f.goodbye),
                          reinterpret_cast<const void*>(f.intersect),
                          reinterpret_cast<const void*>(f.pathIntersect),
                          reinterpret_cast<const void*>(f.safeTime),
                          reinterpret_cast<const void*>(f.distance),
                          reinterpret_cast<const void*>(f.approximateDistance),
                          reinterpret_cast<const void*>(f.usesMultithreading)};
  return slots[k];
}

}  // namespace

TEST(ZyUniverseTriangleMeshPairsTest, TheMeshPairsStandAfterStartUp) {
  Zy::ZyUniverse universe(2000, 10000, nullptr);
  struct Row {
    int other;
    QelcIntersectFn intersect;
  };
  const Row rows[] = {{kQelcGeometryTriangleMesh, QelcTriangleMeshTriangleMeshIntersect},
                      {kQelcGeometryTriangleList, QelcTriangleMeshTriangleListIntersect},
                      {kQelcGeometryHeightFieldQueryInterface, QelcTriangleMeshHeightFieldQueryInterfaceIntersect}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.other);
    const QelcInteractionTableElement* e = QelcInteractionTableGetElementPtr(kQelcGeometryTriangleMesh, r.other);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->swap, 0u);
    EXPECT_EQ(e->interactions.intersect, r.intersect);
    // The mesh-mesh entry also carries its two distances (slots 5 and 6).
    if (r.other == kQelcGeometryTriangleMesh) {
      EXPECT_EQ(e->interactions.distance, QelcTriangleMeshTriangleMeshDistance);
      EXPECT_EQ(e->interactions.approximateDistance, QelcTriangleMeshTriangleMeshApproximateDistance);
    }
    for (int k = 0; k < 8; ++k) {
      const bool distance = r.other == kQelcGeometryTriangleMesh && (k == 5 || k == 6);
      if (k == 2 || distance) continue;
      EXPECT_EQ(slotOf(e->interactions, k), nullptr) << "slot " << k;
    }
    if (r.other == kQelcGeometryTriangleMesh) continue;
    const QelcInteractionTableElement* reversed = QelcInteractionTableGetElementPtr(r.other, kQelcGeometryTriangleMesh);
    ASSERT_NE(reversed, nullptr);
    EXPECT_EQ(reversed->swap, 1u);
    EXPECT_EQ(reversed->interactions.intersect, r.intersect);
  }
}

// The whole mesh set registered again by an application after the start keeps the mesh-mesh
// distances the start entered.
TEST(ZyUniverseTriangleMeshPairsTest, RegisteringTheMeshSetAfterStartUpKeepsTheDistances) {
  Zy::ZyUniverse universe(2000, 10000, nullptr);
  const int t = kQelcGeometryTriangleMesh;
  const QelcInteractions before = QelcInteractionTableGetElementPtr(t, t)->interactions;
  EXPECT_EQ(QelcTriangleMeshRegisterInteractions(), 1);
  const QelcInteractions& after = QelcInteractionTableGetElementPtr(t, t)->interactions;
  EXPECT_EQ(after.intersect, QelcTriangleMeshTriangleMeshIntersect);
  EXPECT_EQ(after.distance, before.distance);
  EXPECT_EQ(after.approximateDistance, before.approximateDistance);
  EXPECT_EQ(after.distance, QelcTriangleMeshTriangleMeshDistance);
}
