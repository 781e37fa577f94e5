#pragma once

// Feeds arbitrary "WWW-Authenticate" values to the challenge reader and what
// it finds on to the schemes that answer: Digest builds its "Authorization"
// value (which must read back with the server's realm and nonce intact), NTLM
// decodes its token68 and reads the type-2 message inside. The whole input is
// also tried as a raw type-2 message. Each input line is one header value.
// Shared by the libFuzzer target and the replay test.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/base64.h"
#include "platform/net/auth_challenge.h"
#include "platform/net/auth_digest.h"
#include "platform/net/auth_ntlm.h"
#include "tests/fuzz/harness_check.h"

namespace courier::fuzz {

namespace auth_detail {

inline bool isSchemeCharacter(char c) {
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos ||
         (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

inline void answerNtlm(std::span<const std::uint8_t> message) {
  using namespace platform::net;
  const auto challenge = parseNtlmChallengeMessage(message);
  if (!challenge) return;
  require(challenge->targetInfo.size() <= message.size(), "NTLM target info larger than its message");
  const std::array<std::uint8_t, 8> clientChallenge = {1, 2, 3, 4, 5, 6, 7, 8};
  const auto answer = ntlmAuthenticateMessage(*challenge, "courier", "secret", "DEPOT", "PHONE",
                                              clientChallenge, 0x01d9000000000000ull);
  if (!answer) return;
  require(answer->size() >= 64, "NTLM authenticate message shorter than its header");
  // Every security buffer must lie inside the message.
  for (std::size_t field = 12; field <= 52; field += 8) {
    const std::size_t length = (*answer)[field] | ((*answer)[field + 1] << 8);
    const std::size_t offset = (*answer)[field + 4] | ((*answer)[field + 5] << 8) |
                               ((*answer)[field + 6] << 16) | (std::size_t((*answer)[field + 7]) << 24);
    require(offset <= answer->size() && length <= answer->size() - offset, "NTLM buffer outside its message");
  }
}

inline void answerChallenges(const std::vector<platform::net::AuthChallenge>& challenges, bool headerSafe) {
  using namespace platform::net;
  for (const auto& challenge : challenges) {
    require(!challenge.scheme.empty(), "a challenge without a scheme");
    for (char c : challenge.scheme) require(isSchemeCharacter(c), "a scheme holds a character outside a token");
    if (!challenge.token68.empty()) {
      answerNtlm(platform::base::base64DecodeLenient(challenge.token68));
    }
    const auto digest = digestChallengeFrom(challenge);
    if (!digest) continue;
    const std::string value =
        digestAuthorizationValue("courier", "secret", *digest, "GET", "/parcels?id=1", 1, "0a4f113b");
    if (headerSafe) {
      require(value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos,
              "an Authorization value breaks the header line");
    }
    const auto echoed = parseAuthChallenges(value);
    require(!echoed.empty() && echoed.front().scheme == "Digest", "an Authorization value does not read back");
    require(echoed.front().param("realm") == digest->realm, "the realm does not survive quoting");
    require(echoed.front().param("nonce") == digest->nonce, "the nonce does not survive quoting");
    if (digest->hasOpaque) {
      require(echoed.front().param("opaque") == digest->opaque, "the opaque value does not survive quoting");
    }
  }
}

}  // namespace auth_detail

inline void exerciseAuthChallengeReader(const std::uint8_t* data, std::size_t size) {
  using namespace platform::net;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  std::vector<std::string> lines;
  for (std::size_t start = 0; start <= input.size();) {
    const std::size_t end = std::min(input.find('\n', start), input.size());
    lines.emplace_back(input.substr(start, end - start));
    start = end + 1;
  }
  const bool headerSafe = input.find_first_of(std::string_view("\r\0", 2)) == std::string_view::npos;
  auth_detail::answerChallenges(parseAuthChallenges(lines), headerSafe);
  (void)parseAuthChallenges(input);

  auth_detail::answerNtlm(std::span<const std::uint8_t>(data, size));
}

}  // namespace courier::fuzz
