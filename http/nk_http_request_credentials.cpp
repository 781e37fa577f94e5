// Credentials: the process-wide session stores, permanent credentials in
// the platform's credential storage, finding credentials for a challenge,
// applying them to the message, and the Basic header sent before any
// challenge. Credentials belong to the origin they were given for.

#include <algorithm>

#include "http/nk_http_request.h"
#include "platform/base/file_handle.h"
#include "platform/base/file_manager.h"
#include "platform/net/credential_storage.h"
#include "platform/net/protection_space.h"

namespace courier::http {

using platform::base::Dictionary;
using platform::base::FileManager;
using platform::base::Url;
using platform::base::Value;
using platform::net::Authentication;
using platform::net::CredentialStorage;
using platform::net::ProtectionSpace;

namespace {

// Recursive because rememberBasicCredentials holds this lock while it calls
// storeAuthenticationCredentialsInSessionStore, which locks it again through storeRecord.
std::recursive_mutex& sessionCredentialsLock() {
  static std::recursive_mutex lock;
  return lock;
}

// Server credential records shared by every request in the process and guarded by
// sessionCredentialsLock. Requests find their records here by URL.
std::vector<NKSessionCredentialsRecord>& serverStore() {
  static std::vector<NKSessionCredentialsRecord> store;
  return store;
}

// Proxy credential records. Look-ups match these by proxy host and port, not by URL or realm.
std::vector<NKSessionCredentialsRecord>& proxyStore() {
  static std::vector<NKSessionCredentialsRecord> store;
  return store;
}

// A null credentials handle reads as an empty string, and every caller treats an empty string as
// missing.
std::string text(const NKCredentials& credentials, std::string_view key) {
  return credentials ? credentials->get(key).stringValue() : std::string();
}

// Storing credentials whose handle is already stored removes the older record and appends the new
// one. The newest record for those credentials is therefore always last.
void storeRecord(std::vector<NKSessionCredentialsRecord>& store, const NKSessionCredentialsRecord& record) {
  std::lock_guard lock(sessionCredentialsLock());
  auto same = std::find_if(store.begin(), store.end(),
                           [&](const NKSessionCredentialsRecord& r) { return r.credentials == record.credentials; });
  if (same != store.end()) store.erase(same);
  store.push_back(record);
}

// Removes only the first match, and storeRecord keeps at most one record per credentials handle.
void removeRecord(std::vector<NKSessionCredentialsRecord>& store, const NKCredentials& credentials) {
  std::lock_guard lock(sessionCredentialsLock());
  auto same = std::find_if(store.begin(), store.end(),
                           [&](const NKSessionCredentialsRecord& r) { return r.credentials == credentials; });
  if (same != store.end()) store.erase(same);
}

// An empty optional becomes a null handle, which callers read as nothing saved. Only the user and
// password are carried over, with no account domain.
NKCredentials fromStored(const std::optional<platform::net::Credential>& credential) {
  if (!credential) return nullptr;
  return makeNKCredentials(credential->user, credential->password);
}

bool sameOrigin(const Url& a, const Url& b) {
  return a.scheme() == b.scheme() && a.host() == b.host() && nkEffectivePort(a) == nkEffectivePort(b);
}

}  // namespace

int nkEffectivePort(const Url& url) {
  if (url.port()) return *url.port();
  return url.scheme() == "https" ? 443 : 80;
}

// The account domain key is written whenever a domain is given, even an empty one. findCredentials
// relies on this to mark the domain as required but unknown.
NKCredentials makeNKCredentials(const std::string& user, const std::string& password,
                                const std::optional<std::string>& domain) {
  auto credentials = std::make_shared<Dictionary>();
  credentials->set(std::string(platform::net::kAuthenticationUsernameKey), Value(user));
  credentials->set(std::string(platform::net::kAuthenticationPasswordKey), Value(password));
  if (domain) credentials->set(std::string(platform::net::kAuthenticationAccountDomainKey), Value(*domain));
  return credentials;
}

// ---- session stores ---------------------------------------------------------------------

std::vector<NKSessionCredentialsRecord> NKHTTPRequest::sessionCredentialsStore() {
  std::lock_guard lock(sessionCredentialsLock());
  return serverStore();
}

std::vector<NKSessionCredentialsRecord> NKHTTPRequest::sessionProxyCredentialsStore() {
  std::lock_guard lock(sessionCredentialsLock());
  return proxyStore();
}

void NKHTTPRequest::storeAuthenticationCredentialsInSessionStore(const NKSessionCredentialsRecord& record) {
  storeRecord(serverStore(), record);
}

void NKHTTPRequest::storeProxyAuthenticationCredentialsInSessionStore(const NKSessionCredentialsRecord& record) {
  storeRecord(proxyStore(), record);
}

void NKHTTPRequest::removeAuthenticationCredentialsFromSessionStore(const NKCredentials& credentials) {
  removeRecord(serverStore(), credentials);
}

void NKHTTPRequest::removeProxyAuthenticationCredentialsFromSessionStore(const NKCredentials& credentials) {
  removeRecord(proxyStore(), credentials);
}

// Empties the server credential store, the session cookies (which also removes them from cookie
// storage) and the cache's session-duration responses. Proxy records and permanent credentials
// stay.
void NKHTTPRequest::clearSession() {
  {
    std::lock_guard lock(sessionCredentialsLock());
    serverStore().clear();
  }
  setSessionCookies({});
  if (auto cache = defaultCache()) cache->clearCachedResponsesForStoragePolicy(NKCacheForSessionDurationCacheStoragePolicy);
}

// ---- permanent credentials ----------------------------------------------------------------

void NKHTTPRequest::saveCredentials(const NKCredentials& credentials, const std::string& host, int port,
                                    const std::string& protocol, const std::string& realm) {
  // Null credentials save nothing. The protection space is host, port, protocol and realm, so a
  // later look-up must pass the same four values, as savedCredentialsForHost does.
  if (!credentials) return;
  platform::net::Credential credential{text(credentials, platform::net::kAuthenticationUsernameKey),
                                       text(credentials, platform::net::kAuthenticationPasswordKey),
                                       platform::net::CredentialPersistence::kPermanent};
  CredentialStorage::shared().setDefaultCredential(credential, ProtectionSpace::forServer(host, port, protocol, realm));
}

void NKHTTPRequest::saveCredentialsForProxy(const NKCredentials& credentials, const std::string& host, int port,
                                            const std::string& realm) {
  if (!credentials) return;
  platform::net::Credential credential{text(credentials, platform::net::kAuthenticationUsernameKey),
                                       text(credentials, platform::net::kAuthenticationPasswordKey),
                                       platform::net::CredentialPersistence::kPermanent};
  // Proxy spaces always use the HTTP proxy type, whatever scheme the request uses.
  CredentialStorage::shared().setDefaultCredential(
      credential, ProtectionSpace::forProxy(host, port, platform::net::kProxyTypeHTTP, realm));
}

NKCredentials NKHTTPRequest::savedCredentialsForHost(const std::string& host, int port, const std::string& protocol,
                                                     const std::string& realm) {
  return fromStored(CredentialStorage::shared().defaultCredential(ProtectionSpace::forServer(host, port, protocol, realm)));
}

// The protocol is ignored. A proxy space is identified by host, port and realm alone.
NKCredentials NKHTTPRequest::savedCredentialsForProxy(const std::string& host, int port, const std::string& /*protocol*/,
                                                      const std::string& realm) {
  return fromStored(CredentialStorage::shared().defaultCredential(
      ProtectionSpace::forProxy(host, port, platform::net::kProxyTypeHTTP, realm)));
}

void NKHTTPRequest::removeCredentialsForHost(const std::string& host, int port, const std::string& protocol,
                                             const std::string& realm) {
  // Removes only the default credential for that space, and does nothing when none is set.
  auto space = ProtectionSpace::forServer(host, port, protocol, realm);
  if (auto credential = CredentialStorage::shared().defaultCredential(space)) {
    CredentialStorage::shared().removeCredential(*credential, space);
  }
}

void NKHTTPRequest::removeCredentialsForProxy(const std::string& host, int port, const std::string& realm) {
  auto space = ProtectionSpace::forProxy(host, port, platform::net::kProxyTypeHTTP, realm);
  if (auto credential = CredentialStorage::shared().defaultCredential(space)) {
    CredentialStorage::shared().removeCredential(*credential, space);
  }
}

// Uses the effective port, so a URL without a port is saved under 80 or 443. findCredentials looks
// it up with the same port.
void NKHTTPRequest::saveCredentialsToKeychain(const NKCredentials& credentials) {
  if (!url_) return;
  saveCredentials(credentials, url_->host(), nkEffectivePort(*url_), url_->scheme(), authentications().authenticationRealm);
}

void NKHTTPRequest::saveProxyCredentialsToKeychain(const NKCredentials& credentials) {
  saveCredentialsForProxy(credentials, proxyHost_, proxyPort_, authentications().proxyAuthenticationRealm);
}

NKCredentials NKHTTPRequest::requestCredentials() const {
  // The credentials come from authentications() under cancelledLock_, so this returns a handle
  // copy that is consistent with concurrent changes.
  std::lock_guard lock(cancelledLock_);
  return authentications().requestCredentials;
}

NKCredentials NKHTTPRequest::proxyCredentials() const {
  std::lock_guard lock(cancelledLock_);
  return authentications().proxyCredentials;
}

// ---- whose credentials go where -------------------------------------------------------------

// The request's own user name and password go only to the origin they were
// given for: a redirect to another scheme, host or port (https to http
// included) must not carry them along.
bool NKHTTPRequest::credentialsAllowedHere() const {
  return !credentialsOrigin_ || !url_ || sameOrigin(*credentialsOrigin_, *url_);
}

// Called with the redirect target, and a same-origin target keeps everything. Otherwise both
// authorization headers are dropped. Only server-side state is reset, so the proxy credentials in
// authentications_ remain and can be applied again. The reapplication count restarts at zero.
void NKHTTPRequest::forgetCredentialsForOtherOrigin(const Url& target) {
  if (!url_ || sameOrigin(*url_, target)) return;
  requestHeaders_.erase("Authorization");
  requestHeaders_.erase("Proxy-Authorization");
  if (!authentications_) return;
  authentications_->requestCredentials.reset();
  authentications_->requestAuthentication.reset();
  authentications_->authenticationRealm.clear();
  authentications_->credentialReapplications = 0;
}

// ---- session look-ups -------------------------------------------------------------------------

std::optional<NKSessionCredentialsRecord> NKHTTPRequest::findSessionAuthenticationCredentials() {
  std::lock_guard lock(sessionCredentialsLock());
  if (!url_) return std::nullopt;
  // The request's own user and password count only where their origin allows them. When they do
  // count, a record must carry exactly them.
  const bool haveOwn = !username_.empty() && !password_.empty() && credentialsAllowedHere();
  std::optional<NKSessionCredentialsRecord> close;
  // One scan does two jobs. An exact URL match returns at once. The first record with the same
  // scheme, host and port is kept as a fallback, later near matches are skipped, and the scan goes
  // on looking for an exact match.
  for (const auto& record : serverStore()) {
    if (!record.url) continue;
    bool exact = *record.url == *url_;
    if (!exact) {
      if (close) continue;
      bool portMatches = url_->port() ? record.url->port() == url_->port() : !record.url->port();
      if (record.url->host() != url_->host() || !portMatches || record.url->scheme() != url_->scheme()) continue;
    }
    const NKSlimString& realm = authentications().authenticationRealm;
    // The realm filters only when the request knows one and the record has one. A record without a
    // realm passes.
    if (!realm.empty() && record.authenticationRealm && *record.authenticationRealm != realm) {
      continue;
    }
    if (haveOwn && (text(record.credentials, platform::net::kAuthenticationUsernameKey) != username_ ||
                    text(record.credentials, platform::net::kAuthenticationPasswordKey) != password_)) {
      continue;
    }
    if (exact) return record;
    close = record;
  }
  return close;
}

std::optional<NKSessionCredentialsRecord> NKHTTPRequest::findSessionProxyAuthenticationCredentials() {
  std::lock_guard lock(sessionCredentialsLock());
  // The first record in store order with this proxy host and port wins. Scheme and realm are not
  // checked.
  for (const auto& record : proxyStore()) {
    if (record.host == proxyHost_ && record.port == proxyPort_) return record;
  }
  return std::nullopt;
}

// ---- finding credentials -------------------------------------------------------------------------

NKCredentials NKHTTPRequest::findCredentials() {
  if (!url_) return nullptr;
  std::string user;
  std::string pass;
  // Order of preference: the user and password in the URL (both needed), then, if the origin
  // allows, the main request's pair, then the request's own pair. The saved credential is
  // consulted only after all of these fail.
  if (!url_->user().empty() && !url_->password().empty()) {
    user = url_->user();
    pass = url_->password();
  } else if (credentialsAllowedHere()) {
    auto main = mainRequest_.lock();
    if (main && !main->username().empty() && !main->password().empty()) {
      user = main->username();
      pass = main->password();
    } else if (!username_.empty() && !password_.empty()) {
      user = username_;
      pass = password_;
    }
  }
  // The saved credential is looked up with the current realm, which stays empty until a challenge
  // has set one.
  if ((user.empty() || pass.empty()) && useKeychainPersistence_) {
    if (auto saved = savedCredentialsForHost(url_->host(), nkEffectivePort(*url_), url_->scheme(),
                                             authentications().authenticationRealm)) {
      user = text(saved, platform::net::kAuthenticationUsernameKey);
      pass = text(saved, platform::net::kAuthenticationPasswordKey);
    }
  }
  if (user.empty() || pass.empty()) return nullptr;
  std::optional<std::string> accountDomain;
  // An account domain is added only when the challenge's scheme requires one. An explicit domain_
  // comes first; otherwise splitAccountDomain may split the user name into a domain and the
  // remaining user.
  if (const auto& authentication = authentications().requestAuthentication;
      authentication && authentication->requiresAccountDomain()) {
    if (!domain_.empty()) {
      accountDomain = domain_;
    } else if (auto split = platform::net::splitAccountDomain(user)) {
      accountDomain = split->first;
      user = split->second;
    } else {
      // An empty domain instead of none, so the credentials still carry the domain key.
      accountDomain = std::string();
    }
  }
  return makeNKCredentials(user, pass, accountDomain);
}

NKCredentials NKHTTPRequest::findProxyCredentials() {
  std::string user;
  std::string pass;
  auto main = mainRequest_.lock();
  if (main && !main->proxyUsername().empty() && !main->proxyPassword().empty()) {
    user = main->proxyUsername();
    pass = main->proxyPassword();
  } else if (!proxyUsername_.empty() && !proxyPassword_.empty()) {
    user = proxyUsername_;
    pass = proxyPassword_;
  }
  // For an NTLM proxy challenge, the server user name and password are tried when no proxy pair is
  // set.
  if ((user.empty() || pass.empty()) &&
      authentications().proxyAuthenticationScheme == platform::net::kAuthenticationSchemeNTLM) {
    user = username_;
    pass = password_;
  }
  if (user.empty() || pass.empty()) {
    // The scheme passed here is ignored by savedCredentialsForProxy.
    if (auto saved = savedCredentialsForProxy(proxyHost_, proxyPort_, url_ ? url_->scheme() : std::string(),
                                              authentications().proxyAuthenticationRealm)) {
      user = text(saved, platform::net::kAuthenticationUsernameKey);
      pass = text(saved, platform::net::kAuthenticationPasswordKey);
    }
  }
  if (user.empty() || pass.empty()) return nullptr;
  std::optional<std::string> accountDomain;
  if (const auto& authentication = authentications().proxyAuthentication;
      authentication && authentication->requiresAccountDomain()) {
    if (!proxyDomain_.empty()) {
      accountDomain = proxyDomain_;
    } else if (auto split = platform::net::splitAccountDomain(user)) {
      accountDomain = split->first;
      user = split->second;
    } else {
      // Falls back to the server's domain_, which may be empty.
      accountDomain = domain_;
    }
  }
  return makeNKCredentials(user, pass, accountDomain);
}

// ---- applying credentials ---------------------------------------------------------------------

// The body as startRequest will pick it. A file is read in pieces, so a
// streamed body is never held in memory for its hash.
platform::net::RequestBodyReader NKHTTPRequest::requestBodyReader() const {
  // A file is used only when streaming is on and the body file exists. A compressed file, if it
  // exists, is preferred. The file reader returns false when the file cannot be opened or a read
  // fails, and true at end of file, signalled by an empty read.
  const UploadBody& given = upload();
  if (shouldStreamPostDataFromDisk_ && !given.postBodyFilePath.empty() && FileManager::fileExists(given.postBodyFilePath)) {
    const bool compressedFile =
        !given.compressedPostBodyFilePath.empty() && FileManager::fileExists(given.compressedPostBodyFilePath);
    std::string path = compressedFile ? std::string(given.compressedPostBodyFilePath) : std::string(given.postBodyFilePath);
    return [path](const std::function<void(std::string_view)>& piece) {
      auto file = platform::base::FileHandle::open(path, platform::base::FileHandle::Access::Read);
      if (!file) return false;
      for (;;) {
        auto bytes = file->read(64 * 1024);
        if (!bytes) return false;
        if (bytes->empty()) return true;
        piece(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
      }
    };
  }
  // The reader captures a pointer into the upload body, so it is only usable while that body
  // lives. An absent or empty body yields no pieces but still returns true.
  const std::string* memory = nullptr;
  if (given.postBody && !given.postBody->empty()) {
    // The compressed copy is used only when compression is enabled and a compressed body exists.
    memory = shouldCompressRequestBody_ && given.compressedPostBody ? &*given.compressedPostBody : &*given.postBody;
  }
  return [memory](const std::function<void(std::string_view)>& piece) {
    if (memory) piece(*memory);
    return true;
  };
}

// The retry count rises before any check, so null credentials or a missing challenge still count
// as an attempt. Credentials the challenge rejects are removed from the session store. Accepted
// ones are saved permanently and per session as configured.
bool NKHTTPRequest::applyCredentials(const NKCredentials& credentials) {
  Authentications& asked = changeAuthentications();
  ++asked.authenticationRetryCount;
  if (!credentials || !asked.requestAuthentication || !request_) return false;
  if (!asked.requestAuthentication->applyCredentials(*request_, platform::net::credentialsFromDictionary(*credentials),
                                                nullptr, requestBodyReader())) {
    removeAuthenticationCredentialsFromSessionStore(credentials);
    return false;
  }
  if (useKeychainPersistence_) saveCredentialsToKeychain(credentials);
  if (useSessionPersistence_ && url_) {
    NKSessionCredentialsRecord record;
    record.credentials = credentials;
    record.authentication = asked.requestAuthentication;
    record.url = *url_;
    record.authenticationScheme = asked.authenticationScheme;
    // An empty realm leaves the record's realm unset, and findSessionAuthenticationCredentials
    // treats an unset realm as matching any realm.
    if (!asked.authenticationRealm.empty()) record.authenticationRealm = asked.authenticationRealm;
    storeAuthenticationCredentialsInSessionStore(record);
  }
  // The reapplication count restarts only when a different credentials handle is applied. Applying
  // the same handle again keeps counting.
  if (credentials != asked.requestCredentials) asked.credentialReapplications = 0;
  asked.requestCredentials = credentials;
  return true;
}

bool NKHTTPRequest::applyProxyCredentials(const NKCredentials& credentials) {
  Authentications& asked = changeAuthentications();
  ++asked.proxyAuthenticationRetryCount;
  if (!credentials || !asked.proxyAuthentication || !request_) return false;
  if (!asked.proxyAuthentication->applyCredentials(*request_, platform::net::credentialsFromDictionary(*credentials),
                                              nullptr, requestBodyReader())) {
    removeProxyAuthenticationCredentialsFromSessionStore(credentials);
    return false;
  }
  if (useKeychainPersistence_) saveProxyCredentialsToKeychain(credentials);
  if (useSessionPersistence_) {
    NKSessionCredentialsRecord record;
    record.credentials = credentials;
    record.authentication = asked.proxyAuthentication;
    record.host = proxyHost_;
    record.port = proxyPort_;
    record.authenticationScheme = asked.proxyAuthenticationScheme;
    storeProxyAuthenticationCredentialsInSessionStore(record);
  }
  // The same counting rule as for server credentials, applied to the proxy counter.
  if (credentials != asked.proxyCredentials) asked.proxyCredentialReapplications = 0;
  asked.proxyCredentials = credentials;
  return true;
}

// ---- before any challenge ------------------------------------------------------------------------

void NKHTTPRequest::addBasicAuthenticationHeaderWithUsername(const std::string& username, const std::string& password) {
  // The header value is "Basic " plus base64 of "user:pass", so user "a" and password "b" encode
  // "a:b". The scheme is recorded as Basic even when there is no message yet.
  if (request_) request_->setHeaderFieldValue("Authorization", "Basic " + base64forData(username + ":" + password));
  changeAuthentications().authenticationScheme = std::string(platform::net::kAuthenticationSchemeBasic);
}

// Runs only when credentials are presented before a challenge, and an Authorization already in
// requestHeaders_ wins. The request's own pair is sent only once the scheme is already Basic;
// otherwise the session store is searched.
void NKHTTPRequest::applyAuthorizationHeader() {
  if (!shouldPresentCredentialsBeforeChallenge_ || !request_) return;
  if (requestHeaders_.find("Authorization") == requestHeaders_.end()) {
    if (!username_.empty() && !password_.empty() && credentialsAllowedHere() &&
        authentications().authenticationScheme == platform::net::kAuthenticationSchemeBasic) {
      addBasicAuthenticationHeaderWithUsername(username_, password_);
    } else if (useSessionPersistence_) {
      auto record = findSessionAuthenticationCredentials();
      // A Negotiate exchange belongs to one request: it waits for the challenge.
      if (record && record->authenticationScheme == platform::net::kAuthenticationSchemeNegotiate) record.reset();
      if (record) {
        // Records without an authentication object, such as those from rememberBasicCredentials,
        // are replayed as Basic. A record whose object rejects it is dropped from the store.
        if (record->authentication) {
          if (record->authentication->applyCredentials(
                  *request_, platform::net::credentialsFromDictionary(*record->credentials), nullptr,
                  requestBodyReader())) {
            changeAuthentications().authenticationScheme = record->authenticationScheme;
          } else {
            removeAuthenticationCredentialsFromSessionStore(record->credentials);
          }
        } else {
          addBasicAuthenticationHeaderWithUsername(text(record->credentials, platform::net::kAuthenticationUsernameKey),
                                                   text(record->credentials, platform::net::kAuthenticationPasswordKey));
        }
      }
    }
  }
}

// Runs once the proxy is chosen: before that (while the message is built)
// a system or script proxy has no host yet, so no record would match. NTLM
// authenticates a connection, not a message: its records wait for the
// proxy's challenge.
void NKHTTPRequest::applyProxyAuthorizationHeader() {
  if (!shouldPresentCredentialsBeforeChallenge_ || !useSessionPersistence_ || !request_ || proxyHost_.empty()) return;
  // A Proxy-Authorization already on the message is left as it is.
  if (request_->headerFieldValue("Proxy-Authorization")) return;
  auto record = findSessionProxyAuthenticationCredentials();
  if (!record || !record->credentials || record->authenticationScheme == platform::net::kAuthenticationSchemeNTLM ||
      record->authenticationScheme == platform::net::kAuthenticationSchemeNegotiate) {
    return;
  }
  // A record with no authentication object, or one that fails to apply, is removed so later
  // requests stop trying it.
  if (!record->authentication ||
      !record->authentication->applyCredentials(*request_, platform::net::credentialsFromDictionary(*record->credentials),
                                                nullptr, requestBodyReader())) {
    removeProxyAuthenticationCredentialsFromSessionStore(record->credentials);
  }
}

// After a response the proxy let through: the credentials it took answer
// the URL loader's 407s too (pages, pictures, tiles, map search), for this
// run only unless the request keeps credentials permanently (saved then
// when applied). A request that keeps no credentials shares none.
void NKHTTPRequest::shareProxyCredentials() {
  const Authentications& asked = authentications();
  if (!useSessionPersistence_ || !asked.proxyCredentials || !asked.proxyAuthentication || proxyHost_.empty() ||
      proxyCredentialsShared_) {
    return;
  }
  // The flag is set before the remaining checks, so sharing is attempted at most once per request
  // even when it returns early below.
  proxyCredentialsShared_ = true;
  std::string user = text(asked.proxyCredentials, platform::net::kAuthenticationUsernameKey);
  const std::string domain = text(asked.proxyCredentials, platform::net::kAuthenticationAccountDomainKey);
  if (!domain.empty()) user = domain + "\\" + user;
  if (user.empty()) return;
  const auto space =
      ProtectionSpace::forProxy(proxyHost_, proxyPort_, platform::net::kProxyTypeHTTP, asked.proxyAuthenticationRealm);
  platform::net::Credential credential{user, text(asked.proxyCredentials, platform::net::kAuthenticationPasswordKey),
                                       platform::net::CredentialPersistence::kForSession};
  // Nothing happens when permanent persistence is on, since applyProxyCredentials already saved
  // the credentials then. It also stops when an equal credential is already the default for this
  // space.
  if (useKeychainPersistence_ || CredentialStorage::shared().defaultCredential(space) == credential) return;
  CredentialStorage::shared().setDefaultCredential(credential, space);
}

// A server that took a Negotiate answer proves itself on its reply; a reply
// that does not is not trusted with the request.
bool NKHTTPRequest::acceptAuthenticationProof(const platform::net::HttpMessage& head) {
  const Authentications& asked = authentications();
  // Only Negotiate exchanges are checked, server first, then proxy. The first one whose response
  // fails validation cancels the load and fails with an authentication error that wraps the proof.
  for (const auto* authentication : {&asked.requestAuthentication, &asked.proxyAuthentication}) {
    if (!*authentication || (*authentication)->method() != platform::net::kAuthenticationSchemeNegotiate) continue;
    (*authentication)->updateFromResponse(head);
    platform::base::Error proof;
    if (!(*authentication)->isValid(&proof)) {
      cancelLoad();
      failWithError(makeNKError(NKAuthenticationErrorType, proof.description(), &proof));
      return false;
    }
  }
  return true;
}

// After a response that needed no authentication: Basic credentials sent
// before any challenge are remembered for the server.
void NKHTTPRequest::rememberBasicCredentials() {
  // Applies only after a response that needed no authentication, when no challenge object exists
  // and the scheme was set to Basic by addBasicAuthenticationHeaderWithUsername.
  if (authenticationNeeded_ != 0 || authentications().requestAuthentication || !useSessionPersistence_ || !url_) return;
  if (authentications().authenticationScheme != platform::net::kAuthenticationSchemeBasic) return;
  if (username_.empty() || password_.empty() || !credentialsAllowedHere()) return;
  NKSessionCredentialsRecord record;
  record.credentials = makeNKCredentials(username_, password_);
  record.url = *url_;
  record.authenticationScheme = std::string(platform::net::kAuthenticationSchemeBasic);
  std::lock_guard lock(sessionCredentialsLock());
  // Every successful request would otherwise add the same record again.
  for (const auto& stored : serverStore()) {
    // Contents are compared here because makeNKCredentials creates a new handle on each call. The
    // handle match in storeRecord would never find the older record.
    if (stored.url == record.url && !stored.authentication && *stored.credentials == *record.credentials) return;
  }
  // storeRecord takes the recursive lock again while this method still holds it.
  storeAuthenticationCredentialsInSessionStore(record);
}

}  // namespace courier::http
