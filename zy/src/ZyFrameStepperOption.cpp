/*
 * Selects which actions a frame step runs, swaps solver groups to the iterative solver for the
 * length of a step, and calls the subscribed checks at fixed points of that step. preUpdateForce
 * and postUpdateForce stand around the solve, and postStep ends the step by restoring what
 * preUpdateForce forced. The overloads that take a batch of partitions abort the frame's step when
 * a check fails; the plain ones only notify. Modes are presets over five action flags, and setting
 * a single flag drops the preset. Subscribed checks are owned here and deleted with the object.
 */
#include <Zy/ZyFrameStepperOption>

#include <Zy/ZyFrame>

#include "QelCheck.h"

namespace Zy {

namespace {

constexpr const char* kScope = "ZyFrameStepperOption";

// Appends count records {0, 1}.
void extendSavedSettings(ZyArray<ZyFrameStepperOption::SolverSetting>& saved, size_t count) {
  saved.resize(saved.size() + count);
}

}  // namespace

// Built during static initialization, so its constructor must manage without a frame or universes.
// The full mode it selects has collision on, which keeps it out of the walk over the contacts.
ZyFrameStepperOption ZyFrameStepperOption::sZyFrameStepperOption;

ZyFrameStepperOption::ZyFrameStepperOption() {
  // One record per solver group of a first universe with the default ten groups.
  extendSavedSettings(mSavedSolverSettings, 10);
  resetStepperMode();
}

ZyFrameStepperOption::~ZyFrameStepperOption() {
  for (CheckSubscriber* check : mCheckSubscribers) delete check;
  mCheckSubscribers.clear();
}

void ZyFrameStepperOption::setStepperMode(StepperModeEnum mode) {
  // Refused before the table is read, as a negative mode would index in front of kActions.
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
  // Set last, because each setter above goes through setAction and leaves kModeCustom behind.
  // Choosing mode 1 sets the flags to true, true, true, true, false while the mode reads custom;
  // this line then makes it 1.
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
  // Switching collision off also disables the contacts already present. Switching it on again
  // re-enables none of them.
  if (!on) disableAllDynamicsContacts();
}

void ZyFrameStepperOption::setUpdateActionDynamics(bool on) { setAction(mDynamics, on); }
void ZyFrameStepperOption::setUpdateActionIntegrate(bool on) { setAction(mIntegrate, on); }
void ZyFrameStepperOption::setUpdateActionCheck(bool on) { setAction(mCheck, on); }
void ZyFrameStepperOption::setUpdateActionRecovery(bool on) { setAction(mRecovery, on); }

// A disabled contact leaves the enabled list the iteration walks, so the first contact changes
// each round; one that stays first would loop forever, so the universe is left there.
void ZyFrameStepperOption::disableAllDynamicsContacts() {
  const unsigned int universes = getUniverseCount();
  for (unsigned int u = 0; u < universes; ++u) {
    while (ZyDynamicsContact* contact = getFirstDynamicsContact(u)) {
      disableDynamicsContact(u, contact);
      if (getFirstDynamicsContact(u) == contact) {
        LogDebug("ZyFrameStepperOption::setUpdateActionCollision: universe %u keeps its first dynamics contact "
                 "enabled; its other contacts are left as they are.\n",
                 u);
        break;
      }
    }
  }
}

void ZyFrameStepperOption::setRecoverySubstepCount(unsigned int count) {
  QEL_REFUSE_IN(kScope, count == 0, , "@cout must be superior to 1.");
  mRecoverySubstepCount = count;
}

void ZyFrameStepperOption::setVerbose(bool on) {
  if (on == mVerbose) return;
  mVerbose = on;
  for (CheckSubscriber* check : mCheckSubscribers) check->mVerbose = on;
}

bool ZyFrameStepperOption::hasCheck(const CheckSubscriber* check) const {
  for (const CheckSubscriber* own : mCheckSubscribers)
    if (own == check) return true;
  return false;
}

bool ZyFrameStepperOption::subscribeCheck(CheckSubscriber* check) {
  QEL_REFUSE_IN(kScope, !check, false, "check is null.\n");
  // A second entry for the same check would be called twice per event and deleted twice by the
  // destructor.
  if (hasCheck(check)) return false;
  mCheckSubscribers.push_back(check);
  return true;
}

bool ZyFrameStepperOption::unsubscribeCheck(CheckSubscriber* check) {
  QEL_REFUSE_IN(kScope, !check, false, "check is null.\n");
  for (CheckSubscriber** p = mCheckSubscribers.begin(); p != mCheckSubscribers.end(); ++p) {
    if (*p == check) {
      // The check is not deleted, so from here on the destructor no longer takes care of it. The
      // loop must end here, since erase shifts the elements p walks over.
      mCheckSubscribers.erase(p);
      return true;
    }
  }
  return false;
}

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
  // An empty batch such as [3, 3) is accepted; [3, 2) and [-1, 2) are refused.
  if (first < 0 || last < first) {
    QelRefuseIn(kScope, function, "[%d, %d) is not a batch of partitions.\n", first, last);
    return;
  }
  // The partition filter over the batch belongs to a later layer; until it exists the checks
  // get no filter.
  ZyPartitionFilter* filter = nullptr;
  for (CheckSubscriber* check : mCheckSubscribers) {
    // Asked before each check, since the flag lives on the frame and can be set from outside this
    // loop. Once it is set, the remaining checks are skipped.
    if (getFrameStepAborted()) return;
    const bool ok = afterSolve ? check->subPostUpdateForceCheck(filter) : check->subPreUpdateForceCheck(filter);
    if (!ok) {
      setFrameStepAborted();
      return;
    }
  }
}

