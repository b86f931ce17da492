// A capsule (r 0.25, half length 0.5) sunk 0.01 into the top face (z = 0.5) of a wide slab hull:
// standing on an end it is that end's sphere, lying it casts its side and both caps.
#include <gtest/gtest.h>

#include <set>

#include "CnvContactGenerator.h"
#include "CnvGjk.h"
#include "CnvPolyhedron.h"
#include "QelPool.h"
#include "QelcContact.h"
#include "support/QelcPairTestSupport.h"

namespace {

using QelcPairTest::alongX;
using QelcPairTest::at;

constexpr double kR = 0.25, kH = 0.5;

class CnvCapsuleConvexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QelPoolInit(&pool, 2, 64 * int(sizeof(QelcContact)), 8);
    result = {};
    result.contacts = contacts;
    result.capacity = 32;
    result.contactPool = &pool;
    QelcRequestInit(&request);
    request.normalizeVolume = false;
    QelcModelPairReset(&pair, nullptr, nullptr);
    QelcModelPairSetRequestPtr(&pair, &request);
    result.pair = &pair;
    lsVec3 points[8];
    for (int i = 0; i < 8; ++i) points[i] = {(i & 1) ? 5.0 : -5.0, (i & 2) ? 5.0 : -5.0, (i & 4) ? 0.5 : -3.5};
    slab = cnvComputeHull(8, points, 1, nullptr);
    segment = cnvCreateLineSegment(kH);
    ASSERT_NE(slab, nullptr);
    ASSERT_NE(segment, nullptr);
    for (int i = 0; i < slab->vertexCount; ++i)
      if (slab->vertices[i].position.z > 0.0) top = &slab->vertices[i];
  }
  void TearDown() override {
    cnvFreeHull(slab);
    cnvFreeHull(segment);
    QelPoolTerm(&pool);
  }
  // Runs the generator for the capsule at pose, 0.01 deep, normal up.
  std::set<int> endsOfContacts(lsTransform pose) {
    Convex A = {segment, &pose, kR};
    Convex B = {slab, &identity, 0.0};
    const lsVec3 up = {0, 0, 1}, down = {0, 0, -1};
    lsVec3 dir;
    pose.inverseTransformWithoutTranslate(down, dir);
    CnvGetContactListWalkForCapsule(&result, &A, &B, &dir, &up, &up, -0.01, nullptr, nullptr, nullptr, top);
    std::set<int> ends;
    for (int i = 0; i < result.contactCount; ++i) {
      ends.insert(contacts[i].index1);
      QelcPairTest::expectNear(contacts[i].normal, up, 0.0);
      EXPECT_GE(contacts[i].separation, -0.01 - 1e-9);
    }
    return ends;
  }
  QelPool pool;
  QelcRequest request;
  QelcModelPair pair;
  QelcContact contacts[32];
  QelcIntersectResult result;
  CnvPolyhedron* slab = nullptr;
  CnvPolyhedron* segment = nullptr;
  CnvPolyhedronVertex* top = nullptr;
  lsTransform identity = at({0, 0, 0});
};

}  // namespace

// Standing on its lower end: the end-sphere path, every contact on end -1 (the end toward the
// slab).
TEST_F(CnvCapsuleConvexTest, StandingOnAnEndEveryContactIsThatEnds) {
  EXPECT_EQ(endsOfContacts(at({0.2, 0.1, 0.5 + kR + kH - 0.01})), (std::set<int>{-1}));
  EXPECT_GE(result.contactCount, 1);
}

// Lying along x: the side and both caps are cast, so contacts come from the side and from both
// ends.
TEST_F(CnvCapsuleConvexTest, LyingBothCapsAreTested) {
  const std::set<int> ends = endsOfContacts(alongX({0.2, 0.1, 0.5 + kR - 0.01}));
  EXPECT_TRUE(ends.count(1)) << "near end";
  EXPECT_TRUE(ends.count(-1)) << "far end";
  EXPECT_GE(result.contactCount, 3);
}
