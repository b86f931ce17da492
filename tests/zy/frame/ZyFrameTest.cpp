/*
 * Drives the frame singleton through steps with recording steppers that append their calls to one
 * shared log, then checks the log, the getters and the captured log messages. The fixture takes a
 * new frame for each test, releases it afterwards and puts the process-wide stepper option back,
 * because that option is not part of the frame and would carry one test's mode into the next. A
 * typical test adds steppers, sets the option or the time step, calls step() and compares the
 * recorded phases and their time steps. Others call a setter from a stepper's callback, to see
 * what the frame refuses while a step runs.
 */
#include <Zy/ZyFrame>
#include <Zy/ZyFrameStepperOption>
#include <ZyPlatform/CPU.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "support/RecordingStepper.h"
#include "support/RefusalTable.h"

namespace {

using Zy::ZyFrame;
using Zy::ZyFrameStepperOption;
using ZyTest::PhaseCall;
using ZyTest::RecordingStepper;

// A stepper still writes to the log while it is deleted, so the frame has to be released in
// TearDown, before the fixture's members are destroyed.
class ZyFrameTest : public ::testing::Test {
 protected:
  void SetUp() override { frame = ZyFrame::instance(); }
  void TearDown() override {
    // Goes through the static call and not the member, since a test may already have released the
    // frame and left the pointer null. Releasing with no current frame must therefore be harmless.
    ZyFrame::release();
    ZyFrameStepperOption::sZyFrameStepperOption.resetStepperMode();
    // The tests of the recovery change this count on the shared option, so it is put back by hand.
    ZyFrameStepperOption::sZyFrameStepperOption.setRecoverySubstepCount(10);
  }

  // The frame owns the stepper from here on and deletes it when released.
  RecordingStepper* add(const char* name, int priority = 5) {
    // All steppers get the same log, so their calls stand interleaved in the order in which the
    // frame made them.
    auto* stepper = new RecordingStepper(name, &log, priority);
    frame->addStepper(stepper);
    return stepper;
  }

  // The calls of one phase, in order.
  std::vector<PhaseCall> calls(const std::string& phase) const {
    // Returns copies, so a result stays valid when a test clears the log or steps again.
    std::vector<PhaseCall> out;
    for (const PhaseCall& c : log)
      if (c.phase == phase) out.push_back(c);
    return out;
  }

  // Can be used with no frame alive, which the test of the mode reset relies on.
  ZyFrameStepperOption& option() { return ZyFrameStepperOption::sZyFrameStepperOption; }

