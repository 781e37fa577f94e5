// The search client against the stand-in search service on loopback: what
// the service saw of each kind's request, the result objects delivered,
// every error path with its code, and the delegate's lifetime.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/strings.h"
#include "platform/base/user_defaults.h"
#include "platform/threads/perform.h"
#include "platform/threads/run_loop.h"
#include "platform/threads/thread.h"
#include "search/diru_search_api.h"
#include "search/diru_search_errors.h"
#include "tests/search/search_fixtures.h"
#include "tests/search/search_service.h"

namespace {

using namespace courier::search;
using platform::base::Object;
using platform::base::Value;
using platform::threads::RunLoop;

// Records what it hears; every call must come on the main thread.
class RecordingDelegate : public DIruSearchDelegate {
 public:
  // One entry per delegate call: results fill request and response, the error form fills error,
  // and the message form fills message.
  struct Heard {
    std::shared_ptr<Object> request;
    std::shared_ptr<Object> response;
    std::optional<platform::base::Error> error;
    std::string message;
  };
  std::vector<Heard> heard;
  // These two flags are what the respondsTo methods report, and they steer which failure form the
  // API uses.
  bool answersErrors = true;
  bool answersMessages = false;

  // Every kind's success path funnels into done, so heard keeps the results of all kinds in
  // arrival order.
  void onPlaceSearchDone(const std::shared_ptr<DIruPlaceSearchRequest>& q,
                         const std::shared_ptr<DIruPlaceSearchResponse>& r) override { done(q, r); }
  void onNavigationSearchDone(const std::shared_ptr<DIruNavigationSearchRequest>& q,
                              const std::shared_ptr<DIruNavigationSearchResponse>& r) override { done(q, r); }
  void onInputTipsSearchDone(const std::shared_ptr<DIruInputTipsSearchRequest>& q,
                             const std::shared_ptr<DIruInputTipsSearchResponse>& r) override { done(q, r); }
  void onGeocodeSearchDone(const std::shared_ptr<DIruGeocodeSearchRequest>& q,
                           const std::shared_ptr<DIruGeocodeSearchResponse>& r) override { done(q, r); }
  void onReGeocodeSearchDone(const std::shared_ptr<DIruReGeocodeSearchRequest>& q,
                             const std::shared_ptr<DIruReGeocodeSearchResponse>& r) override { done(q, r); }
  void onBusLineSearchDone(const std::shared_ptr<DIruBusLineSearchRequest>& q,
                           const std::shared_ptr<DIruBusLineSearchResponse>& r) override { done(q, r); }
  void onBusStopSearchDone(const std::shared_ptr<DIruBusStopSearchRequest>& q,
                           const std::shared_ptr<DIruBusStopSearchResponse>& r) override { done(q, r); }
  void onDistrictSearchDone(const std::shared_ptr<DIruDistrictSearchRequest>& q,
                            const std::shared_ptr<DIruDistrictSearchResponse>& r) override { done(q, r); }
  void searchRequestDidFailWithError(const std::shared_ptr<Object>& request,
                                     const platform::base::Error& error) override {
    // Failure reports must also come on the main thread.
    EXPECT_TRUE(RunLoop::isMainThread());
    heard.push_back({request, nullptr, error, {}});
  }
  bool respondsToSearchRequestDidFailWithError() const override { return answersErrors; }
  void searchError(const std::shared_ptr<Object>& request, const std::string& message) override {
    EXPECT_TRUE(RunLoop::isMainThread());
    heard.push_back({request, nullptr, std::nullopt, message});
  }
  bool respondsToSearchError() const override { return answersMessages; }

 private:
  void done(const std::shared_ptr<Object>& request, const std::shared_ptr<Object>& response) {
    EXPECT_TRUE(RunLoop::isMainThread());
    heard.push_back({request, response, std::nullopt, {}});
  }
};

class SearchAPI : public courier::search::testing::SearchServiceTest {
 protected:
  void SetUp() override {
    SearchServiceTest::SetUp();
    // If the service did not start, the base has already failed fatally, and no API is built
    // against it.
    if (HasFatalFailure()) return;
    api_ = DIruSearchAPI::initWithSearchKey(std::string("test-key"), delegate_);
    // Points the API at the service's loopback address instead of its default.
    api_->setServerBaseAddress(service_->url());
  }

