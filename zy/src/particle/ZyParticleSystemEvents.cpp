#include <Zy/ZyParticleSystem>

#include <Zy/ZyHybridArray>
#include <Zy/ZyPsEventListener>

#include "QelCheck.h"

#include <cstring>

namespace Zy {

namespace {

constexpr const char* kScope = "ZyParticleSystem";

// Names of the default events 0 .. 9; event 10 has none.
constexpr const char* kDefaultEventNames[] = {
    "ParticlePartCollision", "ParticleSensorCollision", "ParticleParticleCollision", "ParticleBirth",
    "ParticleDeath",         "ParticlePreStep",         "ParticlePostStep",          "ParticleSpawned",
    "PreGridUpdate",         "PostGridUpdate",
};

// Calls deliver(listener) for every listener of record in address order. The walk runs over a
// copy holding one reference per listener, and skips whoever an earlier listener removed, so a
// listener may remove itself or another one while it runs.
template <class Deliver>
void deliverToListeners(ZyParticleSystem::EventRecord& record, Deliver deliver) {
  ZyHybridArray<ZyPsEventListener*, 16> snapshot;
  for (ZyPsEventListener* listener : record.listeners) {
    listener->ref();
    snapshot.push_back(listener);
  }
  for (ZyPsEventListener* listener : snapshot)
    if (record.listeners.count(listener)) deliver(listener);
  for (ZyPsEventListener* listener : snapshot) listener->unref();
}

}  // namespace

void ZyParticleSystem::createDefaultEvents() {
  for (int e = 0; e < kEventFirstUser; ++e) {
    events[e] = new EventRecord();
    if (e < kEventParticlesDeleted) events[e]->name = kDefaultEventNames[e];
  }
  eventCount = kEventFirstUser;
}

int ZyParticleSystem::findEventIndex(const char* name) const {
  const char* wanted = name ? name : "";
  for (int e = kEventFirstUser; e < eventCount; ++e)
    if (events[e]->name == wanted) return e;
  return -1;
}

ZyParticleSystem::EventRecord* ZyParticleSystem::findEvent(const char* name) {
  const int e = findEventIndex(name);
  return e >= 0 ? events[e] : nullptr;
}

int ZyParticleSystem::createNewEvent(const char* name) {
  QEL_REFUSE_IN(kScope, eventCount >= kMaxEvents, -1, "the system already has %d events.\n", kMaxEvents);
  events[eventCount] = new EventRecord();
  events[eventCount]->name = name ? name : "";
  return eventCount++;
}

void ZyParticleSystem::addEventListener(const char* name, ZyPsEventListener* listener) {
  const int e = findEventIndex(name);
  if (e >= 0) addEventListener(e, listener);
}

void ZyParticleSystem::addEventListener(int event, ZyPsEventListener* listener) {
  QEL_REFUSE_IN(kScope, !listener, , "listener is null.\n");
  QEL_REFUSE_IN(kScope, event < 0 || event >= eventCount, , "event %d is outside 0..%d.\n", event, eventCount - 1);
  if (!events[event]->listeners.insert(listener).second) return;
  listener->ref();
  // A listener whose count already ran out cannot be held.
  if (listener->getRefCount() <= 0) events[event]->listeners.erase(listener);
}

void ZyParticleSystem::removeEventListener(const char* name, ZyPsEventListener* listener) {
  const int e = findEventIndex(name);
  if (e >= 0) removeEventListener(e, listener);
}

void ZyParticleSystem::removeEventListener(int event, ZyPsEventListener* listener) {
  QEL_REFUSE_IN(kScope, event < 0 || event >= eventCount, , "event %d is outside 0..%d.\n", event, eventCount - 1);
  // Erased first: the release may delete the listener.
  if (events[event]->listeners.erase(listener) == 0) return;
  listener->unref();
}

void ZyParticleSystem::notifyEventListeners(int event, double dt, int extra, void* data) {
  QEL_REFUSE_IN(kScope, event < 0 || event >= eventCount, , "event %d is outside 0..%d.\n", event, eventCount - 1);
  deliverToListeners(*events[event], [&](ZyPsEventListener* listener) { listener->listen(event, this, dt, extra, data); });
}

void ZyParticleSystem::notifyEventListeners(int event, int* indices, int count, int extra, void* data) {
  QEL_REFUSE_IN(kScope, event < 0 || event >= eventCount, , "event %d is outside 0..%d.\n", event, eventCount - 1);
  QEL_REFUSE_IN(kScope, count < 0, , "the count %d is negative.\n", count);
  QEL_REFUSE_IN(kScope, count > 0 && !indices && event == kEventParticleDeath, , "indices is null.\n");
  deliverToListeners(*events[event], [&](ZyPsEventListener* listener) {
    listener->listen(event, this, indices, count, extra, data);
  });
  // A death is carried out at the next deletion pass, after everyone has seen it.
  if (event == kEventParticleDeath) _removeParticle(indices, count);
}

}  // namespace Zy
