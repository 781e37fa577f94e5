#pragma once

// Feeds arbitrary bytes to the PKCS#12 client identity reader and, as
// text, to the PEM private-key reader, with a pass phrase and without. A
// file it opens must give a certificate that reads back and a key; a
// refusal must carry one of the reader's named errors. Counts, scrypt
// parameters and key sizes in the input are the costly part: the readers'
// own budget and bounds limit what one input may cost. Shared by the
// libFuzzer target and the replay test.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/security/certificate.h"
#include "platform/security/pkcs12.h"
#include "platform/security/private_key.h"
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
                  error == SecurityError::PassphraseRequired || error == SecurityError::PassphraseWorkTooCostly ||
                  error == SecurityError::KeySizeOutOfRange,
              "a refused PKCS#12 file without its named error");
    } else {
      require(!identity->privateKeyDER.empty(), "an opened PKCS#12 file without its key");
      require(Certificate::fromDER(identity->certificateDER).ok(),
              "an opened PKCS#12 file's certificate does not read");
    }
    auto key = readPrivateKeyPEM(std::string_view(reinterpret_cast<const char*>(data), size), passphrase);
    if (!key) {
      const SecurityError error = key.error();
      require(error == SecurityError::MalformedPrivateKey || error == SecurityError::WrongPassphrase ||
                  error == SecurityError::PassphraseRequired || error == SecurityError::PassphraseWorkTooCostly ||
                  error == SecurityError::KeySizeOutOfRange,
              "a refused PEM key without its named error");
    } else {
      require(!key->bytes.empty(), "an opened PEM key without its bytes");
    }
  }
}

}  // namespace courier::fuzz
