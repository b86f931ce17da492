#include <Zy/ZyCheckAcceleration>
#include <Zy/ZyCheckContact>
#include <Zy/ZyCheckFastMoving>
#include <Zy/ZyCheckForceFrictionless>
#include <Zy/ZyCheckForceKinematicPart>
#include <Zy/ZyFrameSettle>
#include <Zy/ZyFrameStepperOption>
#include <Zy/ZyHybridArray>
#include <Zy/ZyPartitionFilter>
#include <Zy/ZyPartitionStatistics>

#include "QelCheck.h"
#include "QeldWorld.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace Zy {

namespace {

constexpr const char* kScope = "ZyFrameStepperOption";

// What the built-in checks are created with.
constexpr double kDefaultSettlingFactor = 0.5;
constexpr double kDefaultDisplacementFactor = 0.25;
constexpr double kDefaultPenetrationThreshold = 0.1;
constexpr double kDefaultSquaredLinearAcceleration = 100000.0;
constexpr double kDefaultSquaredAngularAcceleration = 10000.0;
constexpr double kDefaultMassRatioThreshold = 50.0;
// setSettle and setCheckForceFrictionless set the process-wide log level to this first.
constexpr int kCheckLogLevel = 3;

// The solver groups are reached only when the universe defines all three links.
bool haveSolverGroups() {
  return ZyFrameStepperOptionSolverGroupCount && ZyFrameStepperOptionGetSolverSetting &&
         ZyFrameStepperOptionSetSolverSetting;
}

unsigned int solverGroupCount(ZyUniverse* universe) {
  return haveSolverGroups() ? ZyFrameStepperOptionSolverGroupCount(universe) : 0;
}

// True, with the refusal logged, unless x >= 0 and what is stored for it (x, or x * x when
// squared) is finite.
bool refuseThreshold(const char* function, const char* what, double x, bool squared) {
  if (x >= 0.0 && std::isfinite(squared ? x * x : x)) return false;
  QelRefuseIn(kScope, function,
              squared ? "%s %g is not a number >= 0 with a finite square.\n" : "%s %g is not a finite number >= 0.\n",
              what, x);
  return true;
}

template <class Check, class... Args>
Check* createOnce(Check*& slot, Args... args) {
  if (!slot) slot = new Check(args...);
  return slot;
}

// Appends count records {0, 1}.
void extendSavedSettings(ZyArray<ZyFrameStepperOption::SolverSetting>& saved, size_t count) {
  saved.resize(saved.size() + count);
}

}  // namespace

ZyFrameStepperOption ZyFrameStepperOption::sZyFrameStepperOption;

ZyFrameStepperOption::ZyFrameStepperOption() {
  // One record per solver group of a first universe with the default ten groups.
  extendSavedSettings(mSavedSolverSettings, 10);
  resetStepperMode();
}

// Each built-in check goes through its own switch first, with what switching it off does, then
// whatever is left in the list goes.
ZyFrameStepperOption::~ZyFrameStepperOption() {
  if (mSettle) setSettle(false);
  if (mPartitionStatistics) setPartitionStatistics(false);
  if (mFastMoving) setCheckFastMoving(false);
  if (mContactPenetration) setCheckContactPenetration(false);
  if (mAcceleration) setCheckAcceleration(false);
  if (mForceFrictionless) setCheckForceFrictionless(false);
  if (mForceKinematicPart) setCheckForceKinematicPart(false);
  delete mSettle;
  delete mPartitionStatistics;
  delete mFastMoving;
  delete mContactPenetration;
  delete mAcceleration;
  delete mForceFrictionless;
  delete mForceKinematicPart;
  for (CheckSubscriber* check : mCheckSubscribers) delete check;
  mCheckSubscribers.clear();
}

void ZyFrameStepperOption::setStepperMode(StepperModeEnum mode) {
  QEL_REFUSE_IN(kScope, mode < kModeFull, , "mode %d is not a stepper mode.\n", static_cast<int>(mode));
  // {collision, dynamics, integrate, check, recovery} of modes 0 to 6; 7 and above keep the actions.
  static constexpr bool kActions[7][5] = {
      {true, true, true, false, false},    {true, true, true, true, false},   {true, true, true, true, true},
      {false, false, false, false, false}, {true, false, false, false, false}, {true, true, false, true, false},
      {false, true, true, true, false},
  };
  if (mode < kModeCustom) {
    const bool* a = kActions[mode];
    setUpdateActionCollision(a[0]);
    setUpdateActionDynamics(a[1]);
    setUpdateActionIntegrate(a[2]);
    setUpdateActionCheck(a[3]);
    setUpdateActionRecovery(a[4]);
  }
  mStepperMode = mode;
}

