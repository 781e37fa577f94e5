#include "platform/net/auth_digest.h"

#include <cstdio>

#include "platform/base/strings.h"
#include "platform/security/digest.h"

namespace platform::net {
namespace {

std::string md5Hex(std::string_view text) {
  static const char* const kHex = "0123456789abcdef";
  std::string out;
  for (std::uint8_t byte : security::md5(text)) {
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0xf]);
  }
  return out;
}

// A quoted-string with backslash escapes for the two characters that need them.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace

std::optional<DigestChallenge> digestChallengeFrom(const AuthChallenge& challenge) {
  if (!base::equalsIgnoringAsciiCase(challenge.scheme, "Digest")) return std::nullopt;
  DigestChallenge out;
  auto nonce = challenge.param("nonce");
  if (!nonce || nonce->empty()) return std::nullopt;
  out.nonce = *nonce;
  out.realm = challenge.param("realm").value_or("");
  if (auto opaque = challenge.param("opaque")) {
    out.opaque = *opaque;
    out.hasOpaque = true;
  }
  if (auto algorithm = challenge.param("algorithm")) {
    if (base::equalsIgnoringAsciiCase(*algorithm, "MD5-sess")) {
      out.sessionAlgorithm = true;
    } else if (!base::equalsIgnoringAsciiCase(*algorithm, "MD5")) {
      return std::nullopt;
    }
  }
  if (auto qop = challenge.param("qop")) {
    for (const std::string& option : base::split(*qop, ",")) {
      if (base::equalsIgnoringAsciiCase(base::trimWhitespace(option), "auth")) out.qopAuth = true;
    }
    // Only "auth-int" offered: its body hash is not something we send.
    if (!out.qopAuth) return std::nullopt;
  }
  if (auto stale = challenge.param("stale")) out.stale = base::equalsIgnoringAsciiCase(*stale, "true");
  return out;
}

std::string digestResponse(std::string_view user, std::string_view password,
                           const DigestChallenge& challenge, std::string_view method,
                           std::string_view uri, std::string_view nonceCount, std::string_view cnonce) {
  std::string ha1 = md5Hex(std::string(user) + ":" + challenge.realm + ":" + std::string(password));
  if (challenge.sessionAlgorithm) {
    ha1 = md5Hex(ha1 + ":" + challenge.nonce + ":" + std::string(cnonce));
  }
  std::string ha2 = md5Hex(std::string(method) + ":" + std::string(uri));
  if (challenge.qopAuth) {
    return md5Hex(ha1 + ":" + challenge.nonce + ":" + std::string(nonceCount) + ":" + std::string(cnonce) +
                  ":auth:" + ha2);
  }
  return md5Hex(ha1 + ":" + challenge.nonce + ":" + ha2);
}

std::string digestAuthorizationValue(std::string_view user, std::string_view password,
                                     const DigestChallenge& challenge, std::string_view method,
                                     std::string_view uri, std::uint32_t nonceCount,
                                     std::string_view cnonce) {
  char nc[9];
  std::snprintf(nc, sizeof nc, "%08x", nonceCount);
  std::string value = "Digest username=" + quoted(user) + ", realm=" + quoted(challenge.realm) +
                      ", nonce=" + quoted(challenge.nonce) + ", uri=" + quoted(uri) + ", response=\"" +
                      digestResponse(user, password, challenge, method, uri, nc, cnonce) + "\"";
  value += challenge.sessionAlgorithm ? ", algorithm=MD5-sess" : ", algorithm=MD5";
  if (challenge.hasOpaque) value += ", opaque=" + quoted(challenge.opaque);
  if (challenge.qopAuth) {
    value += ", qop=auth, nc=" + std::string(nc) + ", cnonce=" + quoted(cnonce);
  }
  return value;
}

}  // namespace platform::net
