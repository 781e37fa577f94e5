// How S3 replies are read: error documents, listings, unreadable XML and the
// one retry S3's "RequestTimeout" asks for. The scripted server plays S3.

#include <gtest/gtest.h>

#include "cloud/nk_cloud_errors.h"
#include "cloud/nk_s3_bucket_request.h"
#include "cloud/nk_s3_object_request.h"
#include "tests/cloud/cloud_test_support.h"

namespace courier::cloud {
namespace {

using namespace courier::cloud::testing;

// An S3 error document whose Message is expected as the error's description.
const std::string kErrorDocument =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>NoSuchKey</Code>"
    "<Message>The specified key does not exist.</Message></Error>";
// The "RequestTimeout" error document that brings about the single retry.
const std::string kTimeoutDocument =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>RequestTimeout</Code>"
    "<Message>Your socket connection to the server was not read from or written to within the timeout period."
    "</Message></Error>";

std::shared_ptr<NKS3ObjectRequest> objectRequestThroughScripted(const std::string& key) {
  auto& scripted = Peers::get().scripted();
  NKS3Request::setS3Host("s3.test");
  auto request = NKS3ObjectRequest::requestWithBucket("bkt", key);
  request->setAccessKey(std::string("AKID"));
  request->setSecretAccessKey(std::string("secret"));
  request->setProxyHost("127.0.0.1");
  request->setProxyPort(scripted.port());
  request->setTimeOutSeconds(kUnexercisedTimeOutSeconds);
  return request;
}

TEST(S3Replies, ErrorDocumentsAreReadOnlyFromErrorReplies) {
  // body refers to strings that outlive the table; code 0 means the request ends without error.
  struct Case {
    const char* name;
    int status;
    const char* contentType;
    const std::string& body;
    std::int64_t code;  // 0: success
  };
  const std::string kBroken = "<Error><Message>cut off";
  // Only error statuses with an XML media type are read as error documents; a charset parameter or
  // upper-case type still counts. A 200 carrying the same XML, or an error status with text/plain,
  // ends without error and keeps the body as data.
  const Case cases[] = {
      {"error status", 404, "application/xml", kErrorDocument, NKS3ErrorDocumentErrorType},
      {"charset parameter", 403, "application/xml; charset=utf-8", kErrorDocument, NKS3ErrorDocumentErrorType},
      {"upper-case media type", 403, "Application/XML", kErrorDocument, NKS3ErrorDocumentErrorType},
      // An object that happens to be an XML error document is data.
      {"object stored as XML", 200, "application/xml", kErrorDocument, 0},
      {"not XML", 500, "text/plain", kErrorDocument, 0},
      {"unreadable XML", 500, "application/xml", kBroken, NKS3ResponseParsingFailedErrorType},
  };
  auto& scripted = Peers::get().scripted();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own key from its index, reply-0 to reply-5, so each route answers just
    // one case.
    std::string key = std::string("reply-") + std::to_string(&c - cases);
    scripted.setRoute("GET http://bkt.s3.test/" + key,
                      {ScriptStep::send(courier::testing::rawHttpResponse(c.status, {{"Content-Type", c.contentType}}, c.body))});
    auto request = objectRequestThroughScripted(key);
    ASSERT_TRUE(runToEnd(request));
    EXPECT_EQ(errorCode(*request), c.code);
    // The description is taken from the document's Message.
    if (c.code == NKS3ErrorDocumentErrorType) {
      EXPECT_EQ(request->error()->localizedDescription(), "The specified key does not exist.");
    }
    if (c.code == 0) {
      EXPECT_EQ(request->responseData().value_or(""), c.body);
    }
    // The parse failure also carries an underlying error.
    if (c.code == NKS3ResponseParsingFailedErrorType) {
      EXPECT_EQ(request->error()->localizedDescription(), "Parsing the resposnse failed");
      EXPECT_TRUE(request->error()->underlyingError());
    }
  }
}

TEST(S3Replies, ListingsReadCommonPrefixesAndSizesBeyond32Bits) {
  const std::string listing =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<ListBucketResult><Name>bkt</Name><Prefix>p/</Prefix><IsTruncated>true</IsTruncated>"
      "<Contents><Key>p/big.iso</Key><LastModified>2009-10-12T17:50:30.000Z</LastModified>"
      "<ETag>&quot;e1&quot;</ETag><Size>6000000000</Size><Owner><ID>o1</ID><DisplayName>me</DisplayName></Owner></Contents>"
      "<Contents><Key>p/small</Key><Size>5</Size></Contents>"
      "<CommonPrefixes><Prefix>p/a/</Prefix></CommonPrefixes><CommonPrefixes><Prefix>p/b/</Prefix></CommonPrefixes>"
      "</ListBucketResult>";
  auto& scripted = Peers::get().scripted();
  // The prefix p/ appears escaped as p%2F in the routed URL.
  scripted.setRoute("GET http://bkt.s3.test/?prefix=p%2F",
                    {ScriptStep::send(courier::testing::rawHttpResponse(200, {{"Content-Type", "application/xml"}}, listing))});
  NKS3Request::setS3Host("s3.test");
  auto request = NKS3BucketRequest::requestWithBucket("bkt");
  request->setPrefix(std::string("p/"));
  request->setProxyHost("127.0.0.1");
  request->setProxyPort(scripted.port());
  ASSERT_TRUE(runToEnd(request));
  ASSERT_FALSE(request->error()) << request->error()->description();
  auto objects = request->objects();
  // Two Contents entries become objects, while CommonPrefixes become plain prefixes; 6000000000
  // needs more than 32 bits, &quot; in the ETag is decoded to quotes, and the second entry has no
  // owner or date.
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[0].key, "p/big.iso");
  EXPECT_EQ(objects[0].size, 6000000000ull);
  EXPECT_EQ(objects[0].ETag, "\"e1\"");
  EXPECT_EQ(objects[0].ownerID, "o1");
  EXPECT_EQ(objects[0].ownerName, "me");
  ASSERT_TRUE(objects[0].lastModified.has_value());
  // The parsed timestamp is compared as seconds since 1970, exactly, since its fraction is .000.
  EXPECT_EQ(platform::base::timeIntervalSince1970(*objects[0].lastModified), 1255369830.0);
  EXPECT_EQ(objects[1].size, 5u);
  EXPECT_EQ(request->commonPrefixes(), (std::vector<std::string>{"p/a/", "p/b/"}));
  EXPECT_TRUE(request->isTruncated());
}

