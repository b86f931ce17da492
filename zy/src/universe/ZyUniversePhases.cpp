// The phases of a universe, as the frame calls them within one step, and the low-level
// insertions and removals that parts and geometries ask for, which must not change the world,
// the space or the bridge under a running walk of theirs.
//
// The stepping flag over one step: clear through pre-update and while the collision rules and
// the extensions' pre-collision run; set from the space update to the end of collision
// detection, through the kinematics, from the force forwarding to the end of the solve and
// through the integration; clear during the merging pieces of the solve and through
// post-update.
#include <Zy/ZyBridge>
#include <Zy/ZyDynamicsExtension>
#include <Zy/ZyPart>
#include <Zy/ZyAssembly>
#include <Zy/ZyUniverse>
#include <ZyFoundation/ZyLog.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <iterator>

#include "QelCheck.h"
#include "QelcSpace.h"
#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldConstraintKind.h"
#include "QeldWorld.h"
#include "QeldsConstraintFrames.h"

namespace Zy {

namespace {
constexpr const char* kScope = "ZyUniverse";
constexpr double kMillisecondsPerSecond = 1000.0;
}  // namespace

// --- timing and walks ---

// A timing is the last run of its piece: sub-steps overwrite the earlier ones of the step.
template <class Piece>
void ZyUniverse::timed(double& field, Piece&& piece) {
  mPhaseTimer.reset();
  mPhaseTimer.start();
  piece();
  mPhaseTimer.stop();
  field = mPhaseTimer.getTime() * kMillisecondsPerSecond;
}

// Without extensions their walks do nothing and their timings stay the 0 of the step's start,
// as do those of the phases that have no work yet (assemblies): a step reads the clock only
// around work.
template <class Walk>
void ZyUniverse::timedExtensions(double& field, Walk&& walk) {
  if (mExtensions.empty()) {
    field = 0.0;
    return;
  }
  timed(field, walk);
}

// The copy of the extension list one walk goes over, in the universe's buffer for the walk's
// depth: once the buffers have grown, a walk allocates nothing. A buffer is held by pointer, so
// a deeper walk that adds one does not move the outer walks' copies.
struct ZyUniverse::ExtensionWalk {
  explicit ExtensionWalk(ZyUniverse& universe)
      : mUniverse(universe), mOuter(universe.mExtensionWalks), mExtensions(bufferAt(universe, depthOf(mOuter))) {
    mExtensions.assign(universe.mExtensions.begin(), universe.mExtensions.end());
    universe.mExtensionWalks = this;
  }
  ~ExtensionWalk() {
    mExtensions.clear();
    mUniverse.mExtensionWalks = mOuter;
  }
  ExtensionWalk(const ExtensionWalk&) = delete;
  ExtensionWalk& operator=(const ExtensionWalk&) = delete;

  static size_t depthOf(const ExtensionWalk* outer) {
    size_t depth = 0;
    for (; outer; outer = outer->mOuter) ++depth;
    return depth;
  }
  static std::vector<ZyDynamicsExtension*>& bufferAt(ZyUniverse& universe, size_t depth) {
    auto& buffers = universe.mExtensionWalkBuffers;
    while (buffers.size() <= depth) buffers.push_back(std::make_unique<std::vector<ZyDynamicsExtension*>>());
    return *buffers[depth];
  }

