/*
 * Builds HTTP Digest authentication answers. digestChallengeFrom checks an AuthChallenge and turns
 * it into a DigestChallenge, and strongestDigestChallenge keeps the one whose hash ranks highest.
 * digestAuthorizationValue then writes the header value, taking its response field from
 * digestResponse, which chains HA1 and HA2 hashes. Every hash goes through digestHex with the
 * challenge's own algorithm.
 */
#include "platform/net/auth_digest.h"

#include <cstdio>

#include "platform/base/digest_hex.h"
#include "platform/base/strings.h"

namespace platform::net {
namespace {

using security::DigestAlgorithm;

// A quoted-string with backslash escapes for the two characters that need them.
std::string quoted(std::string_view text) {
  // Escapes only '"' and '\\': a"b becomes "a\"b".
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// A name a quoted-string cannot carry (bytes past ASCII, controls) goes as
// an extended value: UTF-8'' and percent escapes of everything but the
// attribute characters.
bool needsExtendedValue(std::string_view text) {
  // DEL (0x7f), controls and every byte of a multi-byte UTF-8 sequence force the extended form.
  for (unsigned char c : text) {
    if (c >= 0x7f || c < 0x20) return true;
  }
  return false;
}

std::string extendedValue(std::string_view text) {
  static const char* const kHex = "0123456789ABCDEF";
  static constexpr std::string_view kAttrChars = "!#$&+-.^_`|~";
  std::string out = "UTF-8''";
  for (unsigned char c : text) {
    // OR-ing 0x20 folds upper-case letters to lower case for the range test: 'Q' (0x51) becomes
    // 0x71, 'q'.
    const bool alphanumeric = (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
    if (alphanumeric || kAttrChars.find(static_cast<char>(c)) != kAttrChars.npos) {
      out.push_back(static_cast<char>(c));
    } else {
      // Upper-case hex, high nibble first: the UTF-8 bytes 0xC3 0xA9 of "é" become "%C3%A9", and a
      // space becomes "%20".
      out += {'%', kHex[c >> 4], kHex[c & 0xf]};
    }
  }
  return out;
}

struct AlgorithmName {
  std::string_view name;
  DigestAlgorithm hash;
};
// One table serves both directions: case-insensitive lookup when parsing, and the canonical
// spelling when writing the algorithm field.
constexpr AlgorithmName kAlgorithms[] = {
    {"MD5", DigestAlgorithm::MD5},
    {"SHA-256", DigestAlgorithm::SHA256},
    {"SHA-512-256", DigestAlgorithm::SHA512_256},
};

}  // namespace

std::string DigestChallenge::algorithmName() const {
  // A hash missing from the table is written as "MD5".
  std::string name = "MD5";
  for (const auto& known : kAlgorithms) {
    if (known.hash == hash) name = known.name;
  }
  return sessionAlgorithm ? name + "-sess" : name;
}

// Ranks used by strongestDigestChallenge; any hash other than the two SHA ones ranks 1.
int DigestChallenge::strength() const {
  switch (hash) {
    case DigestAlgorithm::SHA512_256: return 3;
    case DigestAlgorithm::SHA256: return 2;
    default: return 1;
  }
}

std::optional<DigestChallenge> digestChallengeFrom(const AuthChallenge& challenge) {
  if (!base::equalsIgnoringAsciiCase(challenge.scheme, "Digest")) return std::nullopt;
  DigestChallenge out;
  auto nonce = challenge.param("nonce");
  // A challenge without a usable nonce cannot be answered, so it is rejected.
  if (!nonce || nonce->empty()) return std::nullopt;
  out.nonce = *nonce;
  out.realm = challenge.param("realm").value_or("");
  if (auto opaque = challenge.param("opaque")) {
    out.opaque = *opaque;
    out.hasOpaque = true;
  }
  if (auto algorithm = challenge.param("algorithm")) {
    std::string_view name = *algorithm;
    constexpr std::string_view kSess = "-sess";
    // Strictly longer, so a bare "-sess" is not cut to an empty name; "SHA-256-sess" sets session
    // mode and looks up "SHA-256".
    if (name.size() > kSess.size() &&
        base::equalsIgnoringAsciiCase(name.substr(name.size() - kSess.size()), kSess)) {
      out.sessionAlgorithm = true;
      name.remove_suffix(kSess.size());
    }
    bool known = false;
    for (const auto& candidate : kAlgorithms) {
      if (base::equalsIgnoringAsciiCase(name, candidate.name)) out.hash = candidate.hash, known = true;
    }
    // An unknown algorithm rejects the whole challenge; an absent one keeps out.hash's default.
    if (!known) return std::nullopt;
  }
  if (auto qop = challenge.param("qop")) {
    bool auth = false, authInt = false;
    for (const std::string& option : base::split(*qop, ",")) {
      const auto trimmed = base::trimWhitespace(option);
      if (base::equalsIgnoringAsciiCase(trimmed, "auth")) auth = true;
      if (base::equalsIgnoringAsciiCase(trimmed, "auth-int")) authInt = true;
    }
    if (!auth && !authInt) return std::nullopt;
    // When both are offered, as in "auth,auth-int", auth is chosen; a list with neither rejects
    // the challenge.
    out.qop = auth ? DigestQop::kAuth : DigestQop::kAuthInt;
  }
  if (auto userhash = challenge.param("userhash")) out.userhash = base::equalsIgnoringAsciiCase(*userhash, "true");
  if (auto stale = challenge.param("stale")) out.stale = base::equalsIgnoringAsciiCase(*stale, "true");
  return out;
}

std::optional<DigestChallenge> strongestDigestChallenge(const std::vector<AuthChallenge>& challenges) {
  std::optional<DigestChallenge> best;
  for (const AuthChallenge& challenge : challenges) {
    auto digest = digestChallengeFrom(challenge);
    // Strictly greater, so among equal strengths the earliest challenge stays.
    if (digest && (!best || digest->strength() > best->strength())) best = std::move(digest);
  }
  return best;
}

std::string digestHex(const DigestChallenge& challenge, std::string_view data) {
  return base::hexString(security::digest(challenge.hash, data));
}

std::string digestResponse(std::string_view user, std::string_view password,
                           const DigestChallenge& challenge, std::string_view method,
                           std::string_view uri, std::string_view nonceCount, std::string_view cnonce,
                           std::string_view bodyHash) {
  auto h = [&challenge](const std::string& text) { return digestHex(challenge, text); };
  // HA1 = H(user:realm:password); in session mode it is hashed again with the nonce and cnonce.
  std::string ha1 = h(std::string(user) + ":" + challenge.realm + ":" + std::string(password));
  if (challenge.sessionAlgorithm) ha1 = h(ha1 + ":" + challenge.nonce + ":" + std::string(cnonce));
  std::string a2 = std::string(method) + ":" + std::string(uri);
  // Only auth-int binds the body, by appending the caller's body hash to method:uri.
  if (challenge.qop == DigestQop::kAuthInt) a2 += ":" + std::string(bodyHash);
  const std::string ha2 = h(a2);
  switch (challenge.qop) {
    // Without qop the response is H(HA1:nonce:HA2); otherwise nonceCount, cnonce and the qop name
    // also go between nonce and HA2.
    case DigestQop::kNone: return h(ha1 + ":" + challenge.nonce + ":" + ha2);
    case DigestQop::kAuth:
    case DigestQop::kAuthInt: break;
  }
  const char* qop = challenge.qop == DigestQop::kAuth ? ":auth:" : ":auth-int:";
  return h(ha1 + ":" + challenge.nonce + ":" + std::string(nonceCount) + ":" + std::string(cnonce) + qop + ha2);
}

std::string digestAuthorizationValue(std::string_view user, std::string_view password,
                                     const DigestChallenge& challenge, std::string_view method,
                                     std::string_view uri, std::uint32_t nonceCount,
                                     std::string_view cnonce, std::string_view bodyHash) {
  char nc[9];
  // Eight lower-case hex digits plus the terminator fit any 32-bit count: 1 gives "00000001".
  std::snprintf(nc, sizeof nc, "%08x", nonceCount);
  std::string value = "Digest ";
  if (challenge.userhash) {
    // With userhash the name is sent as H(user:realm) in hex, so it never needs the extended form.
    value += "username=" + quoted(digestHex(challenge, std::string(user) + ":" + challenge.realm));
  } else if (needsExtendedValue(user)) {
    value += "username*=" + extendedValue(user);
  } else {
    value += "username=" + quoted(user);
  }
  value += ", realm=" + quoted(challenge.realm) + ", nonce=" + quoted(challenge.nonce) + ", uri=" + quoted(uri) +
           ", response=\"" + digestResponse(user, password, challenge, method, uri, nc, cnonce, bodyHash) + "\"";
  value += ", algorithm=" + challenge.algorithmName();
  if (challenge.hasOpaque) value += ", opaque=" + quoted(challenge.opaque);
  // nc and cnonce are sent only with a qop, matching the fields digestResponse hashed.
  if (challenge.qop != DigestQop::kNone) {
    value += std::string(", qop=") + (challenge.qop == DigestQop::kAuth ? "auth" : "auth-int") + ", nc=" + nc +
             ", cnonce=" + quoted(cnonce);
  }
  if (challenge.userhash) value += ", userhash=true";
  return value;
}

}  // namespace platform::net
