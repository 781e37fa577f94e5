// The request cycle of the base screen: building, starting, the HUD, and
// the outcomes of a request.
#include "app/rv_basic_controller.h"

#include <algorithm>

#include "app/rv_records.h"
#include "platform/base/strings.h"
#include "ui/hud/pv_progress_hud.h"
#include "ui/refresh/kw_refresh_footer.h"
#include "ui/refresh/kw_refresh_header.h"
#include "ui/refresh/kw_refresh_legend_footer.h"
#include "ui/refresh/kw_refresh_legend_header.h"
#include "ui/refresh/kw_refresh_scroll_view.h"
#include "platform/ui/controls/table_view.h"

namespace courier::app {

namespace base = platform::base;
using hud::PVProgressHUD;
using hud::PVProgressHUDPresentationStyle;

namespace {

// The request's user info is read as a copy: keep what is read.
base::Value userdataOf(const http::NKHTTPRequest& request) { return request.userInfo().get(kUserInfoUserdata); }

// The request whose HUD was shown last: the shared HUD shows it until closed.
std::weak_ptr<http::NKHTTPRequest>& hudRequest() {
  // Weak, so it never keeps a finished request alive; each showHud replaces it, which is how
  // showsHud tells whose request the shared HUD shows.
  static auto* request = new std::weak_ptr<http::NKHTTPRequest>;
  return *request;
}

// A null entry gives nullopt, which showHud replaces with its default; e.g. hud ["T"] gives title
// T, empty text and the default cancel label.
std::optional<std::string> textAt(const base::Value& array, std::size_t index) {
  const base::Value& v = array[index];
  if (v.isNull()) return std::nullopt;
  return v.stringValue();
}

}  // namespace

void RVBasicController::doHttpRequest(const std::shared_ptr<base::Object>& target, const RVHandlerSelector& selector,
                                      const std::string& uri, const Value& key, const Value& userdata) {
  // The method must be exactly "get" or "post"; anything else, or a missing entry, returns with no
  // request, HUD or handler call.
  const std::string method = userdata[kUserdataMethod].stringValue();
  std::shared_ptr<http::NKHTTPRequest> request;
  if (method == "get") {
    request = cyHttp::HTTPGet(target, uri, key);
  } else if (method == "post") {
    request = cyHttp::HTTPPost(target, uri, key);
  } else {
    return;
  }
  // A null request from cyHttp also ends here without any message.
  if (!request) return;
  setHttpRequest(request, target, selector, userdata);
  doHttpRequest(request);
}

std::shared_ptr<http::NKHTTPRequest> RVBasicController::setHttpRequest(
    const std::shared_ptr<http::NKHTTPRequest>& request, const std::shared_ptr<base::Object>& target,
    const RVHandlerSelector& selector, const Value& userdata) {
  base::Dictionary userInfo;
  // Stores the target object and the handler's name rather than a callable; onJsonResponseData
  // resolves the name when the reply arrives.
  userInfo.set(kUserInfoHandler, base::Value::array({base::Value(target), base::Value(selector.name())}));
  userInfo.set(kUserInfoUserdata, userdata);
  request->setUserInfo(std::move(userInfo));
  // The closures hold the screen strongly, keeping it alive while the request runs, and hold the
  // request weakly, so the request does not own itself through its own closures.
  auto self = sharedBasic();
  std::weak_ptr<http::NKHTTPRequest> weak = request;
  request->setFailedBlock([self, weak] {
    if (auto r = weak.lock()) self->onHttpRequestFaild(*r);
  });
  request->setHeadersReceivedBlock([self, weak](const http::NKHeaderDictionary&) {
    if (auto r = weak.lock()) self->onHttpResponseHeader(*r);
  });
  request->setCompletionBlock([self, weak] {
    if (auto r = weak.lock()) self->onHttpResponseFinished(*r);
  });
  return request;
}

void RVBasicController::doHttpRequest(const std::shared_ptr<http::NKHTTPRequest>& request) {
  // The HUD texts come from the optional hud array, read as [title, text, cancel label].
  if (requsetNeedHud(request.get())) {
    const base::Value hudTexts = userdataOf(*request)[kUserdataHud];
    showHud(textAt(hudTexts, 0), textAt(hudTexts, 1), textAt(hudTexts, 2), request);
  }
  // Expired entries are pruned before each push, so running_ does not grow with old requests.
  running_.erase(std::remove_if(running_.begin(), running_.end(), [](const auto& w) { return w.expired(); }),
                 running_.end());
  running_.push_back(request);
  // Added to running_ before starting, so runningRequests includes it before any reply can arrive.
  request->startAsynchronous();
}

bool RVBasicController::requsetNeedHud(const http::NKHTTPRequest* request) {
  if (!request) return false;
  const base::Value userdata = userdataOf(*request);
  // No hud entry means show the HUD with defaults; an array means show it with those texts; any
  // other value means no HUD.
  return !userdata.contains(kUserdataHud) || userdata[kUserdataHud].isArray();
}

void RVBasicController::showHud(std::optional<std::string> title, std::optional<std::string> text,
                                std::optional<std::string> cancelText,
                                const std::shared_ptr<http::NKHTTPRequest>& request) {
  PVProgressHUD::setPresentationStyle(PVProgressHUDPresentationStyle::Fade);
  hudRequest() = request;
  std::weak_ptr<http::NKHTTPRequest> weakRequest = request;
  std::weak_ptr<RVBasicController> weakSelf = sharedBasic();
  PVProgressHUD::showWithTitle(title.value_or(kHudDefaultTitle), text.value_or(""),
                               cancelText.value_or(kHudDefaultCancel), [weakRequest, weakSelf] {
                                 auto request = weakRequest.lock();
                                 if (request) {
                                   request->clearDelegatesAndCancel();
                                   if (auto self = weakSelf.lock()) self->requestEnded(*request);
                                 }
                                 PVProgressHUD::setPresentationStyle(PVProgressHUDPresentationStyle::Fade);
                                 PVProgressHUD::dismiss();
                               });
}

void RVBasicController::dismissHud(http::NKHTTPRequest& request, bool succeed, std::optional<std::string> text) {
  if (!requsetNeedHud(&request)) return;
  if (succeed) {
    // A success without the hudSucceed mark fades out after 0.2 s; with the mark, it shows a
    // success mark with the reply's message or the default text.
    if (!userdataOf(request).contains(kUserdataHudSucceed)) {
      PVProgressHUD::dismissAfterDelay(0.2);
    } else {
      PVProgressHUD::dismissWithSuccess("", text.value_or(kHudOperationSucceeded));
    }
    return;
  }
  PVProgressHUD::setPresentationStyle(PVProgressHUDPresentationStyle::Fade);
  PVProgressHUD::dismissWithError("", text.value_or(kHudOperationFailed));
}

bool RVBasicController::showsHud(const http::NKHTTPRequest& request) {
  // Compares addresses; false once that request is freed or another request has taken the HUD.
  return hudRequest().lock().get() == &request;
}

void RVBasicController::cancelHttpRequest(http::NKHTTPRequest& request) {
  // The outcome handlers call this first, so the request leaves running_ before any HUD or handler
  // work.
  request.clearDelegatesAndCancel();
  requestEnded(request);
}

void RVBasicController::onHttpResponseHeader(http::NKHTTPRequest& request) {
  const int status = request.responseStatusCode();
  // A 200 lets the body arrive, and completion decides the outcome.
  if (status == 200) return;
  // A proxy's challenge is the engine's to answer (stored credentials or its
  // login sheet); the service's own answer follows, or the request fails.
  if (status == 407) return;
  cancelHttpRequest(request);
  // Any other status, e.g. 500, ends the request here with the error-code message formatted from
  // that status; no handler runs.
  dismissHud(request, false, base::formatString(kHudErrorCodeFormat, status));
  didHttpRequestFinished();
}

void RVBasicController::onHttpRequestFaild(http::NKHTTPRequest& request) {
  cancelHttpRequest(request);
  dismissHud(request, false, std::string(kHudConnectionFailed));
  didHttpRequestFinished();
}

void RVBasicController::onHttpResponseFinished(http::NKHTTPRequest& request) {
  cancelHttpRequest(request);
  const base::Value envelope = cyHttp::HTTPJsonResponse(request);
  // An envelope needs both a code and a message; a dictionary missing either counts as
  // unparseable.
  if (envelope.isDictionary() && envelope.contains(kReplyCode) && envelope.contains(kReplyMessage)) {
    // A message that is not text (null, a number) must not show as "(null)".
    const base::Value& message = envelope[kReplyMessage];
    std::optional<std::string> text;
    if (message.isString() || message.isNumber()) text = message.stringValue();
    // Any code other than success, including 8001, closes the HUD with an error before
    // onJsonResponseError decides about loginRefused and re-login.
    if (envelope[kReplyCode].intValue() != kReplyCodeSuccess) {
      dismissHud(request, false, text);
      onJsonResponseError(request, envelope);
    } else {
      dismissHud(request, true, text);
      // A missing data entry reaches the handler as a null value.
      onJsonResponseData(request, envelope[kReplyData]);
    }
  } else {
    dismissHud(request, false, std::string(kHudParseFailed));
  }
  didHttpRequestFinished();
}

void RVBasicController::onJsonResponseData(http::NKHTTPRequest& request, const Value& data) {
  const base::Value handler = request.userInfo().get(kUserInfoHandler);
  auto target = handler[0].objectValue();
  const base::Value& name = handler[1];
  // A freed target or a non-string name drops the reply without any message.
  if (!target || !name.isString()) return;
  RVHandlerSelector::named(name.stringValue()).performIfResponds(target.get(), request, data);
}

void RVBasicController::didHttpRequestFinished() {
  // Ends refreshing on every registered table after each outcome, including requests those tables
  // did not start.
  for (const auto& table : kwTableArray_) {
    if (auto header = refresh::legendHeader(*table)) header->endRefreshing();
    if (auto footer = refresh::legendFooter(*table)) footer->endRefreshing();
  }
}

// Returns only live requests; because callers get their own shared pointers, they can cancel
// requests while running_ changes.
std::vector<std::shared_ptr<http::NKHTTPRequest>> RVBasicController::runningRequests() const {
  std::vector<std::shared_ptr<http::NKHTTPRequest>> out;
  for (const auto& weak : running_) {
    if (auto r = weak.lock()) out.push_back(r);
  }
  return out;
}

}  // namespace courier::app
