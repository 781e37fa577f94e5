// What a request puts on the wire: request line, default headers, bodies
// from memory and from a file, as the scripted server captured them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <regex>

#include "platform/base/strings.h"
#include "platform/base/user_defaults.h"
#include "platform/device/device.h"
#include "tests/http/engine_test_support.h"

namespace courier::http::testing {
namespace {

using ::testing::HasSubstr;

// One canned 200 reply with the plain-text body "fine" answers every request in these tests. Each
// case can then check that the answer was read back, and a failure points at what was sent rather
// than at the reply.
const std::string kOk = courier::testing::rawHttpResponse(200, {{"Content-Type", "text/plain; charset=utf-8"}}, "fine");

// Each row of the wire table works the same way. configure changes a fresh GET before it starts,
// and the expected request line, headers and body are compared with the raw bytes the scripted
// server captured.
struct WireCase {
  const char* name;
  std::function<void(NKHTTPRequest&)> configure;
  const char* requestLine;
  // Each listed name is compared with what headerValue reads from the raw capture, so nullopt
  // asserts the header never appeared. Headers not listed are not checked at all.
  std::vector<std::pair<std::string, std::optional<std::string>>> headers;  // nullopt: must be absent
  // Compared exactly with bodyOf the capture; cases that send nothing expect "".
  const char* body;
};

// Joins the engine fixture's scripted server and helpers with the WireCase table, so each row runs
// ReachesTheWireAsBuilt once.
class RequestWireTest : public EngineTest, public ::testing::WithParamInterface<WireCase> {};

// Every path is routed to kOk and a GET for /wire?x=1 is built. The case then adjusts the request,
// and it is sent synchronously. Both the reply and the single captured request are checked.
TEST_P(RequestWireTest, ReachesTheWireAsBuilt) {
  const WireCase& c = GetParam();
  scripted().setRoute("*", {ScriptStep::send(kOk)});
  auto request = NKHTTPRequest::requestWithURL(url(scripted().url("/wire?x=1")));
  c.configure(*request);
  request->startSynchronous();
  // gtest streams the message only when the assertion fails, so error()->description() is never
  // reached on a null error.
  ASSERT_FALSE(request->error()) << request->error()->description();
  EXPECT_EQ(200, request->responseStatusCode());
  EXPECT_EQ("fine", request->responseString().value_or(""));

  // The size assertion guards requests[0]: if no request, or more than one, was captured, the test
  // stops before indexing.
  auto requests = captured(1);
  ASSERT_EQ(1u, requests.size());
  const std::string& raw = requests[0].raw;
  EXPECT_EQ(c.requestLine, requestLine(raw));
  for (const auto& [name, value] : c.headers) {
    // The header name is streamed so a failure says which row entry differed.
    EXPECT_EQ(value, headerValue(raw, name)) << name;
  }
  EXPECT_EQ(c.body, bodyOf(raw));
}

// Each instance is named by the lambda from its name field, so the names must be unique and usable
// as test names.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequestWireTest,
    ::testing::Values(
        WireCase{"PlainGet", [](NKHTTPRequest&) {}, "GET /wire?x=1 HTTP/1.1",
                 {{"Accept-Encoding", "gzip"},
                  {"User-Agent", "EngineTests 1.0 (x86_64; Linux 6; en_US)"},
                  {"Content-Length", std::nullopt}},
                 ""},
        WireCase{"PostWithTenBytes",
                 [](NKHTTPRequest& r) {
                   // An explicit POST with ten bytes must carry Content-Length 10 and the bytes
                   // unchanged.
                   r.setRequestMethod("POST");
                   // Ten characters here, hence the "10" expected below.
                   r.appendPostData("0123456789");
                 },
                 "POST /wire?x=1 HTTP/1.1", {{"Content-Length", "10"}}, "0123456789"},
        WireCase{"GetWithBodyBecomesPost", [](NKHTTPRequest& r) { r.appendPostData("abc"); }, "POST /wire?x=1 HTTP/1.1",
                 {{"Content-Length", "3"}}, "abc"},
        WireCase{"DeleteWithBodyBecomesPost",
                 [](NKHTTPRequest& r) {
                   // DELETE with a body reaches the wire as POST, just as the GET in the case
                   // above does.
                   r.setRequestMethod("DELETE");
                   r.appendPostData("abc");
                 },
                 "POST /wire?x=1 HTTP/1.1", {{"Content-Length", "3"}}, "abc"},
        WireCase{"PutKeepsItsMethod",
                 [](NKHTTPRequest& r) {
                   // PUT with a body keeps its method; only GET and DELETE are turned into POST.
                   r.setRequestMethod("PUT");
                   r.appendPostData("abc");
                 },
                 "PUT /wire?x=1 HTTP/1.1", {{"Content-Length", "3"}}, "abc"},
        WireCase{"HttpOneZero", [](NKHTTPRequest& r) { r.setUseHTTPVersionOne(true); }, "GET /wire?x=1 HTTP/1.0", {}, ""},
        WireCase{"CallersUserAgentStays",
                 [](NKHTTPRequest& r) { r.addRequestHeader("User-Agent", "Mine/2"); }, "GET /wire?x=1 HTTP/1.1",
                 {{"User-Agent", "Mine/2"}}, ""},
        WireCase{"CallersLowerCaseUserAgentReplacesTheDefault",
                 [](NKHTTPRequest& r) { r.addRequestHeader("user-agent", "Mine/3"); }, "GET /wire?x=1 HTTP/1.1",
                 {{"User-Agent", "Mine/3"}}, ""},
        WireCase{"OwnUserAgentString", [](NKHTTPRequest& r) { r.setUserAgentString("Own/1"); },
                 "GET /wire?x=1 HTTP/1.1", {{"User-Agent", "Own/1"}}, ""},
        WireCase{"CompressedResponseWantedOverCallersEncoding",
                 [](NKHTTPRequest& r) { r.addRequestHeader("Accept-Encoding", "br"); }, "GET /wire?x=1 HTTP/1.1",
                 {{"Accept-Encoding", "gzip"}}, ""},
        WireCase{"NoCompressedResponseWanted", [](NKHTTPRequest& r) { r.setAllowCompressedResponse(false); },
                 "GET /wire?x=1 HTTP/1.1", {{"Accept-Encoding", std::nullopt}}, ""},
        WireCase{"CallersEncodingWhenNoCompressedResponseWanted",
                 [](NKHTTPRequest& r) {
                   // With compression on, the request's gzip replaces a caller's br (the case
                   // above). Turning compression off here is what lets the caller's own value
                   // through.
                   r.setAllowCompressedResponse(false);
                   r.addRequestHeader("Accept-Encoding", "br");
                 },
                 "GET /wire?x=1 HTTP/1.1", {{"Accept-Encoding", "br"}}, ""},
        WireCase{"HeaderWithLineBreakIsNotSent",
                 [](NKHTTPRequest& r) { r.addRequestHeader("X-Evil", "a\r\nInjected: yes"); },
                 "GET /wire?x=1 HTTP/1.1", {{"X-Evil", std::nullopt}, {"Injected", std::nullopt}}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The defaults go into the message, not the header map, yet whoever asks
// for a built request's headers (a web page handing its headers to its
// resources, a copy) gets them too; before the build, only the caller's.
TEST_F(EngineTest, BuiltRequestListsTheDefaultsItSent) {
  // The scripted server answers any path with kOk, so only the headers map is under test.
  scripted().setRoute("*", {ScriptStep::send(kOk)});
  auto request = NKHTTPRequest::requestWithURL(url(scripted().url("/listed")));
  request->setUserAgentString("Listed/1");
  request->addRequestHeader("X-Mine", "1");
  // Before the build only the caller's X-Mine is listed; the agent set just above is not in the
  // map yet.
  EXPECT_EQ(1u, request->requestHeaders().size());
  request->startSynchronous();
  ASSERT_FALSE(request->error());
  // After the send the map holds the gzip Accept-Encoding and the Listed/1 agent that went into
  // the message, next to the caller's header.
  const NKRequestHeaders expected = {{"Accept-Encoding", "gzip"}, {"User-Agent", "Listed/1"}, {"X-Mine", "1"}};
  EXPECT_EQ(expected, request->requestHeaders());
  // A copy made after the build carries the same three headers.
  EXPECT_EQ(expected, request->copy()->requestHeaders());
}

TEST_F(EngineTest, CompressedBodyCarriesItsCompressedLength) {
  scripted().setRoute("*", {ScriptStep::send(kOk)});
  auto request = NKHTTPRequest::requestWithURL(url(scripted().url("/gz")));
  // 5000 identical bytes compress far below their size, which the EXPECT_LT below relies on.
  std::string body(5000, 'z');
  request->appendPostData(body);
  request->setShouldCompressRequestBody(true);
  request->startSynchronous();
  ASSERT_FALSE(request->error());
  auto raw = captured(1).at(0).raw;
  std::string sent = bodyOf(raw);
  EXPECT_EQ("gzip", headerValue(raw, "Content-Encoding"));
  // Content-Length must count the compressed bytes actually sent, not the 5000 appended.
  EXPECT_EQ(std::to_string(sent.size()), headerValue(raw, "Content-Length"));
  EXPECT_LT(sent.size(), body.size());
  // Inflating the sent bytes with the class's own body codec must give back the original 5000
  // bytes exactly.
  EXPECT_EQ(body, NKHTTPRequest::bodyCodec()->uncompressData(sent).value());
}

TEST_F(EngineTest, BodyStreamedFromAFiveMegabyteFile) {
  scripted().setRoute("*", {ScriptStep::send(kOk)});
  courier::testing::TempDir dir;
  // 5 * 1024 * 1024 = 5,242,880 bytes, written to a temporary file that the request reads its body
  // from.
  std::string content = patternBytes(5 * 1024 * 1024);
  std::string path = dir.writeFile("body.bin", content);

  auto request = NKHTTPRequest::requestWithURL(url(scripted().url("/upload")));
  // Streaming from disk is turned on before the file is appended.
  request->setShouldStreamPostDataFromDisk(true);
  request->appendPostDataFromFile(path);
  // Our Python peer reads five megabytes slowly on a loaded machine: this
  // test is about the body, not the idle allowance.
  request->setTimeOutSeconds(kUnexercisedTimeOutSeconds);
  // With streaming on, the request keeps its body in a file of its own. rfind(prefix, 0) returns 0
  // only when that path starts with the temporary folder.
  std::string temporaryBody = request->postBodyFilePath();
  EXPECT_EQ(0u, temporaryBody.rfind(platform::base::AppFolders::temporary(), 0)) << temporaryBody;
  request->startAsynchronous();
  // runUntilFinished is bounded by the same long allowance given to the request.
  ASSERT_TRUE(runUntilFinished(request, kUnexercisedTimeOutSeconds));
  ASSERT_FALSE(request->error()) << request->error()->description();
  auto raw = captured(1).at(0).raw;
  EXPECT_EQ("POST /upload HTTP/1.1", requestLine(raw));
  EXPECT_EQ(std::to_string(content.size()), headerValue(raw, "Content-Length"));
  // EXPECT_TRUE on == rather than EXPECT_EQ keeps a failure from printing two five-megabyte
  // strings.
  EXPECT_TRUE(bodyOf(raw) == content);
  // Only the request's own body file must be gone once it finishes; the caller's file at path is
  // not checked.
  EXPECT_FALSE(platform::base::FileManager::fileExists(temporaryBody)) << "the request's own body file is deleted";
}

// A body file that cannot be read, or a body store that cannot be written,
// fails the request with a file error before anything is sent: a cut body
// must never pass for the whole.
TEST_F(EngineTest, UnreadableBodyFileFailsTheRequest) {
  scripted().setRoute("*", {ScriptStep::send(kOk)});
  courier::testing::TempDir dir;
  const std::string missing = dir.file("missing.bin");
  const std::string folder = dir.path();
  // The parent folder does not exist, so a body store at this path cannot be created.
  const std::string storeInMissingFolder = dir.file("no-such-folder/body.bin");
  // streamFromDisk chooses a memory or disk body, and format is the expected message pattern.
  // failingPath is the path that message must name.
  struct Case {
    const char* name;
    bool streamFromDisk;
    std::string bodyStore;  // empty: the request picks its own
    std::string appended;
    const char* format;
    std::string failingPath;
  } cases[] = {
      {"missing file, memory", false, "", missing, nk_error_text::kReadFormat, missing},
      {"missing file, disk", true, "", missing, nk_error_text::kReadFormat, missing},
      {"a folder, memory", false, "", folder, nk_error_text::kReadFormat, folder},
      {"a folder, disk", true, "", folder, nk_error_text::kReadFormat, folder},
      {"store cannot be made", true, storeInMissingFolder, "", nk_error_text::kWriteFormat, storeInMissingFolder},
  };
  // Each case gets a fresh request against the same server, so the final captured() check covers
  // all five.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto request = NKHTTPRequest::requestWithURL(url(scripted().url("/upload")));
    request->setShouldStreamPostDataFromDisk(c.streamFromDisk);
    // Only the last case names its own store; the rest leave the request to choose one.
    if (!c.bodyStore.empty()) request->setPostBodyFilePath(c.bodyStore);
    // Part of the body is appended first, so each failure occurs with a head already in place. The
    // request must fail rather than send only that head.
    request->appendPostData("head of the body ");
    // The store case appends no file; its failure must come from writing the store.
    if (!c.appended.empty()) request->appendPostDataFromFile(c.appended);
    request->startAsynchronous();
    ASSERT_TRUE(runUntilFinished(request));
    ASSERT_TRUE(request->error()) << "a cut body was sent";
    EXPECT_EQ(NKFileManagementError, request->error()->code());
    // For example, the missing-file rows expect kReadFormat filled with the missing file's path.
    EXPECT_EQ(platform::base::formatString(c.format, c.failingPath), request->error()->localizedDescription());
    // The lower-level error is kept alongside the file error.
    EXPECT_TRUE(request->error()->underlyingError());
  }
  // None of the five requests reached the server.
  EXPECT_TRUE(captured().empty());
}

TEST_F(EngineTest, ResponseReadingFromNginx) {
  auto plain = NKHTTPRequest::requestWithURL(url(nginx().httpURL("/target.txt")));
  // With compression refused, the body arrives as is. Its 11 bytes, "target body", are what
  // contentLength and the header report.
  plain->setAllowCompressedResponse(false);
  plain->startSynchronous();
  ASSERT_FALSE(plain->error());
  EXPECT_EQ(200, plain->responseStatusCode());
  EXPECT_THAT(plain->responseStatusMessage(), HasSubstr("200 OK"));
  EXPECT_EQ("target body", plain->responseString());
  EXPECT_EQ(11u, plain->contentLength());
  auto headers = plain->responseHeaders().value_or(NKHeaderDictionary{});
  // The map was filled with nginx's spelling, yet a lower-case lookup finds the header.
  EXPECT_EQ("11", headers["content-length"]) << "header names are matched without case";

  // nginx compresses text when asked: the body is kept compressed and
  // inflated when it is read.
  auto compressed = NKHTTPRequest::requestWithURL(url(nginx().httpURL("/target.txt")));
  // No setting here, so the request asks for gzip, as the PlainGet wire case shows it does by
  // default.
  compressed->startSynchronous();
  ASSERT_FALSE(compressed->error());
  EXPECT_TRUE(compressed->isResponseCompressed());
  // The raw data stays compressed, so it differs from the text that responseString inflates below.
  EXPECT_NE("target body", compressed->rawResponseData());
  EXPECT_EQ("target body", compressed->responseString());
}

// The header map is made from the head when first asked for: asked before
// the end (by a listener) or after it, it reads the same, repeated names
// joined and the first spelling kept.
TEST_F(EngineTest, ResponseHeaderMapReadsTheSameWhenAskedLate) {
  // X-Twice is sent twice under two spellings, with a gbk charset over exactly four body bytes.
  std::string reply =
      "HTTP/1.1 200 OK\r\nX-Twice: a\r\nContent-Type: text/plain; charset=gbk\r\nx-twice: b\r\n"
      "Content-Length: 4\r\n\r\n\xc4\xe3\xba\xc3";
  scripted().setRoute("*", {ScriptStep::send(reply)});
  // One pass with a headers listener that fires before the end, and one where the map is first
  // built after the end.
  for (bool listened : {false, true}) {
    SCOPED_TRACE(listened ? "with a headers listener" : "asked after the end");
    auto request = NKHTTPRequest::requestWithURL(url(scripted().url("/twice")));
    std::optional<NKHeaderDictionary> heard;
    // heard is captured by reference; it outlives the request, which lives only for this
    // iteration.
    if (listened) request->setHeadersReceivedBlock([&](const NKHeaderDictionary& headers) { heard = headers; });
    request->startSynchronous();
    ASSERT_FALSE(request->error());
    EXPECT_EQ(platform::base::Encoding::GBK, request->responseEncoding());
    EXPECT_EQ(4u, request->contentLength());
    auto headers = request->responseHeaders();
    ASSERT_TRUE(headers);
    // Both values are joined with ", " in the order received, and found by an upper-case name.
    EXPECT_EQ("a, b", headers->at("X-TWICE"));
    // The stored key keeps the first spelling, X-Twice, not the later x-twice.
    EXPECT_EQ("X-Twice", headers->find("x-twice")->first);
    if (listened) {
      // Compares the two optionals, so the listener must have been called and must have seen the
      // same map.
      EXPECT_EQ(headers, heard);
    }
  }
}

TEST_F(EngineTest, CharsetAndLengthWithoutContentLength) {
  // One 4-byte chunk then the 0 terminator, with no Content-Length header.
  std::string chunked =
      "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=gbk\r\nTransfer-Encoding: chunked\r\n\r\n"
      "4\r\n\xc4\xe3\xba\xc3\r\n0\r\n\r\n";
  scripted().setRoute("*", {ScriptStep::send(chunked)});
  auto request = NKHTTPRequest::requestWithURL(url(scripted().url("/gbk")));
  request->startSynchronous();
  ASSERT_FALSE(request->error());
  EXPECT_EQ(platform::base::Encoding::GBK, request->responseEncoding());
  EXPECT_EQ("\xe4\xbd\xa0\xe5\xa5\xbd", request->responseString());  // 你好
  // With no length header, contentLength reports the bytes read: the one chunk's 4.
  EXPECT_EQ(4u, request->contentLength()) << "no length header: the bytes read";
}

// The length is decimal whatever its leading digits; a malformed one never
// stands as a length (on a body it frames, the stream refuses the answer).
struct LengthCase {
  const char* name;
  const char* method;
  std::string response;
  std::optional<std::uint64_t> contentLength;  // nullopt: the request fails
};
// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

class ContentLengthTest : public EngineTest, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(ContentLengthTest, IsReadAsDecimalDigitsOnly) {
  const LengthCase& c = GetParam();
  scripted().setRoute("*", {ScriptStep::send(c.response)});
  auto request = NKHTTPRequest::requestWithURL(url(scripted().url("/length")));
  // HEAD replies carry no body, so their length is only read and never frames anything.
  request->setRequestMethod(c.method);
  // Compression is refused so the server's length stands as sent.
  request->setAllowCompressedResponse(false);
  request->startSynchronous();
  // A nullopt expectation means the request must fail with the connection-failure code, and
  // nothing more is checked.
  if (!c.contentLength) {
    ASSERT_TRUE(request->error());
    EXPECT_EQ(NKConnectionFailureErrorType, request->error()->code());
    return;
  }
  ASSERT_FALSE(request->error()) << request->error()->description();
  EXPECT_EQ(*c.contentLength, request->contentLength());
}

// "0100" is read as decimal 100 (octal would give 64) and frames the 100-byte body. On HEAD,
// "0x10" and "+16" count as absent and give 0. With chunked framing the 4 chunked bytes count. A
// "0x10" length framing the 16-byte body fails the request.
INSTANTIATE_TEST_SUITE_P(
    Cases, ContentLengthTest,
    ::testing::Values(
        LengthCase{"LeadingZeroIsNotOctal", "GET",
                   courier::testing::rawHttpResponse(200, {{"Content-Length", "0100"}}, std::string(100, 'x')), 100},
        LengthCase{"HeadLeadingZero", "HEAD", "HTTP/1.1 200 OK\r\nContent-Length: 0100\r\n\r\n", 100},
        LengthCase{"HeadHexadecimalCountsAsAbsent", "HEAD", "HTTP/1.1 200 OK\r\nContent-Length: 0x10\r\n\r\n", 0},
        LengthCase{"HeadSignedCountsAsAbsent", "HEAD", "HTTP/1.1 200 OK\r\nContent-Length: +16\r\n\r\n", 0},
        LengthCase{"ChunkedBodyIgnoresHexadecimalLength", "GET",
                   "HTTP/1.1 200 OK\r\nContent-Length: 0x10\r\nTransfer-Encoding: chunked\r\n\r\n"
                   "4\r\nabcd\r\n0\r\n\r\n",
                   4},
        LengthCase{"HexadecimalFramingABodyFails", "GET", "HTTP/1.1 200 OK\r\nContent-Length: 0x10\r\n\r\n0123456789abcdef",
                   std::nullopt}),
    [](const ::testing::TestParamInfo<LengthCase>& info) { return std::string(info.param.name); });

// The device part comes from the device layer: its model, system name, the
// emulated system version (never the kernel's) and locale.
TEST_F(EngineTest, DefaultUserAgentHasTheDocumentedShape) {
  auto& settings = platform::base::UserDefaults::standardUserDefaults();
  // The emulated version is set so the agent must read "Linux 8.4" whatever the kernel reports.
  settings.setString(platform::device::kSystemVersionSettingKey, "8.4");
  // The current default is saved so it can be put back after the check.
  auto stored = NKHTTPRequest::defaultUserAgentString();
  // Clearing it with nullopt makes the next read build the agent afresh from the device layer.
  NKHTTPRequest::setDefaultUserAgentString(std::nullopt);
  auto agent = NKHTTPRequest::defaultUserAgentString();
  // The default and the setting are restored before any assertion, because a failing ASSERT would
  // return and leave them changed for later tests.
  NKHTTPRequest::setDefaultUserAgentString(stored);
  settings.removeObjectForKey(platform::device::kSystemVersionSettingKey);
  ASSERT_TRUE(agent);
  // The shape is any text, a space, a token, then a parenthesised part of the form "token; two
  // tokens; token".
  EXPECT_TRUE(std::regex_match(*agent, std::regex(R"(.+ \S+ \([^;]+; \S+ \S+; \S+\))"))) << *agent;
  auto& device = platform::device::Device::current();
  // For example " (model; Linux 8.4; locale)", built from the same device calls the agent should
  // use.
  const std::string facts = " (" + device.model() + "; Linux 8.4; " + device.currentLocaleIdentifier() + ")";
  EXPECT_TRUE(agent->ends_with(facts)) << *agent;
}

}  // namespace
}  // namespace courier::http::testing
