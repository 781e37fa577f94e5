/*
 * Fills buffers from OpenSSL's RAND_bytes, keeping OpenSSL alive for the process first;
 * randomBytes() allocates and delegates.
 */
#include "platform/security/random.h"

#include "platform/security/openssl_lifetime.h"
#include <openssl/rand.h>

#include <algorithm>
#include <climits>

namespace platform::security {

bool fillRandomBytes(std::span<std::uint8_t> out) {
  keepOpenSSLForTheProcess();
  std::size_t done = 0;
  while (done < out.size()) {
    // RAND_bytes takes an int length, so larger buffers go in INT_MAX pieces. An empty span skips
    // the loop and succeeds.
    const std::size_t chunk = std::min<std::size_t>(out.size() - done, INT_MAX);
    if (RAND_bytes(out.data() + done, static_cast<int>(chunk)) != 1) return false;
    done += chunk;
  }
  return true;
}

std::optional<std::vector<std::uint8_t>> randomBytes(std::size_t count) {
  std::vector<std::uint8_t> out(count);
  if (!fillRandomBytes(out)) return std::nullopt;
  return out;
}

}  // namespace platform::security
