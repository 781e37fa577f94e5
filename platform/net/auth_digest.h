#pragma once

// HTTP Digest access authentication: the MD5, SHA-256 and SHA-512-256
// algorithms and their "-sess" forms, qop "auth", "auth-int" or the older
// form without qop, and hashed user names ("userhash"). Pure functions: any
// thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/auth_challenge.h"
#include "platform/security/digest.h"

namespace platform::net {

enum class DigestQop { kNone, kAuth, kAuthInt };

struct DigestChallenge {
  std::string realm;
  std::string nonce;
  std::string opaque;  // echoed when present
  bool hasOpaque = false;
  security::DigestAlgorithm hash = security::DigestAlgorithm::MD5;
  bool sessionAlgorithm = false;  // "-sess"
  // The protection the answer uses: "auth" whenever the server offers it
  // (every server that offers "auth-int" also takes it, and it needs no pass
  // over the body), else "auth-int", else none when no qop was offered.
  DigestQop qop = DigestQop::kNone;
  bool userhash = false;  // the server wants the user name hashed
  bool stale = false;

  // "MD5", "SHA-256-sess"...: the algorithm as the answer names it.
  std::string algorithmName() const;
  // Orders algorithms when a server offers several challenges:
  // SHA-512-256 over SHA-256 over MD5.
  int strength() const;
};

// The Digest challenge we can answer; nullopt for another scheme, no nonce,
// an unknown algorithm, or a qop list with neither "auth" nor "auth-int".
std::optional<DigestChallenge> digestChallengeFrom(const AuthChallenge& challenge);

// The strongest answerable Digest challenge among `challenges`; nullopt when
// none is.
std::optional<DigestChallenge> strongestDigestChallenge(const std::vector<AuthChallenge>& challenges);

// Lower-case hex of the challenge's hash of `data`.
std::string digestHex(const DigestChallenge& challenge, std::string_view data);

// The "response" value, lower-case hex in the challenge's algorithm.
// `nonceCount` is the 8-hex-digit count ("00000001"), ignored without qop.
// `bodyHash` is digestHex of the request's body, used with qop "auth-int".
std::string digestResponse(std::string_view user, std::string_view password,
                           const DigestChallenge& challenge, std::string_view method,
                           std::string_view uri, std::string_view nonceCount, std::string_view cnonce,
                           std::string_view bodyHash = {});

// The whole "Authorization" value: Digest username (hashed with userhash,
// as username* when it is not ASCII), realm, nonce, uri, response,
// algorithm, opaque and, with qop, qop, nc and cnonce.
std::string digestAuthorizationValue(std::string_view user, std::string_view password,
                                     const DigestChallenge& challenge, std::string_view method,
                                     std::string_view uri, std::uint32_t nonceCount,
                                     std::string_view cnonce, std::string_view bodyHash = {});

}  // namespace platform::net
