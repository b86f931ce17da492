// Bounds of a particle system: which particles each kind reports (limits are inclusive, NaN is
// never reported), removal through event 4, lifetimes, and the adders' refusals.
#include <Zy/ZyFrame>
#include <Zy/ZyParticleSystem>
#include <Zy/ZyPsBound>
#include <Zy/ZyPsEventListener>
#include <Zy/ZyPsLowerBound>
#include <Zy/ZyPsLowerPropBound>
#include <Zy/ZyPsUpperBound>
#include <Zy/ZyPsUpperPropBound>
#include <Zy/ZyPsVectorComponentLowerBound>
#include <Zy/ZyPsVectorComponentUpperBound>
#include <Zy/ZyPsVectorMagnitudeLowerBound>
#include <Zy/ZyPsVectorMagnitudeUpperBound>
#include <Zy/ZySmartPtr>
#include <Zy/ZyStructuredArrays>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "support/LogCapture.h"

namespace {

using Zy::ZyParticleSystem;
using Cond = ZyParticleSystem::BoundConditionEnum;

// Every ordered comparison with NaN is false, so a particle holding this value must be missing
// from the upper result and from the lower one. It also serves as a limit that an adder has to
// refuse.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Records every index-form raise of the events it listens to.
class Recorder : public Zy::ZyPsEventListener {
 public:
  // One raise, with the indices copied into a vector so that a test can still read them after the
  // bound has given its scratch array back.
  struct Raise {
    int event;
    std::vector<int> indices;
    void* data;
  };
  // A raise with null indices is stored with an empty list and count is not read, so such a raise
  // still counts as an entry in raises.
  void listen(int event, ZyParticleSystem*, int* indices, int count, int, void* data) override {
    raises.push_back({event, indices ? std::vector<int>(indices, indices + count) : std::vector<int>(), data});
  }
  std::vector<Raise> raises;
};

// A built system of up to 16 particles with a float property x and an int property n beside
// the built-in ones; listens to a user event "hit" and to event 4.
class ZyPsBoundTest : public ::testing::Test {
 protected:
  // Properties and the event are declared before build(), the listeners attached after it. A test
  // that needs another property or a lifetime therefore replaces ps with a new system instead of
  // extending this one.
  void SetUp() override {
    ps = new ZyParticleSystem(16, ZyParticleSystem::kMemoryLayoutSeparate);
    x = ps->addVariableProperty(4, true);
    // Declared exactly like x: a property has an element size of 4 bytes but no element type, so
    // one test can fill n with ints and another with floats.
    n = ps->addVariableProperty(4, true);
    hit = ps->createNewEvent("hit");
    ps->build();
    // The same recorder listens to both events, so raises of either land in one list; test()
    // relies on a bound raising just one of them.
    ps->addEventListener(hit, recorder.get());
    ps->addEventListener(ZyParticleSystem::kEventParticleDeath, recorder.get());
  }
  // Deletes whatever system ps points to by now, which may be a replacement made by the test. The
  // system goes before the frame is released.
  void TearDown() override {
    delete ps;
    Zy::ZyFrame::release();
  }

