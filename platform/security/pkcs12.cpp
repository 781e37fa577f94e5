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
#include "platform/security/private_key_bounds.h"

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

using Charge = detail::PasswordWorkBudget::Charge;
// What stopped the reading; nullopt while it goes on.
using Failure = std::optional<SecurityError>;

Failure failureOf(Charge charge) {
  switch (charge) {
    case Charge::Charged: return std::nullopt;
    case Charge::TooCostly: return SecurityError::PassphraseWorkTooCostly;
    case Charge::Unreadable: break;
  }
  return SecurityError::MalformedPKCS12;
}

// The key's size is read before OpenSSL makes a key of it: making one runs
// arithmetic on its numbers.
Failure takeKey(const PKCS8_PRIV_KEY_INFO* info, Parsed& parsed) {
  if (!info) return SecurityError::MalformedPKCS12;
  if (!detail::privateKeySizeWithinBounds(info)) return SecurityError::KeySizeOutOfRange;
  parsed.key = EVP_PKCS82PKEY(info);
  return parsed.key ? Failure() : SecurityError::MalformedPKCS12;
}

// Collects the first key and every X.509 certificate, as OpenSSL's own
// reader does, charging each decryption to `budget` before it runs.
Failure collectBags(const STACK_OF(PKCS12_SAFEBAG)* bags, const Passphrase& passphrase,
                    detail::PasswordWorkBudget& budget, Parsed& parsed, int depth) {
  for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
    const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
    switch (PKCS12_SAFEBAG_get_nid(bag)) {
      case NID_keyBag:
        if (!parsed.key) {
          if (Failure failure = takeKey(PKCS12_SAFEBAG_get0_p8inf(bag), parsed)) return failure;
        }
        break;
      case NID_pkcs8ShroudedKeyBag: {
        if (parsed.key) break;
        const X509_SIG* shrouded = PKCS12_SAFEBAG_get0_pkcs8(bag);
        const X509_ALGOR* algorithm = nullptr;
        if (shrouded) X509_SIG_get0(shrouded, &algorithm, nullptr);
        if (Failure failure = failureOf(budget.chargeEncryption(algorithm))) return failure;
        PKCS8_PRIV_KEY_INFO* info = PKCS12_decrypt_skey(bag, passphrase.bytes(), passphrase.length());
        Failure failure = takeKey(info, parsed);
        PKCS8_PRIV_KEY_INFO_free(info);
        if (failure) return failure;
        break;
      }
      case NID_certBag:
        if (PKCS12_SAFEBAG_get_bag_nid(bag) == NID_x509Certificate) {
          X509* certificate = PKCS12_SAFEBAG_get1_cert(bag);
          if (!certificate) return SecurityError::MalformedPKCS12;
          parsed.certificates.push_back(certificate);
        }
        break;
      case NID_safeContentsBag:
        if (depth >= kMaxBagNesting) return SecurityError::MalformedPKCS12;
        if (Failure failure = collectBags(PKCS12_SAFEBAG_get0_safes(bag), passphrase, budget, parsed, depth + 1)) {
          return failure;
        }
        break;
      default:
        break;
    }
  }
  return std::nullopt;
}

Failure collectSafes(PKCS12* file, const Passphrase& passphrase, detail::PasswordWorkBudget& budget,
                     Parsed& parsed) {
  std::unique_ptr<STACK_OF(PKCS7), SafesFreer> safes(PKCS12_unpack_authsafes(file));
  if (!safes) return SecurityError::MalformedPKCS12;
  for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
    PKCS7* safe = sk_PKCS7_value(safes.get(), i);
    Bags bags;
    switch (OBJ_obj2nid(safe->type)) {
      case NID_pkcs7_data:
        bags.reset(PKCS12_unpack_p7data(safe));
        break;
      case NID_pkcs7_encrypted:
        if (!safe->d.encrypted || !safe->d.encrypted->enc_data) return SecurityError::MalformedPKCS12;
        if (Failure failure = failureOf(budget.chargeEncryption(safe->d.encrypted->enc_data->algorithm))) {
          return failure;
        }
        bags.reset(PKCS12_unpack_p7encdata(safe, passphrase.bytes(), passphrase.length()));
        break;
      default:
        continue;
    }
    if (!bags) return SecurityError::MalformedPKCS12;
    if (Failure failure = collectBags(bags.get(), passphrase, budget, parsed, 0)) return failure;
  }
  return std::nullopt;
}

// Files made without a pass phrase carry a MAC under the empty one, written
// by some tools as no bytes and by others as an empty string. The pass
// phrase that opens it, or why none was tried to the end.
SecurityResult<Passphrase> passphraseOfAnUnprotectedFile(PKCS12* file, detail::PasswordWorkBudget& budget) {
  if (Failure failure = failureOf(budget.chargeMAC(file))) return *failure;
  if (PKCS12_verify_mac(file, nullptr, 0) == 1) return Passphrase{};
  if (Failure failure = failureOf(budget.chargeMAC(file))) return *failure;
  if (PKCS12_verify_mac(file, "", 0) == 1) return Passphrase{std::string()};
  return SecurityError::PassphraseRequired;
}

// OpenSSL before 1.1 turned a pass phrase into the MAC's and the ciphers'
// characters a byte at a time: a UTF-8 pass phrase's bytes each became one
// character. That pass phrase, spelt so that today's reading (UTF-8 to
// characters) makes the same characters: each byte as the UTF-8 of the
// character of that value. nullopt for an ASCII pass phrase, the same
// either way.
std::optional<std::string> asOpenSSL10Spelt(std::string_view passphrase) {
  std::string spelt;
  bool differs = false;
  for (const char c : passphrase) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      spelt.push_back(c);
    } else {
      differs = true;
      spelt.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      spelt.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  if (!differs) return std::nullopt;
  return spelt;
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
      if (!unprotected) return unprotected.error();
      passphrase.text = std::move(unprotected).value().text;
    } else {
      if (Failure failure = failureOf(budget.chargeMAC(file))) return *failure;
      if (PKCS12_verify_mac(file, passphrase.bytes(), passphrase.length()) != 1) {
        // Second, as OpenSSL's own command tries it: the file of an older
        // exporter.
        Passphrase older;
        older.text = asOpenSSL10Spelt(*given);
        if (!older.text) return SecurityError::WrongPassphrase;
        if (Failure failure = failureOf(budget.chargeMAC(file))) return *failure;
        if (PKCS12_verify_mac(file, older.bytes(), older.length()) != 1) return SecurityError::WrongPassphrase;
        passphrase.text.swap(older.text);
      }
    }
  }
  Parsed parsed;
  if (Failure failure = collectSafes(file, passphrase, budget, parsed)) return *failure;
  if (!parsed.key) return SecurityError::MalformedPKCS12;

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
