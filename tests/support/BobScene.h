// A 1 kg bob (a 0.1 m ball's inertia, 2/5·m·r²) hanging from a static anchor part at the origin,
// built through the frame and the universe: default gravity (9.80665 m/s² down z), stepped by the
// frame at 60 Hz; the bob has no geometry, so only its joint acts on it. The scene owns the
// frame: its destructor releases it, and with it the universe and everything in it.
#pragma once

#include <Zy/ZyConstraint>
#include <Zy/ZyFrame>
#include <Zy/ZyPart>
#include <Zy/ZyUniverse>
#include <cmath>

namespace BobScene {

constexpr double kMass = 1.0;
constexpr double kRadius = 0.1;
constexpr double kG = 9.80665;
constexpr double kStep = 1.0 / 60.0;

class Scene {
 public:
  // The bob at (x, y, z), at rest.
  Scene(double x, double y, double z) : universe(new Zy::ZyUniverse(100, 1000, nullptr)) {
    Zy::ZyFrame* frame = Zy::ZyFrame::instance();
    frame->setTimeStep(kStep);
    frame->addUniverse(universe);
    anchor = new Zy::ZyPart();
    universe->addPart(anchor);
    anchor->setControl(Zy::ZyPart::kControlStatic);
    bob = new Zy::ZyPart(kMass);
    const double i = 0.4 * kMass * kRadius * kRadius;
    const double inertia[3][3] = {{i, 0.0, 0.0}, {0.0, i, 0.0}, {0.0, 0.0, i}};
    bob->setMassAndInertia(kMass, inertia);
    bob->setPosition(x, y, z);
    universe->addPart(bob);
  }
  ~Scene() { Zy::ZyFrame::release(); }
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // The joint joins the anchor (slot 0) and the bob (slot 1); the universe owns it.
  void add(Zy::ZyConstraint* joint) { universe->addConstraint(joint); }
  static void step(int n = 1) {
    for (int k = 0; k < n; ++k) Zy::ZyFrame::instance()->step();
  }
  // The bob's distance from the anchor's origin.
  double reach() const {
    const double* p = bob->getPosition();
    return std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
  }

  Zy::ZyUniverse* universe;
  Zy::ZyPart* anchor = nullptr;
  Zy::ZyPart* bob = nullptr;
};

}  // namespace BobScene
