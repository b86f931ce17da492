/*
 * Holds the settings of a contact request in one QelcRequest record per object. The constructors
 * allocate the record and fill it with defaults or from another request, assignment copies into
 * the existing record, and the destructor deletes it. Several setters check their value before it
 * reaches the record: non-finite numbers and unknown normal methods are refused, and too large a
 * group count is cut down.
 */
#include <Zy/ZyCollisionPairRequest>
#include <ZyFoundation/ZyLog.h>

#include "QelCheck.h"

#include <cmath>

namespace Zy {

ZyCollisionPairRequest::ZyCollisionPairRequest() : mRequest(new QelcRequest{}) { QelcRequestInit(mRequest); }

// Delegating first means the record exists, with its defaults, before the setters write to it.
ZyCollisionPairRequest::ZyCollisionPairRequest(int contactMaxCount, bool faceNormalsFirst)
    : ZyCollisionPairRequest() {
  setContactMaxCount(contactMaxCount);
  setFaceNormalsFirst(faceNormalsFirst);
}

ZyCollisionPairRequest::ZyCollisionPairRequest(const ZyCollisionPairRequest& other) : mRequest(new QelcRequest{}) {
  QelcRequestCopy(other.mRequest, mRequest);
}

ZyCollisionPairRequest& ZyCollisionPairRequest::operator=(const ZyCollisionPairRequest& other) {
  if (this != &other) QelcRequestCopy(other.mRequest, mRequest);
  return *this;
}

ZyCollisionPairRequest::~ZyCollisionPairRequest() { delete mRequest; }

void ZyCollisionPairRequest::setCollinearThreshold(double threshold) {
  QEL_REFUSE_IN("ZyCollisionPairRequest", !std::isfinite(threshold), , "Threshold %g is not finite.\n", threshold);
  mRequest->collinearThreshold = threshold;
}

void ZyCollisionPairRequest::setMaxPenetrationFactor(double factor) {
  // Both ends are excluded, so 0 and 1 leave the old factor in place without a message. NaN fails
  // both comparisons and is ignored too.
  if (factor > 0.0 && factor < 1.0) mRequest->maxPenetrationFactor = factor;
}

void ZyCollisionPairRequest::setGroupMaxCount(int count) {
  if (count > kMaxGroupCount) {
    LogDebug("ZyCollisionPairRequest::setGroupMaxCount: @a maxCount exeeds max count (%d)\n", kMaxGroupCount);
    count = kMaxGroupCount;
  }
  mRequest->groupMaxCount = count;
}

void ZyCollisionPairRequest::setGroupAngleCosineTolerance(double tolerance) {
  QEL_REFUSE_IN("ZyCollisionPairRequest", !std::isfinite(tolerance), , "Tolerance %g is not finite.\n", tolerance);
  mRequest->groupAngleCosTolerance = tolerance;
}

void ZyCollisionPairRequest::setGroupNormalMethod(GroupNormalMethodEnum method) {
  // The range test takes the enumerators between these two to be contiguous.
  QEL_REFUSE_IN("ZyCollisionPairRequest", method < kGroupNormalFirstContact || method > kGroupNormalPenetrationWeighted, ,
                "Method %d is not a group normal method.\n", static_cast<int>(method));
  mRequest->groupNormalMethod = method;
}

void ZyCollisionPairRequest::setContactMatchingEpsilon(double epsilon) {
  QEL_REFUSE_IN("ZyCollisionPairRequest", !std::isfinite(epsilon), , "Epsilon %g is not finite.\n", epsilon);
  mRequest->contactMatchingEpsilon = epsilon;
}

}  // namespace Zy