  // Not owned through this pointer. A test that releases the frame itself must point it at the new
  // instance or set it to null.
  ZyFrame* frame = nullptr;
  std::vector<PhaseCall> log;
};

TEST_F(ZyFrameTest, SingletonAndInitialValues) {
  EXPECT_EQ(ZyFrame::currentInstance(), frame);
  EXPECT_EQ(ZyFrame::instance(), frame);
  EXPECT_STREQ(frame->getName(), "Frame");
  EXPECT_STREQ(frame->getClassName(), "ZyFrame");
  EXPECT_EQ(ZyFrame::getStaticClassType(), 260);
  EXPECT_EQ(ZyFrame::getIDVector(), (std::vector<int>{260, 1}));
  EXPECT_EQ(frame->getTimeStep(), 1.0 / 60.0);
  EXPECT_FALSE(frame->getAutomaticTimeStep());
  EXPECT_EQ(frame->getContinuousCollisionDetectionMaxSubStepCount(), 10u);
  EXPECT_EQ(frame->getMaxThreadCount(), ZyPlatform::CPU::getCoreCount());
  EXPECT_EQ(frame->getStepperOption(), &ZyFrameStepperOption::sZyFrameStepperOption);
  EXPECT_EQ(frame->getFrameNumber(), 0u);
  // The call reserves a run of consecutive ids and returns the first: asking for 3 takes 1, 2 and
  // 3, so the next call returns 4.
  EXPECT_EQ(frame->getNewInternalID(3), 1u);
  EXPECT_EQ(frame->getNewInternalID(1), 4u);
  ZyFrame::release();
  EXPECT_EQ(ZyFrame::currentInstance(), nullptr);
  // The old pointer is dead after the release. The new frame counts its ids from 1 again, so ids
  // are unique within one frame's life but not across frames.
  frame = ZyFrame::instance();
  EXPECT_EQ(frame->getNewInternalID(1), 1u);
}

TEST_F(ZyFrameTest, NewFrameResetsTheStepperMode) {
  ZyFrame::release();
  // Set while no frame exists, so the return to kModeFull below can come only from creating the
  // next one.
  option().setStepperMode(ZyFrameStepperOption::kModeNone);
  frame = ZyFrame::instance();
  EXPECT_EQ(option().getStepperMode(), ZyFrameStepperOption::kModeFull);
  EXPECT_TRUE(option().getUpdateActionIntegrate());
}

TEST_F(ZyFrameTest, PhasesRunInOrderOverSteppersSortedByAscendingPriority) {
  // Added first although it must run last, so the order of adding alone can't produce the expected
  // result.
  add("late", 7);
  add("first", 2);
  add("second", 2);  // equal priority: behind the one added before it
  ASSERT_EQ(frame->getStepperCount(), 3);
  frame->step();
  const std::vector<std::string> phases{"preUpdate",      "detectCollisions", "advanceKinematics",
                                        "solveDynamics",  "advanceDynamics",  "postUpdate"};
  std::vector<std::string> expected;
  // Phases form the outer loop and steppers the inner one: every stepper finishes a phase before
  // the first one begins the next. With 6 phases and 3 steppers the log must hold exactly 18
  // entries.
  for (const std::string& phase : phases)
    for (const char* name : {"first", "second", "late"}) expected.push_back(std::string(name) + ":" + phase);
  std::vector<std::string> actual;
  for (const PhaseCall& c : log) actual.push_back(c.stepper + ":" + c.phase);
  EXPECT_EQ(actual, expected);
  for (const PhaseCall& c : log) {
    if (c.phase != "preUpdate" && c.phase != "postUpdate") {
      EXPECT_EQ(c.dt, 1.0 / 60.0);
    }
  }
  EXPECT_EQ(frame->getFrameNumber(), 1u);
  EXPECT_EQ(frame->getStepper(0)->getPriority(), 2);
  EXPECT_EQ(frame->getStepper(2)->getPriority(), 7);
  // An index past either end gives null, so a caller can probe without checking the count first.
  EXPECT_EQ(frame->getStepper(3), nullptr);
  EXPECT_EQ(frame->getStepper(-1), nullptr);
}

TEST_F(ZyFrameTest, StepperListAddsOnceAndRemovesKeepingOrder) {
  RecordingStepper* a = add("a");
  RecordingStepper* b = add("b");
  // Adding a stepper again leaves a single entry. A second entry would run its phases twice per
  // step.
  frame->addStepper(a);
  EXPECT_EQ(frame->getStepperCount(), 2);
  EXPECT_TRUE(frame->removeStepper(a));
  EXPECT_FALSE(frame->removeStepper(a));
  EXPECT_FALSE(frame->hasStepper(a));
  EXPECT_EQ(frame->getStepper(0), b);
  // Removal hands ownership back to the caller. The other stepper stays in the list and is deleted
  // with the frame.
  delete a;
}

TEST_F(ZyFrameTest, NullSteppersAndUniversesAreIgnored) {
  // Counts all four notifications in one number, so a single check for 0 shows that a null
  // universe reaches no observer.
  struct Counting : ZyFrame::Observer {
    void universeAboutToBeAdded(Zy::ZyUniverse&) override { ++calls; }
    void universeAdded(Zy::ZyUniverse&) override { ++calls; }
    void universeAboutToBeRemoved(Zy::ZyUniverse&) override { ++calls; }
    void universeRemoved(Zy::ZyUniverse&) override { ++calls; }
    int calls = 0;
  } observer;
  frame->registerObserver(&observer);
  frame->registerObserver(nullptr);
  frame->addStepper(nullptr);
  EXPECT_EQ(frame->getStepperCount(), 0);
  EXPECT_FALSE(frame->hasStepper(nullptr));
  EXPECT_FALSE(frame->removeStepper(nullptr));
  frame->addUniverse(nullptr);
  EXPECT_FALSE(frame->removeUniverse(nullptr));
  EXPECT_EQ(observer.calls, 0);
  EXPECT_EQ(frame->getUniverseCount(), 0u);
  EXPECT_EQ(frame->getUniverse(0ul), nullptr);
  frame->step();  // nothing to step, nothing to crash on
  EXPECT_EQ(frame->getFrameNumber(), 1u);
  // The observer is a local and the frame outlives it, so it must leave the list before this scope
  // ends.
  frame->unregisterObserver(&observer);
}

TEST_F(ZyFrameTest, ObserversAreToldFromACopyEvenWhenNothingChanges) {
  // Only the address is handed on: the observers never touch the universe.
  int storage = 0;
  auto* universe = reinterpret_cast<Zy::ZyUniverse*>(&storage);
  // Leaves during the first notification. It is still told of the second one, because both rounds
  // of a removal go over a copy of the list taken beforehand.
  struct Leaving : ZyFrame::Observer {
    void universeAboutToBeRemoved(Zy::ZyUniverse&) override {
      ++calls;
      frame->unregisterObserver(this);
    }
    void universeRemoved(Zy::ZyUniverse& u) override {
      ++calls;
      seen = &u;
    }
    ZyFrame* frame = nullptr;
    Zy::ZyUniverse* seen = nullptr;
    int calls = 0;
  } observer;
  observer.frame = frame;
  frame->registerObserver(&observer);
  // Registering twice counts once: with two entries the removal below would give more than 2
  // calls.
  frame->registerObserver(&observer);
  EXPECT_FALSE(frame->removeUniverse(universe));  // never added: false, still told
  EXPECT_EQ(observer.calls, 2);                   // both rounds, though it left during the first
  EXPECT_EQ(observer.seen, universe);
  EXPECT_FALSE(frame->removeUniverse(universe));
  // The count stays at 2 because the observer is no longer registered when the second removal
  // takes its copy.
  EXPECT_EQ(observer.calls, 2);
}

// -inf is negative too.
TEST_F(ZyFrameTest, NegativeTimeStepSwitchesTheAutomaticTimeStepOnWithItsDefaults) {
  for (double dt : {-1.0, -std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(dt);
    // Starts each pass from the switch off and from values unlike the defaults, so the checks
    // below can't pass on what the previous pass left behind.
    frame->setAutomaticTimeStep(false, 0.03, 0.04, 0.5);
    ZyTest::LogCapture capture;
    frame->setTimeStep(dt);
    EXPECT_EQ(capture.size(), 0u);
    EXPECT_TRUE(frame->getAutomaticTimeStep());
    // The defaults are the single-precision values of 0.0125, 0.05 and 0.9 widened to double,
    // hence the trailing digits. Comparing with the plain double literals would fail.
    EXPECT_EQ(frame->getTimeStep(), 0.012500000186264515);
    EXPECT_EQ(frame->getMinTimeStep(), 0.012500000186264515);
    EXPECT_EQ(frame->getMaxTimeStep(), 0.05000000074505806);
    EXPECT_EQ(frame->getTimeStepDelta(), 0.8999999761581421);
    // Zero is not negative: it is taken as the time step itself, and the automatic switch stays as
    // it was.
    frame->setTimeStep(0.0);
    EXPECT_EQ(frame->getTimeStep(), 0.0);
    EXPECT_TRUE(frame->getAutomaticTimeStep());
  }
}

TEST_F(ZyFrameTest, TimeStepDeltaOutsideTheUnitRangeBecomesATenth) {
  // The accepted range is 0 to 1 with both ends included. A value outside it is replaced by 0.1 in
  // single precision and not refused, while NaN is refused, as a later test shows.
  for (double delta : {-0.5, 1.5, std::numeric_limits<double>::infinity()}) {
    frame->setAutomaticTimeStep(false, 0.01, 0.02, delta);
    EXPECT_EQ(frame->getTimeStepDelta(), 0.10000000149011612);
  }
  frame->setAutomaticTimeStep(false, 0.01, 0.02, 1.0);
  EXPECT_EQ(frame->getTimeStepDelta(), 1.0);
  EXPECT_EQ(frame->getTimeStep(), 1.0 / 60.0);  // off: the time step is kept
}

TEST_F(ZyFrameTest, AutomaticTimeStepIsClampedToItsMaximum) {
  frame->setAutomaticTimeStep(true, 0.0125, 0.05, 0.0);  // the new step is the wall time alone
  frame->step();                                         // a fresh step timer: well below 0.0125 s
  // The measured time lies under the lower bound, so the step is raised to that bound.
  EXPECT_EQ(frame->getTimeStep(), 0.0125);
  // With a lower bound of 0 and an upper one of a nanosecond, the time measured between the two
  // steps is too long and is cut down to the upper bound.
  frame->setAutomaticTimeStep(true, 0.0, 1e-9, 0.0);
  frame->step();
  EXPECT_EQ(frame->getTimeStep(), 1e-9);
}

TEST_F(ZyFrameTest, ContinuousCollisionSubStepCountBelowTwoIsRefused) {
  ZyTest::LogCapture capture;
  for (unsigned int count : {1u, 0u}) {
    SCOPED_TRACE(count);
    // Emptied in each pass, so the size of 1 counts the message of this call alone.
    capture.clear();
    frame->setContinuousCollisionDetectionMaxSubStepCount(count);
    EXPECT_TRUE(
        capture.contains("ZyFrame::setContinuousCollisionDetectionMaxSubStepCount: cound >= 2.\n", Zy::kLogDebug));
    EXPECT_EQ(capture.size(), 1u);
    EXPECT_EQ(frame->getContinuousCollisionDetectionMaxSubStepCount(), 10u);
  }
  capture.clear();
  // 2 is the smallest count taken, and it is taken without a message.
  frame->setContinuousCollisionDetectionMaxSubStepCount(2);
  EXPECT_EQ(capture.size(), 0u);
  EXPECT_EQ(frame->getContinuousCollisionDetectionMaxSubStepCount(), 2u);
}

// A zero bound keeps its meaning: the time step may be 0.
TEST_F(ZyFrameTest, BadTimeStepsAreRefused) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Gives the bounds and the delta known good values that differ from the arguments refused below,
  // except where a case passes one good bound beside a bad one.
  frame->setAutomaticTimeStep(false, 0.01, 0.02, 0.5);
  // Each case holds the expected message, the refused call and a getter for the value that the
  // call must leave alone. For the id counter the getter asks for 0 ids, which returns the next id
  // without using it up.
  const ZyTest::Refusal cases[] = {
      {"ZyFrame::setTimeStep: the time step must be finite.\n", [&] { frame->setTimeStep(nan); },
       [&] { return frame->getTimeStep(); }},
      {"ZyFrame::setTimeStep: the time step must be finite.\n", [&] { frame->setTimeStep(inf); },
       [&] { return frame->getTimeStep(); }},
      {"ZyFrame::setTimeStep: the time step 1e+300 exceeds 100.\n", [&] { frame->setTimeStep(1e300); },
       [&] { return frame->getTimeStep(); }},
      {"ZyFrame::setAutomaticTimeStep: the time-step bounds must not exceed 100.\n",
       [&] { frame->setAutomaticTimeStep(true, 0.01, 1e300, 0.9); }, [&] { return frame->getMaxTimeStep(); }},
      {"ZyFrame::setAutomaticTimeStep: the time-step bounds must not exceed 100.\n",
       [&] { frame->setAutomaticTimeStep(true, 101.0, 0.05, 0.9); }, [&] { return frame->getMinTimeStep(); }},
      {"ZyFrame::setAutomaticTimeStep: the time-step bounds must not be negative.\n",
       [&] { frame->setAutomaticTimeStep(true, -0.01, 0.05, 0.9); }, [&] { return frame->getMinTimeStep(); }},
      {"ZyFrame::setAutomaticTimeStep: the time-step bounds must not be negative.\n",
       [&] { frame->setAutomaticTimeStep(true, 0.01, -0.05, 0.9); }, [&] { return frame->getMaxTimeStep(); }},
      {"ZyFrame::setAutomaticTimeStep: the time-step bounds must be finite.\n",
       [&] { frame->setAutomaticTimeStep(true, nan, 0.05, 0.9); }, [&] { return frame->getMinTimeStep(); }},
      {"ZyFrame::setAutomaticTimeStep: the time-step bounds must be finite.\n",
       [&] { frame->setAutomaticTimeStep(true, 0.01, inf, 0.9); }, [&] { return frame->getMaxTimeStep(); }},
      {"ZyFrame::setAutomaticTimeStep: the time-step delta is NaN.\n",
       [&] { frame->setAutomaticTimeStep(true, 0.01, 0.05, nan); }, [&] { return frame->getTimeStepDelta(); }},
      {"ZyFrame::getNewInternalID: the id count -2 is negative.\n", [&] { frame->getNewInternalID(-2); },
       [&] { return double(frame->getNewInternalID(0)); }},
  };
  ZyTest::expectRefused(cases, frame, sizeof(ZyFrame));
  // The refused calls of setAutomaticTimeStep all passed true, so the switch being off shows that
  // the arguments are checked before anything is stored.
  EXPECT_FALSE(frame->getAutomaticTimeStep());
  EXPECT_EQ(frame->getTimeStep(), 1.0 / 60.0);
  // Bounds of 0 are valid. Turning the switch on brings the current 1/60 into the range from 0 to
  // 0 at once, without waiting for a step.
  frame->setAutomaticTimeStep(true, 0.0, 0.0, 0.9);
  EXPECT_EQ(frame->getTimeStep(), 0.0);
}

// Values the frame gives a meaning keep it, and the application hears at debug level what they
// mean: a time step of 0 pauses the dynamics, a thread count below 1 is one thread.
TEST_F(ZyFrameTest, MeaningfulEdgeValuesAreTakenAndSaidSo) {
  // Unlike the refusals above, these calls do change the value, so each case also carries the
  // value to expect afterwards.
  struct Case {
    const char* message;
    std::function<void()> set;
    std::function<double()> get;
    double expected;
  } cases[] = {
      {"ZyFrame::setTimeStep: a time step of 0 detects collisions but neither solves nor integrates.\n",
       [&] { frame->setTimeStep(0.0); }, [&] { return frame->getTimeStep(); }, 0.0},
      {"ZyFrame::setMaxThreadCount: a thread count of -5 is taken as 1.\n", [&] { frame->setMaxThreadCount(-5); },
       [&] { return double(frame->getMaxThreadCount()); }, 1.0},
      {"ZyFrame::setMaxThreadCount: a thread count of 0 is taken as 1.\n", [&] { frame->setMaxThreadCount(0); },
       [&] { return double(frame->getMaxThreadCount()); }, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // A new capture per case, so the size check counts the messages of one call.
    ZyTest::LogCapture capture;
    c.set();
    EXPECT_TRUE(capture.contains(c.message, Zy::kLogDebug));
    EXPECT_EQ(capture.size(), 1u);
    EXPECT_EQ(c.get(), c.expected);
  }
}

// Ids up to the top of the 32-bit counter are handed out; a count that would wrap it is refused
// with 0, which is never an id.
TEST_F(ZyFrameTest, InternalIdsStopAtTheTopOfTheCounter) {
  const int most = std::numeric_limits<int>::max();
  // Takes ids 1 to 2147483647, so the next run starts at 2147483648 and ends at 4294967294. That
  // leaves the counter at 4294967295, the largest 32-bit value, and one more id would bring it
  // round to 0.
  EXPECT_EQ(frame->getNewInternalID(most), 1u);
  EXPECT_EQ(frame->getNewInternalID(most), 2147483648u);
  EXPECT_EQ(frame->getNewInternalID(0), 4294967295u);
  ZyTest::LogCapture capture;
  EXPECT_EQ(frame->getNewInternalID(1), 0u);
  EXPECT_TRUE(
      capture.contains("ZyFrame::getNewInternalID: the id count 1 would wrap the id counter.\n", Zy::kLogDebug));
  // The refused request has not moved the counter.
  EXPECT_EQ(frame->getNewInternalID(0), 4294967295u);
}

TEST_F(ZyFrameTest, ZeroTimeStepSkipsSolveAndIntegration) {
  add("s");
  frame->setTimeStep(0.0);
  frame->step();
  EXPECT_EQ(calls("detectCollisions").size(), 1u);
  // Kinematics still run with a time step of 0, and the step still counts in the frame number.
  EXPECT_EQ(calls("advanceKinematics").size(), 1u);
  EXPECT_TRUE(calls("solveDynamics").empty());
  EXPECT_TRUE(calls("advanceDynamics").empty());
  EXPECT_EQ(frame->getFrameNumber(), 1u);
}

TEST_F(ZyFrameTest, OptionActionsGateThePhases) {
  add("s");
  // The numbers are the calls expected per phase. With a single stepper, 1 means that the mode
  // lets the phase through and 0 that it is skipped.
  struct Case {
    ZyFrameStepperOption::StepperModeEnum mode;
    size_t detect, solve, integrate;
  } cases[] = {
      {ZyFrameStepperOption::kModeNone, 0, 0, 0},
      {ZyFrameStepperOption::kModeCollisionOnly, 1, 0, 0},
      {ZyFrameStepperOption::kModeCollisionAndDynamics, 1, 1, 0},
      {ZyFrameStepperOption::kModeDynamicsOnly, 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    option().setStepperMode(c.mode);
    log.clear();
    frame->step();
    EXPECT_EQ(calls("detectCollisions").size(), c.detect);
    EXPECT_EQ(calls("advanceKinematics").size(), 1u);  // never gated
    EXPECT_EQ(calls("solveDynamics").size(), c.solve);
    EXPECT_EQ(calls("advanceDynamics").size(), c.integrate);
  }
}

// Recovery (mode 2) after one abort in a step that was not cut: kinematics undone by -dt0, then
// the step redone in sub-steps of at least 1% of it.
TEST_F(ZyFrameTest, RecoveryRedoesTheStepInSubSteps) {
  // A count of 10 cuts 0.02 into steps of 0.002. A count of 1000 would give 0.00002, which is
  // below 1% of the step (0.0002), so the recovery stops at 100 sub-steps.
  struct Case {
    unsigned int recoveryCount;
    size_t subSteps;
  } cases[] = {{10, 10}, {1000, 100}};
  const double dt0 = 0.02;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recoveryCount);
    // Also drops what the stepper deleted at the end of the previous pass wrote.
    log.clear();
    RecordingStepper* s = add("s");
    // Only the first solve aborts, so the solves of the sub-steps go through. Each pass needs a
    // new stepper for this to happen again.
    s->abortInSolve({1});
    // Must be set in every pass, because a recovery leaves the option at kModeCustom.
    option().setStepperMode(ZyFrameStepperOption::kModeFullWithCheckAndRecovery);
    option().setRecoverySubstepCount(c.recoveryCount);
    frame->setTimeStep(dt0);
    frame->step();
    const double h = dt0 / static_cast<double>(c.subSteps);
    const std::vector<PhaseCall> kinematics = calls("advanceKinematics");
    // One move forward over the whole step, one back by the same amount, then one per sub-step: 12
    // entries for 10 sub-steps. The solves have one extra entry, the aborted one.
    ASSERT_EQ(kinematics.size(), 2 + c.subSteps);
    EXPECT_EQ(kinematics[0].dt, dt0);
    EXPECT_EQ(kinematics[1].dt, -dt0);
    EXPECT_EQ(calls("revertDynamics").size(), 1u);
    EXPECT_EQ(calls("restoreExternalForces").size(), c.subSteps);
    const std::vector<PhaseCall> solves = calls("solveDynamics");
    const std::vector<PhaseCall> integrations = calls("advanceDynamics");
    ASSERT_EQ(solves.size(), 1 + c.subSteps);
    ASSERT_EQ(integrations.size(), c.subSteps);  // the aborted step did not integrate
    for (size_t i = 0; i < c.subSteps; ++i) {
      EXPECT_DOUBLE_EQ(kinematics[2 + i].dt, h);
      EXPECT_DOUBLE_EQ(solves[1 + i].dt, h);
      EXPECT_DOUBLE_EQ(integrations[i].dt, h);
    }
    // Each recovery sub-step: detect, kinematics, restore forces, solve, integrate.
    std::vector<std::string> order;
    // The last entry of the log is postUpdate, so the five entries before it are the phases of the
    // last sub-step.
    for (size_t i = log.size() - 6; i < log.size() - 1; ++i) order.push_back(log[i].phase);
    EXPECT_EQ(order, (std::vector<std::string>{"detectCollisions", "advanceKinematics", "restoreExternalForces",
                                               "solveDynamics", "advanceDynamics"}));
    EXPECT_FALSE(frame->getStepAborted());
    EXPECT_EQ(option().getStepperMode(), ZyFrameStepperOption::kModeCustom);
    EXPECT_TRUE(option().getUpdateActionCheck());
    // The sub-steps ran with the shorter time step, and the step has to put the full one back at
    // its end.
    EXPECT_EQ(frame->getTimeStep(), dt0);
    frame->removeStepper(s);
    delete s;
  }
}

TEST_F(ZyFrameTest, RecoveryInOneSubStepKeepsTheKinematics) {
  RecordingStepper* s = add("s");
  s->abortInSolve({1});
  option().setStepperMode(ZyFrameStepperOption::kModeFullWithCheckAndRecovery);
  option().setRecoverySubstepCount(1);
  frame->step();
  const std::vector<PhaseCall> kinematics = calls("advanceKinematics");
  // A single sub-step is as long as the whole step, so the kinematics already done are still right
  // and are neither undone nor repeated. The solve runs twice, once aborted and once for the
  // recovery.
  ASSERT_EQ(kinematics.size(), 1u);
  EXPECT_EQ(calls("solveDynamics").size(), 2u);
  EXPECT_EQ(calls("advanceDynamics").size(), 1u);
}

// The step ends at dt0 after a one-sub-step recovery, yet the recovery had cleared the switch.
TEST_F(ZyFrameTest, StepRestoresTheAutomaticTimeStepSwitchEvenWhenTheTimeStepIsBackAtDt0) {
  RecordingStepper* s = add("s");
  s->abortInSolve({1});
  option().setStepperMode(ZyFrameStepperOption::kModeFullWithCheckAndRecovery);
  option().setRecoverySubstepCount(1);
  frame->setAutomaticTimeStep(true, 0.02, 0.02, 0.9);  // min = max: the step is always 0.02
  frame->step();
  // Makes sure that the recovery really ran. Without it the switch would never have been cleared,
  // and the last check would prove nothing.
  EXPECT_EQ(calls("revertDynamics").size(), 1u);
  EXPECT_EQ(frame->getTimeStep(), 0.02);
  EXPECT_TRUE(frame->getAutomaticTimeStep());
}

// The end of a step puts back only what the frame changed: a switch a stepper set during the
// step stays as the stepper left it, while the time step goes back to dt0.
TEST_F(ZyFrameTest, StepKeepsAnAutomaticTimeStepSwitchSetByAStepper) {
  // Both directions are needed: putting the switch back to its value from before the step would go
  // wrong in either case.
  struct Case {
    const char* name;
    bool before;  // the switch at the start of the step
    bool set;     // what the stepper sets from its solve
  } cases[] = {{"switched on", false, true}, {"switched off", true, false}};
  RecordingStepper* s = add("s");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frame->setAutomaticTimeStep(c.before, 0.02, 0.02, 0.9);  // min = max: the step is 0.02 when on
    // With the switch off, setting the bounds leaves the time step alone, so it is set here to
    // make both passes start from 0.02.
    frame->setTimeStep(0.02);
    // Refers to the loop variable, so it is good for this pass only and is replaced before the
    // next step.
    s->onSolve = [&] { frame->setAutomaticTimeStep(c.set, 0.01, 0.05, 0.9); };
    frame->step();
    EXPECT_EQ(frame->getAutomaticTimeStep(), c.set);
    EXPECT_EQ(frame->getTimeStep(), 0.02);
  }
}

