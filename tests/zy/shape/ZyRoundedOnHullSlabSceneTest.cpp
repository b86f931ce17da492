// A sphere, a lying capsule, a box and a cylinder standing and one lying, dropped with their centre
// 1 m above a static hull slab (the corners of 4 x 4 x 0.2, top at z = 0), come to rest on it
// within 2 s at their half height, still and where they fell.
#include <Zy/ZyBox>
#include <Zy/ZyCapsule>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyConvexMesh>
#include <Zy/ZyCylinder>
#include <Zy/ZyFrame>
#include <Zy/ZyPart>
#include <Zy/ZySphere>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using Zy::ZyCollisionGeometry;
using Zy::ZyFrame;
using Zy::ZyPart;
using Zy::ZyTransform;
using Zy::ZyUniverse;
using Vector3 = ZyPart::Vector3;

double length(const Vector3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

ZyTransform at(double x, double y, double z, bool lying) {
  ZyTransform t;
  // The three axes are right-handed, (0, 0, -1) x (0, 1, 0) = (1, 0, 0), so this is a rotation and
  // not a mirroring.
  if (lying) t.setRotation(Vector3{0, 0, -1}, Vector3{0, 1, 0}, Vector3{1, 0, 0});  // z axis along x
  t.setTranslation(x, y, z);
  return t;
}

}  // namespace

TEST(ZyRoundedOnHullSlabSceneTest, DroppedShapesRestOnTheSlabAtTheirHalfHeight) {
  auto* universe = new ZyUniverse(2000, 10000, nullptr);
  ZyFrame::instance()->addUniverse(universe);
  // The 120 steps below amount to 2 s only at this step length.
  ASSERT_DOUBLE_EQ(ZyFrame::instance()->getTimeStep(), 1.0 / 60.0);
  double corners[8][3];
  // The low three bits of i pick the side in x, y and z: i = 5 (binary 101) gives (2, -2, 0).
  for (int i = 0; i < 8; ++i) {
    corners[i][0] = (i & 1) ? 2.0 : -2.0;
    corners[i][1] = (i & 2) ? 2.0 : -2.0;
    corners[i][2] = (i & 4) ? 0.0 : -0.2;
  }
  auto* slab = new ZyPart();
  EXPECT_TRUE(universe->addPart(slab));
  EXPECT_TRUE(slab->addCollisionGeometry(new ZyCollisionGeometry(new Zy::ZyConvexMesh(corners, 8, 0.0))));
  slab->setControl(ZyPart::kControlStatic);
  struct Row {
    const char* name;
    std::function<Zy::ZyGeometry*()> shape;
    // Height of the centre above the slab's top at z = 0: the radius for a lying shape, so 0.25
    // for the capsule, and half the length for a standing one.
    double restHeight;
    double x, y;
    bool lying;
  };
  // All rows share one run, so their footprints must stay apart and within 2 m of the origin on
  // both axes. The tightest gap is 0.1 m in x, between the lying cylinder (up to 0.3) and the box
  // (from 0.4).
  const Row rows[] = {
      {"sphere r 0.5", [] { return new Zy::ZySphere(0.5); }, 0.5, -1.0, 1.0, false},
      {"lying capsule r 0.25", [] { return new Zy::ZyCapsule(0.25, 1.0); }, 0.25, 1.0, -1.0, true},
      {"1 m box", [] { return new Zy::ZyBox(1.0, 1.0, 1.0); }, 0.5, 0.9, 0.9, false},
      {"standing cylinder r 0.5", [] { return new Zy::ZyCylinder(0.5, 1.0); }, 0.5, -1.0, -1.0, false},
      {"lying cylinder r 0.5", [] { return new Zy::ZyCylinder(0.5, 1.0); }, 0.5, -0.2, 0.0, true},
  };
  constexpr int kRows = sizeof rows / sizeof rows[0];
  ZyPart* parts[kRows];
  for (int i = 0; i < kRows; ++i) {
    parts[i] = new ZyPart(1.0);
    parts[i]->setTransform(at(rows[i].x, rows[i].y, 1.0, rows[i].lying));
    EXPECT_TRUE(universe->addPart(parts[i]));
    EXPECT_TRUE(parts[i]->addCollisionGeometry(new ZyCollisionGeometry(rows[i].shape())));
  }
  for (int n = 0; n < 120; ++n) ZyFrame::instance()->step();
  for (int i = 0; i < kRows; ++i) {
    SCOPED_TRACE(rows[i].name);
    const ZyPart* part = parts[i];
    EXPECT_NEAR(part->getPosition()[2], rows[i].restHeight, 3e-3);
    // The sphere and the lying shapes could roll away at the right height, which only x and y
    // would show.
    EXPECT_NEAR(part->getPosition()[0], rows[i].x, 1e-3);
    EXPECT_NEAR(part->getPosition()[1], rows[i].y, 1e-3);
    EXPECT_LT(length(part->getLinearVelocity()), 1e-3);
  }
  // The frame is a shared instance, so the parts are read before it is released.
  ZyFrame::release();
}
