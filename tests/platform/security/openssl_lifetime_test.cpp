#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "platform/security/digest.h"

namespace platform::security {
namespace {

// Runs after every exit handler registered later, OpenSSL's included: a
// worker thread that is still hashing as main() returns is in the same
// place.
void hashAfterTheOtherExitHandlers() {
  bool right = false;
  try {
    const auto sum = digest(DigestAlgorithm::SHA256, std::string_view("abc"));
    right = sum.size() == 32 && sum[0] == 0xba && sum[31] == 0xad;
  } catch (...) {
  }
  _exit(right ? 0 : 3);
}

TEST(OpenSSLLifetimeDeathTest, DigestsStillWorkWhileTheProcessEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: OpenSSL not yet started
  EXPECT_EXIT(
      {
        std::atexit(hashAfterTheOtherExitHandlers);
        (void)digest(DigestAlgorithm::SHA256, std::string_view("start OpenSSL"));
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace platform::security
