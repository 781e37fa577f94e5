#pragma once

// An X.509 certificate read from DER or PEM: its subject, validity and public
// key. Reading only checks that the certificate is well-formed; whether to
// trust it is the caller's decision (TLS peers are verified in platform/net).
//
// Ownership: copies share one immutable OpenSSL certificate; safe to use from
// any thread at once.

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/security/public_key.h"
#include "platform/security/security_error.h"

namespace platform::security {

class Certificate {
 public:
  using TimePoint = std::chrono::system_clock::time_point;

  // One DER certificate filling the whole buffer (trailing bytes are an
  // error). MalformedCertificate when it cannot be read.
  static SecurityResult<Certificate> fromDER(std::span<const std::uint8_t> der);
  // The first "-----BEGIN CERTIFICATE-----" block of the text.
  static SecurityResult<Certificate> fromPEM(std::string_view pem);
  // PEM when the data holds a PEM header, DER otherwise.
  static SecurityResult<Certificate> fromData(std::span<const std::uint8_t> data);

  // RFC 2253 form (last RDN first), UTF-8: "CN=Example,O=Courier".
  std::string subject() const;
  // The subject's common name; empty when there is none.
  std::string subjectCommonName() const;
  TimePoint notBefore() const;
  TimePoint notAfter() const;
  bool isValidAt(TimePoint moment) const { return moment >= notBefore() && moment <= notAfter(); }

  PublicKey publicKey() const;
  std::vector<std::uint8_t> der() const;

 private:
  Certificate(std::shared_ptr<const void> certificate, std::shared_ptr<const void> key)
      : certificate_(std::move(certificate)), key_(std::move(key)) {}
  static SecurityResult<Certificate> adopt(void* x509);

  std::shared_ptr<const void> certificate_;  // X509
  std::shared_ptr<const void> key_;          // EVP_PKEY, read once
};

}  // namespace platform::security
