#pragma once
// The pair interaction table: for each ordered pair of geometry type ids the eight functions of
// that combination, and the dispatch through it. A model pair copies the functions it needs at
// hello and calls them until goodbye. One registration serves both orders of a pair: the mirror
// entry carries a swap flag, and the pair's models are exchanged at hello, so every function
// sees model A of the type it was registered for.
//
// Registrations are made under the collision layer's lock and write only entries that change, so
// a world starting on another thread, which registers the same functions again, writes nothing
// that stepping worlds read; lookups take no lock. Intersect functions may run concurrently for
// different pairs. This header only names the records of the models,
// pairs and results, so that their own headers can include it for the function types.
#include <cstdint>

#include "QelcPairQueries.h"

namespace Zy {
class ZyLineSegIntersectSub;
}

struct QelcModel;
struct QelcModelPair;
struct QelcModelPairContainer;
struct QelcModelPairContainerIterator;
struct QelcRequest;
struct QelcContact;
struct QelcIntersectResult;
struct QelcLineSegIntersectResult;
struct QelcLineSegIntersectResultList;

// Interaction functions, in slot order. All take the pair first; model A and model B are the
// pair's models after the swap rule.
typedef void (*QelcHelloFn)(QelcModelPair* pair);     // 0: may store per-pair data
typedef int (*QelcGoodbyeFn)(QelcModelPair* pair);    // 1: releases what hello made
typedef int (*QelcIntersectFn)(QelcModelPair* pair, QelcIntersectResult* result);  // 2: non-zero on touch
typedef int (*QelcPathIntersectFn)(QelcModelPair* pair, QelcIntersectResult* result, double dt);  // 3
typedef int (*QelcSafeTimeFn)(QelcModelPair* pair, double dt, QelcSafeTimeResult* result);  // 4
typedef void (*QelcDistanceFn)(QelcModelPair* pair, QelcDistanceResult* result);  // 5
typedef void (*QelcApproximateDistanceFn)(QelcModelPair* pair, QelcDistanceRequest* request,
                                          QelcDistanceResult* result);  // 6
typedef bool (*QelcUsesMultithreadingFn)(QelcModelPair* pair);  // 7: runs its own parallel work

struct QelcInteractions {
  QelcHelloFn hello;
  QelcGoodbyeFn goodbye;
  QelcIntersectFn intersect;
  QelcPathIntersectFn pathIntersect;
  QelcSafeTimeFn safeTime;
  QelcDistanceFn distance;
  QelcApproximateDistanceFn approximateDistance;
  QelcUsesMultithreadingFn usesMultithreading;
};

// Returns the record that replaces an entry's own for this pair.
typedef QelcInteractions* (*QelcInteractionSelectorFn)(QelcModelPair* pair);

struct QelcInteractionTableElement {
  uint32_t swap;  // 1: serves the pair in the opposite order of registration
  QelcInteractions interactions;
  QelcInteractionSelectorFn selector;  // null for none
};

// The entry of model A's type a and model B's type b is elements[b * dimension + a].
struct QelcInteractionTable {
  int dimension;  // the registry capacity
  QelcInteractionTableElement* elements;
};

extern QelcInteractionTable gQelcInteractionTable;

// Per-type line-segment casts of the segment queries.
typedef int (*QelcLineSegIntersectFn)(QelcModel* model, double* start, double* end,
                                      QelcLineSegIntersectResult* result, Zy::ZyLineSegIntersectSub* subscriber);
typedef int (*QelcLineSegIntersectListFn)(QelcModel* model, double* start, double* end,
                                          QelcLineSegIntersectResultList* result,
                                          Zy::ZyLineSegIntersectSub* subscriber);
extern QelcLineSegIntersectFn* gQelcLineSegIntersectFnArray;
extern QelcLineSegIntersectListFn* gQelcLineSegIntersectListFnArray;

