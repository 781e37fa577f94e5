#pragma once

// The request's delegate interface: every operation is optional. A request
// calls these on the main thread only.
//
// Operations whose mere presence changes what the request does (receiving
// the body chunk by chunk instead of storing it, confirming redirects,
// supplying credentials) are paired with a respondsTo...() query that a
// delegate overriding the operation also overrides to answer true.

#include <string>

#include "platform/base/object.h"
#include "platform/base/url.h"
#include "http/nk_http_types.h"

namespace courier::http {

class NKHTTPRequest;

class NKHTTPRequestDelegate : public virtual platform::base::Object {
 public:
  ~NKHTTPRequestDelegate() override = default;

  virtual void requestStarted(NKHTTPRequest& /*request*/) {}
  virtual void requestDidReceiveResponseHeaders(NKHTTPRequest& /*request*/, const NKHeaderDictionary& /*headers*/) {}
  virtual void requestFinished(NKHTTPRequest& /*request*/) {}
  virtual void requestFailed(NKHTTPRequest& /*request*/) {}
  virtual void requestRedirected(NKHTTPRequest& /*request*/) {}

  // Asked before a redirect; the receiver must call request.redirectToURL()
  // (or cancel) for the request to go on.
  virtual void requestWillRedirectToURL(NKHTTPRequest& /*request*/, const platform::base::Url& /*url*/) {}
  virtual bool respondsToRequestWillRedirectToURL() const { return false; }

  // Each body chunk; the body is then not stored by the request.
  virtual void requestDidReceiveData(NKHTTPRequest& /*request*/, const std::string& /*data*/) {}
  virtual bool respondsToRequestDidReceiveData() const { return false; }

  virtual void authenticationNeededForRequest(NKHTTPRequest& /*request*/) {}
  virtual bool respondsToAuthenticationNeededForRequest() const { return false; }
  virtual void proxyAuthenticationNeededForRequest(NKHTTPRequest& /*request*/) {}
  virtual bool respondsToProxyAuthenticationNeededForRequest() const { return false; }
};

}  // namespace courier::http
