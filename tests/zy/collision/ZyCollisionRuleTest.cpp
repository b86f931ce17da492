// Collision rules as values (kinds, order, coverage), an owner's rule list kept registered in its
// universe, and a rule switching the contacts of two touching boxes off and on.
#include <Zy/ZyAssembly>
#include <Zy/ZyAssemblyContainer>
#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyCollisionRule>
#include <Zy/ZyCollisionRuleContainer>
#include <Zy/ZyDynamicsContactInput>
#include <Zy/ZyFrame>
#include <Zy/ZyPart>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "support/ThreeBoxesScene.h"

namespace {

using Zy::ZyAssembly;
using Zy::ZyAssemblyContainer;
using Zy::ZyCollisionGeometry;
using Zy::ZyCollisionRule;
using Zy::ZyPart;
using Zy::ZyUniverse;
using Target = ZyCollisionRule::Target;

// Two geometries on two parts, and two objects of every other level, none in a universe. The
// rules only compare addresses, so the assemblies and containers need no content.
class Rules : public ::testing::Test {
 public:
  // Each geometry gets its own part, so a rule naming p[1] can cover g[1] and not g[0]. The
  // geometries are not deleted here, since a part destroys what it holds.
  Rules() {
    for (int i = 0; i < 2; ++i) {
      g[i] = new ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0));
      p[i].addCollisionGeometry(g[i]);
    }
  }
  // Array elements have rising addresses, so p[0], a[0] and c[0] come before their second objects.
  // The geometries are allocated one by one and can lie either way round, which matters because
  // rules order two objects of one level by address.
  ZyPart p[2] = {ZyPart(1.0), ZyPart(1.0)};
  ZyCollisionGeometry* g[2] = {};
  ZyAssembly a[2];
  ZyAssemblyContainer c[2];
};

// One row of the constructor table. The rule is made by a function taking the fixture, so the rows
// need no captures and the rule is built only when its row is checked.
struct KindCase {
  const char* what;
  std::function<ZyCollisionRule(Rules&)> make;
  // The numbers run by the more specific level: 0 to 4 for a geometry with a geometry, part,
  // assembly, container or nothing, 5 to 8 for a part, 9 to 11 for an assembly, 12 and 13 for a
  // container, and 14 for the empty rule.
  int kind;
  // The level and object each target names: 0 geometry, 1 part, 2 assembly, 3 container; -1 empty.
  int firstLevel;
  int secondLevel;
};

// Gives the address a target should hold at a level. An empty level of -1 must be raised to 0
// before the call, because the default branch would answer it with a container.
const void* object(Rules& r, int level, int i) {
  switch (level) {
    case 0: return r.g[i];
    case 1: return &r.p[i];
    case 2: return &r.a[i];
    default: return &r.c[i];
  }
}