// Called at hello before the lookup, with the models in the broad phase's order, as
// callback(pair, data, &gQelcHelloCallbackFnData). The two change as one, under a lock, while
// other threads greet pairs: go through QelcSetHelloCallback and the getters, not the globals.
typedef void (*QelcHelloCallbackFn)(QelcModelPair* pair, void* data, void** dataAddress);
extern QelcHelloCallbackFn gQelcHelloCallbackFn;
extern void* gQelcHelloCallbackFnData;

// ---- Records ----

// All eight slots null; refused for null.
void QelcInteractionsInit(QelcInteractions* interactions);
// Copies the eight slots; refused for null.
void QelcInteractionsCopy(const QelcInteractions* from, QelcInteractions* to);

// ---- Table ----

// N x N entries with swap 0, null slots and no selector, and both line-segment arrays of N null
// entries. 1 on success; 0 (error logged, nothing kept) when an allocation fails; a negative N is
// refused. Called by QelcInit.
int QelcInteractionTableInit(int N);
// Frees the entries and both arrays; dimension 0.
void QelcInteractionTableTerm();
// The entry (a, b); null (row 33 reported) for an id outside [0, N).
QelcInteractionTableElement* QelcInteractionTableGetElementPtr(int a, int b);
// Functions written for model A of type a and model B of type b: entry (a, b) gets swap 0, a copy
// of the slots and the selector; when a != b, entry (b, a) gets the same with swap 1. A later
// registration overwrites both. An id outside [0, N) reports row 35 and is ignored; null
// interactions are refused.
void QelcInteractionTableSetElement(int a, int b, const QelcInteractions* interactions,
                                    QelcInteractionSelectorFn selector);
// Slot 5 (6) of entry (a, b) and, when a != b, of entry (b, a); the swap flags stay. An id outside
// [0, N) reports row 35 and is ignored.
void QelcInteractionTableRegisterDistanceFn(int a, int b, QelcDistanceFn fn);
void QelcInteractionTableRegisterApproximateDistanceFn(int a, int b, QelcApproximateDistanceFn fn);
// The record for the pair and its swap flag: for two models of one type other than the composite,
// swap is 1 exactly when A's bounding radius is strictly greater than B's. A selector's record
// replaces the entry's own (a selector answering null gives the empty record). Type ids outside
// [0, N) report row 33 and give the empty record (every slot null) with swap 0; a null pair, a
// pair without both models or geometries, or a null swap is refused (null).
const QelcInteractions* QelcInteractionTableGetInteractions(QelcModelPair* pair, uint32_t* swap);

// Store and read the per-type line-segment functions; null when none. A type outside [0, N) is
// refused (debug message; null on read).
void QelcLineSegRegisterInteraction(int type, QelcLineSegIntersectFn fn);
QelcLineSegIntersectFn QelcLineSegGetIntersectFnPtr(int type);
void QelcLineSegListRegisterInteraction(int type, QelcLineSegIntersectListFn fn);
QelcLineSegIntersectListFn QelcLineSegGetIntersectListFnPtr(int type);

// ---- Segment casts ----
// Segments are world points from (t = 0) to to (t = 1). A null model, segment or output, a
// non-finite point or a model without a geometry is refused (debug message, 0, nothing written).

// The nearest hit on the model through its type's single-hit function: sets result.model, clears
// result.childModel and returns 1 on a hit; on a miss (or without a function) sets result.id to -1
// and returns 0, the other fields kept.
int QelcLineSegIntersect(QelcModel* model, double* from, double* to, QelcLineSegIntersectResult* result,
                         Zy::ZyLineSegIntersectSub* sub);
// Appends every hit on the model to the list and sorts it. Through the type's all-hits function
// when it has one (its answer is returned); otherwise by single hits, each cast again from 1e-7
// past the previous hit to the same end, at most 100 per call (debug message when reached), with
// distances from the given start; then the answer is the list's size, earlier hits included. The
// list is never cleared; 0 without any function.
int QelcLineSegIntersectList(QelcModel* model, double* from, double* to, QelcLineSegIntersectResultList* list,
                             Zy::ZyLineSegIntersectSub* sub);

