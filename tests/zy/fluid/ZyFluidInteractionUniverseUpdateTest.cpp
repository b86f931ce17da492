// The fluid updater: its creation by the universe, the density order of its states, which state
// a geometry takes its force from, the threaded path's work units (cut at island boundaries),
// the accumulator's hand-over through the subscriber, and the smoothed part accelerations.
#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyFluidInteraction>
#include <Zy/ZyFluidInteractionUniverseUpdate>
#include <Zy/ZyFluidState>
#include <Zy/ZyFrame>
#include <Zy/ZyPart>
#include <Zy/ZyPartMerging>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <numeric>
#include <random>
#include <vector>

#include "support/BridgeScene.h"
#include "support/CountingNew.h"

namespace {

using Zy::ZyCollisionGeometry;
using Zy::ZyFluidInteractionUniverseUpdate;
using Zy::ZyFluidState;
using Zy::ZyPart;
using ZyTest::at;
using Vector3 = ZyMath::Vector3T<double>;

// Flat water (or air) at a level along z; counts the states alive.
class FlatFluid : public ZyFluidState {
 public:
  FlatFluid(double density, double level, int* alive = nullptr, int* attachedAtDeath = nullptr)
      : mLevel(level), mAlive(alive), mAttachedAtDeath(attachedAtDeath) {
    setDefaultDensity(density);
    if (mAlive) ++*mAlive;
  }
  ~FlatFluid() override {
    if (mAlive) --*mAlive;
    if (mAttachedAtDeath && getUniverse()) ++*mAttachedAtDeath;
  }
  double getLevel(const Vector3&) const override { return mLevel; }
  void getMinMaxLevel(const Vector3&, const Vector3&, double& lo, double& hi) const override { lo = hi = mLevel; }

 private:
  double mLevel;
  int* mAlive;
  int* mAttachedAtDeath;
};

std::atomic<int> gCalls{0};

// Under the level: up × density at a point off the centre, so the torque shows the lever.
bool pushByDensity(ZyCollisionGeometry* g, const ZyFluidState* fluid) {
  ++gCalls;
  const Vector3 c = g->getTransformAbsolute().getTranslation();
  if (c[2] >= fluid->getLevel(c)) return false;
  Zy::LocalPartHelper helper(g, fluid);
  helper.add(Vector3(0.0, 0.0, fluid->getDensity(c)), c + Vector3(0.5, 0.0, 0.0));
  return true;
}

class ZyFluidUpdaterTest : public ZyTest::BridgeScene {
 protected:
  void SetUp() override {
    BridgeScene::SetUp();
    updater = universe->fluidInteractionStepper();
    ASSERT_NE(updater, nullptr);
    gCalls = 0;
  }
  // A 1 kg box part at z with a fluid geometry on the test function.
  ZyPart* box(double z, double x = 0.0) {
    ZyPart* part = add(new Zy::ZyBox(0.2, 0.2, 0.2), at(x, 0.0, z), 1.0);
    ZyCollisionGeometry* g = geometryOf(part);
    g->setFluidInteractionForceFn(&pushByDensity);
    updater->addCollisionGeometry(g);
    return part;
  }
  FlatFluid* state(double density, double level) {
    auto* fs = new FlatFluid(density, level);
    fs->setSubscriber(nullptr);  // uncapped: the forces read back as pushed
    updater->addFluidState(fs);
    return fs;
  }

