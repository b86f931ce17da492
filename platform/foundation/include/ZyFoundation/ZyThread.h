#pragma once
// Thin thread helpers over pthreads.
#include <cstdint>

namespace Zy {

using ZyThreadMutex = void*;

// Returns null on failure (logged).
ZyThreadMutex ZyThreadMutexCreate();
void ZyThreadMutexLock(ZyThreadMutex mutex);
void ZyThreadMutexUnlock(ZyThreadMutex mutex);
void ZyThreadMutexDestroy(ZyThreadMutex mutex);
// Small dense id of the calling thread: 0 for the first thread that asks, then 1, 2, ...
int ZyThreadGetID();
void ZyThreadMicroSleep(uint64_t microseconds);

}  // namespace Zy
