// Shapes dropped inside static hole shapes, h = 1/60: they come to rest on the cavity's floor
// and never leave it; through a removed top face a sphere thrown up flies out.
#include <Zy/ZyBox>
#include <Zy/ZyBoxHole>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyCylinderHole>
#include <Zy/ZyFrame>
#include <Zy/ZyPart>
#include <Zy/ZySphere>
#include <Zy/ZySphereHole>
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

// The hole, fixed at the origin, and a free part of mass 1 holding the shape, centred at z0 in
// the hole's frame (the world's).
struct HoleScene {
  ZyUniverse* universe;
  ZyPart* shape;
  HoleScene(Zy::ZyGeometry* hole, Zy::ZyGeometry* inside, double x0, double z0) {
    universe = new ZyUniverse(2000, 10000, nullptr);
    ZyFrame::instance()->addUniverse(universe);
    // A hole goes to no part: it stands in the universe on its own, fixed.
    EXPECT_TRUE(universe->addCollisionGeometry(new ZyCollisionGeometry(hole)));
    shape = new ZyPart(1.0);
    ZyTransform t;
    t.setTranslation(x0, 0.0, z0);
    shape->setTransform(t);
    EXPECT_TRUE(universe->addPart(shape));
    EXPECT_TRUE(shape->addCollisionGeometry(new ZyCollisionGeometry(inside)));
  }
  ~HoleScene() { ZyFrame::release(); }
  // Steps n times; the largest distance of the shape's centre from the hole's centre.
  double step(int n) {
    double farthest = 0.0;
    for (int i = 0; i < n; ++i) {
      ZyFrame::instance()->step();
      const double* p = shape->getPosition();
      farthest = std::fmax(farthest, std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]));
    }
    return farthest;
  }
};

double speed(const ZyPart* part) {
  const Vector3 v = part->getLinearVelocity();
  return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

}  // namespace

TEST(ZyHoleScenesTest, ShapesRestOnTheCavityFloor) {
  struct Row {
    const char* name;
    std::function<Zy::ZyGeometry*()> hole, inside;
    double x0, restZ, tolerance, stayWithin;  // stayWithin: bound on the centre's distance from the hole's centre
  } rows[] = {
      {"sphere r 0.5 in a closed box hole (half extents 1)", [] { return new Zy::ZyBoxHole(2, 2, 2); },
       [] { return new Zy::ZySphere(0.5); }, 0.1, -0.5, 2e-3, std::sqrt(0.5 * 0.5 * 3)},
      {"box g 0.25 in a closed cylinder hole (R 1, H 1)", [] { return new Zy::ZyCylinderHole(1, 2); },
       [] { return new Zy::ZyBox(0.5, 0.5, 0.5); }, 0.1, -0.75, 2e-3, std::sqrt(0.75 * 0.75 * 2)},
      {"sphere r 0.5 in a sphere hole (R 1)", [] { return new Zy::ZySphereHole(1); },
       [] { return new Zy::ZySphere(0.5); }, 0.0, -0.5, 3e-3, 0.5 + 0.05},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HoleScene scene(row.hole(), row.inside(), row.x0, 0.0);
    const double farthest = scene.step(120);
    EXPECT_LT(farthest, row.stayWithin);
    const double* p = scene.shape->getPosition();
    EXPECT_NEAR(p[2], row.restZ, row.tolerance);
    EXPECT_NEAR(p[0], row.x0, 1e-3);
    EXPECT_LT(speed(scene.shape), 2e-2);
  }
}

TEST(ZyHoleScenesTest, ASphereThrownUpLeavesThroughARemovedTop) {
  for (const bool topRemoved : {false, true}) {
    SCOPED_TRACE(topRemoved ? "top removed" : "closed");
    auto* hole = new Zy::ZyBoxHole(2, 2, 2);
    if (topRemoved) hole->setFaceRemoved(2, true, false);
    HoleScene scene(hole, new Zy::ZySphere(0.5), 0.0, -0.5);
    scene.step(30);
    scene.shape->setLinearVelocity(Vector3{0, 0, 8});
    double highest = -10.0;
    for (int i = 0; i < 60; ++i) {
      scene.step(1);
      highest = std::fmax(highest, scene.shape->getPosition()[2]);
    }
    if (topRemoved)
      EXPECT_GT(highest, 1.5);
    else
      EXPECT_LT(highest, 0.5 + 0.1);  // the ceiling stops it, a little into it at 8 m/s
  }
}
