#pragma once
// The contact scenes' universe and the box pile, shared by the benches that step it
// (ContactSceneBench) and that look into it (RayCastSensorBench).
//   pourPile(scene, n, seed): n half-metre boxes from a 10 x 10 lattice of layers (0.6 m apart,
//     shifted by up to 5 cm by seed) poured into a bin of five static boxes (8 x 8 m inside,
//     walls 4 m high).
#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyFrame>
#include <Zy/ZyMaterial>
#include <Zy/ZyPart>
#include <Zy/ZySmartPtr>
#include <Zy/ZySolverParameters>
#include <Zy/ZyUniverse>
#include <ZyFoundation/ZyTimer.h>

#include <algorithm>
#include <random>
#include <vector>

#include "QeldBaseConstraint.h"
#include "QeldConstraintKind.h"
#include "QeldContact.h"
#include "QeldWorld.h"

namespace ZyBench {

// A universe in the frame, stepped on one thread at 60 Hz with the given solver on every solver
// group, and the scene's shared material; the frame's release deletes it.
class Scene {
 public:
  explicit Scene(const char* solver, int threads = 1)
      : universe(new Zy::ZyUniverse(4000, 20000, nullptr)), rough(new Zy::ZyMaterial) {
    Zy::ZyFrame* frame = Zy::ZyFrame::instance();
    frame->setTimeStep(1.0 / 60.0);
    frame->setMaxThreadCount(threads);
    frame->addUniverse(universe);
    if (solver)
      for (int g = 0; g < universe->getSolverGroupCount(); ++g)
        universe->getSolverParameters(g)->setConstraintSolverByName(solver);
    rough->setName("rough");
    rough->setFrictionModel(Zy::ZyMaterialBase::kFrictionAxisLinear, Zy::ZyMaterialBase::kFrictionModelScaledBox);
    rough->setFrictionCoefficient(Zy::ZyMaterialBase::kFrictionAxisLinear, 0.5);
  }
  ~Scene() { Zy::ZyFrame::release(); }
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // Dynamic with mass 1, or static for a pose that is the floor or a wall.
  Zy::ZyPart* add(Zy::ZyGeometry* shape, double x, double y, double z, bool dynamic) {
    auto* part = dynamic ? new Zy::ZyPart(1.0) : new Zy::ZyPart();
    part->setPosition(x, y, z);
    universe->addPart(part);
    if (!dynamic) part->setControl(Zy::ZyPart::kControlStatic);
    part->addCollisionGeometry(new Zy::ZyCollisionGeometry(shape, rough.get()));
    return part;
  }

  // Steps the frame n times, calling after() right after each step to read its contacts; fills
  // the figures' mean, median and worst milliseconds per step (and the contact update's mean, when
  // the figures keep it).
  template <class Figures, class After>
  void timedSteps(int n, Figures& figures, After&& after) {
    std::vector<double> ms(static_cast<size_t>(n));
    double contactUpdate = 0.0;
    for (int i = 0; i < n; ++i) {
      Zy::ZyTimer timer;
      timer.start();
      Zy::ZyFrame::instance()->step();
      timer.stop();
      ms[static_cast<size_t>(i)] = timer.getTime() * 1e3;
      contactUpdate += universe->getUniverseTimings().contactUpdate;
      after();
    }
    double sum = 0.0;
    for (double t : ms) sum += t;
    figures.msPerStep = sum / n;
    if constexpr (requires { figures.contactUpdateMs; }) figures.contactUpdateMs = contactUpdate / n;
    std::sort(ms.begin(), ms.end());
    figures.medianMs = n % 2 ? ms[n / 2] : 0.5 * (ms[n / 2 - 1] + ms[n / 2]);
    figures.worstMs = ms.back();
  }

  double largestEnabledPenetration() const {
    double largest = 0.0;
    for (QeldBaseConstraint* c = universe->getQeldWorld()->firstEnabledConstraint; c; c = c->next)
      if (QeldConstraintGetTypeId(c) == kQeldKindContact)
        largest = std::max(largest, QeldContactGetPenetration(static_cast<QeldContact*>(c)));
    return largest;
  }

  Zy::ZyUniverse* universe;
  Zy::ZySmartPtr<Zy::ZyMaterial> rough;
};

// The pile's boxes and where each was poured.
struct Pile {
  static constexpr double kInner = 4.0;  // half the bin's inside
  static constexpr double kSize = 0.5;   // a box's edge
  std::vector<Zy::ZyPart*> boxes;
  std::vector<double> pouredX, pouredY;
};

inline Pile pourPile(Scene& scene, int n, unsigned seed) {
  const double wall = 0.5, inner = Pile::kInner, height = 4.0, size = Pile::kSize;
  const double outer = 2.0 * (inner + wall);
  scene.add(new Zy::ZyBox(outer, outer, wall), 0.0, 0.0, -0.5 * wall, false);
  for (int side : {-1, 1}) {
    scene.add(new Zy::ZyBox(outer, wall, height), 0.0, side * (inner + 0.5 * wall), 0.5 * height, false);
    scene.add(new Zy::ZyBox(wall, 2.0 * inner, height), side * (inner + 0.5 * wall), 0.0, 0.5 * height, false);
  }
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> shift(-0.05, 0.05);
  Pile pile;
  for (int i = 0; i < n; ++i) {
    const int column = i % 10, row = (i / 10) % 10, layer = i / 100;
    const double x = 0.6 * (column - 4.5) + shift(random), y = 0.6 * (row - 4.5) + shift(random);
    const double z = 0.4 + 0.6 * layer + shift(random);
    pile.boxes.push_back(scene.add(new Zy::ZyBox(size, size, size), x, y, z, true));
    pile.pouredX.push_back(x);
    pile.pouredY.push_back(y);
  }
  return pile;
}

}  // namespace ZyBench