TEST_F(Rules, EachTypedConstructorGivesItsKindWithTheMoreSpecificLevelFirst) {
  // In the mixed rows the more specific object has index 0 and the other index 1, whichever
  // argument comes first; one-sided rows use index 0. Same-level rows pass index 1 first, so a
  // constructor that merely kept the argument order would fail for parts, assemblies and
  // containers.
  const KindCase cases[] = {
      {"g, g", [](Rules& r) { return ZyCollisionRule(r.g[1], r.g[0], true, 0); }, 0, 0, 0},
      {"p, g", [](Rules& r) { return ZyCollisionRule(&r.p[1], r.g[0], true, 0); }, 1, 0, 1},
      {"a, g", [](Rules& r) { return ZyCollisionRule(&r.a[1], r.g[0], true, 0); }, 2, 0, 2},
      {"c, g", [](Rules& r) { return ZyCollisionRule(&r.c[1], r.g[0], true, 0); }, 3, 0, 3},
      {"g", [](Rules& r) { return ZyCollisionRule(r.g[0], true, 0); }, 4, 0, -1},
      {"p, p", [](Rules& r) { return ZyCollisionRule(&r.p[1], &r.p[0], true, 0); }, 5, 1, 1},
      {"a, p", [](Rules& r) { return ZyCollisionRule(&r.a[1], &r.p[0], true, 0); }, 6, 1, 2},
      {"c, p", [](Rules& r) { return ZyCollisionRule(&r.c[1], &r.p[0], true, 0); }, 7, 1, 3},
      {"p", [](Rules& r) { return ZyCollisionRule(&r.p[0], true, 0); }, 8, 1, -1},
      {"a, a", [](Rules& r) { return ZyCollisionRule(&r.a[1], &r.a[0], true, 0); }, 9, 2, 2},
      {"c, a", [](Rules& r) { return ZyCollisionRule(&r.c[1], &r.a[0], true, 0); }, 10, 2, 3},
      {"a", [](Rules& r) { return ZyCollisionRule(&r.a[0], true, 0); }, 11, 2, -1},
      {"c, c", [](Rules& r) { return ZyCollisionRule(&r.c[1], &r.c[0], true, 0); }, 12, 3, 3},
      {"c", [](Rules& r) { return ZyCollisionRule(&r.c[0], true, 0); }, 13, 3, -1},
      {"default", [](Rules&) { return ZyCollisionRule(); }, 14, -1, -1},
      // The mixed forms in the other argument order.
      {"g, p", [](Rules& r) { return ZyCollisionRule(r.g[0], &r.p[1], true, 0); }, 1, 0, 1},
      {"g, a", [](Rules& r) { return ZyCollisionRule(r.g[0], &r.a[1], true, 0); }, 2, 0, 2},
      {"g, c", [](Rules& r) { return ZyCollisionRule(r.g[0], &r.c[1], true, 0); }, 3, 0, 3},
      {"p, a", [](Rules& r) { return ZyCollisionRule(&r.p[0], &r.a[1], true, 0); }, 6, 1, 2},
      {"p, c", [](Rules& r) { return ZyCollisionRule(&r.p[0], &r.c[1], true, 0); }, 7, 1, 3},
      {"a, c", [](Rules& r) { return ZyCollisionRule(&r.a[0], &r.c[1], true, 0); }, 10, 2, 3},
      // From targets: the most specific level of each side, whatever else a filled one holds.
      {"Target(g), Target(p)",
       [](Rules& r) { return ZyCollisionRule(Target(nullptr, &r.p[1]), Target(r.g[0], nullptr), true, 0); }, 1, 0, 1},
      {"Target(a), Target()",
       [](Rules& r) { return ZyCollisionRule(Target(), Target(nullptr, nullptr, &r.a[0]), true, 0); }, 11, 2, -1},
  };
  for (const KindCase& k : cases) {
    SCOPED_TRACE(k.what);
    const ZyCollisionRule rule = k.make(*this);
    EXPECT_EQ(rule.getKind(), k.kind);
    // A rule gets an id only when a universe registers it; until then it holds InvalidID.
    EXPECT_EQ(rule.getID(), static_cast<unsigned>(ZyCollisionRule::InvalidID));
    // Of two objects of one level the lower address goes first.
    const void* first = object(*this, std::max(k.firstLevel, 0), 0);
    const void* second = object(*this, std::max(k.secondLevel, 0), 1);
    // std::less gives a total order even for pointers to unrelated objects, where a plain <
    // promises none. For the default rule both levels are -1 and a swap may happen too, but it has
    // no effect, as no level below matches -1.
    if (k.firstLevel == k.secondLevel && std::less<const void*>()(second, first)) std::swap(first, second);
    // Looking at all four levels also proves that the unnamed ones are null. For kind 1 the first
    // target holds just a geometry and the second just a part.
    for (int level = 0; level < 4; ++level) {
      EXPECT_EQ(rule.first().at(level), level == k.firstLevel ? first : nullptr);
      EXPECT_EQ(rule.second().at(level), level == k.secondLevel ? second : nullptr);
    }
  }
}

TEST_F(Rules, TheDefaultRuleAppliesToEverything) {
  const ZyCollisionRule rule;
  const Target t0(g[0]), t1(g[1]), none;
  EXPECT_TRUE(rule.appliesToEverything());
  EXPECT_TRUE(rule.appliesTo(t0, t1));
  EXPECT_TRUE(rule.appliesTo(none, none));
  EXPECT_TRUE(rule.appliesTo(none));
  // The static form takes a list, and one rule that covers everything is enough, here the second
  // of two.
  EXPECT_TRUE(ZyCollisionRule::appliesToEverything({ZyCollisionRule(&p[0], &p[1], true, 0), rule}));
}