  // Runs the main loop until the delegate heard `count` reports.
  void waitForReports(std::size_t count = 1) {
    // Delivery happens on the main thread, so the main run loop must turn for reports to arrive.
    // It gives up after 30 seconds and prints how many reports came.
    EXPECT_TRUE(RunLoop::current().runUntil([&] { return delegate_->heard.size() >= count; }, 30))
        << "heard " << delegate_->heard.size();
  }
  // The last request the service recorded, after it recorded `count`.
  Value recordNumber(std::size_t count) {
    // The service's record and the delegate's report may arrive in either order, so this also
    // turns the loop until enough records exist.
    std::vector<Value> records;
    RunLoop::current().runUntil([&] { return (records = service_->records()).size() >= count; }, 30);
    // For example, with 3 records before a send, recordNumber(4) returns records[3]. If it never
    // gets there, an empty Value makes later checks fail instead of reading past the end.
    return records.size() >= count ? records[count - 1] : Value();
  }
  std::int64_t lastErrorCode() {
    waitForReports();
    // Returns 0 when nothing was heard or the last report carried no error, such as a success.
    return delegate_->heard.empty() || !delegate_->heard.back().error ? 0 : delegate_->heard.back().error->code();
  }

  // Shared, so the API can be given the delegate while the test still reads what it heard.
  std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
  std::shared_ptr<DIruSearchAPI> api_;
};

// A place search with a city list, group-buy and discount requirements and a star filter, checked
// both in the service's record and in the delivered result.
TEST_F(SearchAPI, PlaceSearchSendsItsFieldsSignedAndDeliversPOIs) {
  auto request = std::make_shared<DIruPlaceSearchRequest>();
  request->setKeywords("咖啡");
  request->setCity(std::vector<std::string>{"北京", "上海"});
  request->setRequireGroup(true);
  request->setRequireDiscount(true);
  auto filter = std::make_shared<DIruPlaceSearchFilter>();
  filter->setStarFilter(3);
  request->setSearchFilter(filter);
  // The record count is taken first, so the check reads this request's own record.
  const std::size_t before = service_->records().size();
  api_->DIruPlaceSearch(request);
  waitForReports();

  const Value seen = recordNumber(before + 1);
  EXPECT_EQ(seen["path"].stringValue(), "/v3/pb");
  EXPECT_TRUE(seen["signed"].boolValue()) << seen["ts"].stringValue();
  EXPECT_EQ(seen["user_agent"].stringValue(), "DIRU SDK iOS Search 2.5.0");
  // The sid equals the place request's search type, 2.
  EXPECT_EQ(seen["sid"].integerValue(), 2);
  EXPECT_EQ(seen["header"]["key"].stringValue(), "test-key");
  // After requiring group-buy and discount, the request reports requireExtension as true (checked
  // at the end), and the header asks for "all".
  EXPECT_EQ(seen["header"]["extensions"].stringValue(), "all");
  EXPECT_EQ(seen["header"]["language"].stringValue(), "zh_CN");
  EXPECT_TRUE(seen["header"]["wifi_mac"].isNull());
  const Value& body = seen["body"];
  EXPECT_EQ(body["keywords"].stringValue(), "咖啡");
  EXPECT_EQ(body["city"].count(), 2u);
  EXPECT_EQ(body["filter"].count(), 1u);
  // The requirements set on the request and the star from the filter merge into one filter text.
  EXPECT_EQ(body["filter"][0].stringValue(), "groupbuy:1|discount:1|star:3");
  // Radius is always written, location and polygon only when set.
  EXPECT_EQ(body["radius"].integerValue(), 0);
  EXPECT_FALSE(body["radius"].isNull());
  EXPECT_TRUE(body["location"].isNull());
  EXPECT_TRUE(body["polygon"].isNull());
  EXPECT_EQ(body["id"].stringValue(), "");
  // An unset id is sent as an empty text that is present.
  EXPECT_FALSE(body["id"].isNull());
  EXPECT_TRUE(request->requireExtension());

  ASSERT_EQ(delegate_->heard.size(), 1u);
  // The delegate gets back the very request object it was given.
  EXPECT_EQ(delegate_->heard[0].request, request);
  auto response = std::dynamic_pointer_cast<DIruPlaceSearchResponse>(delegate_->heard[0].response);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->count, 4);
  ASSERT_TRUE(response->pois);
  EXPECT_EQ(response->pois->size(), 4u);
  EXPECT_EQ((*response->pois)[0]->name, "咖啡馆");
}

