// Requests: the defaults and the default request that new pairs take.
#include "QelcRequest.h"

#include "QelCheck.h"

namespace {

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
  QelcRequestInit(&gQelcDefaultRequestObject);
  gQelcDefaultRequest = &gQelcDefaultRequestObject;
}

QelcRequest* QelcGetDefaultRequestPtr() { return gQelcDefaultRequest; }

void QelcSetDefaultRequestPtr(QelcRequest* request) {
  QEL_REFUSE_NULL(request, , "Request");
  gQelcDefaultRequest = request;
}
