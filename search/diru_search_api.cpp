// DIruSearchAPI: settings, in-flight bookkeeping, the completion of an
// exchange and the deliveries to the delegate.

#include "search/diru_search_api.h"

#include <algorithm>

#include "platform/base/exceptions.h"
#include "platform/base/strings.h"
#include "platform/base/user_defaults.h"
#include "platform/threads/dispatch_queue.h"
#include "search/diru_search_errors.h"
#include "search/diru_search_response_builders.h"

namespace courier::search {

using platform::base::Error;
using platform::base::Object;
using platform::threads::DispatchQueue;

// The constructor is private, so make_shared cannot reach it and the shared_ptr is built from new.
// The configured address is used only when present and non-empty; otherwise
// kDefaultServerBaseAddress is used.
std::shared_ptr<DIruSearchAPI> DIruSearchAPI::init() {
  auto api = std::shared_ptr<DIruSearchAPI>(new DIruSearchAPI());
  auto configured = platform::base::UserDefaults::standardUserDefaults().stringForKey(kServerBaseAddressSettingKey);
  api->internalServerBaseAddress_ = configured && !configured->empty() ? *configured : kDefaultServerBaseAddress;
  return api;
}

// The delegate and key are set through the locking setters after init, so the object is complete
// before it is returned.
std::shared_ptr<DIruSearchAPI> DIruSearchAPI::initWithSearchKey(DIruText key, std::weak_ptr<DIruSearchDelegate> delegate) {
  auto api = init();
  api->setDelegate(std::move(delegate));
  api->setKey(std::move(key));
  return api;
}

// Cancels every in-flight connection on destruction. The completion closures hold only a weak
// pointer, so a later completion finds no API and does nothing.
DIruSearchAPI::~DIruSearchAPI() { clearAllConnections(); }

std::shared_ptr<DIruSearchDelegate> DIruSearchAPI::delegate() const {
  std::lock_guard lock(settingsMutex_);
  return delegate_.lock();
}

void DIruSearchAPI::setDelegate(std::weak_ptr<DIruSearchDelegate> delegate) {
  std::lock_guard lock(settingsMutex_);
  delegate_ = std::move(delegate);
}

std::int64_t DIruSearchAPI::timeOut() const {
  std::lock_guard lock(settingsMutex_);
  return timeOut_;
}

void DIruSearchAPI::setTimeOut(std::int64_t seconds) {
  std::lock_guard lock(settingsMutex_);
  timeOut_ = seconds;
}

std::int64_t DIruSearchAPI::language() const {
  std::lock_guard lock(settingsMutex_);
  return language_;
}

void DIruSearchAPI::setLanguage(std::int64_t language) {
  std::lock_guard lock(settingsMutex_);
  language_ = language;
}

DIruText DIruSearchAPI::key() const {
  std::lock_guard lock(settingsMutex_);
  return key_;
}

void DIruSearchAPI::setKey(DIruText key) {
  std::lock_guard lock(settingsMutex_);
  key_ = std::move(key);
}

DIruText DIruSearchAPI::serverBaseAddress() const {
  std::lock_guard lock(settingsMutex_);
  return internalServerBaseAddress_;
}

// Null or empty input is rejected before the lock is taken, leaving the previous address in place.
void DIruSearchAPI::setServerBaseAddress(const DIruText& address) {
  if (!address || address->empty()) return;
  std::lock_guard lock(settingsMutex_);
  internalServerBaseAddress_ = address;
}

// Requests are matched by pointer identity, because shared_ptr equality compares stored pointers.
// Two equal requests built separately therefore both count as new.
bool DIruSearchAPI::containsRequest(const std::shared_ptr<Object>& request) const {
  std::lock_guard lock(requestsMutex_);
  return std::find(requests_.begin(), requests_.end(), request) != requests_.end();
}

// The duplicate check and both appends happen under one lock, so two threads submitting the same
// request cannot both add it. The size check guards the index pairing of connections_ and
// requests_ and throws an internal-inconsistency exception if that pairing breaks.
bool DIruSearchAPI::addConnection(const std::shared_ptr<DIruSearchConnection>& connection,
                                  const std::shared_ptr<Object>& request) {
  std::lock_guard lock(requestsMutex_);
  if (std::find(requests_.begin(), requests_.end(), request) != requests_.end()) return false;
  connections_.push_back(connection);
  requests_.push_back(request);
  if (connections_.size() != requests_.size()) {
    throw platform::base::NamedException(platform::base::InternalInconsistencyException, "add connection error!");
  }
  return true;
}

void DIruSearchAPI::removeConnectionForRequest(const std::shared_ptr<Object>& request) {
  // Declared before the lock_guard so that it is destroyed after the lock is released. If this
  // slot was the connection's last owner, the connection's destructor runs outside the lock.
  std::shared_ptr<DIruSearchConnection> removed;  // let go after the lock
  std::lock_guard lock(requestsMutex_);
  auto it = std::find(requests_.begin(), requests_.end(), request);
  if (it == requests_.end()) return;
  // The index found in requests_ selects the paired connection, which relies on the two vectors
  // staying index-aligned.
  const auto index = it - requests_.begin();
  removed = connections_[static_cast<std::size_t>(index)];
  // The connection is cancelled before it is erased; handleCompletion calls this method for
  // connections that have already finished.
  removed->cancel();
  connections_.erase(connections_.begin() + index);
  requests_.erase(it);
}

void DIruSearchAPI::clearAllConnections() {
  // Let go of the objects only after the lock (their last owners may be here).
  std::vector<std::shared_ptr<DIruSearchConnection>> connections;
  std::vector<std::shared_ptr<Object>> requests;
  std::lock_guard lock(requestsMutex_);
  // All connections are cancelled under the lock, and the swaps then empty the members. The
  // locals, declared before the lock, keep the objects alive until after the unlock.
  for (const auto& connection : connections_) connection->cancel();
  connections.swap(connections_);
  requests.swap(requests_);
}

void DIruSearchAPI::performRequestWithPostData(std::string frame, const std::shared_ptr<Object>& request) {
  // Each setting is read through its locking getter, and each getter takes settingsMutex_
  // separately.
  auto record = DIruSearchRequest::initWithPostData(std::move(frame), serverBaseAddress());
  // The time-out setting reaches the transport; its default is the record's 20 seconds.
  record.timeout = static_cast<std::uint64_t>(std::max<std::int64_t>(timeOut(), 0));
  // The completion captures a weak pointer so that a pending connection does not keep the API
  // alive; if the API is gone, the completion is dropped.
  std::weak_ptr<DIruSearchAPI> weak = weak_from_this();
  auto connection = DIruSearchConnection::initWithRequest(
      std::move(record), [weak, request](const std::shared_ptr<DIruSearchConnection>&, std::optional<std::string> data,
                                         std::optional<Error> error) {
        if (auto self = weak.lock()) self->handleCompletion(request, data, error);
      });
  // The connection starts only when it was recorded. For a duplicate request nothing is started,
  // and the unstarted connection is released when this function returns.
  if (addConnection(connection, request)) connection->start();
}

void DIruSearchAPI::handleCompletion(const std::shared_ptr<Object>& request, const std::optional<std::string>& data,
                                     const std::optional<Error>& error) {
  // The bookkeeping entry is removed first, so the same request can be submitted again as soon as
  // any outcome is reported.
  removeConnectionForRequest(request);
  if (error) {
    performURLError(*error, request);
    return;
  }
  // With no error and no data, nothing is reported to the delegate.
  if (!data) return;
  auto headerBytes = stripResponseHeader(*data);
  if (!headerBytes) {
    performErrorWithInfo(std::string("PROTOCOL_ERROR"), request);
    return;
  }
  bool headerParsed = false;
  auto header = buildResponseHeaderWithData(*headerBytes, &headerParsed);
  // A header that does not parse is no answer at all, whatever status was
  // read before the fault.
  if (!headerParsed) {
    performErrorWithInfo(std::string("PROTOCOL_ERROR"), request);
    return;
  }
  // Status 1 is the only success; any other status reports header->info as the error name.
  if (header->status != 1) {
    performErrorWithInfo(header->info, request);
    return;
  }
  auto body = stripResponseBody(*data);
  // A nullptr here covers both an unparsable body and a request of no known kind, and both are
  // reported as PROTOCOL_ERROR.
  auto response = buildSearchResponseWithData(body, request);
  if (!response) {
    performErrorWithInfo(std::string("PROTOCOL_ERROR"), request);
    return;
  }
  performDelegateWithResponse(response, request);
}

std::shared_ptr<Object> DIruSearchAPI::buildSearchResponseWithData(const std::optional<std::string>& body,
                                                                   const std::shared_ptr<Object>& request) {
  if (!body || !request) return nullptr;
  bool parsed = false;
  std::shared_ptr<Object> response;
  // The first matching request type wins. The checks use dynamic_pointer_cast, so a subclass of
  // one kind takes that kind's branch, and an unmatched kind leaves parsed false, which yields
  // nullptr.
  if (std::dynamic_pointer_cast<DIruPlaceSearchRequest>(request)) {
    response = buildPlaceSearchResponse(*body, &parsed);
  } else if (std::dynamic_pointer_cast<DIruNavigationSearchRequest>(request)) {
    response = buildNavigationSearchResponse(*body, &parsed);
  } else if (std::dynamic_pointer_cast<DIruInputTipsSearchRequest>(request)) {
    response = buildInputTipsSearchResponse(*body, &parsed);
  } else if (std::dynamic_pointer_cast<DIruGeocodeSearchRequest>(request)) {
    response = buildGeocodeSearchResponse(*body, &parsed);
  } else if (std::dynamic_pointer_cast<DIruReGeocodeSearchRequest>(request)) {
    response = buildReGeocodeSearchResponse(*body, &parsed);
  } else if (std::dynamic_pointer_cast<DIruBusLineSearchRequest>(request)) {
    response = buildLineSearchResponse(*body, &parsed);
  } else if (std::dynamic_pointer_cast<DIruBusStopSearchRequest>(request)) {
    response = buildStopSearchResponse(*body, &parsed);
  } else if (std::dynamic_pointer_cast<DIruDistrictSearchRequest>(request)) {
    response = buildDistrictSearchResponse(*body, &parsed);
  }
  // A body that does not parse is a protocol error, not a success with
  // missing data.
  return parsed ? response : nullptr;
}

void DIruSearchAPI::performDelegateWithResponse(const std::shared_ptr<Object>& response,
                                                const std::shared_ptr<Object>& request) {
  // The delegate is checked here to skip the dispatch when nobody listens. It is checked again
  // inside the block because the weak delegate may be gone by the time the main queue runs it.
  if (!response || !request || !delegate()) return;
  auto self = shared_from_this();
  DispatchQueue::main()->async([self, response, request] {
    auto delegate = self->delegate();
    if (!delegate) return;
    // deliver deduces Request and Response from the member pointer. It returns true once the
    // request is of that kind, even when the response cast fails, so the || chain stops at the
    // first matching request kind and a response of another type is dropped without a call.
    auto deliver = [&]<class Request, class Response>(void (DIruSearchDelegate::*done)(
                       const std::shared_ptr<Request>&, const std::shared_ptr<Response>&)) {
      auto typedRequest = std::dynamic_pointer_cast<Request>(request);
      if (!typedRequest) return false;
      if (auto typedResponse = std::dynamic_pointer_cast<Response>(response)) {
        ((*delegate).*done)(typedRequest, typedResponse);
      }
      return true;
    };
    deliver(&DIruSearchDelegate::onPlaceSearchDone) || deliver(&DIruSearchDelegate::onNavigationSearchDone) ||
        deliver(&DIruSearchDelegate::onInputTipsSearchDone) || deliver(&DIruSearchDelegate::onGeocodeSearchDone) ||
        deliver(&DIruSearchDelegate::onReGeocodeSearchDone) || deliver(&DIruSearchDelegate::onBusLineSearchDone) ||
        deliver(&DIruSearchDelegate::onBusStopSearchDone) || deliver(&DIruSearchDelegate::onDistrictSearchDone);
  });
}

// A null request drops the error without any report.
void DIruSearchAPI::performURLError(const Error& error, const std::shared_ptr<Object>& request) {
  if (!request) return;
  performErrorWithInfo(std::string(searchErrorNameForURLError(error)), request);
}

void DIruSearchAPI::performErrorWithInfo(const DIruText& name, const std::shared_ptr<Object>& request) {
  performError(searchErrorWithInfo(name), request);
}

void DIruSearchAPI::performError(const Error& error, const std::shared_ptr<Object>& request) {
  // self keeps the API alive until the main-queue block has run.
  auto self = shared_from_this();
  DispatchQueue::main()->async([self, error, request] {
    auto delegate = self->delegate();
    if (!delegate) return;
    // The detailed callback is preferred. Otherwise searchError receives the text "domain -
    // description", and a delegate that answers neither hears nothing.
    if (delegate->respondsToSearchRequestDidFailWithError()) {
      delegate->searchRequestDidFailWithError(request, error);
    } else if (delegate->respondsToSearchError()) {
      delegate->searchError(request, platform::base::formatString("%@ - %@", error.domain(),
                                                                  error.localizedDescription()));
    }
  });
}

}  // namespace courier::search
