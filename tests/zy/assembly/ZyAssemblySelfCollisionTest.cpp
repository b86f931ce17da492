// Collision rules that name assemblies and containers, and the rules an assembly generates when
// its parts must not collide with each other. Boxes 0 and 1 overlap, and so do 1 and 2.
#include <Zy/ZyAssembly>
#include <Zy/ZyAssemblyContainer>
#include <Zy/ZyCollisionRule>
#include <Zy/ZyPart>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/ThreeBoxesScene.h"

namespace {

using Zy::ZyAssembly;
using Zy::ZyCollisionRule;
using Target = ZyCollisionRule::Target;

// The fixture puts an empty assembly s into the universe; each test fills it, changes its
// self-collision flag or its own rules, and steps. The step matters because the assembly hands its
// rules over at the pre-step, so the rule list and enabled() show a change only afterwards. The
// last test needs no universe and asks rules directly about hand-made targets.
class SelfCollision : public ZyTest::ThreeOverlappingBoxes {
 protected:
  void SetUp() override {
    ThreeOverlappingBoxes::SetUp();
    universe->addAssembly(s);
  }
  // Counts by equality, so a missing rule gives 0 and one registered twice gives 2.
  size_t registered(const ZyCollisionRule& rule) const {
    const std::vector<ZyCollisionRule>& rules = universe->getCollisionRules();
    return static_cast<size_t>(std::count(rules.begin(), rules.end(), rule));
  }
  ZyAssembly* s = new ZyAssembly;
};

TEST_F(SelfCollision, TurningItOffKeepsApartTheOwnPartsAndEveryTwoSubtreesUntilTurnedOn) {
  ZyAssembly* a = new ZyAssembly;
  ZyAssembly* a1 = new ZyAssembly;
  ZyAssembly* b = new ZyAssembly;
  a->addSubAssembly(a1);
  s->addSubAssembly(a);
  s->addSubAssembly(b);
  s->setSelfCollide(false);
  EXPECT_TRUE(universe->getCollisionRules().empty()) << "generated at the next pre-step";
  step();
  // One rule covers s with itself, three pair s with each assembly below it, and two pair b with a
  // and with a1, which lie in the other branch. a and a1 share a branch, so no rule pairs them.
  const ZyCollisionRule expected[] = {{s, s, false, 0}, {s, a, false, 0},  {s, a1, false, 0},
                                      {s, b, false, 0}, {a, b, false, 0}, {a1, b, false, 0}};
  // Six rules in total, with each expected one found once, leaves no room for an extra or a
  // duplicate.
  EXPECT_EQ(universe->getCollisionRules().size(), 6u);
  for (const ZyCollisionRule& rule : expected) EXPECT_EQ(registered(rule), 1u);
  s->setSelfCollide(true);
  step();
  EXPECT_TRUE(universe->getCollisionRules().empty());
}

// Box 0 directly in S, box 1 in its sub-assembly A, box 2 outside.
TEST_F(SelfCollision, APairInsideTheAssemblyStopsCollidingAndAPairWithTheOutsideDoesNot) {
  ZyAssembly* a = new ZyAssembly;
  s->addSubAssembly(a);
  s->addPart(parts[0]);
  a->addPart(parts[1]);
  s->setSelfCollide(false);
  step();
  // Box 0 belongs to s and box 1 to a, so the rule pairing s with a decides. Box 2 is in neither,
  // so its pair with box 1 stays on.
  EXPECT_FALSE(enabled(0, 1));
  EXPECT_TRUE(enabled(1, 2));
  s->setSelfCollide(true);
  step();
  EXPECT_TRUE(enabled(0, 1));
}

// The assembly's own rules take its priority, are registered at its pre-step and leave with it.
TEST_F(SelfCollision, TheAssemblysOwnRulesFollowItWithTheAssemblyPriority) {
  s->appendCollisionRule(ZyCollisionRule(parts[0], parts[1], false, 5));
  step();
  ASSERT_EQ(universe->getCollisionRules().size(), 1u);
  // The rule was appended with priority 5; the registered one carries the assembly priority
  // instead.
  EXPECT_EQ(universe->getCollisionRules()[0].getPriority(), ZyCollisionRule::PriorityAssembly);
  EXPECT_FALSE(enabled(0, 1));
  // No step follows here or after the assembly is added back: leaving and rejoining change the
  // rule list at once.
  universe->removeAssembly(s);
  EXPECT_TRUE(universe->getCollisionRules().empty());
  universe->addAssembly(s);
  EXPECT_EQ(universe->getCollisionRules().size(), 1u) << "registered again on joining";
}

// The kinds of the assembly and container levels, and which filled targets they cover.
TEST(CollisionRuleTargets, AssemblyAndContainerKindsCoverTheGeometriesBelowThem) {
  Zy::ZyAssemblyContainer scene;
  ZyAssembly x, y;
  scene.addAssembly(&x);
  Zy::ZyPart p(1.0), q(1.0);
  x.addPart(&p);
  y.addPart(&q);
  const Target inX(nullptr, &p, &x, &scene);
  // y is in no container, so its last slot is null. That is why the rule of scene with itself does
  // not cover this pair, while scene with y does.
  const Target inY(nullptr, &q, &y, nullptr);
  struct Case {
    ZyCollisionRule rule;
    int kind;
    bool coversXY;
  } cases[] = {
      {{&p, &y, false, 0}, 6, true},  {{&q, &scene, false, 0}, 7, true}, {{&x, &y, false, 0}, 9, true},
      {{&x, &x, false, 0}, 9, false}, {{&scene, &y, false, 0}, 10, true}, {{&y, false, 0}, 11, true},
      {{&scene, &scene, false, 0}, 12, false}, {{&scene, false, 0}, 13, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.rule.getKind(), c.kind);
    EXPECT_EQ(c.rule.appliesTo(inX, inY), c.coversXY) << "kind " << c.kind;
    // The same question with the targets swapped: a rule must not depend on the order in which the
    // two sides are given.
    EXPECT_EQ(c.rule.appliesTo(inY, inX), c.coversXY) << "kind " << c.kind;
    // Kinds 11 and 13 are the rules built from a single assembly or container, with no second
    // target.
    EXPECT_EQ(c.rule.appliesToEverything(), c.kind == 11 || c.kind == 13) << "kind " << c.kind;
  }
  // These objects live on the stack, so they are unlinked by hand to leave no assembly or
  // container holding the address of a local.
  x.removePart(&p);
  y.removePart(&q);
  scene.removeAssembly(&x);
  EXPECT_EQ(x.getContainer(), nullptr);
}

}  // namespace
