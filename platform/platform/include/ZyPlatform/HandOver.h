#pragma once
// Work handed to TBB's threads meets them through TBB's own synchronisation, which
// ThreadSanitizer cannot see in the system's uninstrumented library. The giving side calls
// handOver(key) before the work leaves it and the taking side takeBack(key) before it reads
// what was handed, so that the sanitizer orders the two; a key is the address of what is handed
// (a work unit, a partition's slot). One key per piece of work keeps pieces that run side by
// side unordered, so that a race between them is still reported. Without ThreadSanitizer these
// do nothing but the read.
namespace ZyPlatform {

void handOver(const void* key);
void takeBack(const void* key);

// A loop body that TBB splits is copied on one of its threads and run on another, which reaches
// the copy through TBB's queues before any key can be taken back. readCapture reads one pointer
// captured in such a copy without the sanitizer checking that one read; what it points to is
// checked as usual.
const void* readCapture(const void* const& capture);

template <class T>
T* readCapture(T* const& capture) {
  return static_cast<T*>(const_cast<void*>(readCapture(reinterpret_cast<const void* const&>(capture))));
}

}  // namespace ZyPlatform