// Deleting the frame under a running step would leave the step on freed memory.
TEST_F(ZyFrameTest, ReleaseDuringAStepIsRefused) {
  RecordingStepper* s = add("s");
  ZyTest::LogCapture capture;
  s->onPreUpdate = [] { ZyFrame::release(); };
  frame->step();
  EXPECT_TRUE(capture.contains("ZyFrame::release: cannot be called during a step.\n", Zy::kLogDebug));
  // The same frame is still current and the step ran on to its last phase. The release in TearDown
  // works because the step is over by then.
  EXPECT_EQ(ZyFrame::currentInstance(), frame);
  EXPECT_EQ(frame->getFrameNumber(), 1u);
  EXPECT_EQ(calls("postUpdate").size(), 1u);
  s->onPreUpdate = nullptr;
}

TEST_F(ZyFrameTest, AbortWithoutRecoverySwitchesToCollisionAndDynamics) {
  RecordingStepper* s = add("s");
  // The higher number puts it behind the aborting stepper, which lets the test see whether the
  // solve phase goes on after an abort.
  RecordingStepper* after = add("after", 6);
  s->abortInSolve({1});
  option().setStepperMode(ZyFrameStepperOption::kModeFullWithCheck);
  ZyTest::LogCapture capture;
  frame->step();
  EXPECT_TRUE(capture.contains(
      "ZyFrame::step: Stability problem detected in stepper mode switched to kModeCollisionAndDynamics\n",
      Zy::kLogDebug));
  EXPECT_EQ(option().getStepperMode(), ZyFrameStepperOption::kModeCollisionAndDynamics);
  EXPECT_TRUE(frame->getStepAborted());
  EXPECT_EQ(after->getSolveCount(), 1);  // later steppers still solve
  // The abort doesn't stop the solve phase, but it keeps every stepper from integrating in this
  // step. Without the recovery action nothing is reverted either.
  EXPECT_TRUE(calls("advanceDynamics").empty());
  EXPECT_TRUE(calls("revertDynamics").empty());
  log.clear();
  frame->step();  // no longer integrates
  // The flag speaks of the latest step only and is cleared by one that runs without an abort.
  EXPECT_FALSE(frame->getStepAborted());
  // One solve for each of the two steppers: the mode that was switched to still solves but no
  // longer integrates.
  EXPECT_EQ(calls("solveDynamics").size(), 2u);
  EXPECT_TRUE(calls("advanceDynamics").empty());
}

