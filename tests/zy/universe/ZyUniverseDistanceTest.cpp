// The distance functions that the universe's collision layer registers, on a falling sphere: a
// static capsule along x with its axis at z = 0.25 and a sphere r 0.25 let go above it. Before
// every step the distance of their models is the sphere's height less 0.75 (0 once sunk in), and the pair's first
// touch is heard in the step that starts with them at most 0.002 apart.
#include <Zy/ZyCapsule>
#include <Zy/ZySphere>
#include <gtest/gtest.h>

#include <algorithm>

#include "QelcCore.h"
#include "QelcModelPair.h"
#include "support/BridgeScene.h"

namespace {

using Zy::ZyUniverse;
using Event = ZyUniverse::eIntersectEventType;

struct FirstTouches : ZyUniverse::IntersectSubscriber {
  int heard = 0;
  void notifyDisjoint(Event, Zy::ZyIntersectResult*) override {}
  void notifyIntersect(Event type, Zy::ZyIntersectResult*, Zy::ZyDynamicsResponseInput*) override {
    if (type == ZyUniverse::kFirstIntersection) ++heard;
  }
};

class ZyUniverseDistanceTest : public ZyTest::BridgeScene {};

TEST_F(ZyUniverseDistanceTest, FallingSphereOverAStaticCapsule) {
  Zy::ZyTransform alongX = ZyTest::at(0.0, 0.0, 0.25);
  alongX.setRotation(Zy::ZyTransform::Vector3(0, 0, -1), Zy::ZyTransform::Vector3(0, 1, 0), Zy::ZyTransform::Vector3(1, 0, 0));  // local z along world x
  Zy::ZyPart* capsule = add(new Zy::ZyCapsule(0.25, 1.0), alongX, 0.0);
  Zy::ZyPart* sphere = add(new Zy::ZySphere(0.25), ZyTest::at(0.3, 0.0, 2.0), 1.0);
  FirstTouches touches;
  universe->addIntersectSubscriber(0, 0, ZyUniverse::kFirstIntersection, &touches, 0);

  int nearStep = -1, touchStep = -1;
  for (int step = 0; step < 120 && touchStep < 0; ++step) {
    QelcModelPair pair;
    QelcModelPairReset(&pair, geometryOf(capsule)->getQelcModel(), geometryOf(sphere)->getQelcModel());
    QelcDistanceResult r{};
    ASSERT_EQ(QelcDistance(&pair, &r), 1);
    const double z = sphere->getTransform().getTranslation()[2];
    // Clamped: a sphere that starts a step sunk in reads 0.
    ASSERT_NEAR(r.distance, std::max(0.0, z - 0.75), 1e-9) << "step " << step;
    if (nearStep < 0 && r.distance <= 0.002) nearStep = step;
    BridgeScene::step();
    if (touches.heard > 0) touchStep = step;
  }
  ASSERT_GE(nearStep, 0);
  EXPECT_EQ(touchStep, nearStep);
  EXPECT_EQ(touches.heard, 1);
}

}  // namespace
