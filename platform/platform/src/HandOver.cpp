#include <ZyPlatform/HandOver.h>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace ZyPlatform {

#if defined(__SANITIZE_THREAD__)
void handOver(const void* key) { __tsan_release(const_cast<void*>(key)); }
void takeBack(const void* key) { __tsan_acquire(const_cast<void*>(key)); }
#else
void handOver(const void*) {}
void takeBack(const void*) {}
#endif

}  // namespace ZyPlatform
