#include "platform/security/pkcs12.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <climits>
#include <memory>
#include <string>

#include "platform/security/der_bytes.h"
#include "platform/security/legacy_provider.h"
#include "platform/security/openssl_lifetime.h"
#include "platform/security/password_work_budget.h"

namespace platform::security {
namespace {

// Safe-contents bags may hold further bags; real files nest none.
constexpr int kMaxBagNesting = 4;

struct Parsed {
  EVP_PKEY* key = nullptr;
  std::vector<X509*> certificates;  // in file order
  Parsed() = default;
  Parsed(const Parsed&) = delete;
  Parsed& operator=(const Parsed&) = delete;
  ~Parsed() {
    EVP_PKEY_free(key);
    for (X509* certificate : certificates) X509_free(certificate);
  }
};

// The pass phrase the file's parts are opened with: none at all, or bytes.
struct Passphrase {
  std::optional<std::string> text;
  const char* bytes() const { return text ? text->c_str() : nullptr; }
  int length() const { return text ? static_cast<int>(text->size()) : 0; }
  ~Passphrase() {
    if (text) OPENSSL_cleanse(text->data(), text->size());
  }
};

struct BagsFreer {
  void operator()(STACK_OF(PKCS12_SAFEBAG)* bags) const { sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free); }
};
using Bags = std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), BagsFreer>;

struct SafesFreer {
  void operator()(STACK_OF(PKCS7)* safes) const { sk_PKCS7_pop_free(safes, PKCS7_free); }
};

bool takeKey(PKCS8_PRIV_KEY_INFO* info, Parsed& parsed) {
  parsed.key = info ? EVP_PKCS82PKEY(info) : nullptr;
  return parsed.key != nullptr;
}

// Collects the first key and every X.509 certificate, as OpenSSL's own
// reader does, charging each decryption to `budget` before it runs.
bool collectBags(const STACK_OF(PKCS12_SAFEBAG)* bags, const Passphrase& passphrase,
                 detail::PasswordWorkBudget& budget, Parsed& parsed, int depth) {
  for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
    const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
    switch (PKCS12_SAFEBAG_get_nid(bag)) {
      case NID_keyBag:
        if (!parsed.key && !takeKey(const_cast<PKCS8_PRIV_KEY_INFO*>(PKCS12_SAFEBAG_get0_p8inf(bag)), parsed)) {
          return false;
        }
        break;
      case NID_pkcs8ShroudedKeyBag: {
        if (parsed.key) break;
        const X509_SIG* shrouded = PKCS12_SAFEBAG_get0_pkcs8(bag);
        const X509_ALGOR* algorithm = nullptr;
        if (shrouded) X509_SIG_get0(shrouded, &algorithm, nullptr);
        if (!budget.chargeEncryption(algorithm)) return false;
        PKCS8_PRIV_KEY_INFO* info = PKCS12_decrypt_skey(bag, passphrase.bytes(), passphrase.length());
        const bool taken = takeKey(info, parsed);
        PKCS8_PRIV_KEY_INFO_free(info);
        if (!taken) return false;
        break;
      }
      case NID_certBag:
        if (PKCS12_SAFEBAG_get_bag_nid(bag) == NID_x509Certificate) {
          X509* certificate = PKCS12_SAFEBAG_get1_cert(bag);
          if (!certificate) return false;
          parsed.certificates.push_back(certificate);
        }
        break;
      case NID_safeContentsBag:
        if (depth >= kMaxBagNesting ||
            !collectBags(PKCS12_SAFEBAG_get0_safes(bag), passphrase, budget, parsed, depth + 1)) {
          return false;
        }
        break;
      default:
        break;
    }
  }
  return true;
}

bool collectSafes(PKCS12* file, const Passphrase& passphrase, detail::PasswordWorkBudget& budget, Parsed& parsed) {
  std::unique_ptr<STACK_OF(PKCS7), SafesFreer> safes(PKCS12_unpack_authsafes(file));
  if (!safes) return false;
  for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
    PKCS7* safe = sk_PKCS7_value(safes.get(), i);
    Bags bags;
    switch (OBJ_obj2nid(safe->type)) {
      case NID_pkcs7_data:
        bags.reset(PKCS12_unpack_p7data(safe));
        break;
      case NID_pkcs7_encrypted:
        if (!safe->d.encrypted || !safe->d.encrypted->enc_data ||
            !budget.chargeEncryption(safe->d.encrypted->enc_data->algorithm)) {
          return false;
        }
        bags.reset(PKCS12_unpack_p7encdata(safe, passphrase.bytes(), passphrase.length()));
        break;
      default:
        continue;
    }
    if (!bags || !collectBags(bags.get(), passphrase, budget, parsed, 0)) return false;
  }
  return true;
}

