// A 1 kg box held to a static anchor part by a joint class, built through the frame, the universe
// and the constraint classes: the anchor sits at the origin, the box (a 0.2 m cube, I = m·s²/6)
// wherever the test puts it. Default gravity (9.80665 m/s² down z), stepped by the frame at 60 Hz.
// The scene owns the frame: its destructor releases it, and with it the universe and everything in
// it (the joint added with join included).
#pragma once

#include <Zy/ZyConstraint>
#include <Zy/ZyFrame>
#include <Zy/ZyPart>
#include <Zy/ZyUniverse>

#include <cmath>

namespace AnchoredBox {

constexpr double kMass = 1.0;
constexpr double kSide = 0.2;
constexpr double kG = 9.80665;
constexpr double kH = 1.0 / 60.0;

class Scene {
 public:
  Scene(double x, double y, double z) : universe(new Zy::ZyUniverse(100, 1000, nullptr)) {
    Zy::ZyFrame* frame = Zy::ZyFrame::instance();
    frame->setTimeStep(kH);
    frame->addUniverse(universe);
    anchor = new Zy::ZyPart();
    universe->addPart(anchor);
    anchor->setControl(Zy::ZyPart::kControlStatic);
    box = new Zy::ZyPart(kMass);
    const double i = kMass * kSide * kSide / 6.0;
    const double inertia[3][3] = {{i, 0.0, 0.0}, {0.0, i, 0.0}, {0.0, 0.0, i}};
    box->setMassAndInertia(kMass, inertia);
    box->setPosition(x, y, z);
    universe->addPart(box);
  }
  ~Scene() { Zy::ZyFrame::release(); }
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // The universe owns the joint from here on.
  template <typename Joint>
  Joint* join(Joint* joint) {
    universe->addConstraint(joint);
    return joint;
  }

  static void step(int n = 1) {
    for (int k = 0; k < n; ++k) Zy::ZyFrame::instance()->step();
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
