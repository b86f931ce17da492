// A part as a whole: its body from the process-wide pool, construction and destruction, joining
// and leaving a universe, the control and how it reaches the body, the mass properties and how
// they reach the body, the solver group and the transform setters. Forces, motion and sleep
// settings are in ZyPartForces.cpp; geometries, constraints, contacts and the dump in
// ZyPartGeometry.cpp.
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyConstraint>
#include <Zy/ZyMassProperties>
#include <Zy/ZyAssembly>
#include <Zy/ZyPart>
#include <Zy/ZyPartMergeData>
#include <Zy/ZyUniverse>
#include <ZyFoundation/ZyLog.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

#include <Eigen/Dense>
#include <Eigen/Eigenvalues>

#include "QelCheck.h"
#include "QelMatrix3.h"
#include "QelPool.h"
#include "QelScalar.h"
#include "QelcComposite.h"
#include "QeldBody.h"

namespace Zy {

std::atomic<int> ZyPart::Callback::next{0};

namespace {

constexpr const char* kScope = "ZyPart";
constexpr unsigned int kBodyPoolInitialCount = 1000;
constexpr int kBodyAlignment = 16;

// The pool every part takes its body from: made by the first part, ended with the last one.
// Parts of universes stepped on different threads are made and deleted on those threads, so the
// pool and the count are only touched under the mutex (never on the per-step path).
std::mutex gBodyPoolMutex;
QelPool* gBodyPool = nullptr;
int gLiveParts = 0;

QeldBody* takeBody() {
  std::lock_guard<std::mutex> lock(gBodyPoolMutex);
  if (!gBodyPool) {
    gBodyPool = new QelPool;
    QelPoolInit(gBodyPool, kBodyPoolInitialCount, static_cast<int>(sizeof(QeldBody)), kBodyAlignment);
  }
  ++gLiveParts;
  return QeldBodyCreateInPool(gBodyPool);
}

void giveBackBody(QeldBody* body) {
  std::lock_guard<std::mutex> lock(gBodyPoolMutex);
  if (body) QeldBodyDestroyInPool(body, gBodyPool);
  if (--gLiveParts > 0) return;
  QelPoolTerm(gBodyPool);
  delete gBodyPool;
  gBodyPool = nullptr;
}

// a (new) and b (current) are the same within 1e-14: absolutely near zero, relatively to both
// otherwise.
bool sameElement(double a, double b) {
  constexpr double kTolerance = 1e-14;
  const double d = std::fabs(a - b);
  if (std::fabs(a) <= kTolerance || std::fabs(b) <= kTolerance) return d <= kTolerance;
  return d / std::fabs(a) <= kTolerance && d / std::fabs(b) <= kTolerance;
}

// The nine rotation and three position elements; column 3 is not compared.
bool samePose(const ZyTransform& a, const ZyTransform& b) {
  static constexpr int kElements[] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14};
  for (int i : kElements)
    if (!sameElement(a[i], b[i])) return false;
  return true;
}

// Rebuilds rows 0 to 2 of M as a right-handed orthonormal frame keeping the direction of row 0:
// r1 loses what it has along r0 through r2 = r0 × r1. A zero row becomes the x axis.
void orthonormalizeRows(ZyTransform& M) {
  ZyMath::Vector3T<double> r0 = M.getAxis(0), r1 = M.getAxis(1);
  QelVector3NormalizeOr(r0.data(), QelVector3UnitX());
  QelVector3NormalizeOr(r1.data(), QelVector3UnitX());
  ZyMath::Vector3T<double> r2 = r0.cross(r1);
  QelVector3NormalizeOr(r2.data(), QelVector3UnitX());
  r1 = r2.cross(r0);
  QelVector3NormalizeOr(r1.data(), QelVector3UnitX());
  M.setRotation(r0, r1, r2);
}

}  // namespace

// --- construction and destruction ---

