// The space facade: models bound to space ids, requests forwarded to the broad phase, and the
// pair lists of a closed batch poured into a pair container.
#include "QelcSpace.h"

#include <atomic>
#include <cmath>

#include "CxSmallSort.h"
#include "QelCheck.h"

uint64_t Qel_cxspacei_ = 0;

const int QelcXAxis = 1;
const int QelcYAxis = 2;
const int QelcZAxis = 4;
const int QelcAllAxes = 7;

namespace {

CxSpace* cx(QelcSpace* space) { return reinterpret_cast<CxSpace*>(space); }

// The space of a model, null when it is in none.
CxSpace* spaceOf(const QelcModel* model) { return reinterpret_cast<CxSpace*>(model->space); }

// The common space of two models, null when either is in none or they are in different ones.
CxSpace* sharedSpace(const QelcModel* a, const QelcModel* b) {
  return a->space && a->space == b->space ? spaceOf(a) : nullptr;
}

// The store's box and sphere functions take the model as an opaque pointer.
void modelPathAABB(void* model, double* min, double* max, double dt) {
  QelcModelGetPathAABB(static_cast<QelcModel*>(model), min, max, dt);
}
void modelBSphere(void* model, double* centre, double* radius, double) {
  QelcModelGetBSphere(static_cast<QelcModel*>(model), centre, radius);
}

CxPairListLink* first(CxPairListHead* head) { return head->next; }
QelcModelPair* pairAt(CxPairListLink* link) { return &CxPairLinkOf(link)->pair; }

// Departed pairs fill the goodbye section upwards while it has not met the hello section.
void takeDeparted(CxSpace* s, QelcSpacePairIterator* it, QelcModelPairContainer* c, bool oneOnly) {
  CxPairListHead* head = s->GetOldPairOverlapList();
  while (it->oldCursor != head && c->goodbyeCount < c->helloStart) {
    c->pairs[c->goodbyeCount++] = pairAt(it->oldCursor);
    it->oldCursor = it->oldCursor->next;
    if (oneOnly) break;
  }
}

// Arrived pairs fill the hello section downwards towards the goodbye section.
void takeArrived(CxSpace* s, QelcSpacePairIterator* it, QelcModelPairContainer* c) {
  CxPairListHead* head = s->GetNewPairOverlapList();
  while (it->newCursor != head && c->helloStart > c->goodbyeCount) {
    c->pairs[--c->helloStart] = pairAt(it->newCursor);
    it->newCursor = it->newCursor->next;
  }
}

// Continuing pairs with a dynamic model go to staying; the others to frozen when wanted, else
// nowhere. Status 1 marks a model whose pairs must be handled although it rests. The walk reads
// the link and two dynamic bits per pair: both ids of a continuing pair hold models, so neither
// is validated (a model's record is not read).
void takeContinuing(CxSpace* s, QelcSpacePairIterator* it, QelcModelPairContainer* c, bool includeFrozen) {
  const CxSmallSort* store = static_cast<const CxSmallSort*>(s);
  CxPairListHead* head = s->GetPairOverlapList();
  while (it->currentCursor != head && c->stayingEnd < c->frozenStart) {
    CxPairLink* link = CxPairLinkOf(it->currentCursor);
    const bool moving = store->IsDynamicBitSet(link->smallerId) || store->IsDynamicBitSet(link->largerId);
    if (includeFrozen) {
      if (moving)
        c->pairs[c->stayingEnd++] = &link->pair;
      else
        c->pairs[--c->frozenStart] = &link->pair;
    } else if (moving || link->pair.modelA->temporaryDisabledStatus == 1 ||
               link->pair.modelB->temporaryDisabledStatus == 1) {
      c->pairs[c->stayingEnd++] = &link->pair;
    }
    it->currentCursor = it->currentCursor->next;
  }
}

// The arguments of the three fetches; false when refused, in the caller's name. A fetch delivers at least one
// pair per call only with a slot on each side of the middle that it fills (goodbye and hello share
// the slots below, staying and frozen those above): a container of one slot has none below and
// would be answered 1 for ever.
bool fetchAccepted(const char* caller, QelcSpace* space, QelcSpacePairIterator* it, QelcModelPairContainer* c,
                   bool fillsAbove) {
  const char* null = !space ? "Space" : !it ? "Iterator" : !c ? "Container" : nullptr;
  if (null) return QelRefuse(caller, "%s is null.\n", null);
  if (c->middle < 1 || (fillsAbove && c->end <= c->middle))
    return QelRefuse(caller, "The container of capacity %d cannot hold a pair %s its middle.\n", c->capacity,
                     fillsAbove ? "on each side of" : "below");
  return true;
}

int getPairs(CxSpace* s, QelcSpacePairIterator* it, QelcModelPairContainer* c, bool includeFrozen) {
  takeDeparted(s, it, c, false);
  takeContinuing(s, it, c, includeFrozen);
  takeArrived(s, it, c);
  return it->oldCursor != s->GetOldPairOverlapList() || it->currentCursor != s->GetPairOverlapList() ||
         it->newCursor != s->GetNewPairOverlapList();
}

}  // namespace

