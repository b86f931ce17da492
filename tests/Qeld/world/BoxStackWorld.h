#pragma once
// Columns of unit boxes (side 1, mass 1) standing on the static ground of a low-level world,
// each box carried by hand-made contacts at the four corners of its bottom face: against the box
// below, or the ground (an empty second slot) for the lowest one. The contacts are what the
// collision layer would hand over: before every step each one gets the corner's position and
// the penetration (top of the lower box, or 0 for the ground, minus the bottom of the upper box
// at that corner); the normal is (0, 0, 1), from the lower box to the upper one. Friction on
// both linear axes is scaled box with coefficient 0.5. Used by the world-step tests and the
// world-step benchmark (no test framework in here).
#include <Zy/ZyContactMaterial>

#include <vector>

#include "QelTransform.h"
#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldBodyFrames.h"
#include "QeldContact.h"
#include "QeldWorld.h"
#include "QeldsBody.h"

namespace BoxStacks {

constexpr double kGravity = 9.81;

class World {
 public:
  // stacks columns of `boxes` boxes, 2 m apart along x, each box `gap` above the one below.
  // Linked columns also have a weak contact between the lowest boxes of neighbours, 1 m apart
  // (it never pushes): each couples two partitions, so the step solves secondary partitions too.
  World(int stacks, int boxes, double gap = 0.01, double h = 1.0 / 60.0, bool linked = false)
      : world(QeldWorldCreate(stacks * boxes, 4 * stacks * boxes + stacks)), mH(h) {
    QeldWorldSetGravity(world, 0.0, 0.0, -kGravity);
    QeldBody* previousBottom = nullptr;
    for (int s = 0; s < stacks; ++s) {
      QeldBody* below = nullptr;
      for (int b = 0; b < boxes; ++b) {
        QeldBody* box = addBox(2.0 * s, 0.0, 0.5 + b * (1.0 + gap));
        for (int corner = 0; corner < 4; ++corner) addContact(box, below, corner);
        if (linked && b == 0 && previousBottom) addLink(box, previousBottom);
        if (b == 0) previousBottom = box;
        below = box;
      }
    }
  }
  ~World() { QeldWorldDestroy(world); }
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // The contacts as the collision layer would leave them, then the world's step and integration.
  void step() {
    updateContacts();
    QeldWorldStep(world, mH);
    QeldWorldIntegrate(world);
  }

  void updateContacts() {
    for (const Touch& t : mTouches) {
      double upper[3], lower[3];
      cornerOf(t.upper, t.corner, -0.5, upper);
      double top = 0.0;
      if (t.lower) {
        cornerOf(t.lower, t.corner, 0.5, lower);
        top = lower[2];
      }
      QeldContactSetPosition(t.contact, upper[0], upper[1], upper[2]);
      QeldContactSetPenetration(t.contact, top - upper[2]);
    }
  }

  QeldWorld* world;
  std::vector<QeldBody*> bodies;

 private:
  struct Touch {
    QeldContact* contact;
    QeldBody* upper;
    QeldBody* lower;  // null: the ground
    int corner;
  };

  QeldBody* addBox(double x, double y, double z) {
    QeldBody* b = QeldBodyCreate(world);
    QeldsBodySetMass(&b->solverBody, 1.0);
    const double I = 1.0 / 6.0;
    const double tensor[9] = {I, 0, 0, 0, I, 0, 0, 0, I};
    QeldsBodySetInertiaTensor(&b->solverBody, tensor);
    QeldBodySetPosition(b, x, y, z);
    QeldBodyEnable(b, true);
    bodies.push_back(b);
    return b;
  }

  void addContact(QeldBody* upper, QeldBody* lower, int corner) {
    QeldContact* c = QeldContactCreate(world);
    Zy::ZyContactMaterial* m = QeldContactGetParams(c);
    m->setFrictionModel(Zy::ZyMaterialBase::kFrictionAxisLinear, Zy::ZyMaterialBase::kFrictionModelScaledBox);
    m->setFrictionCoefficient(Zy::ZyMaterialBase::kFrictionAxisLinear, 0.5);
    QeldContactSetNormal(c, 0.0, 0.0, 1.0);
    QeldContactSetBodies(c, upper, lower);
    QeldConstraintEnable(c);
    mTouches.push_back({c, upper, lower, corner});
  }

  void addLink(QeldBody* box, QeldBody* left) {
    QeldContact* c = QeldContactCreate(world);
    QeldContactSetNormal(c, 1.0, 0.0, 0.0);
    QeldContactSetPosition(c, box->transform[12] - 0.5, 0.0, 0.5);
    QeldContactSetPenetration(c, -1.0);
    QeldContactSetBodies(c, box, left);
    QeldConstraintSetWeak(c, 2);  // weak for good, not for one solve
    QeldConstraintEnable(c);
  }

  // The corner (±0.5, ±0.5, dz) of a box, in world coordinates.
  static void cornerOf(const QeldBody* box, int corner, double dz, double out[3]) {
    const double local[3] = {corner & 1 ? 0.5 : -0.5, corner & 2 ? 0.5 : -0.5, dz};
    const double* T = box->transform;
    for (int e = 0; e < 3; ++e) out[e] = local[0] * T[e] + local[1] * T[4 + e] + local[2] * T[8 + e] + T[12 + e];
  }

  std::vector<Touch> mTouches;
  double mH;
};

}  // namespace BoxStacks
