#include <Zy/ZyFrame>
#include <Zy/ZyFrameStepperOption>
#include <ZyFoundation/ZyLog.h>
#include <ZyPlatform/CPU.h>

#include "QelCheck.h"
#include "QeldWorld.h"
#include "QeldsFrameThreadPool.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace Zy {

namespace {
// The automatic-time-step defaults are single-precision values widened to double.
constexpr double kDefaultMinTimeStep = static_cast<double>(0.0125f);
constexpr double kDefaultMaxTimeStep = static_cast<double>(0.05f);
constexpr double kDefaultTimeStepDelta = static_cast<double>(0.9f);
constexpr double kFallbackTimeStepDelta = static_cast<double>(0.1f);
// No sub-step, of continuous collision or of a recovery, is shorter than this part of the step.
constexpr double kShortestSubStep = 0.01;
}  // namespace

ZyFrame* ZyFrame::s_ZyFrame = nullptr;

ZyFrame::ZyFrame()
    : mStepperOption(&ZyFrameStepperOption::sZyFrameStepperOption),
      mMinTimeStep(kDefaultMinTimeStep),
      mMaxTimeStep(kDefaultMaxTimeStep),
      mTimeStepDelta(kDefaultTimeStepDelta) {
  setName("Frame");
  mStepperOption->resetStepperMode();
  mThreadPool = std::make_shared<ZyPlatform::ThreadPool>(ZyPlatform::CPU::getCoreCount());
  mStepTimer = new ZyTimer;
  mStepTimer->reset();
  mStepTimer->start();
  mAbsoluteTimer = new ZyTimer;
  mAbsoluteTimer->reset();
  mAbsoluteTimer->start();
}

ZyFrame::~ZyFrame() {
  mReleasing = true;
  // Steppers may ask the frame to forget them while they die: the lists are empty by then.
  ZyArray<ZyStepperBase*> steppers(mSteppers);
  mSteppers.clear();
  mUniverses.clear();
  for (ZyStepperBase* stepper : steppers) delete stepper;
  delete mAbsoluteTimer;
  mAbsoluteTimer = nullptr;
  s_ZyFrame = nullptr;
  ZyBase::resetZyBaseCounter();
  if (ZyBase::getEnableMemoryTracking()) ZyBase::clearZyBaseList();
  delete mStepTimer;
  mStepTimer = nullptr;
  mObservers.clear();
  mThreadPool.reset();
}

ZyFrame* ZyFrame::instance() {
  if (!s_ZyFrame) s_ZyFrame = new ZyFrame;
  return s_ZyFrame;
}

ZyFrame* ZyFrame::currentInstance() { return s_ZyFrame; }

void ZyFrame::release() {
  if (!s_ZyFrame) return;
  // The running step would go on over the deleted frame and its steppers.
  QEL_REFUSE_IN("ZyFrame", s_ZyFrame->mStepping, , "cannot be called during a step.\n");
  delete s_ZyFrame;
  s_ZyFrame = nullptr;
}

// --- steppers and universes ---

void ZyFrame::addStepper(ZyStepperBase* stepper) {
  // The phases walk the live lists: they change only between steps.
  QEL_REFUSE_IN("ZyFrame", mStepping, , "cannot be called during a step.\n");
  if (!stepper || hasStepper(stepper)) return;
  mSteppers.push_back(stepper);
  if (ZyFrameUniverseOfStepper) {
    ZyUniverse* universe = ZyFrameUniverseOfStepper(stepper);
    if (universe && std::find(mUniverses.begin(), mUniverses.end(), universe) == mUniverses.end())
      mUniverses.push_back(universe);
  }
  // Stable: the new stepper goes behind those of equal priority added before it.
  std::stable_sort(mSteppers.begin(), mSteppers.end(),
                   [](const ZyStepperBase* a, const ZyStepperBase* b) { return a->getPriority() < b->getPriority(); });
}