TEST_F(ZyFrameTest, ContinuousCollisionWithoutSafeTimesIsOneSubStep) {
  add("s");
  frame->setContinuousCollisionDetection(true);
  // A count of 0 is refused: the step keeps 10 and detects with CCD on.
  for (unsigned int count : {10u, 0u}) {
    SCOPED_TRACE(count);
    frame->setContinuousCollisionDetectionMaxSubStepCount(count);
    EXPECT_EQ(frame->getContinuousCollisionDetectionMaxSubStepCount(), 10u);
    log.clear();
    frame->step();
    const std::vector<PhaseCall> detect = calls("detectCollisions");
    // The stepper reports no earlier safe time, so the step isn't cut: one detection covers the
    // whole 1/60 with the continuous flag on, and no forces need restoring for a further sub-step.
    ASSERT_EQ(detect.size(), 1u);
    EXPECT_EQ(detect[0].dt, 1.0 / 60.0);
    EXPECT_TRUE(detect[0].ccd);
    EXPECT_EQ(calls("advanceDynamics").size(), 1u);
    EXPECT_TRUE(calls("restoreExternalForces").empty());
    EXPECT_TRUE(frame->getContinuousCollisionDetection());
    EXPECT_EQ(frame->getTimeStep(), 1.0 / 60.0);
  }
  EXPECT_EQ(frame->getCollisionSafeTime(), 1.0 / 60.0);
}