TEST_F(SearchAPI, PlaceRequestVariants) {
  // One request carries a filter with nothing set. The other has a location, a negative radius, a
  // two-point polygon and extension data asked for, but no filter.
  auto emptyFilter = std::make_shared<DIruPlaceSearchRequest>();
  emptyFilter->setSearchFilter(std::make_shared<DIruPlaceSearchFilter>());
  auto located = std::make_shared<DIruPlaceSearchRequest>();
  located->setLocation(DIruGeoPoint::locationWithLatitude(39.9, 116.4));
  located->setRadius(-1);
  located->setPolygon(DIruGeoPolygon::polygonWithPoints(
      {{DIruGeoPoint::locationWithLatitude(1, 2), DIruGeoPoint::locationWithLatitude(3, 4)}}));
  located->setRequireExtension(true);

  const std::size_t records = service_->records().size();
  api_->DIruPlaceSearch(emptyFilter);
  api_->DIruPlaceSearch(located);
  // Both are sent before waiting, so both are in flight at once.
  waitForReports(2);
  std::vector<Value> seen = service_->records();
  ASSERT_EQ(seen.size(), records + 2);
  // The two may arrive in either order.
  const Value& first = seen[records]["body"]["location"].isNull() ? seen[records] : seen[records + 1];
  const Value& second = &first == &seen[records] ? seen[records + 1] : seen[records];
  EXPECT_EQ(first["body"]["filter"].count(), 1u);
  // A filter with nothing set is still sent, as one empty text.
  EXPECT_EQ(first["body"]["filter"][0].stringValue(), "");
  EXPECT_EQ(first["header"]["extensions"].stringValue(), "base");
  EXPECT_EQ(second["body"]["location"]["lon"].doubleValue(), 116.4);
  EXPECT_EQ(second["body"]["radius"].integerValue(), 4294967295);  // the low 32 bits of -1
  EXPECT_EQ(second["body"]["polygon"]["type"].stringValue(), "POLYGON");
  EXPECT_EQ(second["body"]["polygon"]["points"].count(), 2u);
  EXPECT_EQ(second["body"]["polygon"]["points"][1]["lat"].doubleValue(), 3);
  // With no filter object, the field is left out entirely.
  EXPECT_TRUE(second["body"]["filter"].isNull());
  EXPECT_EQ(second["header"]["extensions"].stringValue(), "all");
}

