#pragma once
// Non-recursive mutex with the standard lockable interface.
#include <mutex>

namespace ZyPlatform {

class Mutex {
 public:
  void lock() { mMutex.lock(); }
  void unlock() { mMutex.unlock(); }
  bool try_lock() { return mMutex.try_lock(); }

 private:
  std::mutex mMutex;
};

// Scoped lock over a Mutex.
using MutexLock = std::lock_guard<Mutex>;

}  // namespace ZyPlatform