void ZyFrameStepperOption::resetStepperMode() {
  setStepperMode(kModeFull);
  mForceIterativeSolver = false;
  mForcedIterationCount = 1;
  mForcing = false;
}

// Every single-action setter leaves a combination of its own: mode 7.
void ZyFrameStepperOption::setAction(bool& action, bool on) {
  action = on;
  mStepperMode = kModeCustom;
}

void ZyFrameStepperOption::setUpdateActionCollision(bool on) {
  setAction(mCollision, on);
  if (!on) disableAllDynamicsContacts();
}

void ZyFrameStepperOption::setUpdateActionDynamics(bool on) { setAction(mDynamics, on); }
void ZyFrameStepperOption::setUpdateActionIntegrate(bool on) { setAction(mIntegrate, on); }
void ZyFrameStepperOption::setUpdateActionCheck(bool on) { setAction(mCheck, on); }
void ZyFrameStepperOption::setUpdateActionRecovery(bool on) { setAction(mRecovery, on); }

// A disabled contact leaves the enabled list the iteration walks, so the first contact changes
// each round; one that stays first would loop forever, so the universe is left there.
void ZyFrameStepperOption::disableAllDynamicsContacts() {
  if (!ZyFrameStepperOptionFirstDynamicsContact || !ZyFrameStepperOptionDisableDynamicsContact) return;
  unsigned int index = 0;
  ZyFrameForEachUniverse([&index](ZyUniverse* universe) {
    while (ZyDynamicsContact* contact = ZyFrameStepperOptionFirstDynamicsContact(universe)) {
      ZyFrameStepperOptionDisableDynamicsContact(contact);
      if (ZyFrameStepperOptionFirstDynamicsContact(universe) == contact) {
        LogDebug("ZyFrameStepperOption::setUpdateActionCollision: universe %u keeps its first dynamics contact "
                 "enabled; its other contacts are left as they are.\n",
                 index);
        break;
      }
    }
    ++index;
  });
}

void ZyFrameStepperOption::setRecoverySubstepCount(unsigned int count) {
  QEL_REFUSE_IN(kScope, count == 0, , "@cout must be superior to 1.");
  mRecoverySubstepCount = count;
}

// --- the check list ---

// A walk over the checks under way: its copy of the list as it stood when the walk began.
// Walks nest when a check's call starts another one.
struct ZyFrameStepperOption::CheckWalk {
  explicit CheckWalk(ZyFrameStepperOption& option) : mOption(option), mOuter(option.mCheckWalks) {
    for (CheckSubscriber* check : option.mCheckSubscribers) mChecks.push_back(check);
    option.mCheckWalks = this;
  }
  ~CheckWalk() { mOption.mCheckWalks = mOuter; }
  CheckWalk(const CheckWalk&) = delete;
  CheckWalk& operator=(const CheckWalk&) = delete;

  ZyFrameStepperOption& mOption;
  CheckWalk* mOuter;
  ZyHybridArray<CheckSubscriber*, 16> mChecks;
};

// Calls call(check) for each check of the list as it stood when the walk began, until a call
// answers false. A check may subscribe and unsubscribe checks from inside its call: the walk
// goes over its copy, checks subscribed meanwhile wait for the next walk, and a check taken out
// meanwhile is struck from the copy (eraseCheck), since whoever took it out may have deleted it.
template <class Call>
bool ZyFrameStepperOption::forEachCheck(Call&& call) {
  CheckWalk walk(*this);
  for (CheckSubscriber*& check : walk.mChecks) {
    if (!check) continue;
    if constexpr (std::is_void_v<std::invoke_result_t<Call&, CheckSubscriber*>>)
      call(check);
    else if (!call(check))
      return false;
  }
  return true;
}

void ZyFrameStepperOption::setVerbose(bool on) {
  if (on == mVerbose) return;
  mVerbose = on;
  forEachCheck([on](CheckSubscriber* check) { check->mVerbose = on; });
}