// ---- The space ----

QelcSpace* QelcSpaceAxisSortCreate(int axisMask, int maxModels, int maxPairs, int pairsDisabled) {
  QEL_REFUSE_IF(axisMask < 1 || axisMask > QelcAllAxes, nullptr, "The axis mask %d is outside 1 to 7.\n", axisMask);
  QEL_REFUSE_IF(maxModels <= 0, nullptr, "The model count %d is not positive.\n", maxModels);
  QEL_REFUSE_IF(maxPairs <= 0, nullptr, "The pair count %d is not positive.\n", maxPairs);
  // The flag, like the mask, is read from its low byte.
  const bool disabled = (pairsDisabled & 0xff) != 0;
  CxSpace* s = CxSmallSort::New(static_cast<unsigned char>(axisMask), maxModels, maxPairs, disabled);
  if (!s) return nullptr;
  s->SetAABBUpdateFn(&modelPathAABB);
  s->SetBSphereUpdateFn(&modelBSphere);
  s->UpdateBegin();  // a new space is open already: nothing to do
  return reinterpret_cast<QelcSpace*>(s);
}

void QelcSpaceDestroy(QelcSpace* space) {
  QEL_REFUSE_NULL(space, , "Space");
  // The models still in it outlive it: unbind them, so that removing or destroying one later does
  // not reach into the freed space.
  CxSpace* s = cx(space);
  for (int id = 0, size = s->GetSize(); id < size; ++id) {
    if (!s->ValidID(id)) continue;
    QelcModel* model = static_cast<QelcModel*>(s->GetRepData(id));
    model->space = nullptr;
    model->spaceIndex = -1;
  }
  s->Delete();
}

void QelcSpaceBuild(QelcSpace* space) { QEL_REFUSE_NULL(space, , "Space"); }

int QelcSpaceIsChanging(QelcSpace* space) {
  QEL_REFUSE_NULL(space, 0, "Space");
  return cx(space)->IsChanging();
}

void QelcSpaceSetAABBFn(QelcSpace* space, CxAABBUpdateFn fn) {
  QEL_REFUSE_NULL(space, , "Space");
  QEL_REFUSE_NULL(fn, , "Function");
  cx(space)->SetAABBUpdateFn(fn);
}

void QelcSpaceSetUserData(QelcSpace* space, void* data) {
  QEL_REFUSE_NULL(space, , "Space");
  cx(space)->SetData(data);
}

void* QelcSpaceGetUserData(QelcSpace* space) {
  QEL_REFUSE_NULL(space, nullptr, "Space");
  return cx(space)->GetData();
}

// ---- Models ----

int QelcSpaceInsertModel(QelcSpace* space, QelcModel* model) {
  QEL_REFUSE_NULL(space, 0, "Space");
  QEL_REFUSE_NULL(model, 0, "Model");
  if (model->space) return model->space == space;
  if (model->updateCallback) model->updateCallback(model);
  const int id = cx(space)->Insert(model, model->temporaryDisabledStatus == 2);
  if (!cx(space)->ValidID(id)) return 0;
  model->space = space;
  model->spaceIndex = id;
  return 1;
}

int QelcSpaceRemoveModel(QelcModel* model) {
  QEL_REFUSE_NULL(model, 0, "Model");
  if (!model->space || !spaceOf(model)->Remove(model->spaceIndex)) return 0;
  model->space = nullptr;
  model->spaceIndex = -1;
  return 1;
}