bool ZyFrame::removeStepper(ZyStepperBase* stepper) {
  // The phases walk the live lists: they change only between steps.
  QEL_REFUSE_IN("ZyFrame", mStepping, false, "cannot be called during a step.\n");
  if (!stepper) return false;
  if (ZyFrameUniverseOfStepper) {
    ZyUniverse* universe = ZyFrameUniverseOfStepper(stepper);
    ZyUniverse** u = std::find(mUniverses.begin(), mUniverses.end(), universe);
    if (universe && u != mUniverses.end()) mUniverses.erase(u);
  }
  ZyStepperBase** s = std::find(mSteppers.begin(), mSteppers.end(), stepper);
  if (s == mSteppers.end()) return false;
  mSteppers.erase(s);
  return true;
}

bool ZyFrame::hasStepper(ZyStepperBase* stepper) const {
  return stepper && std::find(mSteppers.begin(), mSteppers.end(), stepper) != mSteppers.end();
}

ZyStepperBase* ZyFrame::getStepper(int index) const {
  if (index < 0 || index >= getStepperCount()) return nullptr;
  return mSteppers[static_cast<size_t>(index)];
}

void ZyFrame::addUniverse(ZyUniverse* universe) {
  // The phases walk the live lists: they change only between steps.
  QEL_REFUSE_IN("ZyFrame", mStepping, , "cannot be called during a step.\n");
  if (!universe) return;
  // One copy for both rounds: an observer that (un)registers during a round changes only later calls.
  const std::set<Observer*> observers = observersCopy();
  for (Observer* observer : observers) observer->universeAboutToBeAdded(*universe);
  if (ZyFrameStepperOfUniverse) addStepper(ZyFrameStepperOfUniverse(universe));
  for (Observer* observer : observers) observer->universeAdded(*universe);
}

bool ZyFrame::removeUniverse(ZyUniverse* universe) {
  // The phases walk the live lists: they change only between steps.
  QEL_REFUSE_IN("ZyFrame", mStepping, false, "cannot be called during a step.\n");
  if (!universe) return false;
  const std::set<Observer*> observers = observersCopy();
  for (Observer* observer : observers) observer->universeAboutToBeRemoved(*universe);
  const bool removed = ZyFrameStepperOfUniverse && removeStepper(ZyFrameStepperOfUniverse(universe));
  for (Observer* observer : observers) observer->universeRemoved(*universe);
  return removed;
}

ZyUniverse* ZyFrame::getUniverse(unsigned long index) const {
  return index < mUniverses.size() ? mUniverses[index] : nullptr;
}

// During a step addUniverse refuses: a universe made then would be lost.
ZyUniverse* ZyFrame::getUniverse() const {
  if (mUniverses.empty() && !mStepping && ZyFrameCreateDefaultUniverse)
    const_cast<ZyFrame*>(this)->addUniverse(ZyFrameCreateDefaultUniverse());
  return getUniverse(0ul);
}

void ZyFrame::registerObserver(Observer* observer) {
  if (observer) mObservers.insert(observer);
}

void ZyFrame::unregisterObserver(Observer* observer) {
  if (observer) mObservers.erase(observer);
}

// --- time step ---

// Any negative dt, -inf included, asks for the automatic time step.
void ZyFrame::setTimeStep(double dt) {
  QEL_REFUSE_IN("ZyFrame", std::isnan(dt) || dt == std::numeric_limits<double>::infinity(), ,
                "the time step must be finite.\n");
  QEL_REFUSE_IN("ZyFrame", dt > kQeldWorldMaxTimeStep, , "the time step %g exceeds %g.\n", dt,
                kQeldWorldMaxTimeStep);
  if (dt < 0.0) {
    setAutomaticTimeStep(true, kDefaultMinTimeStep, kDefaultMaxTimeStep, kDefaultTimeStepDelta);
    return;
  }
  // A step's own sub-steps may end at 0; only the application's 0 is worth a word.
  if (dt == 0.0 && !mStepping)
    LogDebug("ZyFrame::setTimeStep: a time step of 0 detects collisions but neither solves nor integrates.\n");
  mTimeStep = dt;
}

