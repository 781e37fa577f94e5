// Client identities from PKCS#12 files and PEM keys: older files under
// legacy ciphers or older pass-phrase readings, scrypt, and files whose
// derivations or keys would cost minutes before any check.

#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <climits>
#include <cstring>
#include <optional>
#include <string>

#include "platform/security/certificate.h"
#include "platform/security/password_work_budget.h"
#include "platform/security/pkcs12.h"
#include "platform/security/private_key.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_ca.h"

namespace platform::security {
namespace {

using courier::testing::PKCS12Making;
using Budget = detail::PasswordWorkBudget;

constexpr const char* kPassphrase = "parcel lockers";

std::span<const std::uint8_t> bytesOf(const std::string& file) {
  return {reinterpret_cast<const std::uint8_t*>(file.data()), file.size()};
}

std::vector<std::uint8_t> derOfPEM(const std::string& pem) {
  auto certificate = Certificate::fromPEM(pem);
  return certificate ? certificate->der() : std::vector<std::uint8_t>{};
}

std::string derOf(PKCS12* file) {
  unsigned char* der = nullptr;
  const int length = file ? i2d_PKCS12(file, &der) : 0;
  std::string out(length > 0 ? reinterpret_cast<const char*>(der) : "", length > 0 ? std::size_t(length) : 0);
  OPENSSL_free(der);
  return out;
}

EVP_PKEY* keyOfPEM(const std::string& pem) {
  BIO* in = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(in, nullptr, nullptr, nullptr);
  BIO_free(in);
  return key;
}

X509* certificateOfPEM(const std::string& pem) {
  BIO* in = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* certificate = PEM_read_bio_X509(in, nullptr, nullptr, nullptr);
  BIO_free(in);
  return certificate;
}

// A file of one unencrypted safe: the certificate and `keyBag`, its MAC
// under `passphrase`.
std::string pkcs12OfBags(const std::string& certificatePEM, PKCS12_SAFEBAG* keyBag, const std::string& passphrase) {
  STACK_OF(PKCS12_SAFEBAG)* bags = sk_PKCS12_SAFEBAG_new_null();
  X509* certificate = certificateOfPEM(certificatePEM);
  sk_PKCS12_SAFEBAG_push(bags, PKCS12_SAFEBAG_create_cert(certificate));
  X509_free(certificate);
  sk_PKCS12_SAFEBAG_push(bags, keyBag);
  STACK_OF(PKCS7)* safes = sk_PKCS7_new_null();
  sk_PKCS7_push(safes, PKCS12_pack_p7data(bags));
  sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
  PKCS12* file = PKCS12_add_safes(safes, 0);
  sk_PKCS7_pop_free(safes, PKCS7_free);
  if (file) PKCS12_set_mac(file, passphrase.c_str(), -1, nullptr, 0, 2048, nullptr);
  std::string out = derOf(file);
  PKCS12_free(file);
  return out;
}

// Rewrites the key derivation's parameters of an encrypted key in place:
// a PBKDF2 count, or scrypt's N, r and p. Cheap however costly the result.
void setDerivation(X509_SIG* sealed, long iterations, long n = 0, long r = 0, long p = 0) {
  X509_ALGOR* algorithm = nullptr;
  X509_SIG_getm(sealed, &algorithm, nullptr);
  auto* scheme = static_cast<PBE2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), algorithm->parameter));
  ASSERT_TRUE(scheme);
  if (OBJ_obj2nid(scheme->keyfunc->algorithm) == NID_id_scrypt) {
    auto* derivation = static_cast<SCRYPT_PARAMS*>(
        ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(SCRYPT_PARAMS), scheme->keyfunc->parameter));
    ASSERT_TRUE(derivation);
    ASN1_INTEGER_set(derivation->costParameter, n);
    ASN1_INTEGER_set(derivation->blockSize, r);
    ASN1_INTEGER_set(derivation->parallelizationParameter, p);
    ASN1_TYPE_pack_sequence(ASN1_ITEM_rptr(SCRYPT_PARAMS), derivation, &scheme->keyfunc->parameter);
    SCRYPT_PARAMS_free(derivation);
  } else {
    auto* derivation = static_cast<PBKDF2PARAM*>(
        ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), scheme->keyfunc->parameter));
    ASSERT_TRUE(derivation);
    ASN1_INTEGER_set(derivation->iter, iterations);
    ASN1_TYPE_pack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), derivation, &scheme->keyfunc->parameter);
    PBKDF2PARAM_free(derivation);
  }
  ASN1_TYPE_pack_sequence(ASN1_ITEM_rptr(PBE2PARAM), scheme, &algorithm->parameter);
  PBE2PARAM_free(scheme);
}

