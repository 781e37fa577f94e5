/*
 * Keeps one process-wide ClientState (service host, session token, shared session store, indicator
 * flag) and builds service requests from it. HTTPGet turns the uri and key into escaped
 * path-and-query text through pathAndQuery, prefixes GetDomain() and applies InitHTTPRequest.
 * HTTPPost splits a dictionary key into plain post values and file parts through addFileEntry.
 * HTTPJsonResponse reads a finished request's body as JSON, and the store helpers read and write
 * the dictionary that screens share. The host and token are read while a request is built, so
 * changing them later does not alter requests that already exist.
 */
#include "app/cy_http.h"

#include "app/rv_service_host.h"
#include "platform/base/json.h"
#include "platform/base/strings.h"
#include "platform/base/url.h"

namespace courier::app {

namespace base = platform::base;

namespace {

// host starts as kServiceHost; token stays absent until HTTPSetCookie; store stays empty until
// sharedCache() creates it and clearSharedCache() drops it; activityIndicatorOff records that the
// engine-wide indicator switch has already been turned off.
struct ClientState {
  std::string host = kServiceHost;
  std::optional<std::string> token;
  std::optional<base::Value> store;
  bool activityIndicatorOff = false;
};

// Allocated on first call and never deleted, so the state outlives static destruction at exit.
ClientState& state() {
  static auto* s = new ClientState;
  return *s;
}

// A value is escaped whole in its string form, so a value such as "a&b=c" stays a single
// parameter.
std::string escaped(const base::Value& v) { return base::escapeUrlComponent(v.stringValue()); }

std::optional<base::Url> serviceUrl(const std::string& text) { return base::Url::parse(text); }

// A string value is a comma-separated list of paths, each added as a file part named "file"; empty
// pieces from ",," or a trailing comma are skipped. An array value holds contents: each item
// becomes a part named by its index and the text after the key's first slash, so "file/png" gives
// "0.png", "1.png", and plain "file" gives "0.jpg". Other value kinds add no parts.
void addFileEntry(http::NKFormDataRequest& request, const std::string& key, const base::Value& value) {
  request.setShowAccurateProgress(true);
  if (const std::string* paths = value.asString()) {
    for (const auto& path : base::split(*paths, ",")) {
      if (!path.empty()) request.addFile(path, std::string("file"));
    }
    return;
  }
  const base::Array* items = value.asArray();
  if (!items) return;
  std::size_t slash = key.find('/');
  std::string extension = slash == std::string::npos ? "jpg" : key.substr(slash + 1);
  int index = 0;
  for (const auto& item : *items) {
    // Data items are sent as their raw bytes; any other item is sent in its string form.
    std::string data = item.isData() ? std::string(item.dataValue().begin(), item.dataValue().end())
                                     : item.stringValue();
    request.addData(data, std::to_string(index++) + "." + extension,
                    std::string(http::NKFormDataRequest::kDefaultContentType), "file");
  }
}

}  // namespace

std::string cyHttp::GetDomain() { return "http://" + state().host + "/vorrim"; }

void cyHttp::setServiceHost(std::string host) { state().host = std::move(host); }

void cyHttp::HTTPSetCookie(std::optional<std::string> token) { state().token = std::move(token); }

const std::optional<std::string>& cyHttp::sessionToken() { return state().token; }

void cyHttp::InitHTTPRequest(const std::shared_ptr<base::Object>& delegate, http::NKHTTPRequest& request) {
  // The engine-wide indicator update is switched off once, on the first request set up here; the
  // flag keeps later calls from repeating it.
  if (!state().activityIndicatorOff) {
    http::NKHTTPRequest::setShouldUpdateNetworkActivityIndicator(false);
    state().activityIndicatorOff = true;
  }
  request.setDelegate(delegate);
  request.setUseHTTPVersionOne(true);
  // The base screen fails every status but 200 when the headers arrive, and
  // those reach it on the main thread while the engine reads on: a followed
  // redirect would have sent the next request, and shown its status, by
  // then. Every service answer is taken as it comes.
  request.setShouldRedirect(false);
  request.setTimeOutSeconds(kServiceTimeOutSeconds);
  request.setNumberOfTimesToRetryOnTimeout(kServiceRetriesOnTimeout);
  request.addRequestHeader(kHeaderVersionCode, "1");
  request.addRequestHeader(kHeaderChannelID, "1000");
  request.addRequestHeader(kHeaderAccept, "application/json");
  const auto& token = state().token;
  // An empty token counts as none, so HTTPSetCookie("") stops the session header just as an absent
  // token does.
  if (token && !token->empty()) request.addRequestHeader(kHeaderSession, *token);
}

// Example: uri "/a" with {"id": "7"} gives "/a?id=7", and with ["7","8"] gives "/a/7/8"; a null
// key or an empty dictionary gives the escaped uri alone. Any other kind, such as a plain string,
// gives nullopt, and HTTPGet then returns null. Parameters follow the dictionary's iteration
// order.
std::optional<std::string> cyHttp::pathAndQuery(const std::string& uri, const base::Value& key) {
  std::string text = base::escapeUrlString(uri);
  if (key.isNull()) return text;
  if (const base::Dictionary* entries = key.asDictionary()) {
    if (entries->empty()) return text;
    text += "?";
    bool firstEntry = true;
    for (const auto& [name, value] : *entries) {
      if (!firstEntry) text += "&";
      firstEntry = false;
      text += base::escapeUrlComponent(name) + "=" + escaped(value);
    }
    return text;
  }
  if (const base::Array* elements = key.asArray()) {
    for (const auto& element : *elements) text += "/" + escaped(element);
    return text;
  }
  return std::nullopt;
}

std::shared_ptr<http::NKHTTPRequest> cyHttp::HTTPGet(const std::shared_ptr<base::Object>& delegate,
                                                     const std::string& uri, const base::Value& key) {
  // Null is returned for a key of the wrong kind or an unparseable URL; callers must check it
  // before starting.
  auto text = pathAndQuery(uri, key);
  if (!text) return nullptr;
  auto url = serviceUrl(GetDomain() + *text);
  if (!url) return nullptr;
  auto request = http::NKHTTPRequest::requestWithURL(url);
  request->setRequestMethod("GET");
  InitHTTPRequest(delegate, *request);
  return request;
}

std::shared_ptr<http::NKFormDataRequest> cyHttp::HTTPPost(const std::shared_ptr<base::Object>& delegate,
                                                          const std::string& uri, const base::Value& key) {
  if (!key.isNull() && !key.isDictionary()) return nullptr;
  // The uri is the application's own constant, never outside text.
  auto url = serviceUrl(GetDomain() + uri);
  if (!url) return nullptr;
  auto request = http::NKFormDataRequest::requestWithURL(url);
  InitHTTPRequest(delegate, *request);
  if (const base::Dictionary* entries = key.asDictionary()) {
    for (const auto& [name, value] : *entries) {
      // Only "file" or a name with the "file/" prefix becomes file parts; a name like "filename"
      // is posted as a plain value.
      if (name == "file" || name.starts_with("file/")) {
        addFileEntry(*request, name, value);
      } else {
        request->addPostValue(value, name);
      }
    }
  }
  return request;
}

// A missing body and invalid JSON both give a null Value.
base::Value cyHttp::HTTPJsonResponse(const http::NKHTTPRequest& request) {
  auto data = request.responseData();
  if (!data) return {};
  auto parsed = base::parseJSON(*data);
  return parsed.ok() ? std::move(parsed).value() : base::Value();
}

void cyHttp::HTTPCancel(http::NKHTTPRequest& request) { request.clearDelegatesAndCancel(); }

base::Value& cyHttp::sharedCache() {
  auto& store = state().store;
  if (!store) store = base::Value::dictionary();
  return *store;
}

// userInfo is copied, changed and written back; if it is absent or not a dictionary, it is
// replaced by a new dictionary and whatever it held is lost.
void cyHttp::setCourierInfoValue(const std::string& key, base::Value value) {
  base::Value& store = sharedCache();
  base::Value info = store[kSessionUserInfo];
  if (!info.isDictionary()) info = base::Value::dictionary();
  info.setValue(key, std::move(value));
  store.setValue(kSessionUserInfo, std::move(info));
}

// Destroys the stored value: references taken earlier from sharedCache() must not be used after
// this call.
void cyHttp::clearSharedCache() { state().store.reset(); }

}  // namespace courier::app