TEST_F(ZyFrameTest, ThreadCountChangesOnlyBetweenSteps) {
  frame->setMaxThreadCount(3);
  EXPECT_EQ(frame->getMaxThreadCount(), 3);
  // Kept to show that setting an equal count doesn't rebuild the pool, so a pointer to it stays
  // good across such a call.
  ZyPlatform::ThreadPool* pool = frame->getThreadPool();
  frame->setMaxThreadCount(3);
  EXPECT_EQ(frame->getThreadPool(), pool);  // same count: same pool
  frame->setMaxThreadCount(-4);
  EXPECT_EQ(frame->getMaxThreadCount(), 1);
  RecordingStepper* s = add("s");
  ZyTest::LogCapture capture;
  // The change is refused while a step runs, and the count stays at 1. The same call succeeds once
  // the step has ended.
  s->onPreUpdate = [&] { frame->setMaxThreadCount(2); };
  frame->step();
  EXPECT_TRUE(capture.contains("ZyFrame::setMaxThreadCount: cannot be called during a step.\n", Zy::kLogDebug));
  EXPECT_EQ(frame->getMaxThreadCount(), 1);
  s->onPreUpdate = nullptr;
  frame->setMaxThreadCount(2);
  EXPECT_EQ(frame->getMaxThreadCount(), 2);
}

