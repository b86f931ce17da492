// The collision rules of a universe: ids, priorities deciding a pair, the first step that only
// disables, suspension, geometries marked dirty, and an owner's rule list kept registered.
#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyCollisionRule>
#include <Zy/ZyCollisionRuleContainer>
#include <Zy/ZyFrame>
#include <Zy/ZyPart>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <vector>

#include "support/LogCapture.h"
#include "support/ThreeBoxesScene.h"

namespace {

using Zy::ZyCollisionRule;
using Zy::ZyUniverse;

// The base fixture supplies the universe, parts, geometries, step() and enabled(). In the messages
// and comments below, A, B and C are the indices 0, 1 and 2, so enabled(0, 1) asks about the pair
// (A, B).
class CollisionRules : public ZyTest::ThreeOverlappingBoxes {};

// An owner whose rules all take the part priority.
struct PartLevelOwner : Zy::ZyCollisionRuleContainer {
  // The universe shows this value in place of the priority a rule was built with, as the owner
  // test at the end checks with rules made with priority 7.
  int getCollisionRulePriority() const override { return ZyCollisionRule::PriorityPart; }
};

TEST_F(CollisionRules, IdsCountUpFromOneAndAreNotReused) {
  // Ids follow the order of the argument list, while the universe's list is sorted by priority:
  // the third rule has priority 5 against 0, so id 3 stands at index 0.
  const std::vector<unsigned> ids = universe->addCollisionRules({ZyCollisionRule(parts[0], parts[1], false, 0),
                                                                  ZyCollisionRule(parts[1], parts[2], false, 0),
                                                                  ZyCollisionRule(geometries[0], true, 5)});
  step();
  EXPECT_EQ(ids, (std::vector<unsigned>{1, 2, 3}));
  ASSERT_EQ(universe->getCollisionRules().size(), 3u);
  EXPECT_EQ(universe->getCollisionRules()[0].getID(), 3u) << "the highest priority comes first";

  universe->removeCollisionRule(2);
  universe->removeCollisionRule(2);  // gone already: nothing happens
  EXPECT_EQ(universe->getCollisionRules().size(), 2u);
  // The same rule that had id 2 gets a new id, although 2 is free again.
  EXPECT_EQ(universe->addCollisionRule(ZyCollisionRule(parts[1], parts[2], false, 0)), 4u);
  // The ids need no order, and the unknown 99 does not stop the removal of 1 after it, which
  // leaves rule 3.
  universe->removeCollisionRules({4, 99, 1});
  ASSERT_EQ(universe->getCollisionRules().size(), 1u);
  EXPECT_EQ(universe->getCollisionRules()[0].getID(), 3u);
  universe->removeCollisionRules();
  EXPECT_TRUE(universe->getCollisionRules().empty());
  // Clearing the list does not restart the count. A default rule, which covers every pair by
  // intent, is accepted, unlike the typed null targets of the next test.
  EXPECT_EQ(universe->addCollisionRule(ZyCollisionRule()), 5u);
}

// A typed rule given a null target would cover everything on that side (every pair, or a part
// against everything); it covers nothing instead, and the universe refuses it.
TEST_F(CollisionRules, ARuleWithANullTargetIsRefusedAndChangesNoPair) {
  ZyTest::LogCapture log;
  // The log capture must exist before this array, because the constructors themselves report the
  // null. The casts pick the part or the geometry overload, which a bare nullptr leaves ambiguous.
  const ZyCollisionRule nulls[] = {ZyCollisionRule(static_cast<Zy::ZyPart*>(nullptr), false, 0),
                                   ZyCollisionRule(parts[0], static_cast<Zy::ZyPart*>(nullptr), false, 0),
                                   ZyCollisionRule(geometries[0], static_cast<Zy::ZyCollisionGeometry*>(nullptr), false, 0),
                                   ZyCollisionRule(static_cast<Zy::ZyCollisionGeometry*>(nullptr), parts[1], false, 0)};
  for (const ZyCollisionRule& rule : nulls) EXPECT_EQ(universe->addCollisionRule(rule), ZyCollisionRule::InvalidID);
  EXPECT_EQ(log.count("ZyCollisionRule::ZyCollisionRule: a target is null: the rule covers nothing.\n"), 4u);
  EXPECT_EQ(log.count("ZyUniverse::addCollisionRule: the rule covers nothing.\n"), 4u);
  EXPECT_TRUE(universe->getCollisionRules().empty());
  // Two steps, because the first one can only disable pairs and later ones also enable them;
  // neither may touch a pair here.
  step();
  step();
  EXPECT_TRUE(enabled(0, 1));
  EXPECT_TRUE(enabled(1, 2));
  EXPECT_EQ(universe->addCollisionRule(ZyCollisionRule(parts[0], parts[1], false, 0)), 1u) << "no id was used";
}

// The higher priority decides the pair of A and B; nothing reaches the space before a step.
struct PriorityCase {
  int noCollidePriority;
  int collidePriority;
  bool enabledAfterStep;
};

// Joins the three-box scene with the parameter, so a TEST_P body can use both universe and
// GetParam().
class CollisionRulePriorities : public CollisionRules, public ::testing::WithParamInterface<PriorityCase> {};

TEST_P(CollisionRulePriorities, TheHigherPriorityDecidesAtTheNextStep) {
  const PriorityCase c = GetParam();
  // Gets the first step, which cannot enable, out of the way, so that the step under test is free
  // to decide either way.
  step();
  universe->addCollisionRule(ZyCollisionRule(parts[0], parts[1], false, c.noCollidePriority));
  // The parts are given in the opposite order to the rule above, yet both rules compete for the
  // same pair.
  universe->addCollisionRule(ZyCollisionRule(parts[1], parts[0], true, c.collidePriority));
  EXPECT_TRUE(enabled(0, 1)) << "right after the adds";
  step();
  EXPECT_EQ(enabled(0, 1), c.enabledAfterStep);
  EXPECT_TRUE(enabled(0, 2) && enabled(1, 2)) << "pairs no rule covers stay enabled";
}

// The no-collide rule is added first in both cases, so the order of adding cannot explain the
// result: with 10 against 20 the collide rule wins and the pair stays enabled, with 20 against 10
// it is disabled.
INSTANTIATE_TEST_SUITE_P(NoCollideBelowAndAbove, CollisionRulePriorities,
                         ::testing::Values(PriorityCase{10, 20, true}, PriorityCase{20, 10, false}));

TEST_F(CollisionRules, TheFirstStepOnlyDisablesAndLaterStepsOwnTheEvaluatedPairs) {
  // Disabled by hand before any step, this pair is off without a rule, which shows whether a step
  // turns it on again.
  ASSERT_TRUE(universe->disablePairIntersect(geometries[0], geometries[1]));
  universe->addCollisionRule(ZyCollisionRule(parts[1], parts[2], false, 0));
  step();
  EXPECT_FALSE(enabled(0, 1)) << "no rule covers it, but the first step does not enable";
  EXPECT_FALSE(enabled(1, 2));
  EXPECT_TRUE(enabled(0, 2));

  // This rule names A, so the next step evaluates all of A's pairs, including (A, B), and the
  // setting made by hand is lost there.
  universe->addCollisionRule(ZyCollisionRule(geometries[0], geometries[2], false, 0));
  step();
  EXPECT_TRUE(enabled(0, 1)) << "A is evaluated and no no-collide rule covers (A, B)";
  EXPECT_FALSE(enabled(0, 2));
  EXPECT_FALSE(enabled(1, 2));
}

TEST_F(CollisionRules, GeometriesOfOnePartAreLeftAlone) {
  auto* second = new Zy::ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0));
  parts[0]->addCollisionGeometry(second);
  step();
  const bool before = universe->getPairIntersectEnabled(geometries[0], second);
  // Asks for the opposite of the present state, so the test notices a change whether the pair
  // starts enabled or disabled. The next rule reaches the same pair through its open side.
  universe->addCollisionRule(ZyCollisionRule(geometries[0], second, !before, 0));
  universe->addCollisionRule(ZyCollisionRule(geometries[0], false, 0));
  step();
  EXPECT_EQ(universe->getPairIntersectEnabled(geometries[0], second), before);
  EXPECT_FALSE(enabled(0, 1)) << "the one-sided rule covers A with the others";
  EXPECT_TRUE(universe->getPairIntersectEnabled(second, geometries[1])) << "the part's other box is not A";
}

