// The request object apart from the network: defaults, copies, the URL
// setter, and the class's utilities.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "http/nk_http_request.h"
#include "http/nk_response_head.h"
#include "platform/base/date.h"
#include "platform/device/background_tasks.h"
#include "tests/http/engine_test_support.h"

namespace courier::http::testing {
namespace {

using platform::base::Encoding;

// The kept head answers look-ups as the parsed message did: no letter case,
// repeated fields joined, copy-free where a field comes once.
TEST(RequestObjectTest, KeptResponseHeadLooksUpAsTheMessage) {
  // The head repeats X-Multi with a different letter case, and it declares a length but carries no
  // body bytes.
  auto message = platform::net::HttpMessage::createEmptyResponse();
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nX-Multi: one\r\nX-MULTI: two\r\n"
      "Content-Length: 5\r\n\r\n";
  // appendBytes is expected to consume the whole head and report its full size.
  ASSERT_EQ(message->appendBytes(head), static_cast<std::int64_t>(head.size()));
  const NKResponseHead kept(*message);
  struct Case {
    const char* name;
    std::optional<std::string> expected;
  };
  // "content-type" checks case-free lookup, and "X-Multi" checks the joined value "one, two".
  // "Content" is a prefix of two real field names and must match neither.
  for (const Case& c : {Case{"content-type", "application/octet-stream"}, Case{"X-Multi", "one, two"},
                        Case{"Content-Length", "5"}, Case{"Content", std::nullopt}, Case{"Missing", std::nullopt}}) {
    SCOPED_TRACE(c.name);
    // joined gives view() somewhere to build a combined value, as for X-Multi. It stays in scope
    // while the view is compared.
    std::string joined;
    const auto view = kept.view(c.name, joined);
    EXPECT_EQ(view ? std::optional<std::string>(*view) : std::nullopt, c.expected);
    // value() and the original message must give the same answer as the view for every case.
    EXPECT_EQ(kept.value(c.name), c.expected);
    EXPECT_EQ(message->headerFieldValue(c.name), c.expected);
  }
  // The dictionary keys the joined field under the spelling of its first occurrence.
  EXPECT_EQ(kept.dictionary().at("X-Multi"), "one, two");
}

TEST(RequestObjectTest, Defaults) {
  auto request = NKHTTPRequest::requestWithURL(url("http://example.invalid/x"));
  EXPECT_EQ("GET", request->requestMethod());
  EXPECT_TRUE(request->shouldAttemptPersistentConnection());
  EXPECT_EQ(60, request->persistentConnectionTimeoutSeconds());
  EXPECT_TRUE(request->shouldRedirect());
  EXPECT_TRUE(request->allowCompressedResponse());
  EXPECT_TRUE(request->shouldWaitToInflateCompressedResponses());
  EXPECT_TRUE(request->useCookiePersistence());
  EXPECT_TRUE(request->validatesSecureCertificate());
  // The timeout is compared with the class-wide default rather than a fixed number, so changing
  // that default does not break this check.
  EXPECT_EQ(NKHTTPRequest::defaultTimeOutSeconds(), request->timeOutSeconds());
  EXPECT_EQ(Encoding::ISOLatin1, request->defaultResponseEncoding());
  EXPECT_EQ("requestFinished:", request->didFinishSelector().name());
  EXPECT_EQ(std::string(platform::threads::kDefaultRunLoopMode), request->runLoopMode());
  EXPECT_FALSE(request->isExecuting());
  EXPECT_FALSE(request->isFinished());
}

// The mode is kept as a view while it is one of the engine's own names: one
// the caller gives must be kept by the request, not viewed in the caller's string.
TEST(RequestObjectTest, RunLoopModeGivenByTheCallerIsKept) {
  auto request = NKHTTPRequest::requestWithURL(url("http://example.invalid/x"));
  {
    std::string mode = "CourierRequestTestMode";
    request->setRunLoopMode(mode);
    mode.assign(mode.size(), '?');
  }
  EXPECT_EQ("CourierRequestTestMode", request->runLoopMode());
  // An empty mode is accepted and read back as empty.
  request->setRunLoopMode("");
  EXPECT_EQ("", request->runLoopMode());
}

// User info and the client identity are held apart and shared with copies
// until changed: a copy reads them, and setting them on one request leaves
// the other's alone.
TEST(RequestObjectTest, UserInfoAndClientIdentityAreCopiedIndependently) {
  auto original = NKHTTPRequest::requestWithURL(url("http://example.invalid/x"));
  EXPECT_TRUE(original->userInfo().empty());
  EXPECT_FALSE(original->clientCertificateIdentity());
  original->setUserInfo(platform::base::Dictionary{{"courier", platform::base::Value(7)}});
  platform::net::TLSClientIdentity identity;
  identity.certificatePEM = "certificate";
  identity.privateKeyPEM = "key";
  original->setClientCertificateIdentity(identity);

  // The copy is taken after both values are set. It must read them, and the clears that follow
  // must not reach the original.
  auto copy = original->copy();
  EXPECT_EQ(original->userInfo(), copy->userInfo());
  EXPECT_EQ(identity, copy->clientCertificateIdentity());
  copy->setUserInfo(platform::base::Dictionary{});
  copy->setClientCertificateIdentity(std::nullopt);
  // After the copy is cleared, the original still has its one user-info entry and its identity.
  EXPECT_EQ(1u, original->userInfo().size());
  EXPECT_EQ(identity, original->clientCertificateIdentity());
  EXPECT_TRUE(copy->userInfo().empty());
  EXPECT_FALSE(copy->clientCertificateIdentity());
}

TEST_F(EngineTest, CopyOfAFinishedRequestStartsClean) {
  auto original = NKHTTPRequest::requestWithURL(url(nginx().httpURL("/target.txt")));
  auto delegate = std::make_shared<RecordingDelegate>();
  original->setDelegate(delegate);
  original->addRequestHeader("X-Kept", "1");
  original->setTag(42);
  original->setCompletionBlock([] {});
  // The original gets a default-constructed selector. The copy reports the name
  // "request:didReceiveData:", so this selector is not carried over.
  original->setDidReceiveDataSelector(NKHTTPRequest::DataSelector());
  original->startSynchronous();
  ASSERT_FALSE(original->error());

  auto copy = original->copy();
  EXPECT_EQ(original->url(), copy->url());
  EXPECT_EQ(delegate, copy->delegate());
  EXPECT_EQ(42, copy->tag());
  EXPECT_EQ("1", copy->requestHeaders().at("X-Kept"));
  // Response state is not copied: no status, no headers, no error and not complete, so the copy
  // can be started again.
  EXPECT_EQ(0, copy->responseStatusCode());
  EXPECT_FALSE(copy->responseHeaders());
  EXPECT_FALSE(copy->error());
  EXPECT_FALSE(copy->complete());
  EXPECT_EQ("request:didReceiveData:", copy->didReceiveDataSelector().name()) << "not copied";
  copy->startSynchronous();
  EXPECT_FALSE(copy->error());
  // The copy shares the original's delegate, so that delegate counts two finishes, one from each
  // run.
  EXPECT_EQ(2, delegate->count("delegate:finished"));
}

// The desktop lets work go on in the background: a request that asks for
// it holds a grant from its start until it has finished, and one that does
// not ask holds none. The answer is held back while the grant is looked at.
TEST_F(EngineTest, ARequestAskedToContinueInTheBackgroundHoldsItsGrantWhileItRuns) {
  using courier::testing::ScriptStep;
  using platform::device::BackgroundTasks;
  // The test depends on background grants being supported on this platform.
  ASSERT_TRUE(NKHTTPRequest::isMultitaskingSupported());
  int sent = 0;
  for (const bool asks : {true, false}) {
    const std::string gate = asks ? "grant-asked" : "grant-not-asked";
    // The hold step keeps the answer back until release(gate), so the grant can be inspected while
    // the request is still running.
    scripted().setRoute("/grant", {ScriptStep::hold(gate), ScriptStep::send(courier::testing::rawHttpResponse(200, {}, "ok"))});
    auto request = NKHTTPRequest::requestWithURL(url(scripted().url("/grant")));
    request->setShouldContinueWhenAppEntersBackground(asks);
    request->startAsynchronous();
    // sent counts requests across both passes, so captured waits for this pass's request to reach
    // the server.
    captured(++sent);
    const auto held = request->backgroundTask();
    EXPECT_EQ(asks, held != BackgroundTasks::kInvalid) << asks;
    EXPECT_EQ(asks, BackgroundTasks::shared().isActive(held)) << asks;
    // Releasing the gate lets the held answer go out so the request can finish.
    scripted().release(gate);
    ASSERT_TRUE(runUntilFinished(request));
    ASSERT_FALSE(request->error());
    // The test polls, because the grant may be given back after the finish is reported.
    EXPECT_TRUE(runMainUntil([&] {
      return request->backgroundTask() == BackgroundTasks::kInvalid && !BackgroundTasks::shared().isActive(held);
    })) << "the grant is given back once the request has finished";
  }
}

TEST(RequestObjectTest, SettingTheURL) {
  auto request = NKHTTPRequest::requestWithURL(url("http://a.invalid/1"));
  // A redirect URL is set first, so the next two calls show when setURL clears it.
  request->setRedirectURL(url("http://a.invalid/2"));
  request->setURL(url("http://a.invalid/1"));
  EXPECT_TRUE(request->redirectURL()) << "the same URL changes nothing";
  request->setURL(url("http://a.invalid/3"));
  EXPECT_FALSE(request->redirectURL());
}

TEST(RequestObjectTest, ContentTypeParts) {
  struct Case {
    std::optional<std::string> contentType;
    std::string mime;
    Encoding encoding;
  };
  // MacRoman is the sentinel. An encoding still equal to it afterwards means parseMimeType left
  // the encoding unchanged.
  const Encoding untouched = Encoding::MacRoman;
  // Spaces around the type are trimmed and extra parameters after charset are ignored. An unknown
  // charset keeps the sentinel, and a missing Content-Type gives an empty MIME type.
  for (const Case& c : std::vector<Case>{{"text/html; charset=utf-8", "text/html", Encoding::UTF8},
                                         {"text/html", "text/html", untouched},
                                         {" application/json ;charset=GBK;x=1", "application/json", Encoding::GBK},
                                         {"text/plain; charset=no-such-set", "text/plain", untouched},
                                         {std::nullopt, "", untouched}}) {
    std::string mime;
    Encoding encoding = untouched;
    NKHTTPRequest::parseMimeType(&mime, &encoding, c.contentType);
    EXPECT_EQ(c.mime, mime) << c.contentType.value_or("nil");
    EXPECT_EQ(c.encoding, encoding) << c.contentType.value_or("nil");
  }
}

TEST(RequestObjectTest, DatesBase64AndMimeTypes) {
  // The full form maps to 784111777 seconds since 1970. The short form has no weekday and no
  // seconds, so it gives 784111740, 37 seconds earlier.
  auto full = NKHTTPRequest::dateFromRFC1123String("Sun, 06 Nov 1994 08:49:37 GMT");
  ASSERT_TRUE(full);
  EXPECT_EQ(784111777.0, platform::base::timeIntervalSince1970(*full));
  auto shortForm = NKHTTPRequest::dateFromRFC1123String("06 Nov 1994 08:49 GMT");
  ASSERT_TRUE(shortForm);
  EXPECT_EQ(784111740.0, platform::base::timeIntervalSince1970(*shortForm));
  EXPECT_FALSE(NKHTTPRequest::dateFromRFC1123String("yesterday"));

  // Empty input gives empty output. The four bytes "foob" form one full three-byte group plus one
  // byte, hence the two padding signs.
  EXPECT_EQ("", NKHTTPRequest::base64forData(""));
  EXPECT_EQ("Zm9vYg==", NKHTTPRequest::base64forData("foob"));

  courier::testing::TempDir dir;
  // A missing file gives no type. A known extension gives its type, even for content "x", and an
  // unknown extension falls back to application/octet-stream.
  EXPECT_EQ(std::nullopt, NKHTTPRequest::mimeTypeForFileAtPath(dir.file("missing.png")));
  EXPECT_EQ("image/png", NKHTTPRequest::mimeTypeForFileAtPath(dir.writeFile("a.png", "x")));
  EXPECT_EQ("application/octet-stream", NKHTTPRequest::mimeTypeForFileAtPath(dir.writeFile("a.zzzunknown", "x")));
}

}  // namespace
}  // namespace courier::http::testing