bool ZyFrameStepperOption::hasCheck(const CheckSubscriber* check) const {
  for (const CheckSubscriber* own : mCheckSubscribers)
    if (own == check) return true;
  return false;
}

bool ZyFrameStepperOption::isBuiltIn(const CheckSubscriber* check) const {
  const CheckSubscriber* const builtIn[] = {mSettle,       mPartitionStatistics, mFastMoving,        mContactPenetration,
                                            mAcceleration, mForceFrictionless,   mForceKinematicPart};
  for (const CheckSubscriber* own : builtIn)
    if (own && own == check) return true;
  return false;
}

bool ZyFrameStepperOption::subscribeCheck(CheckSubscriber* check) {
  QEL_REFUSE_IN(kScope, !check, false, "check is null.\n");
  if (hasCheck(check)) return false;
  mCheckSubscribers.push_back(check);
  return true;
}

// A built-in check cannot be handed back: its slot still owns it.
bool ZyFrameStepperOption::unsubscribeCheck(CheckSubscriber* check) {
  QEL_REFUSE_IN(kScope, !check, false, "check is null.\n");
  QEL_REFUSE_IN(kScope, isBuiltIn(check), false, "a built-in check is switched off with its setter.\n");
  return eraseCheck(check);
}

bool ZyFrameStepperOption::eraseCheck(CheckSubscriber* check) {
  for (CheckSubscriber** p = mCheckSubscribers.begin(); p != mCheckSubscribers.end(); ++p) {
    if (*p == check) {
      mCheckSubscribers.erase(p);
      for (CheckWalk* walk = mCheckWalks; walk; walk = walk->mOuter)
        for (CheckSubscriber*& walked : walk->mChecks)
          if (walked == check) walked = nullptr;
      return true;
    }
  }
  return false;
}

void ZyFrameStepperOption::switchCheck(CheckSubscriber* check, bool on) {
  if (on)
    subscribeCheck(check);
  else
    eraseCheck(check);
}

// --- the built-in checks ---

ZyFrameSettle* ZyFrameStepperOption::settle() { return createOnce(mSettle, kDefaultSettlingFactor); }
ZyPartitionStatistics* ZyFrameStepperOption::partitionStatistics() { return createOnce(mPartitionStatistics); }
ZyCheckFastMoving* ZyFrameStepperOption::fastMoving() { return createOnce(mFastMoving, kDefaultDisplacementFactor); }
ZyCheckContact* ZyFrameStepperOption::contactPenetration() {
  return createOnce(mContactPenetration, kDefaultPenetrationThreshold);
}
ZyCheckAcceleration* ZyFrameStepperOption::acceleration() {
  return createOnce(mAcceleration, kDefaultSquaredLinearAcceleration, kDefaultSquaredAngularAcceleration);
}
ZyCheckForceFrictionless* ZyFrameStepperOption::forceFrictionless() { return createOnce(mForceFrictionless); }
ZyCheckForceKinematicPart* ZyFrameStepperOption::forceKinematicPart() {
  return createOnce(mForceKinematicPart, kDefaultMassRatioThreshold);
}

void ZyFrameStepperOption::setSettle(bool on) {
  LogSetLevel(kCheckLogLevel);
  switchCheck(settle(), on);
}
bool ZyFrameStepperOption::getSettle() const { return hasCheck(mSettle); }

void ZyFrameStepperOption::setSettlingFactor(double factor) {
  if (refuseThreshold(__func__, "factor", factor, false)) return;
  settle()->mSettlingFactor = factor;
}
double ZyFrameStepperOption::getSettlingFactor() { return settle()->mSettlingFactor; }

void ZyFrameStepperOption::setPartitionStatistics(bool on) { switchCheck(partitionStatistics(), on); }
bool ZyFrameStepperOption::getPartitionStatistics() const {
  return hasCheck(mPartitionStatistics);
}

void ZyFrameStepperOption::setCheckFastMoving(bool on) { switchCheck(fastMoving(), on); }
bool ZyFrameStepperOption::getCheckFastMoving() const { return hasCheck(mFastMoving); }

void ZyFrameStepperOption::setCheckContactPenetration(bool on) { switchCheck(contactPenetration(), on); }
bool ZyFrameStepperOption::getCheckContactPenetration() const {
  return hasCheck(mContactPenetration);
}