  // count particles at rest at the origin, made live.
  void addParticles(int count) {
    const double zero[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < count; ++i) ps->addParticle(zero, zero);
    ps->initAddedParticles();
  }
  // Writes from slot 0 upwards, so it fits a system that holds no particles yet, and values may
  // have at most 16 entries, the capacity given in SetUp. The particles are made live first, then
  // their x is overwritten.
  void setFloats(const std::vector<float>& values) {
    addParticles(static_cast<int>(values.size()));
    Zy::FloatAccessor a(ps, x);
    for (size_t i = 0; i < values.size(); ++i) a[static_cast<int>(i)] = values[i];
  }
  // The property must hold three floats per particle, such as position or velocity; the zeros
  // given by addParticles are overwritten. Like setFloats, it expects a system without particles.
  void setVectors(int property, const std::vector<std::array<float, 3>>& values) {
    addParticles(static_cast<int>(values.size()));
    Zy::VectorAccessor a(ps, property);
    for (size_t i = 0; i < values.size(); ++i)
      for (int k = 0; k < 3; ++k) a[static_cast<int>(i)][k] = values[i][k];
  }
  // A new system whose particles age 0.5 per step and live mean (spread deviation).
  void makeAging(float mean, float deviation) {
    // The recorder is not attached to the new system, and x, n and hit were handed out by the
    // deleted one, so tests that call this watch particleCount instead of using test().
    delete ps;
    Zy::ZyFrame::instance()->setTimeStep(0.5);
    ps = new ZyParticleSystem(8, ZyParticleSystem::kMemoryLayoutSeparate);
    // Set before build(). With deviation 0 the tests see one lifetime shared by the particles;
    // with a positive deviation they reach each particle's own through lifeTimeIndex.
    ps->setParticleLifeTime(mean, deviation);
    ps->build();
  }
  // Runs bound b once; the indices raised, empty when nothing was raised.
  std::vector<int> test(int b) {
    // Adders return -1 when they refuse, so a bound that was never made is reported here and not
    // mistaken for one that found nothing.
    EXPECT_GE(b, 0);
    recorder->raises.clear();
    // Calls the bound directly, outside any step: nothing ages and nothing is deleted, so a test
    // can run the same bound repeatedly on unchanged particles.
    ps->getParticleBound(b)->testBound(ps);
    if (recorder->raises.empty()) return {};
    EXPECT_EQ(recorder->raises.size(), 1u);
    // The raise carries the bound itself as data, which lets a listener tell apart several bounds
    // that share one event.
    EXPECT_EQ(recorder->raises[0].data, ps->getParticleBound(b));
    return recorder->raises[0].indices;
  }

