#pragma once

// Feeds arbitrary bytes to the certificate reader (as DER, as PEM, and
// sniffed). A certificate it accepts must answer every question about itself
// and write back out as DER that reads again as the same certificate; a
// refusal must be MalformedCertificate. Shared by the libFuzzer target and
// the replay test.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/security/certificate.h"
#include "tests/fuzz/harness_check.h"

namespace courier::fuzz {

namespace certificate_detail {

inline void checkResult(const platform::security::SecurityResult<platform::security::Certificate>& result) {
  using namespace platform::security;
  if (!result) {
    require(result.error() == SecurityError::MalformedCertificate, "a refused certificate without its named error");
    return;
  }
  const Certificate& certificate = *result;
  (void)certificate.subject();
  (void)certificate.subjectCommonName();
  (void)certificate.isValidAt(certificate.notBefore());
  const PublicKey key = certificate.publicKey();
  require(!key.der().empty(), "an accepted certificate's key does not write out");
  if (key.type() == PublicKey::Type::RSA && key.bits() >= PublicKey::kMinimumRSABits &&
      key.bits() <= 4096) {
    const std::uint8_t secret[4] = {1, 2, 3, 4};
    auto encrypted = key.encryptPKCS1(secret);
    // A certificate may carry a damaged RSA key (an even modulus, say):
    // refusing it is fine, crashing is not.
    if (encrypted) require(encrypted->size() == key.blockLength(), "an RSA block of the wrong size");
  } else {
    const std::uint8_t secret[1] = {1};
    require(!key.encryptPKCS1(secret).ok() || key.type() == PublicKey::Type::RSA,
            "a non-RSA key encrypted as RSA");
  }
  const auto der = certificate.der();
  require(!der.empty(), "an accepted certificate does not write out");
  auto again = Certificate::fromDER(der);
  require(again.ok(), "a written certificate does not read back");
  require(again->der() == der, "a certificate reads back differently");
}

}  // namespace certificate_detail

inline void exerciseCertificateReader(const std::uint8_t* data, std::size_t size) {
  using namespace platform::security;
  if (size > 64 * 1024) return;
  const std::span<const std::uint8_t> input(data, size);
  certificate_detail::checkResult(Certificate::fromDER(input));
  certificate_detail::checkResult(Certificate::fromPEM(std::string_view(reinterpret_cast<const char*>(data), size)));
  certificate_detail::checkResult(Certificate::fromData(input));
}

}  // namespace courier::fuzz