int QelcSpaceUpdateModel(QelcModel* model) {
  QEL_REFUSE_NULL(model, 0, "Model");
  return model->space && spaceOf(model)->UpdateSingle(model->spaceIndex, 0.0, false);
}

int QelcSpacePathUpdateModel(QelcModel* model, int path, double dt) {
  QEL_REFUSE_NULL(model, 0, "Model");
  QEL_REFUSE_IF(!std::isfinite(dt), 0, "The time step %g is not finite.\n", dt);
  return model->space && spaceOf(model)->UpdateSingle(model->spaceIndex, dt, path != 0);
}

void QelcSpaceParkModel(QelcModel* model, int park) {
  QEL_REFUSE_NULL(model, , "Model");
  if (model->space) spaceOf(model)->Park(model->spaceIndex, park);
}

int QelcSpaceFreezeModel(QelcModel* model) {
  QEL_REFUSE_NULL(model, 0, "Model");
  return model->space && spaceOf(model)->SetDynamic(model->spaceIndex, false);
}

int QelcSpaceUnfreezeModel(QelcModel* model) {
  QEL_REFUSE_NULL(model, 0, "Model");
  return model->space && spaceOf(model)->SetDynamic(model->spaceIndex, true);
}

bool QelcSpaceModelIsFrozen(QelcModel* model) {
  QEL_REFUSE_NULL(model, false, "Model");
  return model->space && !spaceOf(model)->GetDynamic(model->spaceIndex);
}

int QelcSpaceModelIsFrozenNoCheck(QelcModel* model) {
  QEL_REFUSE_NULL(model, 0, "Model");
  return model->space && !static_cast<CxSmallSort*>(spaceOf(model))->IsDynamicBitSet(model->spaceIndex);
}

QelcSpace* QelcModelGetSpace(const QelcModel* model) {
  QEL_REFUSE_NULL(model, nullptr, "Model");
  return model->space;
}

void QelcSpaceModelIteratorBegin(QelcSpace* space, QelcSpaceModelIterator* iterator) {
  QEL_REFUSE_NULL(space, , "Space");
  QEL_REFUSE_NULL(iterator, , "Iterator");
  iterator->nextId = 0;
  iterator->returned = 0;
}

int QelcSpaceGetModel(QelcSpace* space, QelcSpaceModelIterator* iterator, QelcModel** model) {
  QEL_REFUSE_NULL(space, 0, "Space");
  QEL_REFUSE_NULL(iterator, 0, "Iterator");
  QEL_REFUSE_NULL(model, 0, "Output");
  CxSpace* s = cx(space);
  *model = nullptr;
  const int size = s->GetSize();
  if (iterator->returned >= size - s->GetFree()) return 0;
  while (iterator->nextId < size && !s->ValidID(iterator->nextId)) ++iterator->nextId;
  if (iterator->nextId >= size) return 0;
  *model = static_cast<QelcModel*>(s->GetRepData(iterator->nextId));
  ++iterator->nextId;
  ++iterator->returned;
  return 1;
}

int QelcSpaceGetModelCount(QelcSpace* space) {
  QEL_REFUSE_NULL(space, 0, "Space");
  return cx(space)->GetSize() - cx(space)->GetFree();
}

// ---- Refit ----

int QelcSpaceUpdateAll(QelcSpace* space) {
  QEL_REFUSE_NULL(space, 0, "Space");
  // Spaces of worlds on other threads count into the same global.
  std::atomic_ref<uint64_t>(Qel_cxspacei_).fetch_add(1, std::memory_order_relaxed);
  return cx(space)->UpdateAll(0.0);
}

int QelcSpacePathUpdateAll(QelcSpace* space, double dt) {
  QEL_REFUSE_NULL(space, 0, "Space");
  QEL_REFUSE_IF(!std::isfinite(dt), 0, "The time step %g is not finite.\n", dt);
  return cx(space)->UpdateAll(dt);
}

// ---- Batches and reading ----

int QelcSpaceBeginChanges(QelcSpace* space) {
  QEL_REFUSE_NULL(space, 0, "Space");
  return cx(space)->UpdateBegin();
}