  ZyParticleSystem* ps = nullptr;
  Zy::ZySmartPtr<Recorder> recorder = new Recorder;
  // Indices given out by the system built in SetUp; they mean nothing to a system that a test puts
  // in its place.
  int x = -1;
  int n = -1;
  int hit = -1;
};

TEST_F(ZyPsBoundTest, ScalarBoundsAreInclusiveAndNeverReportNaN) {
  struct Case {
    Cond condition;
    float value;
    std::vector<int> expected;
  };
  // With values 4, 5, 6 and NaN, limit 5 is met exactly by slot 1, which must show up in both
  // directions. Limits 7 and -1 lie beyond all the numbers, so nothing is raised.
  const Case cases[] = {
      {ZyParticleSystem::kBoundUpper, 5.0f, {1, 2}},
      {ZyParticleSystem::kBoundLower, 5.0f, {0, 1}},
      {ZyParticleSystem::kBoundUpper, 7.0f, {}},
      {ZyParticleSystem::kBoundLower, -1.0f, {}},
  };
  setFloats({4.0f, 5.0f, 6.0f, kNaN});
  for (const Case& c : cases) {
    // Each pass adds a further bound to the same system, but test() runs just the new one, so
    // earlier cases cannot disturb the result.
    const int b = ps->addParticleRealBound(x, c.condition, c.value, 0.0f, hit);
    EXPECT_EQ(test(b), c.expected) << "condition " << c.condition << " value " << c.value;
  }
}

TEST_F(ZyPsBoundTest, IntBoundsCompareTheIntegers) {
  addParticles(3);
  Zy::ZyStructuredArrays::SingleDataAccessor<int> a(ps, n);
  // Slot 1 equals the limit 3 used below, so it belongs to both results; slots 0 and 2 each appear
  // in one.
  for (int i = 0; i < 3; ++i) a[i] = 2 + i;  // 2, 3, 4
  EXPECT_EQ(test(ps->addParticleIntBound(n, ZyParticleSystem::kBoundUpper, 3, hit)), (std::vector<int>{1, 2}));
  EXPECT_EQ(test(ps->addParticleIntBound(n, ZyParticleSystem::kBoundLower, 3, hit)), (std::vector<int>{0, 1}));
}

TEST_F(ZyPsBoundTest, PropertyBoundComparesWithTheParticlesOwnLimit) {
  setFloats({1.0f, 2.0f, 3.0f});
  Zy::FloatAccessor limit(ps, n);  // the 4-byte property n holds float limits here
  for (int i = 0; i < 3; ++i) limit[i] = 2.0f;
  // The third argument is the index of the property holding the limits, not a limit. Slot by slot,
  // 1.0, 2.0 and 3.0 are compared with 2.0, so the equal slot 1 is in both results.
  EXPECT_EQ(test(ps->addParticlePropertyBound(x, ZyParticleSystem::kBoundUpper, n, hit)), (std::vector<int>{1, 2}));
  EXPECT_EQ(test(ps->addParticlePropertyBound(x, ZyParticleSystem::kBoundLower, n, hit)), (std::vector<int>{0, 1}));
}

TEST_F(ZyPsBoundTest, MagnitudeBoundReportsSpeedsOfTwoAndMore) {
  // The lengths are 1, 2, 3 and NaN: the sign of -3 does not matter, and a single NaN component
  // makes the whole length NaN, which keeps slot 3 out of both results.
  setVectors(ps->velocityIndex, {{1.0f, 0.0f, 0.0f}, {0.0f, 2.0f, 0.0f}, {0.0f, 0.0f, -3.0f}, {kNaN, 0.0f, 0.0f}});
  EXPECT_EQ(test(ps->addParticleVectorMagnitudeBound(ps->velocityIndex, ZyParticleSystem::kBoundUpper, 2.0f, hit)),
            (std::vector<int>{1, 2}));
  EXPECT_EQ(test(ps->addParticleVectorMagnitudeBound(ps->velocityIndex, ZyParticleSystem::kBoundLower, 2.0f, hit)),
            (std::vector<int>{0, 1}));
}

TEST_F(ZyPsBoundTest, LowerZBoundWithEventFourRemovesTheParticlesAtOrBelowZero) {
  setVectors(ps->positionIndex, {{0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f}, {2.0f, 0.0f, -1.0f}, {3.0f, 0.0f, 2.0f}});
  // Component 2 is z, with values 1, 0, -1 and 2; at or below 0 are slots 1 and 2.
  const int b = ps->addParticleVectorComponentBound(ps->positionIndex, ZyParticleSystem::kBoundLower, 0.0f, 2,
                                                    ZyParticleSystem::kEventParticleDeath);
  EXPECT_EQ(test(b), (std::vector<int>{1, 2}));
  EXPECT_EQ(ps->particleCount, 4);  // removal waits for the next deletion pass
  // Removal fills holes from the end instead of shifting, so a slot number kept from before this
  // call may name another particle afterwards.
  ps->deleteParticles();
  ASSERT_EQ(ps->particleCount, 2);
  Zy::VectorAccessor p(ps, ps->positionIndex);
  EXPECT_EQ(p[0][2], 1.0f);
  EXPECT_EQ(p[1][2], 2.0f);  // the last particle moved into the first hole
}

TEST_F(ZyPsBoundTest, ComponentBoundsTestTheirOwnComponent) {
  struct Case {
    Cond condition;
    float limit;
    int component;
    std::vector<int> expected;
  };
  // The x values are 0, 1, 2, 3, the z values 1, 0, -1, 2, and y is 0 throughout. In each row,
  // testing a wrong component would give a different set: upper 1 yields slots 0 and 3 on z, but
  // 1, 2 and 3 on x.
  const Case cases[] = {
      {ZyParticleSystem::kBoundUpper, 1.0f, 2, {0, 3}},
      {ZyParticleSystem::kBoundLower, 0.0f, 2, {1, 2}},
      {ZyParticleSystem::kBoundUpper, 2.0f, 0, {2, 3}},
      {ZyParticleSystem::kBoundLower, 1.0f, 0, {0, 1}},
      {ZyParticleSystem::kBoundUpper, 0.5f, 1, {}},
  };
  setVectors(ps->positionIndex, {{0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f}, {2.0f, 0.0f, -1.0f}, {3.0f, 0.0f, 2.0f}});
  for (const Case& c : cases) {
    const int b = ps->addParticleVectorComponentBound(ps->positionIndex, c.condition, c.limit, c.component, hit);
    EXPECT_EQ(test(b), c.expected) << "condition " << c.condition << " component " << c.component;
  }
}

// Each adder makes the class of its condition and element type; the names are the classes' own
// except that the property bounds answer as the plain ones.
TEST_F(ZyPsBoundTest, EachAdderMakesTheClassOfItsCondition) {
  const Cond lower = ZyParticleSystem::kBoundLower;
  const Cond upper = ZyParticleSystem::kBoundUpper;
  const int v = ps->velocityIndex;
  ZyParticleSystem* p = ps;
  struct Case {
    int bound;
    // The name alone cannot identify the class, since the float, int and property versions share
    // one; the dynamic_cast in each lambda separates them.
    bool (*isClass)(Zy::ZyPsBound*);
    const char* name;
  };
  // The adders run while this table is initialised, in the order of the rows, so the bounds take
  // slots 0 to 9. That fills the system, and an eleventh row would get -1.
  const Case cases[] = {
      {p->addParticleRealBound(x, lower, 1.0f, 0.0f, hit),
       [](Zy::ZyPsBound* b) { return dynamic_cast<Zy::ZyPsLowerBound<float>*>(b) != nullptr; }, "ZyPsLowerBound"},
      {p->addParticleRealBound(x, upper, 1.0f, 0.0f, hit),
       [](Zy::ZyPsBound* b) { return dynamic_cast<Zy::ZyPsUpperBound<float>*>(b) != nullptr; }, "ZyPsUpperBound"},
      {p->addParticleIntBound(n, lower, 1, hit),
       [](Zy::ZyPsBound* b) { return dynamic_cast<Zy::ZyPsLowerBound<int>*>(b) != nullptr; }, "ZyPsLowerBound"},
      {p->addParticleIntBound(n, upper, 1, hit),
       [](Zy::ZyPsBound* b) { return dynamic_cast<Zy::ZyPsUpperBound<int>*>(b) != nullptr; }, "ZyPsUpperBound"},
      {p->addParticlePropertyBound(x, lower, n, hit),
       [](Zy::ZyPsBound* b) { return dynamic_cast<Zy::ZyPsLowerPropBound<float>*>(b) != nullptr; }, "ZyPsLowerBound"},
      {p->addParticlePropertyBound(x, upper, n, hit),
       [](Zy::ZyPsBound* b) { return dynamic_cast<Zy::ZyPsUpperPropBound<float>*>(b) != nullptr; }, "ZyPsUpperBound"},
      {p->addParticleVectorMagnitudeBound(v, lower, 1.0f, hit),
       [](Zy::ZyPsBound* b) { return dynamic_cast<Zy::ZyPsVectorMagnitudeLowerBound*>(b) != nullptr; },
       "ZyPsVectorMagnitudeLowerBound"},
      {p->addParticleVectorMagnitudeBound(v, upper, 1.0f, hit),
       [](Zy::ZyPsBound* b) { return dynamic_cast<Zy::ZyPsVectorMagnitudeUpperBound*>(b) != nullptr; },
       "ZyPsVectorMagnitudeUpperBound"},
      {p->addParticleVectorComponentBound(v, lower, 1.0f, 0, hit),
       [](Zy::ZyPsBound* b) { return dynamic_cast<Zy::ZyPsVectorComponentLowerBound*>(b) != nullptr; },
       "ZyPsVectorComponentLowerBound"},
      {p->addParticleVectorComponentBound(v, upper, 1.0f, 0, hit),
       [](Zy::ZyPsBound* b) { return dynamic_cast<Zy::ZyPsVectorComponentUpperBound*>(b) != nullptr; },
       "ZyPsVectorComponentUpperBound"},
  };
  int slot = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(c.bound, slot++) << c.name;
    Zy::ZyPsBound* b = ps->getParticleBound(c.bound);
    ASSERT_NE(b, nullptr) << c.name;
    EXPECT_TRUE(c.isClass(b)) << "slot " << c.bound;
    EXPECT_STREQ(b->getClassName(), c.name);
    EXPECT_EQ(b->getEvent(), hit);
  }
}