TEST_F(CollisionRules, ChangesWhileSuspendedActAtTheFirstStepAfterIt) {
  step();
  // Puts a rule in force before the suspension, so that both an added and a removed rule can be
  // watched while it lasts.
  const unsigned apart = universe->addCollisionRule(ZyCollisionRule(parts[0], parts[2], false, 0));
  step();
  ASSERT_FALSE(enabled(0, 2));

  universe->setCollisionRulesSuspended(true);
  EXPECT_TRUE(universe->isCollisionRulesSuspended());
  universe->addCollisionRule(ZyCollisionRule(parts[0], parts[1], false, 0));
  universe->removeCollisionRule(apart);
  // The list has already changed, but the suspended step leaves the pairs as they were: (A, B) is
  // still on despite its new rule, and (A, C) is still off although its rule is gone.
  step();
  EXPECT_TRUE(enabled(0, 1));
  EXPECT_FALSE(enabled(0, 2));

  universe->setCollisionRulesSuspended(false);
  step();
  EXPECT_FALSE(enabled(0, 1));
  EXPECT_TRUE(enabled(0, 2));
}

TEST_F(CollisionRules, ADirtyGeometryThatARuleConcernsIsEvaluatedAgain) {
  universe->addCollisionRule(ZyCollisionRule(geometries[0], geometries[2], false, 0));
  step();
  ASSERT_FALSE(enabled(0, 2));
  // Both pairs are set against what the rules say, so the step has one to disable and one to
  // enable once C is dirty.
  universe->enablePairIntersect(geometries[0], geometries[2]);
  universe->disablePairIntersect(geometries[1], geometries[2]);

  geometries[1]->setDirtyFlag();
  // The flag is not even set on a geometry outside the rules, so dirtying B causes no evaluation;
  // C is named by the rule and keeps its flag until the step.
  EXPECT_FALSE(geometries[1]->getDirtyFlag()) << "no rule concerns B";
  geometries[2]->setDirtyFlag();
  EXPECT_TRUE(geometries[2]->getDirtyFlag());
  step();
  EXPECT_FALSE(enabled(0, 2)) << "the rule applies again";
  EXPECT_TRUE(enabled(1, 2)) << "C's other pairs follow the rules too";
  EXPECT_FALSE(geometries[2]->getDirtyFlag());
}

