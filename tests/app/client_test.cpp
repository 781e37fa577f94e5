// cyHttp against the stand-in service: what reaches the wire.
#include <gtest/gtest.h>

#include "app/cy_http.h"
#include "tests/app/app_fixture.h"

namespace courier::app::testing {
namespace {

using platform::base::Value;

class ClientTest : public AppTest {
 protected:
  Value send(const std::shared_ptr<http::NKHTTPRequest>& request) {
    const std::size_t before = peer_->logSize();
    request->startAsynchronous();
    EXPECT_TRUE(runUntil([&] { return request->isFinished(); }));
    EXPECT_TRUE(runUntil([&] { return peer_->logSize() > before; }));
    auto records = peer_->logSince(before);
    return records.empty() ? Value() : records.back();
  }
};

// Each key, value and path element is escaped on its own before the separators are added, so '&',
// '=' and '/' inside data stay data. For example, "24/68" becomes 24%2F68, and each UTF-8 byte of
// the Chinese text becomes a %XX triple. A null key or an empty dictionary leaves the path bare.
TEST(ClientPathTest, EscapesEachPartBeforeJoiningThem) {
  struct Case {
    const char* name;
    Value key;
    const char* expected;
  } cases[] = {
      {"null key", Value(), "/courierController/mySaveCabinet"},
      {"digits unchanged", Value::dictionary({{"userId", 12}}), "/courierController/mySaveCabinet?userId=12"},
      {"space and Chinese", Value::dictionary({{"q", "阳光 花园"}}),
       "/courierController/mySaveCabinet?q=%E9%98%B3%E5%85%89%20%E8%8A%B1%E5%9B%AD"},
      {"separators in a value stay data", Value::dictionary({{"lockerId", "LZ1001&userId=7"}}),
       "/courierController/mySaveCabinet?lockerId=LZ1001%26userId%3D7"},
      {"separators in a key", Value::dictionary({{"a&b", "c"}}), "/courierController/mySaveCabinet?a%26b=c"},
      {"path elements", Value::array({"13800138000", "24/68"}),
       "/courierController/mySaveCabinet/13800138000/24%2F68"},
      {"empty dictionary", Value::dictionary(), "/courierController/mySaveCabinet"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cyHttp::pathAndQuery("/courierController/mySaveCabinet", c.key).value_or("<none>"), c.expected)
        << c.name;
  }
  // Plain text is neither a null key, a dictionary nor an array, so no path is built. HTTPGet
  // refuses a number, and HTTPPost refuses an array.
  EXPECT_FALSE(cyHttp::pathAndQuery("/x", Value("text")));
  EXPECT_FALSE(cyHttp::HTTPGet(nullptr, "/x", Value(3)));
  EXPECT_FALSE(cyHttp::HTTPPost(nullptr, "/x", Value::array({"a"})));
}

TEST_F(ClientTest, GetSendsFixedHeadersAndTheTokenOnlyWhenThereIsOne) {
  auto record = send(cyHttp::HTTPGet(nullptr, "/courierController/cabinetDetail",
                                     Value::dictionary({{"lockerId", "阳光 & 花园"}})));
  EXPECT_EQ(record["method"].stringValue(), "GET");
  EXPECT_EQ(pairValue(record["query"], "lockerId").stringValue(), "阳光 & 花园");
  EXPECT_EQ(record["query"].count(), 1u) << "the '&' inside the value added no parameter";
  const Value& headers = record["headers"];
  EXPECT_EQ(headers["VersionCode"].stringValue(), "1");
  EXPECT_EQ(headers["ChannelID"].stringValue(), "1000");
  EXPECT_EQ(headers["Accept"].stringValue(), "application/json");
  EXPECT_FALSE(headers.contains("JSESSIONID"));

  // A token adds the JSESSIONID header; an empty token removes it again, as the nullopt in SetUp
  // does.
  cyHttp::HTTPSetCookie("abc123");
  EXPECT_EQ(send(cyHttp::HTTPGet(nullptr, "/x", Value()))["headers"]["JSESSIONID"].stringValue(), "abc123");
  cyHttp::HTTPSetCookie("");
  EXPECT_FALSE(send(cyHttp::HTTPGet(nullptr, "/x", Value()))["headers"].contains("JSESSIONID"));
}

// With "file", an array of byte values becomes parts named 0.jpg, 1.jpg and so on. With "file/png"
// the extension becomes png. Comma-separated paths are sent under their own file names. Every part
// uses the field name "file".
TEST_F(ClientTest, PostSendsFieldsAndFilePartsUnderTheFieldFile) {
  courier::testing::TempDir dir("courier-post");
  const std::string a = dir.writeFile("a.txt", "first");
  const std::string b = dir.writeFile("b.txt", "second!");
  struct Case {
    const char* name;
    const char* key;
    Value value;
    std::vector<std::string> names;
  } cases[] = {
      {"data objects", "file", Value::array({Value(platform::base::Bytes{1, 2, 3}), Value(platform::base::Bytes{4})}),
       {"0.jpg", "1.jpg"}},
      {"extension from the key", "file/png", Value::array({Value(platform::base::Bytes{9}), Value(platform::base::Bytes{8})}),
       {"0.png", "1.png"}},
      {"paths", "file", Value(a + "," + b), {"a.txt", "b.txt"}},
  };
  for (const auto& c : cases) {
    auto request = cyHttp::HTTPPost(nullptr, "/opinion/add",
                                    Value::dictionary({{"content", "意见 & 建议"}, {c.key, c.value}}));
    ASSERT_TRUE(request);
    auto record = send(request);
    EXPECT_EQ(pairValue(record["form"], "content").stringValue(), "意见 & 建议") << c.name;
    const Value& files = record["files"];
    ASSERT_EQ(files.count(), c.names.size()) << c.name;
    for (std::size_t i = 0; i < c.names.size(); ++i) {
      EXPECT_EQ(files[i][0].stringValue(), "file") << c.name;
      EXPECT_EQ(files[i][1].stringValue(), c.names[i]) << c.name;
    }
  }
  // Checks the newest logged request, from the last case, for a multipart body.
  EXPECT_TRUE(peer_->logSince(logStart_).back()["headers"]["Content-Type"].stringValue().starts_with(
      "multipart/form-data"));
}

TEST_F(ClientTest, DownloadsComeFromTheCacheOnceStored) {
  // The token is set so the test can show that downloads leave it out.
  cyHttp::HTTPSetCookie("token-not-for-downloads");
  // The cache lives as long as the test process; each test uses its own image.
  const std::string url = "http://" + peer_->host() + "/vorrim/images/download.png";
  auto first = cyHttp::HTTPDownload(nullptr, url);
  auto record = send(first);
  EXPECT_EQ(first->responseStatusCode(), 200);
  EXPECT_EQ(record["headers"]["Accept"].stringValue(), "*/*");
  EXPECT_FALSE(record["headers"].contains("JSESSIONID"));
  EXPECT_FALSE(record["headers"].contains("VersionCode"));
  const auto png = first->responseData();
  ASSERT_TRUE(png && png->starts_with("\x89PNG"));

  const std::size_t before = peer_->logSize();
  auto second = cyHttp::HTTPDownload(nullptr, url);
  second->startAsynchronous();
  ASSERT_TRUE(runUntil([&] { return second->isFinished(); }));
  EXPECT_TRUE(second->didUseCachedResponse());
  EXPECT_EQ(second->responseData(), png);
  // Gives any network request 0.2 seconds to reach the log before the count is compared.
  drainMain(0.2);
  EXPECT_EQ(peer_->logSize(), before) << "a stored copy answers without the network";
}

TEST_F(ClientTest, CachedFetchRevalidatesAndFallsBackToTheStoredCopy) {
  const std::string url = "http://" + peer_->host() + "/vorrim/images/fetch.png";
  // The first fetch stores the file; the second asks with If-None-Match and gets the same bytes
  // back.
  auto fresh = cyHttp::HTTPGetCacheFile(Value(url));
  ASSERT_TRUE(fresh && fresh->starts_with("\x89PNG"));
  auto revalidated = cyHttp::HTTPGetCacheFile(Value(url));
  EXPECT_EQ(revalidated, fresh);
  auto asked = peer_->logSince(logStart_);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_TRUE(asked[1]["headers"].contains("If-None-Match")) << "the second fetch asks whether it changed";

  peer_->setControl(Value::dictionary({{"faults", Value::array({Value::dictionary({{"close", true}})})}}));
  EXPECT_EQ(cyHttp::HTTPGetCacheFile(Value(url)), fresh) << "a failed request falls back to the stored copy";

  struct Case {
    const char* name;
    Value url;
  } refused[] = {
      {"not text", Value(12)},
      {"not http", Value("https://" + peer_->host() + "/vorrim/images/a.png")},
      {"not a 200", Value("http://" + peer_->host() + "/elsewhere")},
  };
  // The fault is cleared first, so each refusal comes from its URL alone.
  peer_->clearControl();
  for (const auto& c : refused) EXPECT_FALSE(cyHttp::HTTPGetCacheFile(c.url)) << c.name;
}

// A new request uses HTTP/1, a 15-second time-out and two retries on time-out. The domain is the
// host plus /vorrim, the prefix that requestsTo matches.
TEST_F(ClientTest, RequestSetUpAndSessionStore) {
  auto request = cyHttp::HTTPGet(nullptr, "/x", Value());
  EXPECT_TRUE(request->useHTTPVersionOne());
  EXPECT_EQ(request->timeOutSeconds(), 15.0);
  EXPECT_EQ(request->numberOfTimesToRetryOnTimeout(), 2);
  EXPECT_EQ(cyHttp::GetDomain(), "http://" + peer_->host() + "/vorrim");

  cyHttp::sharedCache().setValue(kSessionUserInfo, Value::dictionary({{"id", 1}}));
  cyHttp::clearSharedCache();
  EXPECT_EQ(cyHttp::sharedCache().count(), 0u);
}

}  // namespace
}  // namespace courier::app::testing
