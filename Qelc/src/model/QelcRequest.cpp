// Requests: the defaults and the default request that new pairs take.
#include "QelcRequest.h"

#include <cstring>
#include <mutex>

#include "QelCheck.h"

namespace {

// The system installs its default request while worlds on other threads greet pairs with it:
// the pointer (and the built-in record's refill) is written and read under this lock.
std::mutex gDefaultRequestMutex;

constexpr QelcRequest kDefaults = {
    4,      // contact max count
    0,      // face normals first
    0.1,    // collinear threshold
    0.05,   // max penetration factor
    4,      // group max count
    0.5,    // group angle cosine tolerance
    0,      // compute area
    0,      // group normal method
    0.001,  // contact matching epsilon
    2,      // reduction mode
    false,  // area-only removal
    true,   // normalize volume
};

}  // namespace

// Filled at load, so that a pair reset before the framework exists still gets a request.
QelcRequest gQelcDefaultRequestObject = kDefaults;
QelcRequest* gQelcDefaultRequest = &gQelcDefaultRequestObject;

void QelcRequestInit(QelcRequest* request) {
  QEL_REFUSE_NULL(request, , "Request");
  *request = kDefaults;
}

void QelcRequestCopy(const QelcRequest* from, QelcRequest* to) {
  QEL_REFUSE_IF(!from || !to, , "Request is null.\n");
  *to = *from;
}

void QelcRequestDefaultInit() {
  std::lock_guard<std::mutex> lock(gDefaultRequestMutex);
  // Pairs read the built-in record, and a pair's reset the pointer, without this lock: both are
  // written only when they change, so a further world's start writes nothing they read. memcpy
  // keeps the padding equal to kDefaults'.
  if (std::memcmp(&gQelcDefaultRequestObject, &kDefaults, sizeof kDefaults) != 0)
    std::memcpy(&gQelcDefaultRequestObject, &kDefaults, sizeof kDefaults);
  if (gQelcDefaultRequest != &gQelcDefaultRequestObject) gQelcDefaultRequest = &gQelcDefaultRequestObject;
}

QelcRequest* QelcGetDefaultRequestPtr() {
  std::lock_guard<std::mutex> lock(gDefaultRequestMutex);
  return gQelcDefaultRequest;
}

void QelcSetDefaultRequestPtr(QelcRequest* request) {
  QEL_REFUSE_NULL(request, , "Request");
  std::lock_guard<std::mutex> lock(gDefaultRequestMutex);
  gQelcDefaultRequest = request;
}