TEST(CollisionRuleTest, TargetsAreOrderedMostSpecificFirstAndKindsFollow) {
  Zy::ZyPart p(1.0), q(1.0);
  auto* g = new Zy::ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0));
  p.addCollisionGeometry(g);
  // Given as part then geometry, the targets are swapped: the geometry, being more specific,
  // becomes first().
  const ZyCollisionRule geometryPart(&q, g, true, 0);
  EXPECT_EQ(geometryPart.getKind(), 1);
  EXPECT_EQ(geometryPart.first().getGeometry(), g);
  EXPECT_EQ(geometryPart.second().getPart(), &q);
  EXPECT_EQ(ZyCollisionRule(&p, true, 0).getKind(), 8);
  // Two targets of the same type are ordered by address, so (q, p) and (p, q) give the same rule.
  EXPECT_EQ(ZyCollisionRule(&q, &p, true, 0).first().getPart(), &p < &q ? &p : &q);
  // An empty Target stands for everything, so this is the one-sided geometry rule written out in
  // full.
  EXPECT_EQ(ZyCollisionRule(ZyCollisionRule::Target(g), ZyCollisionRule::Target(), false, 0).getKind(), 4);
  EXPECT_EQ(ZyCollisionRule().getKind(), 14);

  // A target made from a geometry also takes in the part that holds it, here p, which is how a
  // rule on parts matches it below.
  const ZyCollisionRule::Target filled(g);
  EXPECT_EQ(filled.getPart(), &p);
  EXPECT_TRUE(ZyCollisionRule(&p, &q, false, 0).appliesTo(filled, ZyCollisionRule::Target(nullptr, &q)));
  // Both sides lie in p, so nothing matches the rule's q.
  EXPECT_FALSE(ZyCollisionRule(&p, &q, false, 0).appliesTo(filled, filled));
  EXPECT_FALSE(ZyCollisionRule(&q, true, 0).appliesToEverything({}));

  // Equivalent rules differ at most in collide flag and id: the second and third are repeats.
  const std::vector<ZyCollisionRule> rules = {ZyCollisionRule(&p, &q, true, 3), ZyCollisionRule(&q, &p, false, 3),
                                               ZyCollisionRule(&p, &q, true, 4), ZyCollisionRule(&p, &q, true, 3)};
  // The rules at index 1 and 3 come back, each a repeat of index 0: swapped parts and another
  // collide flag do not make a rule different. Index 2 has priority 4 instead of 3 and is no
  // repeat.
  const std::vector<ZyCollisionRule> repeats = ZyCollisionRule::detectContradictions(rules);
  ASSERT_EQ(repeats.size(), 2u);
  EXPECT_FALSE(repeats[0].getCollide());
  EXPECT_TRUE(repeats[1] == rules[0]);
  EXPECT_TRUE(rules[2] < rules[0]) << "the higher priority is the lesser";
}

