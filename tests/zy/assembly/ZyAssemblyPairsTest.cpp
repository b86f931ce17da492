// A universe's pair switches and nearby query over assemblies: every part of the assembly's
// tree, sub-assemblies included, against a geometry, a part or another assembly's tree. Boxes 0
// and 1 overlap, and so do 1 and 2; S holds box 0 and a sub-assembly A with box 1; T holds box 2.
#include <Zy/ZyAssembly>
#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyPart>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include "support/ThreeBoxesScene.h"

namespace {

using Zy::ZyAssembly;

// The fixture builds two small trees in one universe: s with box 0 and a below it with box 1, and
// t with box 2. Tests call a pair switch with assemblies as arguments and read the result back one
// geometry pair at a time through enabled(), so a call that misses part of a tree, or touches a
// pair outside it, shows up as a wrong entry in pairs().
class AssemblyPairs : public ZyTest::ThreeOverlappingBoxes {
 protected:
  void SetUp() override {
    ThreeOverlappingBoxes::SetUp();
    // Both assemblies join while still empty, so the sub-assembly and the parts reach the universe
    // through assemblies that are already in it.
    universe->addAssembly(s);
    universe->addAssembly(t);
    s->addSubAssembly(a);
    s->addPart(parts[0]);
    a->addPart(parts[1]);
    t->addPart(parts[2]);
  }
  // Pairs (0, 1), (0, 2), (1, 2).
  std::vector<bool> pairs() const { return {enabled(0, 1), enabled(0, 2), enabled(1, 2)}; }

  ZyAssembly* s = new ZyAssembly;
  ZyAssembly* a = new ZyAssembly;
  ZyAssembly* t = new ZyAssembly;
};

TEST_F(AssemblyPairs, TheFormsReachTheWholeTreeAndNothingElse) {
  using Pairs = std::vector<bool>;
  struct Case {
    const char* what;
    std::function<void(Zy::ZyUniverse*, bool)> set;
    Pairs disabled;
  };
  // With s and parts[2], the tree {0, 1} meets {2}: pairs (0, 2) and (1, 2) go off and (0, 1)
  // stays on. With s and a, {0, 1} meets {1}, which leaves only (0, 1) to go off.
  const Case cases[] = {
      {"assembly with part",
       [&](Zy::ZyUniverse* u, bool on) {
         on ? u->enablePairIntersect(s, parts[2]) : u->disablePairIntersect(s, parts[2]);
       },
       {true, false, false}},
      {"sub-assembly with geometry",
       [&](Zy::ZyUniverse* u, bool on) {
         // a holds box 1 alone, so (0, 2) must stay on: the switch goes down from a, not up to its
         // parent s.
         on ? u->enablePairIntersect(a, geometries[2]) : u->disablePairIntersect(a, geometries[2]);
       },
       {true, true, false}},
      {"assembly with assembly",
       [&](Zy::ZyUniverse* u, bool on) { on ? u->enablePairIntersect(t, s) : u->disablePairIntersect(t, s); },
       {true, false, false}},
      {"assembly with its own sub-assembly",
       [&](Zy::ZyUniverse* u, bool on) { on ? u->enablePairIntersect(s, a) : u->disablePairIntersect(s, a); },
       {false, true, true}},
  };
  // The rows share one universe, so each has to end with all pairs on again or the next would
  // start from a wrong state.
  for (const Case& c : cases) {
    c.set(universe, false);
    EXPECT_EQ(pairs(), c.disabled) << c.what;
    c.set(universe, true);
    EXPECT_EQ(pairs(), (Pairs{true, true, true})) << c.what;
  }
}

TEST_F(AssemblyPairs, AFreeGeometryIsLeftAloneByDisablingAndTakenByEnabling) {
  auto* free = new Zy::ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0));
  Zy::ZyTransform at;
  at.setTranslation(0.0, 0.0, 10.0);
  free->setTransformAbsolute(at);
  universe->addCollisionGeometry(free);
  universe->disablePairIntersect(s, free);
  EXPECT_TRUE(universe->getPairIntersectEnabled(free, geometries[0])) << "disabling leaves it alone";
  EXPECT_TRUE(universe->getPairIntersectEnabled(free, geometries[1]));
  // Both pairs are switched off geometry by geometry first; otherwise they would still be on and
  // the checks after enabling would pass even if it did nothing.
  ASSERT_TRUE(universe->disablePairIntersect(free, geometries[0]));
  ASSERT_TRUE(universe->disablePairIntersect(free, geometries[1]));
  universe->enablePairIntersect(s, free);
  EXPECT_TRUE(universe->getPairIntersectEnabled(free, geometries[0])) << "enabling takes it";
  EXPECT_TRUE(universe->getPairIntersectEnabled(free, geometries[1]));
}

TEST_F(AssemblyPairs, AnAssemblyIsNearbyWhenSomePartOfItsTreeIs) {
  auto* far = new Zy::ZyPart(1.0);
  far->setPosition(50.0, 0.0, 10.0);
  far->addCollisionGeometry(new Zy::ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0)));
  universe->addPart(far);
  step();
  EXPECT_TRUE(universe->isPairNearby(a, parts[2])) << "box 1 of the sub-assembly";
  EXPECT_TRUE(universe->isPairNearby(t, s));
  EXPECT_TRUE(universe->isPairNearby(s, t));
  EXPECT_FALSE(universe->isPairNearby(s, far));
  // The cast gives the null a type, so the assembly form is called; a null assembly is near
  // nothing.
  EXPECT_FALSE(universe->isPairNearby(static_cast<const ZyAssembly*>(nullptr), far));
}

}  // namespace
