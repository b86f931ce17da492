// A part with automatic merging leaves its merge when one of its pairs starts or stops touching,
// or when it no longer moves with its contact partner at one of their contacts; the part's next
// automatic-merge evaluation then takes it out.
#include <Zy/ZyPart>
#include <Zy/ZyUniverse>

#include "QelcContact.h"
#include "ZyAutoMergeRelease.h"

namespace Zy {

namespace {

using Vector3 = ZyMath::Vector3T<double>;

// Active for this call: may merge and has not been asked to leave yet.
bool activeForRelease(const ZyPart* part) { return part->isAutoMergeEnabled() && !part->isUnmergeRequested(); }

// One side of the pair, judged by its own thresholds scaled by its tolerance scale.
struct ReleaseJudge {
  ZyPart* part;
  double scale;
  bool angularOk;
  void judge(const Vector3& u, const Vector3& uOther, const Vector3& a, const Vector3& aOther, bool bothDynamic) {
    if (!activeForRelease(part)) return;
    bool keep = angularOk && Near(u, uOther, scale * part->getAutoSleepLinearSpeedThreshold());
    if (keep && bothDynamic) keep = Near(a, aOther, scale * part->getAutoSleepLinearAccelerationThreshold());
    if (!keep) part->autoUnmerge();
  }
};

}  // namespace

bool Near(const Vector3& a, const Vector3& b, double tol) {
  return ZyUniverse::close(a[0], b[0], tol) && ZyUniverse::close(a[1], b[1], tol) && ZyUniverse::close(a[2], b[2], tol);
}

void ReleaseAutoMerged(ZyPart* p1, ZyPart* p2, ZyUniverse::eIntersectEventType type, const QelcIntersectResult* r) {
  if (type == ZyUniverse::kFirstIntersection || type == ZyUniverse::kDisjoint) {
    for (ZyPart* part : {p1, p2})
      if (part && part->getControl() == ZyPart::kControlDynamic && part->isAutoMergeEnabled()) part->autoUnmerge();
    return;
  }
  if (type != ZyUniverse::kStillIntersecting || !p1 || !p2 || !r) return;
  if (!p1->isAutoMergeEnabled() && !p2->isAutoMergeEnabled()) return;
  // Accelerations mean something only between two dynamic parts.
  const bool bothDynamic =
      p1->getEffectiveControl() == ZyPart::kControlDynamic && p2->getEffectiveControl() == ZyPart::kControlDynamic;
  const double f1 = p1->getAutoMergeToleranceScale();
  const double f2 = p2->getAutoMergeToleranceScale();
  const Vector3 w1 = p1->getAngularVelocity(), w2 = p2->getAngularVelocity();
  bool angular1 = Near(w1, w2, f1 * p1->getAutoSleepAngularSpeedThreshold());
  bool angular2 = Near(w1, w2, f2 * p2->getAutoSleepAngularSpeedThreshold());
  if (bothDynamic) {
    const Vector3 alpha1 = p1->getAngularAcceleration(), alpha2 = p2->getAngularAcceleration();
    angular1 = angular1 &&
               (!activeForRelease(p1) || Near(alpha1, alpha2, f1 * p1->getAutoSleepAngularAccelerationThreshold()));
    angular2 = angular2 &&
               (!activeForRelease(p2) || Near(alpha1, alpha2, f2 * p2->getAutoSleepAngularAccelerationThreshold()));
  }
  ReleaseJudge judge1{p1, f1, angular1};
  ReleaseJudge judge2{p2, f2, angular2};
  for (int i = 0; i < r->contactCount; ++i) {
    if (!activeForRelease(p1) && !activeForRelease(p2)) break;
    const lsVec3& q = r->contacts[i].position;
    const Vector3 p(q.x, q.y, q.z);
    const Vector3 u1 = p1->getLinearVelocityAtAbsolutePosition(p), u2 = p2->getLinearVelocityAtAbsolutePosition(p);
    Vector3 a1, a2;
    if (bothDynamic) {
      a1 = p1->getLinearAccelerationAtAbsolutePosition(p);
      a2 = p2->getLinearAccelerationAtAbsolutePosition(p);
    }
    judge1.judge(u1, u2, a1, a2, bothDynamic);
    judge2.judge(u2, u1, a2, a1, bothDynamic);
  }
}

}  // namespace Zy
