// Client identities from PKCS#12 files: older files under legacy ciphers,
// and files whose iteration counts would cost minutes before any check.

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <climits>
#include <optional>
#include <string>

#include "platform/security/certificate.h"
#include "platform/security/password_work_budget.h"
#include "platform/security/pkcs12.h"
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

// Counts past the bound are refused before they are run: the largest
// counts here would take minutes each if they were. The counts are written
// into made files (cheap however large); a MAC whose count was run would
// have told a wrong pass phrase instead.
TEST_F(PKCS12Reading, IterationCountsPastTheBoundAreRefusedUnrun) {
  using courier::testing::PKCS12Count;
  using courier::testing::pkcs12WithCount;
  constexpr int kPast = static_cast<int>(Budget::kMaxIterations) + 1;
  const std::string legacy = fileMade({.legacyCiphers = true});
  struct Case {
    const char* name;
    std::string file;
    std::optional<std::string_view> passphrase;
  };
  const Case cases[] = {
      {"MAC just past the bound", pkcs12WithCount(legacy, PKCS12Count::MAC, kPast, kPassphrase), kPassphrase},
      {"MAC of 2^31-1", pkcs12WithCount(legacy, PKCS12Count::MAC, INT_MAX, kPassphrase), kPassphrase},
      {"MAC of 2^31-1, no pass phrase given", pkcs12WithCount(legacy, PKCS12Count::MAC, INT_MAX, kPassphrase),
       std::nullopt},
      {"encrypted certificates just past the bound",
       pkcs12WithCount(legacy, PKCS12Count::FirstEncryptedPart, kPast, kPassphrase), kPassphrase},
      {"encrypted certificates of 2^31-1",
       pkcs12WithCount(legacy, PKCS12Count::FirstEncryptedPart, INT_MAX, kPassphrase), kPassphrase},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.file.empty());
    auto identity = readPKCS12(bytesOf(c.file), c.passphrase);
    ASSERT_FALSE(identity.ok());
    EXPECT_EQ(identity.error(), SecurityError::MalformedPKCS12) << securityErrorName(identity.error());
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
    EXPECT_FALSE(fresh.chargeEncryption(past));
    EXPECT_TRUE(fresh.chargeEncryption(atTheBound));
    Budget file;
    const int whole = static_cast<int>(Budget::kMaxTotalIterations / Budget::kMaxIterations);
    for (int i = 0; i < whole; ++i) EXPECT_TRUE(file.chargeEncryption(atTheBound)) << i;
    EXPECT_FALSE(file.chargeEncryption(atTheBound)) << "past the file's total";
    X509_ALGOR_free(atTheBound);
    X509_ALGOR_free(past);
  }
  X509_ALGOR* scrypt = PKCS5_pbe2_set_scrypt(EVP_aes_256_cbc(), nullptr, 8, nullptr, 16384, 8, 1);
  ASSERT_TRUE(scrypt);
  Budget budget;
  EXPECT_FALSE(budget.chargeEncryption(scrypt)) << "scrypt's cost is not counted in iterations";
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
