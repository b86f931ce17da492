// The assembly's content families, its journey between universes, its rigid moves and its sums
// over parts. Every family follows the same steps: insert in order, take the object from its
// previous owner, move it into this assembly's universe, point it back here, tell the observers.
#include <Zy/ZyAssembly>
#include <Zy/ZyAssemblyContainer>
#include <Zy/ZyAssemblyObserver>
#include <Zy/ZyAssemblyState>
#include <Zy/ZyAttachment>
#include <Zy/ZyAttachmentPoint>
#include <Zy/ZyAttachmentState>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyConstraint>
#include <Zy/ZyConstraintState>
#include <Zy/ZyDynamicsExtension>
#include <Zy/ZyDynamicsExtensionState>
#include <Zy/ZyMassProperties>
#include <Zy/ZyPart>
#include <Zy/ZyPartState>
#include <Zy/ZyUniverse>
#include <ZyFoundation/ZyLog.h>
#include <ZyMath/ZyEulerAngles.h>

#include <algorithm>
#include <cfloat>
#include <functional>

#include "ZyCreationOrder.h"

namespace Zy {

namespace {

bool observerPrecedes(const ZyAssemblyObserver* a, const ZyAssemblyObserver* b) {
  // std::less orders unrelated pointers totally, which the built-in < does not promise. The binary
  // searches over mObservers depend on that order.
  return std::less<const void*>()(a, b);
}

}  // namespace

ZyAssembly::ZyAssembly() = default;

ZyAssembly::~ZyAssembly() {
  // Observers go first, so that the removals made by the destroy calls below find an empty list
  // and call nobody with a half-destroyed assembly.
  for (ZyAssemblyObserver* observer : observersCopy()) unregisterObserver(observer);
  if (mContainer) mContainer->removeAssembly(this);
  if (mParent) mParent->removeSubAssembly(this);
  if (mUniverse) mUniverse->removeAssembly(this);
  if (mUniverse) setUniverse(nullptr);  // a universe that did not list it
  // mUniverse is null by now, so the removals below skip their universe step.
  destroyExtensions();
  destroySubAssemblies();
  destroyAttachments();
  destroyAttachmentPoints();
  destroyConstraints();
  destroyParts();
}

int ZyAssembly::getCollisionRulePriority() const { return ZyCollisionRule::PriorityAssembly; }

// --- parts ---

bool ZyAssembly::addPart(ZyPart* part) {
  if (!part) return false;
  // A refused insertion ends the call before the owner, the universe or the observers are touched.
  if (!insertInCreationOrder(mParts, part)) return false;
  ZyAssembly* previous = part->getAssembly();
  // removePart clears the part's assembly pointer and may take it out of the old universe. The
  // universe test and setAssembly(this) must therefore come after it, or their work would be
  // undone.
  if (previous && previous != this) previous->removePart(part);
  // When this assembly has no universe the two can only differ if the part has one, so the removal
  // in the else branch never goes through a null pointer.
  if (part->getUniverse() != mUniverse) {
    if (mUniverse)
      mUniverse->addPart(part);
    else
      part->getUniverse()->removePart(part);
  }
  part->setAssembly(this);
  // The first part added becomes the reference and stays it until it is removed or
  // setReferenceFrame picks another.
  if (!mReference) mReference = part;
  // The loop runs over a copy, so a callback may register or unregister observers without
  // invalidating it. Parts and constraints are announced this way; the other families are not.
  for (ZyAssemblyObserver* observer : observersCopy()) observer->onPartAdded(part);
  return true;
}

ZyPart* ZyAssembly::removePart(ZyPart* part) {
  if (!part) return nullptr;
  if (!eraseInCreationOrder(mParts, part)) return nullptr;
  part->setAssembly(nullptr);
  // The reference must not point at a part that has left. The first remaining part takes over, or
  // none when the list is empty.
  if (mReference == part) mReference = mParts.empty() ? nullptr : mParts.front();
  // Runs after the part has dropped its link to this assembly, and is skipped when the part is in
  // another universe or in none.
  if (mUniverse && part->getUniverse() == mUniverse) mUniverse->removePart(part);
  for (ZyAssemblyObserver* observer : observersCopy()) observer->onPartRemoved(part);
  // The part is only detached, not deleted, so the caller has to see to its lifetime.
  return part;
}

bool ZyAssembly::destroyPart(ZyPart* part) {
  // Null counts as done, while a part that is not in this assembly gives false and is not deleted.
  // The destroy functions of the other families follow the same rule.
  if (!part) return true;
  if (removePart(part) != part) return false;
  delete part;
  return true;
}

void ZyAssembly::destroyParts() { deleteStillListed(mParts, true); }

// --- constraints ---

bool ZyAssembly::addConstraint(ZyConstraint* constraint) {
  if (!constraint) return false;
  if (!insertInCreationOrder(mConstraints, constraint)) return false;
  ZyAssembly* previous = constraint->getAssembly();
  // Called while the constraint is already in this assembly's list but still points to its
  // previous owner. It resets that pointer, so the new one is set afterwards.
  if (previous && previous != this) previous->removeConstraint(constraint);
  if (constraint->getUniverse() != mUniverse) {
    if (mUniverse)
      mUniverse->addConstraint(constraint);
    else
      constraint->getUniverse()->removeConstraint(constraint);
  }
  constraint->setAssembly(this);
  for (ZyAssemblyObserver* observer : observersCopy()) observer->onConstraintAdded(constraint);
  return true;
}

ZyConstraint* ZyAssembly::removeConstraint(ZyConstraint* constraint) {
  if (!constraint) return nullptr;
  if (!eraseInCreationOrder(mConstraints, constraint)) return nullptr;
  constraint->setAssembly(nullptr);
  if (mUniverse && constraint->getUniverse() == mUniverse) mUniverse->removeConstraint(constraint);
  for (ZyAssemblyObserver* observer : observersCopy()) observer->onConstraintRemoved(constraint);
  return constraint;
}

bool ZyAssembly::destroyConstraint(ZyConstraint* constraint) {
  if (!constraint) return true;
  if (removeConstraint(constraint) != constraint) return false;
  delete constraint;
  return true;
}

void ZyAssembly::destroyConstraints() { deleteStillListed(mConstraints, true); }

// --- extensions ---

bool ZyAssembly::addExtension(ZyDynamicsExtension* extension) {
  if (!extension) return false;
  if (!insertInCreationOrder(mExtensions, extension)) return false;
  // The holder can be any extension container, not just an assembly, so it is compared and asked
  // through the container interface.
  ZyDynamicsExtensionContainer* previous = extension->getContainer();
  if (previous && previous != this) previous->removeExtension(extension);
  if (extension->getUniverse() != mUniverse) {
    if (mUniverse)
      mUniverse->addExtension(extension);
    else
      extension->getUniverse()->removeExtension(extension);
  }
  extension->setContainer(this);
  return true;
}

ZyDynamicsExtension* ZyAssembly::removeExtension(ZyDynamicsExtension* extension) {
  if (!extension) return nullptr;
  if (!eraseInCreationOrder(mExtensions, extension)) return nullptr;
  extension->setContainer(nullptr);
  if (mUniverse && extension->getUniverse() == mUniverse) mUniverse->removeExtension(extension);
  return extension;
}

// Through the virtual removeExtension, so that a derived assembly's own bookkeeping runs.
bool ZyAssembly::destroyExtension(ZyDynamicsExtension* extension) {
  if (!extension) return true;
  if (removeExtension(extension) != extension) return false;
  delete extension;
  return true;
}

void ZyAssembly::destroyExtensions() { deleteStillListed(mExtensions, false); }

// --- attachment points ---

bool ZyAssembly::addAttachmentPoint(ZyAttachmentPoint* point) {
  if (!point) return false;
  if (!insertInCreationOrder(mAttachmentPoints, point)) return false;
  // Points have no universe step: only the assembly pointer has to change hands.
  ZyAssembly* previous = point->getAssembly();
  if (previous && previous != this) previous->removeAttachmentPoint(point);
  point->setAssembly(this);
  return true;
}

ZyAttachmentPoint* ZyAssembly::removeAttachmentPoint(ZyAttachmentPoint* point) {
  if (!point) return nullptr;
  if (!eraseInCreationOrder(mAttachmentPoints, point)) return nullptr;
  point->setAssembly(nullptr);
  return point;
}

bool ZyAssembly::destroyAttachmentPoint(ZyAttachmentPoint* point) {
  if (!point) return true;
  if (removeAttachmentPoint(point) != point) return false;
  delete point;
  return true;
}

void ZyAssembly::destroyAttachmentPoints() { deleteStillListed(mAttachmentPoints, false); }

// --- attachments ---

bool ZyAssembly::addAttachment(ZyAttachment* attachment) {
  if (!attachment) return false;
  if (!insertInCreationOrder(mAttachments, attachment)) return false;
  ZyAssembly* previous = attachment->getAssembly();
  if (previous && previous != this) previous->removeAttachment(attachment);
  if (attachment->getUniverse() != mUniverse) {
    if (mUniverse)
      mUniverse->addAttachment(attachment);
    else
      attachment->getUniverse()->removeAttachment(attachment);
  }
  // Has to follow the removal from the previous assembly, which sets this pointer to null.
  attachment->setAssembly(this);
  return true;
}

ZyAttachment* ZyAssembly::removeAttachment(ZyAttachment* attachment) {
  if (!attachment) return nullptr;
  if (!eraseInCreationOrder(mAttachments, attachment)) return nullptr;
  attachment->setAssembly(nullptr);
  if (mUniverse && attachment->getUniverse() == mUniverse) mUniverse->removeAttachment(attachment);
  return attachment;
}

bool ZyAssembly::destroyAttachment(ZyAttachment* attachment) {
  if (!attachment) return true;
  if (removeAttachment(attachment) != attachment) return false;
  delete attachment;
  return true;
}

void ZyAssembly::destroyAttachments() { deleteStillListed(mAttachments, false); }

// --- sub-assemblies ---

bool ZyAssembly::isInTreeOf(const ZyAssembly* a) const {
  // Climbs the parent links starting with this assembly, so an assembly counts as part of its own
  // tree. In a chain root, A, B, the call B.isInTreeOf(root) is true, and B.addSubAssembly(root)
  // is refused.
  for (const ZyAssembly* at = this; at; at = at->mParent)
    if (at == a) return true;
  return false;
}

// This assembly or an ancestor would make the tree a cycle, whose walks never end and whose
// destruction deletes the assembly from inside itself.
bool ZyAssembly::addSubAssembly(ZyAssembly* assembly) {
  if (!assembly || isInTreeOf(assembly)) return false;
  if (std::find(mSubAssemblies.begin(), mSubAssemblies.end(), assembly) != mSubAssemblies.end()) return false;
  // Sub-assemblies are kept in the order they were added, while the other families go through
  // insertInCreationOrder.
  mSubAssemblies.push_back(assembly);
  // The old parent clears the parent link and may take the assembly out of its universe, so the
  // universe comparison and setParentAssembly come later.
  if (assembly->mParent && assembly->mParent != this) assembly->mParent->removeSubAssembly(assembly);
  if (assembly->mUniverse != mUniverse) {
    if (assembly->mUniverse) assembly->mUniverse->removeAssembly(assembly);
    if (mUniverse) mUniverse->addAssembly(assembly);
  }
  assembly->setParentAssembly(this);
  // The rules name sub-assemblies only while self-collision is off. With it on the rule list is
  // empty, and a new child changes nothing in it.
  if (!mSelfCollide) setSelfCollisionRulesDirty();
  return true;
}

ZyAssembly* ZyAssembly::removeSubAssembly(ZyAssembly* assembly) {
  if (!assembly) return nullptr;
  // std::remove returns the old end when nothing matched, which serves as the test for an assembly
  // that is not a child. At that point the list is unchanged.
  const auto end = std::remove(mSubAssemblies.begin(), mSubAssemblies.end(), assembly);
  if (end == mSubAssemblies.end()) return nullptr;
  mSubAssemblies.erase(end, mSubAssemblies.end());
  assembly->setParentAssembly(nullptr);
  if (!mSelfCollide) setSelfCollisionRulesDirty();
  if (mUniverse && assembly->mUniverse == mUniverse) mUniverse->removeAssembly(assembly);
  return assembly;
}

bool ZyAssembly::destroySubAssembly(ZyAssembly* assembly) {
  if (!assembly) return true;
  if (removeSubAssembly(assembly) != assembly) return false;
  delete assembly;
  return true;
}

void ZyAssembly::destroySubAssemblies() { deleteStillListed(mSubAssemblies, false); }

// --- container, universe, collision ---

void ZyAssembly::setContainer(ZyAssemblyContainer* container) {
  mContainer = container;
  dirtyCollisionGeometries();
}

void ZyAssembly::dirtyCollisionGeometries() {
  for (ZyPart* part : mParts)
    if (part) part->dirtyCollisionGeometries();
}

// Leaving: each kind's list last first, parts, constraints, sub-assemblies (which repeat this for
// their content), extensions, attachments. Joining: the same kinds, each list first first.
void ZyAssembly::setUniverse(ZyUniverse* universe) {
  // Besides saving work, this ends a nested call for the same universe, since mUniverse is updated
  // before any content is moved.
  if (universe == mUniverse) return;
  ZyUniverse* old = mUniverse;
  mUniverse = universe;
  onCollisionRuleContainerUniverseChanged(old, universe);
  mSelfCollisionRulesDirty = true;
  if (old) {
    // The IDs were issued by the old universe and must go back to it. removeSelfCollisionRules
    // cannot be used here, because it works on mUniverse, which already names the new one. The
    // dirty flag makes the next preStep register a fresh set.
    old->removeCollisionRules(mSelfCollisionRuleIDs);
    mSelfCollisionRuleIDs.clear();
    // The list is taken by value: removing an object can lead to a change of the member list,
    // which must not disturb the iteration. The join helper copies for the same reason.
    auto leave = [old](auto list, auto remove) {
      for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (*it) remove(old, *it);
    };
    leave(mParts, [](ZyUniverse* u, ZyPart* p) { u->removePart(p); });
    leave(mConstraints, [](ZyUniverse* u, ZyConstraint* c) { u->removeConstraint(c); });
    leave(mSubAssemblies, [](ZyUniverse* u, ZyAssembly* a) { u->removeAssembly(a); });
    leave(mExtensions, [](ZyUniverse* u, ZyDynamicsExtension* e) { u->removeExtension(e); });
    leave(mAttachments, [](ZyUniverse* u, ZyAttachment* a) { u->removeAttachment(a); });
  }
  // A null universe means leaving only; the content then stays in the assembly's lists without a
  // universe.
  if (!universe) return;
  auto join = [universe](auto list, auto add) {
    for (auto* object : list)
      if (object) add(universe, object);
  };
  join(mParts, [](ZyUniverse* u, ZyPart* p) { u->addPart(p); });
  join(mConstraints, [](ZyUniverse* u, ZyConstraint* c) { u->addConstraint(c); });
  join(mSubAssemblies, [](ZyUniverse* u, ZyAssembly* a) { u->addAssembly(a); });
  join(mExtensions, [](ZyUniverse* u, ZyDynamicsExtension* e) { u->addExtension(e); });
  join(mAttachments, [](ZyUniverse* u, ZyAttachment* a) { u->addAttachment(a); });
}

void ZyAssembly::setSelfCollide(bool selfCollide) {
  if (selfCollide == mSelfCollide) return;
  mSelfCollide = selfCollide;
  // Only marks the rules; they are exchanged at the next preStep that has a universe.
  setSelfCollisionRulesDirty();
}

void ZyAssembly::setSelfCollisionRulesDirty() { mSelfCollisionRulesDirty = true; }

namespace {

// a, then every sub-assembly's list in order: a's whole tree, depth first.
void appendTree(ZyAssembly* a, std::vector<ZyAssembly*>& tree) {
  tree.push_back(a);
  for (ZyAssembly* sub : a->getSubAssemblies())
    if (sub) appendTree(sub, tree);
}

}  // namespace

// The assembly's own rules are registered when they changed; then, when self-collision is off,
// rules keep apart every pair of parts that lie in different direct subtrees or directly in this
// assembly: (this, this), (this, a) for a in each subtree, (a, b) for a and b in two subtrees.
// Pairs inside one subtree are left to that sub-assembly's own setting.
void ZyAssembly::preStep() {
  // Runs on every call, before the early return, because these rules are separate from the
  // self-collision rules and the dirty flag below says nothing about them.
  preStepCollisionRuleContainer(mUniverse);
  // Without a universe the flag stays set, so the rules are built at the first step after one is
  // joined.
  if (!mSelfCollisionRulesDirty || !mUniverse) return;
  // The old set goes before the new IDs overwrite mSelfCollisionRuleIDs, otherwise its rules could
  // no longer be removed.
  removeSelfCollisionRules();
  std::vector<ZyCollisionRule> rules;
  if (!mSelfCollide) {
    const int priority = ZyCollisionRule::PriorityDefault;
    rules.emplace_back(this, this, false, priority);
    // One flat list per direct sub-assembly. With subs A (containing C) and B the lists are {A, C}
    // and {B}, and the rules become (this, this), (this, A), (this, C), (this, B), (A, B) and (C,
    // B). The pair (A, C) is absent, as it lies inside one subtree.
    std::vector<std::vector<ZyAssembly*>> trees;
    for (ZyAssembly* sub : mSubAssemblies) {
      if (!sub) continue;
      trees.emplace_back();
      appendTree(sub, trees.back());
    }
    for (const std::vector<ZyAssembly*>& tree : trees)
      for (ZyAssembly* a : tree) rules.emplace_back(this, a, false, priority);
    // Starting j at i + 1 takes each pair of subtrees once and never a subtree with itself: three
    // subtrees give the pairs 0-1, 0-2 and 1-2.
    for (size_t i = 0; i < trees.size(); ++i)
      for (size_t j = i + 1; j < trees.size(); ++j)
        for (ZyAssembly* a : trees[i])
          for (ZyAssembly* b : trees[j]) rules.emplace_back(a, b, false, priority);
  }
  // With self-collision on, rules is empty at this point, and the removal above was the whole
  // change.
  mSelfCollisionRuleIDs = mUniverse->addCollisionRules(rules);
  mSelfCollisionRulesDirty = false;
}

void ZyAssembly::removeSelfCollisionRules() {
  // IDs mean something only to the universe that issued them, so they are handed back to mUniverse
  // and then forgotten.
  if (mUniverse && !mSelfCollisionRuleIDs.empty()) mUniverse->removeCollisionRules(mSelfCollisionRuleIDs);
  mSelfCollisionRuleIDs.clear();
}

// --- placement ---

void ZyAssembly::setReferenceFrame(ZyPart* part) {
  // The part must belong directly to this assembly; one held by a sub-assembly is refused too. A
  // refusal keeps the current reference, while null is accepted and leaves the choice to
  // getReferenceFrame.
  if (part && part->getAssembly() != this) {
    if (!part->getAssembly())
      LogDebug("ZyAssembly::setReferenceFrame the entity '%s' must be added to an assembly prior to be set as a "
               "reference.\n",
               part->getName());
    else
      LogDebug("ZyAssembly::setReferenceFrame cannot use part '%s' since it belongs to '%s'.\n", part->getName(),
               part->getAssembly()->getName());
    return;
  }
  mReference = part;
}

ZyPart* ZyAssembly::getReferenceFrame() const {
  // The chosen part comes first, then the first part of this assembly, then the first sub-assembly
  // that yields one by the same rules. The result is null only when no such part turns up anywhere
  // in the tree.
  if (mReference) return mReference;
  for (ZyPart* part : mParts)
    if (part) return part;
  for (const ZyAssembly* sub : mSubAssemblies)
    if (ZyPart* found = sub ? sub->getReferenceFrame() : nullptr) return found;
  return nullptr;
}

const ZyTransform& ZyAssembly::getTransform() const {
  // Static, because the function returns a reference and the identity has to outlive the call.
  static const ZyTransform identity = ZyTransform::createIdentity();
  const ZyPart* reference = getReferenceFrame();
  return reference ? reference->getTransform() : identity;
}

ZyMath::Vector3T<double> ZyAssembly::getPosition() const { return getTransform().getTranslation(); }

ZyMath::Vector3T<double> ZyAssembly::getOrientationEulerAngles() const {
  return ZyEulerAngles::fromMatrix44(getTransform()).getAngles();
}

// D = inverse(current) followed by T takes the reference frame to T; applied to every part in
// world coordinates, it keeps each part's placement relative to the reference.
void ZyAssembly::setTransform(const ZyTransform& T) {
  ZyTransform D;
  // With no rotation, a reference at x = 1 and a target of x = 4 give a D of +3; a part at x = 2
  // ends at x = 5, still 1 away from the reference.
  D.compoundInverseFirstThenSecond(getTransform(), T);
  // Clears the rounding error of the two compounded rotations, which would otherwise be multiplied
  // into each part.
  D.makeOrthonormal();
  // A move this small is dropped, because applyTransform would still reset the dynamics of each
  // part.
  if (D.isIdentity(1e-7)) return;
  applyTransform(D, false);
}

void ZyAssembly::setPosition(const ZyMath::Vector3T<double>& position) {
  // A copy, since getTransform refers to the reference part's own transform. Keeping its rotation
  // and replacing the translation makes this a pure change of position.
  ZyTransform T = getTransform();
  T.setTranslation(position);
  setTransform(T);
}

void ZyAssembly::setOrientationEulerAngles(const ZyMath::Vector3T<double>& angles) {
  ZyTransform T = ZyEulerAngles(angles).toMatrix44();
  // The matrix made from angles has no position of its own, so the current one is put in to turn
  // the assembly about its reference frame.
  T.setTranslation(getTransform().getTranslation());
  setTransform(T);
}

void ZyAssembly::transform(const double m[4][4]) { applyTransform(ZyTransform::view(m), false); }

void ZyAssembly::preTransform(const double m[4][4]) { applyTransform(ZyTransform::view(m), true); }

// World moves (pre false): part ← part followed by M, extensions moved by M. Moves in each part's
// own frame (pre true): part ← M followed by part, extensions moved by M's rigid inverse.
void ZyAssembly::applyTransform(const ZyTransform& M, bool pre) {
  const ZyTransform moved = M;  // m may be a part's own transform
  // Works on a copy of the list, so a change of mParts during the calls does not disturb the loop.
  for (ZyPart* part : std::vector<ZyPart*>(mParts)) {
    if (!part) continue;
    ZyTransform next;
    // Compound order is the whole difference between the modes: for a part turned by 90 degrees, a
    // shift along x moves it along world x with pre false, and along its own turned x axis with
    // pre true.
    if (pre)
      next.compound(moved, part->getTransform());
    else
      next.compound(part->getTransform(), moved);
    part->setTransform(next);
    part->resetDynamics();
  }
  const ZyTransform forExtensions = pre ? moved.inverse() : moved;
  for (ZyDynamicsExtension* extension : std::vector<ZyDynamicsExtension*>(mExtensions))
    if (extension) extension->transform(forExtensions);
  // Passes on the copy, not M: if M refers to a part's transform, that part has been moved by now
  // and M no longer holds the requested value.
  for (ZyAssembly* sub : std::vector<ZyAssembly*>(mSubAssemblies))
    if (sub) sub->applyTransform(moved, pre);
}

// --- sums over the parts ---

void ZyAssembly::computeAbsoluteMassProperties(ZyMassProperties& mp, bool recursive) const {
  // Adds to what mp already holds, so the caller decides the starting value. Parts without mass
  // properties contribute nothing.
  for (const ZyPart* part : mParts)
    if (part && part->getMassProperties()) mp += *part->getMassProperties();
  if (!recursive) return;
  for (const ZyAssembly* sub : mSubAssemblies)
    if (sub) sub->computeAbsoluteMassProperties(mp, true);
}

std::array<double, 6> ZyAssembly::computeBoundingBox(bool recursive) const {
  // Entries 0 to 2 are the minimum and 3 to 5 the maximum. The extreme start values give way to
  // the first box met: x ranges 0 to 2 and 1 to 5 become 0 to 5. With no part at all the box comes
  // back inverted, its minimum above its maximum.
  std::array<double, 6> box = {DBL_MAX, DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX, -DBL_MAX};
  for (const ZyPart* part : mParts) {
    if (!part) continue;
    const ZyMath::BoundingBoxT<double> b = part->getBoundingBox();
    for (int i = 0; i < 3; ++i) {
      box[i] = std::min(box[i], b.min[i]);
      box[i + 3] = std::max(box[i + 3], b.max[i]);
    }
  }
  if (recursive)
    for (const ZyAssembly* sub : mSubAssemblies) {
      if (!sub) continue;
      // A sub-assembly without parts returns the inverted start box, which loses each comparison
      // below and leaves the result unchanged.
      const std::array<double, 6> s = sub->computeBoundingBox(true);
      for (int i = 0; i < 3; ++i) {
        box[i] = std::min(box[i], s[i]);
        box[i + 3] = std::max(box[i + 3], s[i + 3]);
      }
    }
  return box;
}

ZyMath::BoundingSphere ZyAssembly::computeBoundingSphere(bool recursive) const {
  // With no parts and recursion off, the sphere is returned as it starts here, with radius -1.
  ZyMath::BoundingSphere sphere(ZyMath::Vector3T<double>(0.0, 0.0, 0.0), -1.0);
  for (const ZyPart* part : mParts)
    if (part) sphere.expandBy(part->getBoundingSphere());
  if (recursive)
    for (const ZyAssembly* sub : mSubAssemblies)
      if (sub) sphere.expandBy(sub->computeBoundingSphere(true));
  return sphere;
}

void ZyAssembly::_getBoundingBoxOriented(const ZyTransform& frame, ZyMath::Vector3T<double>& min,
                                         ZyMath::Vector3T<double>& max, double eps) const {
  for (const ZyPart* part : mParts) {
    if (!part) continue;
    for (const ZyCollisionGeometry* geometry : part->getCollisionGeometries()) {
      if (!geometry) continue;
      ZyMath::Vector3T<double> lo, hi;
      // Bounds are measured in the axes of the frame passed in. The recursion hands the same frame
      // down, not each sub-assembly's own, so the numbers can be compared. min and max are only
      // widened, so the caller must start them at opposite extremes.
      geometry->getAABBRef(frame, &lo, &hi, eps);
      for (int i = 0; i < 3; ++i) {
        min[i] = std::min(min[i], lo[i]);
        max[i] = std::max(max[i], hi[i]);
      }
    }
  }
  for (const ZyAssembly* sub : mSubAssemblies)
    if (sub) sub->_getBoundingBoxOriented(frame, min, max, eps);
}

// The box's centre, placed by the assembly's frame and then seen from ref.
void ZyAssembly::getBoundingBoxOriented(const ZyTransform& ref, ZyOBB* obb, double eps) const {
  if (!obb) return;
  const ZyTransform& frame = getTransform();
  ZyMath::Vector3T<double> min(DBL_MAX, DBL_MAX, DBL_MAX), max(-DBL_MAX, -DBL_MAX, -DBL_MAX);
  _getBoundingBoxOriented(frame, min, max, eps);
  ZyTransform placed;
  // The centre is still in the assembly frame's coordinates here; the next step takes it to world
  // and the one after into ref. A range of 1 to 5 on an axis gives centre 3.
  placed.setTranslation((min + max) * 0.5);
  placed.postCompound(frame);
  placed.postCompoundWithInverse(ref);
  // Full side lengths, not half extents: a range of 1 to 5 gives 4.
  for (int i = 0; i < 3; ++i) obb->dims[i] = max[i] - min[i];
  obb->transform = placed;
}

// --- observers ---

// Left on the first assembly's list, the observer would be called by it after it moved here, and
// after its own end.
void ZyAssembly::registerObserver(ZyAssemblyObserver* observer) {
  if (!observer) return;
  if (std::binary_search(mObservers.begin(), mObservers.end(), observer, observerPrecedes)) return;
  if (observer->mAssembly && observer->mAssembly != this) observer->mAssembly->unregisterObserver(observer);
  // Inserting at the lower bound keeps the list sorted by address, as the searches for registering
  // and unregistering require. The order of callbacks therefore follows addresses, not the order
  // of registration.
  mObservers.insert(std::lower_bound(mObservers.begin(), mObservers.end(), observer, observerPrecedes), observer);
  observer->mAssembly = this;
}

void ZyAssembly::unregisterObserver(ZyAssemblyObserver* observer) {
  if (!observer) return;
  const auto at = std::lower_bound(mObservers.begin(), mObservers.end(), observer, observerPrecedes);
  // An observer that is not listed here keeps its link, which may name another assembly.
  if (at == mObservers.end() || *at != observer) return;
  mObservers.erase(at);
  // Clearing the link keeps the observer's destructor from reaching for an assembly that is gone.
  // That destructor covers the opposite case, where the observer ends first.
  observer->mAssembly = nullptr;
}

ZyAssemblyObserver::~ZyAssemblyObserver() {
  if (mAssembly) mAssembly->unregisterObserver(this);
}

// --- state ---

ZyAssemblyState* ZyAssembly::createState() const {
  // The state is newly allocated and passes to the caller. Sub-assemblies are not recorded; only
  // this assembly's own parts, constraints, attachments and extensions are.
  ZyAssemblyState* state = new ZyAssemblyState;
  state->selfCollide = mSelfCollide;
  for (const ZyPart* part : mParts)
    if (part) state->partStates.push_back(part->createState());
  // A constraint's state is stored together with a pointer to its constraint, because the restore
  // starts from the constraint and hands it the state.
  for (ZyConstraint* constraint : mConstraints)
    if (constraint) state->constraintStates.push_back({ZyPointer<ZyConstraint>(constraint), constraint->createState()});
  for (const ZyAttachment* attachment : mAttachments)
    if (attachment) state->attachmentStates.push_back(attachment->createState());
  for (const ZyDynamicsExtension* extension : mExtensions)
    if (extension) state->extensionStates.push_back(extension->createState());
  return state;
}

// Each state goes back into the object it was made from; objects destroyed or moved to another
// holder since are skipped, and objects added since are left alone.
bool ZyAssembly::restoreState(ZyAssemblyState* state) {
  // True means a state was given, not that each object could be restored. The state is neither
  // emptied nor deleted.
  if (!state) return false;
  restorePartAndConstraintStates(state);
  restoreAttachmentAndExtensionStates(state);
  return true;
}

// Parts come back before any weld is made again: a part restored while welded would carry its
// island along and take the island's velocity.
void ZyAssembly::restorePartAndConstraintStates(ZyAssemblyState* state) {
  // Marks the self-collision rules dirty only if the flag differs, so the next preStep rebuilds
  // them when needed.
  setSelfCollide(state->selfCollide);
  for (ZyPartState* partState : state->partStates) {
    const ZyPart* part = partState ? partState->getPart() : nullptr;
    // The owner is compared as well, so a part that has moved to another assembly is not pulled
    // back to its old placement.
    if (part && part->getAssembly() == this) partState->restore();
  }
  for (const ZyAssemblyState::ConstraintEntry& entry : state->constraintStates) {
    ZyConstraint* constraint = entry.constraint.get();
    if (entry.state && constraint && constraint->getAssembly() == this) constraint->restoreState(entry.state);
  }
}

// The extensions come last and find the parts welded as they were.
void ZyAssembly::restoreAttachmentAndExtensionStates(ZyAssemblyState* state) {
  for (ZyAttachmentState* attachmentState : state->attachmentStates) {
    const ZyAttachment* attachment = attachmentState ? attachmentState->attachment.get() : nullptr;
    if (attachment && attachment->getAssembly() == this) attachmentState->restore();
  }
  for (ZyDynamicsExtensionState* extensionState : state->extensionStates) {
    // Compared by container below, since an extension may have been given to a holder that is not
    // an assembly.
    ZyDynamicsExtension* extension = extensionState ? extensionState->getExtension() : nullptr;
    if (extension && extension->getContainer() == this) extension->restoreState(extensionState);
  }
}

// --- the state and the container ---

ZyAssemblyState::ZyAssemblyState(ZyAssemblyState&& other) noexcept
    : selfCollide(other.selfCollide),
      partStates(std::move(other.partStates)),
      constraintStates(std::move(other.constraintStates)),
      attachmentStates(std::move(other.attachmentStates)),
      extensionStates(std::move(other.extensionStates)) {
  // The lists hold owning raw pointers. Emptying the source makes sure, whatever the move leaves
  // in it, that its destructor does not delete states that now belong here.
  other.partStates.clear();
  other.constraintStates.clear();
  other.attachmentStates.clear();
  other.extensionStates.clear();
}

ZyAssemblyState& ZyAssemblyState::operator=(ZyAssemblyState&& other) noexcept {
  // Without this test, clear would delete the very states that are to be moved.
  if (this == &other) return *this;
  // The states held so far are deleted first, as overwriting the lists would leak them.
  clear();
  selfCollide = other.selfCollide;
  partStates = std::move(other.partStates);
  constraintStates = std::move(other.constraintStates);
  attachmentStates = std::move(other.attachmentStates);
  extensionStates = std::move(other.extensionStates);
  other.partStates.clear();
  other.constraintStates.clear();
  other.attachmentStates.clear();
  other.extensionStates.clear();
  return *this;
}

ZyAssemblyState::~ZyAssemblyState() { clear(); }

void ZyAssemblyState::clear() {
  // Deletes the recorded states, not the parts, constraints, attachments and extensions they
  // describe. Null entries are fine for delete.
  for (ZyPartState* partState : partStates) delete partState;
  for (ConstraintEntry& entry : constraintStates) delete entry.state;
  for (ZyAttachmentState* attachmentState : attachmentStates) delete attachmentState;
  for (ZyDynamicsExtensionState* extensionState : extensionStates) delete extensionState;
  // Emptying the lists makes a later clear harmless, as when an object cleared by an assignment is
  // destroyed.
  partStates.clear();
  constraintStates.clear();
  attachmentStates.clear();
  extensionStates.clear();
}

void ZyAssemblyContainer::addAssembly(ZyAssembly* assembly) {
  if (!assembly) return;
  // The previous container lets go first. Its removal sets the link to null, so setContainer(this)
  // has to follow. No list is kept here; the link held by the assembly is all that changes.
  if (assembly->getContainer() && assembly->getContainer() != this) assembly->getContainer()->removeAssembly(assembly);
  assembly->setContainer(this);
}

void ZyAssemblyContainer::removeAssembly(ZyAssembly* assembly) {
  if (assembly) assembly->setContainer(nullptr);
}

}  // namespace Zy
