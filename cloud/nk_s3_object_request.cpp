/*
 * Every factory goes through make, which sets bucket and key, and then adds a method, a body, a
 * copy source or a sub-resource. When the request starts, NKS3Request calls the hooks here.
 * buildURL puts the bucket into the host name and the escaped key into the path.
 * canonicalizedResource gives the "/bucket/key" form that is signed. S3Headers adds the
 * copy-source and storage-class headers, and stringToSignForHeaders puts the content type into the
 * signature for uploads. copy and HEADRequest carry the object fields over to new requests, and
 * every field is read and written under cancelledLock.
 */
#include "cloud/nk_s3_object_request.h"

#include "cloud/nk_request_property.h"

namespace courier::cloud {

using http::NKHTTPRequest;

NK_REQUEST_PROPERTY(NKS3ObjectRequest, std::optional<std::string>, bucket, setBucket)
NK_REQUEST_PROPERTY(NKS3ObjectRequest, std::optional<std::string>, key, setKey)
NK_REQUEST_PROPERTY(NKS3ObjectRequest, std::optional<std::string>, sourceBucket, setSourceBucket)
NK_REQUEST_PROPERTY(NKS3ObjectRequest, std::optional<std::string>, sourceKey, setSourceKey)
NK_REQUEST_PROPERTY(NKS3ObjectRequest, std::optional<std::string>, subResource, setSubResource)
NK_REQUEST_PROPERTY(NKS3ObjectRequest, std::optional<std::string>, storageClass, setStorageClass)

void NKS3ObjectRequest::setMimeType(std::optional<std::string> value) {
  std::lock_guard lock(cancelledLock());
  mimeType_ = std::move(value);
}

std::string NKS3ObjectRequest::mimeType() const {
  std::lock_guard lock(cancelledLock());
  // The order is: a type set explicitly, then the type of the body file, then the fallback. An
  // upload from memory with no type set, as PUTRequestForData makes, therefore sends
  // "application/octet-stream".
  if (mimeType_) return *mimeType_;
  if (auto path = postBodyFilePath(); !path.empty()) {
    if (auto type = mimeTypeForFileAtPath(path)) return *type;
  }
  return "application/octet-stream";
}

// ---- constructors ------------------------------------------------------------------------------

std::shared_ptr<NKS3ObjectRequest> NKS3ObjectRequest::make(const std::string& bucket, const std::string& key) {
  // Created with no URL; NKS3Request builds it through buildURL when the request starts or builds
  // its headers.
  auto request = NKHTTPRequest::make<NKS3ObjectRequest>(std::nullopt);
  request->setBucket(bucket);
  request->setKey(key);
  return request;
}

std::shared_ptr<NKS3ObjectRequest> NKS3ObjectRequest::requestWithBucket(const std::string& bucket,
                                                                        const std::string& key) {
  return make(bucket, key);
}

std::shared_ptr<NKS3ObjectRequest> NKS3ObjectRequest::requestWithBucket(const std::string& bucket,
                                                                        const std::string& key,
                                                                        const std::string& subResource) {
  auto request = make(bucket, key);
  request->setSubResource(subResource);
  return request;
}

std::shared_ptr<NKS3ObjectRequest> NKS3ObjectRequest::PUTRequestForData(const std::string& data,
                                                                        const std::string& bucket,
                                                                        const std::string& key) {
  auto request = make(bucket, key);
  request->appendPostData(data);
  request->setRequestMethod("PUT");
  return request;
}

std::shared_ptr<NKS3ObjectRequest> NKS3ObjectRequest::PUTRequestForFile(const std::string& path,
                                                                        const std::string& bucket,
                                                                        const std::string& key) {
  auto request = make(bucket, key);
  request->setPostBodyFilePath(path);
  request->setShouldStreamPostDataFromDisk(true);
  request->setRequestMethod("PUT");
  // The type is fixed here from the path, so later mimeType() calls return it instead of looking
  // at the file again.
  request->setMimeType(mimeTypeForFileAtPath(path).value_or("application/octet-stream"));
  return request;
}

std::shared_ptr<NKS3ObjectRequest> NKS3ObjectRequest::DELETERequestWithBucket(const std::string& bucket,
                                                                              const std::string& key) {
  auto request = make(bucket, key);
  request->setRequestMethod("DELETE");
  return request;
}

std::shared_ptr<NKS3ObjectRequest> NKS3ObjectRequest::COPYRequestFromBucket(const std::string& sourceBucket,
                                                                            const std::string& sourceKey,
                                                                            const std::string& bucket,
                                                                            const std::string& key) {
  // A copy is a PUT with a copy source. Because sourceKey is set, signing uses the base format
  // with no content type, and S3Headers adds x-amz-copy-source.
  auto request = make(bucket, key);
  request->setRequestMethod("PUT");
  request->setSourceBucket(sourceBucket);
  request->setSourceKey(sourceKey);
  return request;
}

std::shared_ptr<NKS3ObjectRequest> NKS3ObjectRequest::HEADRequestWithBucket(const std::string& bucket,
                                                                            const std::string& key) {
  auto request = make(bucket, key);
  request->setRequestMethod("HEAD");
  return request;
}

// ---- signing parts -----------------------------------------------------------------------------

void NKS3ObjectRequest::buildURL() {
  std::lock_guard lock(cancelledLock());
  std::string text = requestScheme() + "://" + bucket_.value_or("") + "." + S3Host() +
                     stringByURLEncodingForS3Path(key_);
  if (subResource_ && !subResource_->empty()) text += "?" + *subResource_;
  setURL(Url::parse(text));
}

std::string NKS3ObjectRequest::canonicalizedResource() {
  std::lock_guard lock(cancelledLock());
  // Uses the same escaped path as buildURL, with the bucket moved in front, e.g.
  // "/photos/a%20b/c?acl". Both must name the same resource, or the signature will not match the
  // one the server computes.
  std::string resource = "/" + bucket_.value_or("") + stringByURLEncodingForS3Path(key_);
  if (subResource_ && !subResource_->empty()) resource += "?" + *subResource_;
  return resource;
}

NKS3Request::S3HeaderMap NKS3ObjectRequest::S3Headers() {
  auto headers = NKS3Request::S3Headers();
  std::lock_guard lock(cancelledLock());
  // The value joins the source bucket with the escaped source key: "src" and "k" give "src/k". It
  // is added only for copies.
  if (sourceKey_) headers["x-amz-copy-source"] = sourceBucket_.value_or("") + stringByURLEncodingForS3Path(sourceKey_);
  if (storageClass_) headers["x-amz-storage-class"] = *storageClass_;
  return headers;
}

std::string NKS3ObjectRequest::stringToSignForHeaders(const std::string& canonicalHeaders,
                                                      const std::string& resource) {
  // Uploads other than copies put the content type into the third line of the signed text. The
  // same value is sent as Content-Type, so the server signs the same text. Every other request
  // uses the base format, where that line is empty.
  if (requestMethod() == "PUT" && !sourceKey()) {
    std::string type = mimeType();
    addRequestHeader("Content-Type", type);
    return "PUT\n\n" + type + "\n" + dateString().value_or("") + "\n" + canonicalHeaders + resource;
  }
  return NKS3Request::stringToSignForHeaders(canonicalHeaders, resource);
}

std::optional<std::string> NKS3ObjectRequest::invalidRequestReason() {
  // Checks run in order, and the first failure's text is returned. A missing bucket or key is read
  // as empty and so refused.
  if (!isValidBucketName(bucket().value_or(""))) return "Invalid bucket name '" + bucket().value_or("") + "'";
  if (key().value_or("").empty()) return std::string("An object request needs a key");
  // The copy source is checked only when a source key is set. An empty source key is refused just
  // as a bad source bucket is.
  if (sourceKey() && (!isValidBucketName(sourceBucket().value_or("")) || sourceKey()->empty())) {
    return std::string("Invalid copy source");
  }
  return std::nullopt;
}

// ---- copies ------------------------------------------------------------------------------------

std::shared_ptr<NKHTTPRequest> NKS3ObjectRequest::makeRequestOfSameClass(std::optional<Url> url) const {
  return NKHTTPRequest::make<NKS3ObjectRequest>(std::move(url));
}

std::shared_ptr<NKHTTPRequest> NKS3ObjectRequest::HEADRequest() {
  auto head = NKS3Request::HEADRequest();
  // The cast fails when the base built another class; the HEAD request is then returned without
  // the object fields.
  if (auto* object = dynamic_cast<NKS3ObjectRequest*>(head.get())) {
    object->setBucket(bucket());
    object->setKey(key());
    object->setSubResource(subResource());  // part of the URL, so part of the signature
  }
  return head;
}

std::shared_ptr<NKHTTPRequest> NKS3ObjectRequest::copy() const {
  // Starts from the current URL, which may be empty and is then rebuilt when the copy starts.
  // dateString is not among the copied fields, so the copy sets its own date when it signs.
  auto other = NKHTTPRequest::make<NKS3ObjectRequest>(url());
  other->copyConfigurationFrom(*this);
  copyS3ConfigurationTo(*other);
  std::lock_guard lock(cancelledLock());
  other->setBucket(bucket_);
  other->setKey(key_);
  other->setSourceBucket(sourceBucket_);
  other->setSourceKey(sourceKey_);
  // The raw stored type is copied, not mimeType(), so an unset type stays unset and the copy works
  // it out again.
  other->setMimeType(mimeType_);
  other->setSubResource(subResource_);
  other->setStorageClass(storageClass_);
  return other;
}

}  // namespace courier::cloud
