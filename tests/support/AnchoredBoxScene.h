// A static anchor part at the origin and a 1 kg box (a 0.2 m cube, I = m·s²/6 about each axis)
// at a place the test gives, in one universe stepped by the frame at 60 Hz under default gravity
// (9.80665 m/s² down z), auto-sleep off. Neither part has geometry, so nothing collides: the
// joint a test adds is the only thing between them. The scene owns the frame: its destructor
// releases it, and with it the universe and everything in it.
#pragma once

#include <Zy/ZyConstraint>
#include <Zy/ZyFrame>
#include <Zy/ZyPart>
#include <Zy/ZyUniverse>

#include <algorithm>
#include <cmath>

namespace AnchoredBox {

constexpr double kMass = 1.0;
constexpr double kSide = 0.2;
constexpr double kInertia = kMass * kSide * kSide / 6.0;
constexpr double kG = 9.80665;
constexpr double kH = 1.0 / 60.0;

class Scene {
 public:
  explicit Scene(double x = 0.0, double y = 0.0, double z = 0.0) : universe(new Zy::ZyUniverse(100, 1000, nullptr)) {
    Zy::ZyFrame* frame = Zy::ZyFrame::instance();
    frame->setTimeStep(kH);
    frame->addUniverse(universe);
    universe->setAutoSleep(false);
    anchor = new Zy::ZyPart();
    universe->addPart(anchor);
    anchor->setControl(Zy::ZyPart::kControlStatic);
    box = addBox(x, y, z);
  }
  ~Scene() { Zy::ZyFrame::release(); }
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // One more dynamic box of the same mass and inertia, in the universe.
  Zy::ZyPart* addBox(double x, double y, double z, double inertia = kInertia) {
    Zy::ZyPart* part = new Zy::ZyPart(kMass);
    const double I[3][3] = {{inertia, 0.0, 0.0}, {0.0, inertia, 0.0}, {0.0, 0.0, inertia}};
    part->setMassAndInertia(kMass, I);
    part->setPosition(x, y, z);
    universe->addPart(part);
    return part;
  }
  // The universe takes the joint (and deletes it with itself).
  template <class Joint>
  Joint* add(Joint* joint) {
    universe->addConstraint(joint);
    return joint;
  }
  static void step(int n = 1) {
    for (int k = 0; k < n; ++k) Zy::ZyFrame::instance()->step();
  }

  // The farthest the box gets from (x, y, z) over n steps.
  double farthestOver(int n, double x, double y, double z) const {
    double farthest = 0.0;
    for (int k = 0; k < n; ++k) {
      step();
      const double* p = box->getPosition();
      farthest = std::max(farthest, std::hypot(p[0] - x, p[1] - y, p[2] - z));
    }
    return farthest;
  }

  // Distance between a joint's two attachment points in the world.
  static double separation(const Zy::ZyConstraint& joint) {
    double p0[3], p1[3];
    joint.getPartAttachmentPosition(0, p0);
    joint.getPartAttachmentPosition(1, p1);
    return std::hypot(p0[0] - p1[0], p0[1] - p1[1], p0[2] - p1[2]);
  }

  Zy::ZyUniverse* universe;
  Zy::ZyPart* anchor = nullptr;
  Zy::ZyPart* box = nullptr;
};

}  // namespace AnchoredBox
