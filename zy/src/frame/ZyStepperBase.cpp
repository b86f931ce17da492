/*
 * Runs the phases of a simulation step, each public method passing its Impl counterpart to timed,
 * which adds the measured duration to that phase's field in mTimings. preUpdate clears the record,
 * so it has to open the step; later phases may repeat and their times add up. The Timings
 * operators let records be summed and scaled.
 */
#include <Zy/ZyStepperBase>

#include <Zy/ZyFrame>

namespace Zy {

ZyStepperBase::Timings& ZyStepperBase::Timings::operator+=(const Timings& other) {
  // Adding a record to itself leaves it as it is.
  if (&other == this) return *this;
  preUpdate += other.preUpdate;
  detectCollisions += other.detectCollisions;
  advanceKinematics += other.advanceKinematics;
  solveDynamics += other.solveDynamics;
  revertDynamics += other.revertDynamics;
  advanceDynamics += other.advanceDynamics;
  postUpdate += other.postUpdate;
  return *this;
}

ZyStepperBase::Timings ZyStepperBase::Timings::operator+(const Timings& other) const {
  Timings sum(*this);
  sum += other;
  return sum;
}

ZyStepperBase::Timings& ZyStepperBase::Timings::operator*=(const double& factor) {
  // Without the copy, scaling a record with preUpdate 2 and solveDynamics 3 by its own preUpdate
  // would make preUpdate 4 and then solveDynamics 12 instead of 6.
  const double f = factor;  // factor may be a field of this record
  preUpdate *= f;
  detectCollisions *= f;
  advanceKinematics *= f;
  solveDynamics *= f;
  revertDynamics *= f;
  advanceDynamics *= f;
  postUpdate *= f;
  return *this;
}

ZyStepperBase::Timings ZyStepperBase::Timings::operator*(const double& factor) const {
  Timings scaled(*this);
  scaled *= factor;
  return scaled;
}

double ZyStepperBase::Timings::getTotal() const {
  return preUpdate + detectCollisions + advanceKinematics + solveDynamics + revertDynamics + advanceDynamics +
         postUpdate;
}

ZyStepperBase::ZyStepperBase() : ZyStepperBase(5) {}

ZyStepperBase::ZyStepperBase(int priority) : mPriority(priority) {}

// Deleted by the application while the frame still holds it: the frame forgets it, so that its
// next step and its release do not reach a freed stepper.
ZyStepperBase::~ZyStepperBase() {
  ZyFrame* frame = ZyFrame::currentInstance();
  // A frame that is already releasing is left alone, as is one that does not hold this stepper.
  if (frame && !frame->releasing() && frame->hasStepper(this)) frame->removeStepper(this);
}

// All phases share mTimer, so one phase must not run inside another: the inner reset would discard
// the outer measurement.
template <class Phase>
void ZyStepperBase::timed(double& field, Phase&& phase) {
  mTimer.reset();
  mTimer.start();
  phase();
  mTimer.stop();
  field += mTimer.getTime();
}

void ZyStepperBase::preUpdate() {
  // Cleared before timing starts, since timed adds to the field and would otherwise carry on from
  // the previous step.
  mTimings = Timings();
  timed(mTimings.preUpdate, [this] { preUpdateImpl(); });
}

void ZyStepperBase::detectCollisions(double dt) {
  timed(mTimings.detectCollisions, [this, dt] { detectCollisionsImpl(dt); });
}

void ZyStepperBase::advanceKinematics(double dt) {
  timed(mTimings.advanceKinematics, [this, dt] { advanceKinematicsImpl(dt); });
}

void ZyStepperBase::solveDynamics(double dt) {
  timed(mTimings.solveDynamics, [this, dt] { solveDynamicsImpl(dt); });
}

void ZyStepperBase::revertDynamics() {
  timed(mTimings.revertDynamics, [this] { revertDynamicsImpl(); });
}

void ZyStepperBase::advanceDynamics(double dt) {
  timed(mTimings.advanceDynamics, [this, dt] { advanceDynamicsImpl(dt); });
}

void ZyStepperBase::postUpdate() {
  timed(mTimings.postUpdate, [this] { postUpdateImpl(); });
}

}  // namespace Zy
