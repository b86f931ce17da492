// The part-part collision requests of a universe: the bridge's symmetric table grown on demand up
// to a cap on request IDs, and new request IDs that repeat a template's row.
#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyCollisionPairRequest>
#include <Zy/ZyFrame>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <climits>
#include <memory>

#include "support/LogCapture.h"

namespace {

using Zy::ZyCollisionPairRequest;
using Zy::ZyUniverse;
using ZyTest::LogCapture;

class ZyPartPartRequestTest : public ::testing::Test {
 protected:
  void SetUp() override { universe = std::make_unique<ZyUniverse>(2000, 10000, nullptr); }
  void TearDown() override {
    universe.reset();
    Zy::ZyFrame::release();
  }
  ZyCollisionPairRequest& request(int a, int b) { return *universe->getPartPartCollisionPairRequest(a, b); }
  std::unique_ptr<ZyUniverse> universe;
};

// An ID past the table grows it to that ID + 1; (a, b) and (b, a) are one record.
TEST_F(ZyPartPartRequestTest, TheTableGrowsToTheLargerIDAndIsSymmetric) {
  ASSERT_EQ(universe->getPartPartCollisionRequestCount(), 6u);
  ZyCollisionPairRequest* r = universe->getPartPartCollisionPairRequest(2, 9);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(universe->getPartPartCollisionRequestCount(), 10u);
  EXPECT_EQ(universe->getPartPartCollisionPairRequest(9, 2), r);
  r->setContactMaxCount(11);
  EXPECT_EQ(request(9, 2).getContactMaxCount(), 11);
  EXPECT_FALSE(universe->setPartPartCollisionRequestCount(10));
  EXPECT_TRUE(universe->setPartPartCollisionRequestCount(12));
  EXPECT_EQ(request(2, 9).getContactMaxCount(), 11);  // kept through growth
}

// Negative IDs and IDs at or above the cap are refused before anything grows: INT_MAX would
// overflow max + 1, a million IDs would ask for half a trillion requests.
TEST_F(ZyPartPartRequestTest, NegativeAndOverCapIDsAreRefusedWithoutGrowth) {
  static_assert(ZyUniverse::kPartPartRequestIDCap == 4096);
  const struct {
    int a, b;
    const char* message;
  } table[] = {
      {-1, 2, "ZyUniverse::getPartPartCollisionPairRequest: negative request ID (-1, 2).\n"},
      {3, -7, "ZyUniverse::getPartPartCollisionPairRequest: negative request ID (3, -7).\n"},
      {0, 4096, "ZyUniverse::getPartPartCollisionPairRequest: request ID 4096 is not below 4096.\n"},
      {INT_MAX, 1, "ZyUniverse::getPartPartCollisionPairRequest: request ID 2147483647 is not below 4096.\n"},
      {1000000, 1000000, "ZyUniverse::getPartPartCollisionPairRequest: request ID 1000000 is not below 4096.\n"},
  };
  for (const auto& row : table) {
    LogCapture logs(Zy::kLogDebug);
    EXPECT_EQ(universe->getPartPartCollisionPairRequest(row.a, row.b), nullptr) << row.a << ", " << row.b;
    EXPECT_TRUE(logs.contains(row.message)) << row.message;
    EXPECT_EQ(universe->getPartPartCollisionRequestCount(), 6u) << row.a << ", " << row.b;
  }
}

// The count setter and a geometry's request ID keep to the same cap: a geometry given ID 10^6
// outside a universe would otherwise grow the table to 2·10^6 IDs on entering one (growth stops
// at the cap).
TEST_F(ZyPartPartRequestTest, CountsAndGeometryIDsAboveTheCapAreRefused) {
  {
    LogCapture logs(Zy::kLogDebug);
    EXPECT_FALSE(universe->setPartPartCollisionRequestCount(4097));
    EXPECT_TRUE(logs.contains("ZyUniverse::setPartPartCollisionRequestCount: request count 4097 is above 4096.\n"));
    EXPECT_EQ(universe->getPartPartCollisionRequestCount(), 6u);
  }
  auto* geometry = new Zy::ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0));
  const int before = geometry->getRequestID();
  {
    LogCapture logs(Zy::kLogDebug);
    EXPECT_FALSE(geometry->setRequestID(1000000, false));
    EXPECT_TRUE(logs.contains("ZyCollisionGeometry::setRequestID: request ID 1000000 is not below 4096.\n"));
  }
  EXPECT_EQ(geometry->getRequestID(), before);
  // The highest ID below the cap is taken; a geometry entering a universe grows the table to twice
  // its ID, here 2 · 10 = 20.
  EXPECT_TRUE(geometry->setRequestID(4095, false));
  ASSERT_TRUE(geometry->setRequestID(10, false));
  ASSERT_TRUE(universe->addCollisionGeometry(geometry));
  EXPECT_EQ(universe->getPartPartCollisionRequestCount(), 20u);
  ASSERT_EQ(universe->removeCollisionGeometry(geometry), geometry);
  delete geometry;
}

// The new ID's row is a copy of the template's, (n, n) that of (template, template); the copies
// are records of their own.
TEST_F(ZyPartPartRequestTest, ANewIDRepeatsTheTemplatesRow) {
  request(3, 0).setContactMaxCount(7);
  request(0, 0).setContactMaxCount(5);
  request(5, 0).setFaceNormalsFirst(!request(5, 0).getFaceNormalsFirst());
  const bool faceNormals50 = request(5, 0).getFaceNormalsFirst();
  ASSERT_EQ(universe->getNewPartPartCollisionRequestID(0), 6);
  EXPECT_EQ(universe->getPartPartCollisionRequestCount(), 7u);
  EXPECT_EQ(request(3, 6).getContactMaxCount(), 7);
  EXPECT_EQ(request(6, 0).getContactMaxCount(), 5);
  EXPECT_EQ(request(6, 6).getContactMaxCount(), 5);
  EXPECT_EQ(request(6, 5).getFaceNormalsFirst(), faceNormals50);
  EXPECT_NE(&request(3, 6), &request(3, 0));
  request(3, 6).setContactMaxCount(9);
  EXPECT_EQ(request(3, 0).getContactMaxCount(), 7);

  // A template past the table comes in with the new ID, which stays the old count.
  EXPECT_EQ(universe->getNewPartPartCollisionRequestID(8), 7);
  EXPECT_EQ(universe->getPartPartCollisionRequestCount(), 9u);
}

TEST_F(ZyPartPartRequestTest, ATemplateOutsideTheIDsGivesNoNewID) {
  LogCapture logs(Zy::kLogDebug);
  EXPECT_EQ(universe->getNewPartPartCollisionRequestID(-1), -1);
  EXPECT_TRUE(logs.contains("ZyUniverse::getNewPartPartCollisionRequestID: negative template request ID -1.\n"));
  EXPECT_EQ(universe->getNewPartPartCollisionRequestID(4096), -1);
  EXPECT_EQ(universe->getPartPartCollisionRequestCount(), 6u);
}

}  // namespace
