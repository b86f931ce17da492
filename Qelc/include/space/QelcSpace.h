#pragma once
// The plain-function face of the broad phase. A QelcSpace* is a CxSpace* (CxSpace.h); the facade
// binds collision models to space ids, forwards to the space, and fills a pair container from
// the space's pair lists once per step.
//
// The step, as the universe and the contact bridge run it:
//   QelcSpacePathUpdateAll (open) -> QelcSpaceEndChanges -> QelcSpacePairIteratorBegin ->
//   { reset the container; QelcSpaceGetPairs or ...IncludingFrozen } until 0 -> QelcSpaceBeginChanges.
// Departed pairs (their records included) and the iterator's cursors are valid until the space
// is opened again; QelcSpaceUpdateModel and QelcSpacePathUpdateModel open it.
//
// Ints answer 1 for true and 0 for false. A model in no space makes every function that needs
// its space answer 0 (null) and do nothing; so does a pair of models in different spaces.
#include <cstdint>

#include "CxSpace.h"
#include "QelcModel.h"
#include "QelcModelPair.h"
#include "QelcModelPairContainer.h"

// Counts QelcSpaceUpdateAll calls of every space, atomically (worlds on several threads refit
// their spaces at once); nothing in the library reads it.
extern uint64_t Qel_cxspacei_;

// Axis masks of QelcSpaceAxisSortCreate.
extern const int QelcXAxis;    // 1
extern const int QelcYAxis;    // 2
extern const int QelcZAxis;    // 4
extern const int QelcAllAxes;  // 7

// Owned by the caller. Each cursor is the next link to deliver of its list, or the list's head
// once the list is exhausted.
struct QelcSpacePairIterator {
  CxPairListLink* newCursor;      // arrived pairs
  CxPairListLink* currentCursor;  // continuing pairs
  CxPairListLink* oldCursor;      // departed pairs
};

// Owned by the caller.
struct QelcSpaceModelIterator {
  int nextId;    // next id to try
  int returned;  // models returned so far
};

// ---- The space ----

// Overlapping pairs a space holds at most, about 700 MB of pair records: models piled into
// one place (n² / 2 pairs) stop there, with the out-of-pairs error, instead of taking the memory.
constexpr int kQelcSpaceMaxPairs = 1 << 22;

// A sweep-and-prune space over the axes of the mask (1 to 7) for maxModels ids and maxPairs
// pairs (both grow on demand, the pairs up to kQelcSpaceMaxPairs), pairs disabled at first when the low byte of pairsDisabled is
// non-zero. Boxes come from QelcModelGetPathAABB. The new space is open. Null for a mask outside
// 1 to 7, a count that is not positive, or no memory.
QelcSpace* QelcSpaceAxisSortCreate(int axisMask, int maxModels, int maxPairs, int pairsDisabled);
// The models still in the space leave it (space null, id -1) and outlive it.
void QelcSpaceDestroy(QelcSpace* space);
// Nothing to build: the lists are kept sorted as models move.
void QelcSpaceBuild(QelcSpace* space);
// 1 while the space is open for changes.
int QelcSpaceIsChanging(QelcSpace* space);
// Replaces the box function (QelcModelGetPathAABB by default).
void QelcSpaceSetAABBFn(QelcSpace* space, CxAABBUpdateFn fn);
void QelcSpaceSetUserData(QelcSpace* space, void* data);
void* QelcSpaceGetUserData(QelcSpace* space);

// ---- Models ----

