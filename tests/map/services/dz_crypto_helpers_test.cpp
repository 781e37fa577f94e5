/*
 * Checks the low-level helpers the map services build on, each against fixed expected output or a
 * round trip. The covered helpers are MD5 text, AES and DES encryption, Base64, gzip and zlib
 * compression, and RSA from the embedded certificate. Empty, short, cut and oversized inputs are
 * fed in to show where each helper gives nothing, empty output or a logged refusal.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "map/services/dz_base64.h"
#include "map/services/dz_ciphers.h"
#include "map/services/dz_compression.h"
#include "map/services/dz_md5.h"
#include "map/services/dz_resource_reader.h"
#include "map/services/dz_rsa.h"
#include "platform/base/digest_hex.h"
#include "tests/support/log_capture.h"

namespace courier::map {
namespace {

using platform::base::Bytes;

// bytes copies a string's characters into Bytes, and hex renders Bytes as text for comparison.
Bytes bytes(std::string_view text) { return {text.begin(), text.end()}; }
std::string hex(const Bytes& data) { return platform::base::hexString(data); }

// Empty input gives nullopt rather than the digest of zero bytes, in both the string form and the
// byte form.
TEST(DZCryptoHelpersTest, MD5IsLowercaseHexAndNothingForEmptyInput) {
  EXPECT_EQ(DZStringFromMD5("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(DZStringFromMD5(""), std::nullopt);
  EXPECT_EQ(DZMD5String(bytes("abc")), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(DZMD5String({}), std::nullopt);
}

// The output shows ECB behaviour: two identical 16-byte blocks of A encrypt identically, and a
// 32-byte input gains a full padding block, giving 48 bytes.
TEST(DZCryptoHelpersTest, AESIsAES256ECBWithAZeroPaddedKey) {
  // Vectors: printf ... | openssl enc -aes-256-ecb -K <key as hex> | xxd -p
  const Bytes key = bytes("0123456789abcdef0123456789abcdef");
  auto twoBlocks = DZAES::encryptUsingCBCModeForData(bytes(std::string(32, 'A')), key);
  ASSERT_TRUE(twoBlocks);
  EXPECT_EQ(hex(*twoBlocks),
            "28bdfa54ad76316cecf225d6664bd8d028bdfa54ad76316cecf225d6664bd8d08aa36241fde8df054dc325c6c695b89e")
      << "equal blocks stay equal (no chaining), then a full padding block";
  // A 5-byte key is zero-padded to 32 bytes, and 9 bytes of input pad up to one 16-byte block.
  auto shortKey = DZAES::encryptUsingCBCModeForData(bytes("hello map"), bytes("short"));
  ASSERT_TRUE(shortKey);
  EXPECT_EQ(hex(*shortKey), "036c8470cca2f4f67bd9bbe6720837ff");
  Bytes longKey = key;
  longKey.push_back('!');  // bytes past 32 are ignored
  EXPECT_EQ(DZAES::encryptUsingCBCModeForData(bytes(std::string(32, 'A')), longKey), twoBlocks);

  // Two generated 32-byte keys differ, so the keys are not fixed.
  auto random1 = DZAES::AESKeyWithSize(32);
  auto random2 = DZAES::AESKeyWithSize(32);
  ASSERT_TRUE(random1 && random2);
  EXPECT_EQ(random1->size(), 32u);
  EXPECT_NE(*random1, *random2);
}

// DES uses only the first eight bytes of the key text and needs non-empty input, a non-empty key
// and an eight-byte IV; if any of these is missing the result is nullopt.
TEST(DZCryptoHelpersTest, DESIsCBCWithTheKeyTextsFirstEightBytes) {
  // printf courier | openssl enc -des-cbc -provider legacy -provider default
  //   -K $(printf secret-k | xxd -p) -iv 0102030405060708 | xxd -p
  const Bytes iv = {1, 2, 3, 4, 5, 6, 7, 8};
  // "courier" is 7 bytes and pads to one 8-byte block, which is 16 hex digits.
  auto encrypted = DZDES::encryptUsingCBCModeForData(bytes("courier"), "secret-key", &iv);
  ASSERT_TRUE(encrypted);
  EXPECT_EQ(hex(*encrypted), "a42470fa2758ace2");
  EXPECT_FALSE(DZDES::encryptUsingCBCModeForData({}, "secret-key", &iv));
  EXPECT_FALSE(DZDES::encryptUsingCBCModeForData(bytes("x"), "", &iv));
  EXPECT_FALSE(DZDES::encryptUsingCBCModeForData(bytes("x"), "secret-key", nullptr));
  // A three-byte IV is refused rather than padded.
  const Bytes shortIV = {1, 2, 3};
  EXPECT_FALSE(DZDES::encryptUsingCBCModeForData(bytes("x"), "secret-key", &shortIV));
}

// The optional second argument wraps the output every that many characters with CRLF: 10 bytes
// encode to 16 characters, split 8 and 8.
TEST(DZCryptoHelpersTest, Base64WrapsAndDecodesLeniently) {
  const Bytes ten = bytes("0123456789");
  EXPECT_EQ(DZBase64EncodedString(ten, 8), "MDEyMzQ1\r\nNjc4OQ==");
  EXPECT_EQ(DZBase64EncodedString(ten), "MDEyMzQ1Njc4OQ==");
  EXPECT_EQ(DZBase64EncodedString({}), std::nullopt);
  // Decoding skips spaces and line breaks and accepts missing padding, while padding with no data
  // gives nullopt.
  EXPECT_EQ(DZDataWithBase64EncodedString("MDEy MzQ1\r\nNjc4OQ"), ten);
  EXPECT_EQ(DZDataWithBase64EncodedString("===="), std::nullopt);
  EXPECT_EQ(DZStringWithBase64EncodedString("5L2g5aW9"), "你好");
  EXPECT_EQ(DZBase64EncodedText("你好"), "5L2g5aW9");
}

TEST(DZCryptoHelpersTest, CompressionRoundTripsAndRefusesCutStreams) {
  Bytes data;
  for (int i = 0; i < 50000; ++i) data.push_back(static_cast<std::uint8_t>(i * 31 % 251));
  auto gzip = DZGZipDeflate(data);
  ASSERT_TRUE(gzip);
  // gzip output begins with the gzip magic bytes 1f 8b.
  EXPECT_EQ((*gzip)[0], 0x1f);
  EXPECT_EQ((*gzip)[1], 0x8b);
  EXPECT_EQ(DZGZipInflate(*gzip), data);
  auto zlib = DZZlibDeflate(data);
  ASSERT_TRUE(zlib);
  EXPECT_EQ(DZZlibInflate(*zlib), data);
  // DZGZipInflate also accepts zlib streams, but DZZlibInflate rejects gzip.
  EXPECT_EQ(DZGZipInflate(*zlib), data) << "gzip inflation detects the zlib header";
  EXPECT_EQ(DZZlibInflate(*gzip), std::nullopt);

  // Half a stream fails outright instead of returning the partial data.
  Bytes cut(gzip->begin(), gzip->begin() + static_cast<long>(gzip->size() / 2));
  EXPECT_EQ(DZGZipInflate(cut), std::nullopt);
  Bytes empty;
  // Empty input gives empty output, not nullopt, in both directions.
  EXPECT_EQ(DZGZipDeflate(empty), empty);
  EXPECT_EQ(DZGZipInflate(empty), empty);
}

// The key from the embedded certificate produces 128-byte blocks and takes at most 116 plain
// bytes; 117 is refused with one logged line.
TEST(DZCryptoHelpersTest, RSAFromTheEmbeddedCertificateTakes116Bytes) {
  const Bytes certificate = DZResourceReader::publicKeyData();
  auto rsa = DZRSA::initWithPublicKeyData(&certificate);
  ASSERT_TRUE(rsa);
  EXPECT_EQ(rsa->maxPlainLen(), 116u);
  auto block = rsa->encryptWithData(Bytes(116, 7));
  ASSERT_TRUE(block);
  EXPECT_EQ(block->size(), 128u);
  // 172 = 4 × ceil(128 / 3) Base64 characters.
  EXPECT_EQ(rsa->encryptToString("key")->size(), 172u) << "128 bytes in Base64";

  courier::testing::LogCapture log;
  EXPECT_FALSE(rsa->encryptWithData(Bytes(117, 7)));
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "content(117) is too long, must < 116");
}

// Each failure path logs its own line: a null pointer, bytes that are not a certificate, and a
// path that does not exist.
TEST(DZCryptoHelpersTest, RSAInitFailuresLogTheirMessages) {
  courier::testing::LogCapture log;
  const Bytes notACertificate = bytes("not a certificate");
  EXPECT_FALSE(DZRSA::initWithPublicKeyData(nullptr));
  EXPECT_FALSE(DZRSA::initWithPublicKeyData(&notACertificate));
  EXPECT_FALSE(DZRSA::initWithPublicKeyPath("/nonexistent/pub.der"));
  EXPECT_EQ(log.lines, (std::vector<std::string>{"publicKeyData is nil", "Can not read certificate from pub.der",
                                                 "Can not find pub.der"}));
}

}  // namespace
}  // namespace courier::map
