// The frame over universes: the continuous-collision sub-steps that a universe's collision safe
// time cuts, and the default universe. A universe stands in as a recording stepper that answers
// a list of safe times (support/FakeUniverse.h); the frame reaches it through the links
// <Zy/ZyFrame> declares.
#include <Zy/ZyFrame>
#include <Zy/ZyFrameStepperOption>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/FakeUniverse.h"

namespace {

using Option = Zy::ZyFrameStepperOption;
using Zy::ZyFrame;
using ZyTest::asUniverse;
using ZyTest::fake;
using ZyTest::FakeUniverse;
using ZyTest::PhaseCall;

int gDefaultUniversesMade = 0;

}  // namespace

// The universe's links for the safe time and the default universe, over the stand-in.
namespace Zy {
double ZyFrameUniverseCollisionSafeTime(ZyUniverse* universe) { return fake(universe)->nextSafeTime(); }
ZyUniverse* ZyFrameCreateDefaultUniverse() {
  ++gDefaultUniversesMade;
  return asUniverse(new FakeUniverse);
}
}  // namespace Zy

namespace {

// Notes the times of impact the option hands on.
class ImpactCheck : public Option::CheckSubscriber {
 public:
  void timeOfImpactEvent(double time) override { times.push_back(time); }
  std::vector<double> times;
};

class ZyFrameUniverseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    frame = ZyFrame::instance();
    option().setStepperMode(Option::kModeFullWithCheck);  // the checks hear of the impacts
    option().subscribeCheck(impacts);
    gDefaultUniversesMade = 0;
  }
  void TearDown() override {
    option().unsubscribeCheck(impacts);
    delete impacts;
    ZyFrame::release();
    option().resetStepperMode();
  }

  static Option& option() { return Option::sZyFrameStepperOption; }

  std::vector<double> dts(const std::string& phase) const {
    std::vector<double> out;
    for (const PhaseCall& c : log)
      if (c.phase == phase) out.push_back(c.dt);
    return out;
  }

  ZyFrame* frame = nullptr;
  ImpactCheck* impacts = new ImpactCheck;
  std::vector<PhaseCall> log;
};

// A step of 1 s with continuous collision on: each sub-step is cut at the universe's safe time
// while that is above 0 and below the rest, for at most ten sub-steps (the default count); the
// eleventh takes the whole rest and detects without CCD. A rest of at most 1% of the step is not
// simulated. From the second sub-step on each sub-step first gets the external forces back.
// Whether the automatic time step was on or off, the step ends as it began.
TEST_F(ZyFrameUniverseTest, SafeTimesCutTheStepIntoSubSteps) {
  struct Case {
    const char* name;
    std::vector<double> safeTimes;
    std::vector<double> subSteps;
    std::vector<double> impacts;  // time into the step at the end of each cut sub-step
  };
  std::vector<double> tenCuts(10, 0.0625);
  tenCuts.push_back(0.375);
  std::vector<double> tenImpacts;
  for (int k = 1; k <= 10; ++k) tenImpacts.push_back(0.0625 * k);
  const Case cases[] = {
      {"every sub-step cut: the eleventh takes the rest", {0.0625}, tenCuts, tenImpacts},
      {"a cut, then a safe time beyond the rest", {0.25, 5.0}, {0.25, 0.75}, {0.25}},
      {"a rest of 1/128 is dropped", {0.75, 0.2421875}, {0.75, 0.2421875}, {0.75, 0.9921875}},
      {"a safe time of 0 cuts nothing", {0.0}, {1.0}, {}},
      {"a safe time beyond the step cuts nothing", {2.0}, {1.0}, {}},
  };
  frame->setContinuousCollisionDetection(true);
  for (const Case& c : cases) {
    for (bool automatic : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (automatic ? ", automatic time step" : ""));
      frame->setAutomaticTimeStep(automatic, 1.0, 1.0, 0.9);  // min = max: the step is 1 s
      frame->setTimeStep(1.0);
      log.clear();
      impacts->times.clear();
      auto* universe = new FakeUniverse(&log, c.safeTimes);
      frame->addUniverse(asUniverse(universe));
      frame->step();

      EXPECT_EQ(dts("advanceKinematics"), c.subSteps);
      EXPECT_EQ(dts("solveDynamics"), c.subSteps);
      EXPECT_EQ(dts("advanceDynamics"), c.subSteps);
      EXPECT_EQ(impacts->times, c.impacts);
      EXPECT_EQ(universe->asked, c.subSteps.size());  // once per sub-step

      // Collision detection runs over the rest at the start of each sub-step.
      std::vector<double> rests;
      std::vector<bool> ccd;
      std::vector<std::string> phases;
      double rest = 1.0;
      for (size_t k = 0; k < c.subSteps.size(); ++k) {
        rests.push_back(rest);
        ccd.push_back(k != 10);
        rest -= c.subSteps[k];
        phases.insert(phases.end(), {"detectCollisions", "advanceKinematics"});
        if (k > 0) phases.push_back("restoreExternalForces");
        phases.insert(phases.end(), {"solveDynamics", "advanceDynamics"});
      }
      EXPECT_EQ(dts("detectCollisions"), rests);
      std::vector<bool> detectCcd;
      std::vector<std::string> actual;
      for (const PhaseCall& call : log) {
        if (call.phase == "detectCollisions") detectCcd.push_back(call.ccd);
        if (call.phase != "preUpdate" && call.phase != "postUpdate") actual.push_back(call.phase);
      }
      EXPECT_EQ(detectCcd, ccd);
      EXPECT_EQ(actual, phases);

      EXPECT_EQ(frame->getTimeStep(), 1.0);
      EXPECT_EQ(frame->getAutomaticTimeStep(), automatic);
      EXPECT_TRUE(frame->getContinuousCollisionDetection());
      EXPECT_FALSE(frame->getStepAborted());
      frame->removeUniverse(asUniverse(universe));
      delete universe;
    }
  }
}

// A universe made inside a step could not be added to the running step and would be lost.
TEST_F(ZyFrameUniverseTest, DefaultUniverseIsMadeOnlyBetweenSteps) {
  auto* stepper = new ZyTest::RecordingStepper("s", &log);
  frame->addStepper(stepper);
  Zy::ZyUniverse* seen = nullptr;
  bool asked = false;
  stepper->onPreUpdate = [&] {
    seen = frame->getUniverse();
    asked = true;
  };
  frame->step();
  EXPECT_TRUE(asked);
  EXPECT_EQ(seen, nullptr);
  EXPECT_EQ(gDefaultUniversesMade, 0);
  EXPECT_EQ(frame->getUniverseCount(), 0u);
  stepper->onPreUpdate = nullptr;

  Zy::ZyUniverse* made = frame->getUniverse();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(frame->getUniverse(), made);
  EXPECT_EQ(gDefaultUniversesMade, 1);
  EXPECT_EQ(frame->getUniverseCount(), 1u);
  EXPECT_EQ(frame->getStepperCount(), 2);  // the frame deletes it with the steppers
}

}  // namespace
