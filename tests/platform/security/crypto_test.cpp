/*
 * Tests the digest, HMAC, random-byte and AES functions against published vectors and against
 * round trips. `hex` renders results for readable comparison with the vectors, and `unhex` and
 * `bytes` build inputs. The AES tests pin the PKCS#7 padding size, ECB's repeated blocks, and the
 * errors for bad key, vector or cipher-text lengths.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/security/aes.h"
#include "platform/security/digest.h"
#include "platform/security/hmac.h"
#include "platform/security/random.h"
#include "tests/support/bytes.h"

namespace platform::security {
namespace {

// Writes each byte as its high nibble then its low one, for example 0x3c becomes "3c", in lower
// case to match the vectors.
std::string hex(const std::vector<std::uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

using courier::testing::bytes;

using courier::testing::unhex;

struct DigestCase {
  const char* name;
  DigestAlgorithm algorithm;
  const char* input;
  const char* expected;
};

// Published test vectors (RFC 1320, RFC 1321, FIPS 180).
const DigestCase kDigestCases[] = {
    {"md4_empty", DigestAlgorithm::MD4, "", "31d6cfe0d16ae931b73c59d7e0c089c0"},
    {"md4_abc", DigestAlgorithm::MD4, "abc", "a448017aaf21d8525fc10ae87aa6729d"},
    {"md5_empty", DigestAlgorithm::MD5, "", "d41d8cd98f00b204e9800998ecf8427e"},
    {"md5_fox", DigestAlgorithm::MD5, "The quick brown fox jumps over the lazy dog",
     "9e107d9d372bb6826bd81d3542a419d6"},
    {"sha1_abc", DigestAlgorithm::SHA1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"sha256_abc", DigestAlgorithm::SHA256, "abc",
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
};

TEST(DigestTest, KnownVectors) {
  for (const auto& c : kDigestCases) {
    EXPECT_EQ(hex(digest(c.algorithm, std::string_view(c.input))), c.expected) << c.name;
    // Also checks that the output length matches `digestLength` for each algorithm.
    EXPECT_EQ(digest(c.algorithm, std::string_view(c.input)).size(), digestLength(c.algorithm)) << c.name;
  }
}

TEST(DigestTest, IncrementalEqualsOneShotAndRestarts) {
  Digester d(DigestAlgorithm::MD5);
  d.update("The quick brown ");
  d.update("fox jumps over the lazy dog");
  // Two updates must give the same sum as the one-shot vector for the whole sentence.
  EXPECT_EQ(hex(d.finish()), "9e107d9d372bb6826bd81d3542a419d6");
  // A second `finish` with no updates gives MD5 of the empty input, which shows that `finish`
  // resets the digester.
  EXPECT_EQ(hex(d.finish()), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(HmacTest, Rfc2202AndRfc4231Vectors) {
  EXPECT_EQ(hex(hmac(DigestAlgorithm::MD5, "Jefe", "what do ya want for nothing?")),
            "750c783e6ab0b503eaa86e310a5db738");
  EXPECT_EQ(hex(hmac(DigestAlgorithm::SHA1, "Jefe", "what do ya want for nothing?")),
            "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
  EXPECT_EQ(hex(hmac(DigestAlgorithm::SHA256, "Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // Empty key and data are legal.
  EXPECT_EQ(hex(hmac(DigestAlgorithm::MD5, "", "")), "74e6f7298a9c2d168935f58c001bad88");
}

TEST(RandomTest, GivesRequestedCountAndVaries) {
  auto a = randomBytes(32);
  auto b = randomBytes(32);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 32u);
  // Two 32-byte draws being equal is practically impossible, so any match means the source is not
  // varying.
  EXPECT_NE(*a, *b);
  // A count of zero is a valid request, not an error.
  EXPECT_TRUE(randomBytes(0).has_value());
}

TEST(AesTest, Fips197KnownAnswerEcb) {
  // FIPS-197 appendix C.1 / C.3 single blocks; PKCS#7 then adds a full block.
  auto key128 = unhex("000102030405060708090a0b0c0d0e0f");
  auto key256 = unhex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  auto plain = unhex("00112233445566778899aabbccddeeff");
  // ECB takes no vector, so an empty one is passed.
  auto c128 = aesEncrypt(CipherMode::ECB, key128, {}, plain);
  auto c256 = aesEncrypt(CipherMode::ECB, key256, {}, plain);
  ASSERT_TRUE(c128 && c256);
  // A 16-byte input grows to 32 bytes because PKCS#7 adds a whole padding block; only the first
  // block is compared with the vector.
  ASSERT_EQ(c128->size(), 32u);
  EXPECT_EQ(hex({c128->begin(), c128->begin() + 16}), "69c4e0d86a7b0430d8cdb78070b4c55a");
  EXPECT_EQ(hex({c256->begin(), c256->begin() + 16}), "8ea2b7ca516745bfeafc49904b496089");
}

TEST(AesTest, EcbEqualBlocksGiveEqualCipherBlocksCbcDoesNot) {
  std::vector<std::uint8_t> key(32, 7), iv(16, 1), plain(32, 'A');
  auto ecb = aesEncrypt(CipherMode::ECB, key, {}, plain);
  auto cbc = aesEncrypt(CipherMode::CBC, key, iv, plain);
  ASSERT_TRUE(ecb && cbc);
  // 32 bytes of plain text plus a full padding block make 48.
  EXPECT_EQ(ecb->size(), 48u);
  // In ECB the two equal 'A' blocks encrypt alike; in CBC the vector and chaining make them
  // differ.
  EXPECT_TRUE(std::equal(ecb->begin(), ecb->begin() + 16, ecb->begin() + 16));
  EXPECT_FALSE(std::equal(cbc->begin(), cbc->begin() + 16, cbc->begin() + 16));
}

TEST(AesTest, RoundTripsAndRejectsBadInput) {
  std::vector<std::uint8_t> key(16, 3), iv(16, 9);
  for (std::size_t length : {0u, 1u, 15u, 16u, 17u, 100u}) {
    std::vector<std::uint8_t> plain(length, 0x5a);
    for (auto mode : {CipherMode::CBC, CipherMode::ECB}) {
      auto cipher = aesEncrypt(mode, key, iv, plain);
      ASSERT_TRUE(cipher) << length;
      // Padding always adds at least one byte: 0 gives 16, 15 gives 16, 16 gives 32, 17 gives 32,
      // and 100 gives 112.
      EXPECT_EQ(cipher->size(), (length / 16 + 1) * 16);
      EXPECT_EQ(aesDecrypt(mode, key, iv, *cipher), plain) << length;
    }
  }
  // A 5-byte key, a 7-byte vector and 20 bytes of cipher text, which is not a multiple of 16, must
  // each be refused.
  EXPECT_FALSE(aesEncrypt(CipherMode::ECB, bytes("short"), {}, bytes("x")));
  EXPECT_FALSE(aesEncrypt(CipherMode::CBC, key, bytes("shortiv"), bytes("x")));
  EXPECT_FALSE(aesDecrypt(CipherMode::ECB, key, {}, bytes("not a multiple of 16")));
  auto cipher = aesEncrypt(CipherMode::ECB, key, {}, bytes("secret"));
  std::vector<std::uint8_t> otherKey(16, 4);
  auto wrong = aesDecrypt(CipherMode::ECB, otherKey, {}, *cipher);
  // Under another key, decryption either fails on the padding or yields different bytes; either
  // outcome passes.
  EXPECT_TRUE(!wrong || *wrong != bytes("secret"));
}

}  // namespace
}  // namespace platform::security