// The key of `keyPEM` encrypted under scrypt with N, r and p. Encrypted
// with cheap parameters, which are then rewritten unless `derived`: a file
// past the budget costs nothing to make.
X509_SIG* scryptSealed(const std::string& keyPEM, long n, long r, long p, bool derived) {
  EVP_PKEY* key = keyOfPEM(keyPEM);
  PKCS8_PRIV_KEY_INFO* info = key ? EVP_PKEY2PKCS8(key) : nullptr;
  EVP_PKEY_free(key);
  X509_ALGOR* scheme = derived ? PKCS5_pbe2_set_scrypt(EVP_aes_256_cbc(), nullptr, 0, nullptr, uint64_t(n), uint64_t(r), uint64_t(p))
                               : PKCS5_pbe2_set_scrypt(EVP_aes_256_cbc(), nullptr, 0, nullptr, 1024, 8, 1);
  X509_SIG* sealed = info && scheme ? PKCS8_set0_pbe(kPassphrase, -1, info, scheme) : nullptr;
  if (!sealed) X509_ALGOR_free(scheme);
  PKCS8_PRIV_KEY_INFO_free(info);
  if (sealed && !derived) setDerivation(sealed, 0, n, r, p);
  return sealed;
}

// DER of an INTEGER and of a SEQUENCE of encodings.
std::string derLength(std::size_t length) {
  if (length < 0x80) return std::string(1, char(length));
  std::string digits;
  for (; length; length >>= 8) digits.insert(digits.begin(), char(length & 0xFF));
  return std::string(1, char(0x80 | digits.size())) + digits;
}
std::string derInteger(const std::string& bigEndian) {
  const std::string content = (static_cast<unsigned char>(bigEndian[0]) & 0x80) ? '\0' + bigEndian : bigEndian;
  return "\x02" + derLength(content.size()) + content;
}
std::string derSequence(const std::string& content) { return "\x30" + derLength(content.size()) + content; }

// A DSA key whose prime and private value are each `bits` long: making it
// into a key (its public value computed) costs minutes at 65,536 bits. No
// such key is generated: the numbers need be no real domain's.
PKCS8_PRIV_KEY_INFO* oversizedDSAKey(int bits) {
  const std::string prime = '\xFF' + std::string(std::size_t(bits / 8 - 2), '\x5A') + '\x01';
  const std::string parameters = derSequence(derInteger(prime) + derInteger(std::string(32, '\x7F')) + derInteger("\x02"));
  const std::string privateValue = derInteger(std::string(std::size_t(bits / 8 - 1), '\x3C'));
  ASN1_STRING* encodedParameters = ASN1_STRING_new();
  ASN1_STRING_set(encodedParameters, parameters.data(), static_cast<int>(parameters.size()));
  auto* keyBytes = static_cast<unsigned char*>(OPENSSL_malloc(privateValue.size()));
  std::memcpy(keyBytes, privateValue.data(), privateValue.size());
  PKCS8_PRIV_KEY_INFO* info = PKCS8_PRIV_KEY_INFO_new();
  PKCS8_pkey_set0(info, OBJ_nid2obj(NID_dsa), 0, V_ASN1_SEQUENCE, encodedParameters, keyBytes,
                  static_cast<int>(privateValue.size()));
  return info;
}

class PKCS12Reading : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new courier::testing::TempDir("courier-pkcs12");
    ca_ = new courier::testing::TestCertificateAuthority(dir_->path());
    courier::testing::CertificateRequest request;
    request.commonName = "courier client";
    request.subjectAltNames = {};
    request.clientAuth = true;
    client_ = new courier::testing::IssuedCertificate(ca_->issue("client", request));
  }
  static void TearDownTestSuite() {
    delete client_;
    delete ca_;
    delete dir_;
  }
  static std::string fileMade(const PKCS12Making& making, std::optional<std::string> passphrase = kPassphrase) {
    return courier::testing::pkcs12Of(*client_, {ca_->certificatePEM()}, passphrase, making);
  }
  static courier::testing::TempDir* dir_;
  static courier::testing::TestCertificateAuthority* ca_;
  static courier::testing::IssuedCertificate* client_;
};

