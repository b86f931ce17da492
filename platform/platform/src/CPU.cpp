/*
 * Each answer is computed on the first call and kept in a function-local static, whose
 * initialisation is thread-safe.
 */
#include <ZyPlatform/CPU.h>

#include <thread>

namespace ZyPlatform {

int CPU::getCoreCount() {
  static const int count = [] {
    unsigned n = std::thread::hardware_concurrency();
    // Zero means the count is unknown, so report one core.
    return n == 0 ? 1 : static_cast<int>(n);
  }();
  return count;
}

bool CPU::is_sse_supported() {
  // Needs SSE4.1; plain SSE or SSE2 gives false.
  static const bool yes = __builtin_cpu_supports("sse4.1");
  return yes;
}

bool CPU::is_avx_supported() {
  static const bool yes = __builtin_cpu_supports("avx");
  return yes;
}

bool CPU::is_avx2_supported() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}

}  // namespace ZyPlatform
