// The constraint base: the shared pool of low-level constraints, construction and destruction,
// part slots and attachment frames, membership and the enabling rule, merged slots and the
// kinematic-update registration, the lock, weak constraints, the kinematic response and the
// destruction callbacks. Coordinates, equations, friction, attachment records and states have
// sources of their own.
#include <Zy/ZyAssembly>
#include <Zy/ZyConstraint>
#include <Zy/ZyConstraintAttachmentCheck>
#include <Zy/ZyPart>
#include <Zy/ZyUniverse>
#include <ZyFoundation/ZyLog.h>

#include <algorithm>
#include <exception>
#include <mutex>

#include "QelCheck.h"
#include "QelPool.h"
#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldGeometricStiffness.h"
#include "QeldWorld.h"

namespace Zy {

namespace {

constexpr const char* kScope = "ZyConstraint";

// The pool every constraint takes its record from: made by the first constraint, ended with the
// last one once no record is out. Universes made and deleted on different threads make and delete
// their constraints there, so the pool, the count and the callback ids are only touched under the
// mutex (never on the per-step path).
std::mutex sPoolMutex;
QelPool* sPool = nullptr;
uint64_t sLiveCount = 0;

QelPool* ensurePoolLocked() {
  if (!sPool) {
    sPool = new QelPool{};
    QelPoolInit(sPool, 1000, QeldConstraintUnionSize, 0);
    QelPoolSetPoolName(sPool, "ZyConstraint");
  }
  return sPool;
}

// The three doubles of a call that does not give them, or the zeros of a refused getter.
void zero3(double* v) {
  if (v) v[0] = v[1] = v[2] = 0.0;
}

}  // namespace

int32_t ZyConstraint::Callback::next = 0;
const char* const ZyConstraint::sEquationNameP0 = "Primary axis position";
const char* const ZyConstraint::sEquationNameP1 = "Secondary axis position";
const char* const ZyConstraint::sEquationNameP2 = "Third axis position";
const char* const ZyConstraint::sEquationNameA0 = "Primary axis orientation";
const char* const ZyConstraint::sEquationNameA1 = "Secondary axis orientation";
const char* const ZyConstraint::sEquationNameA2 = "Third axis orientation";
const char* const ZyConstraint::sEquationNameD = "Distance";
const char* const ZyConstraint::sEquationNameW0 = "Primary axis angular velocity";

// --- the pool ---

QeldBaseConstraint* ZyConstraint::takeRecord(QeldBaseConstraint* (*create)(QelPool* pool)) {
  std::lock_guard<std::mutex> lock(sPoolMutex);
  return create(ensurePoolLocked());
}

uint64_t ZyConstraint::getLiveConstraintCount() {
  std::lock_guard<std::mutex> lock(sPoolMutex);
  return sLiveCount;
}

bool ZyConstraint::hasConstraintPool() {
  std::lock_guard<std::mutex> lock(sPoolMutex);
  return sPool != nullptr;
}

// --- construction and destruction ---

ZyConstraint::ZyConstraint(QeldBaseConstraint* constraint, int partCount) : mConstraint(constraint) {
  {
    std::lock_guard<std::mutex> lock(sPoolMutex);
    ensurePoolLocked();
    ++sLiveCount;
  }
  if (!constraint) {
    LogError("ZyConstraint::ZyConstraint: Cannot create internal memory for the constraint.\n");
  } else {
    constraint->setZyConstraint(this);
  }
  for (int i = 0; i < partCount; ++i) {
    mParts.push_back(nullptr);
    mPartAttachments.push_back(new ConstraintPartAttachment(this, i));
    mAttachments.push_back(ZyConstraintAttachment(ZyConstraintAttachment::kAttachmentPart));
  }
}

// The constraint leaves its universe's list first, so that a callback deleting the universe
// does not delete it a second time; then the callbacks run, each taken off the list before it
// runs and kept from throwing out of the destructor, so that one may unregister another still
// waiting (a watcher deleted by an earlier callback), which then does not run; then its parts let
// go of it, and its record goes back to the pool, which the last constraint of the process frees.
ZyConstraint::~ZyConstraint() {
  internal::ScopedConstraintAttachmentCheck::forget(this);
  // The assembly takes the constraint out of its list and of its universe.
  if (mAssembly) mAssembly->removeConstraint(this);
  if (mUniverse) mUniverse->removeConstraint(this);
  if (mUniverse) setUniverse(nullptr);  // a universe that did not list it
  while (!mDestructionCallbacks.empty()) {
    const Callback callback = std::move(mDestructionCallbacks.front());
    mDestructionCallbacks.erase(mDestructionCallbacks.begin());
    runDestructionCallback(callback);
  }
  for (size_t i = 0; i < mParts.size(); ++i) {
    ZyPart* part = mParts[i];
    if (!part) continue;
    part->_removeConstraint(this);
    mParts[i] = nullptr;
    if (mConstraint) QeldConstraintSetBody(mConstraint, static_cast<int>(i), nullptr);
  }
  for (ConstraintPartAttachment* a : mPartAttachments) delete a;
  for (ConstraintEquation* e : mEquations) delete e;
  for (ConstraintCoordinate* c : mCoordinates) delete c;
  std::lock_guard<std::mutex> lock(sPoolMutex);
  if (mConstraint) QeldConstraintDestroyInPool(mConstraint, sPool);
  mConstraint = nullptr;
  // A record taken for a constraint still being made keeps the pool.
  if (--sLiveCount == 0 && sPool && QelPoolGetUsed(sPool) == 0) {
    QelPoolTerm(sPool);
    delete sPool;
    sPool = nullptr;
  }
}

void ZyConstraint::runDestructionCallback(const Callback& callback) const {
  if (!callback.function) return;
  try {
    callback.function();
  } catch (const std::exception& e) {
    LogError("ZyConstraint::~ZyConstraint: a destruction callback of constraint [%s] threw: %s.\n", getName(),
             e.what());
  } catch (...) {
    LogError("ZyConstraint::~ZyConstraint: a destruction callback of constraint [%s] threw.\n", getName());
  }
}

void ZyConstraint::addEquation(int index, const char* name) {
  mEquations.push_back(new ConstraintEquation(this, index, name));
}

void ZyConstraint::addCoordinate(int index, const char* name) {
  mCoordinates.push_back(new ConstraintCoordinate(this, index, name));
}

// --- boundary checks ---

bool ZyConstraint::usable(const char* method) const {
  if (mConstraint) return true;
  return QelRefuseIn(kScope, method, "constraint [%s] has no internal memory.\n", getName());
}

bool ZyConstraint::validSlot(int index, const char* method) const {
  if (!usable(method)) return false;
  if (index >= 0 && index < getPartSlotCount()) return true;
  return QelRefuseIn(kScope, method, "slot %d is not in [0, %d) for constraint [%s].\n", index, getPartSlotCount(),
                     getName());
}

// --- part slots ---

void ZyConstraint::setPart(int index, ZyPart* part) {
  if (!validSlot(index, __func__)) return;
  ZyPart* old = mParts[static_cast<size_t>(index)];
  if (!part && !old) return;
  if (part != old) {
    // The old part counts its slots before this one is cleared.
    if (old) old->_removeConstraint(this);
    mParts[static_cast<size_t>(index)] = part;
    if (part) part->_addConstraint(this);
    if (index == mForceKinematicIndex) setForcePartKinematicResponse(part);
  }
  _disableInternalEnabled();
  QeldConstraintSetBody(mConstraint, index, part ? part->getRootQeldBody() : nullptr);
  if (mEnabled) enable(true);
  _recomputeMergedFlag();
  if (mParts.size() >= 2 && mParts[0] && mParts[0] == mParts[1])
    LogWarn("ZyConstraint::setPart: constraint %s has its two first parts set to the same value, the constraint "
            "might not work correctly.\n",
            getName());
}

int ZyConstraint::getPartCount() const {
  return static_cast<int>(std::count_if(mParts.begin(), mParts.end(), [](const ZyPart* p) { return p != nullptr; }));
}

ZyPart* ZyConstraint::getPart(int index) const {
  return validSlot(index, __func__) ? mParts[static_cast<size_t>(index)] : nullptr;
}

void ZyConstraint::_resetPart(int index) {
  if (!validSlot(index, __func__)) return;
  ZyPart* part = mParts[static_cast<size_t>(index)];
  if (!part) return;
  const bool wasEnabled = QeldConstraintIsEnabled(mConstraint);
  if (mUniverse) QeldConstraintDisable(mConstraint);
  QeldConstraintSetBody(mConstraint, index, part->getRootQeldBody());
  if (mUniverse && wasEnabled) QeldConstraintEnable(mConstraint);
  _recomputeMergedFlag();
}

void ZyConstraint::_reset() {
  for (int i = 0; i < getPartSlotCount(); ++i)
    if (mParts[static_cast<size_t>(i)]) setPart(i, nullptr);
}

// --- attachment frames ---

void ZyConstraint::setPartAttachmentPosition(int index, const double* p) {
  QEL_REFUSE_IN(kScope, !p, , "Input is null.\n");
  setPartAttachmentPosition(index, p[0], p[1], p[2]);
}

void ZyConstraint::setPartAttachmentPosition(int index, double x, double y, double z) {
  if (validSlot(index, __func__)) QeldConstraintBodySetPosition(mConstraint, index, x, y, z);
}

void ZyConstraint::getPartAttachmentPosition(int index, double* p) const {
  QEL_REFUSE_IN(kScope, !p, , "Output is null.\n");
  zero3(p);
  if (validSlot(index, __func__)) QeldConstraintBodyGetPosition(mConstraint, index, p);
}

void ZyConstraint::setPartAttachmentAxes(int index, const double* primary, const double* secondary) {
  QEL_REFUSE_IN(kScope, !primary, , "Input is null.\n");
  if (!validSlot(index, __func__)) return;
  if (!secondary)
    QeldConstraintBodySetAxis(mConstraint, index, primary[0], primary[1], primary[2]);
  else
    QeldConstraintBodySetAxes(mConstraint, index, primary[0], primary[1], primary[2], secondary[0], secondary[1],
                              secondary[2]);
}

void ZyConstraint::setPartAttachmentAxis(int index, const double* axis) {
  QEL_REFUSE_IN(kScope, !axis, , "Input is null.\n");
  if (!validSlot(index, __func__)) return;
  ZyMath::Vector3T<double> p, q;
  ZyMath::Vector3T<double>(axis).planeSpace(p, q);
  setPartAttachmentAxes(index, axis, p.data());
}

void ZyConstraint::getPartAttachmentAxes(int index, double* primary, double* secondary) const {
  QEL_REFUSE_IN(kScope, !primary || !secondary, , "Output is null.\n");
  zero3(primary);
  zero3(secondary);
  if (validSlot(index, __func__)) QeldConstraintBodyGetAxes(mConstraint, index, primary, secondary);
}

void ZyConstraint::setPartAttachmentPositionCOMRel(int index, const double* p) {
  QEL_REFUSE_IN(kScope, !p, , "Input is null.\n");
  setPartAttachmentPositionCOMRel(index, p[0], p[1], p[2]);
}

void ZyConstraint::setPartAttachmentPositionCOMRel(int index, double x, double y, double z) {
  if (validSlot(index, __func__)) QeldConstraintBodyCOMSetPositionRel(mConstraint, index, x, y, z);
}

void ZyConstraint::getPartAttachmentPositionCOMRel(int index, double* p) const {
  QEL_REFUSE_IN(kScope, !p, , "Output is null.\n");
  zero3(p);
  if (validSlot(index, __func__)) QeldConstraintBodyCOMGetPositionRel(mConstraint, index, p);
}

// The body of a slot is its part's merge root's: a member's frame maps into the root's by the
// member's transform relative to the root, R (p·R + t for points, d·R for directions).
static const ZyTransform* mergeRelativeTransform(const ZyPart* part) {
  return part && !part->isMergeRoot() ? &part->getMergeRootRelativeTransform() : nullptr;
}

void ZyConstraint::setPartAttachmentPositionRel(int index, const double* p) {
  QEL_REFUSE_IN(kScope, !p, , "Input is null.\n");
  setPartAttachmentPositionRel(index, p[0], p[1], p[2]);
}

void ZyConstraint::setPartAttachmentPositionRel(int index, double x, double y, double z) {
  if (!validSlot(index, __func__)) return;
  ZyMath::Vector3T<double> p(x, y, z);
  if (const ZyTransform* R = mergeRelativeTransform(getPart(index))) p = R->transformPoint(p);
  QeldConstraintBodySetPositionRel(mConstraint, index, p[0], p[1], p[2]);
}

void ZyConstraint::getPartAttachmentPositionRel(int index, double* p) const {
  QEL_REFUSE_IN(kScope, !p, , "Output is null.\n");
  zero3(p);
  if (!validSlot(index, __func__)) return;
  QeldConstraintBodyGetPositionRel(mConstraint, index, p);
  if (const ZyTransform* R = mergeRelativeTransform(getPart(index))) {
    const ZyMath::Vector3T<double> q = R->inverseTransformPoint(ZyMath::Vector3T<double>(p));
    for (int i = 0; i < 3; ++i) p[i] = q[i];
  }
}

void ZyConstraint::setPartAttachmentAxisRel(int index, const double* axis) {
  QEL_REFUSE_IN(kScope, !axis, , "Input is null.\n");
  if (!validSlot(index, __func__)) return;
  ZyMath::Vector3T<double> a(axis);
  if (const ZyTransform* R = mergeRelativeTransform(getPart(index))) a = R->transformVector(a);
  QeldConstraintBodySetPrimaryAxisRel(mConstraint, index, a[0], a[1], a[2]);
}

void ZyConstraint::setPartAttachmentAxesRel(int index, const double* primary, const double* secondary) {
  QEL_REFUSE_IN(kScope, !primary || !secondary, , "Input is null.\n");
  if (!validSlot(index, __func__)) return;
  ZyMath::Vector3T<double> a(primary), b(secondary);
  if (const ZyTransform* R = mergeRelativeTransform(getPart(index))) {
    a = R->transformVector(a);
    b = R->transformVector(b);
  }
  QeldConstraintBodySetAxesRel(mConstraint, index, a[0], a[1], a[2], b[0], b[1], b[2]);
}

void ZyConstraint::getPartAttachmentAxesRel(int index, double* primary, double* secondary) const {
  QEL_REFUSE_IN(kScope, !primary || !secondary, , "Output is null.\n");
  zero3(primary);
  zero3(secondary);
  if (!validSlot(index, __func__)) return;
  QeldConstraintBodyGetAxesRel(mConstraint, index, primary, secondary);
  if (const ZyTransform* R = mergeRelativeTransform(getPart(index))) {
    const ZyMath::Vector3T<double> a = R->inverseTransformVector(ZyMath::Vector3T<double>(primary));
    const ZyMath::Vector3T<double> b = R->inverseTransformVector(ZyMath::Vector3T<double>(secondary));
    for (int i = 0; i < 3; ++i) {
      primary[i] = a[i];
      secondary[i] = b[i];
    }
  }
}

void ZyConstraint::setPartAndAttachment(int index, ZyPart* part, const double* position, const double* primary,
                                        const double* secondary) {
  QEL_REFUSE_IN(kScope, !position || !primary, , "Input is null.\n");
  if (!validSlot(index, __func__)) return;
  setPart(index, part);
  setPartAttachmentPosition(index, position);
  setPartAttachmentAxes(index, primary, secondary);
}

void ZyConstraint::setPartAndAttachmentRel(int index, ZyPart* part, const double* position, const double* primary,
                                           const double* secondary) {
  QEL_REFUSE_IN(kScope, !position || !primary || !secondary, , "Input is null.\n");
  if (!validSlot(index, __func__)) return;
  setPart(index, part);
  ZyConstraint::setPartAttachmentPositionRel(index, position);
  setPartAttachmentAxesRel(index, primary, secondary);
}

void ZyConstraint::updateAttachmentFromPart(int index) {
  if (!usable(__func__)) return;
  QEL_REFUSE_IN(kScope, getPartSlotCount() != 2, , "constraint [%s] has %d slots, not 2.\n", getName(),
                getPartSlotCount());
  if (!validSlot(index, __func__)) return;
  double primary[3], secondary[3], position[3];
  getPartAttachmentAxes(index, primary, secondary);
  getPartAttachmentPosition(index, position);
  setPartAttachmentAxes(1 - index, primary, secondary);
  setPartAttachmentPosition(1 - index, position);
}

// --- forces of the last step ---

void ZyConstraint::getPartForce(int index, double* force) const {
  QEL_REFUSE_IN(kScope, !force, , "Output is null.\n");
  zero3(force);
  if (validSlot(index, __func__)) QeldConstraintGetForce(mConstraint, index, force);
}

void ZyConstraint::getPartTorque(int index, double* torque) const {
  QEL_REFUSE_IN(kScope, !torque, , "Output is null.\n");
  zero3(torque);
  if (validSlot(index, __func__)) QeldConstraintGetTorque(mConstraint, index, torque);
}

void ZyConstraint::resetDynamics() const {
  if (usable(__func__)) QeldConstraintResetDynamics(mConstraint);
}

// --- membership and enabling ---

bool ZyConstraint::inEffect() const { return mUniverse && QeldConstraintIsEnabled(mConstraint); }

// A constraint without its low-level record still follows the universe's list, so that leaving
// the universe on destruction finds it there.
void ZyConstraint::setUniverse(ZyUniverse* universe) {
  if (universe == mUniverse) return;
  if (mConstraint) {
    _disableInternalEnabled();
    if (mUniverse) QeldWorldRemoveConstraint(mConstraint);
  }
  mUniverse = universe;
  if (!mConstraint) return;
  if (universe) {
    QeldWorldInsertConstraint(universe->getQeldWorld(), mConstraint);
    if (mEnabled) {
      enable(true);
      return;
    }
  }
  autoUnmergeParts(false);
}

void ZyConstraint::enable(bool enable) {
  if (!usable(__func__)) return;
  mEnabled = mInternalEnabled = enable;
  if (enable) {
    bool partless = true, outside = false;
    for (const ZyPart* part : mParts) {
      if (!part) continue;
      partless = false;
      outside = outside || !part->getUniverse();
    }
    if (!mUniverse || partless || outside || holdsForeignBody()) mInternalEnabled = false;
  }
  const bool before = inEffect();
  updateEnableInternal();
  if (before == inEffect()) return;
  QeldConstraintEnableBodies(mConstraint);
  autoUnmergeParts(true);
}

// A part in another universe counts as present, but its body moves in that universe's world:
// solved in this one, the record would join bodies of two worlds in one partition. It stays out
// of effect until the parts are in the constraint's universe.
bool ZyConstraint::holdsForeignBody() const {
  const QeldWorld* world = mUniverse->getQeldWorld();
  for (int i = 0; i < mConstraint->header.bodyCount; ++i) {
    const QeldBody* body = mConstraint->bodies[i];
    // A body whose insertion is still queued has no world yet: its part tells.
    const bool foreign = body && (body->world ? body->world != world : body->owner && body->owner->getUniverse() != mUniverse);
    if (foreign)
      return !QelRefuseIn(kScope, "enable", "constraint [%s] holds a part of another universe: not in effect.\n",
                          getName());
  }
  return false;
}

void ZyConstraint::updateEnableInternal() {
  if (!mConstraint || !mUniverse) return;
  if (mInternalEnabled == (QeldConstraintIsEnabled(mConstraint) != 0)) return;
  if (mInternalEnabled)
    QeldConstraintEnable(mConstraint);
  else
    QeldConstraintDisable(mConstraint);
}

void ZyConstraint::_disableInternalEnabled() {
  mInternalEnabled = false;
  updateEnableInternal();
}

void ZyConstraint::enableBodies() {
  if (!mConstraint || !mUniverse || !mInternalEnabled) return;
  QeldConstraintEnableBodies(mConstraint);
  autoUnmergeParts(false);
}

// Cancels the automatic merging of the present parts: every part's autoUnmerge, and when the
// constraint has just come into or gone out of effect, only the auto-merging parts', each then
// deciding whether it may merge again (_computeAllowAutoMergeAgain).
void ZyConstraint::autoUnmergeParts(bool effectChanged) {
  for (ZyPart* part : mParts) {
    if (!part || (effectChanged && !part->isAutoMergeEnabled())) continue;
    part->autoUnmerge();
    if (effectChanged) part->_computeAllowAutoMergeAgain();
  }
}

// --- merged slots, kinematic update, lock ---

void ZyConstraint::_recomputeMergedFlag() {
  if (!usable(__func__)) return;
  bool merged = true;
  for (int i = 1; i < mConstraint->header.bodyCount; ++i) merged = merged && mConstraint->bodies[i] == mConstraint->bodies[0];
  mConstraint->merged = merged ? 1 : 0;
  resetNeedKinematicUpdate(!merged);
}

void ZyConstraint::resetNeedKinematicUpdate(bool need) {
  if (!usable(__func__)) return;
  if (mConstraint->merged || isLockedAll())
    QeldConstraintSetNeedKinematicUpdate(mConstraint, 0);
  else if (need && !mConstraint->needKinematicUpdate)
    QeldConstraintSetNeedKinematicUpdate(mConstraint, 1);
  else if (!need && mConstraint->needKinematicUpdate)
    QeldConstraintResetNeedKinematicUpdate(mConstraint);
}

// Unlocking puts the constraint back in the kinematic update as setting its parts did: the merged
// flag is decided anew.
void ZyConstraint::lockAll(bool lock) {
  if (!usable(__func__)) return;
  if (lock)
    QeldConstraintLockConstraint(mConstraint);
  else
    QeldConstraintUnlockConstraint(mConstraint);
  enableBodies();
  resetNeedKinematicUpdate(false);
  _recomputeMergedFlag();
}

bool ZyConstraint::isLockedAll() const { return mConstraint && QeldConstraintIsLockedConstraint(mConstraint); }

// --- weak constraints, geometric stiffness, kinematic response ---

void ZyConstraint::setWeak(bool weak) {
  if (usable(__func__)) QeldConstraintSetWeak(mConstraint, weak ? 2 : 0);
}
void ZyConstraint::setWeakOneFrame() {
  if (usable(__func__)) QeldConstraintSetWeak(mConstraint, 1);
}
bool ZyConstraint::getWeak() const { return mConstraint && QeldConstraintGetWeak(mConstraint) == 2; }
bool ZyConstraint::getWeakOneFrame() const { return mConstraint && QeldConstraintGetWeak(mConstraint) == 1; }

bool ZyConstraint::isGeometricStiffnessSupported() const { return mConstraint && gsIsSupported(mConstraint->header); }

void ZyConstraint::enableGeometricStiffness(bool enable) {
  if (usable(__func__))
    mConstraint->header.geometricStiffness.enabled = enable && isGeometricStiffnessSupported() ? 1 : 0;
}

bool ZyConstraint::isGeometricStiffnessEnabled() const {
  return mConstraint && mConstraint->header.geometricStiffness.enabled != 0;
}

void ZyConstraint::setForcePartKinematicResponse(ZyPart* part) {
  if (usable(__func__)) mConstraint->forcedStrongestBody = part ? part->getQeldBody() : nullptr;
}

ZyPart* ZyConstraint::getForcePartKinematicResponse() const {
  const QeldBody* body = mConstraint ? mConstraint->forcedStrongestBody : nullptr;
  return body ? body->owner : nullptr;
}

void ZyConstraint::setForcePartKinematicResponseIndex(int index) {
  if (!usable(__func__) || index >= getPartSlotCount()) return;
  mForceKinematicIndex = index < 0 ? -1 : index;
  setForcePartKinematicResponse(index < 0 ? nullptr : mParts[static_cast<size_t>(index)]);
}

// --- destruction callbacks ---

int ZyConstraint::registerDestructionCallback(const std::function<void()>& callback) {
  int id;
  {
    std::lock_guard<std::mutex> lock(sPoolMutex);
    id = ++Callback::next;
  }
  mDestructionCallbacks.push_back({id, callback});
  return id;
}

void ZyConstraint::unregisterDestructionCallback(int id) {
  auto& list = mDestructionCallbacks;
  list.erase(std::remove_if(list.begin(), list.end(), [id](const Callback& c) { return c.id == id; }), list.end());
}

}  // namespace Zy
