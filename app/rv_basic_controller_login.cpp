// The login request, its reply handler and the silent re-login on 8001.
#include "app/rv_basic_controller.h"

#include "app/rv_records.h"
#include "app/rv_stored_credentials.h"

namespace courier::app {

namespace base = platform::base;

namespace {

// Marks the user data of the login requests: a reply to one never starts a
// re-login, and the end of a re-login frees the single slot.
constexpr const char* kUserdataLogin = "__login";
// Only the silent re-login's user data carries this mark; requestEnded frees the process-wide slot
// when a request with it ends, and onJsonResponseError skips loginRefused for it.
constexpr const char* kUserdataRelogin = "__relogin";

// One flag for the whole process: the single slot for a silent re-login, shared by all screens.
bool& reloginInFlight() {
  static bool inFlight = false;
  return inFlight;
}

// Registered once by name; the reply path finds the handler through the name stored in the
// request, so the string and the method must match.
const RVHandlerSelector& loginHandler() {
  static const auto* selector = new RVHandlerSelector(RVHandlerSelector::registerNamed(
      "onRequestLoginInScene:response:", &RVBasicController::onRequestLoginInScene));
  return *selector;
}

const RVHandlerSelector& reloginHandler() {
  static const auto* selector = new RVHandlerSelector(RVHandlerSelector::registerNamed(
      "onRequestLoginInScene8001:response:", &RVBasicController::onRequestLoginInScene8001));
  return *selector;
}

// Accepts a string or a number token; anything else gives nullopt, which is passed on to
// HTTPSetCookie as it is.
std::optional<std::string> tokenOf(const base::Value& data) {
  const base::Value& token = data[kLoginToken];
  if (!token.isString() && !token.isNumber()) return std::nullopt;
  return token.stringValue();
}

}  // namespace

bool RVBasicController::isReloginInFlight() { return reloginInFlight(); }

void RVBasicController::sendLogin(const std::string& phone, const std::string& password,
                                  const RVHandlerSelector& handler, bool relogin) {
  // The credentials go both into the body and into the user data, where the success handler reads
  // them back to store them.
  base::Value key = base::Value::dictionary({{"phone", phone}, {"pwd", password}});
  base::Value userdata = base::Value::dictionary(
      {{kUserdataMethod, "post"}, {kUserdataUsername, phone}, {kUserdataPassword, password}, {kUserdataLogin, true}});
  if (relogin) userdata.setValue(kUserdataRelogin, true);
  doHttpRequest(sharedBasic(), handler, kLoginURI, key, userdata);
}

void RVBasicController::doRequestLoginInScene(std::optional<std::string> phone,
                                              std::optional<std::string> password) {
  if (!phone) {
    auto stored = RVStoredCredentials::load();
    // With no stored credentials, the phone and password are empty and the login is still sent.
    phone = stored ? stored->username : std::string();
    password = stored ? stored->password : std::string();
  }
  sendLogin(*phone, password.value_or(""), loginHandler(), false);
  // The shared session cache is cleared as soon as the login is sent; a successful reply sets the
  // courier and cabinet entries again.
  cyHttp::clearSharedCache();
}

void RVBasicController::onRequestLoginInScene(http::NKHTTPRequest& request, const Value& data) {
  cyHttp::HTTPSetCookie(tokenOf(data));
  const base::Value userdata = request.userInfo().get(kUserInfoUserdata);
  // Credentials are stored only on success, so a refused login leaves the stored ones unchanged.
  RVStoredCredentials::store(userdata[kUserdataUsername].stringValue(), userdata[kUserdataPassword].stringValue());
  base::Value& store = cyHttp::sharedCache();
  const base::Value& courier = data[kLoginCourier];
  const base::Value& cabinets = data[kLoginCabinets];
  // Missing or wrongly typed parts become an empty dictionary or array, so readers always find the
  // expected type.
  store.setValue(kSessionUserInfo, courier.isDictionary() ? courier : base::Value::dictionary());
  store.setValue(kSessionUserCabinet, cabinets.isArray() ? cabinets : base::Value::array());
  // With no provider, the login still succeeds but nothing is presented.
  if (const auto& provider = mainScreenProvider(); provider) {
    if (auto main = provider()) presentViewController(main, true);
  }
}

void RVBasicController::onJsonResponseError(http::NKHTTPRequest& request, const Value& envelope) {
  const base::Value userdata = request.userInfo().get(kUserInfoUserdata);
  // Fires for any refused login this screen sent, whatever the code.
  if (userdata.contains(kUserdataLogin) && !userdata.contains(kUserdataRelogin)) loginRefused();
  if (envelope[kReplyCode].intValue() != kReplyCodeSessionExpired) return;
  // A login answered 8001 cannot be mended by logging in again.
  if (request.userInfo().get(kUserInfoUserdata).contains(kUserdataLogin)) return;
  doRequestLoginOnError8001();
}

void RVBasicController::doRequestLoginOnError8001() { doRequestLoginInScene8001(); }

void RVBasicController::doRequestLoginInScene8001() {
  // A second 8001 while a re-login runs is dropped, and with no stored credentials nothing is
  // sent.
  if (reloginInFlight()) return;
  auto stored = RVStoredCredentials::load();
  if (!stored) return;
  reloginInFlight() = true;
  sendLogin(stored->username, stored->password, reloginHandler(), true);
  // Nothing was sent (no request could be built): the slot stays free.
  bool sent = false;
  // The re-login counts as sent only if a request with the relogin mark is now in this screen's
  // running list; doHttpRequest returns without adding one when the method or the request is
  // missing.
  for (const auto& request : runningRequests()) {
    sent = sent || request->userInfo().get(kUserInfoUserdata).contains(kUserdataRelogin);
  }
  if (!sent) reloginInFlight() = false;
}

// Only the token is renewed; the stored credentials and the session cache stay as they are, and
// the request that got 8001 is not retried here.
void RVBasicController::onRequestLoginInScene8001(http::NKHTTPRequest& /*request*/, const Value& data) {
  cyHttp::HTTPSetCookie(tokenOf(data));
}

void RVBasicController::requestEnded(http::NKHTTPRequest& request) {
  // Also removes entries whose requests are already freed.
  std::erase_if(running_, [&](const std::weak_ptr<http::NKHTTPRequest>& weak) {
    auto r = weak.lock();
    return !r || r.get() == &request;
  });
  // Reached through cancelHttpRequest on each outcome and through the HUD's cancel button, so the
  // slot is freed however the re-login ends.
  if (request.userInfo().get(kUserInfoUserdata).contains(kUserdataRelogin)) reloginInFlight() = false;
}

}  // namespace courier::app