  ZyFluidInteractionUniverseUpdate* updater = nullptr;
};

TEST_F(ZyFluidUpdaterTest, EveryUniverseHasOneUpdaterAmongItsExtensions) {
  EXPECT_EQ(universe->fluidInteractionStepper(), updater) << "made once, in init";
  ASSERT_EQ(universe->getExtensions().size(), 1u);
  EXPECT_EQ(universe->getExtensions().front(), updater);
  EXPECT_EQ(updater->getUniverse(), universe);
  EXPECT_STREQ(updater->getClassName(), "ZyDynamicsExtension");
  EXPECT_FALSE(universe->getFluidInteractionMultithreaded());
  universe->setFluidInteractionMultithreaded(true);
  EXPECT_TRUE(universe->getFluidInteractionMultithreaded());
  EXPECT_TRUE(updater->getMultithreaded());
}

TEST_F(ZyFluidUpdaterTest, StatesAreKeptDensestFirstAndNewerBeforeEqualOlder) {
  FlatFluid* one = state(1.0, 0.0);
  FlatFluid* five = state(5.0, 0.0);
  FlatFluid* three = state(3.0, 0.0);
  FlatFluid* threeAgain = state(3.0, 0.0);
  updater->addFluidState(three);  // listed already: ignored
  const std::vector<ZyFluidState*> expected{five, threeAgain, three, one};
  ASSERT_EQ(updater->getFluidStateCount(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(updater->getFluidState(i), expected[size_t(i)]) << i;
  EXPECT_EQ(updater->getFluidState(-1), nullptr);
  EXPECT_EQ(updater->getFluidState(4), nullptr);
  EXPECT_TRUE(updater->removeFluidState(threeAgain));
  EXPECT_FALSE(updater->removeFluidState(threeAgain));
  EXPECT_EQ(updater->getFluidState(1), three);
  EXPECT_EQ(updater->getFluidState(2), one);
  delete threeAgain;
}

TEST_F(ZyFluidUpdaterTest, WithoutAStateTheStepCallsNothing) {
  box(-1.0);
  ZyPart* dry = box(1.0);
  dry->wakeDynamics(false);
  updater->step();
  EXPECT_EQ(gCalls, 0);
  EXPECT_FALSE(dry->isDynamicsAwake());
}

// Water of 1000 at z = 0 under air of 1.2 up to z = 100: each geometry feels one fluid only.
TEST_F(ZyFluidUpdaterTest, AGeometryFeelsOnlyTheDensestStateItTouches) {
  state(1.2, 100.0);
  state(1000.0, 0.0);
  ZyPart* wet = box(-1.0);
  ZyPart* dry = box(1.0, 2.0);
  ZyPart* above = box(200.0, 4.0);
  updater->step();
  struct Case {
    ZyPart* part;
    double force;
  };
  for (const Case& c : {Case{wet, 1000.0}, Case{dry, 1.2}, Case{above, 0.0}}) {
    EXPECT_EQ(c.part->getForce(), Vector3(0.0, 0.0, c.force));
    // The push acts 0.5 along +x from the centre of mass: torque (0.5, 0, 0) × F.
    EXPECT_EQ(c.part->getTorque(), Vector3(0.0, -0.5 * c.force, 0.0));
  }
  EXPECT_EQ(gCalls, 1 + 2 + 2) << "water first, air only for those the water missed";
}

TEST_F(ZyFluidUpdaterTest, StaticAndAnimatedPartsFeelNothing) {
  state(1000.0, 0.0);
  ZyPart* frozen = box(-1.0);
  ZyPart* moved = box(-1.0, 2.0);
  frozen->setControl(ZyPart::kControlStatic);
  moved->setControl(ZyPart::kControlAnimated);
  updater->step();
  EXPECT_EQ(gCalls, 0);
  EXPECT_EQ(frozen->getForce(), Vector3(0.0, 0.0, 0.0));
  EXPECT_EQ(moved->getForce(), Vector3(0.0, 0.0, 0.0));
}

// A subscriber that halves the force, or vetoes it.
class Halving : public ZyFluidState::Subscriber {
 public:
  explicit Halving(bool accept) : mAccept(accept) {}
  bool notifyFluidInteraction(ZyCollisionGeometry*, Vector3& force, Vector3& torque, bool) override {
    ++calls;
    force *= 0.5;
    torque *= 0.5;
    return mAccept;
  }
  int calls = 0;

 private:
  bool mAccept;
};

TEST_F(ZyFluidUpdaterTest, TheAccumulatorHandsItsSumThroughTheSubscriber) {
  FlatFluid fluid(1000.0, 0.0);
  struct Case {
    bool accept;
    bool contribute;
    int calls;
    double force;
  };
  for (const Case& c : {Case{true, true, 1, 5.0}, Case{false, true, 1, 0.0}, Case{true, false, 0, 0.0}}) {
    ZyPart* part = box(-1.0);
    ZyCollisionGeometry* g = geometryOf(part);
    auto* sub = new Halving(c.accept);
    fluid.setSubscriber(sub);
    {
      Zy::LocalPartHelper helper(g, &fluid);
      if (c.contribute) {
        const Vector3 com = helper.referencePoint;
        helper.add(Vector3(6.0, 0.0, 0.0), com + Vector3(0.0, 1.0, 0.0));
        helper.add(Vector3(4.0, 0.0, 0.0), com);
      }
    }
    EXPECT_EQ(sub->calls, c.calls);
    EXPECT_EQ(part->getForce(), Vector3(c.force, 0.0, 0.0)) << c.accept << c.contribute;
    // (0, 1, 0) × (6, 0, 0) = (0, 0, −6), halved.
    if (c.force > 0.0) {
      EXPECT_EQ(part->getTorque(), Vector3(0.0, 0.0, -3.0));
    }
  }
}

// Each stored vector becomes 0.9 old + 0.1 new.
TEST(ZyPartFluidDataTest, UpdateKeepsNineTenthsOfTheOldValue) {
  Zy::ZyPartFluidData data;
  data.update(Vector3(10.0, 0.0, -20.0), Vector3(0.0, 5.0, 0.0));
  EXPECT_DOUBLE_EQ(data.linearAcceleration[0], 1.0);
  EXPECT_DOUBLE_EQ(data.linearAcceleration[2], -2.0);
  EXPECT_DOUBLE_EQ(data.angularAcceleration[1], 0.5);
  data.update(Vector3(0.0, 0.0, 0.0), Vector3(0.0, 5.0, 0.0));
  EXPECT_DOUBLE_EQ(data.linearAcceleration[0], 0.9);
  EXPECT_DOUBLE_EQ(data.angularAcceleration[1], 0.95);
}

// --- the threaded path, on 4 threads ---

class ZyFluidUpdaterThreadedTest : public ZyFluidUpdaterTest {
 protected:
  void SetUp() override {
    ZyFluidUpdaterTest::SetUp();
    Zy::ZyFrame::instance()->setMaxThreadCount(4);
    universe->setFluidInteractionMultithreaded(true);
    state(1000.0, 0.0);
  }
  std::vector<ZyPart*> boxes(int n) {
    std::vector<ZyPart*> parts;
    for (int i = 0; i < n; ++i) parts.push_back(box(-1.0, 2.0 * i));
    return parts;
  }
  // Another geometry on part, under water.
  void another(ZyPart* part) {
    auto* g = new ZyCollisionGeometry(new Zy::ZyBox(0.1, 0.1, 0.1));
    ASSERT_TRUE(part->addCollisionGeometry(g));
    g->setFluidInteractionForceFn(&pushByDensity);
    updater->addCollisionGeometry(g);
  }
  std::vector<int> sizes() const { return updater->_getWorkUnitSizes(); }
};

TEST_F(ZyFluidUpdaterThreadedTest, CountsCutIntoQPlusOneThenQAndTheRest) {
  struct Case {
    int n;
    std::vector<int> sizes;  // empty: run on the caller's thread
  };
  const Case cases[] = {{11, {}}, {12, {4, 3, 3, 2}}, {15, {4, 3, 3, 5}}};
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    const std::vector<ZyPart*> parts = boxes(c.n);
    updater->step();
    EXPECT_EQ(sizes(), c.sizes) << c.n << " geometries";
    EXPECT_EQ(gCalls, c.n);
    for (ZyPart* p : parts) EXPECT_EQ(p->getForce(), Vector3(0.0, 0.0, 1000.0));
  }
}

// Four parts of three geometries each: a count cut after 4 moves to 6, so no part is split.
TEST_F(ZyFluidUpdaterThreadedTest, CutsMoveToTheNextPartBoundary) {
  const std::vector<ZyPart*> parts = boxes(4);
  for (ZyPart* p : parts) {
    another(p);
    another(p);
  }
  updater->step();
  EXPECT_EQ(sizes(), (std::vector<int>{6, 3, 3, 0}));
  for (ZyPart* p : parts) EXPECT_EQ(p->getForce(), Vector3(0.0, 0.0, 3000.0));
}

// Once warm, neither path allocates: the units, their list and the sizes are kept.
TEST_F(ZyFluidUpdaterThreadedTest, AWarmStepAllocatesNothing) {
  for (bool threaded : {false, true}) {
    SCOPED_TRACE(threaded ? "threaded" : "serial");
    universe->setFluidInteractionMultithreaded(threaded);
    boxes(12);
    // Several warm steps: the pool's threads join its arena one by one, each at its first list.
    for (int i = 0; i < 5; ++i) updater->step();
    gNews = 0;
    gCounting = true;
    updater->step();
    gCounting = false;
    EXPECT_EQ(gNews.load(), 0);
    EXPECT_EQ(sizes().size(), threaded ? 4u : 0u);
  }
}

// One part of ten geometries among twelve: the moved cut lands at or near the end, and the
// units after it take what is left, possibly nothing.
TEST_F(ZyFluidUpdaterThreadedTest, APartHoldingMostGeometriesLeavesTheLaterUnitsEmpty) {
  const std::vector<ZyPart*> parts = boxes(3);
  for (int i = 0; i < 9; ++i) another(parts[1]);
  updater->step();
  const std::vector<int> got = sizes();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(std::accumulate(got.begin(), got.end(), 0), 12);
  EXPECT_GE(*std::max_element(got.begin(), got.end()), 10);
  EXPECT_EQ(got[2], 0);
  EXPECT_EQ(got[3], 0);
  EXPECT_EQ(parts[0]->getForce(), Vector3(0.0, 0.0, 1000.0));
  EXPECT_EQ(parts[1]->getForce(), Vector3(0.0, 0.0, 10000.0));
  EXPECT_EQ(parts[2]->getForce(), Vector3(0.0, 0.0, 1000.0));
}

// Two merged parts push one body: their geometries stay in one unit.
TEST_F(ZyFluidUpdaterThreadedTest, AMergedIslandStaysInOneUnit) {
  const std::vector<ZyPart*> parts = boxes(12);
  ASSERT_TRUE(ZyPart::merge(parts[0], parts[1]));
  ASSERT_TRUE(ZyPart::merge(parts[0], parts[2]));
  ASSERT_TRUE(ZyPart::merge(parts[0], parts[3]));
  ASSERT_TRUE(ZyPart::merge(parts[0], parts[4]));
  updater->step();
  const std::vector<int> got = sizes();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(std::accumulate(got.begin(), got.end(), 0), 12);
  // The sorted list holds the island as one run; no cut falls inside it.
  ZyPart* root = parts[0]->getMergeRoot();
  int first = -1, last = -1;
  for (int i = 0; i < updater->getCollisionGeometryCount(); ++i)
    if (updater->getCollisionGeometry(i)->getPart()->getMergeRoot() == root) {
      if (first < 0) first = i;
      last = i;
    }
  ASSERT_EQ(last - first, 4);
  int cut = 0;
  for (int s : got) {
    cut += s;
    EXPECT_FALSE(cut > first && cut <= last) << "cut at " << cut << " inside the island [" << first << ", " << last
                                             << "]";
  }
}

TEST_F(ZyFluidUpdaterThreadedTest, EveryPartIsWokenEvenOutOfTheFluid) {
  std::vector<ZyPart*> parts = boxes(11);
  ZyPart* dry = box(500.0, -10.0);
  dry->wakeDynamics(false);
  ASSERT_FALSE(dry->isDynamicsAwake());
  updater->step();
  EXPECT_EQ(sizes().size(), 4u);
  EXPECT_TRUE(dry->isDynamicsAwake());
  EXPECT_EQ(dry->getForce(), Vector3(0.0, 0.0, 0.0));
}

TEST_F(ZyFluidUpdaterThreadedTest, OnTheCallersThreadADryPartSleepsOn) {
  std::vector<ZyPart*> parts = boxes(10);
  ZyPart* dry = box(500.0, -10.0);
  dry->wakeDynamics(false);
  updater->step();
  EXPECT_TRUE(sizes().empty());
  EXPECT_FALSE(dry->isDynamicsAwake());
}

// 1,000 half-submerged boxes at seeded poses and velocities, in a universe of their own, on 8
// threads or on the caller's: every part gets the same force and torque, bit for bit (each box
// is its part's only geometry, so the sums run in the same order).
struct BoxPool {
  BoxPool(bool threaded, int count) : universe(2 * count + 16, 8 * count, nullptr) {
    universe.setFluidInteractionMultithreaded(threaded);
    ZyFluidInteractionUniverseUpdate* updater = universe.fluidInteractionStepper();
    updater->addFluidState(new FlatFluid(1000.0, 0.0));
    std::mt19937 rng(7u);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int i = 0; i < count; ++i) {
      auto* part = new ZyPart(400.0);
      const Zy::ZyTransform::Quaternion turn(unit(rng), unit(rng), unit(rng), unit(rng) + 1e-3);
      part->setTransform(Zy::ZyTransform(turn, Vector3(2.0 * (i % 32), 2.0 * (i / 32), 0.2 * unit(rng))));
      universe.addPart(part);
      auto* g = new ZyCollisionGeometry(new Zy::ZyBox(0.5, 0.4, 0.3));
      part->addCollisionGeometry(g);
      g->setFluidInteractionForceFn(&Zy::ZyAddBoxFluidInteractionForceNoAddedMass);
      updater->addCollisionGeometry(g);
      part->setLinearVelocity(Vector3(unit(rng), unit(rng), unit(rng)));
      part->setAngularVelocity(Vector3(unit(rng), unit(rng), unit(rng)));
      parts.push_back(part);
    }
  }
  Zy::ZyUniverse universe;
  std::vector<ZyPart*> parts;
};

TEST(ZyFluidUpdaterPoolTest, ThousandBoxesOnEightThreadsFeelWhatTheyFeelSerially) {
  Zy::ZyFrame::instance()->setMaxThreadCount(8);
  {
    BoxPool serial(false, 1000), threaded(true, 1000);
    serial.universe.fluidInteractionStepper()->step();
    threaded.universe.fluidInteractionStepper()->step();
    EXPECT_EQ(threaded.universe.fluidInteractionStepper()->_getWorkUnitSizes().size(), 8u);
    EXPECT_TRUE(serial.universe.fluidInteractionStepper()->_getWorkUnitSizes().empty());
    int wet = 0;
    for (size_t i = 0; i < serial.parts.size(); ++i) {
      EXPECT_EQ(threaded.parts[i]->getForce(), serial.parts[i]->getForce()) << "part " << i;
      EXPECT_EQ(threaded.parts[i]->getTorque(), serial.parts[i]->getTorque()) << "part " << i;
      if (serial.parts[i]->getForce()[2] > 0.0) ++wet;
    }
    EXPECT_GT(wet, 900) << "nearly every box is half under";
  }
  Zy::ZyFrame::release();
}

// An automatically merged part out of the fluid: no worker touches it, so only the caller's
// pass can ask for its unmerge; the serial path leaves it merged.
TEST_F(ZyFluidUpdaterThreadedTest, AutoMergedPartsAskToLeaveOnTheCallersThread) {
  for (int n : {9, 10}) {
    TearDown();
    SetUp();
    boxes(n);
    ZyPart* dry = box(500.0, -10.0);
    ZyPart* partner = box(500.0, -20.0);
    dry->_getAutoMergeLinks()[partner] = Zy::ZyPartMerging::Link();
    ASSERT_TRUE(dry->isAutoMerged());
    updater->step();
    EXPECT_EQ(dry->isUnmergeRequested(), n == 10) << n + 2 << " geometries";
    dry->_getAutoMergeLinks().clear();
  }
}

// --- ownership of the states ---

TEST(ZyFluidUpdaterOwnershipTest, ADyingUniverseDeletesItsStatesEachOnceDetachedFirst) {
  int alive = 0, attached = 0;
  {
    Zy::ZyUniverse universe(200, 1000, nullptr);
    ZyFluidInteractionUniverseUpdate* updater = universe.fluidInteractionStepper();
    for (double density : {1000.0, 1.2, 1000.0}) {
      auto* fs = new FlatFluid(density, 0.0, &alive, &attached);
      updater->addFluidState(fs);
      fs->setUniverse(&universe);
    }
    EXPECT_EQ(alive, 3);
  }
  EXPECT_EQ(alive, 0) << "each state deleted once";
  EXPECT_EQ(attached, 0) << "no state reached back into the universe while it ended";
  Zy::ZyFrame::release();
}

}  // namespace
