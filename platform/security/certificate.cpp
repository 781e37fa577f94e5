/*
 * Wraps OpenSSL X509 objects. Every certificate enters through adopt(), which refuses any
 * certificate that does not re-encode to the same DER or whose public key cannot be decoded. The
 * decoded key is kept next to the certificate, each in a type-erased shared_ptr with a matching
 * free function, so copies share both objects. The accessors read fields straight from the shared
 * X509.
 */
#include "platform/security/certificate.h"

#include "platform/security/der_bytes.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <ctime>
#include <memory>

namespace platform::security {
namespace {

// The stored pointer is always an X509, as adopt() creates it.
const X509* x509Of(const std::shared_ptr<const void>& certificate) {
  return static_cast<const X509*>(certificate.get());
}

Certificate::TimePoint timePoint(const ASN1_TIME* time) {
  struct tm parts{};
  // An absent or unreadable time gives the default TimePoint, the clock's epoch.
  if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) return {};
  // Certificates may say any year from 0 to 9999; the clock's range is
  // narrower (about 1678 to 2262), so moments beyond it are pinned to its ends.
  using Seconds = std::chrono::seconds;
  // One second is kept back from the maximum so that converting the seconds back to the clock's
  // finer duration cannot overflow.
  const auto limit = std::chrono::duration_cast<Seconds>(Certificate::TimePoint::duration::max()).count() - 1;
  const std::int64_t seconds = std::clamp<std::int64_t>(timegm(&parts), -limit, limit);
  return Certificate::TimePoint(std::chrono::duration_cast<Certificate::TimePoint::duration>(Seconds(seconds)));
}

// OpenSSL reads some malformed encodings that it cannot write back: an
// algorithm's parameters under universal tag 0, say, are read as a value and
// written as an end-of-contents marker, which no reader takes. A certificate
// that would not survive being stored and read again is refused up front.
bool writesBackAsItself(const X509* x509) {
  // Any failure to encode, re-read or match counts as refusal.
  const auto der = detail::derBytes(&i2d_X509, x509);
  if (der.empty()) return false;
  const unsigned char* cursor = der.data();
  std::unique_ptr<X509, decltype(&X509_free)> again(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())),
                                                    &X509_free);
  // The re-read must consume exactly the encoded bytes and encode back to the same bytes.
  return again && cursor == der.data() + der.size() && detail::derBytes(&i2d_X509, again.get()) == der;
}

}  // namespace

SecurityResult<Certificate> Certificate::adopt(void* pointer) {
  auto* x509 = static_cast<X509*>(pointer);
  if (x509 == nullptr) return SecurityError::MalformedCertificate;
  // Ownership is taken before any check, so the X509 is freed on every refusal path below.
  std::shared_ptr<const void> certificate(x509, [](const void* p) { X509_free(static_cast<X509*>(const_cast<void*>(p))); });
  if (!writesBackAsItself(x509)) return SecurityError::MalformedCertificate;
  // A certificate whose key cannot be decoded is no use to anyone: refuse it
  // here so publicKey() never fails.
  EVP_PKEY* key = X509_get_pubkey(x509);
  if (key == nullptr) return SecurityError::MalformedCertificate;
  std::shared_ptr<const void> publicKey(key, [](const void* p) { EVP_PKEY_free(static_cast<EVP_PKEY*>(const_cast<void*>(p))); });
  return Certificate(std::move(certificate), std::move(publicKey));
}

SecurityResult<Certificate> Certificate::fromDER(std::span<const std::uint8_t> der) {
  // d2i_X509 takes a long length, so larger buffers are refused before the cast.
  if (der.empty() || der.size() > static_cast<std::size_t>(LONG_MAX)) return SecurityError::MalformedCertificate;
  const unsigned char* cursor = der.data();
  X509* x509 = d2i_X509(nullptr, &cursor, static_cast<long>(der.size()));
  // A null result falls through to adopt(), which reports it as MalformedCertificate.
  if (x509 != nullptr && cursor != der.data() + der.size()) {
    X509_free(x509);
    return SecurityError::MalformedCertificate;
  }
  return adopt(x509);
}

SecurityResult<Certificate> Certificate::fromPEM(std::string_view pem) {
  // BIO_new_mem_buf takes an int length.
  if (pem.empty() || pem.size() > static_cast<std::size_t>(INT_MAX)) return SecurityError::MalformedCertificate;
  std::unique_ptr<BIO, decltype(&BIO_free)> input(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                  &BIO_free);
  if (!input) return SecurityError::CipherFailure;
  // A failed PEM read yields null, which adopt() turns into MalformedCertificate.
  return adopt(PEM_read_bio_X509(input.get(), nullptr, nullptr, nullptr));
}

SecurityResult<Certificate> Certificate::fromData(std::span<const std::uint8_t> data) {
  const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  // The marker may appear anywhere in the data, not only at the start.
  if (text.find("-----BEGIN") != std::string_view::npos) return fromPEM(text);
  return fromDER(data);
}

std::string Certificate::subject() const {
  std::unique_ptr<BIO, decltype(&BIO_free)> output(BIO_new(BIO_s_mem()), &BIO_free);
  if (!output) return {};
  // Dropping the escape flag for high-bit bytes lets non-ASCII characters come out as UTF-8
  // instead of escapes.
  const unsigned long flags = XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB;
  if (X509_NAME_print_ex(output.get(), X509_get_subject_name(x509Of(certificate_)), 0, flags) < 0) return {};
  char* bytes = nullptr;
  const long length = BIO_get_mem_data(output.get(), &bytes);
  // The memory BIO's bytes are copied out before the BIO is freed.
  return length > 0 ? std::string(bytes, static_cast<std::size_t>(length)) : std::string();
}

std::string Certificate::subjectCommonName() const {
  const X509_NAME* name = X509_get_subject_name(x509Of(certificate_));
  // A start index of -1 selects the first common name when several are present.
  const int index = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
  if (index < 0) return {};
  const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
  unsigned char* utf8 = nullptr;
  // ASN1_STRING_to_UTF8 allocates the buffer, which is freed once it has been copied.
  const int length = ASN1_STRING_to_UTF8(&utf8, value);
  if (length < 0) return {};
  std::string out(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(length));
  OPENSSL_free(utf8);
  return out;
}

Certificate::TimePoint Certificate::notBefore() const { return timePoint(X509_get0_notBefore(x509Of(certificate_))); }

Certificate::TimePoint Certificate::notAfter() const { return timePoint(X509_get0_notAfter(x509Of(certificate_))); }

// Returns the key decoded once in adopt(), shared rather than read again.
PublicKey Certificate::publicKey() const { return PublicKey(key_); }

// Returns an empty vector if encoding fails.
std::vector<std::uint8_t> Certificate::der() const {
  return detail::derBytes(&i2d_X509, x509Of(certificate_));
}

}  // namespace platform::security
