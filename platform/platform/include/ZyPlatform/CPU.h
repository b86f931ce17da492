#pragma once
// What the processor offers, asked once.

namespace ZyPlatform {

class CPU {
 public:
  static int getCoreCount();
  static bool is_sse_supported();
  static bool is_avx_supported();
  static bool is_avx2_supported();
};

}  // namespace ZyPlatform
