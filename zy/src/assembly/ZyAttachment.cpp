// Attachment points and attachments: joining two points welds their parts with a merge link,
// detaching removes it; moving a point rebuilds the welds through it.
#include <Zy/ZyAssembly>
#include <Zy/ZyAttachment>
#include <Zy/ZyAttachmentPoint>
#include <Zy/ZyAttachmentState>
#include <Zy/ZyPart>
#include <Zy/ZyUniverse>
#include <ZyFoundation/ZyLog.h>
#include <ZyMath/ZyEulerAngles.h>

#include <algorithm>
#include <string>

namespace Zy {

namespace {

// Welds parts together through pairs of points: a point holds a transform relative to its part,
// and an attachment holds two points, an on/off flag and the id of one merge link. Control ends in
// ZyAttachment::attach, which keeps the flag, both points' attachment lists and the link in step.
// Setters that move a point or change its part detach first and attach again after the change.
// attachTo reuses an attachment or creates one, owned by the lowest shared assembly, and a saved
// state is replayed through the same attach calls.
const char* nameOf(const ZyBase* object) { return object ? object->getName() : "null"; }

// The lowest assembly whose tree holds both a and b (an assembly is in its own tree); null when
// they lie in separate trees.
ZyAssembly* commonAssembly(ZyAssembly* a, ZyAssembly* b) {
  if (!a || !b) return nullptr;
  // Climbs from a, so the first hit is the lowest. With arm and leg both children of robot, arm
  // does not hold leg and robot is returned.
  for (ZyAssembly* at = a; at; at = at->getParentAssembly())
    if (b->isInTreeOf(at)) return at;
  return nullptr;
}

}  // namespace

// --- attachment point ---

ZyAttachmentPoint::ZyAttachmentPoint() = default;

ZyAttachmentPoint::ZyAttachmentPoint(ZyPart* part) { setPart(part); }

ZyAttachmentPoint::~ZyAttachmentPoint() {
  detach(nullptr);
  if (mAssembly) mAssembly->removeAttachmentPoint(this);
}

ZyMath::Vector3T<double> ZyAttachmentPoint::getRelOrientationEulerAngles() const {
  return ZyEulerAngles::fromMatrix44(mRelative).getAngles();
}

ZyTransform ZyAttachmentPoint::getTransform() const {
  ZyTransform world = mRelative;
  if (mPart) world.postCompound(mPart->getTransform());
  return world;
}

ZyMath::Vector3T<double> ZyAttachmentPoint::getVelocity() const {
  if (!mPart) return ZyMath::Vector3T<double>(0, 0, 0);
  return mPart->getLinearVelocityAtRelativePosition(mRelative.getTranslation());
}

template <class Change>
void ZyAttachmentPoint::rebuildWelds(Change&& change) {
  // detach empties mAttachments, so the list to restore is copied first. detach also resets each
  // link id, which is why attach(true) makes a fresh link after the change.
  const std::vector<ZyAttachment*> attached = mAttachments;
  detach(nullptr);
  change();
  for (ZyAttachment* attachment : attached) attachment->attach(true);
}

void ZyAttachmentPoint::setTransform(const ZyTransform& world) {
  rebuildWelds([&] {
    // Solves relative · part = world, the reverse of getTransform: without rotation, world x = 7
    // on a part at x = 5 stores 2. Without a part, mRelative holds the world transform itself.
    if (mPart)
      mRelative.compoundFirstThenInverseSecond(world, mPart->getTransform());
    else
      mRelative = world;
  });
}

void ZyAttachmentPoint::setRelativeTransform(const ZyTransform& relative) {
  rebuildWelds([&] { mRelative = relative; });
}

void ZyAttachmentPoint::setRelPosition(const ZyMath::Vector3T<double>& position) {
  rebuildWelds([&] { mRelative.setTranslation(position); });
}

void ZyAttachmentPoint::setRelOrientationEulerAngles(const ZyMath::Vector3T<double>& angles) {
  rebuildWelds([&] {
    ZyTransform relative = ZyEulerAngles(angles).toMatrix44();
    relative.setTranslation(mRelative.getTranslation());
    mRelative = relative;
  });
}

bool ZyAttachmentPoint::setPart(ZyPart* part) {
  const std::vector<ZyAttachment*> attached = mAttachments;
  // Must run before mPart changes: attach(false) removes the link only while both points have a
  // part, yet forgets its id either way, so clearing the part first would leave a weld that
  // nothing here could remove.
  detach(nullptr);
  if (mAssembly && part && part->getAssembly() != mAssembly) {
    LogDebug("ZyAttachmentPoint '%s' can not use part '%s': part must be in assembly of attachment point.\n", getName(),
             part->getName());
    return false;
  }
  // Read while the old part is still set. Going from one part to another keeps the point's place
  // in the world: without rotation, relative x = 1 on a part at x = 2 is world 3, which becomes -2
  // on a new part at x = 5. A point that had no part starts at the new part's origin.
  const ZyTransform world = getTransform();
  const bool hadPart = mPart.get() != nullptr;
  mPart = part;
  if (hadPart) {
    if (mPart)
      mRelative.compoundFirstThenInverseSecond(world, mPart->getTransform());
    else
      mRelative = world;
  } else {
    mRelative = ZyTransform();
  }
  if (part)
    for (ZyAttachment* attachment : attached) attachment->attach(true);
  return true;
}

ZyAttachment* ZyAttachmentPoint::findJoining(const std::vector<ZyAttachment*>& list,
                                             const ZyAttachmentPoint* other) const {
  for (ZyAttachment* attachment : list)
    if (attachment && attachment->joins(this, other)) return attachment;
  return nullptr;
}

bool ZyAttachmentPoint::isAttached(const ZyAttachmentPoint* other) const {
  if (!other) return !mAttachments.empty();
  return findJoining(mAttachments, other) != nullptr;
}

void ZyAttachmentPoint::detach(ZyAttachmentPoint* other) {
  if (!other) {
    // Each detach takes its attachment out of the list.
    while (!mAttachments.empty()) {
      ZyAttachment* last = mAttachments.back();
      last->attach(false);
      // attach(false) leaves the lists alone when either point is null, so such an attachment is
      // popped here; without this the loop would never end.
      if (!mAttachments.empty() && mAttachments.back() == last) mAttachments.pop_back();
    }
    return;
  }
  if (ZyAttachment* attachment = findJoining(mAttachments, other)) attachment->attach(false);
}

// Without a common assembly the new attachment would have no owner to delete it: refused.
bool ZyAttachmentPoint::attachTo(ZyAttachmentPoint* other) {
  ZyAssembly* owner = other ? commonAssembly(mAssembly, other->mAssembly) : nullptr;
  if (!canBeAttached(this, other) || !owner) {
    LogDebug("ZyAttachmentPoint '%s' and '%s' can not be attached.\n", getName(), nameOf(other));
    return false;
  }
  if (ZyAttachment* held = findJoining(mAttachments, other)) return held->attach(true);
  // A detached attachment is in neither point's list but can still be in an assembly's. Switching
  // it on again avoids a second attachment for the same pair, so the assemblies are searched from
  // this point's own up to the root.
  for (ZyAssembly* at = mAssembly; at; at = at->getParentAssembly())
    if (ZyAttachment* listed = findJoining(at->getAttachments(), other)) return listed->attach(true);
  ZyAttachment* made = new ZyAttachment(this, other, false);
  owner->addAttachment(made);
  if (!made->attach(true)) {
    owner->removeAttachment(made);
    delete made;
    return false;
  }
  return true;
}

bool ZyAttachmentPoint::canBeAttached(const ZyAttachmentPoint* a, const ZyAttachmentPoint* b) {
  if (!a || !b) {
    LogDebug("ZyAttachment cannot attach NULL ZyAttachmentPoint\n");
    return false;
  }
  if (a->isAttached(b) || b->isAttached(a)) return true;
  if (!a->getPart()) {
    LogDebug("ZyAttachment cannot use ZyAttachmentPoint [%s] from assembly [%s] because it has not part\n",
             a->getName(), nameOf(a->getAssembly()));
    return false;
  }
  if (!b->getPart()) {
    LogDebug("ZyAttachment cannot use ZyAttachmentPoint point [%s] from assembly [%s] because it has not part\n",
             b->getName(), nameOf(b->getAssembly()));
    return false;
  }
  if (a->getPart() == b->getPart()) {
    LogDebug("ZyAttachment cannot attach two ZyAttachmentPoint on the same ZyPart. Can't attach a part to itself.\n");
    return false;
  }
  if (!a->getAssembly() || !b->getAssembly()) {
    LogDebug("ZyAttachment cannot use ZyAttachmentPoint [%s] since the assembly is NULL\n",
             a->getAssembly() ? b->getName() : a->getName());
    return false;
  }
  // Equal pointers pass, two null universes included. The assemblies are dereferenced here, so the
  // null check above has to come first.
  if (a->getAssembly()->getUniverse() != b->getAssembly()->getUniverse()) {
    LogDebug("ZyAttachment cannot attach because points are not within the same universe\n");
    return false;
  }
  return true;
}

// --- attachment ---

ZyAttachment::ZyAttachment() = default;

ZyAttachment::ZyAttachment(ZyAttachmentPoint* a, ZyAttachmentPoint* b, bool attachNow)
    : mPoint1(a), mPoint2(b), mAttach(attachNow) {
  if (attachNow) attach(true);
  if (a && b) setName((std::string(a->getName()) + "+" + b->getName()).c_str());
}

ZyAttachment::~ZyAttachment() {
  attach(false);
  if (mAssembly) mAssembly->removeAttachment(this);
  if (mUniverse) mUniverse->removeAttachment(this);
}

bool ZyAttachment::joins(const ZyAttachmentPoint* a, const ZyAttachmentPoint* b) const {
  return (mPoint1.get() == a && mPoint2.get() == b) || (mPoint1.get() == b && mPoint2.get() == a);
}

bool ZyAttachment::isAttached() const {
  if (!mPoint1 || !mPoint2) return false;
  // The lookup finds an attachment between the same two points, not necessarily this one, so the
  // answer can be true while mAttach is false.
  return mAttach || mPoint1->findJoining(mPoint1->mAttachments, mPoint2) != nullptr;
}

bool ZyAttachment::setAttachmentPoints(ZyAttachmentPoint* a, ZyAttachmentPoint* b) {
  if (isAttached()) {
    LogDebug("ZyAttachmentPoint: [%s] Cannot change attachment points while they are attached. Detach first.\n",
             getName());
    return false;
  }
  mPoint1 = a;
  mPoint2 = b;
  return true;
}

bool ZyAttachment::attach(bool on) {
  // A refused request to attach takes the same path as a request to detach: the flag goes off,
  // both lists drop this attachment and the link is removed. Callers must therefore read the
  // result.
  const bool granted = on && ZyAttachmentPoint::canBeAttached(mPoint1, mPoint2);
  mAttach = granted;
  if (mPoint1 && mPoint2) {
    if (granted) {
      // The attachment joins each point's list once.
      for (ZyAttachmentPoint* point : {mPoint1.get(), mPoint2.get()}) {
        auto& list = point->mAttachments;
        if (std::find(list.begin(), list.end(), this) == list.end()) list.push_back(this);
      }
    } else {
      for (ZyAttachmentPoint* point : {mPoint1.get(), mPoint2.get()}) {
        auto& list = point->mAttachments;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
      }
      if (mPoint1->getPart() && mPoint2->getPart()) ZyPartMerging::removeLink(mLink);
      mLink = ZyPartMerging::kInvalidLink;
    }
  } else if (!granted) {
    mLink = ZyPartMerging::kInvalidLink;
  }
  // Testing the id makes attach(true) repeatable: a second call finds a valid link and adds no
  // other.
  if (mAttach && mLink.id == ZyPartMerging::kInvalidLink.id)
    mLink = ZyPartMerging::addLink(mPoint1->getPart(), mPoint2->getPart());
  return isAttached();
}

ZyAttachmentState* ZyAttachment::createState() const {
  auto* state = new ZyAttachmentState();
  state->attachment = const_cast<ZyAttachment*>(this);
  state->point1 = mPoint1.get();
  state->point2 = mPoint2.get();
  state->attached = isAttached();
  return state;
}

bool ZyAttachment::restoreState(ZyAttachmentState* state) {
  if (!state || state->attachment.get() != this) return false;
  if (state->point1.get() == mPoint1.get() && state->point2.get() == mPoint2.get()) {
    attach(state->attached);
    return true;
  }
  // Detaching comes first because setAttachmentPoints refuses while attached; the saved flag is
  // then applied to the restored points.
  attach(false);
  setAttachmentPoints(state->point1, state->point2);
  attach(state->attached);
  return true;
}

void ZyAttachmentState::restore() {
  if (attachment) attachment->restoreState(this);
}

}  // namespace Zy