// A bound made by hand rather than by an adder may name a property the system lacks, one of the
// wrong element size, or a fourth component: it reports nothing and says why, once per test.
TEST_F(ZyPsBoundTest, HandMadeBoundOnAMissingPropertyIsSkipped) {
  setFloats({1.0f, 2.0f});
  struct Case {
    // Owned by the test and never registered with the system, so these bounds skip the adders'
    // checks and have only their own checks in testBound.
    std::unique_ptr<Zy::ZyPsBound> bound;
    std::string line;
  };
  // The rows cover a negative index, indices past the last property, a 12-byte property where 4
  // bytes are needed and the reverse, and components on either side of 0 to 2. Property bounds log
  // under the plain class name.
  Case cases[] = {
      {std::make_unique<Zy::ZyPsUpperBound<float>>(-1, 0.0f, 0.0f, hit),
       "ZyPsUpperBound::testBound: property -1 is not a property of 4-byte elements.\n"},
      {std::make_unique<Zy::ZyPsLowerBound<int>>(20, 5, 0, hit),
       "ZyPsLowerBound::testBound: property 20 is not a property of 4-byte elements.\n"},
      {std::make_unique<Zy::ZyPsLowerPropBound<int>>(n, 99, hit),
       "ZyPsLowerBound::testBound: property 99 is not a property of 4-byte elements.\n"},
      {std::make_unique<Zy::ZyPsUpperPropBound<float>>(x, ps->positionIndex, hit),
       "ZyPsUpperBound::testBound: property " + std::to_string(ps->positionIndex) +
           " is not a property of 4-byte elements.\n"},
      {std::make_unique<Zy::ZyPsVectorMagnitudeUpperBound>(x, 0.0f, hit),
       "ZyPsVectorMagnitudeUpperBound::testBound: property " + std::to_string(x) +
           " is not a property of 12-byte elements.\n"},
      {std::make_unique<Zy::ZyPsVectorComponentLowerBound>(ps->positionIndex, 0.0f, 3, hit),
       "ZyPsVectorComponentLowerBound::testBound: component 3 is not 0, 1 or 2.\n"},
      {std::make_unique<Zy::ZyPsVectorComponentUpperBound>(ps->positionIndex, 0.0f, -1, hit),
       "ZyPsVectorComponentUpperBound::testBound: component -1 is not 0, 1 or 2.\n"},
  };
  for (Case& c : cases) {
    recorder->raises.clear();
    // A new capture for each case, so the count of one line below belongs to this bound alone.
    ZyTest::LogCapture log;
    c.bound->testBound(ps);
    EXPECT_TRUE(recorder->raises.empty()) << c.line;
    EXPECT_EQ(log.entries().size(), 1u) << c.line;
    EXPECT_TRUE(log.contains(c.line)) << c.line;
    EXPECT_NE(ps->getTmpArray(), nullptr) << c.line;  // not borrowed, or given back
    // The check above has itself borrowed the array. It must go back before the next case, because
    // a bound that finds it lent out is skipped for that reason.
    ps->releaseTmpArray();
  }
}