void ZyFrame::setAutomaticTimeStep(bool enable, double minTimeStep, double maxTimeStep, double timeStepDelta) {
  QEL_REFUSE_IN("ZyFrame", !std::isfinite(minTimeStep) || !std::isfinite(maxTimeStep), ,
                "the time-step bounds must be finite.\n");
  // A negative maximum would clamp the step to a negative time step, which setTimeStep takes for
  // a call for the defaults; a zero bound keeps its meaning (a time step of 0).
  QEL_REFUSE_IN("ZyFrame", minTimeStep < 0.0 || maxTimeStep < 0.0, , "the time-step bounds must not be negative.\n");
  // The clamped step goes to the world, which takes none longer.
  QEL_REFUSE_IN("ZyFrame", minTimeStep > kQeldWorldMaxTimeStep || maxTimeStep > kQeldWorldMaxTimeStep, ,
                "the time-step bounds must not exceed %g.\n", kQeldWorldMaxTimeStep);
  QEL_REFUSE_IN("ZyFrame", std::isnan(timeStepDelta), , "the time-step delta is NaN.\n");
  mMinTimeStep = minTimeStep;
  mMaxTimeStep = maxTimeStep;
  mAutomaticTimeStep = enable;
  mTimeStepDelta = (timeStepDelta >= 0.0 && timeStepDelta <= 1.0) ? timeStepDelta : kFallbackTimeStepDelta;
  if (enable) mTimeStep = minTimeStep;
}

void ZyFrame::setContinuousCollisionDetectionMaxSubStepCount(unsigned int count) {
  QEL_REFUSE_IN("ZyFrame", count < 2, , "cound >= 2.\n");
  mCcdMaxSubStepCount = count;
}

// --- stepping ---

namespace {

// Marks the frame as stepping for the life of the guard; nested calls (step → stepUpdate) keep
// the outer mark.
class SteppingGuard {
 public:
  explicit SteppingGuard(bool& flag) : mFlag(flag), mOuter(flag) { mFlag = true; }
  ~SteppingGuard() { mFlag = mOuter; }
  SteppingGuard(const SteppingGuard&) = delete;
  SteppingGuard& operator=(const SteppingGuard&) = delete;

 private:
  bool& mFlag;
  bool mOuter;
};

}  // namespace

void ZyFrame::step() {
  const SteppingGuard stepping(mStepping);
  if (mAutomaticTimeStep) {
    mStepTimer->stop();
    const double elapsed = mStepTimer->getTime();
    mStepTimer->reset();
    mStepTimer->start();
    double dt = mTimeStepDelta * mTimeStep + (1.0 - mTimeStepDelta) * elapsed;
    if (dt > mMaxTimeStep)
      dt = mMaxTimeStep;
    else if (dt < mMinTimeStep)
      dt = mMinTimeStep;
    setTimeStep(dt);
  }
  mAbsoluteTimeOfCurrentStep = getAbsoluteTime();
  doStepperPreStep();
  stepUpdate();
  doStepperPostStep();
  mStepperOption->postStep();
  mTimings = ZyStepperBase::Timings();
  for (ZyStepperBase* stepper : mSteppers) mTimings += stepper->getTimings();
  ++mFrameNumber;
}

void ZyFrame::stepUpdate() {
  const SteppingGuard stepping(mStepping);
  const double dt0 = mTimeStep;
  const bool a0 = mAutomaticTimeStep;
  mStepAborted = false;
  mStepSuspendedAutomaticTimeStep = false;
  if (mContinuousCollisionDetection) {
    stepSubSteps(dt0);
  } else {
    doStepperDetectCollisions(dt0);
    doStepperAdvanceKinematics(mTimeStep);
    doStepperSolveDynamics(mTimeStep);
    doStepperAdvanceDynamics(mTimeStep);
    if (mStepAborted) handleAbort(dt0, dt0, mTimeStep);
  }
  // Sub-steps and recoveries change both. A recovery clears the switch even when the time step
  // ends at dt0, so the switch is put back whenever the step cleared it, whatever the time step
  // reads; a switch that a stepper set meanwhile is the stepper's to keep.
  mTimeStep = dt0;
  if (mStepSuspendedAutomaticTimeStep) mAutomaticTimeStep = a0;
}