// 1 when the model is in the space afterwards: a model already in this space is left as it is,
// one in another space is refused with 0. Otherwise the model's update callback runs, the model
// enters (parked when its temporary-disabled status is 2) and gets its space and id; 0 when the
// space cannot take it.
int QelcSpaceInsertModel(QelcSpace* space, QelcModel* model);
// 1 when the model left its space (its space becomes null, its id -1), 0 when it was in none.
int QelcSpaceRemoveModel(QelcModel* model);
// Refits the model with its current box when it is dynamic. Opens the space.
int QelcSpaceUpdateModel(QelcModel* model);
// Refits the model over dt when it is dynamic, or whatever it is when path is non-zero. Opens the
// space.
int QelcSpacePathUpdateModel(QelcModel* model, int path, double dt);
// Takes the model's markers and pairs out of the lists (park non-zero) or puts them back.
// Called through QelcModelSetTemporaryDisabledStatus.
void QelcSpaceParkModel(QelcModel* model, int park);
// A frozen model keeps its box and markers until it is refit or unfrozen.
int QelcSpaceFreezeModel(QelcModel* model);
int QelcSpaceUnfreezeModel(QelcModel* model);
// True when the space does not refit the model; a model in no space is not frozen.
bool QelcSpaceModelIsFrozen(QelcModel* model);
// As QelcSpaceModelIsFrozen, reading the model's dynamic bit without checking its id.
int QelcSpaceModelIsFrozenNoCheck(QelcModel* model);
// The space the model is in; null when none.
QelcSpace* QelcModelGetSpace(const QelcModel* model);

// Iterating the models in ascending id order: begin, then QelcSpaceGetModel until 0.
void QelcSpaceModelIteratorBegin(QelcSpace* space, QelcSpaceModelIterator* iterator);
// Writes the next model (null at the end) and answers 1, or 0 when every model was returned.
int QelcSpaceGetModel(QelcSpace* space, QelcSpaceModelIterator* iterator, QelcModel** model);
// Models in the space, parked and frozen ones included.
int QelcSpaceGetModelCount(QelcSpace* space);

// ---- Refit ----

// Refits every dynamic model with its current box; counts in Qel_cxspacei_.
int QelcSpaceUpdateAll(QelcSpace* space);
// Refits every dynamic model with its box swept over dt. The space stays open.
int QelcSpacePathUpdateAll(QelcSpace* space, double dt);

// ---- Batches and reading ----

// Open and close a batch of changes; opening an open space answers 0.
int QelcSpaceBeginChanges(QelcSpace* space);
int QelcSpaceEndChanges(QelcSpace* space);
// Close and reopen an open space around a read, without batch bookkeeping.
void QelcSpaceLockForReadOnly(QelcSpace* space);
void QelcSpaceUnlockForReadOnly(QelcSpace* space);

// Sets the cursors to the first arrived, continuing and departed pairs.
void QelcSpacePairIteratorBegin(QelcSpace* space, QelcSpacePairIterator* iterator);
// One batch into the container: departed pairs to goodbye, continuing ones with a dynamic model
// (or a model of temporary-disabled status 1) to staying, arrived ones to hello; continuing
// pairs of two frozen models are skipped. 1 while pairs are left (the container was too
// small): reset it and call again. A container without a slot on each side of its middle (fewer
// than two slots) is refused with 0, the cursors kept.
int QelcSpaceGetPairs(QelcSpace* space, QelcSpacePairIterator* iterator, QelcModelPairContainer* container);
// As QelcSpaceGetPairs, with continuing pairs of two frozen models in the frozen section.
int QelcSpaceGetPairsIncludingFrozen(QelcSpace* space, QelcSpacePairIterator* iterator,
                                     QelcModelPairContainer* container);
// Departures (at most one per call) and arrivals only; 1 while either list has pairs left. A
// container without a slot below its middle is refused with 0, the cursors kept.
int QelcSpaceGetTransitions(QelcSpace* space, QelcSpacePairIterator* iterator, QelcModelPairContainer* container);

// ---- Pairs ----

// Switch reporting of one pair, or of a model against every model of its space.
int QelcSpaceEnablePair(QelcModel* a, QelcModel* b);
int QelcSpaceDisablePair(QelcModel* a, QelcModel* b);
int QelcSpaceSetPairEnableWith(QelcModel* model, int enable);
// Enabled pairs among the models of the space.
int QelcSpaceGetPairEnableCount(QelcSpace* space);
int QelcSpacePairIsEnabled(QelcModel* a, QelcModel* b);
// The two boxes overlap on every sorted axis, enabled or not.
int QelcSpacePairIsNearby(QelcModel* a, QelcModel* b);
// The pair's record while the pair has one (its boxes overlap and it is enabled); else null.
QelcModelPair* QelcSpaceGetModelPair(QelcModel* a, QelcModel* b);
