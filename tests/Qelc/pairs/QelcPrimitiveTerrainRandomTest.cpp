// Seeded random poses of the eight primitive-terrain pairs over a bumpy field with neighbour
// data and over the same triangles as a list: every answer leaves the count within the room,
// writes nothing past the capacity, and only finite contacts with unit normals and scratch 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "CxRGHeightField.h"
#include "QelcHeightFieldQueryInterface.h"
#include "QelcPrimitives.h"
#include "QelcTerrainPairs.h"
#include "QelcTriangleList.h"
#include "support/QelcPairTestSupport.h"
#include "support/TerrainGrid.h"

namespace {

// The poses below cap the capacity this far under the contact array's size, so there are always
// records left to watch.
constexpr int kGuard = 4;  // records past the capacity that must stay as they were

// 12 × 12 heights in [0, 0.4) at spacing 0.5, with neighbour data, thickness 0.2, no extended box.
struct BumpyGround : ZyTest::TerrainGrid {
  // Draws the heights from the test's own generator, so the seed fixes the ground, and the poses
  // continue from where the heights stopped.
  explicit BumpyGround(std::mt19937& rng)
      : TerrainGrid(12, 0.5, -3.0, -3.0, 0,
                    [&rng](int, int) { return std::uniform_real_distribution<double>(0.0, 0.4)(rng); }) {
    CxRGHeightFieldSetUseExtendedBoundingBox(field, false);
    CxRGHeightFieldSetSurfaceThickness(field, 0.2);
    CxRGHeightFieldSetUpdateAdjacentTrianglesEnabled(field, true);
  }
  // Hides the base's list, hence the qualified call, and fixes its arguments for this grid.
  QelcGeometry* list() { return TerrainGrid::list(6, 6, 1); }
};

// Holds plain function pointers, which the lambdas below convert to because they capture nothing;
// list picks the ground the shape is tested against.
struct PairKind {
  const char* name;
  QelcIntersectFn f;
  bool list;
  QelcGeometry* (*shape)();
};

// The field and list rows use the same four shapes in the same sizes.
const PairKind kKinds[] = {
    {"box field", QelcBoxHeightFieldQueryInterfaceIntersect, false, [] { return QelcBoxCreate(0.8, 0.6, 0.5); }},
    {"capsule field", QelcCapsuleHeightFieldQueryInterfaceIntersect, false, [] { return QelcCapsuleCreate(0.3, 0.8); }},
    {"cylinder field", QelcCylinderHeightFieldQueryInterfaceIntersect, false,
     [] { return QelcCylinderCreate(0.35, 0.7); }},
    {"sphere field", QelcSphereHeightFieldQueryInterfaceIntersect, false, [] { return QelcSphereCreate(0.4); }},
    {"box list", QelcBoxTriangleListIntersect, true, [] { return QelcBoxCreate(0.8, 0.6, 0.5); }},
    {"capsule list", QelcCapsuleTriangleListIntersect, true, [] { return QelcCapsuleCreate(0.3, 0.8); }},
    {"cylinder list", QelcCylinderTriangleListIntersect, true, [] { return QelcCylinderCreate(0.35, 0.7); }},
    {"sphere list", QelcSphereTriangleListIntersect, true, [] { return QelcSphereCreate(0.4); }},
};

}  // namespace