TEST_F(CollisionRules, AnOwnersRulesAreRegisteredWithItsPriorityWhenChanged) {
  PartLevelOwner owner;
  owner.appendCollisionRule(ZyCollisionRule(parts[0], parts[1], false, 7));
  // Inserted in front, (B, C) takes index 0 and moves (A, B) to index 1, the index removed later.
  owner.insertCollisionRule(0, ZyCollisionRule(parts[1], parts[2], false, 7));
  EXPECT_FALSE(owner.removeCollisionRule(5));
  // The arguments are the universe left and the one entered; entering registers the owner's whole
  // list.
  owner.onCollisionRuleContainerUniverseChanged(nullptr, universe);
  ASSERT_EQ(universe->getCollisionRules().size(), 2u);
  EXPECT_EQ(universe->getCollisionRules()[0].getPriority(), ZyCollisionRule::PriorityPart);
  step();
  EXPECT_FALSE(enabled(0, 1));
  EXPECT_FALSE(enabled(1, 2));

  owner.preStepCollisionRuleContainer(universe);  // unchanged: nothing registered again
  // Registering again would have given new ids, 3 and 4, and a sum of 7 instead of 3.
  EXPECT_EQ(universe->getCollisionRules()[0].getID() + universe->getCollisionRules()[1].getID(), 1u + 2u);
  ASSERT_TRUE(owner.removeCollisionRule(1));  // (A, B)
  // A change replaces the registered list as a whole: even the untouched rule (B, C) comes back
  // under a new id, 3.
  owner.preStepCollisionRuleContainer(universe);
  ASSERT_EQ(universe->getCollisionRules().size(), 1u);
  EXPECT_EQ(universe->getCollisionRules()[0].getID(), 3u);
  step();
  EXPECT_TRUE(enabled(0, 1));
  EXPECT_FALSE(enabled(1, 2));

  // Leaving takes the owner's rules out of the universe, so none outlives the owner, a local of
  // this test.
  owner.onCollisionRuleContainerUniverseChanged(universe, nullptr);
  EXPECT_TRUE(universe->getCollisionRules().empty());
}

}  // namespace
