#pragma once
// The narrow phase's record of two models whose boxes overlap: the two models, the request that
// governs contact generation, the interaction functions copied at hello, and the slots the
// interaction functions and the response layer keep per pair. In the running system every pair
// lives inside a pair node of the broad phase; composite collisions reset temporary pairs on the
// stack. The field order is shared with the pair tests and the response layer; the function
// slots have the types of the interaction table's slots.
#include <cstdint>

#include "QelcInteractions.h"
#include "QelcModel.h"
#include "QelcRequest.h"

// Flags of a pair.
enum : uint32_t {
  kQelcPairWasIntersecting = 1u << 0,  // kept by the response layer from one step to the next
  kQelcPairGoodbyeDone = 1u << 2,      // set by goodbye, cleared by hello
};

struct QelcModelPair {
  QelcModel* modelA;
  QelcModel* modelB;
  QelcRequest* request;  // never null; the default request at reset
  void* userData;        // the response layer's per-pair object
  void* interactionData; // made by hello, released by goodbye
  QelcIntersectFn intersect;
  QelcPathIntersectFn pathIntersect;
  QelcSafeTimeFn safeTime;
  QelcGoodbyeFn goodbye;
  QelcUsesMultithreadingFn usesMultithreading;
  void* responseData;    // the response layer's record for the pair
  uint32_t flags;
};

// Sets the two models, clears every other slot and takes the current default request.
void QelcModelPairReset(QelcModelPair* pair, QelcModel* modelA, QelcModel* modelB);
// A reset pair from the memory table; null (logged) when it cannot be had.
QelcModelPair* QelcModelPairCreate(QelcModel* modelA, QelcModel* modelB);
// Frees the record only; nothing it points at is released.
void QelcModelPairDestroy(QelcModelPair* pair);
void QelcModelPairGetModels(const QelcModelPair* pair, QelcModel** modelA, QelcModel** modelB);
// Null selects the default request.
void QelcModelPairSetRequestPtr(QelcModelPair* pair, QelcRequest* request);
QelcRequest* QelcModelPairGetRequestPtr(const QelcModelPair* pair);
void QelcModelPairSetUserData(QelcModelPair* pair, void* data);
void* QelcModelPairGetUserData(const QelcModelPair* pair);
void QelcModelPairSetResponseData(QelcModelPair* pair, void* data);
void* QelcModelPairGetResponseData(const QelcModelPair* pair);
void QelcModelPairSetWasIntersecting(QelcModelPair* pair, int flag);
int QelcModelPairGetWasIntersecting(const QelcModelPair* pair);