TEST_F(Rules, AGeometryPartRuleCoversThatPartsGeometriesInEitherOrderOnly) {
  auto* h = new ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0));
  ZyPart other(1.0);
  other.addCollisionGeometry(h);
  // g[1] is never named by the rule; it is covered because it sits on p[1]. With g[0] on the other
  // side the pair matches, in either order.
  const ZyCollisionRule rule(g[0], &p[1], false, 0);
  EXPECT_TRUE(rule.appliesTo(Target(g[0]), Target(g[1])));
  EXPECT_TRUE(rule.appliesTo(Target(g[1]), Target(g[0])));
  EXPECT_FALSE(rule.appliesTo(Target(g[0]), Target(h))) << "h is on another part";
  EXPECT_FALSE(rule.appliesTo(Target(g[1]), Target(h))) << "neither side is g";
  EXPECT_FALSE(rule.appliesToEverything());
  // With one target the question is whether it can be a side of some covered pair. g[1] can,
  // through its part p[1]; h matches neither the geometry nor the part.
  EXPECT_TRUE(rule.appliesTo(Target(g[1])));
  EXPECT_FALSE(rule.appliesTo(Target(h)));
}

// Pairs of g0, g1 (on p0, p1) and h (on a third part), each under a same-level and a one-sided rule.
TEST_F(Rules, SameLevelAndOneSidedRulesCoverTheirPairsOnly) {
  auto* h = new ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0));
  ZyPart other(1.0);
  other.addCollisionGeometry(h);
  struct Case {
    ZyCollisionRule rule;
    ZyCollisionGeometry *a, *b;
    bool covered;
  };
  // The pairs are given against the rule's own order where they are covered. In the one-sided part
  // rows a pair counts as soon as one side lies on p[0]: h with g[0] does, g[1] with h does not.
  const Case cases[] = {
      {ZyCollisionRule(g[0], g[1], false, 0), g[1], g[0], true},
      {ZyCollisionRule(g[0], g[1], false, 0), g[0], h, false},
      {ZyCollisionRule(&p[0], &p[1], false, 0), g[1], g[0], true},
      {ZyCollisionRule(&p[0], &p[1], false, 0), h, g[1], false},
      {ZyCollisionRule(&p[0], false, 0), h, g[0], true},
      {ZyCollisionRule(&p[0], false, 0), g[1], h, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "kind " << c.rule.getKind() << ", covered " << c.covered);
    EXPECT_EQ(c.rule.appliesTo(Target(c.a), Target(c.b)), c.covered);
    EXPECT_EQ(c.rule.appliesTo(Target(c.b), Target(c.a)), c.covered);
  }
  EXPECT_TRUE(ZyCollisionRule(&p[0], &p[1], false, 0).appliesTo(Target(g[1])));
  EXPECT_FALSE(ZyCollisionRule(&p[0], &p[1], false, 0).appliesTo(Target(h)));
}

TEST_F(Rules, AOneGeometryRuleCoversEveryPairWithIt) {
  auto* h = new ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0));
  ZyPart other(1.0);
  other.addCollisionGeometry(h);
  const ZyCollisionRule rule(g[0], false, 0);
  EXPECT_EQ(rule.getKind(), 4);
  EXPECT_TRUE(rule.appliesTo(Target(g[0]), Target(h)));
  EXPECT_TRUE(rule.appliesTo(Target(h), Target(g[0])));
  EXPECT_FALSE(rule.appliesTo(Target(g[1]), Target(h)));
  EXPECT_TRUE(rule.appliesTo(Target(h))) << "the other side can be anything";
}

TEST_F(Rules, TargetsOfOneGeometryAreEquivalentYetUnequal) {
  // Ordering looks only at the most specific level, here g[0] in both, while equality also
  // compares the part. Two targets can therefore be equivalent under < and still differ under ==,
  // so neither test can replace the other.
  const Target onP0(g[0], &p[0]), onP1(g[0], &p[1]);
  EXPECT_FALSE(onP0 < onP1);
  EXPECT_FALSE(onP1 < onP0);
  EXPECT_FALSE(onP0 == onP1);
  EXPECT_TRUE(Target(g[0]) < Target(nullptr, &p[0])) << "a geometry sorts before a part";
  EXPECT_TRUE(Target(nullptr, &p[0]) < Target()) << "the empty target sorts last";
}