TEST_F(ZyPsBoundTest, BoundWithAnotherEventLeavesTheParticles) {
  setFloats({9.0f});
  EXPECT_EQ(test(ps->addParticleRealBound(x, ZyParticleSystem::kBoundUpper, 5.0f, 0.0f, hit)), (std::vector<int>{0}));
  // The particle was reported, yet nothing is marked for deletion: removal hangs on event 4, not
  // on being beyond a limit.
  ps->deleteParticles();
  EXPECT_EQ(ps->particleCount, 1);
}

TEST_F(ZyPsBoundTest, SpreadLimitReportsAValueInsideTheSpreadInSomeStepsOnly) {
  setFloats({5.5f});
  // The limit varies around 5 from test to test. The value 5.5 is reported when the limit drawn is
  // at or below it, and passes when the limit is higher.
  const int b = ps->addParticleRealBound(x, ZyParticleSystem::kBoundUpper, 5.0f, 1.0f, hit);
  int reported = 0;
  for (int step = 0; step < 200; ++step) reported += !test(b).empty();
  EXPECT_GT(reported, 0);
  // A bound that ignored its spread would compare 5.5 with 5.0 and report all 200 times, failing
  // here.
  EXPECT_LT(reported, 200);
}

TEST_F(ZyPsBoundTest, BoundOnAFixedPropertyTestsItsOneValueForEveryParticle) {
  // A fixed property has to be added before build(), so the system from SetUp is replaced. The
  // user event went with it, which is why this test listens to event 4.
  delete ps;
  ps = new ZyParticleSystem(8, ZyParticleSystem::kMemoryLayoutSeparate);
  float seven = 7.0f;
  const int fixed = ps->addFixedProperty(4, &seven);
  ps->build();
  ps->addEventListener(ZyParticleSystem::kEventParticleDeath, recorder.get());
  addParticles(3);
  recorder->raises.clear();
  const int b = ps->addParticleRealBound(fixed, ZyParticleSystem::kBoundUpper, 5.0f, 0.0f,
                                         ZyParticleSystem::kEventParticleDeath);
  // The single stored value 7 is compared with 5 on behalf of each of the three particles, so all
  // slots are reported although there is no per-particle data.
  EXPECT_EQ(test(b), (std::vector<int>{0, 1, 2}));
}

