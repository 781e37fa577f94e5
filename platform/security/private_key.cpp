/*
 * Turns the first private key in a PEM text into PKCS#8 DER, whichever of five key block names it
 * carries, checking the key's size before OpenSSL builds a key from it. readPrivateKeyPEM scans
 * the blocks with the legacy context as the thread's default and hands the first key block to
 * readBlock. readBlock decrypts PKCS#8 under a work budget, or the older PEM encryption through
 * PEM_do_header, and every path ends in keyOf, which bounds the size, builds the key once and
 * re-encodes it. The detail functions measure a modulus or prime by counting DER bits rather than
 * converting the number.
 */
#include "platform/security/private_key.h"

#include <openssl/asn1.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include "platform/security/legacy_provider.h"
#include "platform/security/openssl_lifetime.h"
#include "platform/security/password_work_budget.h"
#include "platform/security/private_key_bounds.h"

namespace platform::security {

namespace detail {
namespace {

// Frees each element of a parsed SEQUENCE, then the stack itself.
struct SequenceFreer {
  void operator()(STACK_OF(ASN1_TYPE)* sequence) const { sk_ASN1_TYPE_pop_free(sequence, ASN1_TYPE_free); }
};
using Sequence = std::unique_ptr<STACK_OF(ASN1_TYPE), SequenceFreer>;

// Significant bits of an INTEGER's content octets: counted, not converted.
long long integerBits(const ASN1_TYPE* value) {
  // -1 for a missing value or one that is not an INTEGER.
  if (!value || value->type != V_ASN1_INTEGER || !value->value.integer) return -1;
  const unsigned char* digits = ASN1_STRING_get0_data(value->value.integer);
  const long long length = ASN1_STRING_length(value->value.integer);
  long long first = 0;
  while (first < length && digits[first] == 0) ++first;
  // No octets, or only zero octets, count as 0 bits.
  if (first == length) return 0;
  // Example: octets 00 01 FF give first 1, (3-1-1)·8 = 8 bits, plus one for the top octet 0x01: 9
  // bits, as 511 has.
  long long bits = (length - first - 1) * 8;
  for (unsigned top = digits[first]; top != 0; top >>= 1) ++bits;
  return bits;
}

// The index-th element of a DER SEQUENCE, in bits, if it is an INTEGER
// no larger than `maxBits`.
bool sequenceIntegerWithin(const unsigned char* der, long length, int index, int maxBits) {
  if (!der || length <= 0) return false;
  const unsigned char* cursor = der;
  // Parses the SEQUENCE generically; a parse failure or too few elements counts as out of bounds.
  Sequence sequence(d2i_ASN1_SEQUENCE_ANY(nullptr, &cursor, length));
  if (!sequence || sk_ASN1_TYPE_num(sequence.get()) <= index) return false;
  const long long bits = integerBits(sk_ASN1_TYPE_value(sequence.get(), index));
  // Both -1 (not an INTEGER) and anything over maxBits fail.
  return bits >= 0 && bits <= maxBits;
}

}  // namespace

bool privateKeySizeWithinBounds(const PKCS8_PRIV_KEY_INFO* info) {
  const ASN1_OBJECT* type = nullptr;
  const unsigned char* key = nullptr;
  int keyLength = 0;
  const X509_ALGOR* algorithm = nullptr;
  // Key info that cannot be taken apart counts as out of bounds.
  if (!info || PKCS8_pkey_get0(&type, &key, &keyLength, &algorithm, info) != 1) return false;
  auto domainPrimeWithin = [&](int maxBits) {
    // Dss-Parms and DomainParameters both start with the prime.
    int parameterType = V_ASN1_UNDEF;
    const void* parameter = nullptr;
    X509_ALGOR_get0(nullptr, &parameterType, &parameter, algorithm);
    // Absent parameters, or parameters that are not a SEQUENCE, fail, so such a DSA or DH key is
    // refused.
    if (parameterType != V_ASN1_SEQUENCE || !parameter) return false;
    const auto* sequence = static_cast<const ASN1_STRING*>(parameter);
    return sequenceIntegerWithin(ASN1_STRING_get0_data(sequence), ASN1_STRING_length(sequence), 0, maxBits);
  };
  switch (OBJ_obj2nid(type)) {
    case NID_rsaEncryption:
    case NID_rsassaPss:
      // RSAPrivateKey: version, then the modulus.
      return sequenceIntegerWithin(key, keyLength, 1, kMaxRSAModulusBits);
    case NID_dsa:
    case NID_dsa_2:
      return domainPrimeWithin(kMaxDSAModulusBits);
    case NID_dhKeyAgreement:
    case NID_dhpublicnumber:
      return domainPrimeWithin(kMaxDHModulusBits);
    default:
      // Other key types, EC among them, pass unchecked.
      return true;
  }
}

// For the older raw forms, both RSAPrivateKey and DSAPrivateKey hold the version first and then
// the modulus or prime at index 1.
bool legacyPrivateKeySizeWithinBounds(int type, const unsigned char* der, long length) {
  switch (type) {
    case EVP_PKEY_RSA: return sequenceIntegerWithin(der, length, 1, kMaxRSAModulusBits);
    case EVP_PKEY_DSA: return sequenceIntegerWithin(der, length, 1, kMaxDSAModulusBits);
    default: return true;
  }
}

}  // namespace detail

namespace {

// One PEM block as PEM_read_bio hands it over, its bytes wiped when done.
struct Block {
  char* name = nullptr;
  char* header = nullptr;
  unsigned char* data = nullptr;
  long length = 0;
  Block() = default;
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  ~Block() { clear(); }
  void clear() {
    OPENSSL_free(name);
    OPENSSL_free(header);
    // A negative length wipes zero bytes.
    if (data) OPENSSL_clear_free(data, static_cast<std::size_t>(length > 0 ? length : 0));
    // Nulled after freeing so clear can run twice, by the read loop and then the destructor,
    // without a double free.
    name = header = nullptr;
    data = nullptr;
    length = 0;
  }
};

struct KeyPassphrase {
  std::string_view text;
};

// Copies the pass phrase into OpenSSL's buffer without a terminator; -1 when it does not fit in
// size bytes makes OpenSSL fail the decryption.
int supplyPassphrase(char* buffer, int size, int /*rwflag*/, void* userdata) {
  const auto* passphrase = static_cast<const KeyPassphrase*>(userdata);
  if (passphrase->text.size() > static_cast<std::size_t>(size)) return -1;
  std::memcpy(buffer, passphrase->text.data(), passphrase->text.size());
  return static_cast<int>(passphrase->text.size());
}

SecurityResult<PrivateKeyDER> keyOf(PKCS8_PRIV_KEY_INFO* info) {
  // Size is checked first, since building the key runs arithmetic on its numbers.
  if (!detail::privateKeySizeWithinBounds(info)) return SecurityError::KeySizeOutOfRange;
  // Made once to be sure it is a key OpenSSL can use.
  EVP_PKEY* key = EVP_PKCS82PKEY(info);
  if (!key) return SecurityError::MalformedPrivateKey;
  // Built only as a check; the output is encoded from info, not from key.
  EVP_PKEY_free(key);
  unsigned char* bytes = nullptr;
  const int length = i2d_PKCS8_PRIV_KEY_INFO(info, &bytes);
  if (length <= 0) return SecurityError::MalformedPrivateKey;
  PrivateKeyDER out;
  out.bytes.assign(bytes, bytes + length);
  // OpenSSL's copy is wiped before it is freed, leaving out as the only copy.
  OPENSSL_clear_free(bytes, static_cast<std::size_t>(length));
  return out;
}

SecurityResult<PrivateKeyDER> readBlock(const Block& block, std::optional<std::string_view> passphrase) {
  // d2i calls advance cursor while block.data stays put for freeing.
  const std::string name = block.name;
  const unsigned char* cursor = block.data;
  if (name == "PRIVATE KEY") {
    PKCS8_PRIV_KEY_INFO* info = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &cursor, block.length);
    if (!info) return SecurityError::MalformedPrivateKey;
    auto key = keyOf(info);
    PKCS8_PRIV_KEY_INFO_free(info);
    return key;
  }
  if (name == "ENCRYPTED PRIVATE KEY") {
    X509_SIG* sealed = d2i_X509_SIG(nullptr, &cursor, block.length);
    if (!sealed) return SecurityError::MalformedPrivateKey;
    std::unique_ptr<X509_SIG, decltype(&X509_SIG_free)> owned(sealed, &X509_SIG_free);
    // The structure is parsed before the pass phrase is looked at, so a damaged block reports
    // MalformedPrivateKey even without one.
    if (!passphrase) return SecurityError::PassphraseRequired;
    // A pass phrase too long for an int is reported as wrong.
    if (passphrase->size() > static_cast<std::size_t>(INT_MAX)) return SecurityError::WrongPassphrase;
    const X509_ALGOR* algorithm = nullptr;
    X509_SIG_get0(sealed, &algorithm, nullptr);
    // A fresh budget per key, charged for this one decryption.
    detail::PasswordWorkBudget budget;
    switch (budget.chargeEncryption(algorithm)) {
      case detail::PasswordWorkBudget::Charge::Charged: break;
      case detail::PasswordWorkBudget::Charge::TooCostly: return SecurityError::PassphraseWorkTooCostly;
      case detail::PasswordWorkBudget::Charge::Unreadable: return SecurityError::MalformedPrivateKey;
    }
    PKCS8_PRIV_KEY_INFO* info = PKCS8_decrypt(sealed, passphrase->data(), static_cast<int>(passphrase->size()));
    // Any decryption failure, wrong pass phrase or damaged ciphertext alike, reports
    // WrongPassphrase.
    if (!info) return SecurityError::WrongPassphrase;
    auto key = keyOf(info);
    PKCS8_PRIV_KEY_INFO_free(info);
    return key;
  }
  int type = EVP_PKEY_NONE;
  if (name == "RSA PRIVATE KEY") type = EVP_PKEY_RSA;
  else if (name == "DSA PRIVATE KEY") type = EVP_PKEY_DSA;
  else if (name == "EC PRIVATE KEY") type = EVP_PKEY_EC;
  else return SecurityError::MalformedPrivateKey;
  // The older forms encrypt under a Proc-Type header with a key made by one
  // round of MD5: nothing to charge.
  EVP_CIPHER_INFO cipher;
  // Parses the Proc-Type and DEK-Info headers; without encryption headers cipher.cipher stays null
  // and the data is read as plain DER.
  if (PEM_get_EVP_CIPHER_INFO(block.header, &cipher) != 1) return SecurityError::MalformedPrivateKey;
  long length = block.length;
  if (cipher.cipher) {
    if (!passphrase) return SecurityError::PassphraseRequired;
    KeyPassphrase supplied{*passphrase};
    // Decrypts block.data in place and shrinks length to the plaintext; cursor still points at
    // block.data, so the plaintext is what gets read.
    if (PEM_do_header(&cipher, block.data, &length, supplyPassphrase, &supplied) != 1) {
      return SecurityError::WrongPassphrase;
    }
  }
  // Measured on the raw DER before d2i_PrivateKey builds the key.
  if (!detail::legacyPrivateKeySizeWithinBounds(type, block.data, length)) return SecurityError::KeySizeOutOfRange;
  EVP_PKEY* key = d2i_PrivateKey(type, nullptr, &cursor, length);
  if (!key) return SecurityError::MalformedPrivateKey;
  // Re-wrapped as PKCS#8 so the older forms leave through keyOf in the same format as the newer.
  PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(key);
  EVP_PKEY_free(key);
  if (!info) return SecurityError::MalformedPrivateKey;
  auto out = keyOf(info);
  PKCS8_PRIV_KEY_INFO_free(info);
  return out;
}

bool isKeyBlock(const char* name) {
  for (const char* known : {"PRIVATE KEY", "ENCRYPTED PRIVATE KEY", "RSA PRIVATE KEY", "DSA PRIVATE KEY",
                            "EC PRIVATE KEY"}) {
    if (std::strcmp(name, known) == 0) return true;
  }
  return false;
}

}  // namespace

