#pragma once

// The symmetric ciphers of the map services. DZAES is what the statistics
// header and the usage log encrypt with: AES-256 in ECB mode with PKCS #7
// padding, whatever its name says (the vendor's service decrypts exactly
// that). DZDES is DES-CBC with PKCS #7 padding. Failures give nullopt. Pure
// functions: any thread.

#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/base/value.h"

namespace courier::map {

struct DZAES {
  // `size` bytes from the system's secure random generator.
  static std::optional<platform::base::Bytes> AESKeyWithSize(std::size_t size);
  // The key's first 32 bytes (a shorter key is padded with zero bytes) as an
  // AES-256 key; ECB, PKCS #7: 16 bytes in give 32 out. Empty data gives one
  // block of padding.
  static std::optional<platform::base::Bytes> encryptUsingCBCModeForData(const platform::base::Bytes& data,
                                                                         const platform::base::Bytes& key);
};

struct DZDES {
  // The key is the first 8 bytes of the text's UTF-8 (zero-padded); `iv`
  // must be 8 bytes. nullopt for empty data, an empty key, a missing or
  // wrong-sized vector, or a cipher failure.
  static std::optional<platform::base::Bytes> encryptUsingCBCModeForData(const platform::base::Bytes& data,
                                                                         std::string_view key,
                                                                         const platform::base::Bytes* iv);
};

}  // namespace courier::map
