#pragma once
// The response layer's per-thread context of a threaded narrow phase, reached by the pair
// functions through an intersect result. The collision core uses only the guard mutex, under
// which the threaded path intersect gives each model its own mutex; the response layer owns the
// record and every other field. The field order is shared with the response layer.
#include <cstdint>

struct QelcIntersectResult;

namespace ZyPlatform {
class Mutex;
}

struct QelcIntersectThreadedData {
  int32_t threadIndex;                  // index of the narrow-phase unit; 0 in the shared record
  ZyPlatform::Mutex* responseMutex;     // held while buffered results are handed over
  ZyPlatform::Mutex* sharedStateMutex;  // taken by pair functions that share state between threads
  ZyPlatform::Mutex* guardMutex;        // serialises the lazy creation of model mutexes
  QelcIntersectResult* results;         // the unit's buffered final results
  int32_t* eventTypes;                  // the event type of each buffered result
  int32_t resultCount;
  int32_t resultCapacity;
  uint16_t flushFlags;                  // bit 0: contact room ran out; bit 1: result slots ran out
};