TEST_F(ZyPsBoundTest, LentScratchArraySkipsTheBound) {
  setFloats({9.0f});
  const int b = ps->addParticleRealBound(x, ZyParticleSystem::kBoundUpper, 5.0f, 0.0f, hit);
  // The test now holds the scratch array, so the bound cannot borrow it for its index list. As 9.0
  // is above the limit, an empty result below can come only from the skip.
  ASSERT_NE(ps->getTmpArray(), nullptr);
  ZyTest::LogCapture log;
  EXPECT_TRUE(test(b).empty());
  EXPECT_TRUE(log.contains("ZyPsUpperBound::testBound: the scratch array is lent out; bound skipped this step.\n"));
  ps->releaseTmpArray();
  EXPECT_EQ(test(b), (std::vector<int>{0}));
  EXPECT_NE(ps->getTmpArray(), nullptr);  // the bound gave the array back
  ps->releaseTmpArray();
}

TEST_F(ZyPsBoundTest, LifetimeEndsInTheFirstPreCollisionAfterTheAgeReachedIt) {
  makeAging(3.0f, 0.0f);
  ASSERT_GE(ps->lifeTimeBound, 0);
  // A property bound answers with the same name, so this proves an upper bound on the age but not
  // which kind.
  EXPECT_STREQ(ps->getParticleBound(ps->lifeTimeBound)->getClassName(), "ZyPsUpperBound");
  addParticles(1);
  int steps = 0;
  // The cap of 20 steps ends the loop if the particle never dies; the count below then fails
  // instead of the test hanging.
  while (ps->particleCount == 1 && steps < 20) {
    ps->preCollision();
    // Leaves before the next step, so steps counts the steps the particle lived through. Multiples
    // of 0.5 are exact in float, so the age meets 3.0 without rounding.
    if (ps->particleCount == 0) break;
    ps->step();
    ++steps;
  }
  // Age 0.5 per step: 3.0 after step 6, gone in the preCollision that follows it.
  EXPECT_EQ(steps, 6);
  EXPECT_EQ(ps->particleCount, 0);
}