courier::testing::TempDir* PKCS12Reading::dir_ = nullptr;
courier::testing::TestCertificateAuthority* PKCS12Reading::ca_ = nullptr;
courier::testing::IssuedCertificate* PKCS12Reading::client_ = nullptr;

// What an exporter of the OpenSSL 1.x years writes: certificates under
// RC2-40, the key under triple DES with PKCS#12's own key derivation.
TEST_F(PKCS12Reading, LegacyCipherFileOpensWithItsChain) {
  for (const std::optional<std::string>& passphrase : {std::optional<std::string>(kPassphrase),
                                                       std::optional<std::string>()}) {
    SCOPED_TRACE(passphrase ? "protected" : "made without a pass phrase");
    const std::string file = fileMade({.legacyCiphers = true}, passphrase);
    ASSERT_FALSE(file.empty());
    auto identity = readPKCS12(bytesOf(file), passphrase);
    ASSERT_TRUE(identity.ok()) << securityErrorName(identity.error());
    EXPECT_EQ(identity->certificateDER, derOfPEM(client_->certificatePEM));
    EXPECT_FALSE(identity->privateKeyDER.empty());
    ASSERT_EQ(identity->otherCertificatesDER.size(), 1u);
    EXPECT_EQ(identity->otherCertificatesDER[0], derOfPEM(ca_->certificatePEM()));
  }
  EXPECT_EQ(readPKCS12(bytesOf(fileMade({.legacyCiphers = true})), std::string_view("parcel")).error(),
            SecurityError::WrongPassphrase);
}