// Each remaining kind is sent in turn. Each must reach the service with its own search type as sid
// and its own body fields, then deliver a response of its own class.
TEST_F(SearchAPI, EveryKindSendsItsMessageAndGetsItsResponse) {
  auto origin = DIruGeoPoint::locationWithLatitude(31.23, 121.47);
  auto navigation = std::make_shared<DIruNavigationSearchRequest>();
  navigation->setOrigin(origin);
  navigation->setAvoidpolygons(DIruList<DIruGeoPolygon>{
      {DIruGeoPolygon::polygonWithPoints({{origin, origin, origin}}),
       DIruGeoPolygon::polygonWithPoints({{origin, origin, origin, origin}})}});
  // Extension data is asked for only on navigation, so only that case expects "all".
  navigation->setRequireExtension(true);
  auto tips = std::make_shared<DIruInputTipsSearchRequest>();
  tips->setKeywords("天");
  auto geocode = std::make_shared<DIruGeocodeSearchRequest>();
  geocode->setAddress("长安街");
  auto regeocode = std::make_shared<DIruReGeocodeSearchRequest>();
  regeocode->setRadius(500);
  auto line = std::make_shared<DIruBusLineSearchRequest>();
  line->setUid("L1");
  auto stop = std::make_shared<DIruBusStopSearchRequest>();
  stop->setKeywords("天安门");
  auto district = std::make_shared<DIruDistrictSearchRequest>();
  district->setKeywords("北京");

  struct Case {
    const char* kind;
    std::int64_t sid;
    std::function<void()> send;
    const char* extensions;
    std::function<void(const Value& body)> checkBody;
    std::function<bool(const std::shared_ptr<Object>&)> isResponse;
  };
  // is takes a typed null pointer only for its type and returns a check that the delivered
  // response is of that class.
  auto is = [](auto* typed) {
    return [](const std::shared_ptr<Object>& r) {
      return std::dynamic_pointer_cast<std::remove_pointer_t<decltype(typed)>>(r) != nullptr;
    };
  };
  const Case cases[] = {
      {"navigation", 20, [&] { api_->DIruNavigationSearch(navigation); }, "all",
       [](const Value& body) {
         EXPECT_EQ(body["avoidpolygons"].count(), 2u);
         EXPECT_EQ(body["avoidpolygons"][0]["points"].count(), 3u);
         EXPECT_EQ(body["avoidpolygons"][1]["points"].count(), 4u);
         EXPECT_EQ(body["origin"]["lat"].doubleValue(), 31.23);
         // A destination never set is sent as (0, 0), present.
         EXPECT_FALSE(body["destination"].isNull());
         EXPECT_EQ(body["destination"]["lat"].doubleValue(), 0);
         EXPECT_TRUE(body["cityd"].isNull());
       },
       is(static_cast<DIruNavigationSearchResponse*>(nullptr))},
      {"inputtips", 9, [&] { api_->DIruInputTipsSearch(tips); }, "base",
       [](const Value& body) {
         EXPECT_EQ(body["keywords"].stringValue(), "天");
         EXPECT_TRUE(body["datatype"].isNull());
       },
       is(static_cast<DIruInputTipsSearchResponse*>(nullptr))},
      {"geocode", 5, [&] { api_->DIruGeocodeSearch(geocode); }, "base",
       [](const Value& body) { EXPECT_EQ(body["address"].stringValue(), "长安街"); },
       is(static_cast<DIruGeocodeSearchResponse*>(nullptr))},
      {"regeocode", 6, [&] { api_->DIruReGoecodeSearch(regeocode); }, "base",
       [](const Value& body) {
         EXPECT_EQ(body["radius"].integerValue(), 500);
         // Location was never set on the reverse geocode request, yet it is present; the empty
         // poiid filter is sent as well.
         EXPECT_FALSE(body["location"].isNull());
         EXPECT_EQ(body["poiid_filter"].stringValue(), "");
       },
       is(static_cast<DIruReGeocodeSearchResponse*>(nullptr))},
      {"line", 14, [&] { api_->DIruBusLineSearch(line); }, "base",
       [](const Value& body) {
         EXPECT_EQ(body["id"].stringValue(), "L1");
         // Offset 20 and page 1 are the request defaults.
         EXPECT_EQ(body["offset"].integerValue(), 20);
         EXPECT_EQ(body["page"].integerValue(), 1);
       },
       is(static_cast<DIruBusLineSearchResponse*>(nullptr))},
      {"stop", 8, [&] { api_->DIruBusStopSearch(stop); }, "base",
       [](const Value& body) {
         EXPECT_EQ(body["keywords"].stringValue(), "天安门");
         EXPECT_TRUE(body["id"].isNull());
       },
       is(static_cast<DIruBusStopSearchResponse*>(nullptr))},
      {"district", 22, [&] { api_->DIruDistrictSearch(district); }, "base",
       [](const Value& body) {
         EXPECT_EQ(body["keywords"].stringValue(), "北京");
         EXPECT_TRUE(body["subdistrict"].isNull());
       },
       is(static_cast<DIruDistrictSearchResponse*>(nullptr))},
  };
  // Language 2 is set once for all cases, and every header is expected to ask for zh_CN.
  api_->setLanguage(2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // Counts are taken before each send, so every case checks only its own record and report.
    const std::size_t records = service_->records().size();
    const std::size_t reports = delegate_->heard.size();
    c.send();
    // Each case waits for its own report before the next one is sent.
    waitForReports(reports + 1);
    const Value seen = recordNumber(records + 1);
    EXPECT_TRUE(seen["signed"].boolValue());
    EXPECT_EQ(seen["kind"].stringValue(), c.kind);
    EXPECT_EQ(seen["sid"].integerValue(), c.sid);
    EXPECT_EQ(seen["header"]["extensions"].stringValue(), c.extensions);
    EXPECT_EQ(seen["header"]["language"].stringValue(), "zh_CN");
    c.checkBody(seen["body"]);
    ASSERT_EQ(delegate_->heard.size(), reports + 1);
    EXPECT_TRUE(c.isResponse(delegate_->heard.back().response));
  }
}

