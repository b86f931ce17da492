/*
 * Checks the timing record's arithmetic, then that the stepper's phase calls reach their hooks
 * with the given dt and add the time spent to the matching field. The sample record gives each
 * field its own value, so a swapped or missed field shows up in the comparison. The wrapper test
 * reads one shared call log for order and dt, and the stepper's own record for the times.
 */
#include <Zy/ZyStepperBase>
#include <ZyFoundation/ZyThread.h>
#include <gtest/gtest.h>

#include <vector>

#include "support/RecordingStepper.h"

namespace {

using Timings = Zy::ZyStepperBase::Timings;
using ZyTest::PhaseCall;
using ZyTest::RecordingStepper;

Timings sample() {
  Timings t;
  t.preUpdate = 1;
  t.detectCollisions = 2;
  t.advanceKinematics = 3;
  t.solveDynamics = 4;
  t.revertDynamics = 5;
  t.advanceDynamics = 6;
  t.postUpdate = 7;
  return t;
}

// Keeps the order in which sample() numbers the fields, so a mismatch at index i points to value i
// + 1.
std::vector<double> fields(const Timings& t) {
  return {t.preUpdate,      t.detectCollisions, t.advanceKinematics, t.solveDynamics,
          t.revertDynamics, t.advanceDynamics,  t.postUpdate};
}

TEST(ZyStepperBaseTimings, Arithmetic) {
  EXPECT_EQ(fields(Timings()), std::vector<double>(7, 0.0));
  Timings t = sample();
  EXPECT_EQ(t.getTotal(), 28.0);
  t += t;  // adding a record to itself leaves it unchanged
  EXPECT_EQ(fields(t), fields(sample()));
  EXPECT_EQ(fields(t + t), (std::vector<double>{2, 4, 6, 8, 10, 12, 14}));
  EXPECT_EQ((t * 2.0).getTotal(), 2.0 * t.getTotal());
  // Halves are exact in binary, so the doubles can be compared with EXPECT_EQ.
  t *= 0.5;
  EXPECT_EQ(fields(t), (std::vector<double>{0.5, 1, 1.5, 2, 2.5, 3, 3.5}));
  Timings u = sample();
  u *= u.postUpdate;  // the factor is read before the fields change
  EXPECT_EQ(u.preUpdate, 7.0);
  EXPECT_EQ(u.postUpdate, 49.0);
}

// Sleeps in one phase so that its time shows in its own field only.
class SleepingStepper : public RecordingStepper {
 public:
  using RecordingStepper::RecordingStepper;

 protected:
  void solveDynamicsImpl(double dt) override {
    RecordingStepper::solveDynamicsImpl(dt);
    Zy::ZyThreadMicroSleep(2000);
  }
};

TEST(ZyStepperBase, WrappersCallTheirPhaseAndTimeIt) {
  std::vector<PhaseCall> log;
  SleepingStepper s("s", &log, 3);
  EXPECT_EQ(s.getPriority(), 3);
  EXPECT_EQ(RecordingStepper("d", nullptr).getPriority(), 5);
  EXPECT_EQ(Zy::ZyStepperBase::getStaticClassType(), 261);
  EXPECT_EQ(Zy::ZyStepperBase::getIDVector(), (std::vector<int>{261, 1}));
  EXPECT_TRUE(s.isOfClassType(261));
  s.preUpdate();
  s.detectCollisions(0.5);
  s.advanceKinematics(0.25);
  s.solveDynamics(0.125);
  s.solveDynamics(0.125);
  s.revertDynamics();
  s.advanceDynamics(0.0625);
  s.postUpdate();
  std::vector<std::string> phases;
  for (const PhaseCall& c : log) phases.push_back(c.phase);
  EXPECT_EQ(phases, (std::vector<std::string>{"preUpdate", "detectCollisions", "advanceKinematics", "solveDynamics",
                                              "solveDynamics", "revertDynamics", "advanceDynamics", "postUpdate"}));
  EXPECT_EQ(log[1].dt, 0.5);
  EXPECT_EQ(log[2].dt, 0.25);
  EXPECT_EQ(log[3].dt, 0.125);
  EXPECT_EQ(log[6].dt, 0.0625);
  const Timings t = s.getTimings();
  for (double f : fields(t)) EXPECT_GE(f, 0.0);
  // Times are in seconds: two sleeps of 2000 microseconds give at least 0.004.
  EXPECT_GE(t.solveDynamics, 0.004);  // both calls add up in the one field
  EXPECT_LT(t.getTotal() - t.solveDynamics, t.solveDynamics);
  // preUpdate clears the sums of the step before, so the field must be exactly zero again.
  s.preUpdate();  // opens a new step
  EXPECT_EQ(s.getTimings().solveDynamics, 0.0);
}

}  // namespace
