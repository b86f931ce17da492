/*
 * Hides a recursive mutex behind an opaque pointer and adds thread ids and sleeping; lock and
 * unlock do nothing on a null mutex.
 */
#include <ZyFoundation/ZyLog.h>
#include <ZyFoundation/ZyThread.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <thread>

namespace Zy {

ZyThreadMutex ZyThreadMutexCreate() {
  // Recursive, so a thread may lock again while holding it, with one unlock due for each lock.
  auto* mutex = new (std::nothrow) std::recursive_mutex;
  if (!mutex) LogError("ZyThreadMutexCreate: out of memory.\n");
  return mutex;
}

void ZyThreadMutexLock(ZyThreadMutex mutex) {
  if (mutex) static_cast<std::recursive_mutex*>(mutex)->lock();
}

void ZyThreadMutexUnlock(ZyThreadMutex mutex) {
  if (mutex) static_cast<std::recursive_mutex*>(mutex)->unlock();
}

void ZyThreadMutexDestroy(ZyThreadMutex mutex) { delete static_cast<std::recursive_mutex*>(mutex); }

int ZyThreadGetID() {
  static std::atomic<int> next{0};
  // Initialised once per thread, so later calls return the same number.
  thread_local int id = next.fetch_add(1);
  return id;
}

void ZyThreadMicroSleep(uint64_t microseconds) { std::this_thread::sleep_for(std::chrono::microseconds(microseconds)); }

}  // namespace Zy
