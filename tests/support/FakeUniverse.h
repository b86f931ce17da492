#pragma once
// A universe as the frame and the stepper option see it, for the tests of the frame: a recording
// stepper (so that the frame lists it and deletes it when released) with solver groups, dynamics
// contacts and a list of collision safe times. Defines the frame's two links between steppers
// and universes over it, so a program includes this header from one source file only; each test
// defines the other links it needs.
#include <Zy/ZyFrame>
#include <Zy/ZyFrameStepperOption>

#include <vector>

#include "support/RecordingStepper.h"

namespace ZyTest {

struct FakeUniverse : RecordingStepper {
  explicit FakeUniverse(std::vector<PhaseCall>* log = nullptr, std::vector<double> safe = {0.0})
      : RecordingStepper("universe", log), safeTimes(std::move(safe)) {}

  // Answers the i-th question for its safe time with safeTimes[i], every later one with the last.
  double nextSafeTime() {
    const size_t i = asked < safeTimes.size() ? asked : safeTimes.size() - 1;
    ++asked;
    return safeTimes[i];
  }

  std::vector<Zy::ZyFrameStepperOption::SolverSetting> groups;
  std::vector<Zy::ZyDynamicsContact*> contacts;  // distinct addresses, never dereferenced
  bool stuck = false;                            // enableContact(false) leaves the first contact enabled
  int releases = 0;                              // kinematic-response releases
  std::vector<double> safeTimes;
  size_t asked = 0;
};

inline FakeUniverse* fake(Zy::ZyUniverse* universe) { return reinterpret_cast<FakeUniverse*>(universe); }
inline Zy::ZyUniverse* asUniverse(FakeUniverse* universe) { return reinterpret_cast<Zy::ZyUniverse*>(universe); }

}  // namespace ZyTest

namespace Zy {
ZyUniverse* ZyFrameUniverseOfStepper(ZyStepperBase* stepper) {
  auto* universe = dynamic_cast<ZyTest::FakeUniverse*>(stepper);
  return universe ? ZyTest::asUniverse(universe) : nullptr;
}
ZyStepperBase* ZyFrameStepperOfUniverse(ZyUniverse* universe) { return ZyTest::fake(universe); }
}  // namespace Zy
