// Segment casts on the models of a stepped universe: a 1 m box dropped onto the static plane and
// left to settle for 2 s is hit on its top face, and through it on its bottom face; the plane
// under it is hit where the box stands.
#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyFrame>
#include <Zy/ZyPart>
#include <Zy/ZyPlane>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include "QelcInteractions.h"
#include "QelcPairQueries.h"

namespace {

using Zy::ZyCollisionGeometry;
using Zy::ZyFrame;
using Zy::ZyPart;
using Zy::ZyUniverse;

TEST(ZySegmentCastSceneTest, ASettledBoxIsHitOnItsTopAndBottomAndThePlaneBelowIt) {
  auto* universe = new ZyUniverse(2000, 10000, nullptr);
  ZyFrame::instance()->addUniverse(universe);
  ASSERT_DOUBLE_EQ(ZyFrame::instance()->getTimeStep(), 1.0 / 60.0);
  auto* ground = new ZyPart();
  ASSERT_TRUE(universe->addPart(ground));
  ground->setControl(ZyPart::kControlStatic);
  auto* plane = new ZyCollisionGeometry(new Zy::ZyPlane);
  ASSERT_TRUE(ground->addCollisionGeometry(plane));
  auto* box = new ZyPart(1.0);
  Zy::ZyTransform pose;
  pose.setTranslation(0.0, 0.0, 1.0);
  box->setTransform(pose);
  ASSERT_TRUE(universe->addPart(box));
  auto* cube = new ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0));
  ASSERT_TRUE(box->addCollisionGeometry(cube));
  for (int n = 0; n < 120; ++n) ZyFrame::instance()->step();

  double from[3] = {0.1, 0.2, 3.0}, to[3] = {0.1, 0.2, -1.0};
  QelcLineSegIntersectResult hit = {};
  ASSERT_EQ(QelcLineSegIntersect(cube->getQelcModel(), from, to, &hit, nullptr), 1);
  EXPECT_EQ(hit.model, cube->getQelcModel());
  EXPECT_NEAR(hit.distance, 2.0, 2e-3);
  EXPECT_NEAR(hit.point[0], 0.1, 1e-3);
  EXPECT_NEAR(hit.point[1], 0.2, 1e-3);
  EXPECT_NEAR(hit.normal[0], 0.0, 1e-3);
  EXPECT_NEAR(hit.normal[1], 0.0, 1e-3);
  EXPECT_NEAR(hit.normal[2], 1.0, 1e-3);

  // Entered at the top, left at the bottom, 1 m further on.
  QelcLineSegIntersectResultList list;
  ASSERT_EQ(QelcLineSegIntersectList(cube->getQelcModel(), from, to, &list, nullptr), 2);
  EXPECT_NEAR(list[0].distance, 2.0, 2e-3);
  EXPECT_NEAR(list[1].distance, 3.0, 2e-3);
  EXPECT_NEAR(list[1].distance - list[0].distance, 1.0, 1e-6);
  EXPECT_NEAR(list[1].normal[2], -1.0, 1e-3);

  QelcLineSegIntersectResult groundHit = {};
  ASSERT_EQ(QelcLineSegIntersect(plane->getQelcModel(), from, to, &groundHit, nullptr), 1);
  EXPECT_NEAR(groundHit.distance, 3.0, 1e-12);
  EXPECT_EQ(groundHit.normal[2], 1.0);
  EXPECT_NEAR(groundHit.point[2], 0.0, 1e-12);
  ZyFrame::release();
}

}  // namespace
