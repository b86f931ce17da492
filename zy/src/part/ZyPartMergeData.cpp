// A part's record in a merged island: the flat tree under the root, binding members to the root's
// body, the island's control and solver group, merging two islands with their momentum, unmerging
// one part, and the island's mass properties when a member's own ones change. The part's merge
// and unmerge calls and the members' following of the root are here too.
//
// Only the root's body takes part in the step. A member's own body is disabled (its geometries
// keep their static flags) and stays so: the low layer enables no body whose root body is
// another, so no wake-up reaches it while it is a member. It comes back when the part leaves.
#include <Zy/ZyPartMergeData>

#include <Zy/ZyConstraint>
#include <Zy/ZyMassProperties>
#include <Zy/ZyUniverse>
#include <ZyFoundation/ZyLog.h>

#include "QelCheck.h"
#include "QelMatrixInverse.h"
#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldConstraintKind.h"
#include "QeldContact.h"

namespace Zy {

namespace {

using Vector3 = ZyMath::Vector3T<double>;

ZyPart::EntityControlTypeEnum ownControl(const ZyPart* part) {
  return part->isFrozen() ? ZyPart::kControlStatic : part->getControl();
}

bool stepping(const ZyPart* part) { return part->getUniverse() && part->getUniverse()->isStepping(); }

// The velocity of the island's rigid motion (v, w about c) at p.
Vector3 rigidVelocityAt(const Vector3& v, const Vector3& w, const Vector3& c, const Vector3& p) {
  return v + w.cross(p - c);
}

void matrixTimes(const double M[3][3], const Vector3& x, Vector3& out) {
  for (int i = 0; i < 3; ++i) out[i] = M[i][0] * x[0] + M[i][1] * x[1] + M[i][2] * x[2];
}

}  // namespace

ZyPartMergeData::ZyPartMergeData(ZyPart* part)
    : mPart(part), mRoot(this), mMergedMassProperties(part) {
  mMergedMassProperties = *part->getMassProperties();
}

ZyPartMergeData::~ZyPartMergeData() {
  removeLinks();
  unMerge(true);
}

// Static 3, animated 2, dynamic 1: the island takes the control that holds it most.
int ZyPartMergeData::controlPriority(ZyPart::EntityControlTypeEnum control) {
  switch (control) {
    case ZyPart::kControlStatic:
      return 3;
    case ZyPart::kControlAnimated:
      return 2;
    case ZyPart::kControlDynamic:
      return 1;
  }
  return kLowestPriority;
}

// --- tree ---

void ZyPartMergeData::addChild(ZyPartMergeData* child) {
  child->mPreviousSibling = nullptr;
  child->mNextSibling = mFirstChild;
  if (mFirstChild) mFirstChild->mPreviousSibling = child;
  mFirstChild = child;
  child->mRoot = this;
}

void ZyPartMergeData::removeChild(ZyPartMergeData* child) {
  if (child->mPreviousSibling)
    child->mPreviousSibling->mNextSibling = child->mNextSibling;
  else if (mFirstChild == child)
    mFirstChild = child->mNextSibling;
  if (child->mNextSibling) child->mNextSibling->mPreviousSibling = child->mPreviousSibling;
  child->mPreviousSibling = child->mNextSibling = nullptr;
  child->mRoot = child;
}

void ZyPartMergeData::isolate() {
  if (mRoot != this) mRoot->removeChild(this);
  mRelativeTransform = ZyTransform::kIdentity;
  mMergedMassProperties = *mPart->getMassProperties();
}

void ZyPartMergeData::compoundPartTransform(ZyTransform& out) const {
  out.compound(mRelativeTransform, mRoot->mPart->getTransform());
}

// The island's sum from its members, each placed by its relative transform: no subtraction, so
// a light part leaving a heavy island leaves no rounding of the heavy one behind.
void ZyPartMergeData::rebuildMergedMassProperties() {
  mMergedMassProperties = *mPart->getMassProperties();
  for (ZyPartMergeData* k = mFirstChild; k; k = k->mNextSibling)
    mMergedMassProperties.addMassProperties(*k->mPart->getMassProperties(), k->mRelativeTransform);
}

void ZyPartMergeData::applyMergedMassProperties() { mPart->_applyMassProperties(mMergedMassProperties); }

void ZyPartMergeData::setRoot(ZyPartMergeData* newRoot) {
  if (mRoot == newRoot) return;
  if (mRoot != this) {
    ZyPartMergeData* old = mRoot;
    isolate();
    old->rebuildMergedMassProperties();
    old->applyMergedMassProperties();
  }
  if (!newRoot) {
    updateToNewRootParent();
    mPart->_applyMassProperties(*mPart->getMassProperties());
    return;
  }
  newRoot->addChild(this);
  mRelativeTransform.compoundFirstThenInverseSecond(mPart->getTransform(), newRoot->mPart->getTransform());
  updateToNewRootParent();
  newRoot->mMergedMassProperties.addMassProperties(*mPart->getMassProperties(), mRelativeTransform);
  newRoot->applyMergedMassProperties();
}

// Re-binds the part's contacts, found on the old root body's list by their original bodies, to
// the new root body, one slot at a time; the list changes under the walk, so it starts over.
static void rebindContacts(QeldBody* own, QeldBody* oldRoot, QeldBody* newRoot) {
  bool again = true;
  while (again) {
    again = false;
    for (cNode* n = oldRoot->constraints; n; n = n->next) {
      QeldBaseConstraint* c = n->constraint;
      if (QeldConstraintGetTypeId(c) != kQeldKindContact) continue;
      const QeldContactData& d = static_cast<QeldContact*>(c)->data;
      if (d.unmergedBody0 != own && d.unmergedBody1 != own) continue;
      const int slot = d.unmergedBody0 == own ? 0 : 1;
      if (c->bodies[slot] == newRoot) continue;
      const bool enabled = QeldConstraintIsEnabled(c) != 0;
      QeldRemoveReferencesFromBodyConstraintList(c, slot);
      QeldConstraintSetBody(c, slot, newRoot);
      QeldAddReferencesFromBodyConstraintList(c, slot);
      if (enabled) QeldConstraintEnableBodiesIfMoving(c);
      c->merged = c->bodies[0] == c->bodies[1] ? 1 : 0;
      again = true;
      break;
    }
  }
}

void ZyPartMergeData::updateToNewRootParent() {
  QeldBody* own = mPart->getQeldBody();
  QeldBody* newRoot = mRoot->mPart->getQeldBody();
  if (own && newRoot) {
    QeldBody* oldRoot = own->rootBody;
    own->rootBody = newRoot;
    if (oldRoot != newRoot) rebindContacts(own, oldRoot, newRoot);
    // A member's own body leaves the step; its geometries keep what they are.
    if (newRoot != own) QeldBodyDisable(own, false);
  }
  if (mRoot == this)
    mRelativeTransform = ZyTransform::kIdentity;
  else
    mRelativeTransform.compoundFirstThenInverseSecond(mPart->getTransform(), mRoot->mPart->getTransform());
  const ZyArray<ZyConstraint*>& constraints = mPart->mConstraints;
  for (size_t i = 0; i < constraints.size(); ++i) {
    ZyConstraint* c = constraints[i];
    for (int slot = 0; slot < c->getPartSlotCount(); ++slot)
      if (c->getPart(slot) == mPart) c->_resetPart(slot);
  }
  for (ZyPartMergeData* k = mFirstChild; k; k = k->mNextSibling) {
    k->mRoot = mRoot;
    k->updateToNewRootParent();
  }
}

// --- island control and solver group ---

ZyPart::EntityControlTypeEnum ZyPartMergeData::computeEffectiveControlType() const {
  ZyPart::EntityControlTypeEnum control = ownControl(mPart);
  for (const ZyPartMergeData* k = mFirstChild; k && controlPriority(control) < kHighestPriority; k = k->mNextSibling) {
    const ZyPart::EntityControlTypeEnum own = ownControl(k->mPart);
    if (controlPriority(own) > controlPriority(control)) control = own;
  }
  return control;
}

void ZyPartMergeData::setMergeControlState(ZyPart::EntityControlTypeEnum control) {
  mPart->_applyControl(control);
  for (ZyPartMergeData* k = mFirstChild; k; k = k->mNextSibling) k->mPart->_applyControl(control);
}

void ZyPartMergeData::recomputeMergeControlState() { mRoot->setMergeControlState(mRoot->computeEffectiveControlType()); }

int ZyPartMergeData::computeEffectiveSolverGroup() const {
  int group = mPart->getSolverGroup();
  for (const ZyPartMergeData* k = mFirstChild; k && group > 0; k = k->mNextSibling)
    if (k->mPart->getSolverGroup() < group) group = k->mPart->getSolverGroup();
  return group;
}

void ZyPartMergeData::recomputeMergeSolverGroup() {
  mRoot->mPart->setMergedSolverGroup(mRoot->computeEffectiveSolverGroup());
}

// --- merging ---

bool ZyPartMergeData::merge(ZyPartMergeData* other) {
  if (!other || other == this || other->mRoot == mRoot) return true;
  if (stepping(mPart) || stepping(other->mPart)) {
    LogDebug("ZyPartMergeData::merge: cannot be called while stepping universe (check intersect subscribers).\n");
    return false;
  }
  ZyPartMergeData* R = mRoot;
  ZyPartMergeData* S = other->mRoot;
  ZyPart* rPart = R->mPart;
  ZyPart* sPart = S->mPart;

  const bool rDynamic = rPart->getEffectiveControl() == ZyPart::kControlDynamic;
  const bool sDynamic = sPart->getEffectiveControl() == ZyPart::kControlDynamic;
  const bool rAwake = rPart->isDynamicsAwake(), sAwake = sPart->isDynamicsAwake();
  if (rDynamic && sDynamic && rAwake != sAwake) (rAwake ? sPart : rPart)->wakeDynamics(true);
  const bool wasAwake = rAwake || sAwake;

  const int group = std::min(mPart->getEffectiveSolverGroup(), other->mPart->getEffectiveSolverGroup());

  const ZyPart::EntityControlTypeEnum cR = rPart->getEffectiveControl(), cS = sPart->getEffectiveControl();
  ZyPart::EntityControlTypeEnum result = cR;
  if (cR != cS) {
    if (controlPriority(cR) <= controlPriority(cS)) {
      R->setMergeControlState(cS);
      result = cS;
    } else {
      S->setMergeControlState(cR);
    }
  }

  // The motion the island keeps: an animated side's, none for static, the momentum when dynamic.
  Vector3 v, w;
  if (result != ZyPart::kControlDynamic) {
    const ZyPart* mover = cR == ZyPart::kControlAnimated ? rPart : cS == ZyPart::kControlAnimated ? sPart : nullptr;
    if (mover) {
      v = mover->getLinearVelocity();
      w = mover->getAngularVelocity();
    }
  }
  const ZyMassProperties mR(R->mMergedMassProperties), mS(S->mMergedMassProperties);
  const Vector3 vR = rPart->getLinearVelocity(), wR = rPart->getAngularVelocity();
  const Vector3 vS = sPart->getLinearVelocity(), wS = sPart->getAngularVelocity();
  const Vector3 pR = mR.getCOMPositionAbsolute(), pS = mS.getCOMPositionAbsolute();

  // S's island becomes R's: S and its members are bound to R's body, S's members go in front of
  // R's, then S itself.
  S->mRoot = R;
  S->updateToNewRootParent();
  ZyPartMergeData* first = S->mFirstChild;
  if (first) {
    ZyPartMergeData* last = first;
    while (last->mNextSibling) last = last->mNextSibling;
    last->mNextSibling = R->mFirstChild;
    if (R->mFirstChild) R->mFirstChild->mPreviousSibling = last;
    R->mFirstChild = first;
  }
  S->mFirstChild = S->mNextSibling = S->mPreviousSibling = nullptr;
  R->addChild(S);
  R->mMergedMassProperties.addMassProperties(S->mMergedMassProperties, S->mRelativeTransform);
  R->applyMergedMassProperties();
  S->mMergedMassProperties = *sPart->getMassProperties();
  rPart->setMergedSolverGroup(group);

  if (result == ZyPart::kControlDynamic) {
    // Linear and angular momentum about the island's centre of mass c are kept:
    //   v = (mR·vR + mS·vS) / M,
    //   L = IR·wR + mR·(pR − c) × vR + IS·wS + mS·(pS − c) × vS,   w = I⁻¹·L.
    const double M = R->mMergedMassProperties.getMass();
    if (M > 0.0) v = (vR * mR.getMass() + vS * mS.getMass()) / M;
    const Vector3 c = R->mMergedMassProperties.getCOMPositionAbsolute();
    double I[3][3], IR[3][3], IS[3][3];
    R->mMergedMassProperties.getInertiaTensorAbsolute(I);
    mR.getInertiaTensorAbsolute(IR);
    mS.getInertiaTensorAbsolute(IS);
    Vector3 lR, lS;
    matrixTimes(IR, wR, lR);
    matrixTimes(IS, wS, lS);
    const Vector3 L = lR + (pR - c).cross(vR * mR.getMass()) + lS + (pS - c).cross(vS * mS.getMass());
    w = wR;
    if (QelMatrix3SymmetricInvert(&I[0][0])) matrixTimes(I, L, w);
  }
  rPart->setLinearVelocity(v);
  rPart->setAngularVelocity(w);
  // The members' own bodies carry the island's motion at once, not only after the next step.
  rPart->updateMergedChildTransform();

  if (mPart->getEffectiveControl() == ZyPart::kControlDynamic && wasAwake && rPart->getQeldBody())
    QeldBodyEnable(rPart->getQeldBody(), false);
  return true;
}

// --- unmerging ---

ZyPartMergeData* ZyPartMergeData::unMerge(bool force) {
  if (mRoot == this && !mFirstChild) return this;
  const ZyPart::EntityControlTypeEnum own = ownControl(mPart);
  const bool recompute =
      controlPriority(own) != 1 && controlPriority(mPart->getEffectiveControl()) <= controlPriority(own);
  const bool asleep = mPart->getEffectiveControl() == ZyPart::kControlDynamic && !mPart->isDynamicsAwake();
  if (!force && !mLinks.empty()) return mRoot;

  const ZyPart* rootPart = mRoot->mPart;
  const Vector3 c = mRoot->mMergedMassProperties.getCOMPositionAbsolute();
  const Vector3 v = rootPart->getLinearVelocity(), w = rootPart->getAngularVelocity();
  ZyPartMergeData* rest;
  if (mRoot == this) {
    rest = mFirstChild;
    rest->setRoot(nullptr);
    while (mFirstChild) mFirstChild->setRoot(rest);
    // Alone again: exactly its own properties.
    mMergedMassProperties = *mPart->getMassProperties();
    mPart->_applyMassProperties(mMergedMassProperties);
  } else {
    rest = mRoot;
    setRoot(nullptr);
  }
  // Both move on with the island's rigid motion.
  mPart->setLinearVelocity(rigidVelocityAt(v, w, c, mMergedMassProperties.getCOMPositionAbsolute()));
  mPart->setAngularVelocity(w);
  rest->mPart->setLinearVelocity(rigidVelocityAt(v, w, c, rest->mMergedMassProperties.getCOMPositionAbsolute()));
  rest->mPart->setAngularVelocity(w);

  mPart->_applyControl(own);
  if (recompute) rest->recomputeMergeControlState();
  mPart->setMergedSolverGroup(mPart->getSolverGroup());
  if (mPart->getSolverGroup() <= rest->mPart->getEffectiveSolverGroup()) rest->recomputeMergeSolverGroup();
  ZY_ASSERT(rest != mRoot, "ZyPartMergeData::unMerge: internal error: unmerge failed.\n");

  for (ZyPart* part : {mPart, rest->mPart}) {
    if (part->getEffectiveControl() != ZyPart::kControlDynamic || !part->getRootQeldBody()) continue;
    QeldBodyEnable(part->getRootQeldBody(), false);
    if (asleep) QeldBodyFreezeCGs(part->getRootQeldBody(), false);
  }
  return rest;
}

// --- mass changes of a member ---

// The island's sum is rebuilt from its members after the change, so nothing is taken out before.
void ZyPartMergeData::preMassPropertiesChange() {
  ZY_ASSERT(!mFirstChild || mRoot == this,
            "ZyPartMergeData::preMassPropertiesChange: can not have children and not be the root.\n");
}

// The same check as before the change, with the same message.
void ZyPartMergeData::postMassPropertiesChange() {
  ZY_ASSERT(!mFirstChild || mRoot == this,
            "ZyPartMergeData::preMassPropertiesChange: can not have children and not be the root.\n");
  if (mRoot != this) {
    mMergedMassProperties = *mPart->getMassProperties();
    mPart->_updateCollisionGeometryCOMOffset();
  }
  mRoot->rebuildMergedMassProperties();
  mRoot->applyMergedMassProperties();
}

// --- the part's side ---

bool ZyPart::merge(ZyPart* a, ZyPart* b) {
  QEL_REFUSE_IN("ZyPart", !a || !b, false, "part is null.\n");
  if (a == b) return true;
  QEL_REFUSE_IN("ZyPart", a->mUniverse != b->mUniverse, false, "parts %s and %s are in different universes.\n",
                a->getName(), b->getName());
  QEL_REFUSE_IN("ZyPart", !a->mBody || !b->mBody, false, "part %s has no body.\n", a->mBody ? b->getName() : a->getName());
  if (!a->mMergeData) a->mMergeData = new ZyPartMergeData(a);
  if (!b->mMergeData) b->mMergeData = new ZyPartMergeData(b);
  const bool bReceives = ZyPartMergeData::controlPriority(b->getEffectiveControl()) >
                         ZyPartMergeData::controlPriority(a->getEffectiveControl());
  ZyPart* receiver = bReceives ? b : a;
  ZyPart* other = bReceives ? a : b;
  return receiver->mMergeData->merge(other->mMergeData);
}

ZyPart* ZyPart::unMerge(bool force) { return mMergeData ? mMergeData->unMerge(force)->getPart() : this; }

void ZyPart::updateMergedChildTransform() {
  if (!mMergeData) return;
  for (ZyPartMergeData* k = mMergeData->getFirstChild(); k; k = k->getNextSibling()) {
    k->getPart()->_updateFromMergeParent();
    k->getPart()->updateMergedChildTransform();
  }
}

// Placed rigidly on the root, moving with the root's body at its own centre of mass.
void ZyPart::_updateFromMergeParent() {
  if (!mMergeData || mMergeData->isRoot() || !mBody) return;
  ZyTransform T;
  mMergeData->compoundPartTransform(T);
  QeldBodySetTransform(mBody, T.data());
  updateTransform();
  const QeldBody* root = getRootQeldBody();
  const Vector3 p = mMassProperties->getCOMPositionAbsolute();
  Vector3 v;
  QeldBodyGetVelocityAtPoint(root, p.data(), v.data());
  const double* w = root->solverBody.angularVelocity;
  QeldBodySetAngularVelocity(mBody, w[0], w[1], w[2]);
  QeldBodySetLinearVelocity(mBody, v[0], v[1], v[2]);
}

}  // namespace Zy
