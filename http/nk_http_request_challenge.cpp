// Answering a 401 or 407: the authentication object of the challenge,
// credentials held, remembered or found, asking the delegate, queue, closure
// or dialog on the main thread, and their answer coming back to the
// request's thread. Credentials the server refused are never offered again
// in the same request, so a challenge cannot loop.

#include "http/nk_http_request.h"
#include "http/nk_http_request_closures.h"
#include "http/nk_http_request_delegate.h"
#include "platform/net/authentication.h"
#include "platform/threads/perform.h"
#include "platform/threads/run_loop.h"

namespace courier::http {

using platform::net::Authentication;

namespace {

// A Digest server may ask again with a fresh nonce ("stale") after
// accepting the credentials; more than this in a row is a server that
// never lets the request through.
constexpr int kMaxReapplications = 3;

// Shared by every request in the process: taking and removing stored credentials and looking them
// up run under it, so two requests do not change them at once. Being recursive, the thread holding
// it may take it again from the calls it makes while holding it.
std::recursive_mutex& delegateAuthenticationLock() {
  static std::recursive_mutex lock;
  return lock;
}

// Guards only presenterSlot(); presentDialog copies the presenter out under it and calls the copy
// with the lock released.
std::mutex& presenterLock() {
  static std::mutex lock;
  return lock;
}

// One presenter for all requests. While it is empty, presentDialog returns false and no request
// can fall back on a dialog.
NKHTTPRequest::AuthenticationDialogPresenter& presenterSlot() {
  static NKHTTPRequest::AuthenticationDialogPresenter presenter;
  return presenter;
}

// The username, password and account domain joined by newlines, so credentials count as the same
// only when all three match. For example, "ann", "pw" and no domain give "ann\npw\n". Null
// credentials give an empty key.
std::string refusalKey(const NKCredentials& credentials) {
  if (!credentials) return {};
  return credentials->get(platform::net::kAuthenticationUsernameKey).stringValue() + '\n' +
         credentials->get(platform::net::kAuthenticationPasswordKey).stringValue() + '\n' +
         credentials->get(platform::net::kAuthenticationAccountDomainKey).stringValue();
}

// nullptr when the object is null or is not a request delegate.
NKHTTPRequestDelegate* requestDelegateOf(const std::shared_ptr<platform::base::Object>& object) {
  return dynamic_cast<NKHTTPRequestDelegate*>(object.get());
}

}  // namespace

// The fields one side of the exchange (server or proxy) works on.
struct NKHTTPRequest::ChallengeSide {
  // Every member is a reference into the request's Authentications, so writing through a
  // ChallengeSide changes the request's stored state. A ChallengeSide must not outlive the
  // Authentications it was built from.
  std::shared_ptr<Authentication>& authentication;
  NKSlimString& scheme;
  NKSlimString& realm;
  NKCredentials& held;
  int& retryCount;
  int& reapplications;
  std::vector<std::string>& refused;
  // The message of the internal error reported when applying held or found credentials returns
  // false.
  const char* applyFailedText;
};

// Replaces the presenter for every request; passing an empty one turns dialogs off everywhere.
void NKHTTPRequest::setAuthenticationDialogPresenter(AuthenticationDialogPresenter presenter) {
  std::lock_guard lock(presenterLock());
  presenterSlot() = std::move(presenter);
}

// Called by the core when a 401 or 407 head arrives.
void NKHTTPRequest::noteChallengeResponse(const platform::net::HttpMessage& head) {
  // Only the status and the header fields are copied, so the stored challenge outlives `head`.
  // attemptToApplyCredentialsAndResume and retryFromSessionStore later build the authentication
  // object from this copy.
  auto copy = platform::net::HttpMessage::createResponse(head.responseStatusCode(), head.responseStatusLine());
  for (const auto& field : head.allHeaderFields()) copy->addHeaderFieldValue(field.name, field.value);
  Authentications& asked = changeAuthentications();
  asked.challengeResponse = copy;
  // The object of the earlier challenge learns whether its credentials
  // were refused (or a fresh nonce or the NTLM server challenge came).
  auto& authentication = authenticationNeeded_ == 2 ? asked.proxyAuthentication : asked.requestAuthentication;
  // On a first challenge there is no object yet, so nothing is updated here. The object is built
  // later from challengeResponse.
  if (authentication) authentication->updateFromResponse(head);
}

bool NKHTTPRequest::wereRefused(const NKCredentials& credentials) const {
  // The list is chosen by authenticationNeeded_, not by the caller's proxy flag.
  const auto& refused = authenticationNeeded_ == 2 ? authentications().refusedProxyCredentials : authentications().refusedCredentials;
  return std::find(refused.begin(), refused.end(), refusalKey(credentials)) != refused.end();
}

// Entry point: the side is chosen from authenticationNeeded_, with 2 meaning the proxy.
void NKHTTPRequest::attemptToApplyCredentialsAndResume() {
  std::lock_guard lock(cancelledLock_);
  if (authenticationNeeded_ == 2) {
    attemptToApplyProxyCredentialsAndResume();
    return;
  }
  attemptToApplyCredentialsAndResume(false);
}

void NKHTTPRequest::attemptToApplyProxyCredentialsAndResume() { attemptToApplyCredentialsAndResume(true); }

void NKHTTPRequest::attemptToApplyCredentialsAndResume(bool proxy) {
  // Holds a strong reference to the request for the whole call.
  auto keep = self();
  std::lock_guard lock(cancelledLock_);
  if (error_ || cancelled_) return;
  Authentications& asked = changeAuthentications();
  // All later steps go through `side`, so one body serves both the server and the proxy.
  ChallengeSide side = proxy ? ChallengeSide{asked.proxyAuthentication, asked.proxyAuthenticationScheme, asked.proxyAuthenticationRealm,
                                             asked.proxyCredentials, asked.proxyAuthenticationRetryCount,
                                             asked.proxyCredentialReapplications, asked.refusedProxyCredentials,
                                             nk_error_text::kFailedToApplyProxyCredentials}
                             : ChallengeSide{asked.requestAuthentication, asked.authenticationScheme, asked.authenticationRealm,
                                             asked.requestCredentials, asked.authenticationRetryCount, asked.credentialReapplications,
                                             asked.refusedCredentials, nk_error_text::kFailedToApplyCredentials};
  // Used only before the load is cancelled at the valid-object step; after that step failWithError
  // is called directly.
  auto fail = [&](const platform::base::Error& error) {
    cancelLoad();
    failWithError(error);
  };

  // The object is built from the stored challenge response, with the proxy host set for the proxy
  // side. With no stored response, or when the object cannot be built, the request fails with an
  // internal error.
  if (!side.authentication) {
    if (asked.challengeResponse) side.authentication = Authentication::createFromResponse(*asked.challengeResponse);
    if (side.authentication && proxy) side.authentication->setServiceHost(proxyHost_);
    if (!side.authentication) {
      fail(makeNKError(NKInternalErrorWhileApplyingCredentialsType, nk_error_text::kNoAuthenticationObject));
      return;
    }
    // The scheme is recorded only when a new object is built.
    side.scheme = side.authentication->method();
  }
  // The realm stays empty when the scheme needs an account domain.
  side.realm.clear();
  if (!side.authentication->requiresAccountDomain()) side.realm = side.authentication->realm();

  platform::base::Error validity;
  // An invalid object is dropped, so the next attempt builds a fresh one. Only a bad username or a
  // bad password in the HTTP authentication domain counts as a refusal. Any other reason fails
  // with an authentication error at once.
  if (!side.authentication->isValid(&validity)) {
    side.authentication.reset();
    bool refused = validity.domain() == platform::net::kHttpAuthenticationErrorDomain &&
                   (validity.code() == platform::net::kHttpAuthenticationBadUserName ||
                    validity.code() == platform::net::kHttpAuthenticationBadPassword);
    if (refused) {
      std::lock_guard asking(delegateAuthenticationLock());
      // The held credentials are recorded as refused, removed from the session store and dropped.
      // wereRefused then keeps every later path from offering them again in this request.
      if (side.held) {
        side.refused.push_back(refusalKey(side.held));
        if (proxy) {
          removeProxyAuthenticationCredentialsFromSessionStore(side.held);
        } else {
          removeAuthenticationCredentialsFromSessionStore(side.held);
        }
        side.held.reset();
      }
      if (error_ || cancelled_) return;
      // Order of fallbacks: the session store first, then the delegate, queue, closure or dialog,
      // and failure last.
      if (retryFromSessionStore(proxy)) return;
      lastActivityTime_.reset();
      if (willAskOrShowDialog(proxy)) return;
    }
    fail(NKAuthenticationError());
    return;
  }

  cancelLoad();
  if (side.held) {
    const bool ntlm = side.scheme == platform::net::kAuthenticationSchemeNTLM;
    if (ntlm && side.retryCount == 2) {
      failWithError(NKAuthenticationError());
      return;
    }
    if (!(ntlm && side.retryCount > 1)) {
      // Counts reapplications of held credentials. The fourth one raises the count to 4, which is
      // above kMaxReapplications (3), and the request fails.
      if (++side.reapplications > kMaxReapplications) {
        failWithError(NKAuthenticationError());
        return;
      }
      if (proxy ? applyProxyCredentials(side.held) : applyCredentials(side.held)) {
        startRequest();
        return;
      }
    }
    failWithError(makeNKError(NKInternalErrorWhileApplyingCredentialsType, side.applyFailedText));
    return;
  }

  // A unique_lock, so it can be released before the found credentials are applied, while the
  // session-store retry and the lookup run under it.
  std::unique_lock asking(delegateAuthenticationLock());
  if (error_ || cancelled_) return;
  if (retryFromSessionStore(proxy)) return;
  NKCredentials found = proxy ? findProxyCredentials() : findCredentials();
  // Negotiate from the user's Kerberos ticket: nobody needs asking.
  if (!found && !side.authentication->requiresUserNameAndPassword()) found = makeNKCredentials("", "");
  if (found) {
    asking.unlock();
    // Found credentials that were already refused end the request instead of being sent again.
    // This is what keeps a challenge from looping.
    if (wereRefused(found)) {
      failWithError(NKAuthenticationError());
    } else if (proxy ? applyProxyCredentials(found) : applyCredentials(found)) {
      startRequest();
    } else {
      failWithError(makeNKError(NKInternalErrorWhileApplyingCredentialsType, side.applyFailedText));
    }
    return;
  }
  if (willAskOrShowDialog(proxy)) return;
  failWithError(NKAuthenticationError());
}

// Credentials another request got accepted for this server (or proxy): try
// them before asking anybody. True when the request was started again.
bool NKHTTPRequest::retryFromSessionStore(bool proxy) {
  // Returns false when persistence is off, when there is no record, or when the record's
  // credentials were refused. It also returns false when no authentication object can be built or
  // when applying fails, and in that last case the load has already been cancelled.
  if (!useSessionPersistence_) return false;
  auto record = proxy ? findSessionProxyAuthenticationCredentials() : findSessionAuthenticationCredentials();
  if (!record || !record->credentials || wereRefused(record->credentials)) return false;
  Authentications& asked = changeAuthentications();
  auto& authentication = proxy ? asked.proxyAuthentication : asked.requestAuthentication;
  if (!authentication && asked.challengeResponse) {
    authentication = Authentication::createFromResponse(*asked.challengeResponse);
    if (authentication && proxy) authentication->setServiceHost(proxyHost_);
  }
  if (!authentication) return false;
  cancelLoad();
  bool applied = proxy ? applyProxyCredentials(record->credentials) : applyCredentials(record->credentials);
  if (!applied) return false;
  startRequest();
  return true;
}

// ---- asking ---------------------------------------------------------------------------------------

bool NKHTTPRequest::willAskOrShowDialog(bool proxy) {
  if (proxy ? willAskDelegateForProxyCredentials() : willAskDelegateForCredentials()) return true;
  return proxy ? showProxyAuthenticationDialog() : showAuthenticationDialog();
}

bool NKHTTPRequest::willAskDelegateForCredentials() { return willAskDelegate(false); }
bool NKHTTPRequest::willAskDelegateForProxyCredentials() { return willAskDelegate(true); }

bool NKHTTPRequest::willAskDelegate(bool proxy) {
  // Synchronous requests never ask. A synchronous request also gets no dialog, so it fails
  // instead.
  if (isSynchronous_) return false;
  auto target = delegate_.lock();
  // When the delegate is gone, the queue is asked in its place.
  if (!target) target = queue_;
  auto* asker = requestDelegateOf(target);
  bool targetAnswers = asker != nullptr && (proxy ? asker->respondsToProxyAuthenticationNeededForRequest()
                                                  : asker->respondsToAuthenticationNeededForRequest());
  bool closureAnswers =
      closures_ && closures_->find(proxy ? &ClosureFields::proxyAuthenticationNeeded : &ClosureFields::authenticationNeeded);
  if (!targetAnswers && !closureAnswers) return false;
  auto me = self();
  // Not waiting: the question runs on the main thread after this call has returned. The answer
  // comes back through retryUsingSuppliedCredentials or cancelAuthentication.
  platform::threads::performOnMainThread([me, proxy] { me->askDelegateForCredentials(proxy); }, false);
  return true;
}

// Main thread.
void NKHTTPRequest::askDelegateForCredentials(bool proxy) {
  std::shared_ptr<platform::base::Object> target;
  Closure block;
  {
    std::lock_guard lock(cancelledLock_);
    target = delegate_.lock();
    if (!target) target = queue_;
    if (closures_) {
      block = closures_->get(proxy ? &ClosureFields::proxyAuthenticationNeeded : &ClosureFields::authenticationNeeded);
    }
  }
  auto* asker = requestDelegateOf(target);
  if (proxy) {
    if (asker != nullptr && asker->respondsToProxyAuthenticationNeededForRequest()) {
      asker->proxyAuthenticationNeededForRequest(*this);
      return;
    }
  } else if (asker != nullptr && asker->respondsToAuthenticationNeededForRequest()) {
    asker->authenticationNeededForRequest(*this);
    return;
  }
  // The closure is run only when the target does not answer this kind of challenge. When neither
  // answers, nothing is called.
  if (block) block();
}

bool NKHTTPRequest::showAuthenticationDialog() {
  // Needs an asynchronous request, the dialog flag set and a presenter installed.
  return !isSynchronous_ && shouldPresentAuthenticationDialog_ && presentDialog();
}

bool NKHTTPRequest::showProxyAuthenticationDialog() {
  return !isSynchronous_ && shouldPresentProxyAuthenticationDialog_ && presentDialog();
}

// The dialog reads from the request whether it asks for server or proxy
// credentials. Waits only when already on the main thread.
bool NKHTTPRequest::presentDialog() {
  AuthenticationDialogPresenter presenter;
  {
    std::lock_guard lock(presenterLock());
    presenter = presenterSlot();
  }
  if (!presenter) return false;
  auto me = self();
  // Waits only when already on the main thread, so there the presenter runs before this returns.
  platform::threads::performOnMainThread([me, presenter] { presenter(me); },
                                         platform::threads::RunLoop::isMainThread());
  return true;
}

// ---- the answer -------------------------------------------------------------------------------------

void NKHTTPRequest::retryUsingSuppliedCredentials() {
  auto me = self();
  // Runs on the request's thread. Once an error or a cancel has happened, the answer is ignored.
  performOnRequestThread([me] {
    bool built = false;
    {
      std::lock_guard lock(me->cancelledLock_);
      if (me->error_ || me->cancelled_) return;
      // What was supplied answers this URL's challenge.
      me->credentialsOrigin_ = me->url_;
      // A request already built resumes through the credential path; otherwise main() is run from
      // the start.
      built = me->request_ != nullptr;
    }
    if (built) {
      me->attemptToApplyCredentialsAndResume();
    } else {
      me->main();
    }
  });
}

void NKHTTPRequest::cancelAuthentication() {
  auto me = self();
  // Posts the failure to the request's thread, as the supplied-credentials answer is posted.
  performOnRequestThread([me] { me->failAuthentication(); });
}

void NKHTTPRequest::failAuthentication() {
  auto keep = self();
  std::lock_guard lock(cancelledLock_);
  // After an error or a cancel, a late cancel from the delegate does nothing.
  if (error_ || cancelled_) return;
  cancelLoad();
  failWithError(NKAuthenticationError());
}

}  // namespace courier::http
