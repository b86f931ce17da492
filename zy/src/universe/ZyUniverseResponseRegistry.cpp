// The universe's queries on clones of response models and its part-part collision requests: the
// bridge's symmetric request table, grown on demand up to a cap on request IDs.
#include <Zy/ZyBridge>
#include <Zy/ZyCollisionPairRequest>
#include <Zy/ZyResponseModel>
#include <Zy/ZyResponseModelClone>
#include <Zy/ZyUniverse>
#include <ZyFoundation/ZyLog.h>

#include <algorithm>

#include "QelCheck.h"

namespace Zy {

namespace {

constexpr const char* kScope = "ZyUniverse";

}  // namespace

bool ZyUniverse::isResponseIDCloneOf(int a, int b) const {
  if (!isResponseIDValid(a) || !isResponseIDValid(b)) return false;
  const ZyResponseModelClone* clone = ZyResponseModelClone::cast(getResponseModel(a));
  const ZyResponseModel* cloned = clone ? clone->getClonedModel() : nullptr;
  return cloned && cloned->getResponseID() == b;
}

// The table holds a request per unordered pair of IDs: an ID near INT_MAX would overflow the
// growth to max + 1, and a million IDs would ask for half a trillion requests.
ZyCollisionPairRequest* ZyUniverse::getPartPartCollisionPairRequest(int a, int b) {
  QEL_REFUSE_IN(kScope, a < 0 || b < 0, nullptr, "negative request ID (%d, %d).\n", a, b);
  const int high = std::max(a, b);
  QEL_REFUSE_IN(kScope, high >= kPartPartRequestIDCap, nullptr, "request ID %d is not below %d.\n", high,
                kPartPartRequestIDCap);
  if (!mBridge) return nullptr;
  const size_t needed = static_cast<size_t>(high) + 1;
  if (needed > mBridge->getCollisionPairRequestCount()) mBridge->setCollisionPairRequestCount(needed);
  return &mBridge->getCollisionPairRequest(static_cast<unsigned int>(a), static_cast<unsigned int>(b));
}

// A template at or above the count is grown into the table together with the new ID, which
// stays the old count. The row is copied in increasing order, so that (n, n) takes the
// request of (templateID, templateID) written at i = templateID.
int ZyUniverse::getNewPartPartCollisionRequestID(int templateID) {
  QEL_REFUSE_IN(kScope, templateID < 0, -1, "negative template request ID %d.\n", templateID);
  QEL_REFUSE_IN(kScope, templateID >= kPartPartRequestIDCap, -1, "template request ID %d is not below %d.\n",
                templateID, kPartPartRequestIDCap);
  if (!mBridge) return -1;
  const size_t count = mBridge->getCollisionPairRequestCount();
  QEL_REFUSE_IN(kScope, count >= static_cast<size_t>(kPartPartRequestIDCap), -1,
                "the request table already holds %d IDs.\n", kPartPartRequestIDCap);
  const size_t grown = std::max(count + 1, static_cast<size_t>(templateID) + 1);
  if (!mBridge->setCollisionPairRequestCount(grown)) {
    ZyAssertImplementation(__FILE__, __LINE__, "setCollisionPairRequestCount",
                           "ZyUniverse::getNewPartPartCollisionRequestID: internal error occurred while resizing "
                           "collision request table.\n");
    return -1;
  }
  const unsigned int n = static_cast<unsigned int>(count);
  const unsigned int t = static_cast<unsigned int>(templateID);
  for (unsigned int i = 0; i <= n; ++i) {
    const ZyCollisionPairRequest request = mBridge->getCollisionPairRequest(i, t);
    mBridge->getCollisionPairRequest(i, n) = request;
  }
  return static_cast<int>(n);
}

}  // namespace Zy
