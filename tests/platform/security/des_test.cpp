/*
 * Checks DES encryption and decryption in CBC and ECB against OpenSSL-made answers, in both
 * directions, and checks that wrong key or vector lengths and cut cipher text fail with named
 * `SecurityError` values.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/security/des.h"
#include "tests/support/bytes.h"

namespace platform::security {
namespace {

using courier::testing::unhex;

using courier::testing::bytes;

// A name for messages, the mode, the plain text as a string, and the expected cipher text in hex.
struct DESCase {
  const char* name;
  CipherMode mode;
  const char* plain;
  const char* cipher;
};

// Made with: printf '<plain>' | openssl enc -des-cbc|-des-ecb -provider legacy
//   -provider default -K 0123456789abcdef [-iv fedcba9876543210] | xxd -p
const DESCase kDESCases[] = {
    {"cbc_25_bytes", CipherMode::CBC, "The quick brown fox jumps",
     "20b73ff3c7621e1dd3f7ac8b55170a5cedb5b6487538784b4d536915aa419a7c"},
    {"ecb_25_bytes", CipherMode::ECB, "The quick brown fox jumps",
     "a3c6e831ad654880167e47ec24f71d632c1a91723442536571bdbf7df33374b8"},
    {"ecb_one_block_gets_a_padding_block", CipherMode::ECB, "12345678", "bd0b1a49070ac376086f9a1d74c94d4e"},
    {"cbc_empty_is_one_padding_block", CipherMode::CBC, "", "0228eec991f6de08"},
    {"ecb_equal_blocks_stay_equal", CipherMode::ECB, "ABCDEFGHABCDEFGH",
     "8df6a7a3feae6d348df6a7a3feae6d34086f9a1d74c94d4e"},
};

// The same key and vector serve every case; ECB ignores the vector.
TEST(DESTest, KnownAnswersBothWays) {
  const auto key = unhex("0123456789abcdef");
  const auto iv = unhex("fedcba9876543210");
  for (const auto& c : kDESCases) {
    // Each 8-byte block gains PKCS#7 padding: 25 bytes become 32, 8 become 16, and the empty input
    // becomes one 8-byte block.
    auto encrypted = desEncrypt(c.mode, key, iv, bytes(c.plain));
    ASSERT_TRUE(encrypted) << c.name << ": " << securityErrorName(encrypted.error());
    EXPECT_EQ(*encrypted, unhex(c.cipher)) << c.name;
    auto decrypted = desDecrypt(c.mode, key, iv, unhex(c.cipher));
    ASSERT_TRUE(decrypted) << c.name;
    EXPECT_EQ(*decrypted, bytes(c.plain)) << c.name;
  }
}

TEST(DESTest, WrongSizesAndWrongKeysGiveNamedErrors) {
  const auto key = unhex("0123456789abcdef");
  const auto iv = unhex("fedcba9876543210");
  const auto plain = bytes("payload");
  // A 7-byte key and a 9-byte key are refused alike; DES takes exactly 8.
  EXPECT_EQ(desEncrypt(CipherMode::CBC, unhex("0123456789abcd"), iv, plain).error(), SecurityError::InvalidKeyLength);
  EXPECT_EQ(desEncrypt(CipherMode::ECB, unhex("0123456789abcdef01"), {}, plain).error(),
            SecurityError::InvalidKeyLength);
  // A 4-byte vector is refused in CBC.
  EXPECT_EQ(desEncrypt(CipherMode::CBC, key, unhex("fedcba98"), plain).error(), SecurityError::InvalidIVLength);
  EXPECT_TRUE(desEncrypt(CipherMode::ECB, key, {}, plain)) << "ECB needs no vector";

  // A wrong key almost always breaks the padding; a cut cipher text always does.
  auto encrypted = desEncrypt(CipherMode::CBC, key, iv, plain);
  ASSERT_TRUE(encrypted);
  // Dropping the last byte leaves a length that is not a multiple of 8, so the decryption must
  // fail.
  std::vector<std::uint8_t> cut(encrypted->begin(), encrypted->end() - 1);
  EXPECT_EQ(desDecrypt(CipherMode::CBC, key, iv, cut).error(), SecurityError::BadDecrypt);
  // Also pins the name that failure messages print.
  EXPECT_STREQ(securityErrorName(SecurityError::BadDecrypt), "BadDecrypt");
}

}  // namespace
}  // namespace platform::security
