#pragma once
// A universe for the collision-geometry tests, deleted (with what it still holds) at the end of
// each test, and the poses they place parts and geometries at.
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyFrame>
#include <Zy/ZyPart>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <memory>

#include "QelcModel.h"
#include "QelcSpace.h"

namespace ZyTest {

class CollisionGeometryWorld : public ::testing::Test {
 protected:
  void SetUp() override { universe = std::make_unique<Zy::ZyUniverse>(2000, 10000, nullptr); }
  void TearDown() override {
    universe.reset();
    Zy::ZyFrame::release();
  }

  // A dynamic part of mass m in the universe, awake.
  Zy::ZyPart* addPart(double m = 1.0) {
    auto* part = new Zy::ZyPart(m);
    EXPECT_TRUE(universe->addPart(part));
    return part;
  }
  Zy::ZyCollisionGeometry* addToPart(Zy::ZyPart* part, Zy::ZyGeometry* shape) {
    auto* geometry = new Zy::ZyCollisionGeometry(shape);
    EXPECT_TRUE(part->addCollisionGeometry(geometry));
    return geometry;
  }
  bool inSpace(const Zy::ZyCollisionGeometry* g) const {
    return g->getQelcModel() && QelcModelGetSpace(g->getQelcModel()) == universe->getQelcSpace();
  }

  std::unique_ptr<Zy::ZyUniverse> universe;
};

// A quarter turn about z (x goes to y) at position p.
inline Zy::ZyTransform quarterTurnAboutZ(double x, double y, double z) {
  Zy::ZyTransform t;
  t.setRotation({0.0, 1.0, 0.0}, {-1.0, 0.0, 0.0}, {0.0, 0.0, 1.0});
  t.setTranslation(x, y, z);
  return t;
}

inline Zy::ZyTransform translation(double x, double y, double z) {
  Zy::ZyTransform t;
  t.setTranslation(x, y, z);
  return t;
}

}  // namespace ZyTest
