#pragma once

// Invariant checks for fuzz harnesses. A broken invariant aborts at once: the
// fuzzer keeps the input as a crash, and a replaying test binary dies with
// the reason on stderr.

#include <cstdio>
#include <cstdlib>

namespace courier::fuzz {

inline void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
  std::abort();
}

}  // namespace courier::fuzz
