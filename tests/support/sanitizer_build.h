#pragma once

// Whether this test binary runs under AddressSanitizer or ThreadSanitizer,
// which make every input many times slower (ThreadSanitizer on a busy two-core
// machine twenty times and more). Heavy replays and hostile-input loops try a
// share of their inputs there: the optimised build tries them all, and the
// sanitizers still see every kind of input.

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define COURIER_TESTS_UNDER_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define COURIER_TESTS_UNDER_SANITIZER 1
#endif

namespace courier::testing {

#ifdef COURIER_TESTS_UNDER_SANITIZER
inline constexpr bool kSanitizerBuild = true;
#else
inline constexpr bool kSanitizerBuild = false;
#endif

// `count` in the optimised build; a `share`th of it (at least one) under a sanitizer.
constexpr int lighterUnderSanitizers(int count, int share) {
  if (!kSanitizerBuild) return count;
  return count / share > 0 ? count / share : 1;
}

}  // namespace courier::testing
