// Signing, escaping, URLs and canonical resources of the S3 requests. The
// expected signatures were computed with openssl:
//   printf 'GET\n\n\n<date>\n/' | openssl dgst -sha1 -hmac secret -binary | base64

#include <gtest/gtest.h>

#include "cloud/nk_cloud_errors.h"
#include "cloud/nk_s3_bucket_request.h"
#include "cloud/nk_s3_object_request.h"
#include "tests/cloud/cloud_test_support.h"

namespace courier::cloud {
namespace {

// Every request here is given this date string, so the signed text and the expected signatures
// stay fixed.
constexpr const char* kDate = "Tue, 27 Mar 2007 19:36:42 +0000";

std::string header(const http::NKHTTPRequest& request, const std::string& name) {
  auto headers = request.requestHeaders();
  auto it = headers.find(name);
  return it == headers.end() ? std::string("<none>") : it->second;
}

// make builds a fresh request for each case, so no case sees another's settings.
struct SigningCase {
  const char* name;
  std::function<std::shared_ptr<NKS3Request>()> make;
  const char* signature;
};

TEST(S3Signing, SignaturesMatchOpensslVectors) {
  // The host is class-wide, so it holds for every request made after this in the process.
  NKS3Request::setS3Host("s3.test");
  courier::testing::TempDir dir("courier-s3-signing");
  std::string png = dir.writeFile("a.png", "not really an image");
  std::vector<SigningCase> cases = {
      {"service listing", [] { return NKS3ServiceRequest::serviceRequest(); }, "ELN+JgNFyhLDdLTG/pUXbVl6Dw8="},
      {"two x-amz headers in lower-cased order",
       [] {
         // The storage class is set before the access policy, yet the expected signature holds
         // only if the x-amz headers are signed sorted by lower-cased name.
         auto r = NKS3ObjectRequest::requestWithBucket("bk", "a b");
         r->setStorageClass(std::string("REDUCED_REDUNDANCY"));
         r->setAccessPolicy(std::string("public-read"));
         return r;
       },
       "2kQm0isxP3+vXPema5JaU8/J+/M="},
      {"upload signs its content type",
       [] {
         auto r = NKS3ObjectRequest::PUTRequestForData("hello", "bk", "notes.txt");
         r->setMimeType(std::string("text/plain"));
         return r;
       },
       "JE/ztkT1kHqWQvPZMbFixscNP2U="},
      {"copy signs the base form with its source",
       [] { return NKS3ObjectRequest::COPYRequestFromBucket("src", "a b", "bk", "k"); },
       "kEigWTO7V+LqNdaagzb7gM9asu4="},
      {"file upload takes the file's type", [&] { return NKS3ObjectRequest::PUTRequestForFile(png, "bk", "a.png"); },
       "B8btpeaXJdeLo9DxdBiFvYSpt3k="},
      {"bucket sub-resource", [] { return NKS3BucketRequest::requestWithBucket("bk", "acl"); },
       "aPDFwlWzUlDMIHGJKgrS6UnEDoI="},
  };
  // Each case is signed with access key AKID and secret "secret"; Authorization must read "AWS
  // AKID:" followed by the case's signature, and Date must carry the set string unchanged.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto request = c.make();
    request->setAccessKey(std::string("AKID"));
    request->setSecretAccessKey(std::string("secret"));
    request->setDateString(std::string(kDate));
    request->buildRequestHeaders();
    EXPECT_EQ(header(*request, "Authorization"), std::string("AWS AKID:") + c.signature);
    EXPECT_EQ(header(*request, "Date"), kDate);
  }
}

TEST(S3Signing, StringToSignAndHeaders) {
  NKS3Request::setS3Host("s3.test");
  auto copy = NKS3ObjectRequest::COPYRequestFromBucket("src", "a b", "bk", "k");
  copy->setDateString(std::string(kDate));
  copy->setAccessPolicy(std::string("private"));
  copy->buildRequestHeaders();
  // The copy source is the source bucket plus its escaped key, "a b" becoming "a%20b", and a copy
  // sends no Content-Type.
  EXPECT_EQ(header(*copy, "x-amz-copy-source"), "src/a%20b");
  EXPECT_EQ(header(*copy, "Content-Type"), "<none>");
  // The signed text is the method (a copy is a PUT), an empty MD5 line, an empty content-type
  // line, the date, the given x-amz lines and the resource.
  EXPECT_EQ(copy->stringToSignForHeaders("x-amz-acl:private\n", "/bk/k"),
            std::string("PUT\n\n\n") + kDate + "\nx-amz-acl:private\n/bk/k");

  auto upload = NKS3ObjectRequest::PUTRequestForData("x", "bk", "k");
  upload->setDateString(std::string(kDate));
  // With no type set, an upload both signs and sends application/octet-stream.
  EXPECT_EQ(upload->stringToSignForHeaders("", "/bk/k"), std::string("PUT\n\napplication/octet-stream\n") + kDate + "\n/bk/k");
  EXPECT_EQ(header(*upload, "Content-Type"), "application/octet-stream");

  // Class-wide keys stand in for missing ones; a set date is kept.
  NKS3Request::setSharedAccessKey(std::string("SHARED"));
  // The signature equals the service-listing case's because the secret and the signed text are the
  // same; only the key name before the colon differs.
  NKS3Request::setSharedSecretAccessKey(std::string("secret"));
  auto service = NKS3ServiceRequest::serviceRequest();
  service->setDateString(std::string(kDate));
  service->buildRequestHeaders();
  EXPECT_EQ(header(*service, "Authorization"), "AWS SHARED:ELN+JgNFyhLDdLTG/pUXbVl6Dw8=");
  // Cleared again so later tests in this process don't sign with the shared keys.
  NKS3Request::setSharedAccessKey(std::nullopt);
  NKS3Request::setSharedSecretAccessKey(std::nullopt);

  // A date set from a point in time uses the header form, in UTC.
  auto dated = NKS3ServiceRequest::serviceRequest();
  // This count of seconds must format to exactly kDate's text.
  dated->setDate(platform::base::dateFromTimeIntervalSince1970(1175024202));
  EXPECT_EQ(dated->dateString().value_or(""), kDate);
}

TEST(S3Signing, KeyEscaping) {
  struct Case {
    std::optional<std::string> key;
    const char* escaped;
  };
  // Slashes inside a key stay, an absent key is just "/", other reserved or unsafe characters, '~'
  // included, become upper-case %XX, multibyte UTF-8 is escaped byte by byte, and letters, '-',
  // '.' and '_' pass through.
  const Case cases[] = {
      {"photos/my file.jpg", "/photos/my%20file.jpg"},
      {std::nullopt, "/"},
      {"a", "/a"},
      // Every key gets its own leading "/": "/a" and "a" stay two keys.
      {"/a", "//a"},
      {"a:b?c#d[e]@f!g$h&i'j(k)l*m+n,o;p=q", "/a%3Ab%3Fc%23d%5Be%5D%40f%21g%24h%26i%27j%28k%29l%2Am%2Bn%2Co%3Bp%3Dq"},
      {"\"<>%{}|\\^~`", "/%22%3C%3E%25%7B%7D%7C%5C%5E%7E%60"},
      {"caf\xC3\xA9-._", "/caf%C3%A9-._"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NKS3Request::stringByURLEncodingForS3Path(c.key), c.escaped) << c.key.value_or("(nil)");
  }
}

TEST(S3Signing, URLsAndCanonicalResources) {
  NKS3Request::setS3Host("s3.test");
  auto object = NKS3ObjectRequest::requestWithBucket("bk", "a b");
  // The bucket becomes part of the host name and the escaped key the path; the canonical resource
  // puts the bucket back in the path as "/bk/a%20b".
  object->buildURL();
  EXPECT_EQ(object->url()->absoluteString(), "http://bk.s3.test/a%20b");
  EXPECT_EQ(object->canonicalizedResource(), "/bk/a%20b");

  auto torrent = NKS3ObjectRequest::requestWithBucket("bk", "k", "torrent");
  // The scheme changes only the URL; the sub-resource is appended as "?torrent" to both the URL
  // and the canonical resource.
  torrent->setRequestScheme("https");
  torrent->buildURL();
  EXPECT_EQ(torrent->url()->absoluteString(), "https://bk.s3.test/k?torrent");
  EXPECT_EQ(torrent->canonicalizedResource(), "/bk/k?torrent");

  struct ListingCase {
    std::optional<std::string> subResource, prefix, marker, delimiter;
    int max;
    const char* url;
  };
  // With nothing set the URL has no path at all; query values are escaped ('/' too, as %2F),
  // max-keys appears only when non-zero, and a sub-resource adds the path "/" and comes first in
  // the query. The canonical resource carries only the sub-resource, never the listing parameters.
  const ListingCase listings[] = {
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0, "http://bk.s3.test"},
      {std::nullopt, "x y", "m", std::nullopt, 10, "http://bk.s3.test?prefix=x%20y&marker=m&max-keys=10"},
      {"acl", "x y", "m", std::nullopt, 10, "http://bk.s3.test/?acl&prefix=x%20y&marker=m&max-keys=10"},
      {std::nullopt, "a&b=c", std::nullopt, "/", 0, "http://bk.s3.test?prefix=a%26b%3Dc&delimiter=%2F"},
  };
  for (const auto& c : listings) {
    auto bucket = NKS3BucketRequest::requestWithBucket("bk");
    bucket->setSubResource(c.subResource);
    bucket->setPrefix(c.prefix);
    bucket->setMarker(c.marker);
    bucket->setDelimiter(c.delimiter);
    bucket->setMaxResultCount(c.max);
    bucket->buildURL();
    EXPECT_EQ(bucket->url()->absoluteString(), c.url);
    EXPECT_EQ(bucket->canonicalizedResource(), c.subResource ? "/bk/?" + *c.subResource : std::string("/bk/"));
  }

