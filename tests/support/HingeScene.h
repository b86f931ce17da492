// A 1 kg box on a horizontal hinge, built through the frame, the universe and the constraint
// classes: the hinge's axis is the world y axis through the origin, its slot 0 a static part at
// the axis, its slot 1 a 0.2 m cube of 1 kg (I = m·s²/6) centred 1 m out along +x, level with
// the axis. Default gravity (9.80665 m/s² down z), stepped by the frame at 60 Hz. Gravity's
// torque about the axis is m·g·1 m = 9.80665 N·m while the box is level. The scene owns the
// frame: its destructor releases it, and with it the universe and everything in it.
#pragma once

#include <Zy/ZyFrame>
#include <Zy/ZyHinge>
#include <Zy/ZyPart>
#include <Zy/ZyUniverse>

#include <cmath>

namespace HingeScene {

constexpr double kMass = 1.0;
constexpr double kSide = 0.2;
constexpr double kArm = 1.0;
constexpr double kG = 9.80665;

class Scene {
 public:
  Scene() : universe(new Zy::ZyUniverse(100, 1000, nullptr)) {
    Zy::ZyFrame* frame = Zy::ZyFrame::instance();
    frame->setTimeStep(1.0 / 60.0);
    frame->addUniverse(universe);
    anchor = new Zy::ZyPart();
    universe->addPart(anchor);
    anchor->setControl(Zy::ZyPart::kControlStatic);
    box = new Zy::ZyPart(kMass);
    const double i = kMass * kSide * kSide / 6.0;
    const double inertia[3][3] = {{i, 0.0, 0.0}, {0.0, i, 0.0}, {0.0, 0.0, i}};
    box->setMassAndInertia(kMass, inertia);
    box->setPosition(kArm, 0.0, 0.0);
    universe->addPart(box);
    renewHinge();
  }
  // A new hinge in place of the one there (deleted), with every setting at its default.
  void renewHinge() {
    if (hinge) universe->destroyConstraint(hinge);
    const double origin[3] = {0.0, 0.0, 0.0}, axis[3] = {0.0, 1.0, 0.0};
    hinge = new Zy::ZyHinge(anchor, box, origin, axis);
    universe->addConstraint(hinge);
  }
  ~Scene() { Zy::ZyFrame::release(); }
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  static void step(int n = 1) {
    for (int k = 0; k < n; ++k) Zy::ZyFrame::instance()->step();
  }
  // How far the box has turned down about the axis from level (radians, positive downwards).
  double drop() const {
    const double* p = box->getPosition();
    return std::atan2(-p[2], p[0]);
  }
  // How far the box's centre is from where it started.
  double displacement() const {
    const double* p = box->getPosition();
    return std::sqrt((p[0] - kArm) * (p[0] - kArm) + p[1] * p[1] + p[2] * p[2]);
  }

  Zy::ZyUniverse* universe;
  Zy::ZyPart* anchor = nullptr;
  Zy::ZyPart* box = nullptr;
  Zy::ZyHinge* hinge = nullptr;
};

}  // namespace HingeScene
