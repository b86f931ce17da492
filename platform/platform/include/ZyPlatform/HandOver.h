#pragma once
// Work handed to TBB's threads meets them through TBB's own synchronisation, which
// ThreadSanitizer cannot see in the system's uninstrumented library. The giving side calls
// handOver(key) before the work leaves it and the taking side takeBack(key) before it reads
// what was handed, so that the sanitizer orders the two; a key is the address of what is handed
// (a work unit, a partition's slot). One key per piece of work keeps pieces that run side by
// side unordered, so that a race between them is still reported. Without ThreadSanitizer both
// do nothing.
namespace ZyPlatform {

void handOver(const void* key);
void takeBack(const void* key);

}  // namespace ZyPlatform