void ZyFrameStepperOption::preUpdateForce() {
  // Comes before the mCheck test because forcing has to work with checks off. With dynamics off
  // there is no solve to force.
  if (mForceIterativeSolver && mDynamics) forceIterativeSolverPre();
  if (!mCheck) return;
  for (CheckSubscriber* check : mCheckSubscribers) check->preUpdateForceCheck();
}

void ZyFrameStepperOption::postUpdateForce() {
  if (!mCheck) return;
  for (CheckSubscriber* check : mCheckSubscribers) check->postUpdateForceCheck();
}

void ZyFrameStepperOption::postStep() {
  // mForcing decides here, not mForceIterativeSolver: switching the option off in mid-step still
  // restores the groups already changed.
  if (mForcing) forceIterativeSolverPost();
  if (!mCheck) return;
  for (CheckSubscriber* check : mCheckSubscribers) check->postStepCheck();
}

void ZyFrameStepperOption::forceIterativeSolverPre() {
  // The solve runs once per sub-step: a second call within the step would find the groups on
  // the iterative solver already and save that over the settings to restore.
  if (mForcing) return;
  size_t offset = 0;
  const unsigned int universes = getUniverseCount();
  for (unsigned int u = 0; u < universes; ++u) {
    const unsigned int groups = getSolverGroupCount(u);
    // Records of all universes lie end to end, with group j of a universe at offset + j. For
    // universes of 10 and 4 groups the second starts at offset 10 and needs 14 records, so the
    // initial 10 grow by 2 * 4 to 18.
    if (mSavedSolverSettings.size() < offset + groups) extendSavedSettings(mSavedSolverSettings, 2 * size_t(groups));
    for (unsigned int j = 0; j < groups; ++j) {
      const SolverSetting current = getSolverSetting(u, j);
      SolverSetting& saved = mSavedSolverSettings[offset + j];
      // The id is stored even for a group already on the iterative solver: the restore recognises
      // such a group by it and leaves it alone, so its limit need not be saved.
      saved.solverId = current.solverId;
      if (current.solverId == kIterativeSolverId) continue;
      saved.iterationLimit = current.iterationLimit;
      setSolverSetting(u, j, {kIterativeSolverId, static_cast<unsigned int>(mForcedIterationCount)});
      // Stays false when no group had to change, and postStep then restores nothing.
      mForcing = true;
    }
    offset += groups;
  }
  mSavedRecordCount = offset;
}

void ZyFrameStepperOption::forceIterativeSolverPost() {
  mForcing = false;
  size_t offset = 0;
  const unsigned int universes = getUniverseCount();
  for (unsigned int u = 0; u < universes; ++u) {
    const unsigned int groups = getSolverGroupCount(u);
    if (mSavedSolverSettings.size() < offset + groups) {
      LogDebug("ZyFrameStepperOption::forceIterativeSolverPost: frame, universe and solver parameter content should "
               "not be done during the step. Restoring of the solver data may be wrong.");
      extendSavedSettings(mSavedSolverSettings, 2 * size_t(groups));
    }
    for (unsigned int j = 0; j < groups; ++j) {
      // A group the forcing did not see (added during the step) has nothing to go back to.
      if (offset + j >= mSavedRecordCount) continue;
      const SolverSetting& saved = mSavedSolverSettings[offset + j];
      if (saved.solverId != kIterativeSolverId) setSolverSetting(u, j, saved);
    }
    offset += groups;
  }
  mSavedRecordCount = 0;
}

bool ZyFrameStepperOption::getFrameStepAborted() const {
  // Without a current frame nothing counts as aborted, and setFrameStepAborted has no effect.
  const ZyFrame* frame = ZyFrame::currentInstance();
  return frame && frame->getStepAborted();
}

void ZyFrameStepperOption::setFrameStepAborted() {
  if (ZyFrame* frame = ZyFrame::currentInstance()) frame->setStepAborted();
}

void ZyFrameStepperOption::staticCheck() {
  const unsigned int universes = getUniverseCount();
  for (unsigned int u = 0; u < universes; ++u) verifyUniverse(u);
}

}  // namespace Zy