TEST(QelcPrimitiveTerrainRandomTest, SeededPosesStayWithinTheirRoomAndFinite) {
  // Clears what an earlier test may have left, for instance one that an ASSERT ended before its
  // own QelcTerm.
  QelcTerm();
  QelcInit(20, 20);
  // A fixed seed makes a failure repeatable with the same build. Another standard library may give
  // other poses, since the distributions are not laid down bit for bit.
  std::mt19937 rng(56);
  BumpyGround ground(rng);
  // The heights span -3.0 to 2.5 in x and y, so positions reach 0.5 past each edge, and z runs
  // from below the surface to clear above it.
  std::uniform_real_distribution<double> xy(-3.5, 3.0), z(-0.3, 1.0), unit(-1.0, 1.0), angle(0.0, 3.14159);
  // Both ranges include 0 and are drawn independently, so the max count can exceed the capacity.
  std::uniform_int_distribution<int> capacityOf(0, 12), maxCountOf(0, 6);
  std::vector<QelcUserTriangle> listBuffer(400);
  QelcTriangleList* resultList = QelcTriangleListCreate(nullptr, 1, 1, 1);
  // The list now writes into listBuffer, which must neither be resized nor go away while the list
  // is in use.
  resultList->triangles = listBuffer.data();
  resultList->capacity = static_cast<uint32_t>(listBuffer.size());
  int touching = 0;
  for (const PairKind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    QelcPairTest::ShapePair p(kind.shape(), nullptr, kind.list ? ground.list() : ground.heightField(), nullptr);
    // The model reads its pose from this matrix, so assigning p.a.transform in the loop moves the
    // shape without another call.
    QelcModelSetTransformPtr(p.a.model, &p.a.transform.m[0][0]);
    p.result.userTriangleList = resultList;
    for (int n = 0; n < 300; ++n) {
      lsVec3 axis = {unit(rng), unit(rng), unit(rng)};
      const double len = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
      // A very short vector has no dependable direction once divided by its length; such a draw is
      // skipped.
      if (len < 1e-3) continue;
      axis = {axis.x / len, axis.y / len, axis.z / len};
      p.a.transform = QelcPairTest::turned(axis, angle(rng), {xy(rng), xy(rng), z(rng)});
      const int capacity = capacityOf(rng);
      p.request.contactMaxCount = maxCountOf(rng);
      // Fills every byte, padding included, so that whole records can be compared with memcmp.
      std::memset(p.contacts, 0x5A, sizeof p.contacts);
      QelcContact guard;
      std::memset(&guard, 0x5A, sizeof guard);
      p.result.capacity = std::min(capacity, QelcPairTest::kPairCapacity - kGuard);
      // The result still carries the previous pose's counts, so the call has to set them even on a
      // miss.
      const int answer = p.run(kind.f);
      const QelcIntersectResult& r = p.result;
      ASSERT_TRUE(answer == 0 || answer == 1);
      ASSERT_GE(r.contactCount, 0);
      // The reduction keeps up to the max count per normal group: the capacity bounds the whole.
      ASSERT_LE(r.contactCount, p.result.capacity);
      // With a max count of 0 the answer may still be 1, but no contact may be recorded.
      if (p.request.contactMaxCount == 0 || answer == 0) {
        EXPECT_EQ(r.contactCount, 0);
      }
      touching += answer;
      // Starts at the capacity, not at the contact count: records between the two may serve as
      // working space. With capacity 5, records 5 and up must be unchanged.
      for (int i = p.result.capacity; i < QelcPairTest::kPairCapacity; ++i)
        ASSERT_EQ(std::memcmp(&p.contacts[i], &guard, sizeof guard), 0) << "record " << i << " written";
      for (int i = 0; i < r.contactCount; ++i) {
        const QelcContact& c = r.contacts[i];
        ASSERT_TRUE(std::isfinite(c.position.x) && std::isfinite(c.position.y) && std::isfinite(c.position.z));
        ASSERT_TRUE(std::isfinite(c.separation));
        EXPECT_NEAR(c.normal.x * c.normal.x + c.normal.y * c.normal.y + c.normal.z * c.normal.z, 1.0, 1e-6);
        // The fill pattern is not 0.0, so this shows that volume was written.
        EXPECT_EQ(c.volume, 0.0);
      }
    }
  }
  // Out of at most 8 × 300 = 2400 poses. Without this, poses that all missed would pass the checks
  // above.
  EXPECT_GT(touching, 100);  // the poses do reach the ground
  QelcTriangleListDestroy(resultList);
  QelcTerm();
}
