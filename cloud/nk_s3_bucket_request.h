/*
 * Declares two requests whose useful reply is an XML body read into fields: one for a single
 * bucket and one for the whole account. Both derive from NKS3Request and fill in its hooks for
 * building the URL, copying, and making a request of the same class. Both override didStartElement
 * and didEndElement, which the XML reader reaches while NKS3Request::parseResponseXML walks the
 * reply. What those callbacks gather is kept in the private vectors and flags and handed out by
 * the const accessors.
 */
#pragma once

// NKS3BucketRequest: one bucket: list its objects (prefix, marker,
// delimiter, maximum count; common prefixes when a delimiter groups keys),
// create it (PUT) and delete it (DELETE). The URL is
// "<scheme>://<bucket>.<S3Host>" with the listing parameters as query.
// A bucket name that is not DNS-compatible is refused before sending.
//
// NKS3ServiceRequest: the account's buckets ("<scheme>://<S3Host>").
//
// Threads: as NKS3Request; the parsed results are read after the request
// finished.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud/nk_s3_models.h"
#include "cloud/nk_s3_request.h"

namespace courier::cloud {

class NKS3BucketRequest : public NKS3Request {
 public:
  static std::shared_ptr<NKS3BucketRequest> requestWithBucket(const std::string& bucket);
  static std::shared_ptr<NKS3BucketRequest> requestWithBucket(const std::string& bucket,
                                                              const std::string& subResource);
  static std::shared_ptr<NKS3BucketRequest> PUTRequestWithBucket(const std::string& bucket);
  static std::shared_ptr<NKS3BucketRequest> DELETERequestWithBucket(const std::string& bucket);

  std::optional<std::string> bucket() const;
  void setBucket(std::optional<std::string> value);
  std::optional<std::string> subResource() const;
  void setSubResource(std::optional<std::string> value);
  std::optional<std::string> prefix() const;
  void setPrefix(std::optional<std::string> value);
  std::optional<std::string> marker() const;
  void setMarker(std::optional<std::string> value);
  std::optional<std::string> delimiter() const;
  void setDelimiter(std::optional<std::string> value);
  int maxResultCount() const;
  void setMaxResultCount(int count);

  // Results of a listing.
  std::vector<NKS3BucketObject> objects() const;
  std::vector<std::string> commonPrefixes() const;
  bool isTruncated() const;

  void buildURL() override;
  std::string canonicalizedResource() override;
  std::shared_ptr<http::NKHTTPRequest> HEADRequest() override;
  std::shared_ptr<http::NKHTTPRequest> copy() const override;

 protected:
  std::optional<std::string> invalidRequestReason() override;
  // Returning true makes NKS3Request::requestFinished parse an XML body even when the status is
  // below 300. With false, only error replies would be read, and a listing would stay empty.
  bool readsSuccessfulReplies() const override { return true; }
  std::shared_ptr<http::NKHTTPRequest> makeRequestOfSameClass(std::optional<Url> url) const override;
  void didStartElement(platform::base::XMLReader& reader, std::string_view name, std::string_view namespaceURI,
                       const std::vector<platform::base::XMLAttribute>& attributes) override;
  void didEndElement(platform::base::XMLReader& reader, std::string_view name, std::string_view namespaceURI) override;

 private:
  std::optional<std::string> bucket_, subResource_, prefix_, marker_, delimiter_;
  int maxResultCount_ = 0;
  std::optional<NKS3BucketObject> currentObject_;
  std::vector<NKS3BucketObject> objects_;
  std::vector<std::string> commonPrefixes_;
  // Starts false before any reply has been read.
  bool isTruncated_ = false;
};

// Overrides buildURL but not canonicalizedResource, so it signs the base resource "/". It also
// keeps NKS3Request's own invalidRequestReason and HEADRequest.
class NKS3ServiceRequest : public NKS3Request {
 public:
  static std::shared_ptr<NKS3ServiceRequest> serviceRequest();

  std::vector<NKS3Bucket> buckets() const;
  std::string ownerID() const;
  std::string ownerName() const;

  void buildURL() override;
  std::shared_ptr<http::NKHTTPRequest> copy() const override;

 protected:
  // As with the bucket request, the account's listing arrives in the body of a successful reply,
  // so success bodies must be parsed too.
  bool readsSuccessfulReplies() const override { return true; }
  std::shared_ptr<http::NKHTTPRequest> makeRequestOfSameClass(std::optional<Url> url) const override;
  void didStartElement(platform::base::XMLReader& reader, std::string_view name, std::string_view namespaceURI,
                       const std::vector<platform::base::XMLAttribute>& attributes) override;
  void didEndElement(platform::base::XMLReader& reader, std::string_view name, std::string_view namespaceURI) override;

 private:
  std::vector<NKS3Bucket> buckets_;
  std::optional<NKS3Bucket> currentBucket_;
  std::string ownerID_, ownerName_;
};

}  // namespace courier::cloud
