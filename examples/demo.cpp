// Steps a low-level dynamics world: a stack of five unit boxes dropped onto the ground, each box
// carried by contacts at the corners of its bottom face, made by hand as the collision layer
// would make them. Prints the boxes' heights and speeds as the stack settles and falls asleep.
#include <Zy/ZyContactMaterial>
#include <ZyFoundation/ZyTimer.h>
#include <ZyPlatform/CPU.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldContact.h"
#include "QeldWorld.h"
#include "QeldsBody.h"
#include "QeldsUsesAVX.h"

namespace {

constexpr int kBoxes = 5;
constexpr double kH = 1.0 / 60.0;

struct Touch {
  QeldContact* contact;
  QeldBody* upper;
  QeldBody* lower;  // null: the ground
  double cx, cy;    // the corner, in the box frame
};

// A point of a box given in its frame, in world coordinates (p·R + t).
void toWorld(const QeldBody* box, double x, double y, double z, double out[3]) {
  const double* T = box->transform;
  for (int e = 0; e < 3; ++e) out[e] = x * T[e] + y * T[4 + e] + z * T[8 + e] + T[12 + e];
}

double speedOf(const QeldBody* b) {
  double v[3];
  QeldBodyGetLinearVelocity(b, v);
  return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

}  // namespace

int main() {
  QeldsInitialize();
  std::printf("libZyCore demo: a stack of %d boxes on hand-made contacts (%d cores)\n", kBoxes,
              ZyPlatform::CPU::getCoreCount());

  QeldWorld* world = QeldWorldCreate(kBoxes, 4 * kBoxes);
  QeldWorldSetGravity(world, 0.0, 0.0, -9.81);
  std::vector<QeldBody*> boxes;
  std::vector<Touch> touches;
  for (int i = 0; i < kBoxes; ++i) {
    QeldBody* box = QeldBodyCreate(world);
    QeldsBodySetMass(&box->solverBody, 1.0);
    const double I = 1.0 / 6.0;  // unit cube of mass 1
    const double tensor[9] = {I, 0, 0, 0, I, 0, 0, 0, I};
    QeldsBodySetInertiaTensor(&box->solverBody, tensor);
    QeldBodySetPosition(box, 0.0, 0.0, 0.6 + 1.1 * i);  // dropped from 10 cm gaps
    QeldBodyEnable(box, true);
    for (int k = 0; k < 4; ++k) {
      QeldContact* c = QeldContactCreate(world);
      Zy::ZyContactMaterial* m = QeldContactGetParams(c);
      m->setFrictionModel(Zy::ZyMaterialBase::kFrictionAxisLinear, Zy::ZyMaterialBase::kFrictionModelScaledBox);
      m->setFrictionCoefficient(Zy::ZyMaterialBase::kFrictionAxisLinear, 0.5);
      m->setRestitution(0.2);
      QeldContactSetNormal(c, 0.0, 0.0, 1.0);
      QeldContactSetBodies(c, box, boxes.empty() ? nullptr : boxes.back());
      touches.push_back({c, box, boxes.empty() ? nullptr : boxes.back(), k & 1 ? 0.5 : -0.5, k & 2 ? 0.5 : -0.5});
    }
    boxes.push_back(box);
  }

  std::printf("%6s", "t [s]");
  for (int i = 0; i < kBoxes; ++i) std::printf("   z%d [m]  |v%d|", i, i);
  std::printf("   awake\n");
  const double start = Zy::ZyTimer::now();
  int steps = 0;
  for (; steps <= 5 * 60; ++steps) {
    if (steps % 15 == 0) {
      int awake = 0;
      std::printf("%6.2f", steps * kH);
      for (const QeldBody* b : boxes) {
        std::printf("  %7.4f %6.3f", b->transform[14], speedOf(b));
        awake += QeldBodyIsEnabled(b);
      }
      std::printf("   %d\n", awake);
      if (awake == 0) break;
    }
    // The contacts of the step: a corner touches when it reaches the face below it.
    for (const Touch& t : touches) {
      double p[3], top[3] = {0.0, 0.0, 0.0};
      toWorld(t.upper, t.cx, t.cy, -0.5, p);
      if (t.lower) toWorld(t.lower, t.cx, t.cy, 0.5, top);
      const double penetration = top[2] - p[2];
      QeldContactSetPosition(t.contact, p[0], p[1], p[2]);
      QeldContactSetPenetration(t.contact, penetration);
      if (penetration >= -0.001)
        QeldConstraintEnable(t.contact);
      else
        QeldConstraintDisable(t.contact);
    }
    QeldWorldStep(world, kH);
    QeldWorldIntegrate(world);
  }
  const double elapsed = Zy::ZyTimer::now() - start;
  const double top = boxes.back()->transform[14];
  std::printf("%d steps in %.1f ms; top box at %.4f m (resting height %.1f m)\n", steps, elapsed * 1e3, top,
              kBoxes - 0.5);
  QeldWorldDestroy(world);
  return std::fabs(top - (kBoxes - 0.5)) < 0.01 ? 0 : 1;
}