TEST_F(ZyPsBoundTest, SpreadLifetimeEndsAtEachParticlesOwnLifetime) {
  makeAging(3.0f, 1.0f);
  ASSERT_GE(ps->lifeTimeBound, 0);
  addParticles(2);
  Zy::FloatAccessor lifeTime(ps, ps->lifeTimeIndex);
  // Replaces the randomly spread lifetimes with fixed ones, which makes the counts below exact.
  // The shorter life is in the last slot, so removing it does not move particle 0.
  lifeTime[0] = 2.0f;
  lifeTime[1] = 1.0f;
  std::vector<int> countAfterPreCollision;
  for (int step = 0; step < 6; ++step) {
    ps->preCollision();
    // Taken between the bound test and the ageing, so the entries belong to ages 0, 0.5, 1.0, 1.5,
    // 2.0 and 2.5; the count drops at 1.0 and at 2.0.
    countAfterPreCollision.push_back(ps->particleCount);
    ps->step();
  }
  // Ages 0.5 per step: particle 1 reaches 1.0 in step 2, particle 0 reaches 2.0 in step 4.
  EXPECT_EQ(countAfterPreCollision, (std::vector<int>{2, 2, 1, 1, 0, 0}));
}

TEST_F(ZyPsBoundTest, AddersRefuseWhatTheyCannotTest) {
  ZyTest::LogCapture log;
  // A value that is neither kBoundLower nor kBoundUpper.
  const Cond bad = static_cast<Cond>(2);
  EXPECT_EQ(ps->addParticleRealBound(x, bad, 1.0f, 0.0f, hit), -1);
  EXPECT_TRUE(log.contains("ZyParticleSystem::addParticleRealBound: condition must be kBoundLower or kBoundUpper.\n"));
  // In turn: a 12-byte property where 4 bytes are needed, a NaN limit, component 3, a 4-byte
  // property taken as a vector, and an event number one past the last.
  EXPECT_EQ(ps->addParticlePropertyBound(ps->positionIndex, ZyParticleSystem::kBoundUpper, x, hit), -1);
  EXPECT_EQ(ps->addParticleRealBound(x, ZyParticleSystem::kBoundUpper, kNaN, 0.0f, hit), -1);
  EXPECT_EQ(ps->addParticleVectorComponentBound(ps->positionIndex, ZyParticleSystem::kBoundUpper, 0.0f, 3, hit), -1);
  EXPECT_EQ(ps->addParticleVectorMagnitudeBound(x, ZyParticleSystem::kBoundUpper, 1.0f, hit), -1);
  EXPECT_EQ(ps->addParticleIntBound(n, ZyParticleSystem::kBoundUpper, 1, ps->eventCount), -1);
  // A refusal takes no slot, so after six of them slot 0 is still empty and looking it up gives
  // null, as does a negative index.
  EXPECT_EQ(ps->boundCount, 0);
  EXPECT_EQ(ps->getParticleBound(0), nullptr);
  EXPECT_EQ(ps->getParticleBound(-1), nullptr);
}

TEST_F(ZyPsBoundTest, EleventhBoundIsRefused) {
  // Slots are handed out in order from 0, so the index returned equals the number of bounds
  // already held.
  for (int i = 0; i < ZyParticleSystem::kMaxBounds; ++i)
    EXPECT_EQ(ps->addParticleRealBound(x, ZyParticleSystem::kBoundUpper, float(i), 0.0f, hit), i);
  ZyTest::LogCapture log;
  // The arguments are of the kind just accepted, so the full table is the one reason left to
  // refuse them.
  EXPECT_EQ(ps->addParticleRealBound(x, ZyParticleSystem::kBoundUpper, 1.0f, 0.0f, hit), -1);
  EXPECT_TRUE(log.contains("ZyParticleSystem::addParticleRealBound: the system already holds 10 bounds.\n"));
  EXPECT_EQ(ps->boundCount, ZyParticleSystem::kMaxBounds);
  // The highest slot is kMaxBounds - 1; the first index past it gives null and not a read beyond
  // the table.
  EXPECT_EQ(ps->getParticleBound(ZyParticleSystem::kMaxBounds), nullptr);
}

}  // namespace
