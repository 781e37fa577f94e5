#include "platform/security/pkcs12.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <climits>
#include <memory>
#include <string>

#include "platform/security/der_bytes.h"
#include "platform/security/openssl_lifetime.h"

namespace platform::security {
namespace {

struct Parsed {
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
  STACK_OF(X509)* others = nullptr;
  ~Parsed() {
    EVP_PKEY_free(key);
    X509_free(certificate);
    sk_X509_pop_free(others, X509_free);
  }
};

// Files made without a pass phrase carry a MAC under the empty one, written
// by some tools as no bytes and by others as an empty string. nullopt when
// neither opens the file.
std::optional<std::optional<std::string>> passphraseOfAnUnprotectedFile(PKCS12* file) {
  if (PKCS12_verify_mac(file, nullptr, 0) == 1) return std::optional<std::string>();
  if (PKCS12_verify_mac(file, "", 0) == 1) return std::optional<std::string>(std::string());
  return std::nullopt;
}

// The key's DER, with OpenSSL's own copy wiped before it is freed.
std::vector<std::uint8_t> privateKeyBytes(const EVP_PKEY* key) {
  unsigned char* bytes = nullptr;
  const int length = i2d_PrivateKey(key, &bytes);
  if (length <= 0) return {};
  std::vector<std::uint8_t> out(bytes, bytes + length);
  OPENSSL_clear_free(bytes, static_cast<std::size_t>(length));
  return out;
}

}  // namespace

PKCS12Identity::~PKCS12Identity() {
  if (!privateKeyDER.empty()) OPENSSL_cleanse(privateKeyDER.data(), privateKeyDER.size());
}

SecurityResult<PKCS12Identity> readPKCS12(std::span<const std::uint8_t> data,
                                          std::optional<std::string_view> passphrase) {
  keepOpenSSLForTheProcess();
  if (data.empty() || data.size() > static_cast<std::size_t>(LONG_MAX)) return SecurityError::MalformedPKCS12;
  const unsigned char* cursor = data.data();
  std::unique_ptr<PKCS12, decltype(&PKCS12_free)> file(d2i_PKCS12(nullptr, &cursor, static_cast<long>(data.size())),
                                                       &PKCS12_free);
  if (!file) {
    ERR_clear_error();
    return SecurityError::MalformedPKCS12;
  }
  // The MAC tells a wrong pass phrase from a damaged file before anything
  // is decrypted with it.
  std::optional<std::string> chosen;
  if (passphrase) chosen = std::string(*passphrase);
  if (PKCS12_mac_present(file.get()) == 1) {
    if (!passphrase) {
      auto unprotected = passphraseOfAnUnprotectedFile(file.get());
      ERR_clear_error();
      if (!unprotected) return SecurityError::PassphraseRequired;
      chosen = *unprotected;
    } else if (PKCS12_verify_mac(file.get(), chosen->c_str(), static_cast<int>(chosen->size())) != 1) {
      OPENSSL_cleanse(chosen->data(), chosen->size());
      ERR_clear_error();
      return SecurityError::WrongPassphrase;
    }
  }
  Parsed parsed;
  const bool opened = PKCS12_parse(file.get(), chosen ? chosen->c_str() : nullptr, &parsed.key, &parsed.certificate,
                                   &parsed.others) == 1;
  if (chosen) OPENSSL_cleanse(chosen->data(), chosen->size());
  ERR_clear_error();
  if (!opened || !parsed.key || !parsed.certificate) return SecurityError::MalformedPKCS12;
  if (X509_check_private_key(parsed.certificate, parsed.key) != 1) {
    ERR_clear_error();
    return SecurityError::MalformedPKCS12;
  }

  PKCS12Identity identity;
  identity.certificateDER = detail::derBytes(&i2d_X509, static_cast<const X509*>(parsed.certificate));
  identity.privateKeyDER = privateKeyBytes(parsed.key);
  for (int i = 0; i < sk_X509_num(parsed.others); ++i) {
    const X509* other = sk_X509_value(parsed.others, i);
    identity.otherCertificatesDER.push_back(detail::derBytes(&i2d_X509, other));
  }
  if (identity.certificateDER.empty() || identity.privateKeyDER.empty()) return SecurityError::MalformedPKCS12;
  return identity;
}

}  // namespace platform::security
