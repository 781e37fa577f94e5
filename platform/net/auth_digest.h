#pragma once

// HTTP Digest access authentication (MD5 and MD5-sess, qop "auth" or the
// older form without qop). Pure functions: any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/auth_challenge.h"

namespace platform::net {

struct DigestChallenge {
  std::string realm;
  std::string nonce;
  std::string opaque;  // echoed when present
  bool hasOpaque = false;
  bool sessionAlgorithm = false;  // MD5-sess
  bool qopAuth = false;           // the server offered qop "auth"
  bool stale = false;
};

// The Digest challenge we can answer; nullopt for another scheme, no nonce,
// an algorithm other than MD5 or MD5-sess, or a qop list without "auth".
std::optional<DigestChallenge> digestChallengeFrom(const AuthChallenge& challenge);

// The "response" value: lower-case hex MD5 as the scheme defines it.
// `nonceCount` is the 8-hex-digit count ("00000001"), ignored without qop.
std::string digestResponse(std::string_view user, std::string_view password,
                           const DigestChallenge& challenge, std::string_view method,
                           std::string_view uri, std::string_view nonceCount, std::string_view cnonce);

// The whole "Authorization" value: Digest username="...", realm, nonce, uri,
// response, algorithm, opaque and, with qop, qop=auth, nc and cnonce.
std::string digestAuthorizationValue(std::string_view user, std::string_view password,
                                     const DigestChallenge& challenge, std::string_view method,
                                     std::string_view uri, std::uint32_t nonceCount,
                                     std::string_view cnonce);

}  // namespace platform::net