void ZyFrameStepperOption::setCheckContactPenetrationThreshold(double threshold) {
  if (refuseThreshold(__func__, "threshold", threshold, false)) return;
  contactPenetration()->mPenetrationThreshold = threshold;
}
double ZyFrameStepperOption::getCheckContactPenetrationThreshold() {
  return contactPenetration()->mPenetrationThreshold;
}

void ZyFrameStepperOption::setCheckAcceleration(bool on) { switchCheck(acceleration(), on); }
bool ZyFrameStepperOption::getCheckAcceleration() const { return hasCheck(mAcceleration); }

// A refused threshold leaves the check as it was, unsubscribed included.
void ZyFrameStepperOption::setCheckAccelerationLinearThreshold(double threshold) {
  if (refuseThreshold(__func__, "threshold", threshold, true)) return;
  setCheckAcceleration(true);
  mAcceleration->mSquaredLinearThreshold = threshold * threshold;
}
double ZyFrameStepperOption::getCheckAccelerationLinearThreshold() {
  setCheckAcceleration(true);
  return std::sqrt(mAcceleration->mSquaredLinearThreshold);
}

void ZyFrameStepperOption::setCheckAccelerationAngularThreshold(double threshold) {
  if (refuseThreshold(__func__, "threshold", threshold, true)) return;
  acceleration()->mSquaredAngularThreshold = threshold * threshold;
}
double ZyFrameStepperOption::getCheckAccelerationAngularThreshold() {
  return std::sqrt(acceleration()->mSquaredAngularThreshold);
}

void ZyFrameStepperOption::setCheckForceFrictionless(bool on) {
  LogSetLevel(kCheckLogLevel);
  switchCheck(forceFrictionless(), on);
}
bool ZyFrameStepperOption::getCheckForceFrictionless() const {
  return hasCheck(mForceFrictionless);
}

// Off also takes back the kinematic responses the check forced on the constraints; those of the
// contacts are set anew by the check every step.
void ZyFrameStepperOption::setCheckForceKinematicPart(bool on) {
  switchCheck(forceKinematicPart(), on);
  if (on || !ZyFrameStepperOptionReleaseKinematicParts) return;
  ZyFrameForEachUniverse([](ZyUniverse* universe) { ZyFrameStepperOptionReleaseKinematicParts(universe); });
}
bool ZyFrameStepperOption::getCheckForceKinematicPart() const {
  return hasCheck(mForceKinematicPart);
}

void ZyFrameStepperOption::setCheckForceKinematicPartMassThreshold(double threshold) {
  if (refuseThreshold(__func__, "threshold", threshold, false)) return;
  forceKinematicPart()->mMassRatioThreshold = threshold;
}
double ZyFrameStepperOption::getCheckForceKinematicPartMassThreshold() {
  return forceKinematicPart()->mMassRatioThreshold;
}

// --- hooks ---

void ZyFrameStepperOption::preUpdateForce(QeldWorld* world, int first, int last) {
  runPartitionChecks(world, first, last, false, __func__);
}

void ZyFrameStepperOption::postUpdateForce(QeldWorld* world, int first, int last) {
  runPartitionChecks(world, first, last, true, __func__);
}

void ZyFrameStepperOption::runPartitionChecks(QeldWorld* world, int first, int last, bool afterSolve,
                                              const char* function) {
  if (!mCheck) return;
  if (!world) {
    QelRefuseIn(kScope, function, "world is null.\n");
    return;
  }
  if (!ZyPartitionFilter::isBatch(first, last)) {
    QelRefuseIn(kScope, function, "[%d, %d) is not a batch of partitions.\n", first, last);
    return;
  }
  ZyPartitionFilter filter(QeldWorldGetUniverse(world), first, last);
  forEachCheck([&filter, afterSolve](CheckSubscriber* check) {
    if (ZyFrameStepAborted()) return false;
    if (afterSolve ? check->subPostUpdateForceCheck(&filter) : check->subPreUpdateForceCheck(&filter)) return true;
    ZyFrameAbortStep();
    return false;
  });
}

void ZyFrameStepperOption::preUpdateForce() {
  if (mForceIterativeSolver && mDynamics) forceIterativeSolverPre();
  if (!mCheck) return;
  forEachCheck([](CheckSubscriber* check) { check->preUpdateForceCheck(); });
}