  // A HEAD request made for another one is of its class, signed for its own method.
  auto head = std::dynamic_pointer_cast<NKS3ObjectRequest>(torrent->HEADRequest());
  ASSERT_TRUE(head);
  EXPECT_EQ(head->canonicalizedResource(), "/bk/k?torrent");
  head->setDateString(std::string(kDate));
  EXPECT_EQ(head->stringToSignForHeaders("", head->canonicalizedResource()), std::string("HEAD\n\n\n") + kDate + "\n/bk/k?torrent");
  ASSERT_TRUE(std::dynamic_pointer_cast<NKS3BucketRequest>(NKS3BucketRequest::requestWithBucket("bk")->HEADRequest()));

  // copy() carries the bucket, the sub-resource and the scheme over.
  auto copied = std::dynamic_pointer_cast<NKS3ObjectRequest>(torrent->copy());
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied->bucket().value_or(""), "bk");
  EXPECT_EQ(copied->subResource().value_or(""), "torrent");
  EXPECT_EQ(copied->requestScheme(), "https");
}

TEST(S3Signing, BucketNamesMustFitAHostName) {
  const std::pair<const char*, bool> cases[] = {
      {"bk1", true},        {"my.bucket-2", true}, {"ab", false},          {"Upper", false},
      {"a..b", false},      {"-ab", false},        {"ab-", false},         {"a_b", false},
      {"192.168.1.1", false}, {"evil.com/x?", false}, {"a b", false},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
  };
  // Valid names use lower-case letters, digits, dots and hyphens, are longer than two characters,
  // neither start nor end with a hyphen, have no empty part between dots and are no dotted IP
  // address; the last, all lower-case, case fails on length alone.
  for (const auto& [name, valid] : cases) EXPECT_EQ(NKS3Request::isValidBucketName(name), valid) << name;
}