void ZyFrame::suspendAutomaticTimeStep() {
  mAutomaticTimeStep = false;
  mStepSuspendedAutomaticTimeStep = true;
}

void ZyFrame::stepSubSteps(double dt0) {
  double remaining = dt0;
  for (unsigned int k = 0;; ++k) {
    const double remainingAtStart = remaining;
    if (k == mCcdMaxSubStepCount) {
      // The last permitted sub-step handles every pair's contacts as usual.
      mContinuousCollisionDetection = false;
      doStepperDetectCollisions(mTimeStep);
      mContinuousCollisionDetection = true;
    } else {
      doStepperDetectCollisions(mTimeStep);
    }
    const double safeTime = getCollisionSafeTime();
    if (safeTime > 0.0 && safeTime < remaining && k < mCcdMaxSubStepCount) {
      mStepperOption->timeOfImpactEvent(dt0 - remaining + safeTime);
      suspendAutomaticTimeStep();
      setTimeStep(safeTime);
    }
    doStepperAdvanceKinematics(mTimeStep);
    if (k > 0) restoreExternalForcesForSubstepping();
    doStepperSolveDynamics(mTimeStep);
    doStepperAdvanceDynamics(mTimeStep);
    if (mStepAborted) {
      handleAbort(dt0, remainingAtStart, mTimeStep);
      return;
    }
    remaining -= mTimeStep;
    setTimeStep(remaining);
    if (remaining <= kShortestSubStep * dt0) return;
  }
}

void ZyFrame::handleAbort(double dt0, double remaining, double dt) {
  ZyFrameStepperOption& option = *mStepperOption;
  if (!option.getUpdateActionRecovery()) {
    LogDebug("ZyFrame::step: Stability problem detected in stepper mode switched to kModeCollisionAndDynamics\n");
    option.setStepperMode(ZyFrameStepperOption::kModeCollisionAndDynamics);
    return;
  }
  suspendAutomaticTimeStep();
  mStepAborted = false;
  const ZyFrameStepperOption::StepperModeEnum savedMode = option.getStepperMode();
  const bool savedCheck = option.getUpdateActionCheck();
  option.setUpdateActionCheck(false);
  // With a single recovery sub-step the kinematics stay advanced and only the dynamics are redone.
  const bool redoKinematics = option.getRecoverySubstepCount() > 1;
  if (redoKinematics) doStepperAdvanceKinematics(-dt);
  doStepperRevertDynamics();
  unsigned int n = option.getRecoverySubstepCount();
  double h = remaining / n;
  if (h < kShortestSubStep * dt0) {
    n = std::max(1u, static_cast<unsigned int>(remaining / (kShortestSubStep * dt0)));
    h = remaining / n;
  }
  setTimeStep(h);
  for (unsigned int i = 0; i < n; ++i) {
    doStepperDetectCollisions(h);
    if (redoKinematics) doStepperAdvanceKinematics(h);
    restoreExternalForcesForSubstepping();
    doStepperSolveDynamics(h);
    doStepperAdvanceDynamics(h);
  }
  option.setStepperMode(savedMode);
  option.setUpdateActionCheck(savedCheck);
}

void ZyFrame::doStepperPreStep() {
  for (ZyStepperBase* stepper : mSteppers) stepper->preUpdate();
}

void ZyFrame::doStepperDetectCollisions(double dt) {
  if (mStepAborted || !mStepperOption->getUpdateActionCollision()) return;
  for (ZyStepperBase* stepper : mSteppers) stepper->detectCollisions(dt);
}

void ZyFrame::doStepperAdvanceKinematics(double dt) {
  for (ZyStepperBase* stepper : mSteppers) stepper->advanceKinematics(dt);
}

void ZyFrame::doStepperSolveDynamics(double dt) {
  if (mTimeStep == 0.0 || mStepAborted || !mStepperOption->getUpdateActionDynamics()) return;
  mStepperOption->preUpdateForce();
  // An abort inside one stepper does not stop the others: their world steps read the flag.
  for (ZyStepperBase* stepper : mSteppers) stepper->solveDynamics(dt);
  mStepperOption->postUpdateForce();
}