TEST_F(SearchAPI, LanguageZeroAsksForEnglish) {
  // Language 0 asks for en, unlike language 2 in the test above.
  api_->setLanguage(0);
  const std::size_t records = service_->records().size();
  api_->DIruGeocodeSearch(std::make_shared<DIruGeocodeSearchRequest>());
  EXPECT_EQ(recordNumber(records + 1)["header"]["language"].stringValue(), "en");
  // Drains the report before the test ends.
  waitForReports();
}

TEST_F(SearchAPI, ErrorsReachTheDelegateWithTheirCodes) {
  struct Case {
    const char* name;
    std::string faults;
    std::int64_t code;
    const char* description;
  };
  // Raw replies are hex: "000000" is three bytes, too short for a length, and "0000ffff0801"
  // claims a header of 0xffff bytes with only two present. Any non-success HTTP status, even 304,
  // counts as failing to connect.
  const Case cases[] = {
      {"HTTP 404", R"({"http_status": 404})", DIruSearchError_CANNOT_CONNECT_TO_HOST, "服务器连接失败"},
      {"HTTP 304", R"({"http_status": 304})", DIruSearchError_CANNOT_CONNECT_TO_HOST, "服务器连接失败"},
      {"status 0, OVER_QUOTA", R"({"reply": "over_quota"})", DIruSearchError_OVER_QUOTA, "请求超出配额"},
      {"unknown info", R"({"reply": "unknown_info"})", DIruSearchError_UNKNOWN_ERROR, "服务维护中"},
      {"no body section", R"({"reply": "header_only"})", DIruSearchError_PROTOCOL_ERROR, "协议解析错误"},
      {"three bytes", R"({"raw": "000000"})", DIruSearchError_PROTOCOL_ERROR, "协议解析错误"},
      {"header length past the end", R"({"raw": "0000ffff0801"})", DIruSearchError_PROTOCOL_ERROR, "协议解析错误"},
      // A header that does not parse (status 1, then a field running past its
      // section) and a body that does not parse are protocol errors, never
      // successes with missing data.
      {"garbage header", R"({"raw": "000000040802120900000000"})", DIruSearchError_PROTOCOL_ERROR,
       "协议解析错误"},
      {"garbage body", R"({"raw": "000000020802000000030a05ff"})", DIruSearchError_PROTOCOL_ERROR,
       "协议解析错误"},
      {"closed mid-body", R"({"close_mid_body": true})", DIruSearchError_CANNOT_CONNECT_TO_HOST, "服务器连接失败"},
  };
  // In the garbage body reply, the header is two bytes giving status 1. Then comes a body length
  // of 3, whose bytes start a field of length 5 with only one byte left.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service_->setFaults(c.faults);
    // Cleared so that lastErrorCode reads this case's report and not an earlier one.
    delegate_->heard.clear();
    api_->DIruPlaceSearch(std::make_shared<DIruPlaceSearchRequest>());
    EXPECT_EQ(lastErrorCode(), c.code);
    // Domain and text are checked only when an error arrived; otherwise the code check has already
    // failed.
    if (!delegate_->heard.empty() && delegate_->heard.back().error) {
      EXPECT_EQ(delegate_->heard.back().error->domain(), kDIruSearchErrorDomain);
      EXPECT_EQ(delegate_->heard.back().error->localizedDescription(), c.description);
    }
  }
}