// Each file's derivations and key are weighed before they are run: the
// costly ones here would take minutes (or a gigabyte) each if they were.
// The counts and scrypt parameters are written into made files (cheap
// however large); a MAC whose count was run would have told a wrong pass
// phrase instead. A file opens when its costs are within the budget, and
// an older exporter's reading of a non-ASCII pass phrase is tried second.
TEST_F(PKCS12Reading, FilesAreWeighedBeforeTheirDerivationsAndKeysRun) {
  using courier::testing::PKCS12Count;
  using courier::testing::pkcs12WithCount;
  constexpr int kPast = static_cast<int>(Budget::kMaxIterations) + 1;
  const std::string legacy = fileMade({.legacyCiphers = true});
  auto scryptFile = [&](long n, long r, long p, bool derived) {
    X509_SIG* sealed = scryptSealed(client_->keyPEM, n, r, p, derived);
    return sealed ? pkcs12OfBags(client_->certificatePEM, PKCS12_SAFEBAG_create0_pkcs8(sealed), kPassphrase)
                  : std::string();
  };
  // OpenSSL 1.0 made a character of each byte of the pass phrase; its
  // command reads such a file the same way today.
  const std::string utf8Passphrase = "包裹 lockers";
  int wideLength = 0;
  unsigned char* wide = OPENSSL_asc2uni(utf8Passphrase.c_str(), -1, nullptr, &wideLength);
  char* asBytes = wide ? OPENSSL_uni2utf8(wide, wideLength) : nullptr;
  const std::string olderSpelling = asBytes ? asBytes : "";
  OPENSSL_free(wide);
  OPENSSL_free(asBytes);
  const std::string olderExporters = fileMade({.legacyCiphers = true}, olderSpelling);
  constexpr int kOversizedBits = 65536;
  const std::string oversizedDSA =
      pkcs12OfBags(client_->certificatePEM, PKCS12_SAFEBAG_create0_p8inf(oversizedDSAKey(kOversizedBits)), kPassphrase);

  struct Case {
    const char* name;
    std::string file;
    std::optional<std::string_view> passphrase;
    std::optional<SecurityError> refusal;  // none: it opens
  };
  constexpr auto kTooCostly = SecurityError::PassphraseWorkTooCostly;
  const Case cases[] = {
      {"MAC just past the bound", pkcs12WithCount(legacy, PKCS12Count::MAC, kPast, kPassphrase), kPassphrase, kTooCostly},
      {"MAC of 2^31-1", pkcs12WithCount(legacy, PKCS12Count::MAC, INT_MAX, kPassphrase), kPassphrase, kTooCostly},
      {"MAC of 2^31-1, no pass phrase given", pkcs12WithCount(legacy, PKCS12Count::MAC, INT_MAX, kPassphrase),
       std::nullopt, kTooCostly},
      {"encrypted certificates just past the bound",
       pkcs12WithCount(legacy, PKCS12Count::FirstEncryptedPart, kPast, kPassphrase), kPassphrase, kTooCostly},
      {"encrypted certificates of 2^31-1",
       pkcs12WithCount(legacy, PKCS12Count::FirstEncryptedPart, INT_MAX, kPassphrase), kPassphrase, kTooCostly},
      {"scrypt as OpenSSL's pkcs8 writes it (N 16384, r 8, p 1)", scryptFile(16384, 8, 1, true), kPassphrase,
       std::nullopt},
      {"scrypt past the work (p 16: 2,097,152 block mixes)", scryptFile(16384, 8, 16, false), kPassphrase, kTooCostly},
      {"scrypt past the memory (N 2^18, r 1: 32 MB and 128 bytes)", scryptFile(1 << 18, 1, 1, false), kPassphrase,
       kTooCostly},
      {"scrypt of N 2^40", scryptFile(1L << 40, 8, 1, false), kPassphrase, kTooCostly},
      {"an OpenSSL 1.0 exporter's non-ASCII pass phrase", olderExporters, utf8Passphrase, std::nullopt},
      {"... and a wrong one", olderExporters, std::string_view("包裹 locker"), SecurityError::WrongPassphrase},
      {"a 65,536-bit DSA key", oversizedDSA, kPassphrase, SecurityError::KeySizeOutOfRange},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.file.empty());
    auto identity = readPKCS12(bytesOf(c.file), c.passphrase);
    if (c.refusal) {
      ASSERT_FALSE(identity.ok());
      EXPECT_EQ(identity.error(), *c.refusal) << securityErrorName(identity.error());
    } else {
      ASSERT_TRUE(identity.ok()) << securityErrorName(identity.error());
      EXPECT_EQ(identity->certificateDER, derOfPEM(client_->certificatePEM));
      EXPECT_FALSE(identity->privateKeyDER.empty());
    }
  }
}

// A PEM key is read under the same budget and bounds, and never asks for a
// pass phrase it was not given.
TEST_F(PKCS12Reading, PEMKeysAreWeighedAsPKCS12FilesAre) {
  const std::string encrypted = courier::testing::encryptedKeyPEM(client_->keyPEM, kPassphrase);
  auto rewritten = [&](long iterations) {
    BIO* in = BIO_new_mem_buf(encrypted.data(), static_cast<int>(encrypted.size()));
    X509_SIG* sealed = PEM_read_bio_PKCS8(in, nullptr, nullptr, nullptr);
    BIO_free(in);
    if (!sealed) return std::string();
    setDerivation(sealed, iterations);
    BIO* out = BIO_new(BIO_s_mem());
    PEM_write_bio_PKCS8(out, sealed);
    char* data = nullptr;
    const long size = BIO_get_mem_data(out, &data);
    std::string pem(data, static_cast<std::size_t>(size));
    BIO_free(out);
    X509_SIG_free(sealed);
    return pem;
  };
  PKCS8_PRIV_KEY_INFO* dsa = oversizedDSAKey(65536);
  BIO* out = BIO_new(BIO_s_mem());
  PEM_write_bio_PKCS8_PRIV_KEY_INFO(out, dsa);
  char* data = nullptr;
  const long size = BIO_get_mem_data(out, &data);
  const std::string oversizedDSA(data, static_cast<std::size_t>(size));
  BIO_free(out);
  PKCS8_PRIV_KEY_INFO_free(dsa);

  struct Case {
    const char* name;
    std::string pem;
    std::optional<std::string_view> passphrase;
    std::optional<SecurityError> refusal;
  };
  const Case cases[] = {
      {"a plain key", client_->keyPEM, std::nullopt, std::nullopt},
      {"an encrypted key", encrypted, kPassphrase, std::nullopt},
      {"an encrypted key, a wrong pass phrase", encrypted, std::string_view("parcel"), SecurityError::WrongPassphrase},
      {"an encrypted key, no pass phrase", encrypted, std::nullopt, SecurityError::PassphraseRequired},
      {"PBKDF2 of 2^31-1", rewritten(INT_MAX), kPassphrase, SecurityError::PassphraseWorkTooCostly},
      {"a 65,536-bit DSA key", oversizedDSA, std::nullopt, SecurityError::KeySizeOutOfRange},
      {"no key at all", client_->certificatePEM, std::nullopt, SecurityError::MalformedPrivateKey},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.pem.empty());
    auto key = readPrivateKeyPEM(c.pem, c.passphrase);
    if (c.refusal) {
      ASSERT_FALSE(key.ok());
      EXPECT_EQ(key.error(), *c.refusal) << securityErrorName(key.error());
    } else {
      ASSERT_TRUE(key.ok()) << securityErrorName(key.error());
      EXPECT_FALSE(key->bytes.empty());
    }
  }
}