// ---- Dispatch ----
// Every function refuses a null pair or result (debug message, 0).

// Runs the hello callback, copies slots 1 to 4 and 7 into the pair, clears its goodbye-done
// flag, swaps its models when the entry says so, then calls the hello function.
void QelcHello(QelcModelPair* pair);
// Sets the pair's request (null: the default request), then as QelcHello without the callback.
void QelcHelloWithRequest(QelcModelPair* pair, QelcRequest* request);
// Sets the goodbye-done flag; goodbye's result, or 0 without one.
int QelcGoodbye(QelcModelPair* pair);

// Writes the pair's contacts at the current transforms and stamps models A and B in each (unless
// one geometry is a composite, which stamps its children itself). 1 when an intersect function
// ran, 0 without one (no contacts).
int QelcIntersect(QelcModelPair* pair, QelcIntersectResult* result);
// As QelcIntersect, but over the step dt through the pair's path-intersect function (or the
// generic walk) when a model has its path flag and dt > 0; with dt <= 0 the plain intersect. A
// NaN or infinite dt is refused.
int QelcPathIntersect(QelcModelPair* pair, QelcIntersectResult* result, double dt);
// QelcIntersect with both models moved to their poses predicted at t; the models' own transforms
// are put back and the result's hit time is t. A non-finite t is refused.
int QelcIntersectAt(QelcModelPair* pair, QelcIntersectResult* result, double t);
// Calls the pair's safe-time function when both models have velocity pointers, else sets the
// bound to dt (of either sign). 1 when the pair has a safe-time function, else 0. A NaN or
// infinite dt is refused.
int QelcSafeTime(QelcModelPair* pair, QelcSafeTimeResult* safeTimeResult, double dt);
// True when the two models' current world boxes overlap (touching counts). A model without a box
// (no geometry, or a type without a box function) is near nothing.
bool QelcNearby(QelcModelPair* pair);

// (0, DBL_MAX, 0).
void QelcDistanceRequestInit(QelcDistanceRequest* request);
// 1 when an approximate-distance function ran (the models stay swapped when the entry says so);
// without one both distances are DBL_MAX and 0 is returned.
int QelcApproximateDistance(QelcModelPair* pair, QelcDistanceRequest* request, QelcDistanceResult* result);
// 1 when an exact function ran, else the approximate fallback's result.
int QelcDistance(QelcModelPair* pair, QelcDistanceResult* result);
// By the model's type (box, sphere, cylinder, capsule) the point-to-surface distance, that
// function's return (1, or 0 when it refuses a point or transform that is not finite); 0 for any
// other type.
int QelcPointSurfaceDistance(QelcModel* model, const double* point, double* distance, double* closest);

// Contact count and group count 0; returns 0. For combinations that must exist but never touch.
int QELCNULLFn(QelcModelPair* pair, QelcIntersectResult* result);

void QelcSetHelloCallback(QelcHelloCallbackFn fn, void* data);
QelcHelloCallbackFn QelcGetHelloCallback();
void* QelcGetHelloCallbackData();

// ---- Batches over a pair container ----

// QelcHello on every pair of the hello section, in increasing index order.
void QelcHelloEach(QelcModelPairContainer* container);
// QelcGoodbye on every pair of the goodbye section, in increasing index order.
void QelcGoodbyeEach(QelcModelPairContainer* container);
// Intersects the live pairs (staying from the top down, then hello) into results[0 ..), which
// share the contact buffer, at most maxResults per call; writes the counts used. 1 when the
// caller should call again, 0 when every live pair is done. A pair whose request may write more
// contacts (its contact max count) than the buffer has left starts the next batch, unless the
// batch has written none yet: then the pair is too big for the whole buffer and is intersected
// into it anyway. maxResults <= 0 or a negative capacity is refused (0, both counts 0).
int QelcIntersectEach(QelcModelPairContainer* container, QelcModelPairContainerIterator* iterator,
                      QelcIntersectResult* results, int maxResults, int* resultCount, QelcContact* contacts,
                      int contactCapacity, int* contactCount);
