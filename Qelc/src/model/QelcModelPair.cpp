// Model pairs: reset, creation and the accessors of single slots.
#include "QelcModelPair.h"

#include <ZyFoundation/ZyLog.h>

#include "QelCheck.h"
#include "QelMemoryAPI.h"

// The pair keeps the pointer of the default request current at this moment, not a copy: a later
// change of the default pointer leaves the pair on the earlier record, while edits to that record
// show through. The models are stored as given, null included.
void QelcModelPairReset(QelcModelPair* pair, QelcModel* modelA, QelcModel* modelB) {
  QEL_REFUSE_NULL(pair, , "Pair");
  pair->modelA = modelA;
  pair->modelB = modelB;
  pair->request = QelcGetDefaultRequestPtr();
  pair->userData = nullptr;
  pair->interactionData = nullptr;
  pair->intersect = nullptr;
  pair->pathIntersect = nullptr;
  pair->safeTime = nullptr;
  pair->goodbye = nullptr;
  pair->usesMultithreading = nullptr;
  pair->responseData = nullptr;
  // Drops the was-intersecting bit too, so a reused pair starts as not intersecting.
  pair->flags = 0;
}

QelcModelPair* QelcModelPairCreate(QelcModel* modelA, QelcModel* modelB) {
  auto* pair = static_cast<QelcModelPair*>(QelMemoryAPI->create(sizeof(QelcModelPair)));
  if (!pair) {
    Zy::LogError("QelcModelPairCreate: cannot allocate a model pair.\n");
    return nullptr;
  }
  // Gives the new record's fields their first values; nothing may read the pair before this.
  QelcModelPairReset(pair, modelA, modelB);
  return pair;
}

// Releases the record alone: the models, the request and the user and response data stay with
// their owners.
void QelcModelPairDestroy(QelcModelPair* pair) { QelMemoryAPI->destroy(pair); }

void QelcModelPairGetModels(const QelcModelPair* pair, QelcModel** modelA, QelcModel** modelB) {
  QEL_REFUSE_NULL(pair, , "Pair");
  QEL_REFUSE_IF(!modelA || !modelB, , "Output is null.\n");
  *modelA = pair->modelA;
  *modelB = pair->modelB;
}

void QelcModelPairSetRequestPtr(QelcModelPair* pair, QelcRequest* request) {
  QEL_REFUSE_NULL(pair, , "Pair");
  // Null selects the default current at this call; a later default does not reach the pair.
  pair->request = request ? request : QelcGetDefaultRequestPtr();
}

QelcRequest* QelcModelPairGetRequestPtr(const QelcModelPair* pair) {
  QEL_REFUSE_NULL(pair, nullptr, "Pair");
  return pair->request;
}

void QelcModelPairSetUserData(QelcModelPair* pair, void* data) {
  QEL_REFUSE_NULL(pair, , "Pair");
  pair->userData = data;
}

void* QelcModelPairGetUserData(const QelcModelPair* pair) {
  QEL_REFUSE_NULL(pair, nullptr, "Pair");
  return pair->userData;
}

void QelcModelPairSetResponseData(QelcModelPair* pair, void* data) {
  QEL_REFUSE_NULL(pair, , "Pair");
  pair->responseData = data;
}

void* QelcModelPairGetResponseData(const QelcModelPair* pair) {
  QEL_REFUSE_NULL(pair, nullptr, "Pair");
  return pair->responseData;
}

// Any non-zero flag sets the bit, and the other bits of flags keep their values.
void QelcModelPairSetWasIntersecting(QelcModelPair* pair, int flag) {
  QEL_REFUSE_NULL(pair, , "Pair");
  if (flag)
    pair->flags |= kQelcPairWasIntersecting;
  else
    pair->flags &= ~static_cast<uint32_t>(kQelcPairWasIntersecting);
}

// The masked bit is turned into exactly 1 or 0, whatever its position.
int QelcModelPairGetWasIntersecting(const QelcModelPair* pair) {
  QEL_REFUSE_NULL(pair, 0, "Pair");
  return (pair->flags & kQelcPairWasIntersecting) ? 1 : 0;
}
