// Elevation over small scenes: flat height fields at a known height, boxes with known top faces,
// and a 1 m box come to rest on flat ground.
#include <Zy/ZyBox>
#include <Zy/ZyCompositeCollisionGeometry>
#include <Zy/ZyElevation>
#include <Zy/ZyHeightField>
#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

#include "support/BridgeScene.h"
#include "support/LogCapture.h"

namespace {

using Zy::ZyElevation;
using Zy::ZyPart;
using ZyTest::at;

class ZyElevationTest : public ZyTest::BridgeScene {
 protected:
  // A flat 20 m square field at height h around (x, y).
  ZyPart* ground(double h, double x = 0.0, double y = 0.0) {
    return add(new Zy::ZyHeightField(20, 20, 1.0, 1.0, h), at(x, y, 0), 0.0);
  }
  // A static box of the given size at the given centre.
  ZyPart* block(double sx, double sy, double sz, double x, double y, double z) {
    return add(new Zy::ZyBox(sx, sy, sz), at(x, y, z), 0.0);
  }
  double pointElevation(std::vector<ZyPart*> parts, double x, double y, double z, double* normal, int up = 2) {
    double p[3] = {x, y, z};
    return ZyElevation::getObjectListPositionElevation(p, up, parts.data(), int(parts.size()), normal);
  }
  double boxElevation(std::vector<ZyPart*> parts, double x, double y, double size, int up = 2) {
    double lo[3] = {x - size / 2, y - size / 2, -size / 2}, hi[3] = {x + size / 2, y + size / 2, size / 2};
    if (up != 2) std::swap(lo[up], lo[2]), std::swap(hi[up], hi[2]);
    return ZyElevation::getObjectListBBoxElevation(lo, hi, up, parts.data(), int(parts.size()));
  }
};

void expectNormal(const double* n, double x, double y, double z) {
  EXPECT_NEAR(n[0], x, 1e-9);
  EXPECT_NEAR(n[1], y, 1e-9);
  EXPECT_NEAR(n[2], z, 1e-9);
}

TEST_F(ZyElevationTest, TheHighestSurfaceUnderAPoint) {
  ZyPart* field = ground(2.0);
  ZyPart* box = block(1, 1, 1, 0, 0, 2.5);  // top face at 3
  struct Case {
    const char* name;
    std::vector<ZyPart*> parts;
    double x, z;  // the point's own height does not matter
    double elevation;
    double nz;
  };
  const Case cases[] = {
      {"box on the field", {field, box}, 0.1, 50.0, 3.0, 1.0},
      {"field listed after the box", {box, field}, 0.1, -50.0, 3.0, 1.0},
      {"field alone", {field}, 0.1, 50.0, 2.0, 1.0},
      {"point below the field", {field}, 0.1, -5.0, 2.0, 1.0},
      {"beside the box", {field, box}, 3.0, 50.0, 2.0, 1.0},
      {"beyond everything", {field, box}, 40.0, 50.0, -DBL_MAX, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double n[3] = {7, 7, 7};
    const double e = pointElevation(c.parts, c.x, 0.2, c.z, n);
    if (c.elevation == -DBL_MAX)
      EXPECT_EQ(e, -DBL_MAX);
    else
      EXPECT_NEAR(e, c.elevation, 1e-9);
    expectNormal(n, 0.0, 0.0, c.nz);
  }
  EXPECT_EQ(pointElevation({}, 0, 0, 0, nullptr), -DBL_MAX);
}

// A field that has no surface under the point answers -DBL_MAX: that answer is no surface, it
// neither wins nor moves the probe's bottom.
TEST_F(ZyElevationTest, AFieldWithNothingUnderThePointIsSkipped) {
  ZyPart* far = ground(5.0, 100.0, 0.0);
  ZyPart* box = block(1, 1, 1, 0, 0, 0.5);
  double n[3] = {7, 7, 7};
  EXPECT_EQ(pointElevation({far}, 0, 0, 0, n), -DBL_MAX);
  expectNormal(n, 0, 0, 0);
  EXPECT_DOUBLE_EQ(pointElevation({far, box}, 0, 0, 0, n), 1.0);
  expectNormal(n, 0, 0, 1);
}

TEST_F(ZyElevationTest, CompositeChildrenCountAndDisabledGeometriesDoNot) {
  ZyPart* field = ground(0.0);
  auto* composite = new Zy::ZyCompositeCollisionGeometry();
  auto* child = new Zy::ZyCollisionGeometry(new Zy::ZyBox(1, 1, 1));
  child->setTransformRelative(at(0, 0, 1));  // top at 1.5 above the part
  ASSERT_TRUE(composite->addCollisionGeometry(child));
  auto* holder = new ZyPart();
  ASSERT_TRUE(universe->addPart(holder));
  holder->setControl(ZyPart::kControlStatic);
  ASSERT_TRUE(holder->addCollisionGeometry(composite));
  holder->setTransform(at(0, 0, 1));
  EXPECT_NEAR(pointElevation({field, holder}, 0, 0, 0, nullptr), 2.5, 1e-9);
  EXPECT_EQ(pointElevation({holder}, 0.7, 0, 0, nullptr), -DBL_MAX);

  child->enableCollision(false);
  EXPECT_EQ(pointElevation({field, holder}, 0, 0, 0, nullptr), 0.0);
  geometryOf(field)->enableCollision(false);
  EXPECT_EQ(pointElevation({field, holder}, 0, 0, 0, nullptr), -DBL_MAX);
}

TEST_F(ZyElevationTest, AlongAnotherUpAxis) {
  // A wall whose +y face lies at y = 1.
  ZyPart* wall = block(4, 2, 4, 0, 0, 0);
  double n[3];
  EXPECT_DOUBLE_EQ(pointElevation({wall}, 0.3, 0, 0.4, n, 1), 1.0);
  expectNormal(n, 0, 1, 0);
}

// A height field's surface lies along its local z whatever up says: a field standing on its side
// (local z along world x) answers for up 0; a lying one is crossed sideways, not asked.
TEST_F(ZyElevationTest, AFieldAnswersAlongItsOwnZ) {
  Zy::ZyTransform side = at(0, 0, 0);
  side.setRotation({0.0, 0.0, -1.0}, {0.0, 1.0, 0.0}, {1.0, 0.0, 0.0});
  ZyPart* wall = add(new Zy::ZyHeightField(20, 20, 1.0, 1.0, 2.0), side, 0.0);
  double n[3] = {7, 7, 7};
  EXPECT_NEAR(pointElevation({wall}, 50.0, 0.2, 0.3, n, 0), 2.0, 1e-9);
  expectNormal(n, 1, 0, 0);

  ZyPart* lying = ground(2.0);
  EXPECT_EQ(pointElevation({lying}, 0.0, 0.2, 3.0, n, 0), -DBL_MAX);
  expectNormal(n, 0, 0, 0);
}

TEST_F(ZyElevationTest, AProbeBoxComesToRestOnTheHighestThing) {
  ZyPart* field = ground(0.0);
  ZyPart* box = block(1, 1, 1, 0, 0, 0.5);
  EXPECT_NEAR(boxElevation({field, box}, 0, 0, 0.2), 1.0, 3e-3);
  // Half over the box's edge: still its top.
  EXPECT_NEAR(boxElevation({field, box}, 0.5, 0, 0.2), 1.0, 3e-3);
  EXPECT_NEAR(boxElevation({field, box}, 3, 0, 0.2), 0.0, 3e-3);
  EXPECT_NEAR(boxElevation({field}, 0, 0, 0.2), 0.0, 3e-3);
  EXPECT_EQ(boxElevation({}, 0, 0, 0.2), -DBL_MAX);
  EXPECT_EQ(boxElevation({box}, 30, 0, 0.2), -DBL_MAX);
}

// The probe comes down along up: a step along x whose faces lie at x = 1 (lower) and x = 2.
TEST_F(ZyElevationTest, TheProbeMovesAlongUp) {
  ZyPart* low = block(2, 4, 4, 0, 0, 0);
  ZyPart* high = block(2, 1, 1, 1, 0, 0);  // face at x = 2 over y in [-0.5, 0.5]
  EXPECT_NEAR(boxElevation({low, high}, 0, 1.5, 0.2, 0), 1.0, 3e-3);
  EXPECT_NEAR(boxElevation({low, high}, 0, 0, 0.2, 0), 2.0, 3e-3);
}

TEST_F(ZyElevationTest, BadInputIsRefused) {
  ZyPart* field = ground(0.0);
  ZyPart* parts[] = {field, nullptr};
  double p[3] = {0, 0, 0}, lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1}, flipped[3] = {1, -1, 1};
  double n[3] = {7, 7, 7};
  ZyTest::LogCapture log;
  struct Case {
    const char* message;
    double value;
  };
  const std::vector<Case> cases = {
      {"ZyElevation::getObjectListPositionElevation: Input is null.\n",
       ZyElevation::getObjectListPositionElevation(nullptr, 2, parts, 1, n)},
      {"ZyElevation::getObjectListPositionElevation: up 3 is not an axis index (0, 1 or 2).\n",
       ZyElevation::getObjectListPositionElevation(p, 3, parts, 1, n)},
      {"ZyElevation::getObjectListPositionElevation: the part count -1 is negative.\n",
       ZyElevation::getObjectListPositionElevation(p, 2, parts, -1, n)},
      {"ZyElevation::getObjectListPositionElevation: part 1 is null.\n",
       ZyElevation::getObjectListPositionElevation(p, 2, parts, 2, n)},
      {"ZyElevation::getObjectListBBoxElevation: Input is null.\n",
       ZyElevation::getObjectListBBoxElevation(lo, hi, 2, nullptr, 1)},
      {"ZyElevation::getObjectListBBoxElevation: boxMax lies below boxMin.\n",
       ZyElevation::getObjectListBBoxElevation(lo, flipped, 2, parts, 1)},
      {"ZyElevation::getObjectListBBoxElevation: up -1 is not an axis index (0, 1 or 2).\n",
       ZyElevation::getObjectListBBoxElevation(lo, hi, -1, parts, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(c.value, -DBL_MAX);
    EXPECT_TRUE(log.contains(c.message, Zy::kLogDebug));
  }
  EXPECT_EQ(log.size(), cases.size());
  expectNormal(n, 7, 7, 7);
  p[0] = NAN;
  EXPECT_EQ(ZyElevation::getObjectListPositionElevation(p, 2, parts, 1, n), -DBL_MAX);
}

// The main road: a 1 m box dropped onto flat ground rests there after 2 s, and the elevation over
// it is its top.
TEST_F(ZyElevationTest, ABoxRestingOnFlatGround) {
  ZyPart* field = ground(0.0);
  ZyPart* box = add(new Zy::ZyBox(1, 1, 1), at(0.2, -0.3, 0.8), 1.0);
  step(120);
  ASSERT_NEAR(box->getPosition()[2], 0.5, 1e-3);
  const double x = box->getPosition()[0], y = box->getPosition()[1];
  double n[3];
  EXPECT_NEAR(pointElevation({field, box}, x, y, 0, n), 1.0, 1e-3);
  expectNormal(n, 0, 0, 1);
  EXPECT_NEAR(pointElevation({field, box}, x + 2, y, 0, n), 0.0, 1e-9);
  EXPECT_NEAR(boxElevation({field, box}, x, y, 0.2), 1.0, 3e-3);
}

}  // namespace
