// The transport: the signing values, the URL request it builds, one exchange
// per connection, and cancel racing completion.

#include <atomic>
#include <memory>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "platform/base/bundle.h"
#include "platform/net/stream_error.h"
#include "platform/threads/run_loop.h"
#include "platform/threads/thread.h"
#include "search/diru_search_connection.h"
#include "search/diru_search_errors.h"
#include "search/diru_search_md5.h"
#include "tests/search/search_service.h"

namespace {

using namespace courier::search;
using platform::base::Error;
using platform::threads::RunLoop;

TEST(SearchSigning, TimestampAndScode) {
  const std::string ts = DIruSearchConnection::createTimestampString();
  // A timestamp is all digits, at least thirteen of them, with '1' in the next-to-last place.
  ASSERT_GE(ts.size(), 13u);
  EXPECT_EQ(ts[ts.size() - 2], '1');
  EXPECT_EQ(ts.find_first_not_of("0123456789"), std::string::npos);

  const std::string identifier = platform::base::Bundle::main().identifier();
  // The scode is the MD5 text of the bundle identifier, the seconds and the params, joined by
  // colons. From "1700000000113", only "1700000000" goes into the hash.
  EXPECT_EQ(DIruSearchConnection::createScodeParamWithParamString("cGFyYW1z", "1700000000113"),
            asStringFromMD5(identifier + ":1700000000:cGFyYW1z"));
}

TEST(SearchSigning, URLRequestCarriesTheSigningHeaders) {
  const std::string frame(3000, '\x01');
  // The address is port 9 on the loopback. The connection is built but never started, so nothing
  // is sent.
  auto connection = DIruSearchConnection::initWithRequest(
      DIruSearchRequest::initWithPostData(frame, std::string("http://127.0.0.1:9/v3/pb"), 20, std::string("post")),
      {});
  ASSERT_TRUE(connection->URLRequest());
  const auto& request = *connection->URLRequest();
  EXPECT_EQ(request.httpMethod(), "POST");
  EXPECT_EQ(request.httpBody(), frame);
  EXPECT_EQ(request.timeoutInterval(), 20);
  const std::string params = *request.valueForHTTPHeaderField("params");
  // The 3000 body bytes become 4000 header characters, four for every three bytes.
  EXPECT_EQ(params.size(), 4000u);  // the whole body, on one line
  EXPECT_EQ(params.find('\n'), std::string::npos);
  EXPECT_EQ(request.valueForHTTPHeaderField("scode"),
            DIruSearchConnection::createScodeParamWithParamString(params, *request.valueForHTTPHeaderField("ts")));
  EXPECT_EQ(request.valueForHTTPHeaderField("User-Agent"), "DIRU SDK iOS Search 2.5.0");
  // Building the request does not start the exchange.
  EXPECT_FALSE(connection->isConnecting());

  // A request whose method is "get" goes out as GET and drops the body.
  auto get = DIruSearchConnection::initWithRequest(
      DIruSearchRequest::initWithPostData(frame, std::string("http://127.0.0.1:9/"), 20, std::string("get")), {});
  EXPECT_EQ(get->URLRequest()->httpMethod(), "GET");
  EXPECT_EQ(get->URLRequest()->httpBody(), "");
}

TEST(SearchErrors, NamesAndURLErrors) {
  struct Case {
    std::optional<std::string> name;
    std::int64_t code;
    std::string description;
  };
  const Case cases[] = {{"OVER_QUOTA", 7, "请求超出配额"},
                        {"UNKNOWN_ERROR", 1, "未知错误"},
                        {"CANNOT_CONNECT_TO_HOST", 14, "服务器连接失败"},
                        {"not in the table", 1, "not in the table"}};
  // A name in the table gets its own code and description. A name outside the table gets code 1,
  // with the name itself as the description.
  for (const auto& c : cases) {
    const Error error = searchErrorWithInfo(c.name);
    EXPECT_EQ(error.domain(), kDIruSearchErrorDomain);
    EXPECT_EQ(error.code(), c.code);
    EXPECT_EQ(error.localizedDescription(), c.description);
  }
  // No name at all also gives code 1, but with an empty userInfo.
  EXPECT_EQ(searchErrorWithInfo(std::nullopt).code(), 1);
  EXPECT_TRUE(searchErrorWithInfo(std::nullopt).userInfo().empty());

  namespace net = platform::net;
  struct UrlCase {
    std::int64_t code;
    const char* name;
  };
  const UrlCase urlCases[] = {{net::kNetworkErrorNotConnectedToInternet, "NOT_CONNECTED_TO_INTERNET"},
                              {net::kNetworkErrorCannotFindHost, "CANNOT_FIND_HOST"},
                              {net::kNetworkErrorUnsupportedURL, "BAD_URL"},
                              {net::kNetworkErrorBadURL, "BAD_URL"},
                              {net::kNetworkErrorTimedOut, "TIMED_OUT"},
                              {net::kNetworkErrorCannotConnectToHost, "CANNOT_CONNECT_TO_HOST"},
                              {net::kPOSIXErrorConnectionRefused, "CANNOT_CONNECT_TO_HOST"}};
  // Both the unsupported and the malformed URL errors map to BAD_URL, and the POSIX refusal maps
  // like a host that cannot be reached. The domain "any" plays no part in the mapping.
  for (const auto& c : urlCases) EXPECT_EQ(searchErrorNameForURLError(Error("any", c.code)), c.name) << c.code;

  // Failures keep their domain and code and only their description.
  Error refused(net::kPOSIXErrorDomain, net::kPOSIXErrorConnectionRefused, "refused");
  refused.setUserInfoValue("extra", platform::base::Value(1));
  const Error mapped = transportErrorFromPlatformError(refused);
  EXPECT_EQ(mapped.domain(), net::kPOSIXErrorDomain);
  EXPECT_EQ(mapped.code(), net::kPOSIXErrorConnectionRefused);
  // The added "extra" entry is dropped, so one entry remains.
  EXPECT_EQ(mapped.userInfo().size(), 1u);
  // Without a description, nothing remains in userInfo.
  EXPECT_EQ(transportErrorFromPlatformError(Error(net::kPOSIXErrorDomain, 111)).userInfo().size(), 0u);
}

using SearchConnection = courier::search::testing::SearchServiceTest;

TEST_F(SearchConnection, OneExchangePerConnection) {
  std::atomic<int> calls{0};
  std::optional<std::string> result;
  const std::size_t records = service_->records().size();
  auto connection = DIruSearchConnection::initWithRequest(
      DIruSearchRequest::initWithPostData("no frame", service_->url()),
      [&](const std::shared_ptr<DIruSearchConnection>&, std::optional<std::string> data, std::optional<Error>) {
        // The handler runs off the main thread, which is why the counter is atomic.
        EXPECT_FALSE(RunLoop::isMainThread());
        result = std::move(data);
        ++calls;
      });
  connection->start();
  EXPECT_TRUE(connection->isConnecting());
  // A second start while the exchange is running is ignored: the test expects one call and one
  // record.
  connection->start();
  EXPECT_TRUE(RunLoop::current().runUntil([&] { return calls == 1; }, 30));
  EXPECT_FALSE(connection->isConnecting());
  // Once the exchange has finished, cancel reports false because there is nothing left to stop.
  EXPECT_FALSE(connection->cancel());
  connection->start();
  // The false predicate just lets the loop run for 0.2 seconds, long enough for a wrongly started
  // second exchange to show up.
  RunLoop::current().runUntil([] { return false; }, 0.2);
  EXPECT_EQ(calls, 1);
  // Exactly one request reached the service across all three starts.
  EXPECT_EQ(service_->records().size(), records + 1);
  // The service could not read the frame and said so in a frame of its own.
  ASSERT_TRUE(result);
  EXPECT_GT(result->size(), 8u);
}

TEST_F(SearchConnection, CancelledBeforeStartNeverStarts) {
  std::atomic<int> calls{0};
  const std::size_t records = service_->records().size();
  auto connection = DIruSearchConnection::initWithRequest(
      DIruSearchRequest::initWithPostData("x", service_->url()),
      [&](const std::shared_ptr<DIruSearchConnection>&, std::optional<std::string>, std::optional<Error>) { ++calls; });
  // Cancelling before start succeeds, and after that start does nothing.
  EXPECT_TRUE(connection->cancel());
  connection->start();
  EXPECT_FALSE(connection->isConnecting());
  RunLoop::current().runUntil([] { return false; }, 0.2);
  EXPECT_EQ(calls, 0);
  // The service saw no request.
  EXPECT_EQ(service_->records().size(), records);
}

TEST_F(SearchConnection, CancelAndCompletionExcludeEachOther) {
  // Each exchange is cancelled from another thread at a random moment around
  // its completion. Exactly one of the two may win: a cancelled exchange never
  // calls back, a finished one always does.
  constexpr int kExchanges = 40;
  std::atomic<int> calls{0};
  int cancelled = 0;
  // A fixed seed gives the same delays on every run.
  std::mt19937 random(12);
  for (int i = 0; i < kExchanges; ++i) {
    auto connection = DIruSearchConnection::initWithRequest(
        DIruSearchRequest::initWithPostData("x", service_->url()),
        [&](const std::shared_ptr<DIruSearchConnection>&, std::optional<std::string>, std::optional<Error>) {
          ++calls;
        });
    connection->start();
    std::atomic<bool> cancelDone{false};
    std::atomic<bool> cancelWon{false};
    // The delay is 0 to 2999 microseconds; for example, a draw of 1500 waits 0.0015 seconds.
    const double delay = static_cast<double>(random() % 3000) / 1e6;
    // The thread holds its own copy of connection, so the connection stays alive while cancel
    // runs.
    platform::threads::Thread canceller("search-cancel", [&, connection, delay] {
      platform::threads::Thread::sleepFor(delay);
      cancelWon = connection->cancel();
      cancelDone = true;
    });
    const int before = calls;
    // Waits until cancel has returned and either cancel won or the handler ran for this exchange.
    RunLoop::current().runUntil([&] { return cancelDone && (cancelWon || calls > before); }, 30);
    canceller.join();
    if (cancelWon) ++cancelled;
  }
  // Exchanges whose cancel lost must each call back once, even if the handler arrives after its
  // loop step.
  RunLoop::current().runUntil([&] { return calls >= kExchanges - cancelled; }, 30);
  // The pause lets any stray callback from a cancelled exchange arrive, where it would show up as
  // an extra call.
  platform::threads::Thread::sleepFor(0.1);
  EXPECT_EQ(calls, kExchanges - cancelled) << cancelled << " cancelled";
}

}  // namespace
