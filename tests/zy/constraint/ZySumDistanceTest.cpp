// The sum of distances: the chain's segments and weighted length, moving parts in and out of
// the chain, and a box hanging on a line through it that is paid out at a set speed.
#include <Zy/ZySumDistance>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "support/AnchoredBoxScene.h"
#include "support/LogCapture.h"

namespace {

using Vector3 = ZyMath::Vector3T<double>;
using Zy::ZySumDistance;

// Three static parts at (0, 0, 0), (3, 4, 0) and (3, 4, 12): segments of 5 and 12.
struct Chain {
  AnchoredBox::Scene scene{0.0, 0.0, -1.0};
  Zy::ZyPart* p[3] = {scene.anchor, fixed(3, 4, 0), fixed(3, 4, 12)};
  ZySumDistance* line = scene.add(new ZySumDistance(1.0, p[0], p[1], p[2]));

  Zy::ZyPart* fixed(double x, double y, double z) {
    Zy::ZyPart* part = scene.addBox(x, y, z);
    part->setControl(Zy::ZyPart::kControlStatic);
    return part;
  }
};

TEST(ZySumDistance, TheWeightedLengthCountsTheChainsSegments) {
  Chain c;
  EXPECT_EQ(c.line->getSegmentCount(), 2);
  EXPECT_NEAR(c.line->getCurrentDistance(), 17.0, 1e-12);
  c.line->setLineCount(ZySumDistance::kSegment1, 2.0);
  EXPECT_NEAR(c.line->getCurrentDistance(), 5.0 + 2.0 * 12.0, 1e-12);
  EXPECT_NEAR(c.line->resetDistance(), 29.0, 1e-12);
  EXPECT_NEAR(c.line->getDistance(), 29.0, 1e-12);

  c.line->addSegmentMidPoint(0, Vector3(3, 0, 0));
  EXPECT_NEAR(c.line->getCurrentDistance(), 3.0 + 4.0 + 24.0, 1e-12);
  EXPECT_TRUE(c.line->getSegmentMidPoint(0, nullptr));
  c.line->removeSegmentMidPoint(0);
  Vector3 kept;
  EXPECT_FALSE(c.line->getSegmentMidPoint(0, &kept));
  EXPECT_NEAR(c.line->getCurrentDistance(), 29.0, 1e-12);

  c.line->setLineCount(ZySumDistance::kSegment1, 0.0);
  EXPECT_EQ(c.line->getSegmentCount(), 1);
  EXPECT_NEAR(c.line->getCurrentDistance(), 5.0, 1e-12);
}

// A part put in at slot 1 moves the later ones up with their positions and line counts;
// taking it out brings the chain back as it was, slot 5 empty and no part in two slots.
TEST(ZySumDistance, InsertingAndRetrievingAPartGivesTheChainBack) {
  Chain c;
  c.line->setLineCount(ZySumDistance::kSegment1, 2.0);
  c.line->setPartAttachmentPositionRel(2, 0.5, 0.0, 0.0);
  Zy::ZyPart* extra = c.fixed(9, 9, 9);
  c.line->insertPart(1, extra, Vector3(0, 0, 1));
  EXPECT_EQ(c.line->getPart(1), extra);
  EXPECT_EQ(c.line->getPart(2), c.p[1]);
  EXPECT_EQ(c.line->getPart(3), c.p[2]);
  EXPECT_EQ(c.line->getLineCount(ZySumDistance::kSegment2), 2.0);
  EXPECT_EQ(c.line->getSegmentCount(), 3);
  double rel[3];
  c.line->getPartAttachmentPositionRel(3, rel);
  EXPECT_EQ(rel[0], 0.5);

  c.line->retrievePart(extra);
  const Zy::ZyPart* expected[6] = {c.p[0], c.p[1], c.p[2], nullptr, nullptr, nullptr};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(c.line->getPart(k), expected[k]) << k;
  const double counts[5] = {1.0, 2.0, 0.0, 0.0, 0.0};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(c.line->getLineCount(ZySumDistance::eSegmentIndex(i)), counts[i]) << i;
  c.line->getPartAttachmentPositionRel(2, rel);
  EXPECT_EQ(rel[0], 0.5);
  EXPECT_EQ(c.line->getPartCount(), 3);
  EXPECT_NEAR(c.line->getCurrentDistance(), 5.0 + 2.0 * (Vector3(3.5, 4, 12) - Vector3(3, 4, 0)).length(), 1e-12);
}

TEST(ZySumDistance, SegmentsOutsideTheChainAreRefused) {
  ZySumDistance line;
  ZyTest::LogCapture log;
  for (int segment : {-1, 5}) {
    line.addSegmentMidPoint(segment, Vector3(1, 1, 1));
    EXPECT_FALSE(line.getSegmentMidPoint(segment, nullptr));
    EXPECT_EQ(line.getLineCount(ZySumDistance::eSegmentIndex(segment)), 0.0);
  }
  EXPECT_TRUE(log.contains("ZySumDistance::addSegmentMidPoint: segment -1 is not in [0, 5) for constraint [" +
                               std::string(line.getName()) + "].\n",
                           Zy::kLogDebug));
  line.setLineCount(ZySumDistance::kSegment0, -1.0);
  EXPECT_EQ(line.getLineCount(ZySumDistance::kSegment0), 1.0);
  line.setResponseTime(0.0);
  EXPECT_DOUBLE_EQ(line.getResponseTime(), 1.0 / 6.0);
}

TEST(ZySumDistance, AStateRestoresTheDistance) {
  Chain c;
  std::unique_ptr<Zy::ZyConstraintState> state(c.line->createState());
  c.line->setDistance(4.0);
  ASSERT_TRUE(c.line->restoreState(state.get()));
  EXPECT_EQ(c.line->getDistance(), 1.0);
}

// A 1 kg box on a line from (−1, 0, 0) through the box to (1, 0, 0), both ends static, the box
// 1 m below their middle: S = 2·√2. Paid out at 0.3 m/s the box goes down with the line, its
// weighted length S keeping up with the target L after 2 s (0.6 m paid out): S ends each step
// at L, within 0.005 (the error is measured against the length at the start of the step, before
// the target moved). At rest S stays at L.
TEST(ZySumDistance, AHangingBoxFollowsTheLinePaidOut) {
  for (double v : {0.3, 0.0}) {
    SCOPED_TRACE(v);
    Chain c;
    c.line->enable(false);
    auto* line = c.scene.add(new ZySumDistance(0.0, c.fixed(-1, 0, 0), c.scene.box, c.fixed(1, 0, 0)));
    EXPECT_NEAR(line->resetDistance(), 2.0 * std::sqrt(2.0), 1e-12);
    line->setDistanceVelocity(v);
    AnchoredBox::Scene::step(120);
    EXPECT_NEAR(line->getDistance(), 2.0 * std::sqrt(2.0) + 2.0 * v, 1e-9);
    EXPECT_NEAR(line->getCurrentDistance(), line->getDistance(), v == 0.0 ? 1e-6 : 0.005);
    const double* p = c.scene.box->getPosition();
    EXPECT_NEAR(p[0], 0.0, 1e-6);
    EXPECT_LT(p[2], -1.0 - v + 1e-6);
  }
}

}  // namespace
