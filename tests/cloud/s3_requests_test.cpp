// Object, bucket and service requests against s3rver, which checks every
// signature it is given.

#include <gtest/gtest.h>

#include <algorithm>

#include "cloud/nk_cloud_errors.h"
#include "cloud/nk_s3_bucket_request.h"
#include "cloud/nk_s3_object_request.h"
#include "tests/cloud/cloud_test_support.h"

namespace courier::cloud {
namespace {

using namespace courier::cloud::testing;

// Prepares the request through the shared S3Peer, runs it to its end and returns the same pointer,
// so a call chains straight into error() or the reply. A run that fails to end is only a non-fatal
// expectation, so callers still check error() themselves.
template <class T>
std::shared_ptr<T> run(std::shared_ptr<T> request) {
  S3Peer::get().prepare(*request);
  EXPECT_TRUE(runToEnd(request));
  return request;
}

class S3Requests : public ::testing::Test {
 protected:
  // An unusable peer stops each test here, before its body runs.
  void SetUp() override { ASSERT_TRUE(S3Peer::get().ok()); }
  // A bucket name of this run's own (a repeated test meets its old buckets).
  static std::string fresh(const std::string& name) {
    // One counter serves every call in the process, so no two calls return the same name:
    // fresh("courier-one") first gives "courier-one-1", and the next call, whatever its name, ends
    // in "-2".
    static int serial = 0;
    return name + "-" + std::to_string(++serial);
  }
};

TEST_F(S3Requests, ObjectsAreWrittenReadCopiedListedAndDeleted) {
  const std::string bucket = fresh("courier-one");
  auto create = run(NKS3BucketRequest::PUTRequestWithBucket(bucket));
  ASSERT_FALSE(create->error()) << create->error()->description();

  courier::testing::TempDir dir("courier-s3-upload");
  // A file upload whose key ends in .png; the HEAD check below expects its stored type to be
  // image/png.
  std::string png = dir.writeFile("a.png", "\x89PNG fake image bytes");
  // Keys with a space, a deeper folder, ':' and '?' must be escaped and signed so that s3rver
  // accepts each one.
  const std::vector<std::shared_ptr<NKS3ObjectRequest>> uploads = {
      NKS3ObjectRequest::PUTRequestForData("first body", bucket, "docs/a b.txt"),
      NKS3ObjectRequest::PUTRequestForData("second", bucket, "docs/sub/c.txt"),
      NKS3ObjectRequest::PUTRequestForFile(png, bucket, "img/a.png"),
      NKS3ObjectRequest::PUTRequestForData("top", bucket, "top:level?.txt"),
  };
  for (const auto& upload : uploads) {
    run(upload);
    ASSERT_FALSE(upload->error()) << upload->error()->description();
  }

  auto get = run(NKS3ObjectRequest::requestWithBucket(bucket, "docs/a b.txt"));
  ASSERT_FALSE(get->error());
  EXPECT_EQ(get->responseData().value_or(""), "first body");
  auto odd = run(NKS3ObjectRequest::requestWithBucket(bucket, "top:level?.txt"));
  EXPECT_EQ(odd->responseData().value_or(""), "top");

  auto head = run(NKS3ObjectRequest::HEADRequestWithBucket(bucket, "img/a.png"));
  ASSERT_FALSE(head->error());
  // An absent header set falls back to an empty dictionary, so the check fails on a missing entry
  // instead of reading an empty optional.
  auto headers = head->responseHeaders().value_or(http::NKHeaderDictionary{});
  EXPECT_EQ(headers["Content-Type"], "image/png");

  auto copy = run(NKS3ObjectRequest::COPYRequestFromBucket(bucket, "docs/a b.txt", bucket, "copy.txt"));
  ASSERT_FALSE(copy->error()) << copy->error()->description();
  EXPECT_EQ(run(NKS3ObjectRequest::requestWithBucket(bucket, "copy.txt"))->responseData().value_or(""),
            "first body");

  // Under prefix "docs/" with delimiter "/", "docs/sub/c.txt" folds into the common prefix
  // "docs/sub/", leaving one object; its size of 10 is the length of "first body".
  auto listing = NKS3BucketRequest::requestWithBucket(bucket);
  listing->setPrefix(std::string("docs/"));
  listing->setDelimiter(std::string("/"));
  run(listing);
  ASSERT_FALSE(listing->error()) << listing->error()->description();
  ASSERT_EQ(listing->objects().size(), 1u);
  EXPECT_EQ(listing->objects()[0].key, "docs/a b.txt");
  EXPECT_EQ(listing->objects()[0].size, 10u);
  EXPECT_EQ(listing->objects()[0].bucket, bucket);
  EXPECT_FALSE(listing->objects()[0].ETag.empty());
  EXPECT_EQ(listing->commonPrefixes(), std::vector<std::string>{"docs/sub/"});
  EXPECT_FALSE(listing->isTruncated());

  // The bucket now holds five keys (four uploads and the copy), so a page of two is cut short and
  // reported truncated.
  auto page = NKS3BucketRequest::requestWithBucket(bucket);
  page->setMaxResultCount(2);
  run(page);
  EXPECT_EQ(page->objects().size(), 2u);
  EXPECT_TRUE(page->isTruncated());

  // The object model makes its own requests.
  auto remove = run(page->objects()[0].DELETERequest());
  ASSERT_FALSE(remove->error());
  auto gone = run(page->objects()[0].GETRequest());
  ASSERT_TRUE(gone->error());
  EXPECT_EQ(errorCode(*gone), NKS3ErrorDocumentErrorType);
  EXPECT_EQ(gone->error()->localizedDescription(), "The specified key does not exist.");
}

TEST_F(S3Requests, ServiceListsTheAccountsBuckets) {
  const std::string two = fresh("courier-two"), three = fresh("courier-three");
  for (const auto& name : {two, three}) {
    auto create = run(NKS3BucketRequest::PUTRequestWithBucket(name));
    ASSERT_FALSE(create->error()) << create->error()->description();
  }
  auto service = run(NKS3ServiceRequest::serviceRequest());
  ASSERT_FALSE(service->error()) << service->error()->description();
  std::vector<std::string> names;
  // Buckets from earlier runs may be listed too, so each new name is searched for rather than
  // comparing the whole list.
  for (const auto& bucket : service->buckets()) {
    names.push_back(bucket.name);
    EXPECT_TRUE(bucket.creationDate.has_value()) << bucket.description();
    EXPECT_EQ(bucket.ownerID, service->ownerID());
  }
  EXPECT_NE(std::find(names.begin(), names.end(), two), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), three), names.end());
  EXPECT_FALSE(service->ownerID().empty());

  auto removal = run(NKS3BucketRequest::DELETERequestWithBucket(three));
  EXPECT_FALSE(removal->error());
}

TEST_F(S3Requests, AWrongSecretIsReportedWithTheServicesMessage) {
  auto request = NKS3ServiceRequest::serviceRequest();
  S3Peer::get().prepare(*request);
  // Set after prepare, so this secret is the one in place when the request is signed.
  request->setSecretAccessKey(std::string("not the secret"));
  ASSERT_TRUE(runToEnd(request));
  ASSERT_TRUE(request->error());
  // The failure arrives as an HTTP reply, so the domain is the HTTP request one while the code
  // names the S3 error document.
  EXPECT_EQ(request->error()->domain(), http::NKHTTPRequestErrorDomain);
  EXPECT_EQ(errorCode(*request), NKS3ErrorDocumentErrorType);
  EXPECT_NE(request->error()->localizedDescription().find("signature we calculated does not match"), std::string::npos);
}

}  // namespace
}  // namespace courier::cloud
