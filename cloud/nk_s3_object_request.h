#pragma once

// NKS3ObjectRequest: one S3 object: get (optionally a sub-resource such as
// "acl"), upload from memory or from a file, copy from another object,
// delete and head. The URL is "<scheme>://<bucket>.<S3Host><escaped key>".
//
// Refused before sending (code NKS3InvalidRequestErrorType): a bucket name
// that is not DNS-compatible (it becomes part of the host name) and an
// empty key (the request would address the bucket itself: a DELETE would
// delete the bucket).
//
// Threads: as NKS3Request.

#include <memory>
#include <optional>
#include <string>

#include "cloud/nk_s3_request.h"

namespace courier::cloud {

class NKS3ObjectRequest : public NKS3Request {
 public:
  static std::shared_ptr<NKS3ObjectRequest> requestWithBucket(const std::string& bucket, const std::string& key);
  static std::shared_ptr<NKS3ObjectRequest> requestWithBucket(const std::string& bucket, const std::string& key,
                                                              const std::string& subResource);
  static std::shared_ptr<NKS3ObjectRequest> PUTRequestForData(const std::string& data, const std::string& bucket,
                                                              const std::string& key);
  static std::shared_ptr<NKS3ObjectRequest> PUTRequestForFile(const std::string& path, const std::string& bucket,
                                                              const std::string& key);
  static std::shared_ptr<NKS3ObjectRequest> DELETERequestWithBucket(const std::string& bucket, const std::string& key);
  static std::shared_ptr<NKS3ObjectRequest> COPYRequestFromBucket(const std::string& sourceBucket,
                                                                  const std::string& sourceKey,
                                                                  const std::string& bucket, const std::string& key);
  static std::shared_ptr<NKS3ObjectRequest> HEADRequestWithBucket(const std::string& bucket, const std::string& key);

  // Properties (caller's thread before starting).
  std::optional<std::string> bucket() const;
  void setBucket(std::optional<std::string> value);
  std::optional<std::string> key() const;
  void setKey(std::optional<std::string> value);
  std::optional<std::string> sourceBucket() const;
  void setSourceBucket(std::optional<std::string> value);
  std::optional<std::string> sourceKey() const;
  void setSourceKey(std::optional<std::string> value);
  std::optional<std::string> subResource() const;
  void setSubResource(std::optional<std::string> value);
  std::optional<std::string> storageClass() const;
  void setStorageClass(std::optional<std::string> value);
  // The stored type; else the body file's type; else "application/octet-stream".
  std::string mimeType() const;
  void setMimeType(std::optional<std::string> value);

  void buildURL() override;
  std::string canonicalizedResource() override;
  S3HeaderMap S3Headers() override;
  std::string stringToSignForHeaders(const std::string& canonicalHeaders, const std::string& resource) override;
  std::shared_ptr<http::NKHTTPRequest> HEADRequest() override;
  std::shared_ptr<http::NKHTTPRequest> copy() const override;

 protected:
  std::optional<std::string> invalidRequestReason() override;
  std::shared_ptr<http::NKHTTPRequest> makeRequestOfSameClass(std::optional<Url> url) const override;

 private:
  static std::shared_ptr<NKS3ObjectRequest> make(const std::string& bucket, const std::string& key);
  std::optional<std::string> bucket_, key_, sourceBucket_, sourceKey_, mimeType_, subResource_, storageClass_;
};

}  // namespace courier::cloud