// The phases walk the live stepper list: a stepper added or removed from inside a step is
// refused, and the step goes on over the steppers it started with.
TEST_F(ZyFrameTest, SteppersChangeOnlyBetweenSteps) {
  RecordingStepper* s = add("s");
  // Lives on the stack while the frame deletes the steppers it holds, so it must be out of the
  // list again before the test ends.
  RecordingStepper other("other", &log);
  ZyTest::LogCapture capture;
  s->onPreUpdate = [&] {
    // Had this been accepted, the list would change under the phase that is walking it.
    frame->addStepper(&other);
    EXPECT_FALSE(frame->removeStepper(s));
  };
  frame->step();
  EXPECT_TRUE(capture.contains("ZyFrame::addStepper: cannot be called during a step.\n", Zy::kLogDebug));
  EXPECT_TRUE(capture.contains("ZyFrame::removeStepper: cannot be called during a step.\n", Zy::kLogDebug));
  EXPECT_EQ(frame->getStepperCount(), 1);
  s->onPreUpdate = nullptr;
  frame->addStepper(&other);
  EXPECT_EQ(frame->getStepperCount(), 2);
  // Takes the local stepper back from the frame, which would otherwise delete it on release.
  EXPECT_TRUE(frame->removeStepper(&other));
}

TEST_F(ZyFrameTest, TimingsSumTheSteppersOfTheLastStep) {
  RecordingStepper* a = add("a");
  RecordingStepper* b = add("b");
  frame->step();
  const Zy::ZyStepperBase::Timings sum = a->getTimings() + b->getTimings();
  // Compared exactly and not within a tolerance: the frame has to add up the same measured values
  // that the steppers hold.
  EXPECT_EQ(frame->getTimings().getTotal(), sum.getTotal());
  EXPECT_GE(frame->getTimings().solveDynamics, 0.0);
  EXPECT_GE(frame->getAbsolutTimeOfCurrentStep(), 0.0);
  EXPECT_GE(frame->getAbsoluteTime(), frame->getAbsolutTimeOfCurrentStep());
}

TEST_F(ZyFrameTest, ReleaseDeletesTheSteppersInPriorityOrder) {
  // Added against the priority order, so deleting in the order of adding would fail the checks
  // below.
  add("b", 6);
  add("a", 1);
  ZyFrame::release();
  // Keeps the dead pointer from being used. TearDown then releases once more with no frame alive.
  frame = nullptr;
  EXPECT_EQ(ZyFrame::currentInstance(), nullptr);
  // No step has run, so both entries were written while the steppers were being deleted.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].stepper, "a");
  EXPECT_EQ(log[1].stepper, "b");
  // For these entries the dt field carries a flag and not a time: 1.0 means that the stepper,
  // while being deleted, still found the frame current and in the middle of its release.
  EXPECT_EQ(log[0].dt, 1.0);  // the frame was still current and releasing
}

TEST_F(ZyFrameTest, SetWarningLevelOnlyWarns) {
  ZyTest::LogCapture capture;
  frame->setWarningLevel(4);
  EXPECT_TRUE(
      capture.contains("ZyFrame::setWarningLevel has been deprecated. Use Zy::LogSetLevel instead.\n", Zy::kLogWarn));
  // The call gives the warning and no other message.
  EXPECT_EQ(capture.size(), 1u);
}

}  // namespace
