#pragma once

// What S3 listings return: a bucket of the account (NKS3Bucket) and an
// object of a bucket (NKS3BucketObject, which also makes the requests that
// read, replace or delete it). Plain values: any thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/date.h"

namespace courier::cloud {

class NKS3ObjectRequest;

struct NKS3Bucket {
  std::string name;
  std::optional<platform::base::Date> creationDate;
  std::string ownerID;
  std::string ownerName;

  static NKS3Bucket bucketWithOwnerID(std::string ownerID, std::string ownerName);
  // "Name: %@ creationDate: %@ ownerID: %@ ownerName: %@"
  std::string description() const;
};

struct NKS3BucketObject {
  std::string bucket;
  std::string key;
  std::optional<platform::base::Date> lastModified;
  std::string ETag;
  std::uint64_t size = 0;
  std::string ownerID;
  std::string ownerName;

  static NKS3BucketObject objectWithBucket(std::string bucket);
  std::shared_ptr<NKS3ObjectRequest> GETRequest() const;
  std::shared_ptr<NKS3ObjectRequest> PUTRequestWithFile(const std::string& path) const;
  std::shared_ptr<NKS3ObjectRequest> DELETERequest() const;
  // "Key: %@ lastModified: %@ ETag: %@ size: %llu ownerID: %@ ownerName: %@"
  std::string description() const;
};

}  // namespace courier::cloud