int QelcSpaceEndChanges(QelcSpace* space) {
  QEL_REFUSE_NULL(space, 0, "Space");
  return cx(space)->UpdateEnd();
}

void QelcSpaceLockForReadOnly(QelcSpace* space) {
  QEL_REFUSE_NULL(space, , "Space");
  cx(space)->readBegin();
}

void QelcSpaceUnlockForReadOnly(QelcSpace* space) {
  QEL_REFUSE_NULL(space, , "Space");
  cx(space)->readEnd();
}

void QelcSpacePairIteratorBegin(QelcSpace* space, QelcSpacePairIterator* iterator) {
  QEL_REFUSE_NULL(space, , "Space");
  QEL_REFUSE_NULL(iterator, , "Iterator");
  CxSpace* s = cx(space);
  iterator->newCursor = first(s->GetNewPairOverlapList());
  iterator->currentCursor = first(s->GetPairOverlapList());
  iterator->oldCursor = first(s->GetOldPairOverlapList());
}

int QelcSpaceGetPairs(QelcSpace* space, QelcSpacePairIterator* iterator, QelcModelPairContainer* container) {
  if (!fetchAccepted(__func__, space, iterator, container, true)) return 0;
  return getPairs(cx(space), iterator, container, false);
}

int QelcSpaceGetPairsIncludingFrozen(QelcSpace* space, QelcSpacePairIterator* iterator,
                                     QelcModelPairContainer* container) {
  if (!fetchAccepted(__func__, space, iterator, container, true)) return 0;
  return getPairs(cx(space), iterator, container, true);
}

int QelcSpaceGetTransitions(QelcSpace* space, QelcSpacePairIterator* iterator, QelcModelPairContainer* container) {
  if (!fetchAccepted(__func__, space, iterator, container, false)) return 0;
  CxSpace* s = cx(space);
  takeDeparted(s, iterator, container, true);
  takeArrived(s, iterator, container);
  return iterator->oldCursor != s->GetOldPairOverlapList() || iterator->newCursor != s->GetNewPairOverlapList();
}

// ---- Pairs ----

int QelcSpaceEnablePair(QelcModel* a, QelcModel* b) {
  QEL_REFUSE_IF(!a || !b, 0, "Model is null.\n");
  CxSpace* s = sharedSpace(a, b);
  return s && s->SetPairOverlapEnabled(a->spaceIndex, b->spaceIndex, true);
}

int QelcSpaceDisablePair(QelcModel* a, QelcModel* b) {
  QEL_REFUSE_IF(!a || !b, 0, "Model is null.\n");
  CxSpace* s = sharedSpace(a, b);
  return s && s->SetPairOverlapEnabled(a->spaceIndex, b->spaceIndex, false);
}

int QelcSpaceSetPairEnableWith(QelcModel* model, int enable) {
  QEL_REFUSE_NULL(model, 0, "Model");
  return model->space && spaceOf(model)->SetPairOverlapEnabled(model->spaceIndex, enable != 0);
}

int QelcSpaceGetPairEnableCount(QelcSpace* space) {
  QEL_REFUSE_NULL(space, 0, "Space");
  return cx(space)->GetPairOverlapEnabledCount();
}

int QelcSpacePairIsEnabled(QelcModel* a, QelcModel* b) {
  QEL_REFUSE_IF(!a || !b, 0, "Model is null.\n");
  CxSpace* s = sharedSpace(a, b);
  return s && s->GetPairOverlapEnabled(a->spaceIndex, b->spaceIndex);
}

int QelcSpacePairIsNearby(QelcModel* a, QelcModel* b) {
  QEL_REFUSE_IF(!a || !b, 0, "Model is null.\n");
  CxSpace* s = sharedSpace(a, b);
  return s && s->GetPairOverlapStatus(a->spaceIndex, b->spaceIndex);
}

QelcModelPair* QelcSpaceGetModelPair(QelcModel* a, QelcModel* b) {
  QEL_REFUSE_IF(!a || !b, nullptr, "Model is null.\n");
  CxSpace* s = sharedSpace(a, b);
  return s ? s->GetPair(a->spaceIndex, b->spaceIndex) : nullptr;
}