// "RequestTimeout" is retried once on a new connection; the first attempt
// reports nothing, and the request ends only with the retried attempt.
TEST(S3Replies, RequestTimeoutIsRetriedOnceOnANewConnection) {
  auto& scripted = Peers::get().scripted();
  // The route answers every attempt with 400 and the timeout document, so the retry fails the same
  // way.
  scripted.setRoute("GET http://bkt.s3.test/slow",
                    {ScriptStep::send(courier::testing::rawHttpResponse(400, {{"Content-Type", "application/xml"}},
                                                                        kTimeoutDocument))});
  auto before = scripted.capturedRequests().size();
  auto delegate = std::make_shared<RecordingDelegate>();
  auto request = objectRequestThroughScripted("slow");
  request->setDelegate(delegate);
  ASSERT_TRUE(runToEnd(request));
  // Both attempts reached the server before the request ended.
  auto captured = scripted.capturedRequests();
  // Exactly two attempts, the first and one retry, each on its own connection.
  ASSERT_EQ(captured.size(), before + 2);
  EXPECT_NE(captured[before].connection, captured[before + 1].connection);
  // Waits for the failure callback, then drains the main queue so a late second failure or finish
  // would still be counted.
  ASSERT_TRUE(runMainUntil([&] { return delegate->count("delegate:failed") == 1; }));
  drainMain();
  EXPECT_EQ(delegate->count("delegate:failed"), 1);
  EXPECT_EQ(delegate->count("delegate:finished"), 0);
  // The retry's failure is reported as an error document error, and retryCount records the one
  // retry.
  EXPECT_EQ(errorCode(*request), NKS3ErrorDocumentErrorType);
  EXPECT_EQ(request->retryCount(), 1);
}

}  // namespace
}  // namespace courier::cloud
