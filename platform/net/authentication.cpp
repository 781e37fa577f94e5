/*
 * Carries one HTTP authentication exchange, Basic, Digest, NTLM or Negotiate, across the requests
 * and responses of a connection. createFromResponse picks a scheme from a 401 or 407 response's
 * challenges. The caller then alternates applyCredentials, which writes the Authorization or
 * Proxy-Authorization header and marks the credentials as sent, with updateFromResponse, which
 * reads the next challenge. The response path advances the NTLM and Negotiate handshakes, takes a
 * new Digest nonce, or records a failure. All state sits in State under mutex_. A failure, once
 * recorded, makes updateFromResponse ignore later responses and makes applyCredentials and isValid
 * report it.
 */
#include "platform/net/authentication.h"

#include <array>

#include "platform/base/base64.h"
#include "platform/base/digest_hex.h"
#include "platform/base/strings.h"
#include "platform/net/auth_challenge.h"
#include "platform/net/auth_digest.h"
#include "platform/net/auth_negotiate.h"
#include "platform/net/auth_ntlm.h"
#include "platform/security/digest.h"
#include "platform/security/random.h"

namespace platform::net {
namespace {

enum class Scheme { kBasic, kDigest, kNTLM, kNegotiate };

// Tracks NTLM's three-message handshake, which needs type 1, then the server's type 2, then type 3
// on the same exchange.
enum class NtlmStep {
  kStart,            // nothing sent on this connection yet
  kSentNegotiate,    // type 1 out, waiting for the server's type 2
  kHaveChallenge,    // type 2 in hand: type 3 goes next
  kSentAuthenticate  // type 3 out
};

const char* headerToRead(bool proxy) { return proxy ? "Proxy-Authenticate" : "WWW-Authenticate"; }
const char* headerToWrite(bool proxy) { return proxy ? "Proxy-Authorization" : "Authorization"; }

// Scheme names match case-insensitively. An unknown scheme is nullopt and is skipped by every
// caller.
std::optional<Scheme> schemeOf(const AuthChallenge& challenge) {
  if (base::equalsIgnoringAsciiCase(challenge.scheme, "Basic")) return Scheme::kBasic;
  if (base::equalsIgnoringAsciiCase(challenge.scheme, "Digest")) return Scheme::kDigest;
  if (base::equalsIgnoringAsciiCase(challenge.scheme, "NTLM")) return Scheme::kNTLM;
  if (base::equalsIgnoringAsciiCase(challenge.scheme, "Negotiate")) return Scheme::kNegotiate;
  return std::nullopt;
}

base::Error authError(HttpAuthenticationError code, std::string text) {
  return base::Error(std::string(kHttpAuthenticationErrorDomain), code, std::move(text));
}

// The method and request target a Digest response must cover: what the
// request line carries. Proxy credentials for an https URL go on the tunnel's
// CONNECT ("host:port"); for an http URL on the forward request, whose line
// holds the absolute URL.
std::pair<std::string, std::string> digestTarget(const HttpMessage& request, bool proxy) {
  const base::Url& url = request.requestURL();
  if (!proxy) return {request.requestMethod(), url.pathAndQuery()};
  const bool https = url.scheme() == "https";
  if (https) {
    std::string host = url.host();
    // An IPv6 literal gets brackets, so host "::1" with no port gives "[::1]:443".
    if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
    return {"CONNECT", host + ":" + std::to_string(url.port() ? *url.port() : 443)};
  }
  // The absolute URL is rebuilt from the Host field value, so the hashed URI matches what the
  // forward request line carries.
  return {request.requestMethod(), url.scheme() + "://" + request.hostFieldValue() + url.pathAndQuery()};
}

// What "auth-int" covers: the body as it goes on the wire, in pieces so a
// body streamed from a file is never held in memory for it. A tunnel's
// CONNECT carries no body, so a proxy answer for https covers none.
std::optional<std::string> digestOfBody(const DigestChallenge& challenge, const HttpMessage& request, bool proxy,
                                        const RequestBodyReader& body) {
  // The hash of empty input, because the CONNECT request that carries these credentials has no
  // body.
  if (proxy && request.requestURL().scheme() == "https") return digestHex(challenge, "");
  // Without a reader, the body already held in the message is hashed in one piece.
  if (!body) return digestHex(challenge, request.body());
  security::Digester digester(challenge.hash);
  // A reader that returns false makes the whole answer fail, since no hash can stand for an unread
  // body.
  if (!body([&digester](std::string_view piece) { digester.update(piece); })) return std::nullopt;
  return base::hexString(digester.finish());
}

}  // namespace

struct Authentication::State {
  Scheme scheme = Scheme::kBasic;
  bool proxy = false;
  std::string realm;
  DigestChallenge digest;
  // Reset to 0 on each new nonce and incremented before each answer, so the first answer to a
  // nonce uses count 1.
  std::uint32_t nonceCount = 0;
  NtlmStep ntlmStep = NtlmStep::kStart;
  NtlmChallenge ntlmChallenge;
  // Negotiate: the service's host (a proxy's is set from outside), the
  // exchange under way and the server's token it has yet to answer.
  std::string serviceHost;
  bool negotiateFromTicketCache = false;
  // Moved out on success or reset on refusal, so each new request starts a fresh context.
  std::unique_ptr<NegotiateContext> negotiate;
  // An empty vector means start the context; nullopt means no server token is waiting, which also
  // makes applyCredentials start afresh.
  std::optional<std::vector<std::uint8_t>> negotiateServerToken;
  // Credentials went out since the last challenge was read.
  bool applied = false;
  std::optional<base::Error> failure;
};

namespace {

// The server's last token on the answer that let the request through proves
// who answered. A server must send it; a proxy that sends one must send a
// good one.
void acceptNegotiateProof(Authentication::State& state, const HttpMessage& response) {
  // Only a context whose credentials went out on this request is checked, and the check runs once,
  // because applied is cleared.
  if (!state.negotiate || !state.applied) return;
  state.applied = false;
  std::optional<std::vector<std::uint8_t>> token;
  for (const AuthChallenge& challenge : parseAuthChallenges(response.headerFieldValues(headerToRead(state.proxy)))) {
    if (schemeOf(challenge) == Scheme::kNegotiate && !challenge.token68.empty()) {
      // The last Negotiate token in the header is the one kept. An undecodable one becomes empty
      // and so fails below as "no token".
      token = base::base64Decode(challenge.token68);
      if (!token) token = std::vector<std::uint8_t>();
    }
  }
  // The context leaves state whatever the outcome, so the next request starts a new exchange.
  auto context = std::move(state.negotiate);
  state.negotiateServerToken.reset();
  // A proxy may answer with no token at all. A server may not, and a token that is present must
  // complete the context.
  if (!token && state.proxy) return;
  std::string why = "no token";
  if (token && !token->empty() && context->step(*token, &why) && context->isEstablished()) return;
  state.failure = authError(kHttpAuthenticationServerNotAuthenticated, "The server did not prove its identity: " + why);
}

}  // namespace

Credentials credentialsFromDictionary(const base::Dictionary& dictionary) {
  Credentials out;
  out.user = dictionary.get(kAuthenticationUsernameKey).stringValue();
  out.password = dictionary.get(kAuthenticationPasswordKey).stringValue();
  out.domain = dictionary.get(kAuthenticationAccountDomainKey).stringValue();
  return out;
}

base::Dictionary dictionaryFromCredentials(const Credentials& credentials) {
  base::Dictionary out;
  out.set(std::string(kAuthenticationUsernameKey), base::Value(credentials.user));
  out.set(std::string(kAuthenticationPasswordKey), base::Value(credentials.password));
  // The domain key is written only when the domain is non-empty.
  if (!credentials.domain.empty()) {
    out.set(std::string(kAuthenticationAccountDomainKey), base::Value(credentials.domain));
  }
  return out;
}

std::optional<std::pair<std::string, std::string>> splitAccountDomain(std::string_view user) {
  const auto slash = user.find('\\');
  if (slash == std::string_view::npos || user.find('\\', slash + 1) != std::string_view::npos) return std::nullopt;
  return std::make_pair(std::string(user.substr(0, slash)), std::string(user.substr(slash + 1)));
}

Authentication::Authentication() : state_(std::make_unique<State>()) {}
Authentication::~Authentication() = default;

std::shared_ptr<Authentication> Authentication::createFromResponse(const HttpMessage& response) {
  if (response.isRequest()) return nullptr;
  const int status = response.responseStatusCode();
  // 407 means proxy credentials and 401 means server credentials; any other status has nothing to
  // answer.
  if (status != 401 && status != 407) return nullptr;
  const bool proxy = status == 407;
  const auto challenges = parseAuthChallenges(response.headerFieldValues(headerToRead(proxy)));

  // The strongest usable challenge: NTLM, then Digest, then Basic.
  const AuthChallenge* chosen = nullptr;
  Scheme chosenScheme = Scheme::kBasic;
  // Worked out once over all challenges. A Digest challenge is usable only if one of them is
  // answerable, and the strongest one's parameters are the ones kept.
  const std::optional<DigestChallenge> digest = strongestDigestChallenge(challenges);
  // Negotiate first when the user's ticket can answer it; with only a
  // password, a server that also offers NTLM, Digest or Basic gets those,
  // as before.
  bool negotiateOffered = false;
  for (const AuthChallenge& challenge : challenges) negotiateOffered |= schemeOf(challenge) == Scheme::kNegotiate;
  // The ticket cache is only queried when some challenge is Negotiate.
  const bool ticketCached = negotiateOffered && NegotiateContext::haveCachedCredentials();
  // NTLM outranks Digest, which outranks Basic; the first challenge of the winning scheme is kept.
  // "Basic, Digest, NTLM" picks NTLM, "Basic, Digest" picks Digest, and a cached ticket stops the
  // loop at the first Negotiate.
  for (const AuthChallenge& challenge : challenges) {
    auto scheme = schemeOf(challenge);
    if (!scheme) continue;
    if (*scheme == Scheme::kNegotiate) {
      if (ticketCached) {
        chosen = &challenge, chosenScheme = *scheme;
        break;
      }
      continue;
    }
    if (*scheme == Scheme::kDigest) {
      if (!digest) continue;
      if (!chosen || chosenScheme == Scheme::kBasic) chosen = &challenge, chosenScheme = *scheme;
    } else if (*scheme == Scheme::kNTLM) {
      if (!chosen || chosenScheme != Scheme::kNTLM) chosen = &challenge, chosenScheme = *scheme;
    } else if (!chosen) {
      chosen = &challenge, chosenScheme = *scheme;
    }
  }
  // With no cached ticket and nothing else usable, Negotiate is still taken, to be answered with a
  // password; the last Negotiate challenge listed is the one chosen.
  if (!chosen && negotiateOffered) {
    for (const AuthChallenge& challenge : challenges) {
      if (schemeOf(challenge) == Scheme::kNegotiate) chosen = &challenge, chosenScheme = Scheme::kNegotiate;
    }
  }
  if (!chosen) return nullptr;

  std::shared_ptr<Authentication> out(new Authentication());
  State& state = *out->state_;
  state.scheme = chosenScheme;
  state.proxy = proxy;
  switch (chosenScheme) {
    case Scheme::kBasic:
      state.realm = chosen->param("realm").value_or("");
      break;
    case Scheme::kDigest:
      state.digest = *digest;
      state.realm = digest->realm;
      break;
    // ntlmStep stays kStart, so the first applyCredentials sends a type-1 message.
    case Scheme::kNTLM:
      // A challenge that already carries the server's type-2 message belongs
      // to a handshake this object did not start; begin afresh.
      break;
    case Scheme::kNegotiate:
      state.negotiateFromTicketCache = ticketCached;
      break;
  }
  return out;
}

std::string Authentication::method() const {
  std::lock_guard lock(mutex_);
  switch (state_->scheme) {
    case Scheme::kBasic: return std::string(kAuthenticationSchemeBasic);
    case Scheme::kDigest: return std::string(kAuthenticationSchemeDigest);
    case Scheme::kNTLM: return std::string(kAuthenticationSchemeNTLM);
    case Scheme::kNegotiate: return std::string(kAuthenticationSchemeNegotiate);
  }
  return {};
}

std::string Authentication::realm() const {
  std::lock_guard lock(mutex_);
  return state_->realm;
}

bool Authentication::requiresAccountDomain() const {
  std::lock_guard lock(mutex_);
  // The account domain serves as the Kerberos realm or NTLM domain (see NegotiateContext::create);
  // Basic and Digest take none.
  return state_->scheme == Scheme::kNTLM || state_->scheme == Scheme::kNegotiate;
}

bool Authentication::requiresUserNameAndPassword() const {
  std::lock_guard lock(mutex_);
  return !(state_->scheme == Scheme::kNegotiate && state_->negotiateFromTicketCache);
}

void Authentication::setServiceHost(std::string host) {
  std::lock_guard lock(mutex_);
  // Read only for proxy credentials; a server's host comes from the request URL.
  state_->serviceHost = std::move(host);
}

bool Authentication::isForProxy() const {
  std::lock_guard lock(mutex_);
  return state_->proxy;
}

bool Authentication::isValid(base::Error* error) const {
  std::lock_guard lock(mutex_);
  if (state_->failure) {
    if (error) *error = *state_->failure;
    return false;
  }
  return true;
}

void Authentication::updateFromResponse(const HttpMessage& response) {
  std::lock_guard lock(mutex_);
  State& state = *state_;
  if (response.isRequest() || state.failure) return;
  const int status = response.responseStatusCode();
  // A 2xx answer ends a Negotiate exchange, and its last token must prove the server.
  if (state.scheme == Scheme::kNegotiate && status >= 200 && status < 300) {
    acceptNegotiateProof(state, response);
    return;
  }
  // Only a challenge status of the matching kind moves the exchange on; a 401 seen while answering
  // a proxy is left alone.
  if (status != (state.proxy ? 407 : 401)) return;

  const AuthChallenge* same = nullptr;
  const auto challenges = parseAuthChallenges(response.headerFieldValues(headerToRead(state.proxy)));
  for (const AuthChallenge& challenge : challenges) {
    if (schemeOf(challenge) == state.scheme) {
      same = &challenge;
      break;
    }
  }
  // applied is read, then cleared, so each response judges only the credentials sent since the
  // previous one.
  const bool applied = state.applied;
  state.applied = false;
  if (!same) {
    state.failure = authError(kHttpAuthenticationBadChallenge,
                              "The server no longer offers the " + std::string(headerToRead(state.proxy)) +
                                  " scheme in use");
    return;
  }
  const auto refused = [&state] {
    state.failure = authError(kHttpAuthenticationBadPassword, "The server refused the credentials");
  };

  switch (state.scheme) {
    case Scheme::kBasic:
      // A new challenge after Basic credentials went out means they were wrong. One that comes
      // before any were sent changes nothing.
      if (applied) refused();
      return;
    case Scheme::kDigest: {
      auto digest = strongestDigestChallenge(challenges);
      if (!digest) {
        state.failure = authError(kHttpAuthenticationBadChallenge, "Unreadable Digest challenge");
        return;
      }
      // A stale nonce means the password was right: answer the new nonce.
      if (applied && !digest->stale) {
        refused();
        return;
      }
      state.digest = *digest;
      state.realm = digest->realm;
      state.nonceCount = 0;
      return;
    }
    case Scheme::kNegotiate: {
      // A token continues the exchange; a bare challenge after ours is a
      // refusal (of the ticket or the password).
      if (applied && !same->token68.empty() && state.negotiate) {
        auto token = base::base64Decode(same->token68);
        if (!token) {
          state.failure = authError(kHttpAuthenticationBadChallenge, "Unreadable Negotiate token");
          return;
        }
        state.negotiateServerToken = std::move(*token);
        return;
      }
      // With no token, or no exchange under way, the context goes; a refusal is recorded only if
      // credentials had been sent.
      state.negotiate.reset();
      state.negotiateServerToken.reset();
      if (applied) refused();
      return;
    }
    case Scheme::kNTLM: {
      // A type-2 reply to our type-1 message moves the handshake on; the next applyCredentials
      // sends type 3.
      if (state.ntlmStep == NtlmStep::kSentNegotiate && applied && !same->token68.empty()) {
        auto bytes = base::base64Decode(same->token68);
        auto challenge = bytes ? parseNtlmChallengeMessage(*bytes) : std::nullopt;
        if (!challenge) {
          state.failure = authError(kHttpAuthenticationBadChallenge, "Unreadable NTLM challenge message");
          return;
        }
        state.ntlmChallenge = std::move(*challenge);
        state.ntlmStep = NtlmStep::kHaveChallenge;
        return;
      }
      if (applied && state.ntlmStep == NtlmStep::kSentNegotiate) {
        // The password was never tried: the handshake broke off, typically
        // because the connection that carried it was not kept.
        state.failure = authError(kHttpAuthenticationBadChallenge, "The server did not continue the NTLM handshake");
        return;
      }
      // A challenge after type 3 means the password was refused. One before anything was sent
      // leaves the step unchanged, and the next apply starts again.
      if (applied) refused();
      return;
    }
  }
}

bool Authentication::applyCredentials(HttpMessage& request, const Credentials& credentials, base::Error* error,
                                      const RequestBodyReader& body) {
  std::lock_guard lock(mutex_);
  State& state = *state_;
  auto fail = [error](base::Error e) {
    if (error) *error = std::move(e);
    return false;
  };
  if (state.failure) return fail(*state.failure);
  if (!request.isRequest()) {
    return fail(authError(kHttpAuthenticationNotARequest, "Credentials go on a request message"));
  }
  // Only Negotiate with a cached ticket may go without a user name.
  const bool ownLogin = state.scheme == Scheme::kNegotiate && state.negotiateFromTicketCache;
  if (credentials.user.empty() && !ownLogin) {
    return fail(authError(kHttpAuthenticationBadCredentials, "No user name"));
  }

  std::string value;
  switch (state.scheme) {
    case Scheme::kBasic:
      // A colon would move the split between user name and password.
      if (credentials.user.find(':') != std::string::npos) {
        return fail(authError(kHttpAuthenticationBadCredentials, "A Basic user name cannot contain ':'"));
      }
      value = "Basic " + base::base64Encode(credentials.user + ":" + credentials.password);
      break;
    case Scheme::kDigest: {
      // 8 random bytes give a 16-hex-digit cnonce.
      auto cnonceBytes = security::randomBytes(8);
      if (!cnonceBytes) {
        return fail(authError(kHttpAuthenticationBadCredentials, "No random bytes for the client nonce"));
      }
      std::string bodyHash;
      // Only "auth-int" reads the body; "auth" and the form without qop skip that pass.
      if (state.digest.qop == DigestQop::kAuthInt) {
        auto hash = digestOfBody(state.digest, request, state.proxy, body);
        if (!hash) return fail(authError(kHttpAuthenticationBadCredentials, "The request body cannot be read"));
        bodyHash = std::move(*hash);
      }
      // Incremented before use, so a failure below this point still uses up a count.
      ++state.nonceCount;
      const auto [method, uri] = digestTarget(request, state.proxy);
      value = digestAuthorizationValue(credentials.user, credentials.password, state.digest, method, uri,
                                       state.nonceCount, base::hexString(*cnonceBytes), bodyHash);
      break;
    }
    case Scheme::kNegotiate: {
      std::string why;
      // A new context starts when none exists, or when no server token waits, for example after a
      // refusal or after a completed exchange.
      if (!state.negotiate || !state.negotiateServerToken) {
        // A new exchange (also for each new request once one succeeded).
        std::string host = state.proxy ? state.serviceHost : request.requestURL().host();
        // A bracketed IPv6 host such as "[::1]" is stripped to "::1" for the service name.
        if (!host.empty() && host.front() == '[') host = host.substr(1, host.size() - 2);
        // The ticket cache is used only when one exists and no password is given; a typed password
        // always wins.
        const bool useTicket = state.negotiateFromTicketCache && credentials.password.empty();
        state.negotiate = NegotiateContext::create(host, useTicket ? "" : credentials.user, credentials.password,
                                                   credentials.domain, &why);
        state.negotiateServerToken = std::vector<std::uint8_t>();
      }
      // When create failed, `why` already holds its reason and no step is tried.
      auto token = state.negotiate ? state.negotiate->step(*state.negotiateServerToken, &why) : std::nullopt;
      state.negotiateServerToken.reset();
      // An empty token can never begin or continue an exchange, so it fails the same way as a
      // missing one and drops the context.
      if (!token || token->empty()) {
        state.negotiate.reset();
        return fail(authError(kHttpAuthenticationBadCredentials,
                              "Negotiate cannot start: " + (why.empty() ? std::string("no token") : why)));
      }
      value = "Negotiate " + base::base64Encode(*token);
      break;
    }
    case Scheme::kNTLM:
      if (state.ntlmStep == NtlmStep::kHaveChallenge) {
        std::array<std::uint8_t, 8> clientChallenge{};
        if (!security::fillRandomBytes(clientChallenge)) {
          return fail(authError(kHttpAuthenticationBadCredentials, "No random bytes for the client challenge"));
        }
        auto message = ntlmAuthenticateMessage(state.ntlmChallenge, credentials.user, credentials.password,
                                               credentials.domain, "", clientChallenge, ntlmTimestampNow());
        if (!message) {
          return fail(authError(kHttpAuthenticationBadCredentials, "The credentials cannot be encoded for NTLM"));
        }
        value = "NTLM " + base::base64Encode(*message);
        state.ntlmStep = NtlmStep::kSentAuthenticate;
      } else {
        // A new handshake (also on each new connection after a success).
        value = "NTLM " + base::base64Encode(ntlmNegotiateMessage());
        // Every other step starts a new handshake with a fresh type-1 message, including after
        // type 3 was sent.
        state.ntlmStep = NtlmStep::kSentNegotiate;
      }
      break;
  }
  if (!request.setHeaderFieldValue(headerToWrite(state.proxy), value)) {
    return fail(authError(kHttpAuthenticationBadCredentials, "The credentials cannot go in a header"));
  }
  // Set only once the header is in place, so updateFromResponse judges the next challenge as an
  // answer to these credentials.
  state.applied = true;
  return true;
}

}  // namespace platform::net
