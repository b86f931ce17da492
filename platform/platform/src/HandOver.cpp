/*
 * Under ThreadSanitizer the pair becomes a release and an acquire on the key; otherwise both are
 * empty.
 */
#include <ZyPlatform/HandOver.h>

#if defined(__SANITIZE_THREAD__)
// The sanitizer's runtime defines these, so the signatures must match it.
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
extern "C" void AnnotateIgnoreReadsBegin(const char* file, int line);
extern "C" void AnnotateIgnoreReadsEnd(const char* file, int line);
#endif

namespace ZyPlatform {

#if defined(__SANITIZE_THREAD__)
void handOver(const void* key) { __tsan_release(const_cast<void*>(key)); }
void takeBack(const void* key) { __tsan_acquire(const_cast<void*>(key)); }

const void* readCapture(const void* const& capture) {
  AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
  // Copied to a local so that only this load is ignored; checking resumes before the return.
  const void* value = capture;
  AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
  return value;
}
#else
void handOver(const void*) {}
void takeBack(const void*) {}
const void* readCapture(const void* const& capture) { return capture; }
#endif

}  // namespace ZyPlatform
