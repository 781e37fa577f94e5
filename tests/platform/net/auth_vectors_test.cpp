// Digest and NTLMv2 computations against published test vectors, and the
// challenge reader against the header shapes servers send.

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "platform/base/base64.h"
#include "platform/net/auth_challenge.h"
#include "platform/net/auth_digest.h"
#include "platform/net/auth_ntlm.h"

namespace platform::net {
namespace {

std::string hex(const std::vector<std::uint8_t>& bytes) {
  static const char* const kHex = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) out += {kHex[b >> 4], kHex[b & 0xf]};
  return out;
}

std::vector<std::uint8_t> fromHex(std::string_view text) {
  std::vector<std::uint8_t> out;
  auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    if (text[i] == ' ') {
      --i;
      continue;
    }
    out.push_back(static_cast<std::uint8_t>(nibble(text[i]) * 16 + nibble(text[i + 1])));
  }
  return out;
}

TEST(AuthDigest, MatchesTheRfc2617Example) {
  const auto challenges = parseAuthChallenges(
      "Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
      "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"");
  ASSERT_EQ(challenges.size(), 1u);
  auto challenge = digestChallengeFrom(challenges[0]);
  ASSERT_TRUE(challenge);
  EXPECT_EQ(challenge->qop, DigestQop::kAuth);  // "auth" chosen over "auth-int"
  EXPECT_EQ(digestResponse("Mufasa", "Circle Of Life", *challenge, "GET", "/dir/index.html", "00000001",
                           "0a4f113b"),
            "6629fae49393a05397450978507c4ef1");

  const std::string header = digestAuthorizationValue("Mufasa", "Circle Of Life", *challenge, "GET",
                                                      "/dir/index.html", 1, "0a4f113b");
  EXPECT_NE(header.find("response=\"6629fae49393a05397450978507c4ef1\""), std::string::npos) << header;
  EXPECT_NE(header.find("nc=00000001"), std::string::npos);
  EXPECT_NE(header.find("qop=auth,"), std::string::npos);
  EXPECT_NE(header.find("opaque=\"5ccc069c403ebaf9f0171e9517f40e41\""), std::string::npos);
}

TEST(AuthDigest, RefusesWhatItCannotAnswer) {
  const struct {
    const char* name;
    const char* header;
  } cases[] = {
      {"no nonce", "Digest realm=\"r\""},
      {"unknown algorithm", "Digest realm=\"r\", nonce=\"n\", algorithm=SHA-999"},
      {"a bare -sess", "Digest realm=\"r\", nonce=\"n\", algorithm=-sess"},
      {"no qop we know", "Digest realm=\"r\", nonce=\"n\", qop=\"auth-conf\""},
      {"another scheme", "Basic realm=\"r\""},
  };
  for (const auto& c : cases) {
    const auto challenges = parseAuthChallenges(c.header);
    ASSERT_EQ(challenges.size(), 1u) << c.name;
    EXPECT_FALSE(digestChallengeFrom(challenges[0])) << c.name;
  }
}

// RFC 7616's SHA-256 example; then each algorithm, the
// session forms, auth-int and userhash against values worked out
// independently (Python's hashlib).
TEST(AuthDigest, MatchesTheSha256ExampleAndEachAlgorithm) {
  const auto sha256 = parseAuthChallenges(
      "Digest realm=\"http-auth@example.org\", qop=\"auth, auth-int\", algorithm=SHA-256, "
      "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", "
      "opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"");
  auto challenge = digestChallengeFrom(sha256.at(0));
  ASSERT_TRUE(challenge);
  EXPECT_EQ(challenge->algorithmName(), "SHA-256");
  const char* cnonce = "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ";
  EXPECT_EQ(digestResponse("Mufasa", "Circle of Life", *challenge, "GET", "/dir/index.html", "00000001", cnonce),
            "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1");

  const struct {
    const char* algorithm;
    const char* qop;
    const char* response;
  } cases[] = {
      {"SHA-512-256", "auth", "07a37d061212cf57634520a879bf71b76270cbb4c21c3055e313fa0ba27ca6dd"},
      {"SHA-256-sess", "auth", "6583105d3725353c557ce43a66dad0dca85cc8c7d7145897a3e1605d203bf705"},
      {"SHA-512-256-sess", "auth", "d4e9e50b83756fd0d23980871c8bbe1f0e6c6663b80f99df4856f0b9698272c7"},
      {"SHA-256", "auth-int", "4daf71c1dbf313737af9f5eac4d71ed5b5c3408cae5d30e6b7497299cd3406a1"},
      {"MD5-sess", "auth-int", "3ea4769f50c8d31090a9cd41e02ce9da"},
  };
  for (const auto& c : cases) {
    const auto list = parseAuthChallenges(std::string("Digest realm=\"r\", nonce=\"n\", qop=\"") + c.qop +
                                          "\", algorithm=" + c.algorithm);
    auto parsed = digestChallengeFrom(list.at(0));
    ASSERT_TRUE(parsed) << c.algorithm;
    EXPECT_EQ(parsed->algorithmName(), c.algorithm);
    const std::string bodyHash = digestHex(*parsed, "body");
    EXPECT_EQ(digestResponse("u", "p", *parsed, "POST", "/x", "00000001", "c", bodyHash), c.response)
        << c.algorithm << " " << c.qop;
  }
}

TEST(AuthDigest, HashesOrEscapesTheUserName) {
  auto hashed = digestChallengeFrom(
      parseAuthChallenges("Digest realm=\"api@example.org\", nonce=\"n\", qop=auth, algorithm=SHA-512-256, "
                          "userhash=true")
          .at(0));
  ASSERT_TRUE(hashed);
  const std::string user = "J\u00e4s\u00f8n Doe";
  std::string header = digestAuthorizationValue(user, "Secret, or not?", *hashed, "GET", "/doe.json", 1, "c");
  EXPECT_NE(header.find("username=\"793263caabb707a56211940d90411ea4a575adeccb7e360aeb624ed06ece9b0b\""),
            std::string::npos)
      << header;
  EXPECT_NE(header.find("userhash=true"), std::string::npos);

  auto plain = *hashed;
  plain.userhash = false;
  header = digestAuthorizationValue(user, "x", plain, "GET", "/", 1, "c");
  EXPECT_NE(header.find("username*=UTF-8''J%C3%A4s%C3%B8n%20Doe,"), std::string::npos) << header;
  EXPECT_EQ(header.find("userhash"), std::string::npos);
}

// The NTLMv2 example of the protocol's documentation: user "User", domain
// "Domain", password "Password", server challenge 0123456789abcdef, client
// challenge aa * 8, time 0, target info naming domain "Domain" and server
// "Server".
TEST(AuthNtlm, MatchesThePublishedNtlmV2Example) {
  const std::array<std::uint8_t, 8> server = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
  const std::array<std::uint8_t, 8> client = {0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa};
  const auto targetInfo = fromHex(
      "02000c0044006f006d00610069006e00"
      "01000c00530065007200760065007200"
      "00000000");

  const auto key = ntowfV2("Password", "User", "Domain");
  EXPECT_EQ(hex(key), "0c868a403bfd7a93a3001ef22ef02e3f");
  EXPECT_EQ(hex(lmV2Response(key, server, client)), "86c35097ac9cec102554764a57cccc19aaaaaaaaaaaaaaaa");
  const auto blob = ntlmV2ClientBlob(0, client, targetInfo);
  EXPECT_EQ(hex(ntlmV2ProofString(key, server, blob)), "68cd0ab851e51c96aabc927bebef6a1c");
}

TEST(AuthNtlm, ReadsTheServerChallengeAndRefusesBrokenOnes) {
  // A type-2 message with a target info holding a timestamp.
  std::vector<std::uint8_t> message = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0, 2, 0, 0, 0};
  message.insert(message.end(), {0, 0, 0, 0, 48, 0, 0, 0});  // target name: none
  message.insert(message.end(), {0x05, 0x82, 0x89, 0xa2});   // flags (unicode, target info...)
  message.insert(message.end(), {1, 2, 3, 4, 5, 6, 7, 8});   // server challenge
  message.insert(message.end(), 8, 0);                        // reserved
  const std::vector<std::uint8_t> info = {7, 0, 8, 0, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x01, 0, 0, 0, 0};
  message.insert(message.end(), {static_cast<std::uint8_t>(info.size()), 0, static_cast<std::uint8_t>(info.size()), 0,
                                 48, 0, 0, 0});
  message.insert(message.end(), info.begin(), info.end());

  auto challenge = parseNtlmChallengeMessage(message);
  ASSERT_TRUE(challenge);
  EXPECT_EQ(challenge->serverChallenge, (std::array<std::uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(challenge->timestamp, 0x0170605040302010ull);
  EXPECT_EQ(challenge->targetInfo, info);

  // With a timestamp in the challenge, the LM response is all zeros.
  const std::array<std::uint8_t, 8> client{};
  auto authenticate = ntlmAuthenticateMessage(*challenge, "user", "pw", "DOM", "", client, 42);
  ASSERT_TRUE(authenticate);
  ASSERT_GE(authenticate->size(), 64u + 24u);
  EXPECT_EQ((*authenticate)[8], 3);
  const size_t lmOffset = (*authenticate)[16] | ((*authenticate)[17] << 8);
  EXPECT_EQ(std::vector<std::uint8_t>(authenticate->begin() + lmOffset, authenticate->begin() + lmOffset + 24),
            std::vector<std::uint8_t>(24, 0));

  const struct {
    const char* name;
    size_t truncateTo;
    size_t patchAt;
    std::uint8_t patchValue;
  } broken[] = {
      {"too short", 20, 0, 'N'},
      {"bad signature", message.size(), 0, 'X'},
      {"not type 2", message.size(), 8, 3},
      {"target info past the end", message.size(), 44, 200},
      {"av pair past the end", message.size(), 50, 99},
  };
  for (const auto& b : broken) {
    auto copy = message;
    copy.resize(b.truncateTo);
    copy[b.patchAt] = b.patchValue;
    EXPECT_FALSE(parseNtlmChallengeMessage(copy)) << b.name;
  }
}

TEST(AuthChallenge, ReadsSeveralChallengesInOneOrManyValues) {
  const auto list = parseAuthChallenges(std::vector<std::string>{
      "Basic realm=\"simple, with comma\", Digest realm=\"d\", nonce=\"abc\", qop=\"auth\"",
      "NTLM",
      "Negotiate TlRMTVNTUAACAAAA==, Bearer"});
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0].scheme, "Basic");
  EXPECT_EQ(list[0].param("realm"), "simple, with comma");
  EXPECT_EQ(list[1].scheme, "Digest");
  EXPECT_EQ(list[1].param("nonce"), "abc");
  EXPECT_EQ(list[1].param("qop"), "auth");
  EXPECT_EQ(list[2].scheme, "NTLM");
  EXPECT_TRUE(list[2].params.empty());
  EXPECT_EQ(list[3].token68, "TlRMTVNTUAACAAAA==");
  EXPECT_EQ(list[4].scheme, "Bearer");
}

TEST(AuthChallenge, SurvivesMalformedValues) {
  for (const char* text : {"", ",,,", "=", "Basic realm=\"unterminated", "Digest ,=,=\"", "\"quoted\" Basic",
                           "Basic realm=\"a\\\"b\""}) {
    const auto list = parseAuthChallenges(text);  // must not loop or crash
    for (const auto& challenge : list) EXPECT_FALSE(challenge.scheme.empty()) << text;
  }
  EXPECT_EQ(parseAuthChallenges("Basic realm=\"a\\\"b\"")[0].param("realm"), "a\"b");
}


// Mutated challenges and type-2 messages: whatever a server sends, the
// readers answer without crashing (the sanitizer builds watch for more).
TEST(AuthParsers, SurviveMutatedInput) {
  std::mt19937 random(20260101);
  const std::string seeds[] = {
      "Digest realm=\"r\", nonce=\"n\", qop=\"auth\", opaque=\"o\", algorithm=MD5-sess, stale=true",
      "NTLM TlRMTVNTUAACAAAAAAAAADAAAAAFgomiAQIDBAUGBwgAAAAAAAAAABAAEAAwAAAABwAIABAgMEBQYHAQAAAAA=",
      "Basic realm=\"x\", NTLM, Negotiate a=="};
  for (int round = 0; round < 3000; ++round) {
    std::string text = seeds[round % 3];
    const int edits = 1 + static_cast<int>(random() % 6);
    for (int e = 0; e < edits; ++e) {
      const size_t at = random() % (text.size() + 1);
      switch (random() % 3) {
        case 0: text.insert(at, 1, static_cast<char>(random() % 256)); break;
        case 1: if (at < text.size()) text.erase(at, 1); break;
        default: if (at < text.size()) text[at] = static_cast<char>(random() % 256); break;
      }
    }
    for (const AuthChallenge& challenge : parseAuthChallenges(text)) {
      digestChallengeFrom(challenge);
      if (auto bytes = base::base64Decode(challenge.token68)) parseNtlmChallengeMessage(*bytes);
    }
    std::vector<std::uint8_t> message(text.begin(), text.end());
    if (auto challenge = parseNtlmChallengeMessage(message)) {
      const std::array<std::uint8_t, 8> client{};
      ntlmAuthenticateMessage(*challenge, "u", "p", "d", "", client, 0);
    }
  }
}

}  // namespace
}  // namespace platform::net
