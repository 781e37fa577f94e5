// The nginx fixture's features as the read stream sees them: compressed
// bodies stay compressed (decoding is the caller's), ranges, redirects and
// Basic authentication come back as plain responses.

#include <gtest/gtest.h>

#include "tests/platform/net/stream_test_support.h"
#include "tests/support/nginx_server.h"

namespace platform::net {
namespace {

using courier::testing::NginxServer;
using testing::makeRequest;
using testing::runStream;

TEST(StreamNginx, ResponsesArriveAsTheServerSentThem) {
  courier::testing::NginxOptions options;
  options.serverDirectives =
      "location = /old { return 302 /text.txt; }\n"
      "location /private/ { auth_basic \"couriers\"; auth_basic_user_file <htpasswd>; }\n";
  options.basicAuthUsers = {{"courier", "parcel"}};
  std::string error;
  auto nginx = NginxServer::start(options, &error);
  ASSERT_TRUE(nginx) << error;
  std::string text;
  for (int i = 0; i < 200; ++i) text += "line " + std::to_string(i) + " of a compressible text\n";
  nginx->writeDocument("text.txt", text);
  nginx->writeDocument("private/p.txt", "for couriers only\n");

  struct Case {
    const char* name;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
    std::string header;  // a header the response must carry
    std::string headerValue;
    std::string body;  // empty: not compared
  } cases[] = {
      {"gzip stays encoded", "/text.txt", {{"Accept-Encoding", "gzip"}}, 200, "Content-Encoding", "gzip", ""},
      {"range", "/text.txt", {{"Range", "bytes=0-9"}}, 206, "Content-Range", "bytes 0-9/" + std::to_string(text.size()),
       text.substr(0, 10)},
      {"redirect is a response", "/old", {}, 302, "Location", "http://127.0.0.1:" + std::to_string(nginx->httpPort()) + "/text.txt", ""},
      {"challenge", "/private/p.txt", {}, 401, "WWW-Authenticate", "Basic realm=\"couriers\"", ""},
      {"authorised", "/private/p.txt", {{"Authorization", "Basic Y291cmllcjpwYXJjZWw="}}, 200, "Content-Length", "18",
       "for couriers only\n"},
  };
  for (const auto& c : cases) {
    auto request = makeRequest(nginx->httpURL(c.path));
    for (const auto& [name, value] : c.headers) request->setHeaderFieldValue(name, value);
    auto run = runStream(ReadStream::create(request));
    ASSERT_TRUE(run.response) << c.name << ": " << testing::describe(run.error);
    EXPECT_EQ(run.response->responseStatusCode(), c.status) << c.name;
    EXPECT_EQ(run.response->headerFieldValue(c.header).value_or("(none)"), c.headerValue) << c.name;
    if (!c.body.empty()) {
      EXPECT_EQ(run.body, c.body) << c.name;
    }
    if (c.headerValue == "gzip") {
      EXPECT_EQ(run.body.substr(0, 2), "\x1f\x8b") << c.name;
    }
  }
}

}  // namespace
}  // namespace platform::net
