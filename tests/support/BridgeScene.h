#pragma once
// A universe in the frame at its default step for the bridge's tests, with parts of one
// geometry each; the frame's release deletes it with everything still in it.
#include <Zy/ZyBridge>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyFrame>
#include <Zy/ZyPart>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

namespace ZyTest {

inline Zy::ZyTransform at(double x, double y, double z) {
  Zy::ZyTransform t;
  t.setTranslation(x, y, z);
  return t;
}

class BridgeScene : public ::testing::Test {
 protected:
  void SetUp() override {
    universe = new Zy::ZyUniverse(2000, pairBatch, nullptr);
    Zy::ZyFrame::instance()->addUniverse(universe);
    bridge = universe->getBridge();
    ASSERT_NE(bridge, nullptr);
  }
  void TearDown() override { Zy::ZyFrame::release(); }

  // A dynamic part of that mass (static for 0) carrying one geometry of shape.
  Zy::ZyPart* add(Zy::ZyGeometry* shape, const Zy::ZyTransform& pose, double mass) {
    auto* part = mass > 0.0 ? new Zy::ZyPart(mass) : new Zy::ZyPart();
    part->setTransform(pose);
    EXPECT_TRUE(universe->addPart(part));
    if (mass <= 0.0) part->setControl(Zy::ZyPart::kControlStatic);
    EXPECT_TRUE(part->addCollisionGeometry(new Zy::ZyCollisionGeometry(shape)));
    return part;
  }
  static Zy::ZyCollisionGeometry* geometryOf(const Zy::ZyPart* part) { return part->getCollisionGeometries().front(); }
  static void step(int n = 1) {
    for (int i = 0; i < n; ++i) Zy::ZyFrame::instance()->step();
  }

  // The bridge's batch of pairs; a fixture sets it in its constructor.
  int pairBatch = 10000;
  Zy::ZyUniverse* universe = nullptr;
  Zy::ZyBridge* bridge = nullptr;
};

}  // namespace ZyTest
