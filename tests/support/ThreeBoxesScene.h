// Parts A, B and C, each a free unit box, overlapping their neighbours by half a box along x and
// out of gravity's reach for a few steps, so that every pair of them is reported as soon as it is
// enabled. The fixture owns the frame: tear-down releases it and everything in it.
#pragma once

#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyFrame>
#include <Zy/ZyPart>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <vector>

namespace ZyTest {

class ThreeOverlappingBoxes : public ::testing::Test {
 protected:
  void SetUp() override {
    universe = new Zy::ZyUniverse(64, 1000, nullptr);
    Zy::ZyFrame::instance()->addUniverse(universe);
    for (int i = 0; i < 3; ++i) {
      auto* part = new Zy::ZyPart(1.0);
      part->setPosition(0.5 * i, 0.0, 10.0);
      universe->addPart(part);
      auto* geometry = new Zy::ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0));
      part->addCollisionGeometry(geometry);
      parts.push_back(part);
      geometries.push_back(geometry);
    }
  }
  void TearDown() override { Zy::ZyFrame::release(); }

  static void step() { Zy::ZyFrame::instance()->step(); }
  bool enabled(int i, int j) const { return universe->getPairIntersectEnabled(geometries[i], geometries[j]); }

  Zy::ZyUniverse* universe = nullptr;
  std::vector<Zy::ZyPart*> parts;
  std::vector<Zy::ZyCollisionGeometry*> geometries;
};

}  // namespace ZyTest
