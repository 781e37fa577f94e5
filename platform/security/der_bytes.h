#pragma once

// The DER encoding of an OpenSSL object through its i2d_ function.
// Internal to platform/security; any thread.

#include <openssl/crypto.h>

#include <cstdint>
#include <vector>

namespace platform::security::detail {

template <class T>
std::vector<std::uint8_t> derBytes(int (*encode)(const T*, unsigned char**), const T* object) {
  unsigned char* bytes = nullptr;
  const int length = encode(object, &bytes);
  if (length <= 0) return {};
  std::vector<std::uint8_t> out(bytes, bytes + length);
  OPENSSL_free(bytes);
  return out;
}

}  // namespace platform::security::detail