// Each scheme's count is read where it lies, and the file's counts add up.
TEST(PasswordWorkBudget, BoundsEachDerivationAndTheFile) {
  constexpr int kMax = static_cast<int>(Budget::kMaxIterations);
  auto pkcs12Scheme = [](int iterations) {
    return PKCS5_pbe_set(NID_pbe_WithSHA1And3_Key_TripleDES_CBC, iterations, nullptr, 8);
  };
  auto pbkdf2Scheme = [](int iterations) {
    return PKCS5_pbe2_set_iv(EVP_aes_256_cbc(), iterations, nullptr, 8, nullptr, NID_hmacWithSHA256);
  };
  for (auto* make : {+pkcs12Scheme, +pbkdf2Scheme}) {
    X509_ALGOR* atTheBound = make(kMax);
    X509_ALGOR* past = make(kMax + 1);
    ASSERT_TRUE(atTheBound && past);
    Budget fresh;
    EXPECT_EQ(fresh.chargeEncryption(past), Budget::Charge::TooCostly);
    EXPECT_EQ(fresh.chargeEncryption(atTheBound), Budget::Charge::Charged);
    Budget file;
    const int whole = static_cast<int>(Budget::kMaxTotalIterations / Budget::kMaxIterations);
    for (int i = 0; i < whole; ++i) EXPECT_EQ(file.chargeEncryption(atTheBound), Budget::Charge::Charged) << i;
    EXPECT_EQ(file.chargeEncryption(atTheBound), Budget::Charge::TooCostly) << "past the file's total";
    X509_ALGOR_free(atTheBound);
    X509_ALGOR_free(past);
  }
  // scrypt's work, N·r·p, counts as iterations towards the file's total.
  X509_ALGOR* scrypt = PKCS5_pbe2_set_scrypt(EVP_aes_256_cbc(), nullptr, 8, nullptr, 16384, 8, 1);
  ASSERT_TRUE(scrypt);
  Budget budget;
  const int whole = static_cast<int>(Budget::kMaxTotalIterations / (16384 * 8));
  for (int i = 0; i < whole; ++i) EXPECT_EQ(budget.chargeEncryption(scrypt), Budget::Charge::Charged) << i;
  EXPECT_EQ(budget.chargeEncryption(scrypt), Budget::Charge::TooCostly) << "past the file's total";
  X509_ALGOR_free(scrypt);
}

// A file at the bound in each of its counts opens: the reader charges each
// derivation once. Three million hash rounds: too slow under the sanitizers'
// allocator, which OpenSSL's derivations call on every round.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST_F(PKCS12Reading, IterationCountsAtTheBoundOpen) {
  constexpr int kAtTheBound = static_cast<int>(Budget::kMaxIterations);
  const std::string file = fileMade({.iterations = kAtTheBound, .macIterations = kAtTheBound});
  auto identity = readPKCS12(bytesOf(file), kPassphrase);
  ASSERT_TRUE(identity.ok()) << securityErrorName(identity.error());
  EXPECT_EQ(identity->certificateDER, derOfPEM(client_->certificatePEM));
}
#endif

}  // namespace
}  // namespace platform::security