TEST_F(Rules, HigherPrioritySortsFirstAndRepeatsAreReported) {
  const ZyCollisionRule low(&p[0], &p[1], true, ZyCollisionRule::PriorityPart);
  const ZyCollisionRule high(&p[0], &p[1], true, ZyCollisionRule::PriorityScene);
  EXPECT_TRUE(high < low);
  EXPECT_FALSE(low < high);
  // Both rules name the same pair, since the constructor puts the two geometries in one order
  // whatever the argument order. With equal priority neither sorts before the other, although one
  // collides and the other does not.
  const ZyCollisionRule r1(g[0], g[1], true, 0), r2(g[1], g[0], false, 0);
  EXPECT_FALSE(r1 < r2 || r2 < r1) << "only the collide flag differs";
  EXPECT_FALSE(r1 == r2);
  // The first rule of a group with the same targets is not reported, the later ones are, in list
  // order: {r1, r2, r1} gives {r2, r1}. The flag plays no part, so an exact repeat is listed as
  // well.
  const std::vector<ZyCollisionRule> repeats = ZyCollisionRule::detectContradictions({r1, r2, r1});
  ASSERT_EQ(repeats.size(), 2u);
  EXPECT_TRUE(repeats[0] == r2);
  EXPECT_TRUE(repeats[1] == r1);
  EXPECT_TRUE(ZyCollisionRule::detectContradictions({}).empty());
}

// --- the container ---

// An owner at the assembly's priority, whose rule lists can be read back.
struct Owner : Zy::ZyCollisionRuleContainer {
  // The container stamps this priority on the rules it takes in: one appended with priority 7
  // reads back with PriorityAssembly.
  int getCollisionRulePriority() const override { return ZyCollisionRule::PriorityAssembly; }
};

class Container : public ZyTest::ThreeOverlappingBoxes {
 protected:
  std::vector<unsigned> ids(ZyUniverse* u) const {
    std::vector<unsigned> out;
    for (const ZyCollisionRule& r : u->getCollisionRules()) out.push_back(r.getID());
    return out;
  }
  Owner owner;
};

TEST_F(Container, PreStepRegistersTheListAnewOnlyWhenItChanged) {
  owner.appendCollisionRule(ZyCollisionRule(parts[0], parts[1], false, 7));
  ASSERT_EQ(owner.getCollisionRules().size(), 1u);
  EXPECT_EQ(owner.getCollisionRules()[0].getPriority(), ZyCollisionRule::PriorityAssembly);
  owner.preStepCollisionRuleContainer(universe);
  EXPECT_EQ(ids(universe), std::vector<unsigned>{1});
  owner.preStepCollisionRuleContainer(universe);
  EXPECT_EQ(ids(universe), std::vector<unsigned>{1}) << "clean: nothing registered again";

  // Appending marks the list as changed, so the next pre-step withdraws the registered rule and
  // registers the whole list again. The universe does not reuse id 1, and the two rules get 2 and
  // 3.
  owner.appendCollisionRule(ZyCollisionRule(parts[1], parts[2], false, 7));
  owner.preStepCollisionRuleContainer(universe);
  const std::vector<unsigned> now = ids(universe);
  ASSERT_EQ(now.size(), 2u);
  // The sum accepts 2 and 3 in either order, as the order inside the universe is not part of what
  // is tested.
  EXPECT_EQ(now[0] + now[1], 2u + 3u) << "the old id 1 left, both came back with new ids";
  EXPECT_EQ(universe->getCollisionRules()[0].getPriority(), ZyCollisionRule::PriorityAssembly);

  // Clearing the list does not reach the universe at once. The ids compared at the end are still
  // those of this owner's two rules, because its own pre-step is not run again.
  owner.removeCollisionRules();
  Owner empty;
  empty.removeCollisionRules();
  empty.preStepCollisionRuleContainer(universe);
  EXPECT_EQ(ids(universe), now) << "an empty clean owner stays clean";
}

TEST_F(Container, AUniverseChangeMovesTheRegistration) {
  auto* other = new ZyUniverse(64, 1000, nullptr);
  Zy::ZyFrame::instance()->addUniverse(other);
  owner.appendCollisionRule(ZyCollisionRule(parts[0], parts[1], false, 0));
  // A null old universe means the owner enters one, a null new universe that it leaves. With both
  // given the rules are taken out of the old one and registered in the new one without waiting for
  // a pre-step.
  owner.onCollisionRuleContainerUniverseChanged(nullptr, universe);
  EXPECT_EQ(universe->getCollisionRules().size(), 1u);
  owner.onCollisionRuleContainerUniverseChanged(universe, other);
  EXPECT_TRUE(universe->getCollisionRules().empty());
  EXPECT_EQ(other->getCollisionRules().size(), 1u);
  owner.preStepCollisionRuleContainer(other);
  // Ids are counted per universe: the first rule in the other universe gets 1 as well. It would be
  // 2 had the pre-step registered the list again.
  EXPECT_EQ(ids(other), std::vector<unsigned>{1}) << "clean after the move";
  owner.onCollisionRuleContainerUniverseChanged(other, nullptr);
  EXPECT_TRUE(other->getCollisionRules().empty());
}

