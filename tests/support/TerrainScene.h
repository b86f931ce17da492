#pragma once
// Flat terrain in a universe: 11 × 11 vertices at z 0, spacing 1, centred on the origin, as a
// height-field query geometry and as a triangle list of the same triangles, each presented to the
// universe through a test shape over the record; parts dropped onto it.
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyFrame>
#include <Zy/ZyGeometry>
#include <Zy/ZyPart>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <cmath>

#include "support/RecordShape.h"
#include "support/TerrainGrid.h"

namespace ZyTest {

// 11 × 11 flat vertices at z 0, spacing 1, centred on the origin; as a field and as a list.
struct FlatGround : ZyTest::TerrainGrid {
  FlatGround() : TerrainGrid(11, 1.0, -5.0, -5.0) {}
  QelcGeometry* heightField() {
    const ZyMath::Vector3T<double> min(-5.0, -5.0, -1.0), max(5.0, 5.0, 0.0);
    return TerrainGrid::heightField(&min, &max);
  }
  QelcGeometry* list() { return TerrainGrid::list(10.0, 10.0, 0.2); }
};

inline double length(const Zy::ZyPart::Vector3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// A universe over flat ground, the ground a field (parameter true) or a list; parts dropped at
// (0.2, -0.3).
class TerrainScene : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    universe = new Zy::ZyUniverse(2000, 10000, nullptr);
    Zy::ZyFrame::instance()->addUniverse(universe);
  }
  void TearDown() override { Zy::ZyFrame::release(); }

  Zy::ZyPart* add(Zy::ZyGeometry* shape, double z, double mass) {
    auto* part = mass > 0.0 ? new Zy::ZyPart(mass) : new Zy::ZyPart();
    Zy::ZyTransform pose;
    pose.setTranslation(0.2, -0.3, z);
    if (mass <= 0.0) pose.setTranslation(0.0, 0.0, 0.0);
    part->setTransform(pose);
    EXPECT_TRUE(universe->addPart(part));
    if (mass <= 0.0) part->setControl(Zy::ZyPart::kControlStatic);
    EXPECT_TRUE(part->addCollisionGeometry(new Zy::ZyCollisionGeometry(shape)));
    return part;
  }

  // The ground at the origin, static.
  void addGround() { add(new RecordShape(GetParam() ? ground.heightField() : ground.list()), 0.0, 0.0); }

  FlatGround ground;
  Zy::ZyUniverse* universe = nullptr;
};

}  // namespace ZyTest