TEST_F(SearchAPI, SilentServiceTimesOut) {
  service_->setFaults(R"({"no_reply": true})");
  // With a one-second timeout and a service that never replies, the request ends as timed out.
  api_->setTimeOut(1);
  api_->DIruPlaceSearch(std::make_shared<DIruPlaceSearchRequest>());
  EXPECT_EQ(lastErrorCode(), DIruSearchError_TIMED_OUT);
}

TEST_F(SearchAPI, AddressesThatCannotBeReached) {
  struct Case {
    const char* address;
    std::int64_t code;
  };
  // A text that is no URL and an ftp URL are both rejected as bad addresses; a loopback port with
  // nothing listening refuses the connection.
  const Case cases[] = {
      {"not a url at all", DIruSearchError_BAD_URL},
      {"ftp://127.0.0.1/v3/pb", DIruSearchError_BAD_URL},
      // A closed port on loopback refuses the connection.
      {"http://127.0.0.1:1/v3/pb", DIruSearchError_CANNOT_CONNECT_TO_HOST},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    // Cleared for each case, for the same reason as in the error test.
    delegate_->heard.clear();
    api_->setServerBaseAddress(std::string(c.address));
    api_->DIruPlaceSearch(std::make_shared<DIruPlaceSearchRequest>());
    EXPECT_EQ(lastErrorCode(), c.code);
  }
}

TEST_F(SearchAPI, MessageFormWhenTheErrorFormIsNotAnswered) {
  // With the error form declined and the message form accepted, the failure arrives as text.
  delegate_->answersErrors = false;
  delegate_->answersMessages = true;
  service_->setFaults(R"({"reply": "over_quota"})");
  api_->DIruPlaceSearch(std::make_shared<DIruPlaceSearchRequest>());
  waitForReports();
  ASSERT_EQ(delegate_->heard.size(), 1u);
  // The message joins the error domain and the localized description with " - ".
  EXPECT_EQ(delegate_->heard[0].message, "DIruSearchErrorDomain - 请求超出配额");
}

TEST_F(SearchAPI, ARequestInFlightIsNotSentTwice) {
  // The delay keeps the first exchange in flight while the same object is sent again.
  service_->setFaults(R"({"delay": 0.3})");
  auto request = std::make_shared<DIruGeocodeSearchRequest>();
  const std::size_t records = service_->records().size();
  api_->DIruGeocodeSearch(request);
  // This second send of the same object is dropped, not queued.
  api_->DIruGeocodeSearch(request);
  EXPECT_TRUE(api_->containsRequest(request));
  waitForReports();
  // Once answered, the same object may go again.
  EXPECT_FALSE(api_->containsRequest(request));
  // Clearing the faults lets the third send be answered without delay.
  service_->setFaults("{}");
  api_->DIruGeocodeSearch(request);
  waitForReports(2);
  // Three sends of one object gave two records and two reports; the middle send was dropped.
  EXPECT_EQ(service_->records().size(), records + 2);
  EXPECT_EQ(delegate_->heard.size(), 2u);
}