TEST_F(Container, AnAssemblysRulesFollowItIntoItsUniverse) {
  auto* assembly = new ZyAssembly;
  universe->addAssembly(assembly);
  // The assembly is already in the universe, so no universe change registers this rule; the step
  // does. Its effect on the pair is checked only after a second step.
  assembly->appendCollisionRule(ZyCollisionRule(parts[0], parts[1], false, 0));
  step();
  ASSERT_EQ(universe->getCollisionRules().size(), 1u);
  EXPECT_EQ(universe->getCollisionRules()[0].getPriority(), ZyCollisionRule::PriorityAssembly);
  step();
  EXPECT_FALSE(enabled(0, 1));
  // Removal withdraws the rules at once, without a step. It also hands the assembly back
  // undestroyed, which is why the test deletes it.
  universe->removeAssembly(assembly);
  EXPECT_TRUE(universe->getCollisionRules().empty());
  delete assembly;
}

// --- on the main road ---

// Counts the events of the rigid-body pairs by type.
struct EventCounter : ZyUniverse::IntersectSubscriber {
  void notifyDisjoint(ZyUniverse::eIntersectEventType type, Zy::ZyIntersectResult*) override { ++count[type]; }
  void notifyIntersect(ZyUniverse::eIntersectEventType type, Zy::ZyIntersectResult*,
                       Zy::ZyDynamicsResponseInput*) override {
    ++count[type];
  }
  // Indexed by the event type itself, so the enum values in use must stay below 4.
  int count[4] = {};
};

class RulesOnTheMainRoad : public ZyTest::ThreeOverlappingBoxes {
 protected:
  void SetUp() override {
    // The base set-up has to come first, since it creates the parts and the universe used below.
    ThreeOverlappingBoxes::SetUp();
    parts[2]->setPosition(0.0, 0.0, 20.0);  // only A and B touch
    for (auto type : {ZyUniverse::kStillIntersecting, ZyUniverse::kFirstIntersection, ZyUniverse::kDisjoint})
      universe->addIntersectSubscriber(ZyUniverse::kResponseRigidBody, ZyUniverse::kResponseRigidBody, type,
                                       &events, 0);
  }
  int contacts() const {
    int n = 0;
    // Counts by walking the range, so a pair without contacts gives an empty range and 0 and needs
    // no separate case.
    const Zy::ZyDynamicsContactInput input = universe->getDynamicsContactInputOnPair(geometries[0], geometries[1]);
    for (auto it = input.dynamicsContactBegin(); it != input.dynamicsContactEnd(); ++it) ++n;
    return n;
  }
  EventCounter events;
};

TEST_F(RulesOnTheMainRoad, ANoCollideRuleEndsTheContactsUntilItIsRemoved) {
  step();
  // Fatal on purpose: without contacts at the start, the zero counts after the rule is added would
  // prove nothing.
  ASSERT_GT(contacts(), 0);
  ASSERT_EQ(events.count[ZyUniverse::kFirstIntersection], 1);
  const unsigned id = universe->addCollisionRule(ZyCollisionRule(geometries[0], geometries[1], false, 0));
  step();
  EXPECT_EQ(contacts(), 0);
  // The boxes have not been moved apart, yet switching the pair off is reported as a separation.
  // The further step then shows that the event is sent once and not in every step while the rule
  // stands.
  EXPECT_EQ(events.count[ZyUniverse::kDisjoint], 1);
  step();
  EXPECT_EQ(contacts(), 0);
  EXPECT_EQ(events.count[ZyUniverse::kDisjoint], 1) << "one end only";
  universe->removeCollisionRule(id);
  step();
  EXPECT_GT(contacts(), 0);
  // Contact after the removal counts as a new beginning and not as a continuation, so the first
  // one and this one make 2.
  EXPECT_EQ(events.count[ZyUniverse::kFirstIntersection], 2);
}

}  // namespace
