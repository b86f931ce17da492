// The double winch: the tangent points where the line leaves its two pulleys, the rest length,
// and the settings it refuses. Pulley 0 on a static anchor at the origin, pulley 1 on a box at
// (10, 0, 0), both about z with radius 1: the line leaves them at (0, −1, 0) and (10, −1, 0).
#include <Zy/ZyDoubleWinch>
#include <gtest/gtest.h>

#include <memory>

#include "support/AnchoredBoxScene.h"
#include "support/LogCapture.h"

namespace {

using Vector3 = ZyMath::Vector3T<double>;

struct Pulleys {
  AnchoredBox::Scene scene{10.0, 0.0, 0.0};
  Zy::ZyDoubleWinch* winch = nullptr;
  Pulleys() {
    const double c0[3] = {0, 0, 0}, c1[3] = {10, 0, 0}, z[3] = {0, 0, 1}, x[3] = {1, 0, 0};
    winch = scene.add(new Zy::ZyDoubleWinch(scene.anchor, scene.box, 1.0, 1.0, c0, c1, z, z, x, x));
  }
};

TEST(ZyDoubleWinch, TheLineLeavesEachPulleyAtItsTangentPoint) {
  Pulleys p;
  EXPECT_NEAR((p.winch->getLineAttachment(0) - Vector3(0, -1, 0)).length(), 0.0, 1e-12);
  EXPECT_NEAR((p.winch->getLineAttachment(1) - Vector3(10, -1, 0)).length(), 0.0, 1e-12);
  EXPECT_NEAR(p.winch->getLineLength(), 10.0, 1e-12);
  p.winch->setLineCount(2.0);
  p.winch->resetLineLength();
  EXPECT_NEAR(p.winch->getLineLength(), 20.0, 1e-12);
  EXPECT_NEAR(p.winch->updateAndGetCurrentLineLength(), 20.0, 1e-12);
  EXPECT_NEAR(p.winch->getLineLength(), 20.0, 1e-12);
}

// Larger radii move the tangent points apart across the line: radius 2 on pulley 1 tilts the
// line, and a state restored after the change recomputes the points at once.
TEST(ZyDoubleWinch, RestoringAStateRecomputesTheTangentPoints) {
  Pulleys p;
  std::unique_ptr<Zy::ZyConstraintState> state(p.winch->createState());
  p.winch->setRadius(1, 2.0);
  p.winch->setLineLength(4.0);
  ASSERT_TRUE(p.winch->restoreState(state.get()));
  EXPECT_NEAR(p.winch->getLineLength(), 10.0, 1e-12);
  const Vector3 a1 = p.winch->getLineAttachment(1);
  EXPECT_NEAR((a1 - Vector3(10, 0, 0)).length(), 2.0, 1e-12);
  EXPECT_LT(a1[1], -1.0);
}

TEST(ZyDoubleWinch, RefusedSettingsChangeNothing) {
  Zy::ZyDoubleWinch winch;
  ZyTest::LogCapture log;
  winch.setRadius(2, 5.0);
  EXPECT_TRUE(log.contains("ZyDoubleWinch::setRadius: segment 2 is not a pulley (0 or 1).\n", Zy::kLogDebug));
  EXPECT_EQ(winch.getRadius(2), 0.0);
  winch.setRadius(-1, 5.0);
  EXPECT_EQ(winch.getRadius(0), 1.0);
  EXPECT_EQ(winch.getRadius(1), 1.0);
  for (double count : {0.0, -1.0}) {
    winch.setLineCount(count);
    EXPECT_EQ(winch.getLineCount(), 1.0);
  }
  winch.setLineLength(-1.0);
  EXPECT_EQ(winch.getLineLength(), 0.0);

  const int iterations = Zy::ZyDoubleWinch::getLineAttachmentPositionAccuracy();
  log.clear();
  Zy::ZyDoubleWinch::setLineAttachmentPositionAccuracy(0);
  EXPECT_TRUE(log.contains("ZyDoubleWinch::setLineAttachmentPositionAccuracy: requires iteration count > 0",
                           Zy::kLogDebug));
  EXPECT_EQ(Zy::ZyDoubleWinch::getLineAttachmentPositionAccuracy(), iterations);
  Zy::ZyDoubleWinch::setLineAttachmentPositionAccuracy(iterations + 1);
  EXPECT_EQ(Zy::ZyDoubleWinch::getLineAttachmentPositionAccuracy(), iterations + 1);
  Zy::ZyDoubleWinch::setLineAttachmentPositionAccuracy(iterations);
}

}  // namespace