ZyPart::ZyPart() {
  construct();
  _setControl(kControlAnimated);
}

ZyPart::ZyPart(double mass) {
  construct();
  if (mass != 0.0) {
    _setControl(kControlDynamic);
    setMass(mass);
  } else {
    _setControl(kControlAnimated);
  }
}

// The requested control is dynamic here, so that _init's mass setter takes effect.
void ZyPart::construct() {
  mFluidData = new ZyPartFluidData;
  mBody = takeBody();
  if (!mBody) LogError("ZyPart::ZyPart: Cannot create internal memory for the part [%s].\n", getName());
  _init();
}

void ZyPart::_init() {
  mMassProperties = new ZyMassProperties(this);
  static const double kIdentity[3][3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
  setMassAndInertia(1.0, kIdentity);
  if (mBody) mBody->owner = this;
  setSolverGroup(0);
}

ZyPart::~ZyPart() {
  _resetAutoMerge();
  std::vector<Callback> callbacks = std::move(mDestructionCallbacks);
  mDestructionCallbacks.clear();
  for (const Callback& callback : callbacks)
    if (callback.function) callback.function();
  destroyCollisionGeometries();
  if (mAssembly) mAssembly->removePart(this);
  if (mUniverse) mUniverse->removePart(this);
  mCOMLocked = true;
  mInertiaLocked = true;
  setFrictionDirectionSubscriber(nullptr);
  // Its links go and the part leaves its island.
  delete mMergeData;
  mMergeData = nullptr;
  // Every slot of the last constraint that holds the part lets go of it, so that no low-level
  // constraint keeps the body given back below; the last slot takes the constraint off the list,
  // and the part takes it off itself so that the loop ends whatever the constraint did.
  while (!mConstraints.empty()) {
    ZyConstraint* c = mConstraints.back();
    for (int i = 0; i < c->getPartSlotCount(); ++i)
      if (c->getPart(i) == this) c->setPart(i, nullptr);
    if (!mConstraints.empty() && mConstraints.back() == c) mConstraints.pop_back();
  }
  delete mFluidData;
  delete mMassProperties;
  if (mBody) {
    mBody->owner = nullptr;
    QeldBodyDisable(mBody, true);
  }
  giveBackBody(mBody);
}

int ZyPart::registerDestructionCallback(const std::function<void()>& callback) {
  const int id = ++Callback::next;
  mDestructionCallbacks.push_back({id, callback});
  return id;
}

void ZyPart::unregisterDestructionCallback(int id) {
  auto& list = mDestructionCallbacks;
  list.erase(std::remove_if(list.begin(), list.end(), [id](const Callback& c) { return c.id == id; }), list.end());
}

// --- universe and assembly ---

// Through the universe, whose list would otherwise keep a part it no longer owns.
void ZyPart::setUniverse(ZyUniverse* universe) {
  if (universe == mUniverse) return;
  if (universe)
    universe->addPart(this);
  else
    mUniverse->removePart(this);
}

void ZyPart::_setUniverse(ZyUniverse* universe) {
  if (universe == mUniverse) return;
  _updateContactSimplification(false);
  ZyUniverse* old = mUniverse;
  if (old && mBody) {
    // Links and island stay behind, while the part still answers for the old universe: a part
    // in another universe or none is alone.
    _resetAutoMerge();
    if (mMergeData) mMergeData->removeLinks();
    unMerge(true);
  }
  mUniverse = universe;
  if (old) {
    // Last first, over a copy: a leaving geometry's observers may change the list.
    const std::vector<ZyCollisionGeometry*> geometries = mCollisionGeometries;
    for (auto it = geometries.rbegin(); it != geometries.rend(); ++it) old->removeCollisionGeometry(*it);
  }
  if (old && mBody) {
    // The part's constraints go out of effect: a part outside every universe holds none.
    for (size_t i = mConstraints.size(); i-- > 0;)
      if (mConstraints[i]->isEnabled()) mConstraints[i]->_disableInternalEnabled();
    QeldBodyEnableConnectedBodies(mBody);
    QeldBodyDisable(mBody, true);
    old->removeQeldBody(mBody);
  }
  if (!universe || !mBody) return;
  for (ZyCollisionGeometry* geometry : std::vector<ZyCollisionGeometry*>(mCollisionGeometries))
    universe->addCollisionGeometry(geometry);
  universe->insertQeldBody(mBody);
  wakeDynamics(true);
  setEnabledSteps(0);
  universe->getSolverParameters(mSolverGroup);
  // Back in a universe, the constraints the user left enabled decide again whether they hold.
  for (size_t i = 0; i < mConstraints.size(); ++i)
    if (mConstraints[i]->isEnabled()) mConstraints[i]->enable(true);
  _updateControl();
  _updateContactSimplification(mContactSimplification);
}

void ZyPart::setAssembly(ZyAssembly* assembly) {
  mAssembly = assembly;
  dirtyCollisionGeometries();
}

// --- control ---

bool ZyPart::warnIfStepping(const char* method) const {
  if (!mUniverse || !mUniverse->isStepping()) return false;
  LogDebug("ZyPart::%s: cannot be called while stepping universe (check intersect subscribers).\n", method);
  return true;
}

void ZyPart::setControl(EntityControlTypeEnum control) {
  QEL_REFUSE_IN(kScope, control < kControlAnimated || control > kControlStatic, , "control %d is not 0, 1 or 2.\n",
                static_cast<int>(control));
  if (control == mRequestedControl) return;
  _setControl(control);
}

void ZyPart::_setControl(EntityControlTypeEnum control) {
  warnIfStepping("setControl");
  getMergeRoot()->resetDynamics();
  mAppliedControl = control;
  mRequestedControl = control;
  mControlPending = true;
  _updateControl();
}

void ZyPart::freeze(bool frozen) {
  if (frozen == mFrozen) return;
  mFrozen = frozen;
  mAppliedControl = kControlStatic;
  mControlPending = true;
  _updateControl();
}

// Outside a universe the change waits for setUniverse (or the next pre-step).
void ZyPart::_updateControl() {
  if (!mControlPending || !mUniverse) return;
  _applyControl(mFrozen ? kControlStatic : mRequestedControl);
  if (isMerged()) mMergeData->recomputeMergeControlState();
  mControlPending = false;
}

void ZyPart::_applyControl(EntityControlTypeEnum control) {
  mAppliedControl = control;
  if (!mBody) return;
  switch (control) {
    case kControlDynamic:
      _freeze(false);
      QeldBodyMakeDynamic(mBody);
      if (!mCollisionGeometries.empty()) _updateMass();
      wakeDynamics(true);
      break;
    case kControlStatic:
      QeldBodyMakeKinematic(mBody);
      QeldBodyDisable(mBody, true);
      _freeze(true);
      break;
    case kControlAnimated:
      _freeze(false);
      QeldBodyMakeKinematic(mBody);
      QeldBodyDisable(mBody, true);
      break;
  }
}

void ZyPart::_freeze(bool frozen) {
  warnIfStepping("_freeze");
  for (ZyCollisionGeometry* geometry : mCollisionGeometries)
    if (geometry) geometry->setStatic(frozen);
  if (!mUniverse || !mBody) return;
  if (frozen) {
    QeldBodyFreeze(mBody);
    return;
  }
  QeldBodyUnFreeze(mBody);
  if (getEffectiveControl() == kControlDynamic) wakeDynamics(true);
}

void ZyPart::resetDynamics() {
  if (mBody) QeldBodyResetDynamics(mBody);
  _resetAutoMerge();
}

// A member wakes or puts to sleep its island, through the root; its own body stays out.
void ZyPart::wakeDynamics(bool wake) {
  if (!mBody) return;
  if (!isMergeRoot()) {
    getMergeRoot()->wakeDynamics(wake);
    return;
  }
  switch (mAppliedControl) {
    case kControlDynamic:
      if (!wake)
        QeldBodyDisable(mBody, true);
      else if (!QeldBodyIsEnabled(mBody))
        QeldBodyEnable(mBody, true);
      break;
    case kControlAnimated:
      QeldBodyEnableConnectedBodies(mBody);
      break;
    case kControlStatic:
      break;
  }
}

bool ZyPart::isDynamicsAwake() const {
  return mBody && getEffectiveControl() == kControlDynamic && QeldBodyIsEnabled(getRootQeldBody());
}

// The forces saved here act again in every sub-step after the first and in a recovery. The
// part's own force and torque reach the body only at the step's first solve, so they are saved
// with the body's; impulses are not forces and act once.
void ZyPart::preStep() {
  _updateControl();
  if (!mBody || mAppliedControl != kControlDynamic) return;
  QeldBodySaveUserForces(mBody);
  for (int i = 0; i < 3; ++i) {
    mBody->savedUserForce[i] += mForce[i];
    mBody->savedUserTorque[i] += mTorque[i];
  }
}

// The world step has cleared the body's accumulators already; a part clears them again so that
// nothing the application added to the body directly carries into the next step.
void ZyPart::postStep() {
  _updateFromMergeParent();
  if (!mBody || mAppliedControl != kControlDynamic) return;
  mFluidData->update(getLinearAcceleration(), getAngularAcceleration());
  _QeldsBody& b = mBody->solverBody;
  for (int i = 0; i < 3; ++i) b.force[i] = b.torque[i] = 0.0;
}

// --- mass properties ---

// A part with merge data hands its share to the island (its root's body gets the island's sum).
void ZyPart::_preMassPropertiesChange() {
  if (mMergeData) mMergeData->preMassPropertiesChange();
}

void ZyPart::_postMassPropertiesChange() {
  if (mMergeData)
    mMergeData->postMassPropertiesChange();
  else
    _applyMassProperties(*mMassProperties);
}

// A part light and small enough for its mass to be taken (down to 1e-12 kg) can have moments
// below the body's bound (about 5e-11 kg of water): its principal moments are raised to the bound
// instead of the body keeping a tensor of another mass. Zero, negative, unsymmetric and
// non-finite tensors are left for the body to refuse.
static void raiseTinyMoments(double I[3][3]) {
  if (!QelAllFinite(&I[0][0], 9)) return;
  const Eigen::Matrix3d m = Eigen::Map<const Eigen::Matrix<double, 3, 3, Eigen::RowMajor>>(&I[0][0]);
  if (!m.isApprox(m.transpose(), 1e-9)) return;
  const double smallest = Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d>(m, Eigen::EigenvaluesOnly).eigenvalues()(0);
  const double bound = kQeldsBodyMinInertia * (1.0 + 1e-9);
  if (!(smallest > 0.0) || smallest >= bound) return;
  for (int i = 0; i < 3; ++i) I[i][i] += bound - smallest;
  LogDebug("ZyPart::_applyMassProperties: the smallest moment %g is raised to %g.\n", smallest, bound);
}

// A mass or inertia the body cannot take (0 after an empty copy) leaves the body's as they were.
void ZyPart::_applyMassProperties(const ZyMassProperties& mp) {
  if (!mBody) return;
  _QeldsBody* b = &mBody->solverBody;
  if (mp.getMass() > 0.0) QeldsBodySetMass(b, mp.getMass());
  double I[3][3];
  mp.getInertiaTensorLocal(I);
  raiseTinyMoments(I);
  // The part keeps what its mass properties say; the mismatch is reported, not hidden.
  if ((I[0][0] > 0.0 || I[1][1] > 0.0 || I[2][2] > 0.0) &&
      !QeldsBodyStoreInertiaTensor("ZyPart::_applyMassProperties", b, &I[0][0]))
    LogDebug("ZyPart::_applyMassProperties: Part %s: the body cannot take the inertia tensor and keeps its old one.\n",
             getName());
  if (mp.getHasAddedMassTensor())
    QeldsBodySetAddedMassTensor(b, mp.getAddedMassTensor());
  else
    QeldsBodyUnsetAddedMassTensor(b);
  // The body keeps its own frame and moves its centre-of-mass frame; attachment points of its
  // constraints stay where they were on the part.
  QeldBodySetCenterOfMassRelativeTransform(mBody, mp.getCOMTransformLocal().data());
  _updateCollisionGeometryCOMOffset();
}

void ZyPart::setMass(double m) {
  if (!mBody || !isDynamicRequested()) return;
  if (!(m > 0.0) || !std::isfinite(m)) {
    LogDebug("ZyPart::setMass: Part %s must be set a mass larger than 0.\n", getName());
    return;
  }
  QEL_REFUSE_IN(kScope, !QeldsBodyIsMassInRange(m), , "mass %g is outside [%g, %g].\n", m, kQeldsBodyMinMass,
                kQeldsBodyMaxMass);
  const double old = mMassProperties->getMass();
  if (m == old) return;
  // The inertia follows the mass; from mass 0 there is no ratio to scale by.
  const double ratio = old != 0.0 ? m / old : 1.0;
  QEL_REFUSE_IN(kScope, !std::isfinite(ratio), , "the inertia scaled by %g / %g would not be finite.\n", m, old);
  // The scaled inertia must be one the body takes too, or part and body would disagree.
  double I[3][3];
  mMassProperties->getInertiaTensorLocal(I);
  for (auto& row : I)
    for (double& x : row) x *= ratio;
  _QeldsBody trial = mBody->solverBody;
  if ((I[0][0] > 0.0 || I[1][1] > 0.0 || I[2][2] > 0.0) &&
      !QeldsBodyStoreInertiaTensor("ZyPart::setMass", &trial, &I[0][0]))
    return;
  _preMassPropertiesChange();
  if (old != 0.0) mMassProperties->scaleInertiaTensor(ratio);
  mMassProperties->setMass(m);
  _postMassPropertiesChange();
}

void ZyPart::setMassAndInertia(double m, const double I[3][3]) {
  if (!mBody || !isDynamicRequested()) return;
  if (!(m > 0.0) || !std::isfinite(m)) {
    LogDebug("ZyPart::setMassAndInertia: Can't set mass to <= 0 for part %s.\n", getName());
    return;
  }
  QEL_REFUSE_IN(kScope, !QeldsBodyIsMassInRange(m), , "mass %g is outside [%g, %g].\n", m, kQeldsBodyMinMass,
                kQeldsBodyMaxMass);
  QEL_REFUSE_IN(kScope, !I, , "inertia is null.\n");
  bool diagonal = true;
  for (int k = 0; k < 3; ++k) diagonal = diagonal && I[k][k] > 0.0 && std::isfinite(I[k][k]);
  QEL_REFUSE_IN(kScope, !diagonal, , "the inertia diagonal (%g, %g, %g) must be finite and larger than 0.\n", I[0][0],
                I[1][1], I[2][2]);
  QEL_REFUSE_IN(kScope, !QelAllFinite(&I[0][0], 9), , "inertia must be finite.\n");
  // Tried on a copy of the body: a tensor it would refuse (not symmetric, not positive definite)
  // is refused here before the part stores it, so part and body never disagree.
  _QeldsBody trial = mBody->solverBody;
  if (!QeldsBodyStoreInertiaTensor("ZyPart::setMassAndInertia", &trial, &I[0][0])) return;
  _preMassPropertiesChange();
  mMassProperties->setMass(m);
  mMassProperties->setInertiaTensorLocal(I);
  _postMassPropertiesChange();
  mInertiaLocked = true;
}

void ZyPart::setAddedMassTensor(double A[6][6]) {
  if (!mBody || !isDynamicRequested()) return;
  QEL_REFUSE_IN(kScope, !A, , "added-mass tensor is null.\n");
  QEL_REFUSE_IN(kScope, !QelAllFinite(&A[0][0], 36), , "added-mass tensor must be finite.\n");
  _preMassPropertiesChange();
  mMassProperties->setAddedMassTensor(A);
  _postMassPropertiesChange();
}

void ZyPart::addMassProperties(const ZyMassProperties& mp, const ZyTransform& T) {
  if (!mBody) return;
  _preMassPropertiesChange();
  mMassProperties->addMassProperties(mp, T);
  _postMassPropertiesChange();
  mCOMLocked = mInertiaLocked = true;
}

void ZyPart::subtractMassProperties(const ZyMassProperties& mp, const ZyTransform& T) {
  if (!mBody) return;
  _preMassPropertiesChange();
  mMassProperties->subtractMassProperties(mp, T);
  _postMassPropertiesChange();
  mCOMLocked = mInertiaLocked = true;
}

// The body takes no mass that is not above 0: the part would report one it does not move with.
void ZyPart::setMassProperties(const ZyMassProperties& mp) {
  if (!mBody) return;
  QEL_REFUSE_IN(kScope, !(mp.getMass() > 0.0) || !std::isfinite(mp.getMass()), ,
                "mass %g must be finite and larger than 0.\n", mp.getMass());
  _preMassPropertiesChange();
  mMassProperties->copy(mp);
  _postMassPropertiesChange();
  mCOMLocked = mInertiaLocked = true;
}

void ZyPart::setMassFromPart(const ZyPart* other) {
  QEL_REFUSE_IN(kScope, !other, , "part is null.\n");
  if (!mBody || !isDynamicRequested() || !other->isDynamicRequested()) return;
  _preMassPropertiesChange();
  mMassProperties->copy(*other->mMassProperties);
  _postMassPropertiesChange();
  mCOMLocked = other->mCOMLocked;
  mInertiaLocked = other->mInertiaLocked;
}

void ZyPart::setCOMOffset(const double* p) {
  if (!mBody || !isDynamicRequested()) return;
  QEL_REFUSE_IN(kScope, !p, , "offset is null.\n");
  QEL_REFUSE_IN(kScope, !QelIsFinite3(p), , "offset must be finite.\n");
  _preMassPropertiesChange();
  mMassProperties->setCOMPositionLocal(p);
  _postMassPropertiesChange();
  mCOMLocked = true;
}

void ZyPart::setCOMOffset(double x, double y, double z) {
  const double p[3] = {x, y, z};
  setCOMOffset(p);
}

void ZyPart::setCOMPosition(const double* p) {
  if (!mBody || !isDynamicRequested()) return;
  QEL_REFUSE_IN(kScope, !p, , "position is null.\n");
  QEL_REFUSE_IN(kScope, !QelIsFinite3(p), , "position must be finite.\n");
  const Vector3 local = getTransform().inverseTransformPoint(Vector3(p));
  setCOMOffset(local.data());
}

void ZyPart::resetInertiaAndCOMFromCollisionGeometry() {
  if (!isDynamicRequested() || mCollisionGeometries.empty()) return;
  mCOMLocked = mInertiaLocked = false;
  _updateMass();
}

void ZyPart::setLockCOM(bool lock) {
  if (lock == mCOMLocked) return;
  mCOMLocked = lock;
  if (!lock) _updateMass();
}

void ZyPart::setLockInertia(bool lock) {
  if (lock == mInertiaLocked) return;
  mInertiaLocked = lock;
  if (!lock) _updateMass();
}

double ZyPart::getMass() const { return mMassProperties->getMass(); }

const double* ZyPart::getAddedMassTensor() const {
  return isDynamicRequested() ? mMassProperties->getAddedMassTensor() : nullptr;
}

// The geometries' combined properties per unit mass, from the collision layer: the inertia is
// taken whenever the update runs (only both locks stop it), the centre of mass unless it is
// locked. Nothing when no geometry takes part in mass.
void ZyPart::_updateMass() {
  if (!isDynamicRequested() || mCollisionGeometries.empty() || (mCOMLocked && mInertiaLocked)) return;
  ZyArray<ZyCollisionGeometry*> list;
  list.reserve(mCollisionGeometries.size());
  for (ZyCollisionGeometry* geometry : mCollisionGeometries) list.push_back(geometry);
  double frame[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  double I[3][3] = {};
  double volume = 0.0;
  if (!QelcGetMassPropertiesFromModelList(list, frame, I, &volume) || volume == 0.0) return;
  const double m = mMassProperties->getMass();
  for (auto& row : I)
    for (double& x : row) x *= m;
  ZyMassProperties::makeValidInertiaTensor(I);
  _preMassPropertiesChange();
  mMassProperties->setInertiaTensorLocal(I);
  if (!mCOMLocked) mMassProperties->setCOMTransformLocal(frame);
  _postMassPropertiesChange();
}

// --- solver group ---

// The island's body takes the smallest group of its members.
void ZyPart::setSolverGroup(int group) {
  QEL_REFUSE_IN(kScope, group < 0, , "group %d is negative.\n", group);
  if (mBody) QeldBodySetUserGroup(getRootQeldBody(), group);
  mSolverGroup = group;
  if (mUniverse) mUniverse->getSolverParameters(group);
  if (ZyPartMergeData* root = getMergeRoot()->mMergeData) root->recomputeMergeSolverGroup();
}

int ZyPart::getEffectiveSolverGroup() const { return mBody ? QeldBodyGetUserGroup(getRootQeldBody()) : 0; }

void ZyPart::setMergedSolverGroup(int group) {
  QEL_REFUSE_IN(kScope, group < 0, , "group %d is negative.\n", group);
  if (mBody) QeldBodySetUserGroup(getRootQeldBody(), group);
}

int ZyPart::getLastPartitionIndex() const { return mBody ? QeldBodyGetLastPartitionIndex(getRootQeldBody()) : 0; }

// --- transform ---

const ZyTransform& ZyPart::getTransform() const {
  return mBody ? ZyTransform::view(mBody->transform) : ZyTransform::kIdentity;
}

void ZyPart::getPosition(double* p) const {
  QEL_REFUSE_IN(kScope, !p, , "output is null.\n");
  for (int i = 0; i < 3; ++i) p[i] = getPosition()[i];
}

void ZyPart::getOrientationQuaternion(double* q) const {
  QEL_REFUSE_IN(kScope, !q, , "output is null.\n");
  if (mBody) {
    QeldBodyGetQuaternion(mBody, q);
    return;
  }
  q[0] = 1.0;
  q[1] = q[2] = q[3] = 0.0;
}

void ZyPart::getOrientationEulerAngles(double* a, ZyEulerAngles::eEulerOrder order) const {
  QEL_REFUSE_IN(kScope, !a, , "output is null.\n");
  const ZyEulerAngles e = ZyEulerAngles::fromMatrix44(getTransform(), order);
  for (int i = 0; i < 3; ++i) a[i] = e[i];
}

// The part leaves its island before the move and rejoins it at its new place after. A scaled or
// sheared rotation would scale the geometries and the body's frame with it.
void ZyPart::setTransform(const ZyTransform& T) {
  if (!mBody) return;
  QEL_REFUSE_IN(kScope, !QelAllFinite(T.data(), 16), , "transform must be finite.\n");
  QEL_REFUSE_IN(kScope, !T.isValid(), , "transform must be rigid (an orthonormal rotation).\n");
  if (samePose(T, getTransform())) return;
  ZyPart* rest = unMerge(true);
  if (!mFrozen && mRequestedControl != kControlStatic) {
    QeldBodySetTransform(mBody, T.data());
    updateTransform();
    wakeDynamics(true);
    setEnabledSteps(0);
  } else {
    _freeze(false);
    QeldBodySetTransform(mBody, T.data());
    _freeze(true);
  }
  merge(rest, this);
}

void ZyPart::setPosition(const double* p) {
  QEL_REFUSE_IN(kScope, !p, , "position is null.\n");
  setPosition(p[0], p[1], p[2]);
}

void ZyPart::setPosition(double x, double y, double z) {
  ZyTransform T = getTransform();
  T.setTranslation(x, y, z);
  setTransform(T);
}

// q = (w, x, y, z). Scaled by its largest component first, so that neither a huge nor a tiny q
// loses its direction on the way to unit length.
void ZyPart::setOrientationQuaternion(double* q) {
  QEL_REFUSE_IN(kScope, !q, , "quaternion is null.\n");
  const double m = std::max({std::fabs(q[0]), std::fabs(q[1]), std::fabs(q[2]), std::fabs(q[3])});
  QEL_REFUSE_IN(kScope, !QelAllFinite(q, 4) || !(m > 0.0), , "quaternion must be finite and not zero.\n");
  double s[4];
  double scaledNorm = 0.0;
  for (int i = 0; i < 4; ++i) {
    s[i] = q[i] / m;
    scaledNorm += s[i] * s[i];
  }
  if (std::fabs(m * m * scaledNorm - 1.0) > 1e-7)
    for (int i = 0; i < 4; ++i) q[i] = s[i] / std::sqrt(scaledNorm);
  const double w = q[0], x = q[1], y = q[2], z = q[3];
  const double k = 2.0 / (w * w + x * x + y * y + z * z);
  ZyTransform T = getTransform();
  const Vector3 r0(1.0 - k * (y * y + z * z), k * (x * y + w * z), k * (x * z - w * y));
  const Vector3 r1(k * (x * y - w * z), 1.0 - k * (x * x + z * z), k * (y * z + w * x));
  const Vector3 r2(k * (x * z + w * y), k * (y * z - w * x), 1.0 - k * (x * x + y * y));
  T.setRotation(r0, r1, r2);
  if (!QelMatrix3IsValidOrientationMatrix(T.data(), 1e-7)) orthonormalizeRows(T);
  setTransform(T);
}

void ZyPart::setOrientationQuaternion(double w, double x, double y, double z) {
  double q[4] = {w, x, y, z};
  setOrientationQuaternion(q);
}

void ZyPart::setOrientationEulerAngles(const double* a, ZyEulerAngles::eEulerOrder order) {
  QEL_REFUSE_IN(kScope, !a, , "angles are null.\n");
  setOrientationEulerAngles(a[0], a[1], a[2], order);
}

void ZyPart::setOrientationEulerAngles(double a0, double a1, double a2, ZyEulerAngles::eEulerOrder order) {
  QEL_REFUSE_IN(kScope, order < ZyEulerAngles::eXYZ || order > ZyEulerAngles::eZYX, , "order %d is not 0 to 5.\n",
                static_cast<int>(order));
  const double a[3] = {a0, a1, a2};
  QEL_REFUSE_IN(kScope, !QelIsFinite3(a), , "angles must be finite.\n");
  ZyTransform T = ZyEulerAngles(a0, a1, a2, order).toMatrix44();
  T.setTranslation(getTransform().getTranslation());
  setTransform(T);
}

// --- attachment positions ---

ZyMath::Vector3T<double> ZyPartAttachmentPosition::getAttachmentPosition() const {
  return mPart ? mPart->getTransform().transformPoint(mPosition) : mPosition;
}

}  // namespace Zy
