// A chain of links held by low-level ball-and-socket joints, as a new user builds it before the
// joint classes exist: n links of 1 kg with the inertia of a 0.2 × 0.04 × 0.04 m box (long axis
// local x), 0.2 m between joint points. Level: laid out along +x at z = 25 m, link 0 held to the
// world at x = 0, link i to link i − 1 at x = 0.2·i. Hanging: the same chain turned to hang
// straight down from (0, 0, 25), at rest. Each joint is QeldBSJointCreate on the universe's
// world, its bodies, its position at the shared end, enabled. Gravity 9.81, auto-sleep off,
// stepped by the frame at 60 Hz. The scene owns the frame for its lifetime: its destructor
// releases the frame (and with it the universe and everything in it).
//
// Figures: the largest distance between the two attachment points of any joint, and the
// chain's energy, kinetic (translation and rotation) plus potential (m·g·z).
#pragma once

#include <Zy/ZyFrame>
#include <Zy/ZyPart>
#include <Zy/ZySolverParameters>
#include <Zy/ZyUniverse>
#include <ZyMath/ZyTransform.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "QeldBaseConstraint.h"
#include "QeldJoints.h"

namespace JointChain {

constexpr double kG = 9.81;
constexpr double kLinkLength = 0.2;
constexpr double kLinkWidth = 0.04;
constexpr double kLinkMass = 1.0;
constexpr double kHeight = 25.0;

struct Settings {
  int links = 100;
  // ZySolverParameters::setConstraintSolverByName; null keeps the default solver.
  const char* solver = nullptr;
  Zy::ZyUniverse::ePartitionCouplingMethod coupling = static_cast<Zy::ZyUniverse::ePartitionCouplingMethod>(0);
  int threads = 1;
  bool hanging = false;
};

class Scene {
 public:
  explicit Scene(const Settings& settings) : universe(new Zy::ZyUniverse(2000, 10000, nullptr)) {
    Zy::ZyFrame* frame = Zy::ZyFrame::instance();
    frame->setTimeStep(1.0 / 60.0);
    frame->setMaxThreadCount(settings.threads);
    frame->addUniverse(universe);
    universe->setGravity(0.0, 0.0, -kG);
    universe->setAutoSleep(false);
    universe->setPartitionCouplingMethod(settings.coupling);
    if (settings.solver)
      for (int g = 0; g < universe->getSolverGroupCount(); ++g)
        universe->getSolverParameters(g)->setConstraintSolverByName(settings.solver);
    const double l = kLinkLength, w = kLinkWidth, m = kLinkMass;
    const double inertia[3][3] = {{m * (w * w + w * w) / 12.0, 0.0, 0.0},
                                  {0.0, m * (l * l + w * w) / 12.0, 0.0},
                                  {0.0, 0.0, m * (l * l + w * w) / 12.0}};
    QeldWorld* world = universe->getQeldWorld();
    // Joint i at distance s = 0.2·i from the world's hold, along +x or straight down.
    const bool down = settings.hanging;
    auto along = [down](double distance) {
      return down ? Zy::ZyTransform::Vector3(0.0, 0.0, kHeight - distance)
                  : Zy::ZyTransform::Vector3(distance, 0.0, kHeight);
    };
    for (int i = 0; i < settings.links; ++i) {
      auto* link = new Zy::ZyPart(m);
      link->setMassAndInertia(m, inertia);
      Zy::ZyTransform pose;
      if (down) pose.setRotation({0.0, 0.0, -1.0}, {0.0, 1.0, 0.0}, {1.0, 0.0, 0.0});
      pose.setTranslation(along(l * (i + 0.5)));
      link->setTransform(pose);
      universe->addPart(link);
      links.push_back(link);
      QeldBaseConstraint* joint = QeldBSJointCreate(world);
      QeldConstraintSetBodies(joint, link->getQeldBody(), i > 0 ? links[i - 1]->getQeldBody() : nullptr);
      const auto p = along(l * i);
      QeldConstraintSetPosition(joint, p[0], p[1], p[2]);
      QeldConstraintEnable(joint);
      joints.push_back(joint);
    }
    startEnergy = energy();
  }
  ~Scene() {
    // The joints are the caller's low-level records; they go before the bodies they hold.
    for (QeldBaseConstraint* joint : joints) {
      QeldConstraintDisable(joint);
      QeldConstraintDestroy(joint);
    }
    Zy::ZyFrame::release();
  }
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  static void step() { Zy::ZyFrame::instance()->step(); }

  double largestSeparation() const {
    double largest = 0.0;
    for (const QeldBaseConstraint* joint : joints) {
      double p0[3], p1[3];
      QeldConstraintBodyGetPosition(joint, 0, p0);
      QeldConstraintBodyGetPosition(joint, 1, p1);
      largest = std::max(largest, std::hypot(p0[0] - p1[0], p0[1] - p1[1], p0[2] - p1[2]));
    }
    return largest;
  }

  // Σ ½·m·v² + ½·ω_bᵀ·I_b·ω_b + m·g·z, with ω_b = R·ω the angular velocity on the link's own
  // axes (row i of the rotation is local axis i in the world).
  double energy() const {
    const double l = kLinkLength, w = kLinkWidth, m = kLinkMass;
    const double I[3] = {m * (w * w + w * w) / 12.0, m * (l * l + w * w) / 12.0, m * (l * l + w * w) / 12.0};
    double e = 0.0;
    for (const Zy::ZyPart* link : links) {
      const auto v = link->getLinearVelocity();
      const auto omega = link->getAngularVelocity();
      const double* T = link->getTransformPtr();
      e += 0.5 * m * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) + m * kG * T[14];
      for (int i = 0; i < 3; ++i) {
        const double wi = T[4 * i] * omega[0] + T[4 * i + 1] * omega[1] + T[4 * i + 2] * omega[2];
        e += 0.5 * I[i] * wi * wi;
      }
    }
    return e;
  }

  // M·g·L/2: the chain's whole mass times g times half its length, the energy scale of the fall.
  double energyScale() const { return kLinkMass * links.size() * kG * kLinkLength * links.size() / 2.0; }

  Zy::ZyUniverse* universe;
  std::vector<Zy::ZyPart*> links;
  std::vector<QeldBaseConstraint*> joints;
  double startEnergy = 0.0;
};

}  // namespace JointChain