// Requests that cannot address what they mean fail before anything is sent.
TEST(S3Signing, InvalidRequestsFailBeforeSending) {
  using namespace courier::cloud::testing;
  // The scripted peer records every request that reaches it, and each request below is routed to
  // it as a proxy, so an unchanged count afterwards shows none was sent.
  auto& scripted = Peers::get().scripted();
  NKS3Request::setS3Host("s3.test");
  std::vector<std::shared_ptr<NKS3Request>> requests = {
      NKS3ObjectRequest::DELETERequestWithBucket("bk", ""),
      NKS3ObjectRequest::requestWithBucket("Bad_Name", "k"),
      NKS3ObjectRequest::COPYRequestFromBucket("src/../x", "k", "bk", "k"),
      NKS3BucketRequest::DELETERequestWithBucket("a..b"),
      // A valid bucket with each fault alone: an empty key (whose DELETE
      // would delete the bucket) and a bad copy source.
      NKS3ObjectRequest::DELETERequestWithBucket("bucket", ""),
      NKS3ObjectRequest::COPYRequestFromBucket("src/../x", "k", "bucket", "k"),
  };
  auto before = scripted.capturedRequests().size();
  for (auto& request : requests) {
    request->setProxyHost("127.0.0.1");
    request->setProxyPort(scripted.port());
    ASSERT_TRUE(runToEnd(request));
    // Each fails with the invalid-request code, whether the fault is the bucket name, an empty key
    // or a copy source path.
    EXPECT_EQ(errorCode(*request), NKS3InvalidRequestErrorType);
  }
  EXPECT_EQ(scripted.capturedRequests().size(), before);
}

}  // namespace
}  // namespace courier::cloud
