#pragma once
// Whether the test program runs under a sanitizer, whose builds run 10 to 20 times slower.

namespace ZyTest {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitizerBuild = true;
#else
constexpr bool kSanitizerBuild = false;
#endif
#else
constexpr bool kSanitizerBuild = false;
#endif

}  // namespace ZyTest

// Long single-threaded scenes check physics, which the release build checks; under a sanitizer
// they would take minutes and add nothing that the shorter scenes of the same paths do not.
#define ZY_SKIP_LONG_SCENE_UNDER_SANITIZER()                                                   \
  do {                                                                                         \
    if (ZyTest::kSanitizerBuild) GTEST_SKIP() << "a long scene: checked by the release build"; \
  } while (0)