PrivateKeyDER::~PrivateKeyDER() {
  // Wipes the key bytes before the vector frees them.
  if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
}

SecurityResult<PrivateKeyDER> readPrivateKeyPEM(std::string_view pem, std::optional<std::string_view> passphrase) {
  keepOpenSSLForTheProcess();
  // Bounded by INT_MAX because BIO_new_mem_buf takes an int length.
  if (pem.empty() || pem.size() > static_cast<std::size_t>(INT_MAX)) return SecurityError::MalformedPrivateKey;
  // Older keys are encrypted with ciphers OpenSSL 3 keeps out of its
  // default context.
  detail::LegacyContextScope legacy;
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
  // Stays MalformedPrivateKey when no key block is found or the BIO cannot be made.
  SecurityResult<PrivateKeyDER> result = SecurityError::MalformedPrivateKey;
  Block block;
  // Each read allocates fresh fields into block; clear below frees a non-key block's fields before
  // the next read.
  while (bio && PEM_read_bio(bio.get(), &block.name, &block.header, &block.data, &block.length) == 1) {
    if (isKeyBlock(block.name)) {
      result = readBlock(block, passphrase);
      // Only the first key block is read; later ones are ignored even when it fails.
      break;
    }
    block.clear();
  }
  // Drops the errors OpenSSL queued on this thread during any path, so later unrelated calls do
  // not see them.
  ERR_clear_error();
  return result;
}

}  // namespace platform::security