TEST_F(SearchAPI, ReleasingTheAPICancelsWhatIsInFlight) {
  service_->setFaults(R"({"delay": 0.2})");
  const std::size_t records = service_->records().size();
  api_->DIruPlaceSearch(std::make_shared<DIruPlaceSearchRequest>());
  // Waits until the service holds the request, so it is truly in flight when the API is released.
  recordNumber(records + 1);
  api_.reset();
  // The reply comes and goes with nobody to hear it.
  RunLoop::current().runUntil([] { return false; }, 0.6);
  EXPECT_TRUE(delegate_->heard.empty());
}

// Counts deliveries into a counter that outlives it.
class CountingDelegate : public DIruSearchDelegate {
 public:
  // The counter lives on the test's stack, so the test can still read it after the delegate is
  // gone.
  explicit CountingDelegate(std::atomic<int>* calls) : calls_(calls) {}
  void onPlaceSearchDone(const std::shared_ptr<DIruPlaceSearchRequest>&,
                         const std::shared_ptr<DIruPlaceSearchResponse>&) override { ++*calls_; }

 private:
  std::atomic<int>* calls_;
};

TEST_F(SearchAPI, ADelegateGoneBeforeDeliveryHearsNothing) {
  std::atomic<int> calls{0};
  auto delegate = std::make_shared<CountingDelegate>(&calls);
  // The test keeps its own pointer and drops it below; zero calls are expected, so delivery must
  // not keep this delegate alive.
  api_->setDelegate(delegate);
  // The exchange runs on a thread of its own, so that the main queue (where
  // delivery happens) stays still while the reply is handled.
  auto request = std::make_shared<DIruPlaceSearchRequest>();
  platform::threads::Thread caller("search-caller");
  // The search is started on the caller thread's run loop rather than on the main one.
  platform::threads::performOnRunLoop(caller.runLoop(), [&] { api_->DIruPlaceSearch(request); }, true);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Polls every 5 ms, for at most 30 seconds, until the API no longer lists the request. The main
  // loop does not turn meanwhile, so a delivery queued for it waits.
  while (api_->containsRequest(request) && std::chrono::steady_clock::now() < deadline) {
    platform::threads::Thread::sleepFor(0.005);
  }
  ASSERT_FALSE(api_->containsRequest(request));
  platform::threads::Thread::sleepFor(0.05);  // margin for the delivery to be queued
  // The delegate is dropped while its delivery still waits on the main queue.
  delegate.reset();
  // Turning the main loop for 0.3 seconds lets the queued delivery run; it must then find no
  // delegate.
  RunLoop::current().runUntil([] { return false; }, 0.3);
  EXPECT_EQ(calls, 0);
}

}  // namespace

namespace {

// Settings are pointed at a file in a temporary directory, so the default and stored addresses are
// checked without touching the usual settings file.
TEST(SearchAPISettings, ServiceAddressComesFromTheSettings) {
  courier::testing::TempDir dir("courier-search-settings");
  auto& settings = platform::base::UserDefaults::standardUserDefaults();
  // Kept so the previous settings file can be restored at the end; every check here is an EXPECT,
  // so a failed check still reaches the restore.
  const auto original = settings.file();
  platform::base::UserDefaults::resetStandardUserDefaults(dir.file("settings.plist"));
  // With no stored address, init uses the default.
  EXPECT_EQ(DIruSearchAPI::init()->serverBaseAddress(), DIruSearchAPI::kDefaultServerBaseAddress);
  // A stored address is read when the API is created.
  settings.setString(DIruSearchAPI::kServerBaseAddressSettingKey, "http://127.0.0.1:8/v3/pb");
  auto api = DIruSearchAPI::init();
  EXPECT_EQ(api->serverBaseAddress(), "http://127.0.0.1:8/v3/pb");
  // An empty text and no value are both ignored, leaving the stored address in place.
  api->setServerBaseAddress(std::string());
  api->setServerBaseAddress(std::nullopt);
  EXPECT_EQ(api->serverBaseAddress(), "http://127.0.0.1:8/v3/pb");
  platform::base::UserDefaults::resetStandardUserDefaults(original);
}

}  // namespace