  ZyUniverse& mUniverse;
  ExtensionWalk* mOuter;
  std::vector<ZyDynamicsExtension*>& mExtensions;
};

// Extensions added by the calls wait for the next walk.
template <class Call>
void ZyUniverse::forEachExtensionOfCopy(Call&& call) {
  ExtensionWalk walk(*this);
  for (size_t i = 0; i < walk.mExtensions.size(); ++i)
    if (ZyDynamicsExtension* extension = walk.mExtensions[i]) call(extension);
}

void ZyUniverse::strikeFromExtensionWalks(ZyDynamicsExtension* extension) {
  for (ExtensionWalk* walk = mExtensionWalks; walk; walk = walk->mOuter)
    for (size_t i = 0; i < walk->mExtensions.size(); ++i)
      if (walk->mExtensions[i] == extension) walk->mExtensions[i] = nullptr;
}

// The direct walks go by index, so a call that changes the list (which it must not) cannot
// make the walk read freed memory.
namespace {
template <class Call>
void forEachExtension(const std::vector<ZyDynamicsExtension*>& extensions, Call&& call) {
  for (size_t i = 0; i < extensions.size(); ++i) call(extensions[i]);
}
}  // namespace

template <class Walk>
void ZyUniverse::lowLevelWalk(Walk&& walk) {
  ++mLowLevelWalks;
  walk();
  --mLowLevelWalks;
  if (mLowLevelWalks == 0) applyPendingBodyChanges();
}

// Sub-steps and recoveries solve again before integrating: the walk opened first stays.
void ZyUniverse::openDynamicsWalk() {
  if (mDynamicsWalkOpen) return;
  mDynamicsWalkOpen = true;
  ++mLowLevelWalks;
}

void ZyUniverse::closeDynamicsWalk() {
  if (!mDynamicsWalkOpen) return;
  mDynamicsWalkOpen = false;
  if (--mLowLevelWalks == 0) applyPendingBodyChanges();
}

// --- phases ---

// Parts apply their pending controls and save the user forces of the step; then the assemblies
// register their collision rules, walked by index so that the step allocates nothing.
void ZyUniverse::preUpdateImpl() {
  mStepping = false;
  mUniverseTimings = UniverseTimings();
  timed(mUniverseTimings.partsPreStep, [this] {
    for (size_t i = 0; i < mParts.size(); ++i) mParts[i]->preStep();
  });
  timed(mUniverseTimings.assembliesPreStep, [this] {
    for (size_t i = 0; i < mAssemblies.size(); ++i) mAssemblies[i]->preStep();
  });
  timedExtensions(mUniverseTimings.extensionsPreStep,
                  [this] { forEachExtensionOfCopy([](ZyDynamicsExtension* e) { e->preStep(); }); });
}

// The space's path update and the bridge's contact update run as low-level walks: bodies the
// functors and subscribers insert or remove change the world after the update.
void ZyUniverse::detectCollisionsImpl(double dt) {
  mStepping = false;
  timed(mUniverseTimings.collisionRules, [this] { stepCollisionRules(); });
  timedExtensions(mUniverseTimings.extensionsPreCollision,
                  [this] { forEachExtension(mExtensions, [](ZyDynamicsExtension* e) { e->preCollision(); }); });
  mStepping = true;
  if (mSpace)
    timed(mUniverseTimings.spaceUpdate, [this, dt] { lowLevelWalk([this, dt] { QelcSpacePathUpdateAll(mSpace, dt); }); });
  if (mBridge) {
    mBridge->resetTime();
    timed(mUniverseTimings.contactUpdate, [this, dt] { lowLevelWalk([this, dt] { mBridge->updateContacts(dt); }); });
    mUniverseTimings.intersectSubscribers = mBridge->getSubscriberTime() * kMillisecondsPerSecond;
    mUniverseTimings.responseFunctions = mBridge->getResponseTime() * kMillisecondsPerSecond;
  }
  timed(mUniverseTimings.assembliesStep, [this] {
    for (size_t i = 0; i < mAssemblies.size(); ++i) mAssemblies[i]->step();
  });
  timedExtensions(mUniverseTimings.extensionsStep,
                  [this] { forEachExtension(mExtensions, [](ZyDynamicsExtension* e) { e->step(); }); });
}

void ZyUniverse::advanceKinematicsImpl(double dt) {
  mStepping = true;
  timed(mUniverseTimings.kinematics,
        [this, dt] { lowLevelWalk([this, dt] { QeldWorldUpdateKinematicConstraint(mWorld, dt); }); });
}

// Merging refuses to run while its universe steps, so the flag is clear for the automatic
// merging: the universe links the parts that move alike, then each part drops its links when
// its island accelerates too much or it was asked to leave.
void ZyUniverse::solveDynamicsImpl(double dt) {
  ZyTimer whole;
  whole.start();
  mStepping = false;
  timed(mUniverseTimings.autoMerging, [this] {
    computeAutoMerging();
    for (size_t i = 0; i < mParts.size(); ++i) mParts[i]->_computeAutoMerge();
  });
  mStepping = true;
  timed(mUniverseTimings.forceForwarding, [this] {
    for (size_t i = 0; i < mParts.size(); ++i) mParts[i]->_forwardForces();
  });
  // A step that finds no awake body returns before its first lap and would leave the times of
  // the step before.
  if (mWorld) std::memset(mWorld->stepTimings, 0, sizeof mWorld->stepTimings);
  openDynamicsWalk();
  QeldWorldStep(mWorld, dt);
  if (mWorld) {
    // The world's phase times are in milliseconds already.
    UniverseTimings& t = mUniverseTimings;
    const double* step = mWorld->stepTimings;
    t.worldParameterUpdate = step[0];
    t.worldPartitioning = step[1];
    t.worldPartitionOrdering = step[2];
    t.worldPacking = step[3];
    t.worldSolving = step[4];
    t.worldUnpacking = step[5];
    if (const double* frames = mWorld->solverFrames ? QeldsConstraintFramesGetTimings(mWorld->solverFrames) : nullptr)
      for (int i = 0; i < 6; ++i) t.solverFrameTimings[i] = frames[i];
  }
  whole.stop();
  mUniverseTimings.dynamicsSolve = whole.getTime() * kMillisecondsPerSecond;
}

// Resets the forces of the awake root parts' bodies; the dynamics of the enabled constraints
// are reset here too once constraints join the universe.
void ZyUniverse::revertDynamicsImpl() {
  forEachDynamicPart([](ZyPart* part) { QeldBodyResetForces(part->getRootQeldBody()); });
}

void ZyUniverse::advanceDynamicsImpl(double dt) {
  (void)dt;
  mStepping = true;
  timed(mUniverseTimings.integration, [this] { lowLevelWalk([this] { QeldWorldIntegrate(mWorld); }); });
  mStepping = false;
  closeDynamicsWalk();
}

// The bridge disables the user-created contacts after the step.
void ZyUniverse::postUpdateImpl() {
  mStepping = false;
  closeDynamicsWalk();
  timed(mUniverseTimings.partsPostStep, [this] {
    for (size_t i = 0; i < mParts.size(); ++i) mParts[i]->postStep();
  });
  timed(mUniverseTimings.assembliesPostStep, [this] {
    for (size_t i = 0; i < mAssemblies.size(); ++i) mAssemblies[i]->postStep();
  });
  timedExtensions(mUniverseTimings.extensionsPostStep,
                  [this] { forEachExtensionOfCopy([](ZyDynamicsExtension* e) { e->postStep(); }); });
  if (mBridge) mBridge->postUpdate();
  mFirstStep = false;
}

// The user forces saved by each awake root part's pre-step act again.
void ZyUniverse::restoreExternalForcesForSubstepping() {
  forEachDynamicPart([](ZyPart* part) { QeldBodyRestoreUserForces(part->getRootQeldBody()); });
}

// The merge roots of dynamic islands, once each (a member's own body is never enabled); the list
// is read through each body's present successor, and the calls must not wake or put to sleep any
// body.
template <class Call>
void ZyUniverse::forEachDynamicPart(Call&& call) {
  if (!mWorld) return;
  for (QeldBody* body = mWorld->firstEnabledBody; body; body = body->nextEnabled) {
    ZyPart* part = body->owner;
    if (part && part->getRootQeldBody() == body && part->getEffectiveControl() == ZyPart::kControlDynamic) call(part);
  }
}

double ZyUniverse::getCollisionSafeTime() const { return mBridge ? mBridge->getCollisionSafeTime() : DBL_MAX; }

void ZyUniverse::updateCollisionGeometryTransforms() {
  for (ZyPart* part : mParts) part->updateTransform();
}

// --- low-level insertion and removal ---

void ZyUniverse::insertQeldBody(QeldBody* body) {
  if (mStepping) LogDebug("ZyUniverse insert part: cannot be called while stepping (check intersect subscribers).\n");
  QEL_REFUSE_IN(kScope, !body, , "body is null.\n");
  if (mLowLevelWalks > 0)
    mPendingBodyChanges.push_back({body, PendingBodyChange::kInsert});
  else
    doInsertQeldBody(body);
}

void ZyUniverse::removeQeldBody(QeldBody* body) {
  if (mStepping) LogDebug("ZyUniverse remove part: cannot be called while stepping (check intersect subscribers).\n");
  if (!body) return;
  if (mLowLevelWalks == 0) {
    doRemoveQeldBody(body, __func__);
    return;
  }
  // A body whose insertion is still queued never reached the world: the insertion is struck, so
  // that a record its owner gives back before the walk ends is not inserted afterwards.
  for (auto it = mPendingBodyChanges.rbegin(); it != mPendingBodyChanges.rend(); ++it) {
    if (it->body != body) continue;
    if (it->kind == PendingBodyChange::kInsert) {
      mPendingBodyChanges.erase(std::next(it).base());
      return;
    }
    break;
  }
  mPendingBodyChanges.push_back({body, PendingBodyChange::kRemove});
}

// The body is alive here: a stranger is refused now, before the universe owns it.
void ZyUniverse::destroyQeldBody(QeldBody* body) {
  if (mStepping) LogDebug("ZyUniverse remove part: cannot be called while stepping (check intersect subscribers).\n");
  if (!body) return;
  QEL_REFUSE_IN(kScope, body->world != mWorld, , "the body is not in this universe's world.\n");
  if (mLowLevelWalks > 0)
    mPendingBodyChanges.push_back({body, PendingBodyChange::kDestroy});
  else
    doDestroyQeldBody(body);
}

bool ZyUniverse::insertQelcModel(QelcModel* model) {
  if (mStepping)
    LogDebug("ZyUniverse insert collision geometry: cannot be called while stepping (check intersect subscribers).\n");
  QEL_REFUSE_IN(kScope, !model, false, "model is null.\n");
  return mSpace && QelcSpaceInsertModel(mSpace, model) == 1;
}

// The bridge ends the removed model's pairs at once (goodbye handling), while the model lives.
// Removed during the bridge's update, the model's pairs leave the lists the update walks: the
// bridge's cursors step past them first.
bool ZyUniverse::removeQelcModel(QelcModel* model) {
  if (mStepping)
    LogDebug("ZyUniverse remove collision geometry: cannot be called while stepping (check intersect subscribers).\n");
  QEL_REFUSE_IN(kScope, !model, false, "model is null.\n");
  // A model of another universe's space stays there.
  if (!mSpace || QelcModelGetSpace(model) != mSpace) return false;
  if (mBridge) mBridge->_onModelLeaving(model);
  if (QelcSpaceRemoveModel(model) != 1) return false;
  if (mBridge) mBridge->_onModelRemoved(model);
  return true;
}

// In the order asked for: a body inserted and removed under one walk ends where it began. A body
// whose removal was asked for is read only if it is still alive: its caller may have destroyed it
// meanwhile, which took it out of the world.
void ZyUniverse::applyPendingBodyChanges() {
  collectReadableBodies();
  for (size_t i = 0; i < mPendingBodyChanges.size(); ++i) {
    const PendingBodyChange change = mPendingBodyChanges[i];
    switch (change.kind) {
      case PendingBodyChange::kInsert:
        doInsertQeldBody(change.body);
        break;
      case PendingBodyChange::kRemove:
        if (std::binary_search(mReadableBodies.begin(), mReadableBodies.end(), change.body))
          doRemoveQeldBody(change.body, "removeQeldBody");
        else
          QelRefuseIn(kScope, "removeQeldBody", "the body left the world before its queued removal; dropped.\n");
        break;
      case PendingBodyChange::kDestroy:
        doDestroyQeldBody(change.body);
        break;
    }
  }
  mPendingBodyChanges.clear();
  mReadableBodies.clear();
}

// The world's list is walked once, reading only the links of the bodies in it.
void ZyUniverse::collectReadableBodies() {
  mReadableBodies.clear();
  mRemovedBodies.clear();
  for (const PendingBodyChange& change : mPendingBodyChanges)
    (change.kind == PendingBodyChange::kRemove ? mRemovedBodies : mReadableBodies).push_back(change.body);
  if (!mRemovedBodies.empty() && mWorld) {
    std::sort(mRemovedBodies.begin(), mRemovedBodies.end());
    for (QeldBody* body = mWorld->firstBody; body; body = body->next)
      if (std::binary_search(mRemovedBodies.begin(), mRemovedBodies.end(), body)) mReadableBodies.push_back(body);
  }
  std::sort(mReadableBodies.begin(), mReadableBodies.end());
  mRemovedBodies.clear();
}

void ZyUniverse::doInsertQeldBody(QeldBody* body) { QeldWorldInsertBody(mWorld, body); }

// A disabled contact leaves the body's constraint list, so the search starts over each time.
bool ZyUniverse::doRemoveQeldBody(QeldBody* body, const char* method) {
  if (body->world != mWorld) {
    QelRefuseIn(kScope, method, "the body is not in this universe's world.\n");
    return false;
  }
  for (;;) {
    QeldBaseConstraint* contact = nullptr;
    for (cNode* node = body->constraints; node && !contact; node = node->next)
      if (QeldConstraintGetTypeId(node->constraint) == kQeldKindContact && QeldConstraintIsEnabled(node->constraint))
        contact = node->constraint;
    if (!contact) break;
    QeldConstraintDisable(contact);
  }
  QeldWorldRemoveBody(body);
  return true;
}

// The universe owns the body: one already removed by an earlier queued removal is destroyed all
// the same; one that joined another world meanwhile is left to it.
void ZyUniverse::doDestroyQeldBody(QeldBody* body) {
  if (body->world && !doRemoveQeldBody(body, "destroyQeldBody")) return;
  QeldBodyDestroyInPool(body, body->pool);
}

}  // namespace Zy
