/*
 * Checks the certificate reader against fixture files: DER, PEM and sniffed input yield the same
 * subject, validity, DER bytes and public key, and out-of-range dates are pinned rather than
 * wrapped. It also checks PKCS#1 v1.5 encryption with the certificate's key, and the named errors
 * for unusable keys and malformed input. Each test reads its fixtures fresh through `fixture`.
 * Encryption results are checked by decrypting with the fixture's private key through OpenSSL
 * directly, independent of the code under test.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/security/certificate.h"
#include "tests/support/checkout_root.h"

namespace platform::security {
namespace {

// Fixtures made with `openssl req -x509 -newkey rsa:1024|rsa:512|ec ...`; the
// expected facts are those `openssl x509 -noout -subject -dates` prints.
std::vector<std::uint8_t> fixture(const std::string& name) {
  // The folder is found from the checkout root, so the tests do not depend on the working
  // directory they are run from.
  const std::filesystem::path folder = courier::testing::checkoutRoot() / "tests/platform/security/fixtures";
  std::ifstream in(folder / name, std::ios::binary);
  // A file that cannot be opened yields an empty vector, not an exception, because the stream
  // iterators meet end-of-file at once; tests that need the bytes assert they are not empty.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string text(const std::vector<std::uint8_t>& data) { return {data.begin(), data.end()}; }

// Decrypts with the fixture's private key, through OpenSSL directly.
std::vector<std::uint8_t> decryptWithPrivateKey(const std::vector<std::uint8_t>& cipher) {
  const auto pem = fixture("rsa1024_key.pem");
  // Reads the PEM from memory; the `unique_ptr` deleters free the BIO, key and context on every
  // return path.
  std::unique_ptr<BIO, decltype(&BIO_free)> input(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_bio_PrivateKey(input.get(), nullptr, nullptr, nullptr),
                                                          &EVP_PKEY_free);
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new(key.get(), nullptr),
                                                                      &EVP_PKEY_CTX_free);
  // Any failure in setting up the context returns an empty vector, which can never equal the
  // 32-byte secret the test expects, so the comparison fails.
  if (!context || EVP_PKEY_decrypt_init(context.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) != 1) {
    return {};
  }
  // 512 is only the buffer's capacity; `EVP_PKEY_decrypt` overwrites `length` with the real
  // plain-text size, and the resize below trims the vector to it.
  std::size_t length = 512;
  std::vector<std::uint8_t> out(length);
  if (EVP_PKEY_decrypt(context.get(), out.data(), &length, cipher.data(), cipher.size()) != 1) return {};
  out.resize(length);
  return out;
}

TEST(CertificateTest, DERAndPEMGiveTheSameSubjectValidityAndKey) {
  auto fromDER = Certificate::fromDER(fixture("rsa1024_cert.der"));
  ASSERT_TRUE(fromDER) << securityErrorName(fromDER.error());
  auto fromPEM = Certificate::fromPEM(text(fixture("rsa1024_cert.pem")));
  ASSERT_TRUE(fromPEM);
  auto sniffed = Certificate::fromData(fixture("rsa1024_cert.pem"));
  ASSERT_TRUE(sniffed);

  // The same checks run over all three parsings, so any field where DER, PEM and sniffed input
  // disagree fails here.
  for (const Certificate* c : {&*fromDER, &*fromPEM, &*sniffed}) {
    EXPECT_EQ(c->subject(), "O=Courier,CN=Courier Map Services Test");  // as `openssl x509 -nameopt RFC2253` prints it
    EXPECT_EQ(c->subjectCommonName(), "Courier Map Services Test");
    // notBefore=Dec 12 22:55:27 2026 GMT, notAfter=Nov 18 22:55:27 2126 GMT
    EXPECT_EQ(std::chrono::system_clock::to_time_t(c->notBefore()), 1797116127);
    EXPECT_EQ(std::chrono::system_clock::to_time_t(c->notAfter()), 4950716127);
    // The DER kept by the certificate must be byte-for-byte the input file, even when it was read
    // from PEM.
    EXPECT_EQ(c->der(), fixture("rsa1024_cert.der"));
    EXPECT_EQ(c->publicKey().type(), PublicKey::Type::RSA);
    EXPECT_EQ(c->publicKey().bits(), 1024);
    // A 1024-bit RSA key has a 128-byte block: 1024 / 8.
    EXPECT_EQ(c->publicKey().blockLength(), 128u);
  }
  // Validity starts at `notBefore`: one hour after it is valid, one second before it is not.
  EXPECT_TRUE(fromDER->isValidAt(fromDER->notBefore() + std::chrono::hours(1)));
  EXPECT_FALSE(fromDER->isValidAt(fromDER->notBefore() - std::chrono::seconds(1)));
}

TEST(CertificateTest, DatesBeyondTheClockRangeArePinnedNotOverflowed) {
  // Found by the fuzzer: a validity end in the year 1126 (GeneralizedTime).
  auto certificate = Certificate::fromDER(fixture("not_after_1126.der"));
  ASSERT_TRUE(certificate);
  // The far-past end lies before the epoch and before the start, so no moment, including now,
  // falls in the range.
  EXPECT_LT(certificate->notAfter(), std::chrono::system_clock::from_time_t(0));
  EXPECT_LT(certificate->notAfter(), certificate->notBefore());
  EXPECT_FALSE(certificate->isValidAt(std::chrono::system_clock::now()));
  // Earlier than the clock can say: pinned to its earliest moment, not
  // wrapped round to some date the clock can hold.
  EXPECT_LT(certificate->notAfter(), Certificate::TimePoint::min() + std::chrono::minutes(1));
}

TEST(CertificateTest, RSAPKCS1EncryptionDecryptsWithThePrivateKey) {
  auto certificate = Certificate::fromDER(fixture("rsa1024_cert.der"));
  ASSERT_TRUE(certificate);
  const PublicKey key = certificate->publicKey();
  // PKCS#1 v1.5 padding takes at least 11 bytes of the block, so 128 − 11 = 117 bytes of plain
  // text fit.
  EXPECT_EQ(key.maxPKCS1PlainLength(), 117u);

  std::vector<std::uint8_t> secret(32);
  // Fills the secret with 0, 7, 14, … so that it is not a run of equal bytes.
  for (std::size_t i = 0; i < secret.size(); ++i) secret[i] = static_cast<std::uint8_t>(i * 7);
  auto first = key.encryptPKCS1(secret);
  auto second = key.encryptPKCS1(secret);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->size(), 128u);
  // Two encryptions of the same secret must differ; both must still decrypt back to it.
  EXPECT_NE(*first, *second) << "PKCS #1 v1.5 padding is random";
  EXPECT_EQ(decryptWithPrivateKey(*first), secret);
  EXPECT_EQ(decryptWithPrivateKey(*second), secret);

  // Exactly 117 bytes are accepted and 118 are refused, which pins the bound from both sides.
  EXPECT_TRUE(key.encryptPKCS1(std::vector<std::uint8_t>(117, 1)));
  EXPECT_EQ(key.encryptPKCS1(std::vector<std::uint8_t>(118, 1)).error(), SecurityError::PlainTextTooLong);
}

TEST(CertificateTest, UnusableKeysGiveNamedErrors) {
  auto small = Certificate::fromPEM(text(fixture("rsa512_cert.pem")));
  ASSERT_TRUE(small);
  EXPECT_EQ(small->publicKey().bits(), 512);
  // The 512-bit key still parses and reports its size, but encrypting with it is refused by size.
  EXPECT_EQ(small->publicKey().encryptPKCS1(std::vector<std::uint8_t>(4, 1)).error(), SecurityError::KeySizeOutOfRange);

  auto elliptic = Certificate::fromPEM(text(fixture("ec_cert.pem")));
  ASSERT_TRUE(elliptic);
  EXPECT_EQ(elliptic->subject(), "CN=Elliptic");
  EXPECT_EQ(elliptic->publicKey().type(), PublicKey::Type::EC);
  // A key that is not RSA is refused by its type before any length check.
  EXPECT_EQ(elliptic->publicKey().encryptPKCS1(std::vector<std::uint8_t>(4, 1)).error(),
            SecurityError::UnsupportedKeyType);
}

TEST(CertificateTest, MalformedCertificatesAreRefused) {
  const auto der = fixture("rsa1024_cert.der");
  ASSERT_FALSE(der.empty());
  // Keeps only the first 300 bytes, so the encoded lengths promise more than is present.
  std::vector<std::uint8_t> truncated(der.begin(), der.begin() + 300);
  std::vector<std::uint8_t> trailing = der;
  trailing.push_back(0);
  std::vector<std::uint8_t> flipped = der;
  // XOR with 0x40 flips one bit of the length byte, so the declared size no longer matches the
  // data.
  flipped[1] ^= 0x40;  // the outer length
  // OpenSSL reads parameters under universal tag 0 (here the outer signature
  // algorithm's) but writes them back as an end-of-contents marker.
  std::vector<std::uint8_t> unwritable = der;
  const std::vector<std::uint8_t> nullParameters = {0x05, 0x00, 0x03, 0x81, 0x81};  // NULL, then the signature
  const auto at = std::search(unwritable.begin(), unwritable.end(), nullParameters.begin(), nullParameters.end());
  // The search must find the pattern, or the overwrite below would dereference the end iterator.
  ASSERT_NE(at, unwritable.end());
  *at = 0x20;
  std::string pem = text(fixture("rsa1024_cert.pem"));
  std::string damagedPEM = pem;
  // '!' is not in the Base64 alphabet, and index 100 lies past the header line, inside the encoded
  // body.
  damagedPEM[100] = '!';

  // Every parse runs while the vector is built, before any expectation is checked.
  const std::vector<std::pair<const char*, SecurityResult<Certificate>>> cases = {
      {"empty DER", Certificate::fromDER({})},
      {"truncated DER", Certificate::fromDER(truncated)},
      {"trailing bytes", Certificate::fromDER(trailing)},
      {"wrong outer length", Certificate::fromDER(flipped)},
      {"parameters that do not write back", Certificate::fromDER(unwritable)},
      {"text as DER", Certificate::fromDER(std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'})},
      {"damaged PEM", Certificate::fromPEM(damagedPEM)},
      {"PEM without a certificate", Certificate::fromPEM("-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n")},
      {"key instead of certificate", Certificate::fromPEM(text(fixture("rsa1024_key.pem")))},
  };
  for (const auto& [name, result] : cases) {
    EXPECT_FALSE(result) << name;
    // `error()` is read only for refusals, so an input that was wrongly accepted fails just the
    // expectation above.
    if (!result) {
      EXPECT_EQ(result.error(), SecurityError::MalformedCertificate) << name;
    }
  }
}

}  // namespace
}  // namespace platform::security
