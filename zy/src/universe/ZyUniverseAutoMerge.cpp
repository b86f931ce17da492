// Automatic merging, universe side: once per solve phase, the two parts of a dynamics contact
// are linked into one island when both allow it, both have been quiet long enough and they move
// alike at the contact. Dropping the link is each part's own decision, taken right afterwards.
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyDynamicsContact>
#include <Zy/ZyPart>
#include <Zy/ZyPartMerging>
#include <Zy/ZyUniverse>

#include <algorithm>
#include <cmath>

#include "ZyAutoMergeRelease.h"

namespace Zy {

namespace {

using Vector3 = ZyMath::Vector3T<double>;

// Both parts allow it: each has the flag, or one has it and rides on an animated partner.
bool mayMerge(const ZyPart* a, const ZyPart* b) {
  if (a->isAutoMergeEnabled() && b->isAutoMergeEnabled()) return true;
  if (a->isAutoMergeEnabled()) return b->getEffectiveControl() == ZyPart::kControlAnimated;
  if (b->isAutoMergeEnabled()) return a->getEffectiveControl() == ZyPart::kControlAnimated;
  return false;
}

// Quiet for its step-live threshold, no unmerge asked for, and not static (a static part would
// make the whole island static).
bool quiet(const ZyPart* p) {
  return p->getAutoMergeStepCount() >= p->getAutoSleepStepLiveThreshold() && !p->isUnmergeRequested() &&
         p->getEffectiveControl() != ZyPart::kControlStatic;
}

// The two parts move alike at p. Against an animated part only the other part's speed
// thresholds judge, and accelerations are not compared (the animated part's are prescribed).
bool moveAlike(ZyPart* a, ZyPart* b, const Vector3& p) {
  const bool animatedA = a->getEffectiveControl() == ZyPart::kControlAnimated;
  const bool animatedB = b->getEffectiveControl() == ZyPart::kControlAnimated;
  double linear, angular;
  if (animatedB || animatedA) {
    const ZyPart* judge = animatedB ? a : b;
    linear = judge->getAutoSleepLinearSpeedThreshold();
    angular = judge->getAutoSleepAngularSpeedThreshold();
  } else {
    linear = std::min(a->getAutoSleepLinearSpeedThreshold(), b->getAutoSleepLinearSpeedThreshold());
    angular = std::min(a->getAutoSleepAngularSpeedThreshold(), b->getAutoSleepAngularSpeedThreshold());
    const double linearAcceleration =
        std::min(a->getAutoSleepLinearAccelerationThreshold(), b->getAutoSleepLinearAccelerationThreshold());
    const double angularAcceleration =
        std::min(a->getAutoSleepAngularAccelerationThreshold(), b->getAutoSleepAngularAccelerationThreshold());
    if (!Near(a->getLinearAccelerationAtAbsolutePosition(p), b->getLinearAccelerationAtAbsolutePosition(p),
              linearAcceleration) ||
        !Near(a->getAngularAcceleration(), b->getAngularAcceleration(), angularAcceleration))
      return false;
  }
  return Near(a->getAngularVelocity(), b->getAngularVelocity(), angular) &&
         Near(a->getLinearVelocityAtAbsolutePosition(p), b->getLinearVelocityAtAbsolutePosition(p), linear);
}

}  // namespace

bool ZyUniverse::close(double x, double y, double t) {
  const double d = std::fabs(x - y);
  if (std::fabs(x) <= t || std::fabs(y) <= t) return d <= t;
  return d / std::fabs(x) <= t && d / std::fabs(y) <= t;
}

// Of a run of contacts between the same two parts only the first is examined. The successor is
// read before a merge, which re-binds the merged parts' contacts.
void ZyUniverse::computeAutoMerging() {
  ZyPart* lastA = nullptr;
  ZyPart* lastB = nullptr;
  for (DynamicsContactIterator it = dynamicsContactBegin(), next; it != dynamicsContactEnd(); it = next) {
    next = it;
    ++next;
    ZyDynamicsContact* contact = *it;
    ZyCollisionGeometry* first = nullptr;
    ZyCollisionGeometry* second = nullptr;
    contact->getCollisionGeometryPair(&first, &second);
    if (!first || !second) continue;
    ZyPart* a = first->getPartRecursive();
    ZyPart* b = second->getPartRecursive();
    if (a == lastA && b == lastB) continue;
    lastA = a;
    lastB = b;
    if (!a || !b || !mayMerge(a, b) || !quiet(a) || !quiet(b)) continue;
    if (a->_getAutoMergeLinks().count(b)) continue;
    double position[3];
    contact->getPosition(position);
    if (!moveAlike(a, b, Vector3(position[0], position[1], position[2]))) continue;
    const ZyPartMerging::Link link = ZyPartMerging::addLink(a, b);
    if (link == ZyPartMerging::kInvalidLink) continue;
    a->_getAutoMergeLinks()[b] = link;
    b->_getAutoMergeLinks()[a] = link;
    a->mUnmergeRequested = false;
    b->mUnmergeRequested = false;
  }
}

}  // namespace Zy
