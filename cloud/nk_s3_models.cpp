/*
 * Builds the listing value types, gives each a readable text form, and turns a listed object into
 * NKS3ObjectRequest values aimed at its own bucket and key.
 */
#include "cloud/nk_s3_models.h"

#include "cloud/nk_s3_object_request.h"

namespace courier::cloud {

namespace {
std::string dateText(const std::optional<platform::base::Date>& date) {
  // An absent date prints as "(null)" rather than as an empty field, so a missing date stays
  // visible in descriptions.
  return date ? platform::base::formatHttpDate(*date) : std::string("(null)");
}
}  // namespace

NKS3Bucket NKS3Bucket::bucketWithOwnerID(std::string ownerID, std::string ownerName) {
  NKS3Bucket bucket;
  bucket.ownerID = std::move(ownerID);
  bucket.ownerName = std::move(ownerName);
  return bucket;
}

std::string NKS3Bucket::description() const {
  return "Name: " + name + " creationDate: " + dateText(creationDate) + " ownerID: " + ownerID +
         " ownerName: " + ownerName;
}

NKS3BucketObject NKS3BucketObject::objectWithBucket(std::string bucket) {
  NKS3BucketObject object;
  object.bucket = std::move(bucket);
  return object;
}

std::shared_ptr<NKS3ObjectRequest> NKS3BucketObject::GETRequest() const {
  return NKS3ObjectRequest::requestWithBucket(bucket, key);
}

std::shared_ptr<NKS3ObjectRequest> NKS3BucketObject::PUTRequestWithFile(const std::string& path) const {
  return NKS3ObjectRequest::PUTRequestForFile(path, bucket, key);
}

std::shared_ptr<NKS3ObjectRequest> NKS3BucketObject::DELETERequest() const {
  auto request = GETRequest();
  // Reuses the GET request and only swaps the method, so bucket and key are set exactly as they
  // are for reading the object.
  request->setRequestMethod("DELETE");
  return request;
}

std::string NKS3BucketObject::description() const {
  // size is written in decimal by std::to_string.
  return "Key: " + key + " lastModified: " + dateText(lastModified) + " ETag: " + ETag +
         " size: " + std::to_string(size) + " ownerID: " + ownerID + " ownerName: " + ownerName;
}

}  // namespace courier::cloud
