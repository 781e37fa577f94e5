#pragma once

// Feeds arbitrary bytes to the PKCS#12 client identity reader, with a pass
// phrase and without. A file it opens must give a certificate that reads
// back and a key; a refusal must carry one of the reader's named errors.
// Counts in the input are the costly part: the reader's own budget bounds
// what one input may cost. Shared by the libFuzzer target and the replay
// test.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/security/certificate.h"
#include "platform/security/pkcs12.h"
#include "tests/fuzz/harness_check.h"

namespace courier::fuzz {

inline void exercisePKCS12Reader(const std::uint8_t* data, std::size_t size) {
  using namespace platform::security;
  if (size > 64 * 1024) return;
  const std::span<const std::uint8_t> input(data, size);
  for (const std::optional<std::string_view> passphrase :
       {std::optional<std::string_view>("parcel lockers"), std::optional<std::string_view>()}) {
    auto identity = readPKCS12(input, passphrase);
    if (!identity) {
      const SecurityError error = identity.error();
      require(error == SecurityError::MalformedPKCS12 || error == SecurityError::WrongPassphrase ||
                  error == SecurityError::PassphraseRequired,
              "a refused PKCS#12 file without its named error");
      continue;
    }
    require(!identity->privateKeyDER.empty(), "an opened PKCS#12 file without its key");
    require(Certificate::fromDER(identity->certificateDER).ok(), "an opened PKCS#12 file's certificate does not read");
  }
}

}  // namespace courier::fuzz