void ZyFrameStepperOption::postUpdateForce() {
  if (!mCheck) return;
  forEachCheck([](CheckSubscriber* check) { check->postUpdateForceCheck(); });
}

void ZyFrameStepperOption::postStep() {
  if (mForcing) forceIterativeSolverPost();
  if (!mCheck) return;
  forEachCheck([](CheckSubscriber* check) { check->postStepCheck(); });
}

void ZyFrameStepperOption::timeOfImpactEvent(double time) {
  if (!mCheck) return;
  forEachCheck([time](CheckSubscriber* check) { check->timeOfImpactEvent(time); });
}

// --- forcing the iterative solver ---

void ZyFrameStepperOption::forceIterativeSolverPre() {
  // The solve runs once per sub-step: a second call within the step would find the groups on
  // the iterative solver already and save that over the settings to restore.
  if (mForcing) return;
  mSavedUniverses.clear();
  size_t offset = 0;
  ZyFrameForEachUniverse([this, &offset](ZyUniverse* universe) {
    const unsigned int groups = solverGroupCount(universe);
    if (mSavedSolverSettings.size() < offset + groups) extendSavedSettings(mSavedSolverSettings, 2 * size_t(groups));
    for (unsigned int j = 0; j < groups; ++j) {
      const SolverSetting current = ZyFrameStepperOptionGetSolverSetting(universe, j);
      SolverSetting& saved = mSavedSolverSettings[offset + j];
      saved.solverId = current.solverId;
      if (current.solverId == kIterativeSolverId) continue;
      saved.iterationLimit = current.iterationLimit;
      ZyFrameStepperOptionSetSolverSetting(universe, j,
                                           {kIterativeSolverId, static_cast<unsigned int>(mForcedIterationCount)});
      mForcing = true;
    }
    mSavedUniverses.push_back({universe, offset, groups});
    offset += groups;
  });
}

const ZyFrameStepperOption::SavedUniverse* ZyFrameStepperOption::savedUniverse(const ZyUniverse* universe) const {
  for (const SavedUniverse& saved : mSavedUniverses)
    if (saved.universe == universe) return &saved;
  return nullptr;
}

// The running offset only sizes the array; each universe takes its records from its own entry.
// Groups the forcing did not see (a universe or groups added during the step) have nothing to go
// back to and keep what they have.
void ZyFrameStepperOption::forceIterativeSolverPost() {
  mForcing = false;
  size_t offset = 0;
  ZyFrameForEachUniverse([this, &offset](ZyUniverse* universe) {
    const unsigned int groups = solverGroupCount(universe);
    if (mSavedSolverSettings.size() < offset + groups) {
      LogDebug("ZyFrameStepperOption::forceIterativeSolverPost: frame, universe and solver parameter content should "
               "not be done during the step. Restoring of the solver data may be wrong.");
      extendSavedSettings(mSavedSolverSettings, 2 * size_t(groups));
    }
    offset += groups;
    const SavedUniverse* saved = savedUniverse(universe);
    if (!saved) return;
    const unsigned int restored = std::min(groups, saved->groupCount);
    for (unsigned int j = 0; j < restored; ++j) {
      const SolverSetting& record = mSavedSolverSettings[saved->firstRecord + j];
      if (record.solverId != kIterativeSolverId) ZyFrameStepperOptionSetSolverSetting(universe, j, record);
    }
  });
  mSavedUniverses.clear();
}

void ZyFrameStepperOption::staticCheck() {
  if (!ZyFrameStepperOptionVerifyUniverse) return;
  ZyFrameForEachUniverse([](ZyUniverse* universe) { ZyFrameStepperOptionVerifyUniverse(universe); });
}

// --- names in the checks' reports ---

const char* ZyFrameStepperOption::CheckSubscriber::nameOf(const ZyPart* part, const char* missing) {
  return part && ZyFrameStepperOptionPartName ? ZyFrameStepperOptionPartName(part) : missing;
}

const char* ZyFrameStepperOption::CheckSubscriber::nameOf(const ZyCollisionGeometry* geometry, const char* missing) {
  return geometry && ZyFrameStepperOptionCollisionGeometryName ? ZyFrameStepperOptionCollisionGeometryName(geometry)
                                                               : missing;
}

}  // namespace Zy
