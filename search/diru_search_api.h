#pragma once

// The search client's one entry: made with the user's key and a delegate,
// it builds each kind's request frame (see the eight search operations),
// runs one DIruSearchConnection per request, checks the reply's header
// status, has the body converted into the kind's response object, and tells
// the delegate on the main queue: the response, or an error of
// "DIruSearchErrorDomain".
//
// Threads: the search operations and start of the exchange run on the
// caller's thread, whose run loop must run; completions run on the global
// queue; every delegate call runs on the main queue. The in-flight
// bookkeeping (two index-parallel arrays of connections and requests) is
// guarded by one lock, under which connections are also cancelled.
//
// The delegate is held weakly and read when the main-queue block runs, so a
// delegate that is gone by then hears nothing. Releasing the API cancels
// every exchange in flight; no delegate call follows for those. Held by
// shared_ptr (initWithSearchKey). Not copyable.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/object.h"
#include "search/diru_search_connection.h"
#include "search/diru_search_delegate.h"
#include "search/diru_search_framing.h"
#include "search/diru_search_requests.h"
#include "search/diru_values.h"

namespace courier::search {

// The frame operations (requestHeaderData, requestBodyData,
// stripResponseHeader, stripResponseBody, buildResponseHeaderWithData) are
// inherited from DIruSearchFraming.
class DIruSearchAPI : public DIruSearchFraming, public std::enable_shared_from_this<DIruSearchAPI> {
 public:
  // The service's address when the settings name none (the search web
  // service's "/v3/pb"), and the user-settings key that can name another.
  static constexpr const char* kDefaultServerBaseAddress = "http://search.duzezori.com/v3/pb";
  static constexpr const char* kServerBaseAddressSettingKey = "DIruSearchServerBaseAddress";

  // Language 1, time-out 20 s, the service address from the user settings
  // (kServerBaseAddressSettingKey) or the default. Any thread.
  static std::shared_ptr<DIruSearchAPI> init();
  static std::shared_ptr<DIruSearchAPI> initWithSearchKey(DIruText key, std::weak_ptr<DIruSearchDelegate> delegate);

  DIruSearchAPI(const DIruSearchAPI&) = delete;
  DIruSearchAPI& operator=(const DIruSearchAPI&) = delete;
  ~DIruSearchAPI();

  // --- Settings (any thread) ---
  std::shared_ptr<DIruSearchDelegate> delegate() const;
  void setDelegate(std::weak_ptr<DIruSearchDelegate> delegate);
  // Seconds an exchange may stay silent before it fails with TIMED_OUT.
  std::int64_t timeOut() const;
  void setTimeOut(std::int64_t seconds);
  // 0 asks for English answers, anything else for Chinese.
  std::int64_t language() const;
  void setLanguage(std::int64_t language);
  DIruText key() const;
  void setKey(DIruText key);
  // The service address; a nil or empty address leaves the old one.
  DIruText serverBaseAddress() const;
  void setServerBaseAddress(const DIruText& address);

  // --- The eight searches (the caller's thread). A nil request, or one
  // still in flight, does nothing. ---
  void DIruPlaceSearch(const std::shared_ptr<DIruPlaceSearchRequest>& request);
  void DIruNavigationSearch(const std::shared_ptr<DIruNavigationSearchRequest>& request);
  void DIruInputTipsSearch(const std::shared_ptr<DIruInputTipsSearchRequest>& request);
  void DIruGeocodeSearch(const std::shared_ptr<DIruGeocodeSearchRequest>& request);
  void DIruReGoecodeSearch(const std::shared_ptr<DIruReGeocodeSearchRequest>& request);
  void DIruBusLineSearch(const std::shared_ptr<DIruBusLineSearchRequest>& request);
  void DIruBusStopSearch(const std::shared_ptr<DIruBusStopSearchRequest>& request);
  void DIruDistrictSearch(const std::shared_ptr<DIruDistrictSearchRequest>& request);

  // --- Dispatch (any thread) ---
  bool containsRequest(const std::shared_ptr<platform::base::Object>& request) const;
  // Appends both, unless the request is already in flight (then false).
  bool addConnection(const std::shared_ptr<DIruSearchConnection>& connection,
                     const std::shared_ptr<platform::base::Object>& request);
  void removeConnectionForRequest(const std::shared_ptr<platform::base::Object>& request);
  void clearAllConnections();
  // Starts one exchange of `frame` for `request` on the calling thread.
  void performRequestWithPostData(std::string frame, const std::shared_ptr<platform::base::Object>& request);
  // The response object of the request's kind decoded from `body`; nullptr
  // for no body or a request of no known kind.
  static std::shared_ptr<platform::base::Object> buildSearchResponseWithData(
      const std::optional<std::string>& body, const std::shared_ptr<platform::base::Object>& request);

 private:
  DIruSearchAPI() = default;

  // The header of a request of kind `searchType`: the API's key and language,
  // and extended answers when asked for.
  std::shared_ptr<DIruRequestHeader> headerFor(std::int64_t searchType, bool requireExtension) const;
  void handleCompletion(const std::shared_ptr<platform::base::Object>& request, const std::optional<std::string>& data,
                        const std::optional<platform::base::Error>& error);
  void performDelegateWithResponse(const std::shared_ptr<platform::base::Object>& response,
                                   const std::shared_ptr<platform::base::Object>& request);
  void performURLError(const platform::base::Error& error, const std::shared_ptr<platform::base::Object>& request);
  void performErrorWithInfo(const DIruText& name, const std::shared_ptr<platform::base::Object>& request);
  void performError(const platform::base::Error& error, const std::shared_ptr<platform::base::Object>& request);

  mutable std::mutex settingsMutex_;
  std::weak_ptr<DIruSearchDelegate> delegate_;
  std::int64_t timeOut_ = 20;
  std::int64_t language_ = 1;
  DIruText key_;
  DIruText internalServerBaseAddress_;

  // Guards the two arrays; index i of one belongs with index i of the other.
  mutable std::mutex requestsMutex_;
  std::vector<std::shared_ptr<DIruSearchConnection>> connections_;
  std::vector<std::shared_ptr<platform::base::Object>> requests_;
};

}  // namespace courier::search
