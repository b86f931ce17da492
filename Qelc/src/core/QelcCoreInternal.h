#pragma once
// Sizes, the lookup, the lock and the registration write shared by the framework, the geometry
// registry, the interaction table and the dispatch.
#include <cstdint>
#include <mutex>

struct QelcInteractions;
struct QelcModelPair;

// Ids beyond the type count given at init, for types registered later.
constexpr int kQelcSpareTypeIds = 16;
// Type ids are 16-bit: the registry and the interaction table hold at most this many.
constexpr int kQelcMaxTypeIds = 32768;

// QelcInteractionTableGetInteractions without the checks: the pair, both models and both
// geometries are there. Never null.
const QelcInteractions* QelcInteractionsLookup(QelcModelPair* pair, uint32_t* swap);

// The lock of the collision layer's process-wide state: framework init, term and reference count,
// term actions, and every registration of geometry types and interactions. Recursive, because
// registering a type may make the default framework and a term action may register again.
// Lookups on the dispatch path do not take it (see the registry and the interaction table).
std::recursive_mutex& QelcCoreMutex();
using QelcCoreLock = std::lock_guard<std::recursive_mutex>;

// A registration's write: made only when the entry changes, so that registering the same
// functions again (the start-up of a further world) writes nothing the lock-free lookups read.
template <class T>
void QelcSetIfChanged(T& slot, T value) {
  if (slot != value) slot = value;
}