void ZyFrame::doStepperRevertDynamics() {
  for (ZyStepperBase* stepper : mSteppers) stepper->revertDynamics();
}

void ZyFrame::doStepperAdvanceDynamics(double dt) {
  if (mTimeStep == 0.0 || mStepAborted || !mStepperOption->getUpdateActionDynamics() ||
      !mStepperOption->getUpdateActionIntegrate())
    return;
  for (ZyStepperBase* stepper : mSteppers) stepper->advanceDynamics(dt);
}

void ZyFrame::doStepperPostStep() {
  for (ZyStepperBase* stepper : mSteppers) stepper->postUpdate();
}

void ZyFrame::restoreExternalForcesForSubstepping() {
  for (ZyStepperBase* stepper : mSteppers) stepper->restoreExternalForcesForSubstepping();
}

double ZyFrame::getCollisionSafeTime() {
  double t = mTimeStep;
  if (!ZyFrameUniverseCollisionSafeTime) return t;
  for (ZyUniverse* universe : mUniverses) t = std::min(t, ZyFrameUniverseCollisionSafeTime(universe));
  return t;
}

// --- clocks, threads, other ---

double ZyFrame::getTime() const { return mStepTimer ? mStepTimer->getTime() : 0.0; }

double ZyFrame::getAbsoluteTime() const { return mAbsoluteTimer ? mAbsoluteTimer->getTime() : 0.0; }

int ZyFrame::getMaxThreadCount() const { return getThreadPool()->getThreadCount(); }

void ZyFrame::setMaxThreadCount(int count) {
  // Work units of the running step hold the old pool.
  QEL_REFUSE_IN("ZyFrame", mStepping, , "cannot be called during a step.\n");
  if (count < 1) LogDebug("ZyFrame::setMaxThreadCount: a thread count of %d is taken as 1.\n", count);
  const int wanted = count > 0 ? count : 1;
  if (mThreadPool && mThreadPool->getThreadCount() == wanted) return;
  mThreadPool = std::make_shared<ZyPlatform::ThreadPool>(wanted);
}

ZyPlatform::ThreadPool* ZyFrame::getThreadPool() const {
  if (!mThreadPool) mThreadPool = std::make_shared<ZyPlatform::ThreadPool>(ZyPlatform::CPU::getCoreCount());
  return mThreadPool.get();
}

uint32_t ZyFrame::getNewInternalID(int count) {
  QEL_REFUSE_IN("ZyFrame", count < 0, 0u, "the id count %d is negative.\n", count);
  // The counter starts at 1 and never wraps, so 0 is never an id.
  QEL_REFUSE_IN("ZyFrame", static_cast<uint32_t>(count) > UINT32_MAX - mInternalIdCounter, 0u,
                "the id count %d would wrap the id counter.\n", count);
  const uint32_t id = mInternalIdCounter;
  mInternalIdCounter += static_cast<uint32_t>(count);
  return id;
}

bool ZyFrame::isZyBaseValid(ZyBase* object) const { return ZyBase::isZyBaseValid(object); }

void ZyFrame::setWarningLevel(int /*level*/) {
  LogWarn("ZyFrame::setWarningLevel has been deprecated. Use Zy::LogSetLevel instead.\n");
}

void ZyFrame::crash() { std::abort(); }

}  // namespace Zy

namespace {
ZyPlatform::ThreadPool* currentFramePool() {
  Zy::ZyFrame* frame = Zy::ZyFrame::currentInstance();
  return frame ? frame->getThreadPool() : nullptr;
}
}  // namespace

// The couplers of the solver layer run their work units on the current frame's pool.
ZyPlatform::ThreadPool* QeldsFrameThreadPool() { return currentFramePool(); }

// The broad phase's box refits run on the current frame's pool.
ZyPlatform::ThreadPool* QelcFrameThreadPool() { return currentFramePool(); }
