// Stacks held by the iterative solver chosen by name on every solver group, stepped by the
// frame on one thread at 60 Hz: a two-dimensional pyramid of ten layers of 1 kg unit boxes on a
// plane (55 boxes, each on the two below), scaled-box friction mu = 0.5 on both linear axes.
// Block Gauss-Seidel starting each step from zero left the pyramid sinking and sliding apart
// (its top box 0.2 m away after 10 s); starting from the last step's multipliers, with the
// friction boxes taken from the normal force of the same block solve, it stands.
#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyFrame>
#include <Zy/ZyMaterial>
#include <Zy/ZyPart>
#include <Zy/ZyPlane>
#include <Zy/ZySmartPtr>
#include <Zy/ZySolverParameters>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include "support/SanitizerBuild.h"

#include <algorithm>
#include <cmath>

#include "QeldBaseConstraint.h"
#include "QeldConstraintKind.h"
#include "QeldContact.h"
#include "QeldWorld.h"

namespace {

struct Figures {
  double topDrift = 0.0;
  double deepest = 0.0;  // deepest contact after the run
};

// layers + ... + 1 boxes, neighbours of a layer gap apart, 600 steps.
Figures pyramid(int layers, double gap) {
  auto* universe = new Zy::ZyUniverse(500, 2000, nullptr);
  Zy::ZyFrame* frame = Zy::ZyFrame::instance();
  frame->setTimeStep(1.0 / 60.0);
  frame->setMaxThreadCount(1);
  frame->addUniverse(universe);
  for (int g = 0; g < universe->getSolverGroupCount(); ++g)
    EXPECT_TRUE(universe->getSolverParameters(g)->setConstraintSolverByName("itr_constraint_solver"));
  Zy::ZySmartPtr<Zy::ZyMaterial> rough(new Zy::ZyMaterial);
  rough->setFrictionModel(Zy::ZyMaterialBase::kFrictionAxisLinear, Zy::ZyMaterialBase::kFrictionModelScaledBox);
  rough->setFrictionCoefficient(Zy::ZyMaterialBase::kFrictionAxisLinear, 0.5);
  auto add = [&](Zy::ZyGeometry* shape, double x, double z, bool dynamic) {
    auto* part = dynamic ? new Zy::ZyPart(1.0) : new Zy::ZyPart();
    part->setPosition(x, 0.0, z);
    universe->addPart(part);
    if (!dynamic) part->setControl(Zy::ZyPart::kControlStatic);
    part->addCollisionGeometry(new Zy::ZyCollisionGeometry(shape, rough.get()));
    return part;
  };
  add(new Zy::ZyPlane, 0.0, 0.0, false);
  Zy::ZyPart* top = nullptr;
  for (int layer = 0; layer < layers; ++layer)
    for (int i = 0; i < layers - layer; ++i)
      top = add(new Zy::ZyBox(1.0, 1.0, 1.0), (1.0 + gap) * (i - 0.5 * (layers - layer - 1)), 0.5 + layer, true);
  const double start[3] = {top->getPosition()[0], top->getPosition()[1], top->getPosition()[2]};
  for (int step = 0; step < 600; ++step) frame->step();
  Figures figures;
  const double* p = top->getPosition();
  figures.topDrift = std::sqrt((p[0] - start[0]) * (p[0] - start[0]) + (p[1] - start[1]) * (p[1] - start[1]) +
                               (p[2] - start[2]) * (p[2] - start[2]));
  for (QeldBaseConstraint* c = universe->getQeldWorld()->firstEnabledConstraint; c; c = c->next)
    if (QeldConstraintGetTypeId(c) == kQeldKindContact)
      figures.deepest = std::max(figures.deepest, QeldContactGetPenetration(static_cast<QeldContact*>(c)));
  Zy::ZyFrame::release();
  return figures;
}

}  // namespace

TEST(ZyIterativeSolverStack, ATenLayerPyramidStandsForTenSeconds) {
  ZY_SKIP_LONG_SCENE_UNDER_SANITIZER();
  for (const double gap : {0.0, 0.05}) {
    SCOPED_TRACE(gap);
    const Figures f = pyramid(10, gap);
    EXPECT_LT(f.topDrift, 0.1);
    EXPECT_LT(f.deepest, 0.01);
  }
}
