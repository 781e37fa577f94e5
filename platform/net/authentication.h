#pragma once

// HTTP authentication objects: made from a 401 or 407 response, they add the
// "Authorization" (or "Proxy-Authorization") header for given credentials to
// a request message, and notice when the server refuses those credentials.
//
// Schemes: Negotiate (SPNEGO over Kerberos or NTLMv2, auth_negotiate.h), NTLM (version 2), Digest (MD5, SHA-256 and SHA-512-256, each also
// "-sess"; qop "auth", "auth-int" or none; hashed user names) and Basic. When
// a response offers several, NTLM is chosen over Digest over Basic, and of
// several Digest challenges the strongest algorithm; Negotiate goes first
// when the user's Kerberos ticket cache can answer it, and is taken with a
// password only when nothing else is offered.
// Negotiate asks for mutual authentication: the 2xx answer that lets the
// request through must carry the server's last token (a proxy's only when
// it sends one), given to updateFromResponse; without it, or with a bad
// one, the object turns invalid with kHttpAuthenticationServerNotAuthenticated.
//
// How the request engine uses one object over a request's life:
//   auto auth = Authentication::createFromResponse(*response);   // first 401
//   auth->applyCredentials(*message, credentials);                // retry
//   ... next 401/407 of the same request:
//   auth->updateFromResponse(*response);
//   if (!auth->isValid(&error)) ...  // refused: error says bad password
//   else auth->applyCredentials(*message, credentials);          // NTLM leg 3,
//                                                                // stale Digest
// NTLM needs its type-1 and type-3 messages on the same persistent connection:
// the engine keeps the connection of the 401 that carried the server's type-2
// message.
//
// Thread safety: every operation may be called from any thread; an object
// locks itself, so session stores may share one between requests.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/error.h"
#include "platform/net/http_message.h"

namespace platform::net {

// Scheme names as method() gives them.
inline constexpr std::string_view kAuthenticationSchemeBasic = "Basic";
inline constexpr std::string_view kAuthenticationSchemeDigest = "Digest";
inline constexpr std::string_view kAuthenticationSchemeNTLM = "NTLM";
inline constexpr std::string_view kAuthenticationSchemeNegotiate = "Negotiate";

// Keys of a credentials dictionary (platform::base::Dictionary) as the engine
// keeps them in its session stores.
inline constexpr std::string_view kAuthenticationUsernameKey = "Username";
inline constexpr std::string_view kAuthenticationPasswordKey = "Password";
inline constexpr std::string_view kAuthenticationAccountDomainKey = "AccountDomain";

// Errors of authentication objects (isValid, applyCredentials).
inline constexpr std::string_view kHttpAuthenticationErrorDomain = "HttpAuthenticationErrorDomain";
enum HttpAuthenticationError : std::int64_t {
  kHttpAuthenticationBadUserName = 1,   // the server refused the user name
  kHttpAuthenticationBadPassword = 2,   // the server refused the credentials
  kHttpAuthenticationBadChallenge = 3,  // a later challenge could not be read
  kHttpAuthenticationBadCredentials = 4,  // applyCredentials: user name missing
                                          // or not representable
  kHttpAuthenticationNotARequest = 5,   // applyCredentials on a response
  kHttpAuthenticationServerNotAuthenticated = 6,  // Negotiate: the answer that let the
                                                  // request through did not prove the
                                                  // server's identity
};

struct Credentials {
  std::string user;
  std::string password;
  std::string domain;  // NTLM account domain, Negotiate's realm; ignored by Basic and Digest
};

// Credentials from a dictionary keyed by the constants above; missing keys
// give empty texts. And the reverse (the domain key only when not empty).
Credentials credentialsFromDictionary(const base::Dictionary& dictionary);
base::Dictionary dictionaryFromCredentials(const Credentials& credentials);

// "DOMAIN\user", as NTLM's account domain is typed with the name: {"DOMAIN",
// "user"} when the name splits at exactly one backslash.
std::optional<std::pair<std::string, std::string>> splitAccountDomain(std::string_view user);

// The body a request sends, for a Digest answer that covers it (qop
// "auth-int"): calls `piece` with the body's bytes in order, and answers
// false when the body cannot be read. Called on the caller's thread while
// applyCredentials runs, never kept.
using RequestBodyReader = std::function<bool(const std::function<void(std::string_view)>& piece)>;

class Authentication {
 public:
  // An object for the strongest scheme the response offers: it reads
  // "WWW-Authenticate" for a 401 and "Proxy-Authenticate" for a 407.
  // nullptr for any other status, or when no offered scheme is usable (for
  // instance Digest with an unknown algorithm alone). Any thread.
  static std::shared_ptr<Authentication> createFromResponse(const HttpMessage& response);

  Authentication(const Authentication&) = delete;
  Authentication& operator=(const Authentication&) = delete;
  ~Authentication();

  // "Basic", "Digest", "NTLM" or "Negotiate". Any thread.
  std::string method() const;
  // The challenge's realm; empty for NTLM, which has none. Any thread.
  std::string realm() const;
  // True for NTLM and Negotiate: credentials carry an account domain (the
  // Kerberos realm for Negotiate; may be empty). Any thread.
  bool requiresAccountDomain() const;
  // False only for Negotiate answered from the user's ticket cache: empty
  // credentials will do. Any thread.
  bool requiresUserNameAndPassword() const;
  // A proxy's host name, for a proxy's Negotiate (Kerberos names the
  // service by it); a server's is the request URL's host. Any thread.
  void setServiceHost(std::string host);
  // True when made from a 407 (applies "Proxy-Authorization"). Any thread.
  bool isForProxy() const;

  // False once the server refused the credentials applied last (the same
  // scheme challenged again after them, and not a stale Digest nonce nor the
  // NTLM type-2 step), or a later challenge was unreadable. `error`, when
  // given, gets kHttpAuthenticationErrorDomain with kHttpAuthenticationBadPassword
  // (or kHttpAuthenticationBadChallenge). Any thread.
  bool isValid(base::Error* error = nullptr) const;

  // Reads a later 401 (or 407) response of the same request: a fresh Digest
  // nonce ("stale=true") or the NTLM server challenge keeps the object valid;
  // the same scheme asking again after credentials were applied marks it
  // refused. A 2xx checks Negotiate's mutual authentication (see above);
  // other responses of the other kind (401 for a proxy object) are
  // ignored. Any thread.
  void updateFromResponse(const HttpMessage& response);

  // Sets the authorisation header of `request` (a request message) for the
  // credentials: Basic, the next Digest response (nonce count + 1), the NTLM
  // type-1 message or, after the server's type-2 message, the type-3 message.
  // A Digest answer with qop "auth-int" hashes the body `body` gives, or
  // without one the message's own body(). false, with `error` set, when the
  // object is no longer valid, `request` is a response, the user name is
  // empty or the body cannot be read. Any thread.
  bool applyCredentials(HttpMessage& request, const Credentials& credentials,
                        base::Error* error = nullptr, const RequestBodyReader& body = nullptr);

  struct State;

 private:
  Authentication();
  mutable std::mutex mutex_;
  std::unique_ptr<State> state_;
};

}  // namespace platform::net
