#pragma once
// The contact-generation settings a model pair uses. The pair functions and the contact
// reduction read them; the field order is shared with the pair tests and the response layer.

struct QelcRequest {
  int contactMaxCount;              // most contacts per normal group (4)
  int faceNormalsFirst;             // read by the pair functions, not by the core (0)
  double collinearThreshold;        // relative tolerance for nearly collinear contacts (0.1)
  double maxPenetrationFactor;      // share of a half extent a pair may move per sub-step (0.05)
  int groupMaxCount;                // most normal groups (4)
  double groupAngleCosTolerance;    // a normal joins a group above this dot product (0.5)
  int computeArea;                  // non-zero: the reduction computes each group's surface (0)
  int groupNormalMethod;            // 0 first normal, 1 sum, 2 not implemented, 3 penetration-weighted (0)
  double contactMatchingEpsilon;    // read outside the core (0.001)
  int reductionMode;                // 1 pure area maximisation, else the deepest is kept (2)
  bool areaOnlyRemoval;             // surplus hull contacts removed by least area alone (false)
  bool normalizeVolume;             // convex reduction turns volume shares into separations (true)
};

// The request new pairs get. Never null: it points at gQelcDefaultRequestObject, filled with the
// defaults above, until the system installs its own. It may change while other threads greet
// pairs: it is written and read under a lock, so read it through QelcGetDefaultRequestPtr.
extern QelcRequest* gQelcDefaultRequest;
extern QelcRequest gQelcDefaultRequestObject;

// Fills request with the defaults above.
void QelcRequestInit(QelcRequest* request);
// Copies every field of from into to.
void QelcRequestCopy(const QelcRequest* from, QelcRequest* to);
// Refills the built-in record with the defaults and makes it the default request.
void QelcRequestDefaultInit();
QelcRequest* QelcGetDefaultRequestPtr();
// The request must outlive every pair that takes it; null is refused.
void QelcSetDefaultRequestPtr(QelcRequest* request);