// Files made without a pass phrase carry a MAC under the empty one, written
// by some tools as no bytes and by others as an empty string. nullopt when
// neither opens the file (or the budget stops the trying).
std::optional<Passphrase> passphraseOfAnUnprotectedFile(PKCS12* file, detail::PasswordWorkBudget& budget) {
  if (!budget.chargeMAC(file)) return std::nullopt;
  if (PKCS12_verify_mac(file, nullptr, 0) == 1) return Passphrase{};
  if (!budget.chargeMAC(file)) return std::nullopt;
  if (PKCS12_verify_mac(file, "", 0) == 1) return Passphrase{std::string()};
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

SecurityResult<PKCS12Identity> readFile(PKCS12* file, std::optional<std::string_view> given) {
  detail::PasswordWorkBudget budget;
  // The MAC tells a wrong pass phrase from a damaged file before anything
  // is decrypted with it.
  Passphrase passphrase;
  if (given) passphrase.text = std::string(*given);
  if (PKCS12_mac_present(file) == 1) {
    if (!given) {
      auto unprotected = passphraseOfAnUnprotectedFile(file, budget);
      if (!unprotected) {
        // A count past the budget is a refusal of the file, not a request
        // for a pass phrase that could never be checked.
        detail::PasswordWorkBudget fresh;
        return fresh.chargeMAC(file) ? SecurityError::PassphraseRequired : SecurityError::MalformedPKCS12;
      }
      passphrase.text = std::move(unprotected->text);
    } else if (!budget.chargeMAC(file)) {
      return SecurityError::MalformedPKCS12;
    } else if (PKCS12_verify_mac(file, passphrase.bytes(), passphrase.length()) != 1) {
      return SecurityError::WrongPassphrase;
    }
  }
  Parsed parsed;
  if (!collectSafes(file, passphrase, budget, parsed) || !parsed.key) return SecurityError::MalformedPKCS12;

  // The identity's certificate is the first that goes with the key; the
  // rest, in file order, are its chain.
  PKCS12Identity identity;
  bool matched = false;
  for (X509* certificate : parsed.certificates) {
    if (!matched && X509_check_private_key(certificate, parsed.key) == 1) {
      matched = true;
      identity.certificateDER = detail::derBytes(&i2d_X509, static_cast<const X509*>(certificate));
    } else {
      identity.otherCertificatesDER.push_back(detail::derBytes(&i2d_X509, static_cast<const X509*>(certificate)));
    }
  }
  if (!matched) return SecurityError::MalformedPKCS12;
  identity.privateKeyDER = privateKeyBytes(parsed.key);
  if (identity.certificateDER.empty() || identity.privateKeyDER.empty()) return SecurityError::MalformedPKCS12;
  return identity;
}

}  // namespace

PKCS12Identity::~PKCS12Identity() {
  if (!privateKeyDER.empty()) OPENSSL_cleanse(privateKeyDER.data(), privateKeyDER.size());
}

SecurityResult<PKCS12Identity> readPKCS12(std::span<const std::uint8_t> data,
                                          std::optional<std::string_view> passphrase) {
  keepOpenSSLForTheProcess();
  if (data.empty() || data.size() > static_cast<std::size_t>(LONG_MAX)) return SecurityError::MalformedPKCS12;
  // Older files encrypt their certificates with RC2-40 or other ciphers
  // OpenSSL 3 keeps out of its default context.
  detail::LegacyContextScope legacy;
  const unsigned char* cursor = data.data();
  std::unique_ptr<PKCS12, decltype(&PKCS12_free)> file(d2i_PKCS12(nullptr, &cursor, static_cast<long>(data.size())),
                                                       &PKCS12_free);
  auto result = file ? readFile(file.get(), passphrase) : SecurityResult<PKCS12Identity>(SecurityError::MalformedPKCS12);
  ERR_clear_error();
  return result;
}

}  // namespace platform::security
