// Look-ups by name: an assembly's own lists against its whole tree, the first of two equal names,
// empty names, null holders, and frame-wide searches over every universe.
#include <Zy/Find>
#include <Zy/ZyAssembly>
#include <Zy/ZyBallAndSocket>
#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyFrame>
#include <Zy/ZyPart>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <string>

#include "support/UniverseRecording.h"

namespace {

namespace Find = Zy::Find;
using Zy::ZyAssembly;
using Zy::ZyPart;

// The tests hand the new part to an assembly and never delete it themselves.
ZyPart* part(const char* name) {
  ZyPart* p = new ZyPart(1.0);
  p->setName(name);
  return p;
}

ZyAssembly* assembly(const char* name) {
  ZyAssembly* a = new ZyAssembly;
  a->setName(name);
  return a;
}

// S holds part "p" (created last) and sub-assemblies A (part "p", created first; sub-assembly
// "S" with part "deep") and B, all in the frame's second universe.
class FindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Zy::ZyFrame* frame = Zy::ZyFrame::instance();
    first = frame->getUniverse();
    second = new Zy::ZyUniverse(100, 1000, nullptr);
    frame->addUniverse(second);
    // The order of creation matters: pa comes before ps, so the universe's list yields pa for "p"
    // although ps sits higher in the tree. In the same way s is created before inner, its
    // namesake.
    pa = part("p");
    deep = part("deep");
    ps = part("p");
    s = assembly("S");
    a = assembly("A");
    b = assembly("B");
    inner = assembly("S");
    a->addPart(pa);
    inner->addPart(deep);
    a->addSubAssembly(inner);
    s->addPart(ps);
    s->addSubAssembly(a);
    s->addSubAssembly(b);
    second->addAssembly(s);
  }
  // Drops the frame with both universes, so each test builds its tree in a new one.
  void TearDown() override { Zy::ZyFrame::release(); }

  Zy::ZyUniverse* first = nullptr;
  Zy::ZyUniverse* second = nullptr;
  ZyPart *pa = nullptr, *deep = nullptr, *ps = nullptr;
  ZyAssembly *s = nullptr, *a = nullptr, *b = nullptr, *inner = nullptr;
};

TEST_F(FindTest, AnAssemblysOwnListsMissItsSubAssembliesWhichTheRecursiveFormsReach) {
  EXPECT_EQ(Find::part("p", s), ps);
  EXPECT_EQ(Find::part("deep", s), nullptr);
  EXPECT_EQ(Find::Recursive::part("p", s), ps) << "the assembly's own part before a sub-assembly's";
  EXPECT_EQ(Find::Recursive::part("deep", s), deep);
  EXPECT_EQ(Find::part("p", second), pa) << "the universe's list: created first";

  EXPECT_EQ(Find::assembly("S", s), nullptr) << "direct sub-assemblies only";
  // The search starts below s, so the name of s itself does not match and the result is inner, two
  // levels down by way of A.
  EXPECT_EQ(Find::Recursive::assembly("S", s), inner) << "never the assembly itself";
  EXPECT_EQ(Find::Recursive::assembly("B", s), b);
  EXPECT_EQ(Find::Recursive::assembly("A", inner), nullptr);
  EXPECT_EQ(Find::assembly("S", second), s) << "created before its namesake inside";
  // The four are S, A, B and the inner S, although only the outer S was added by hand.
  EXPECT_EQ(second->getAssemblies().size(), 4u) << "the universe lists the sub-assemblies too";
}

// The objects sit at different depths: the constraint in A, the extension and the geometry's part
// in the inner S. The plain forms on s therefore miss what the recursive ones find.
TEST_F(FindTest, GeometriesConstraintsAndExtensionsAreFoundWhereTheyAre) {
  auto* g = new Zy::ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0));
  g->setName("g");
  deep->addCollisionGeometry(g);
  const double origin[3] = {0.0, 0.0, 0.0};
  auto* c = new Zy::ZyBallAndSocket(pa, deep, origin, nullptr);
  c->setName("c");
  a->addConstraint(c);
  // A null log is allowed: the extension then records nothing and serves only as a named object.
  auto* e = new ZyTest::RecordingExtension("e", nullptr);
  inner->addExtension(e);

  EXPECT_EQ(Find::collisionGeometry("g", deep), g);
  EXPECT_EQ(Find::Recursive::collisionGeometry("g", s), g);
  EXPECT_EQ(Find::Recursive::collisionGeometry("g", b), nullptr);
  EXPECT_EQ(Find::constraint("c", s), nullptr);
  EXPECT_EQ(Find::Recursive::constraint("c", s), c);
  EXPECT_EQ(Find::extension("e", s), nullptr);
  EXPECT_EQ(Find::Recursive::extension("e", s), e);
  // Frame-wide: the first universe holds nothing, the second everything.
  EXPECT_EQ(Find::collisionGeometry("g"), g);
  EXPECT_EQ(Find::constraint("c"), c);
  EXPECT_EQ(Find::extension("e"), e);
  EXPECT_EQ(Find::part("deep"), deep);
  EXPECT_EQ(Find::assembly("B"), b);
}

TEST_F(FindTest, AnEmptyNameFindsOnlyUnnamedObjectsAndNullHoldersFindNothing) {
  // The one part without a name, placed in B so that the recursive search has to pass the named
  // parts of S and A first.
  ZyPart* unnamed = new ZyPart(1.0);
  b->addPart(unnamed);
  EXPECT_EQ(Find::part("", second), unnamed);
  EXPECT_EQ(Find::Recursive::part("", s), unnamed);
  EXPECT_EQ(Find::part("P", second), nullptr) << "case-sensitive";
  EXPECT_EQ(Find::part("de", second), nullptr) << "whole names";

  // Typed null pointers choose the overload; a bare nullptr would fit the assembly and the
  // universe form of Find::part equally well.
  ZyAssembly* noAssembly = nullptr;
  Zy::ZyUniverse* noUniverse = nullptr;
  ZyPart* noPart = nullptr;
  EXPECT_EQ(Find::part("p", noAssembly), nullptr);
  EXPECT_EQ(Find::part("p", noUniverse), nullptr);
  EXPECT_EQ(Find::collisionGeometry("g", noPart), nullptr);
  EXPECT_EQ(Find::Recursive::part("p", nullptr), nullptr);
  EXPECT_EQ(Find::Recursive::assembly("S", nullptr), nullptr);
}

TEST(FindFrameTest, AFrameWideSearchWithoutUniversesFindsNothingAndLeavesTheDefaultUniverse) {
  // Releasing first makes the search start with no frame left over from another test.
  Zy::ZyFrame::release();
  EXPECT_EQ(Find::part("p"), nullptr);
  // The frame obtained after the search has its one default universe, and that universe holds no
  // parts: searching has added nothing.
  EXPECT_EQ(Zy::ZyFrame::instance()->getUniverseCount(), 1u);
  EXPECT_TRUE(Zy::ZyFrame::instance()->getUniverse()->getParts().empty());
  Zy::ZyFrame::release();
}

}  // namespace
